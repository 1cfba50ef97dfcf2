// The repair scan over raw file bytes.
#include "document/VarnelPDFLibraryRebuild.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Renders each find as number/generation@offset with a trailing space, so an empty result means no
// headers and every expected string below ends in a space.
std::string Found(const TNPLRawAnalyser& scan) {
    std::ostringstream s;
    for (const auto& f : scan.Found()) s << f.Number << "/" << f.Generation << "@" << f.Offset << " ";
    return s.str();
}

// The constructor takes the bytes and AnalyseFile without an argument scans them; the Accessors
// test uses the other form, passing the bytes to AnalyseFile.
std::string Scan(const std::string& text) {
    TNPLRawAnalyser scan(text);
    scan.AnalyseFile();
    return Found(scan);
}

// "N/G: uncompressed; offset = X" lines of qpdf --show-xref.
std::map<int, TPDFOffset> QpdfOffsets(const std::string& path) {
    std::map<int, TPDFOffset> m;
    // The path is wrapped in single quotes for the shell and qpdf's error output is dropped, so a
    // failing run yields an empty map.
    const std::string out = RunCommand("qpdf --show-xref '" + path + "' 2>/dev/null");
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int number = 0, generation = 0;
        long long offset = 0;
        // Only lines matching all three fields count; lines of any other shape are skipped.
        if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &number, &generation, &offset) ==
            3)
            m[number] = offset;
    }
    return m;
}

// The last copy of each object number, as the document would index them.
std::map<int, TPDFOffset> LastCopies(const TNPLRawAnalyser& scan) {
    std::map<int, TPDFOffset> m;
    // Found lists headers in file order, so a later copy of a number overwrites an earlier one's
    // offset here.
    for (const auto& f : scan.Found()) m[f.Number] = f.Offset;
    return m;
}

} // namespace

TEST(RawAnalyser, ObjectHeaders) {
    struct Case {
        const char* name;
        std::string text;
        std::string found;
    } cases[] = {
        {"plain", "%PDF-1.4\n12 0 obj\n<< >>\nendobj\n", "12/0@9 "},
        {"spaces and line ends between the parts", "x\n7  0\r\n obj", "7/0@2 "},
        {"NUL, TAB and FF are white space",
         std::string("x\0"
                     "5\t1\f"
                     "obj",
                     9),
         "5/1@2 "},
        {"endobj is no header", "%PDF\n1 0 obj 5 endobj\n", "1/0@5 "},
        {"number glued to a preceding byte", "%PDF\nx12 0 obj\n", ""},
        {"generation glued to obj", "%PDF\n12 0obj\n", ""},
        {"no generation", "%PDF\n12 obj\n", ""},
        {"header at the very start", "1 0 obj", ""},
        {"header too wide for the window", "\n1" + std::string(44, ' ') + "0 obj", ""},
        {"header just fitting the window", "\n1" + std::string(43, ' ') + "0 obj", "1/0@1 "},
        {"number too large", "\n99999999999 0 obj 2147483647 65535 obj", "-1/0@1 2147483647/65535@19 "},
        {"duplicates kept in file order", "%\n3 0 obj A endobj\n4 0 obj endobj\n3 0 obj B endobj",
         "3/0@2 4/0@19 3/0@34 "},
        {"obj at the end of the file", "%\n3 0 ob", ""},
        {"leading zeros", "%\n007 00 obj", "7/0@2 "},
    };
    // Offsets count from the start of the text and point at the object number: in the duplicates
    // case, 2 + 17 = 19 and 19 + 15 = 34. A 43-space gap is found and a 44-space gap is not, so
    // the window ends between those header lengths. An overlong number is reported as -1, and the
    // header after it at 19 is still found.
    for (const auto& c : cases) EXPECT_EQ(Scan(c.text), c.found) << c.name;
}

TEST(RawAnalyser, Accessors) {
    TNPLRawAnalyser scan;
    scan.AnalyseFile("%\n3 0 obj\n4 2 obj");
    // Indices are zero based: index 1 is the second header, at 2 + 8 = 10.
    ASSERT_EQ(scan.FoundCount(), 2);
    EXPECT_EQ(scan.FoundNumber(1), 4);
    EXPECT_EQ(scan.FoundGeneration(1), 2);
    EXPECT_EQ(scan.FoundOffset(1), 10);
    // Out-of-range indices, past the end or negative, give 0 rather than failing.
    EXPECT_EQ(scan.FoundNumber(2), 0);
    EXPECT_EQ(scan.FoundOffset(-1), 0);
    // A second run starts afresh.
    scan.AnalyseFile("nothing");
    EXPECT_EQ(scan.FoundCount(), 0);
}

TEST(RawAnalyser, Trailer) {
    struct Case {
        const char* name;
        std::string text;
        std::string trailer;
    } cases[] = {
        {"plain", "1 0 obj\ntrailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n9\n%%EOF",
         "<< /Size 3 /Root 1 0 R >>"},
        {"the last one wins", "trailer << /Size 1 >> trailer\n<</Size 2>>", "<</Size 2>>"},
        {"nested dictionary keeps the keys after it",
         "trailer\n<< /Encrypt << /Filter /Standard /V 1 >> /Root 1 0 R >>\n",
         "<< /Encrypt << /Filter /Standard /V 1 >> /Root 1 0 R >>"},
        {"strings holding >>", "trailer << /ID [(a>>b) <ABCD>] /Note (x\\)>>) /Root 1 0 R >>",
         "<< /ID [(a>>b) <ABCD>] /Note (x\\)>>) /Root 1 0 R >>"},
        {"not closed as a whole: first >>", "trailer << /Info << /Title (t) >> /Root 1 0 R",
         "<< /Info << /Title (t) >>"},
        {"no trailer keyword", "<< /Root 1 0 R >>", ""},
        {"no dictionary", "trailer\n%%EOF", ""},
        {"never closed", "trailer << /Root 1 0 R", ""},
    };
    for (const auto& c : cases) {
        TNPLRawAnalyser scan(c.text);
        scan.AnalyseFile();
        EXPECT_EQ(scan.TrailerText(), c.trailer) << c.name;
        // TrailerOffset is -1 when no dictionary is taken, otherwise the position of its opening
        // << in the text.
        if (c.trailer.empty())
            EXPECT_EQ(scan.TrailerOffset(), -1) << c.name;
        else
            EXPECT_EQ(c.text.substr(static_cast<std::size_t>(scan.TrailerOffset()), c.trailer.size()),
                      c.trailer)
                << c.name;
    }
}

TEST(RawAnalyser, CrossReferenceStreamDictionary) {
    const std::string text = "%PDF-1.5\n"
                             "1 0 obj << /Type /XRef /W [1 2 1] >> stream\nxx\nendstream endobj\n"
                             "2 0 obj << /Type /XRefStm >> endobj\n"
                             "3 0 obj << /Type/XRef/Size 4 >> stream\n/Type /XRef\nendstream endobj\n"
                             "4 0 obj << /Length 9 >> stream\n/Type /XRef\nendstream endobj\n";
    TNPLRawAnalyser scan(text);
    scan.AnalyseFile();
    // Objects 1 and 3 both carry /Type /XRef in their dictionaries and the later one is expected.
    // /XRefStm in 2 and the same words inside the stream data of 3 and 4 don't count.
    EXPECT_EQ(scan.XRefStreamOffset(), static_cast<TPDFOffset>(text.find("3 0 obj")));
    TNPLRawAnalyser none("%\n1 0 obj << /Type /Catalog >> endobj");
    none.AnalyseFile();
    // -1 marks that no cross-reference stream dictionary was found.
    EXPECT_EQ(none.XRefStreamOffset(), -1);
}

TEST(RawAnalyser, ManyHeaders) {
    std::string text = "%PDF-1.4\n";
    // Each header is 8 bytes, so the last starts 8 bytes before the end of the text.
    for (int i = 0; i < 100000; ++i) text += "1 0 obj\n";
    TNPLRawAnalyser scan(text);
    scan.AnalyseFile();
    ASSERT_EQ(scan.FoundCount(), 100000);
    EXPECT_EQ(scan.FoundOffset(99999), static_cast<TPDFOffset>(text.size() - 8));
}

// Every table offset zeroed: the scan finds each object where qpdf's reconstruction of the
// same file with +7 offsets (same bytes otherwise) puts it.
TEST(RawAnalyser, CorpusZeroedOffsets) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const std::string file = ReadFileBytes(CorpusPath("gen__googledoc_dmg_xref_offsets_zeroed.pdf"));
    ASSERT_FALSE(file.empty());
    TNPLRawAnalyser scan(file);
    scan.AnalyseFile();
    const auto expected = QpdfOffsets(CorpusPath("gen__googledoc_dmg_xref_offsets_plus7.pdf"));
    ASSERT_GT(expected.size(), 10u);
    // The maps match only if no header is missed or invented and the scan's last copy of each
    // number is the one qpdf indexes.
    EXPECT_EQ(LastCopies(scan), expected);
    EXPECT_NE(scan.TrailerText().find("/Root 16 0 R"), std::string::npos) << scan.TrailerText();
    // The trailer text is taken up to and including its closing >>.
    EXPECT_EQ(scan.TrailerText().substr(scan.TrailerText().size() - 2), ">>");
}

// A 517-byte comment after the header: every object sits 517 bytes after its place in the
// undamaged file. Objects inside object streams have no header and are not found.
TEST(RawAnalyser, CorpusShiftedOffsets) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const std::string file = ReadFileBytes(CorpusPath("gen__multicolumn_dmg_shifted_offsets.pdf"));
    ASSERT_FALSE(file.empty());
    TNPLRawAnalyser scan(file);
    scan.AnalyseFile();
    auto expected = QpdfOffsets(CorpusPath("samplefiles__026-latex-multicolumn__multicolumn.pdf"));
    ASSERT_GT(expected.size(), 5u);
    // Shift every undamaged offset by the inserted comment's 517 bytes.
    for (auto& [number, offset] : expected) offset += 517;
    EXPECT_EQ(LastCopies(scan), expected);
    // Only a cross-reference stream: no trailer text, but the stream's dictionary is named.
    EXPECT_EQ(scan.TrailerText(), "");
    // rbegin is the highest object number in qpdf's map; its offset is expected to be where the
    // cross-reference stream's dictionary was found.
    EXPECT_EQ(scan.XRefStreamOffset(), expected.rbegin()->second);
}
