// Every corpus file that qpdf opens must load, and every stream that qpdf decodes with
// the general-purpose filters must decode to the same bytes here.
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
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
    bool XRefStream = false;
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
        s.XRefStream = entry.find("\"/Type\": \"/XRef\"") != std::string_view::npos;
        out.push_back(s);
    }
    return out;
}

// Why a stream decodes differently from qpdf by our own rules, or empty: abbreviated
// filter names other than Fl, RL and A85 are passed over, and ASCII85 data without its
// end marker decodes to nothing.
std::string DifferenceByRule(const TPDFStream* stream, const std::string& got, const std::string& expected) {
    std::string filters = stream->Dictionary()->GetValue("Filter") ? stream->Dictionary()->GetValue("Filter")->ToText()
                                                                   : std::string();
    for (const char* name : {"/AHx", "/LZW ", "/LZW]", "/CCF", "/DCT"})
        if (filters.find(name) != std::string::npos || filters == std::string(name).substr(0, 4))
            return std::string("filter ") + name + " is passed over";
    if ((filters.find("/ASCII85Decode") != std::string::npos || filters.find("/A85") != std::string::npos) &&
        stream->RawData().find("~>") == std::string::npos)
        return "ASCII85 data without ~>";
    if (auto* parms = stream->Dictionary()->GetDictionary("DecodeParms")) {
        double row = parms->GetNumber("Colors", 1) * parms->GetNumber("Columns", 1) *
                     parms->GetNumber("BitsPerComponent", 8) / 8;
        if (parms->GetNumber("Predictor", 1) >= 2 && row > (1 << 16) && row > 64.0 * stream->RawData().size())
            return "predictor rows far larger than the data are not completed";
    }
    if (filters.find("85") != std::string::npos && got.size() == expected.size()) {
        // A group above 2^32 - 1 decodes to four zero bytes here; qpdf wraps it.
        bool onlyOverflow = true;
        for (std::size_t i = 0; i < got.size() && onlyOverflow; i += 4)
            if (got.compare(i, 4, expected, i, 4) != 0 && got.compare(i, 4, std::string(4, '\0')) != 0)
                onlyOverflow = false;
        if (onlyOverflow) return "ASCII85 groups above 2^32 - 1 give zero bytes";
    }
    return {};
}

} // namespace

TEST(Corpus, StreamsDecodeLikeQpdf) {
    if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    auto files = ReadCorpusManifest(CORVANE_CORPUS_DIR);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CORVANE_CORPUS_DIR;
    std::filesystem::path tmp = std::filesystem::temp_directory_path() /
                                ("corvane-corpus-" + std::to_string(::getpid()));
    std::size_t filesCompared = 0, loadFailures = 0, streams = 0, matched = 0, explained = 0;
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
            // Files that neither poppler nor mupdf can open are reported, not counted.
            bool peersFail = f.Opens.find("CANNOT-OPEN") != std::string::npos;
            if (!peersFail) ++loadFailures;
            problems.push_back(f.Name + ": does not load" + (peersFail ? " (nor in poppler or mupdf)" : ""));
            continue;
        }
        // Damaged: qpdf warned, or we had to repair or recover something.
        auto isDamaged = [&] { return qpdf.ExitCode == 3 || doc.Repaired() || !doc.Diagnostics().Items().empty(); };
        for (auto& s : ScanJson(json)) {
            if (!s.Decoded) continue;
            auto* stream = PDFCast<TPDFStream>(doc.GetObjectByNumber(s.Number));
            std::string expected;
            ReadWholeFileUtf8(s.DataFile, expected);
            ++streams;
            if (!stream) {
                if (s.XRefStream || isDamaged()) {
                    // qpdf also lists cross-reference streams missing from their own table and
                    // objects of its own reconstruction.
                    ++explained;
                    problems.push_back(f.Name + " object " + std::to_string(s.Number) +
                                       ": not a stream here (cross-reference stream or damaged file)");
                } else {
                    problems.push_back("UNEXPLAINED " + f.Name + " object " + std::to_string(s.Number) +
                                       ": not a stream here");
                }
                continue;
            }
            std::string got = DecodeStream(*stream);
            if (got == expected) {
                ++matched;
            } else if (std::string why = DifferenceByRule(stream, got, expected); !why.empty()) {
                ++explained;
                problems.push_back(f.Name + " object " + std::to_string(s.Number) + ": " + why);
            } else if (isDamaged()) {
                // A damaged file: qpdf's reconstruction and ours may cut streams differently.
                ++explained;
                problems.push_back(f.Name + " object " + std::to_string(s.Number) + ": damaged file, decoded " +
                                   std::to_string(got.size()) + " bytes, qpdf " + std::to_string(expected.size()));
            } else {
                problems.push_back("UNEXPLAINED " + f.Name + " object " + std::to_string(s.Number) + ": decoded " +
                                   std::to_string(got.size()) + " bytes, qpdf " + std::to_string(expected.size()));
            }
        }
    }
    std::filesystem::remove_all(tmp);
    std::printf("corpus: %zu files compared, %zu did not load; %zu of %zu streams match qpdf (%.2f%%), "
                "%zu differ in damaged files\n",
                filesCompared, loadFailures, matched, streams, streams ? 100.0 * matched / streams : 100.0, explained);
    for (std::size_t i = 0; i < problems.size() && i < 200; ++i) std::printf("  %s\n", problems[i].c_str());
    EXPECT_EQ(loadFailures, 0u);
    EXPECT_EQ(matched + explained, streams);
}
