// Every corpus file through the facade, compared with the peers: page count and every page's
// MediaBox size with `pdfinfo -box`, the Info entries with `pdfinfo -rawdates`, and the
// encryption facts with `qpdf --json --json-key=encrypt`. One pdfinfo run per file. Files
// that poppler cannot open are only loaded (they must not crash). One test per file, so a
// failure names the file and lists every mismatch found in it.
#include "VarnelPDFLibrary1111.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvane;

namespace {

using TInfoFile = corvane::testing::TCorpusFile;
using corvane::testing::CorpusDir;

std::vector<TInfoFile> ReadManifest() { return corvane::testing::ReadCorpusManifest(); }

struct TRun {
    int Exit = -1;
    std::string Out;
};

// A peer tool, standard error dropped.
TRun RunPeer(const std::vector<std::string>& argv) {
    const auto r = corvane::testing::RunTool(argv, false, 300);
    return {r.ExitCode, r.Output};
}

bool HaveTool(const std::string& name) { return corvane::testing::ToolAvailable(name); }

// What pdfinfo says about a file.
struct TPopplerInfo {
    std::map<std::string, std::string> Values; // key -> value (multi-line values joined by \n)
    int Pages = -1;
    std::map<int, std::pair<double, double>> MediaSizes; // page -> width, height
};

TPopplerInfo ParsePdfinfo(const std::string& out) {
    static const std::set<std::string> kKeys = {
        "Title", "Subject", "Keywords", "Author", "Creator", "Producer", "CreationDate", "ModDate",
        "Custom Metadata", "Metadata Stream", "Tagged", "UserProperties", "Suspects", "Form", "JavaScript",
        "Pages", "Encrypted", "Page size", "Page rot", "File size", "Optimized", "PDF version", "PDF subtype",
        "Title (ISO)", "Abbreviation", "Subtitle", "Standard", "Conformance"};
    TPopplerInfo info;
    std::istringstream in(out);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.rfind("Page ", 0) == 0 && line.find("MediaBox:") != std::string::npos) {
            int page = 0;
            double x1, y1, x2, y2;
            if (std::sscanf(line.c_str(), "Page %d MediaBox: %lf %lf %lf %lf", &page, &x1, &y1, &x2, &y2) == 5)
                info.MediaSizes[page] = {std::fabs(x2 - x1), std::fabs(y2 - y1)};
            last.clear();
            continue;
        }
        std::size_t colon = line.find(':');
        std::string key = colon == std::string::npos ? std::string() : line.substr(0, colon);
        if (kKeys.count(key)) {
            // Values start in column 17; a value's own leading spaces are kept.
            std::size_t v = std::max<std::size_t>(17, colon + 2);
            info.Values[key] = line.size() > v ? line.substr(v) : std::string();
            last = key;
        } else if (line.rfind("Page ", 0) == 0) {
            last.clear();
        } else if (!last.empty()) {
            info.Values[last] += "\n" + line;
        }
    }
    if (auto it = info.Values.find("Pages"); it != info.Values.end()) info.Pages = std::atoi(it->second.c_str());
    return info;
}

// What qpdf says about a file's encryption.
struct TQpdfEncryption {
    bool Encrypted = false;
    int Bits = 0;
    int R = 0;
    std::string Method;
    std::map<std::string, bool> Capabilities;
};

TQpdfEncryption ParseQpdfJson(const std::string& out) {
    TQpdfEncryption e;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t q1 = line.find('"');
        std::size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
        std::size_t colon = q2 == std::string::npos ? q2 : line.find(':', q2);
        if (colon == std::string::npos) continue;
        std::string key = line.substr(q1 + 1, q2 - q1 - 1);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == ',' || value.back() == ' ')) value.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (key == "encrypted") e.Encrypted = value == "true";
        else if (key == "bits") e.Bits = std::atoi(value.c_str());
        else if (key == "R") e.R = std::atoi(value.c_str());
        else if (key == "method") e.Method = value.size() >= 2 ? value.substr(1, value.size() - 2) : value;
        else if (value == "true" || value == "false") e.Capabilities[key] = value == "true";
    }
    return e;
}

std::string Utf8(const TPDFWide& w) { return WideToUtf8(w); }

// Accepted difference: our literal strings keep a backslash before a character that is not an
// escape (the parser's rule); poppler drops it. s without those backslashes.
std::string WithoutStrayBackslashes(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && std::string_view("nrtbf()\\01234567").find(s[i + 1]) == std::string_view::npos)
            continue;
        out += s[i];
    }
    return out;
}

// The protection facts against qpdf's, for an encrypted file the facade opened.
void CompareProtection(TNorraPDF& lib, const TInfoFile& file, const std::string& path,
                       std::vector<std::string>& mismatches) {
    auto expect = [&](const char* what, int ours, int theirs) {
        if (ours != theirs)
            mismatches.push_back(std::string(what) + " " + std::to_string(ours) + ", expected " + std::to_string(theirs));
    };
    std::vector<std::string> q = {"qpdf", "--json", "--json-key=encrypt"};
    if (!file.UserPassword.empty()) q.push_back("--password=" + file.UserPassword);
    q.push_back(path);
    TQpdfEncryption e = ParseQpdfJson(RunPeer(q).Out);
    // An encrypted file without /ID is decrypted whole at load and reads as not encrypted.
    if (e.Encrypted && lib.ProtectionKind() == 0) {
        q = {"qpdf", "--show-object=trailer"};
        if (!file.UserPassword.empty()) q.push_back("--password=" + file.UserPassword);
        q.push_back(path);
        if (RunPeer(q).Out.find("/ID") == std::string::npos) e = TQpdfEncryption{};
    }
    expect("ProtectionKind", lib.ProtectionKind(), e.Encrypted ? 1 : 0);
    if (!e.Encrypted) return;
    expect("ProtectionKeyBits", lib.ProtectionKeyBits(), e.Bits);
    const int level = e.Bits == 40                  ? 7
                      : e.Method == "AESv2"         ? 12
                      : e.Method == "AESv3"         ? (e.R == 6 ? 15 : 13)
                      : e.Bits == 128               ? 8
                      : e.Bits > 40 && e.Bits < 128 ? 14
                                                    : 11;
    expect("Encryption Level", lib.ProtectionDetail(10), level);
    auto allowed = [&](const char* cap) { return e.Capabilities[cap] ? 6 : 5; };
    expect("Printing", lib.ProtectionDetail(3),
           !e.Capabilities["printlow"] ? 5 : (e.Capabilities["printhigh"] || e.Bits == 40 ? 4 : 10));
    expect("Changing", lib.ProtectionDetail(4), allowed("modifyother"));
    expect("Copying", lib.ProtectionDetail(5), allowed("extract"));
    expect("Commenting", lib.ProtectionDetail(6), allowed("modifyannotations"));
    // Revision 2 files (40-bit keys) report these three as not allowed, by rule.
    if (e.Bits >= 128) {
        expect("Fill-in", lib.ProtectionDetail(7), allowed("modifyforms"));
        expect("Accessibility", lib.ProtectionDetail(8), allowed("accessibility"));
        expect("Assembly", lib.ProtectionDetail(9), allowed("modifyassembly"));
    }
    expect("User Password", lib.ProtectionDetail(1), file.UserPassword.empty() ? 2 : 3);
    // An empty owner password is no master password.
    if (file.OwnerKnown)
        expect("Master Password", lib.ProtectionDetail(2),
               !file.OwnerPassword.empty() && file.OwnerPassword != file.UserPassword ? 3 : 2);

    // A wrong password is refused with 404, and the start document stays selected.
    if (!file.UserPassword.empty()) {
        TVarnelPDFLibrary1111 other;
        const std::int32_t blank = other.CurrentDocumentHandle();
        EXPECT_EQ(other.OpenDocumentFile(Utf8ToWide(path), u"wrong password"), 0) << file.Name;
        EXPECT_EQ(other.TakeErrorCode(), 404) << file.Name;
        EXPECT_EQ(other.CurrentDocumentHandle(), blank) << file.Name;
    }
}

class CorpusInfo : public ::testing::TestWithParam<TInfoFile> {};

TEST_P(CorpusInfo, AgreesWithPeers) {
    const TInfoFile& file = GetParam();
    const std::string path = CorpusDir() + "/" + file.Name;
    if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";

    std::vector<std::string> argv = {"pdfinfo", "-box", "-rawdates", "-enc", "UTF-8", "-f", "1", "-l", "1000000"};
    if (!file.UserPassword.empty()) argv.insert(argv.end(), {"-upw", file.UserPassword});
    argv.push_back(path);
    TRun peer = RunPeer(argv);

    TVarnelPDFLibrary1111 lib;
    const int loaded = lib.OpenDocumentFile(Utf8ToWide(path), Utf8ToWide(file.UserPassword));
    const std::int32_t code = lib.TakeErrorCode();
    if (peer.Exit != 0) {
        // Poppler cannot open it: no comparison, but walking it must be safe.
        if (loaded) {
            const int pages = std::min(lib.CountPages(), 2000);
            for (int n = 1; n <= pages; ++n) {
                lib.ChoosePage(n);
                (void)lib.MeasurePageWidth();
            }
        }
        SUCCEED() << "pdfinfo cannot open this file";
        return;
    }
    // Accepted differences: files poppler opens that the facade refuses, with the reason.
    static const std::map<std::string, std::string> kRefused = {
        {"pdfjs__auth-event-ef-open.pdf",
         "/StmF and /StrF are /Identity: an unsupported standard handler, refused (qpdf refuses it too)"},
    };
    if (!loaded) {
        if (auto it = kRefused.find(file.Name); it != kRefused.end()) {
            EXPECT_EQ(code, 404) << file.Name;
            GTEST_SKIP() << "accepted difference: " << it->second;
        }
    }
    ASSERT_TRUE(loaded) << file.Name << ": pdfinfo opens it, the facade refuses it with " << code;

    std::vector<std::string> mismatches;
    TPopplerInfo info = ParsePdfinfo(peer.Out);
    const int pages = lib.CountPages();
    if (pages != info.Pages)
        mismatches.push_back("page count " + std::to_string(pages) + ", pdfinfo " + std::to_string(info.Pages));
    int sizeMismatches = 0;
    for (auto& [n, size] : info.MediaSizes) {
        if (n > pages) break;
        std::string problem;
        if (!lib.ChoosePage(n)) {
            problem = "not found";
        } else {
            const double w = lib.MeasurePageWidth(), h = lib.MeasurePageHeight();
            if (std::fabs(w - size.first) > 0.011 || std::fabs(h - size.second) > 0.011) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "%.2f x %.2f, pdfinfo %.2f x %.2f", w, h, size.first, size.second);
                problem = buf;
            }
        }
        if (!problem.empty() && ++sizeMismatches <= 5)
            mismatches.push_back("page " + std::to_string(n) + " MediaBox " + problem);
    }
    if (sizeMismatches > 5) mismatches.push_back(std::to_string(sizeMismatches) + " pages with MediaBox mismatches");

    static const std::pair<const char*, int> kItems[] = {{"Author", 1},  {"Title", 2},    {"Subject", 3},
                                                         {"Keywords", 4}, {"Creator", 5},  {"Producer", 6},
                                                         {"CreationDate", 7}, {"ModDate", 8}};
    for (auto& [key, item] : kItems) {
        const bool date = item >= 7;
        std::string ours = Utf8(lib.ReadDocumentInfo(item));
        lib.TakeErrorCode();
        auto it = info.Values.find(key);
        std::string theirs = it == info.Values.end() ? std::string() : it->second;
        if (date) {
            bool ok = true;
            theirs = Utf8(CompletePDFDate(Utf8ToWide(theirs), ok));
        }
        if (ours == theirs || WithoutStrayBackslashes(ours) == theirs) continue;
        // Accepted difference: where poppler had to repair the file, it may lose entries we find.
        if (theirs.empty() && file.Opens.find("poppler-errors") != std::string::npos) continue;
        mismatches.push_back(std::string(key) + " '" + ours + "', pdfinfo '" + theirs + "'");
    }

    const bool encrypted = info.Values["Encrypted"].rfind("yes", 0) == 0 || file.Encrypted;
    if (encrypted && HaveTool("qpdf")) CompareProtection(lib, file, path, mismatches);

    if (!mismatches.empty()) {
        std::string text;
        for (auto& m : mismatches) text += "\n  " + m;
        ADD_FAILURE() << file.Name << ":" << text;
    }
}

std::string TestName(const ::testing::TestParamInfo<TInfoFile>& info) {
    std::string name;
    for (char c : info.param.Name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusInfo, ::testing::ValuesIn(ReadManifest()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusInfo);

// Without a manifest the suite above has no test at all: that must not pass.
TEST(CorpusInfoManifest, ListsTheCorpus) {
    EXPECT_GE(ReadManifest().size(), corvane::testing::kCorpusMinimumFiles) << "no corpus manifest at " << CorpusDir();
}

// The command line refuses an encrypted file with a wrong password: exit 1, 404 in its message.
TEST(CorpusInfoCommand, WrongPasswordExitsWith404) {
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane";
    if (::access(corvane.c_str(), X_OK) != 0) GTEST_SKIP() << "corvane is not built";
    const std::string path = CorpusDir() + "/gen__enc_aes_256_R6__pdflatex-image.pdf";
    if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "corpus file missing";
    TRun r = RunPeer({"sh", "-c", "\"$0\" info \"$1\" --password nope 2>&1", corvane, path});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Out.find("404"), std::string::npos) << r.Out;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
}

} // namespace
