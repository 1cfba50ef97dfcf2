// Damaged files that every peer opens: streams without a usable /Length, trailers without
// /Root, tables whose offsets point at the wrong objects, and hybrid updates. Each fixture is
// checked against what pdfinfo and qpdf make of the same bytes.
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace corvane;
using corvane::testing::RunTool;
using corvane::testing::TPdfBuilder;
namespace fs = std::filesystem;

namespace {

// The file on disk for the peers; removed with the test's folder.
class TPeerFile {
public:
    TPeerFile(const std::string& name, const std::string& bytes) {
        Dir = fs::temp_directory_path() / ("corvane-mends-" + std::to_string(getpid()));
        fs::create_directories(Dir);
        Path = (Dir / name).string();
        std::ofstream(Path, std::ios::binary) << bytes;
    }
    ~TPeerFile() { fs::remove(Path); }
    fs::path Dir;
    std::string Path;
};

struct TPageFacts {
    int Pages = -1;                          // -1: the tool refused the file
    std::vector<std::pair<int, int>> Sizes; // MediaBox width and height of each page, rounded
};

// What pdfinfo reports: the page count and every page's size.
TPageFacts PdfInfo(const std::string& path) {
    TPageFacts f;
    auto r = RunTool({"pdfinfo", "-f", "1", "-l", "100", "-box", path});
    if (r.ExitCode != 0) return f;
    std::istringstream in(r.Output);
    std::string line;
    while (std::getline(in, line)) {
        int n = 0;
        double w = 0, h = 0;
        if (line.rfind("Pages:", 0) == 0) f.Pages = std::atoi(line.c_str() + 6);
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3)
            f.Sizes.emplace_back(static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
    }
    return f;
}

TPageFacts Ours(TPDFDocument& doc) {
    TPageFacts f;
    TPDFPageTree* tree = PageTreeOf(doc);
    if (!tree) return f;
    f.Pages = tree->PageCountOfTree();
    for (int i = 1; i <= f.Pages; ++i) {
        TPDFDictionary* page = tree->FindPage(i);
        if (!page) {
            f.Sizes.emplace_back(-1, -1);
            continue;
        }
        TPDFPageBox box = TPDFPageTree::PageBox(page, 1);
        f.Sizes.emplace_back(static_cast<int>(std::abs(box.X2 - box.X1) + 0.5),
                             static_cast<int>(std::abs(box.Y2 - box.Y1) + 0.5));
    }
    return f;
}

// qpdf's decoded data of an object's stream ("" when qpdf cannot give it).
std::string QpdfStream(const std::string& path, int number) {
    auto r = RunTool({"qpdf", "--show-object=" + std::to_string(number), "--filtered-stream-data", path});
    return r.ExitCode == 0 || r.ExitCode == 3 ? r.Output : std::string();
}

bool HavePeers() { return corvane::testing::ToolAvailable("pdfinfo") && corvane::testing::ToolAvailable("qpdf"); }

// Replaces the first occurrence of what (after from) with by.
std::string Replace(std::string s, const std::string& what, const std::string& by, std::size_t from = 0) {
    std::size_t at = s.find(what, from);
    if (at != std::string::npos) s.replace(at, what.size(), by);
    return s;
}

// A two-page document: catalog 1, pages 2, pages 3 (300 x 400) and 5 (500 x 200), content 4.
TPdfBuilder TwoPages(const std::string& contentObject) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>");
    b.Set(4, contentObject);
    b.Set(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 200] /Contents 4 0 R >>");
    return b;
}

const std::string kContent = "0 0 m 100 100 l S";

} // namespace

// A content stream whose /Length is missing, dangling, or not a number keeps its data, found
// by "endstream" as for a wrong length; qpdf recovers the same bytes.
TEST(Mends, StreamWithoutUsableLengthKeepsItsData) {
    struct Case {
        const char* name;
        std::string dict;
    } cases[] = {
        {"missing", "<< >>"},
        {"dangling reference", "<< /Length 99 0 R >>"},
        {"reference to a name", "<< /Length 6 0 R >>"},
        {"not a number", "<< /Length (17) >>"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPdfBuilder b = TwoPages(c.dict + "\nstream\r\n" + kContent + "\r\nendstream");
        b.Set(6, "/Seventeen");
        const std::string file = b.BuildTable();
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
        auto* content = PDFCast<TPDFStream>(doc.GetObjectByNumber(4));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(DecodeStream(*content), kContent);
        EXPECT_GE(doc.Diagnostics().CountOf(TPDFDiagnostic::Kind::Stream), 1u);
        if (HavePeers()) {
            // qpdf keeps the line end before "endstream" in the data; we drop it, as for a
            // wrong /Length.
            TPeerFile peer("length.pdf", file);
            std::string theirs = QpdfStream(peer.Path, 4);
            if (theirs.size() >= 2 && theirs.compare(theirs.size() - 2, 2, "\r\n") == 0) theirs.resize(theirs.size() - 2);
            EXPECT_EQ(DecodeStream(*content), theirs);
            EXPECT_EQ(PdfInfo(peer.Path).Pages, 2);
        }
    }
}

// A cross-reference stream whose /Length is indirect: its rows are read, so the objects in
// object streams (here the whole page tree) are found.
TEST(Mends, XRefStreamWithIndirectLength) {
    TPdfBuilder b = TwoPages(TPdfBuilder::Stream("", kContent));
    for (int n : {2, 3, 5}) b.Compress(n, 7);
    const int xrefNumber = 8, lengthNumber = 9;
    b.Set(lengthNumber, std::to_string(7 * (lengthNumber + 1))); // /W [1 4 2], one row per object
    std::string file = b.BuildXRefStream(xrefNumber);
    const std::string direct = "/Length " + std::to_string(7 * (lengthNumber + 1)) + " >>";
    ASSERT_NE(file.find(direct, static_cast<std::size_t>(b.XRefOffset)), std::string::npos);
    file = Replace(file, direct, "/Length 9 0 R >>", static_cast<std::size_t>(b.XRefOffset));
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
    EXPECT_FALSE(doc.Repaired());
    TPageFacts ours = Ours(doc);
    EXPECT_EQ(ours.Pages, 2);
    EXPECT_EQ(ours.Sizes, (std::vector<std::pair<int, int>>{{300, 400}, {500, 200}}));
    if (HavePeers()) {
        TPeerFile peer("xrefstm-length.pdf", file);
        TPageFacts info = PdfInfo(peer.Path);
        EXPECT_EQ(ours.Pages, info.Pages);
        EXPECT_EQ(ours.Sizes, info.Sizes);
    }
}

namespace {

// A linearized copy (by qpdf) of a two-page file, or "" without qpdf.
std::string QpdfLinearized(const std::string& file) {
    TPeerFile in("plain.pdf", file);
    const std::string out = (in.Dir / "linearized.pdf").string();
    auto r = RunTool({"qpdf", "--linearize", "--object-streams=disable", in.Path, out});
    if (r.ExitCode != 0 && r.ExitCode != 3) return {};
    std::ifstream s(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
    fs::remove(out);
    return bytes;
}

// The number after the last "startxref" blanked out (same length, so no offset moves).
std::string BlankStartXRef(std::string file) {
    std::size_t at = file.rfind("startxref");
    std::size_t p = at + 9;
    while (p < file.size() && (file[p] == '\r' || file[p] == '\n')) ++p;
    while (p < file.size() && file[p] >= '0' && file[p] <= '9') file[p++] = ' ';
    return file;
}

void ExpectSameAsPdfInfo(TPDFDocument& doc, const std::string& file, const std::vector<std::pair<int, int>>& sizes) {
    TPageFacts ours = Ours(doc);
    EXPECT_EQ(ours.Pages, static_cast<int>(sizes.size()));
    EXPECT_EQ(ours.Sizes, sizes);
    if (!HavePeers()) return;
    TPeerFile peer("same.pdf", file);
    TPageFacts info = PdfInfo(peer.Path);
    EXPECT_EQ(ours.Pages, info.Pages);
    EXPECT_EQ(ours.Sizes, info.Sizes);
}

const std::vector<std::pair<int, int>> kTwoPageSizes = {{300, 400}, {500, 200}};

} // namespace

// A damaged linearized file: its last trailer holds only /Size and /ID, and its startxref has
// no number. Repair takes /Root from the first-page trailer.
TEST(Mends, RepairTakesRootFromAnEarlierTrailer) {
    if (!corvane::testing::ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const std::string linearized = QpdfLinearized(TwoPages(TPdfBuilder::Stream("", kContent)).BuildTable());
    ASSERT_FALSE(linearized.empty());
    const std::size_t lastTrailer = linearized.rfind("trailer");
    ASSERT_EQ(linearized.find("/Root", lastTrailer), std::string::npos); // what makes this file hard
    const std::string file = BlankStartXRef(linearized);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
    EXPECT_TRUE(doc.Repaired());
    ExpectSameAsPdfInfo(doc, file, kTwoPageSizes);
}

// No trailer with a /Root: the last /Type /Catalog object of the file is the catalog (an
// earlier one, left by an update, names a page tree that is gone). MuPDF, which also looks
// for the catalog, is the peer here; poppler and qpdf refuse such files.
TEST(Mends, RepairFallsBackToTheLastCatalog) {
    TPdfBuilder b = TwoPages(TPdfBuilder::Stream("", kContent));
    b.Set(6, "<< /Type /Catalog /Pages 77 0 R >>");
    b.Set(7, "<< /Type /Catalog /Pages 2 0 R >>");
    const std::string built = b.BuildTable();
    const std::string body = built.substr(0, built.find("xref\n0 "));
    for (const std::string& tail : {std::string("trailer\n<< /Size 8 >>\n%%EOF\n"), std::string("%%EOF\n")}) {
        SCOPED_TRACE(tail);
        const std::string file = body + tail;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
        EXPECT_TRUE(doc.Repaired());
        TPageFacts ours = Ours(doc);
        EXPECT_EQ(ours.Sizes, kTwoPageSizes);
        if (!corvane::testing::ToolAvailable("mutool")) continue;
        TPeerFile peer("catalog.pdf", file);
        auto r = RunTool({"mutool", "pages", peer.Path});
        std::vector<std::pair<int, int>> theirs;
        std::istringstream in(r.Output);
        std::string line;
        while (std::getline(in, line)) {
            int l = 0, bottom = 0, right = 0, top = 0;
            if (std::sscanf(line.c_str(), "<MediaBox l=\"%d\" b=\"%d\" r=\"%d\" t=\"%d\"", &l, &bottom, &right, &top) == 4)
                theirs.emplace_back(right - l, top - bottom);
        }
        EXPECT_EQ(ours.Sizes, theirs);
    }
}

// The table reads, but every offset is 40 bytes short (a comment was put in after the header):
// the catalog cannot be found through it, so the file is rebuilt from a scan.
TEST(Mends, RepairWhenTheTableLeadsToWrongObjects) {
    TPdfBuilder b = TwoPages(TPdfBuilder::Stream("", kContent));
    const std::string good = b.BuildTable();
    const std::string comment = "%" + std::string(38, 'c') + "\n";
    std::string file = b.Header + comment + good.substr(b.Header.size());
    const std::string oldStart = "startxref\n" + std::to_string(b.XRefOffset) + "\n";
    file = Replace(file, oldStart, "startxref\n" + std::to_string(b.XRefOffset + 40) + "\n");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
    EXPECT_TRUE(doc.Repaired());
    ExpectSameAsPdfInfo(doc, file, kTwoPageSizes);
}

namespace {

// An original file (classic table) and a hybrid update that moves page 3 into object stream
// 6 with a new size: the update's table leaves 3 out, its /XRefStm stream 7 says where 3 is.
std::string HybridUpdate(bool streamHasPrev) {
    TPdfBuilder b = TwoPages(TPdfBuilder::Stream("", kContent));
    std::string file = b.BuildTable();
    const std::int64_t original = b.XRefOffset;
    const std::string moved = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 250 250] /Contents 4 0 R >>";
    const std::string header = "3 0 ";
    const std::int64_t objStm = static_cast<std::int64_t>(file.size());
    file += "6 0 obj\n" +
            TPdfBuilder::Stream("/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + moved) +
            "\nendobj\n";
    const std::int64_t xrefStm = static_cast<std::int64_t>(file.size());
    std::string rows;
    auto put = [&](int type, std::uint32_t f2, int f3) {
        rows += static_cast<char>(type);
        for (int i = 3; i >= 0; --i) rows += static_cast<char>((f2 >> (8 * i)) & 0xFF);
        rows += static_cast<char>((f3 >> 8) & 0xFF);
        rows += static_cast<char>(f3 & 0xFF);
    };
    put(2, 6, 0);                                       // 3: in object stream 6
    put(1, static_cast<std::uint32_t>(objStm), 0);  // 6
    put(1, static_cast<std::uint32_t>(xrefStm), 0); // 7
    file += "7 0 obj\n" +
            TPdfBuilder::Stream("/Type /XRef /Size 8 /W [1 4 2] /Index [3 1 6 2]" +
                                    (streamHasPrev ? " /Prev " + std::to_string(original) : std::string()),
                                rows) +
            "\nendobj\n";
    const std::int64_t table = static_cast<std::int64_t>(file.size());
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(objStm));
    file += "xref\n0 1\n0000000000 65535 f \n6 1\n" + std::string(line) + "trailer\n<< /Size 8 /Root 1 0 R /Prev " +
            std::to_string(original) + " /XRefStm " + std::to_string(xrefStm) + " >>\nstartxref\n" +
            std::to_string(table) + "\n%%EOF\n";
    return file;
}

} // namespace

// In a hybrid update, the /XRefStm stream's entries come before the older sections reached
// through /Prev, also when the stream names that older section as its own /Prev.
TEST(Mends, HybridUpdateTakesTheMovedObject) {
    for (bool streamHasPrev : {false, true}) {
        SCOPED_TRACE(streamHasPrev ? "stream with /Prev" : "stream without /Prev");
        const std::string file = HybridUpdate(streamHasPrev);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
        EXPECT_FALSE(doc.Repaired());
        ExpectSameAsPdfInfo(doc, file, {{250, 250}, {500, 200}});
    }
}

// corvane info and render with --verbose list what was mended, one line each; a page that
// cannot be found is written blank and the render still succeeds, saying so.
TEST(Mends, CommandLineShowsWhatWasMended) {
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane";
    if (!fs::exists(corvane)) GTEST_SKIP() << "corvane is not built";
    TPdfBuilder b = TwoPages("<< >>\nstream\n" + kContent + "\nendstream");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>");
    TPeerFile file("mended.pdf", BlankStartXRef(b.BuildTable()));
    auto info = RunTool({corvane, "info", file.Path, "--verbose"}, true);
    EXPECT_EQ(info.ExitCode, 0);
    EXPECT_NE(info.Output.find("corvane info: cross-reference: cross-reference chain unreadable"), std::string::npos)
        << info.Output;
    EXPECT_NE(info.Output.find("corvane info: repair: object table rebuilt from a scan: 5 objects\n"), std::string::npos);
    EXPECT_NE(info.Output.find("corvane info: stream: "), std::string::npos);
    EXPECT_EQ(RunTool({corvane, "info", file.Path}, true).Output.find("corvane info: repair"), std::string::npos);

    const std::string out = (file.Dir / "page%p.bmp").string();
    auto render = RunTool({corvane, "render", file.Path, "--pages", "2", "--resolution", "9", "--output", out}, true);
    EXPECT_EQ(render.ExitCode, 0);
    EXPECT_EQ(render.Output, "corvane render: Page 2 not found; a blank page was drawn.\n");
    EXPECT_TRUE(fs::exists(file.Dir / "page2.bmp"));
    auto verbose = RunTool(
        {corvane, "render", file.Path, "--pages", "1-2", "--resolution", "9", "--output", out, "--verbose"}, true);
    EXPECT_EQ(verbose.ExitCode, 0);
    EXPECT_NE(verbose.Output.find("corvane render: page: Page 2 not found; a blank page was drawn.\n"),
              std::string::npos);
    EXPECT_NE(verbose.Output.find("corvane render: repair: "), std::string::npos);
    fs::remove(file.Dir / "page1.bmp");
    fs::remove(file.Dir / "page2.bmp");
}
