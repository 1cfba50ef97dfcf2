// Shared helpers of the filter tests: fixtures, the corpus, qpdf as an oracle, a cap guard.
#pragma once

#include "objects/VarnelPDFLibraryExtra.h"
#include "support/LimitsGuard.h"
#include "support/RunTool.h"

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

inline bool HaveTool(const char* name) { return ToolAvailable(name); }

// The standard output of a shell command.
inline std::string RunCommand(const std::string& cmd) { return RunTool({"sh", "-c", cmd}).Output; }

// Lowers the decoded-size bound for one test and puts it back afterwards.
class TCapGuard : public TLimitsGuard {
public:
    explicit TCapGuard(std::size_t cap) { PDFLimits().MaxDecodedStreamBytes = cap; }
};

} // namespace corvane::testing
