// Placing text and saving: the sample document, the writer's layout, documents written back
// (object streams dissolved, encryption kept with fresh initialisation vectors), checked with
// qpdf and pdftotext.
#include "VarnelPDFLibrary1111.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace corvane;
using corvane::testing::RunTool;
using corvane::testing::ToolAvailable;
using corvane::testing::TPdfBuilder;

namespace {

namespace fs = std::filesystem;

// Scratch folder like the one in the facade tests, with File returning plain narrow paths for the
// tools and for std::ofstream.
struct TTempDir {
    fs::path Path;
    TTempDir() {
        char tmpl[] = "/tmp/corvane-write-XXXXXX";
        Path = ::mkdtemp(tmpl);
    }
    ~TTempDir() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    std::string File(const std::string& name) const { return (Path / name).string(); }
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One page of Helvetica text.
std::string TextFile(const std::string& text, const std::string& trailerExtra = "") {
    TPdfBuilder b = TPdfBuilder::Minimal("BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET");
    // Object 3 is a page whose resources define /F1 as Helvetica and whose contents are object 4,
    // so the content's Tf and Tj draw the text at 24 points from (72, 700).
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
             "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    return b.BuildTable(trailerExtra);
}

void RequireTools() {
    // Skips when either command-line tool is missing, because the checks below run them.
    if (!ToolAvailable("qpdf") || !ToolAvailable("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
}

} // namespace

TEST(FacadeWrite, SampleDocumentIsAValidFileWithItsText) {
    RequireTools();
    TTempDir dir;
    TVarnelPDFLibrary1111 lib; // starts with the blank US Letter page
    ASSERT_EQ(lib.PlaceText(u"This is a sample PDF document.", 200, 660), 1);
    ASSERT_EQ(lib.WriteDocumentFile(Utf8ToWide(dir.File("sample.pdf"))), 1);
    const std::string bytes = ReadAll(dir.File("sample.pdf"));
    // The file has to begin with the 1.4 header and then a comment of four high bytes, the usual
    // marker that the file holds binary data.
    ASSERT_EQ(bytes.rfind("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 0), 0u);
    // startxref names the byte offset of the table, and /Size is one more than the highest number.
    const std::size_t xref = bytes.rfind("xref\n0 ");
    const std::size_t start = bytes.rfind("startxref\n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_EQ(std::stoul(bytes.substr(start + 10)), xref);
    // The table starts at object 0, so its count is the highest object number plus one, which
    // /Size has to repeat.
    const int entries = std::stoi(bytes.substr(xref + 7));
    EXPECT_NE(bytes.find("/Size " + std::to_string(entries)), std::string::npos);
    EXPECT_EQ(RunTool({"qpdf", "--check", dir.File("sample.pdf")}).ExitCode, 0);
    EXPECT_NE(RunTool({"pdftotext", dir.File("sample.pdf"), "-"}).Output.find("This is a sample PDF document."),
              std::string::npos);
    // Placed in points from the bottom-left corner, in Helvetica.
    const std::string box = RunTool({"pdftotext", "-bbox", dir.File("sample.pdf"), "-"}).Output;
    // pdftotext -bbox prints word boxes with six decimals; an xMin of 200 shows that PlaceText
    // took x in points from the left edge.
    EXPECT_NE(box.find("xMin=\"200.000000\""), std::string::npos) << box;
    EXPECT_NE(RunTool({"pdffonts", dir.File("sample.pdf")}).Output.find("Helvetica"), std::string::npos);

    // Read back by the engine too.
    TVarnelPDFLibrary1111 again;
    ASSERT_EQ(again.OpenDocumentFile(Utf8ToWide(dir.File("sample.pdf")), u""), 1);
    EXPECT_NE(again.ExtractSelectedPageText(8).find(u"This is a sample PDF document."), std::u16string::npos);
}

TEST(FacadeWrite, AFailedWriteReportsZeroAndKeepsTheOldFile) {
    TTempDir dir;
    TVarnelPDFLibrary1111 lib;
    // A missing parent folder makes the write return 0.
    EXPECT_EQ(lib.WriteDocumentFile(Utf8ToWide(dir.File("no-such-folder/out.pdf"))), 0);
    // A folder in the way of the name: nothing is replaced.
    fs::create_directory(dir.File("taken.pdf"));
    EXPECT_EQ(lib.WriteDocumentFile(Utf8ToWide(dir.File("taken.pdf"))), 0);
    EXPECT_TRUE(fs::is_directory(dir.File("taken.pdf")));
}

TEST(FacadeWrite, ObjectStreamsComeOutAsPlainObjects) {
    RequireTools();
    TTempDir dir;
    std::ofstream(dir.File("plain.pdf"), std::ios::binary)
        << TextFile("Packed");
    // qpdf repacks the plain file with object streams, and the next assertion confirms the input
    // really uses them before the rewrite is checked.
    ASSERT_EQ(RunTool({"qpdf", "--object-streams=generate", dir.File("plain.pdf"), dir.File("packed.pdf")}).ExitCode,
              0);
    ASSERT_NE(ReadAll(dir.File("packed.pdf")).find("/ObjStm"), std::string::npos);
    TVarnelPDFLibrary1111 lib;
    ASSERT_EQ(lib.OpenDocumentFile(Utf8ToWide(dir.File("packed.pdf")), u""), 1);
    ASSERT_EQ(lib.WriteDocumentFile(Utf8ToWide(dir.File("out.pdf"))), 1);
    const std::string out = ReadAll(dir.File("out.pdf"));
    // Neither object streams nor a hybrid /XRefStm may remain, so every object is written as a
    // plain object listed in the table.
    EXPECT_EQ(out.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(out.find("/XRefStm"), std::string::npos);
    EXPECT_EQ(RunTool({"qpdf", "--check", dir.File("out.pdf")}).ExitCode, 0);
    EXPECT_NE(RunTool({"pdftotext", dir.File("out.pdf"), "-"}).Output.find("Packed"), std::string::npos);
}

TEST(FacadeWrite, EncryptedDocumentsAreWrittenEncryptedWithFreshVectors) {
    RequireTools();
    TTempDir dir;
    std::ofstream(dir.File("plain.pdf"), std::ios::binary)
        << TextFile("Secret words", "/Info << /Title (Kept title) >>");
    struct {
        const char* Name;
        std::vector<std::string> Encrypt;
        // Whether two writes of the same document must differ byte for byte. AES strings and
        // streams each begin with an initialisation vector, so the AES cases differ; RC4 has none,
        // so its two files must be identical.
        bool FreshVectors;
    } cases[] = {
        {"aes256", {"--encrypt", "u", "o", "256", "--"}, true},
        {"aes128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"}, true},
        {"rc4", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}, false},
    };
    for (const auto& c : cases) {
        const std::string in = dir.File(std::string(c.Name) + ".pdf");
        std::vector<std::string> args = {"qpdf"};
        args.insert(args.end(), c.Encrypt.begin(), c.Encrypt.end());
        args.push_back(dir.File("plain.pdf"));
        args.push_back(in);
        ASSERT_EQ(RunTool(args).ExitCode, 0) << c.Name;
        TVarnelPDFLibrary1111 lib;
        ASSERT_EQ(lib.OpenDocumentFile(Utf8ToWide(in), u"u"), 1) << c.Name;
        const std::string a = dir.File(std::string(c.Name) + "-a.pdf"), b = dir.File(std::string(c.Name) + "-b.pdf");
        ASSERT_EQ(lib.WriteDocumentFile(Utf8ToWide(a)), 1);
        ASSERT_EQ(lib.WriteDocumentFile(Utf8ToWide(b)), 1);
        const std::string bytesA = ReadAll(a);
        // The words drawn by the content stream must not appear in the bytes, which shows the
        // content was encrypted on write.
        EXPECT_EQ(bytesA.find("Secret words"), std::string::npos) << c.Name << ": written in clear";
        // Fresh vectors change bytes but not lengths, so the two files are the same size in every
        // case.
        EXPECT_EQ(bytesA.size(), ReadAll(b).size()) << c.Name;
        EXPECT_EQ(bytesA != ReadAll(b), c.FreshVectors) << c.Name;
        // qpdf and pdftotext open the copy with the same user password u, so the key that was kept
        // still works.
        EXPECT_EQ(RunTool({"qpdf", "--password=u", "--check", a}).ExitCode, 0) << c.Name;
        EXPECT_NE(RunTool({"pdftotext", "-upw", "u", a, "-"}).Output.find("Secret words"), std::string::npos)
            << c.Name;
        // The document in memory stays readable after the writes.
        EXPECT_EQ(lib.ReadDocumentInfo(2), u"Kept title") << c.Name;
        TVarnelPDFLibrary1111 again;
        ASSERT_EQ(again.OpenDocumentFile(Utf8ToWide(a), u"u"), 1) << c.Name;
        EXPECT_EQ(again.ReadDocumentInfo(2), u"Kept title") << c.Name;
    }
}

TEST(FacadeWrite, AFarObjectNumberGivesASparseTableNotAHugeOne) {
    RequireTools();
    TTempDir dir;
    // The input has a trailer but no xref table or startxref, yet the test expects it to open and
    // write back.
    std::ofstream(dir.File("far.pdf"), std::ios::binary)
        << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
           "2000000000 0 obj\n(far away)\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    TVarnelPDFLibrary1111 lib;
    ASSERT_EQ(lib.OpenDocumentFile(Utf8ToWide(dir.File("far.pdf")), u""), 1);
    ASSERT_EQ(lib.WriteDocumentFile(Utf8ToWide(dir.File("out.pdf"))), 1);
    const std::string out = ReadAll(dir.File("out.pdf"));
    // Listing every number up to 2000000000 at 20 bytes an entry would take about 40 GB, so
    // staying under 4096 bytes means the table covers only the numbers in use.
    EXPECT_LT(out.size(), 4096u);
    EXPECT_EQ(RunTool({"qpdf", "--check", dir.File("out.pdf")}).ExitCode, 0) << out;
    TVarnelPDFLibrary1111 again;
    ASSERT_EQ(again.OpenDocumentFile(Utf8ToWide(dir.File("out.pdf")), u""), 1);
    EXPECT_EQ(again.CountPages(), 1);
}
