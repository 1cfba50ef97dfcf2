// A private CUPS server for printing tests: its own configuration, spool and socket in a
// temporary folder, with one cups-pdf queue. The process's CUPS_SERVER points at it while
// the object lives. cups-pdf writes its files where its system configuration says; the
// tests find them by their unique job titles.
#pragma once

#include "support/RunTool.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

// Starts a private cupsd on construction and stops it on destruction. Callers check IsReady and
// use WhyNot to explain a skip. Copying is deleted because the destructor kills the child and
// deletes the folder, which a copy would repeat.
class TCupsServer {
public:
    static constexpr const char* Queue = "CorvaneTestPDF";

    // Every failure sets Why and returns early with Ready still false. The destructor then undoes
    // only what was made.
    TCupsServer() {
        if (!ToolAvailable("cupsd") || !ToolAvailable("lpadmin") ||
            !std::filesystem::exists("/usr/lib/cups/backend/cups-pdf")) {
            Why = "cupsd, lpadmin or the cups-pdf backend is not installed";
            return;
        }
        // mkdtemp replaces the X characters in place, so on success pattern holds the new folder's
        // path.
        char pattern[] = "/tmp/corvane-cups.XXXXXX";
        if (!mkdtemp(pattern)) {
            Why = "no temporary folder";
            return;
        }
        Dir = pattern;
        for (const char* sub : {"spool", "tmp", "log", "cache", "state", "ppd"})
            std::filesystem::create_directories(Dir + "/" + sub);
        // The tmp folder gets mode 1777: writable by every user, with the sticky bit set.
        std::filesystem::permissions(Dir + "/tmp",
                                     std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
        Socket = Dir + "/cups.sock";
        // The server listens only on the socket in the folder, needs no authentication, and allows
        // every location.
        std::ofstream(Dir + "/cupsd.conf")
            << "Listen " << Socket << "\nLogLevel warn\nWebInterface No\nBrowsing Off\n"
            << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
            << "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
            << "  </Limit>\n</Policy>\n";
        std::ofstream(Dir + "/cups-files.conf")
            << "ServerRoot " << Dir << "\nRequestRoot " << Dir << "/spool\nTempDir " << Dir
            << "/tmp\nCacheDir " << Dir << "/cache\nStateDir " << Dir << "/state\nAccessLog " << Dir
            << "/log/access_log\nErrorLog " << Dir << "/log/error_log\nPageLog " << Dir
            << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
            << "Sandboxing Relaxed\n";
        // The child replaces itself with cupsd running in the foreground (-f), so Pid is the
        // daemon itself. If exec fails, _exit(127) ends the child without running the parent's
        // cleanup.
        Pid = fork();
        if (Pid == 0) {
            execlp("cupsd", "cupsd", "-f", "-c", (Dir + "/cupsd.conf").c_str(), "-s",
                   (Dir + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Set before lpadmin runs, so lpadmin talks to the private server.
        setenv("CUPS_SERVER", Socket.c_str(), 1);
        // Waits at most 100 rounds of 100 ms, about ten seconds, for the socket to appear.
        for (int i = 0; i < 100 && !std::filesystem::exists(Socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!std::filesystem::exists(Socket)) {
            Why = "the private cupsd did not start";
            return;
        }
        std::string ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";
        std::vector<std::string> add = {"lpadmin", "-p", Queue, "-E", "-v", "cups-pdf:/"};
        // The PPD is passed only if it is installed; otherwise the queue is added without one.
        if (std::filesystem::exists(ppd)) {
            add.push_back("-P");
            add.push_back(ppd);
        }
        if (RunTool(add).ExitCode != 0) {
            Why = "lpadmin could not add the cups-pdf queue";
            return;
        }
        Ready = true;
    }

    ~TCupsServer() {
        // The variable is unset first, so later code in the process no longer reaches a server
        // that is about to stop.
        unsetenv("CUPS_SERVER");
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            int status = 0;
            // Reaps the child after SIGTERM so no zombie process is left.
            waitpid(Pid, &status, 0);
        }
        if (!Dir.empty()) {
            std::error_code ec;
            // The error_code overload keeps the destructor from throwing if removal fails.
            std::filesystem::remove_all(Dir, ec);
        }
    }

    TCupsServer(const TCupsServer&) = delete;
    TCupsServer& operator=(const TCupsServer&) = delete;

    bool IsReady() const { return Ready; }
    const std::string& WhyNot() const { return Why; }

    // The PDF that cups-pdf wrote for a job whose title starts with titlePrefix (cups-pdf
    // replaces spaces by "_"), waiting up to timeout; empty when none appeared.
    static std::string WaitForOutput(const std::string& titlePrefix, int timeoutSeconds = 60) {
        std::vector<std::string> roots = {"/var/spool/cups-pdf"};
        if (const char* home = std::getenv("HOME")) roots.push_back(std::string(home) + "/PDF");
        // Makes timeoutSeconds × 10 rounds with a 100 ms pause. Each matching file adds 300 ms, so
        // the total wait can run past the timeout.
        for (int i = 0; i < timeoutSeconds * 10; ++i) {
            for (const auto& root : roots) {
                std::error_code ec;
                if (!std::filesystem::exists(root, ec)) continue;
                for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
                     !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                    std::string name = it->path().filename().string();
                    // rfind at position 0 is a starts-with test on the file name; the name must
                    // also end in .pdf.
                    if (name.rfind(titlePrefix, 0) == 0 && name.size() > 4 &&
                        name.substr(name.size() - 4) == ".pdf") {
                        // Written completely once it ends in %%EOF and its size stops changing
                        // (the converter may pause mid-file on a busy machine).
                        auto size = std::filesystem::file_size(it->path(), ec);
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        // The file counts only if it is non-empty, has the same size 300 ms later,
                        // and ends with %%EOF.
                        if (!ec && size > 0 && size == std::filesystem::file_size(it->path(), ec) &&
                            EndsWithEOF(it->path().string()))
                            return it->path().string();
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

private:
    // Reads at most the last 64 bytes, or the whole file if it is shorter. A file that cannot be
    // opened makes tellg return -1, which the size check turns into false.
    static bool EndsWithEOF(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size <= 0) return false;
        const std::streamoff tail = std::min<std::streamoff>(size, 64);
        in.seekg(size - tail);
        std::string end(static_cast<std::size_t>(tail), '\0');
        in.read(end.data(), tail);
        return end.find("%%EOF") != std::string::npos;
    }

    // Stays empty until mkdtemp succeeds, which tells the destructor whether there is a folder to
    // delete.
    std::string Dir;
    std::string Socket;
    // Stays -1 until fork runs, so the destructor signals no process when construction stopped
    // earlier.
    pid_t Pid = -1;
    bool Ready = false;
    std::string Why;
};

} // namespace corvane::testing
