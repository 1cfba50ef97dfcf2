// The one process runner of the tests: an external tool (a test oracle, the command-line
// program) run without a shell, its standard output captured.
#pragma once

#include "support/Corpus.h" // the manifest reader used to live here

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

// timeoutSeconds > 0 ends a tool that runs longer (a peer may hang on a hostile file).
inline TToolResult RunTool(const std::vector<std::string>& argv, bool captureStderr = false,
                           unsigned timeoutSeconds = 0) {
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
        if (timeoutSeconds > 0) alarm(timeoutSeconds); // kept across exec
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

} // namespace corvane::testing
