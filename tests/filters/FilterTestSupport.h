// Shared helpers of the filter tests: fixtures, the corpus, qpdf as an oracle, a cap guard.
#pragma once

#include "objects/VarnelPDFLibraryExtra.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::testing {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string FixturePath(const std::string& name) {
    return std::string(CORVANE_SOURCE_DIR) + "/tests/filters/fixtures/" + name;
}
inline std::string Fixture(const std::string& name) {
    return ReadFileBytes(FixturePath(name));
}

inline std::string CorpusPath(const std::string& name) {
    return std::string(CORVANE_CORPUS_DIR) + "/" + name;
}

inline bool HaveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The standard output of a shell command.
inline std::string RunCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Lowers the decoded-size bound for one test and puts it back afterwards.
class TCapGuard {
public:
    explicit TCapGuard(std::size_t cap) : FSaved(PDFLimits().MaxDecodedStreamBytes) {
        PDFLimits().MaxDecodedStreamBytes = cap;
    }
    ~TCapGuard() { PDFLimits().MaxDecodedStreamBytes = FSaved; }
    TCapGuard(const TCapGuard&) = delete;
    TCapGuard& operator=(const TCapGuard&) = delete;

private:
    std::size_t FSaved;
};

} // namespace corvane::testing
