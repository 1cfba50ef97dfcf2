// The facade's text operations and `corvane text`: codes, the text area, page ranges.
#include "VarnelPDFLibrary1111.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace corvane;
using corvane::testing::RunTool;
using corvane::testing::TPdfBuilder;

namespace {

namespace fs = std::filesystem;

// Makes a fresh directory under /tmp with mkdtemp, which fills in the XXXXXX of the template in
// place. The destructor removes the directory and everything in it. Using the error_code overload
// of remove_all means a failed removal does not throw from the destructor.
struct TTempDir {
    fs::path Path;
    TTempDir() {
        char tmpl[] = "/tmp/corvane-text-XXXXXX";
        Path = ::mkdtemp(tmpl);
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    // Writes the bytes as a binary file inside the directory and returns its full path, so a case
    // can build its input and its path argument in one expression.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path / name, std::ios::binary) << bytes;
        return (Path / name).string();
    }
};

// Three pages share content stream 6 and take the 400 by 500 MediaBox they inherit from the Pages
// node. The page height of 500 is what the top-left origin in LimitTextArea measures from.
std::string ThreePages() {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 400 500] >>");
    for (int n = 3; n <= 5; ++n) b.Set(n, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    b.Set(6, TPdfBuilder::Stream("", "BT /F1 12 Tf 72 700 Td (text) Tj ET"));
    return b.BuildTable();
}

} // namespace

// Inches convert at 72 points each, so (1, 2, 3, 4) becomes x 72, y 144, width 216 and height 288.
// With the top-left origin, y is measured down from the top: 500 - 144 = 356. Width and height are
// only scaled, not flipped.
TEST(FacadeText, LimitTextAreaStoresPointsFromTheDocumentsUnitsAndOrigin) {
    TTempDir dir;
    TVarnelPDFLibrary1111 pdf;
    ASSERT_EQ(pdf.OpenDocumentFile(Utf8ToWide(dir.Write("a.pdf", ThreePages())), u""), 1);
    pdf.ChoosePage(1);
    pdf.ChooseUnits(2);  // inches
    pdf.ChooseOrigin(1); // top-left
    EXPECT_EQ(pdf.LimitTextArea(1, 2, 3, 4), 1);
    const TTextSettings& s = pdf.SelectedTextSettings();
    EXPECT_TRUE(s.AreaOn);
    EXPECT_DOUBLE_EQ(s.Area[0], 72);
    EXPECT_DOUBLE_EQ(s.Area[1], 500 - 144); // from the top of a 500-point page
    EXPECT_DOUBLE_EQ(s.Area[2], 216);
    EXPECT_DOUBLE_EQ(s.Area[3], 288);
    // A zero width or height returns 2 and turns the area off rather than storing an empty box.
    EXPECT_EQ(pdf.LimitTextArea(1, 2, 0, 4), 2);
    EXPECT_FALSE(pdf.SelectedTextSettings().AreaOn);
    EXPECT_EQ(pdf.LimitTextArea(1, 2, 3, 0), 2);
}

// A path that cannot be opened as a file, whether missing or a folder, gives 401. Bytes with no
// header or no cross-reference give 409. Both a readable page and a page past the last give empty
// text with code 0.
TEST(FacadeText, ScanPageTextCodes) {
    TTempDir dir;
    TPdfBuilder enc = TPdfBuilder::Minimal();
    struct Case {
        const char* name;
        std::string path;
        std::u16string password;
        std::int32_t code;
    } cases[] = {
        {"missing file", (dir.Path / "none.pdf").string(), u"", 401},
        {"a folder", dir.Path.string(), u"", 401},
        {"no header", dir.Write("junk.pdf", "just some bytes"), u"", 409},
        {"no cross-reference", dir.Write("noxref.pdf", "%PDF-1.4\nneither objects nor cross-reference\n"), u"", 409},
        {"readable", dir.Write("ok.pdf", ThreePages()), u"", 0},
        {"page beyond the last", dir.Write("ok2.pdf", ThreePages()), u"", 0},
    };
    for (auto& c : cases) {
        TVarnelPDFLibrary1111 pdf;
        // Only the case named "page beyond the last" asks for page 9 of three; all the others ask
        // for page 1.
        const int page = std::string(c.name) == "page beyond the last" ? 9 : 1;
        EXPECT_EQ(pdf.ScanPageText(Utf8ToWide(c.path), c.password, 8, page), u"") << c.name;
        EXPECT_EQ(pdf.TakeErrorCode(), c.code) << c.name;
    }
}

// qpdf, when it can run, locks the file with a user password and an owner password. One facade
// object is reused, so TakeErrorCode is read after each attempt: either password opens the file,
// while an empty or wrong one gives 404.
TEST(FacadeText, EncryptedFileNeedsItsPassword) {
    if (RunTool({"qpdf", "--version"}).ExitCode != 0) GTEST_SKIP() << "qpdf missing";
    TTempDir dir;
    const std::string plain = dir.Write("plain.pdf", ThreePages());
    const std::string locked = (dir.Path / "locked.pdf").string();
    ASSERT_EQ(RunTool({"qpdf", "--encrypt", "user", "owner", "256", "--", plain, locked}).ExitCode, 0);
    TVarnelPDFLibrary1111 pdf;
    struct Case {
        std::u16string password;
        std::int32_t code;
    } cases[] = {{u"", 404}, {u"wrong", 404}, {u"user", 0}, {u"owner", 0}};
    for (auto& c : cases) {
        pdf.ScanPageText(Utf8ToWide(locked), c.password, 8, 1);
        EXPECT_EQ(pdf.TakeErrorCode(), c.code) << std::string(c.password.begin(), c.password.end());
    }
    EXPECT_EQ(pdf.ScanPageCount(Utf8ToWide(locked), u"user"), 3);
}

// Only kind 8, lines, produces text. Every other kind returns an empty string and still reports no
// error.
TEST(FacadeText, KindsOtherThanLinesGiveNothing) {
    TVarnelPDFLibrary1111 pdf;
    for (int kind : {-1, 0, 7, 9}) {
        EXPECT_EQ(pdf.ExtractSelectedPageText(kind), u"") << kind;
        EXPECT_EQ(pdf.TakeErrorCode(), 0);
    }
    // The blank start document has a page and no text.
    EXPECT_EQ(pdf.ExtractSelectedPageText(8), u"");
}

// The range 2 to 1000 asks for pages the file does not have. The callback fires only for pages 2
// and 3, and the return value counts those calls.
TEST(FacadeText, ScanPagesGivesEachExistingPageOnce) {
    TTempDir dir;
    const std::string file = dir.Write("three.pdf", ThreePages());
    TVarnelPDFLibrary1111 pdf;
    EXPECT_EQ(pdf.ScanPageCount(Utf8ToWide(file), u""), 3);
    std::vector<int> seen;
    EXPECT_EQ(pdf.ScanPagesText(Utf8ToWide(file), u"", 8, 2, 1000,
                                [&](int page, const TPDFWide&) { seen.push_back(page); }),
              2);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
}

// Exit code 1 marks a file the facade rejects, and the facade's code appears in the output. Exit
// code 2 marks a bad argument, and its name appears instead. Pages are separated by form feeds, so
// three pages give two, and "3-2" reads the same two pages as "2-3".
TEST(CorvaneText, ExitCodesAndPageSeparators) {
    TTempDir dir;
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane";
    if (!fs::exists(corvane)) GTEST_SKIP() << "corvane not built";
    const std::string three = dir.Write("three.pdf", ThreePages());
    const std::string junk = dir.Write("junk.pdf", "%PDF-1.4\nno structure here\n");
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string output; // standard output, checked on success
        std::string message;
    } cases[] = {
        {{"text", three}, 0, "\f\f", ""},
        {{"text", three, "--pages", "2-3"}, 0, "\f", ""},
        {{"text", three, "--pages", "3-2"}, 0, "\f", ""},
        {{"text", three, "--pages", "2"}, 0, "", ""},
        {{"text", three, "--area", "0,800,612,800", "--units", "pt"}, 0, "\f\f", ""},
        {{"text", (dir.Path / "none.pdf").string()}, 1, "", "401"},
        {{"text", junk}, 1, "", "409"},
        {{"text", three, "--area", "1,2,3"}, 2, "", "--area"},
        {{"text", three, "--pages", "0"}, 2, "", "--pages"},
        {{"text", three, "--units", "mm"}, 2, "", "--units"},
        {{"text"}, 2, "", "FILE"},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {corvane};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto out = RunTool(argv);
        // The message is looked for in the output of this second run, made with the flag set.
        // Standard output is compared only when the exit code is 0.
        auto both = RunTool(argv, true);
        std::string joined;
        for (auto& s : c.args) joined += s + " ";
        EXPECT_EQ(out.ExitCode, c.exit) << joined;
        if (c.exit == 0) {
            EXPECT_EQ(out.Output, c.output) << joined;
        }
        if (!c.message.empty()) {
            EXPECT_NE(both.Output.find(c.message), std::string::npos) << joined << both.Output;
        }
    }
}
