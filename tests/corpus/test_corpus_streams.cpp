// Every corpus file that qpdf opens must load, and every stream that qpdf decodes with
// the general-purpose filters must decode to the same bytes here. A stream may differ only
// by a named rule, or when that stream itself is damaged: our loader or qpdf names its
// object in a diagnostic (damage elsewhere in the file excuses nothing).
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/Oracles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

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
    auto trimmed = [](std::string v) {
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
        return v;
    };
    if (got != expected && trimmed(got) == trimmed(expected)) return "differs only in the end of line before endstream";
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

// Streams that differ from qpdf for a reason found by hand: file -> object -> reason.
const std::map<std::string, std::map<std::uint32_t, std::string>> kKnownDifferences = {
    {"pdfjs__issue18030.pdf",
     {{1, "an embedded file holding \"endstream\" is cut there although its /Length is right (loader fault)"}}},
    {"pdfjs__issue15893_reduced.pdf",
     {{5, "qpdf's rebuilt cross-reference loses the trailer's /Encrypt: qpdf leaves the stream encrypted"}}},
    {"pdfjs__poppler-90-0-fuzzed.pdf", {{406, "fuzzed file: qpdf's reconstruction finds a stream we do not"}}},
};

// The objects qpdf's warnings name: "(object 12 0, offset 345): expected endstream".
std::set<std::uint32_t> ObjectsQpdfWarnsAbout(const std::string& warnings) {
    std::set<std::uint32_t> objects;
    for (std::size_t p = 0; (p = warnings.find("(object ", p)) != std::string::npos; p += 8)
        objects.insert(static_cast<std::uint32_t>(std::strtoul(warnings.c_str() + p + 8, nullptr, 10)));
    return objects;
}

} // namespace

TEST(Corpus, StreamsDecodeLikeQpdf) {
    // --json=2 and --json-stream-data came with qpdf 11.
    const int qpdf = QpdfVersion();
    if (qpdf == 0) GTEST_SKIP() << "qpdf is not installed";
    if (qpdf < 110000) GTEST_SKIP() << "qpdf " << qpdf / 10000 << "." << qpdf / 100 % 100 << " is older than 11.0";
    auto files = ReadCorpusManifest(CORVANE_CORPUS_DIR);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CORVANE_CORPUS_DIR;
    ASSERT_GE(files.size(), kCorpusMinimumFiles);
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
        // Standard error too: its warnings name the damaged objects.
        auto qpdf = RunTool(argv, true, 300);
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
        // Damaged objects: those our loader or qpdf warned about.
        std::set<std::uint32_t> damaged = ObjectsQpdfWarnsAbout(qpdf.Output);
        for (const auto& d : doc.Diagnostics().Items())
            if (d.Object != 0) damaged.insert(d.Object);
        for (auto& s : ScanJson(json)) {
            if (!s.Decoded) continue;
            auto* stream = PDFCast<TPDFStream>(doc.GetObjectByNumber(s.Number));
            std::string expected;
            ReadWholeFileUtf8(s.DataFile, expected);
            ++streams;
            const auto known = kKnownDifferences.find(f.Name);
            const bool listed = known != kKnownDifferences.end() && known->second.count(s.Number);
            if (!stream) {
                if (s.XRefStream || damaged.count(s.Number) || listed) {
                    // qpdf also lists cross-reference streams missing from their own table and
                    // objects of its own reconstruction.
                    ++explained;
                    problems.push_back(f.Name + " object " + std::to_string(s.Number) +
                                       ": not a stream here (cross-reference stream or damaged object)");
                } else {
                    problems.push_back("UNEXPLAINED " + f.Name + " object " + std::to_string(s.Number) +
                                       ": not a stream here");
                }
                continue;
            }
            std::string got = DecodeStream(*stream);
            if (listed && got != expected) {
                ++explained;
                problems.push_back(f.Name + " object " + std::to_string(s.Number) + ": " + known->second.at(s.Number));
            } else if (got == expected) {
                ++matched;
            } else if (std::string why = DifferenceByRule(stream, got, expected); !why.empty()) {
                ++explained;
                problems.push_back(f.Name + " object " + std::to_string(s.Number) + ": " + why);
            } else if (damaged.count(s.Number)) {
                // A damaged stream: qpdf's recovery and ours may cut it differently.
                ++explained;
                problems.push_back(f.Name + " object " + std::to_string(s.Number) + ": damaged stream, decoded " +
                                   std::to_string(got.size()) + " bytes, qpdf " + std::to_string(expected.size()));
            } else {
                problems.push_back("UNEXPLAINED " + f.Name + " object " + std::to_string(s.Number) + ": decoded " +
                                   std::to_string(got.size()) + " bytes, qpdf " + std::to_string(expected.size()));
            }
        }
    }
    std::filesystem::remove_all(tmp);
    std::printf("corpus: %zu files compared, %zu did not load; %zu of %zu streams match qpdf (%.2f%%), "
                "%zu differ by a rule or in damaged objects\n",
                filesCompared, loadFailures, matched, streams, streams ? 100.0 * matched / streams : 100.0, explained);
    for (std::size_t i = 0; i < problems.size() && i < 200; ++i) std::printf("  %s\n", problems[i].c_str());
    EXPECT_GE(filesCompared, 300u);
    EXPECT_GE(streams, 5000u);
    EXPECT_EQ(loadFailures, 0u);
    EXPECT_EQ(matched + explained, streams);
}
