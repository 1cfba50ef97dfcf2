// Every corpus file that qpdf opens must load, and every stream that qpdf decodes with
// the general-purpose filters must decode to the same bytes here.
#include "document/VarnelPDFLibraryDocument.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using namespace corvane;
using namespace corvane::testing;

namespace {

struct TQpdfStream {
    std::uint32_t Number = 0;
    std::string DataFile;
    bool Decoded = false; // qpdf removed /Filter: it decoded the whole chain
};

// The streams of qpdf's JSON output (version 2), found by a plain scan.
std::vector<TQpdfStream> ScanJson(const std::string& json) {
    std::vector<TQpdfStream> out;
    std::size_t p = 0;
    while ((p = json.find("\"obj:", p)) != std::string::npos) {
        std::size_t next = json.find("\"obj:", p + 5);
        std::string_view entry(json.data() + p, (next == std::string::npos ? json.size() : next) - p);
        p += 5;
        std::size_t df = entry.find("\"datafile\": \"");
        if (df == std::string_view::npos) continue;
        TQpdfStream s;
        s.Number = static_cast<std::uint32_t>(std::strtoul(entry.data() + 5, nullptr, 10));
        std::size_t start = df + 13;
        s.DataFile = std::string(entry.substr(start, entry.find('"', start) - start));
        s.Decoded = entry.find("\"/Filter\"") == std::string_view::npos;
        out.push_back(s);
    }
    return out;
}

} // namespace

TEST(Corpus, StreamsDecodeLikeQpdf) {
    if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    auto files = ReadCorpusManifest(CORVANE_CORPUS_DIR);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CORVANE_CORPUS_DIR;
    std::filesystem::path tmp = std::filesystem::temp_directory_path() /
                                ("corvane-corpus-" + std::to_string(::getpid()));
    std::size_t filesCompared = 0, loadFailures = 0, streams = 0, matched = 0;
    std::vector<std::string> problems;
    for (auto& f : files) {
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(tmp);
        std::string password = !f.UserPassword.empty() ? f.UserPassword : f.OwnerPassword;
        std::vector<std::string> argv = {"qpdf", "--json=2", "--decode-level=generalized", "--json-stream-data=file",
                                         "--json-stream-prefix=" + (tmp / "s").string()};
        if (!password.empty()) argv.push_back("--password=" + password);
        argv.push_back(f.Path);
        argv.push_back((tmp / "out.json").string());
        auto qpdf = RunTool(argv);
        if (qpdf.ExitCode != 0 && qpdf.ExitCode != 3) continue; // qpdf cannot open it either
        std::string json;
        if (!ReadWholeFileUtf8((tmp / "out.json").string(), json)) continue;
        ++filesCompared;

        std::string bytes;
        ASSERT_TRUE(ReadWholeFileUtf8(f.Path, bytes)) << f.Name;
        TPDFDocument doc;
        LoadOutcome outcome = doc.LoadDocument(std::move(bytes), Utf8ToWide(password));
        if (outcome != LoadOutcome::Loaded) {
            ++loadFailures;
            problems.push_back(f.Name + ": does not load");
            continue;
        }
        for (auto& s : ScanJson(json)) {
            if (!s.Decoded) continue;
            auto* stream = PDFCast<TPDFStream>(doc.GetObjectByNumber(s.Number));
            std::string expected;
            ReadWholeFileUtf8(s.DataFile, expected);
            ++streams;
            if (!stream) {
                problems.push_back(f.Name + " object " + std::to_string(s.Number) + ": not a stream here");
                continue;
            }
            std::string got = stream->Decode();
            if (got == expected) {
                ++matched;
            } else {
                problems.push_back(f.Name + " object " + std::to_string(s.Number) + ": decoded " +
                                   std::to_string(got.size()) + " bytes, qpdf " + std::to_string(expected.size()));
            }
        }
    }
    std::filesystem::remove_all(tmp);
    std::printf("corpus: %zu files compared, %zu did not load; %zu of %zu streams match qpdf (%.2f%%)\n",
                filesCompared, loadFailures, matched, streams, streams ? 100.0 * matched / streams : 100.0);
    for (std::size_t i = 0; i < problems.size() && i < 60; ++i) std::printf("  %s\n", problems[i].c_str());
    EXPECT_EQ(loadFailures, 0u);
    EXPECT_EQ(matched, streams);
}
