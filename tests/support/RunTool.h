// Runs an external tool (a test oracle) without a shell, capturing its standard output.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

struct TToolResult {
    int ExitCode = -1; // -1 when the tool could not be started
    std::string Output;
};

inline TToolResult RunTool(const std::vector<std::string>& argv, bool captureStderr = false) {
    TToolResult result;
    if (argv.empty()) return result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        if (captureStderr) {
            dup2(fds[1], 2);
        } else {
            FILE* null = std::fopen("/dev/null", "w");
            if (null) dup2(fileno(null), 2);
        }
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.Output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result.ExitCode == 127) result.ExitCode = -1;
    return result;
}

inline bool ToolAvailable(const std::string& name) {
    return RunTool({"sh", "-c", "command -v \"$0\" >/dev/null", name}).ExitCode == 0;
}

// One corpus file as the manifest lists it.
struct TCorpusFile {
    std::string Name;
    std::string Path;
    std::string UserPassword;
    std::string OwnerPassword;
    std::string Opens; // "ok" or the peers' failures
    int Pages = 0;
};

inline std::vector<TCorpusFile> ReadCorpusManifest(const std::string& dir) {
    std::vector<TCorpusFile> files;
    std::ifstream in(dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::string col;
        std::istringstream ls(line);
        while (std::getline(ls, col, '\t')) cols.push_back(col);
        while (cols.size() < 11) cols.emplace_back();
        TCorpusFile f;
        f.Name = cols[0];
        f.Path = dir + "/" + cols[0];
        f.Pages = cols[3].empty() ? 0 : std::atoi(cols[3].c_str());
        // "(empty)" and "(unknown)" stand for no password to give.
        auto password = [](const std::string& s) { return s.size() > 1 && s.front() == '(' ? std::string() : s; };
        f.UserPassword = password(cols[7]);
        f.OwnerPassword = password(cols[8]);
        f.Opens = cols[9];
        files.push_back(f);
    }
    return files;
}

} // namespace corvane::testing
