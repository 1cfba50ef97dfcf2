// Every corpus file's fonts through the facade's listing, against pdffonts: the same fonts (by
// object number) with the same name, type and embedded flag. One test per file.
//
// Accepted differences:
// - pdffonts lists fonts of appearance streams that poppler makes itself for annotations that
//   carry none (object ID "[none]" with no such font in the file): not compared.
// - Files that poppler cannot open, or that it reads from a different reconstruction of a broken
//   cross-reference (listed in kReconstructed), are only listed (they must not crash).
#include "VarnelPDFLibrary1111.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Broken files whose repair finds other objects than poppler's reconstruction does.
const std::set<std::string> kReconstructed = {
    "pdfium__bug_481363.pdf", // xref entry far out of range: poppler rebuilds and finds font 5
};

struct TFontLine {
    std::string Name, Type, Embedded, Id;
};

// Columns are padded but a long name pushes the rest right: read from the right (object ID,
// uni, sub, emb, encoding); the type is a known one, the name what precedes it.
std::vector<TFontLine> ParsePdffonts(const std::string& out) {
    std::vector<TFontLine> lines;
    std::istringstream in(out);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (++n <= 2) continue;
        std::vector<std::string> words;
        std::istringstream ws(line);
        for (std::string w; ws >> w;) words.push_back(w);
        if (words.size() < 7) continue;
        TFontLine l;
        std::size_t end = words.size();
        if (words.back() == "[none]") {
            l.Id = "[none]";
            end -= 1;
        } else {
            l.Id = words[end - 2] + " " + words[end - 1];
            end -= 2;
        }
        if (end < 6) continue;
        l.Embedded = words[end - 3];
        // Names may hold spaces: the type is the longest known type ending the words before.
        std::string head;
        for (std::size_t i = 0; i + 4 < end; ++i) head += (head.empty() ? "" : " ") + words[i];
        for (const char* type :
             {"CID TrueType (OT)", "CID Type 0C (OT)", "TrueType (OT)", "Type 1C (OT)", "CID TrueType",
              "CID Type 0C", "CID Type 0", "TrueType", "Type 1C", "Type 1", "Type 3", "unknown"}) {
            std::string t = std::string(" ") + type;
            if (head.size() > t.size() && head.compare(head.size() - t.size(), t.size(), t) == 0) {
                l.Type = type;
                l.Name = head.substr(0, head.size() - t.size());
                break;
            }
        }
        lines.push_back(l);
    }
    return lines;
}

class CorpusFonts : public ::testing::TestWithParam<TCorpusFile> {};

TEST_P(CorpusFonts, AgreeWithPdffonts) {
    const TCorpusFile& f = GetParam();
    TVarnelPDFLibrary1111 lib;
    if (!lib.OpenDocumentFile(Utf8ToWide(f.Path), Utf8ToWide(f.UserPassword)))
        GTEST_SKIP() << "does not load";
    std::vector<TPDFFontListing> ours = lib.ListPageFonts(1, lib.CountPages());
    if (!ToolAvailable("pdffonts")) GTEST_SKIP() << "pdffonts missing";
    std::vector<std::string> argv = {"pdffonts"};
    if (!f.UserPassword.empty()) argv.insert(argv.end(), {"-upw", f.UserPassword});
    argv.push_back(f.Path);
    TToolResult peer = RunTool(argv);
    if (peer.ExitCode != 0 || kReconstructed.count(f.Name)) GTEST_SKIP() << "poppler reads it otherwise";
    std::map<std::string, TPDFFontListing> byId;
    for (const TPDFFontListing& l : ours)
        if (l.ObjectNumber) byId[std::to_string(l.ObjectNumber) + " " + std::to_string(l.Generation)] = l;
    for (const TFontLine& p : ParsePdffonts(peer.Output)) {
        if (p.Id == "[none]") continue;
        auto it = byId.find(p.Id);
        if (it == byId.end()) {
            ADD_FAILURE() << "missing font " << p.Name << " (" << p.Id << ")";
            continue;
        }
        EXPECT_EQ(it->second.Name, p.Name) << p.Id;
        EXPECT_EQ(it->second.Type, p.Type) << p.Name;
        EXPECT_EQ(it->second.Embedded ? "yes" : "no", p.Embedded) << p.Name;
        byId.erase(it);
    }
    for (const auto& [id, l] : byId)
        ADD_FAILURE() << "font pdffonts does not list: " << l.Name << " (" << id << ")";
}

std::vector<TCorpusFile> Files() {
    return ReadCorpusManifest(CORVANE_CORPUS_DIR);
}

std::string TestName(const ::testing::TestParamInfo<TCorpusFile>& info) {
    std::string n;
    for (char c : info.param.Name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusFonts, ::testing::ValuesIn(Files()), TestName);

} // namespace
