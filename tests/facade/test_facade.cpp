/*
 * Tests the library facade TVarnelPDFLibrary1111 as a caller uses it. A new instance already holds
 * one blank document. Further documents are opened from files or from in-memory strings and
 * selected by handle, and page, unit, origin and info queries answer for the selected document and
 * page. TakeErrorCode returns the pending code and resets it to 0, so tests call it right after
 * the action they check. PagesFile and EncryptedFile build PDFs in memory with TPdfBuilder,
 * TTempDir gives file tests a scratch folder, and the free date and protection functions are
 * checked directly.
 */
#include "VarnelPDFLibrary1111.h"
#include "document/VarnelPDFLibraryDocument.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

namespace fs = std::filesystem;

// A temporary folder removed at the end of the test.
struct TTempDir {
    fs::path Path;
    TTempDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array rather than a string literal.
        char tmpl[] = "/tmp/corvane-facade-XXXXXX";
        Path = ::mkdtemp(tmpl);
    }
    ~TTempDir() {
        // The error_code overload keeps remove_all from throwing inside the destructor.
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    // Writes the bytes into the folder and returns the path in the wide form that OpenDocumentFile
    // takes.
    TPDFWide Write(const std::string& name, const std::string& bytes) const {
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // path is returned.
        std::ofstream(Path / name, std::ios::binary) << bytes;
        return Utf8ToWide((Path / name).string());
    }
    TPDFWide Name(const std::string& name) const { return Utf8ToWide((Path / name).string()); }
};

// Pages of the given sizes, one /Kids entry each.
std::string PagesFile(const std::vector<std::pair<int, int>>& sizes, const std::string& info = "") {
    TPdfBuilder b;
    std::string kids;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Page i gets object number 10 + i, so pages never collide with the catalog (1), the page
        // tree (2) or the info dictionary (3).
        int n = 10 + static_cast<int>(i);
        kids += std::to_string(n) + " 0 R ";
        b.Set(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(sizes[i].first) + " " +
                     std::to_string(sizes[i].second) + "] >>");
    }
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>");
    if (!info.empty()) b.Set(3, info);
    // The trailer names /Info only when an info dictionary was stored as object 3.
    return b.BuildTable(info.empty() ? "" : "/Info 3 0 R");
}

std::string EncryptedFile() {
    TPdfBuilder b = TPdfBuilder::Minimal();
    // /O and /U are fixed 32-byte strings rather than values made from a password; the load test
    // expects opening with the password "nope" to fail with 404.
    b.Set(9, "<< /Filter /Standard /V 1 /R 2 /O (0123456789012345678901234567890x) "
             "/U (0123456789012345678901234567890y) /P -4 >>");
    return b.BuildTable("/Encrypt 9 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
}

} // namespace

TEST(FacadeStart, BlankLetterDocumentSelected) {
    TVarnelPDFLibrary1111 lib;
    EXPECT_EQ(lib.TakeErrorCode(), 0);
    EXPECT_EQ(lib.DocumentCount(), 1);
    // The start document gets handle 0x58000000. Info items 5 and 6 both hold the library's
    // product string, and item 7 is a 23-character date: D:, 14 digits and a 7-character offset.
    EXPECT_EQ(lib.CurrentDocumentHandle(), 0x58000000);
    EXPECT_EQ(lib.CountPages(), 1);
    EXPECT_EQ(lib.CurrentPageNumber(), 1);
    EXPECT_EQ(lib.ReadDocumentInfo(0), u"1.4");
    EXPECT_EQ(lib.ReadDocumentInfo(6), Utf8ToWide(kLibraryProductString));
    EXPECT_EQ(lib.ReadDocumentInfo(5), Utf8ToWide(kLibraryProductString));
    EXPECT_EQ(lib.ReadDocumentInfo(7).size(), 23u);
    EXPECT_EQ(lib.ReadDocumentInfo(7).substr(0, 2), u"D:");
    EXPECT_EQ(lib.ProtectionKind(), 0);
    EXPECT_EQ(lib.IsFastView(), 0);
}

TEST(FacadeUnits, MeasureInEachUnit) {
    TVarnelPDFLibrary1111 lib;
    struct Case {
        int units;
        double width, height;
    } cases[] = {{0, 612, 792}, {1, 215.9, 279.4}, {2, 8.5, 11.0}, {3, 612, 792}, {-1, 612, 792}};
    for (auto& c : cases) {
        EXPECT_EQ(lib.ChooseUnits(c.units), 1);
        EXPECT_NEAR(lib.MeasurePageWidth(), c.width, 1e-9) << c.units;
        EXPECT_NEAR(lib.MeasurePageHeight(), c.height, 1e-9) << c.units;
    }
}

TEST(FacadeUnits, OriginsConvertCoordinates) {
    TVarnelPDFLibrary1111 lib;
    lib.ChooseUnits(2); // inches
    struct Case {
        int origin, selected;
        double x, y; // points for (1 in, 2 in)
    } cases[] = {{0, 0, 72, 144}, {1, 1, 72, 792 - 144}, {2, 2, 612 - 72, 792 - 144},
                 {3, 3, 612 - 72, 144}, {7, 0, 72, 144}, {-1, 0, 72, 144}};
    for (auto& c : cases) {
        EXPECT_EQ(lib.ChooseOrigin(c.origin), 1);
        EXPECT_EQ(lib.OriginCorner(), c.selected) << c.origin;
        EXPECT_NEAR(lib.XToPoints(1), c.x, 1e-9) << c.origin;
        EXPECT_NEAR(lib.YToPoints(2), c.y, 1e-9) << c.origin;
    }
    // LengthToPoints only scales, with no corner offset: 0.5 in is 36 points.
    EXPECT_NEAR(lib.LengthToPoints(0.5), 36, 1e-9);
}

TEST(FacadePages, ChoosePageOutOfRangeKeepsCurrent) {
    TVarnelPDFLibrary1111 lib;
    ASSERT_EQ(lib.OpenDocumentStream(PagesFile({{100, 200}, {300, 400}, {500, 600}}), u""), 1);
    EXPECT_EQ(lib.CountPages(), 3);
    EXPECT_EQ(lib.ChoosePage(2), 1);
    EXPECT_EQ(lib.MeasurePageWidth(), 300);
    // 0, negatives and 2^30 make ChoosePage return 0 and leave page 2 selected, still measuring
    // 300 x 400.
    for (int n : {0, -3, 4, 1 << 30}) {
        EXPECT_EQ(lib.ChoosePage(n), 0) << n;
        EXPECT_EQ(lib.CurrentPageNumber(), 2) << n;
        EXPECT_EQ(lib.MeasurePageHeight(), 400) << n;
    }
    EXPECT_EQ(lib.ChoosePage(3), 1);
    EXPECT_EQ(lib.MeasurePageWidth(), 500);
}

TEST(FacadePages, ZeroSizePageIsReported) {
    TVarnelPDFLibrary1111 lib;
    // The blank start page has a real size, so the flag is 0.
    EXPECT_EQ(lib.PageHasZeroSize(), 0);
    ASSERT_EQ(lib.OpenDocumentStream(PagesFile({{0, 792}, {612, 792}}), u""), 1);
    lib.ChooseUnits(2);
    // Page 1's /MediaBox is 0 wide, so its width is 0 in any unit, and the flag stays 1 until page
    // 2 is chosen.
    EXPECT_EQ(lib.MeasurePageWidth(), 0);
    EXPECT_EQ(lib.PageHasZeroSize(), 1);
    lib.ChoosePage(2);
    EXPECT_EQ(lib.PageHasZeroSize(), 0);
}

TEST(FacadeLoad, FileOutcomes) {
    TTempDir dir;
    TVarnelPDFLibrary1111 lib;
    const std::int32_t blank = lib.CurrentDocumentHandle();
    ::mkfifo((dir.Path / "fifo.pdf").c_str(), 0600);
    fs::create_directory(dir.Path / "folder.pdf");
    struct Case {
        const char* what;
        TPDFWide name;
        int result;
        std::int32_t code;
    } cases[] = {
        {"missing", dir.Name("nothing.pdf"), 0, 401},
        {"empty name", u"", 0, 401},
        {"directory", dir.Name("folder.pdf"), 0, 401},
        {"fifo", dir.Name("fifo.pdf"), 0, 401},
        {"not a PDF", dir.Write("text.pdf", "hello, world\n"), 0, 401},
        {"empty file", dir.Write("empty.pdf", ""), 0, 401},
        {"wrong password", dir.Write("locked.pdf", EncryptedFile()), 0, 404},
    };
    // Each failure returns 0 and sets its code once, so a second TakeErrorCode gives 0, and the
    // document count stays at 1.
    for (auto& c : cases) {
        EXPECT_EQ(lib.OpenDocumentFile(c.name, u"nope"), c.result) << c.what;
        EXPECT_EQ(lib.TakeErrorCode(), c.code) << c.what;
        EXPECT_EQ(lib.TakeErrorCode(), 0) << c.what;
        // The blank start document stays selected, and answers.
        EXPECT_EQ(lib.CurrentDocumentHandle(), blank) << c.what;
        EXPECT_EQ(lib.CountPages(), 1) << c.what;
        EXPECT_EQ(lib.DocumentCount(), 1) << c.what;
    }
}

TEST(FacadeLoad, UnreadableFileGivesCodeZero) {
    // Root can open a file of mode 0, so the test is skipped there. For anyone else the open fails
    // but leaves code 0, unlike the 401 for a missing file.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TTempDir dir;
    TPDFWide name = dir.Write("private.pdf", PagesFile({{612, 792}}));
    ::chmod((dir.Path / "private.pdf").c_str(), 0);
    TVarnelPDFLibrary1111 lib;
    EXPECT_EQ(lib.OpenDocumentFile(name, u""), 0);
    EXPECT_EQ(lib.TakeErrorCode(), 0);
}

TEST(FacadeLoad, SameFileTwiceAndChooseDocument) {
    TTempDir dir;
    TPDFWide name = dir.Write("two.pdf", PagesFile({{100, 100}, {200, 200}}));
    TVarnelPDFLibrary1111 lib;
    const std::int32_t blank = lib.CurrentDocumentHandle();
    // Opening the same file twice adds two documents, and handles count up by one from the blank
    // document's 0x58000000.
    ASSERT_EQ(lib.OpenDocumentFile(name, u""), 1);
    EXPECT_EQ(lib.TakeErrorCode(), 0);
    const std::int32_t first = lib.CurrentDocumentHandle();
    ASSERT_EQ(lib.OpenDocumentFile(name, u""), 1);
    const std::int32_t second = lib.CurrentDocumentHandle();
    EXPECT_EQ(lib.DocumentCount(), 3);
    EXPECT_EQ(first, 0x58000001);
    EXPECT_EQ(second, 0x58000002);
    EXPECT_EQ(lib.DocumentFileName(), name);
    // Units belong to the document.
    lib.ChooseUnits(2);
    // Inches were chosen on the second document, so switching to the first shows scale 1.0 again.
    EXPECT_EQ(lib.ChooseDocument(first), 1);
    EXPECT_EQ(lib.UnitScale(), 1.0);
    EXPECT_EQ(lib.ChooseDocument(blank), 1);
    EXPECT_EQ(lib.DocumentFileName(), u"");
    // Each value that matches no open document is refused with 0, and the selection stays on the
    // blank document.
    for (std::int32_t bad : {0, 0x58000003, 0x18000000, -1, 0x5FFFFFFF})
        EXPECT_EQ(lib.ChooseDocument(bad), 0) << bad;
    EXPECT_EQ(lib.CurrentDocumentHandle(), blank);
    EXPECT_NE(lib.DocumentOfHandle(second), nullptr);
    EXPECT_EQ(lib.DocumentOfHandle(0x58000003), nullptr);
}

TEST(FacadeInfo, DateCompletionRule) {
    struct Case {
        const char* stored; // the CreationDate string's bytes
        const char16_t* read;
        std::int32_t code;
    } cases[] = {
        {"D:2015", u"D:20150101000000-00'00'", 0},
        {"2015", u"D:20150101000000-00'00'", 0},
        {"D:20150316093000", u"D:20150316093000-00'00'", 0},
        {"D:20150316093000+01'00'", u"D:20150316093000+01'00'", 0},
        {"D:201", u"", 999},
        {"D:20150316093000+01'00'xxxxxxx", u"", 999},
    };
    // A date with at least a four-digit year is completed with January 1, midnight and -00'00',
    // and a missing D: is added (2015 gives D:20150101000000-00'00'). A three-digit year or text
    // after the offset gives an empty string and code 999.
    for (auto& c : cases) {
        TVarnelPDFLibrary1111 lib;
        ASSERT_EQ(lib.OpenDocumentStream(PagesFile({{612, 792}}, std::string("<< /CreationDate (") + c.stored +
                                                                    ") /Title (T) >>"),
                                         u""),
                  1);
        EXPECT_EQ(lib.ReadDocumentInfo(7), c.read) << c.stored;
        EXPECT_EQ(lib.TakeErrorCode(), c.code) << c.stored;
        // A missing date is empty without an error.
        EXPECT_EQ(lib.ReadDocumentInfo(8), u"");
        EXPECT_EQ(lib.TakeErrorCode(), 0);
        // Item 2 is /Title. Item 1, which reads /Author in the decoding test below, is empty
        // because this dictionary has no author.
        EXPECT_EQ(lib.ReadDocumentInfo(2), u"T");
        EXPECT_EQ(lib.ReadDocumentInfo(1), u"");
        EXPECT_EQ(lib.ReadDocumentInfo(9), u"");
    }
}

TEST(FacadeInfo, TextStringsAreDecoded) {
    TVarnelPDFLibrary1111 lib;
    // The FEFF-prefixed hex string is read as UTF-16BE; the octal escape \351 in the literal
    // string is the single byte 0xE9, read as U+00E9.
    ASSERT_EQ(lib.OpenDocumentStream(PagesFile({{612, 792}}, "<< /Author <FEFF00E9004C> /Subject (caf\\351) >>"), u""), 1);
    EXPECT_EQ(lib.ReadDocumentInfo(1), u"\u00e9L");
    EXPECT_EQ(lib.ReadDocumentInfo(3), u"caf\u00e9");
}

TEST(FacadeDates, PDFDateOfAnInstant) {
    // The last argument is the UTC offset in minutes: 0 gives Z, 480 gives +08'00', -330 gives
    // -05'30'.
    EXPECT_EQ(FormatPDFDate(2024, 2, 29, 23, 5, 9, 0), u"D:20240229230509Z");
    EXPECT_EQ(FormatPDFDate(2024, 2, 29, 23, 5, 9, 480), u"D:20240229230509+08'00'");
    EXPECT_EQ(FormatPDFDate(2024, 2, 29, 23, 5, 9, -330), u"D:20240229230509-05'30'");
    TPDFWide now = CurrentPDFDate();
    // At least D:, 14 digits and a one-character Z.
    EXPECT_GE(now.size(), 17u);
    EXPECT_EQ(now.substr(0, 2), u"D:");
}

TEST(FacadeProtection, DetailForEachRevision) {
    // Builds facts for an encrypted document (State 1) from key size, cipher, revision, /P bits
    // and which passwords are set.
    auto facts = [](int bits, int cipher, int revision, std::int32_t p, bool user, bool owner) {
        TPDFEncryptionFacts f;
        f.State = 1;
        f.KeyBits = bits;
        f.CipherKind = cipher;
        f.Revision = revision;
        f.Permissions = p;
        f.UserPasswordSet = user;
        f.OwnerPasswordSet = owner;
        return f;
    };
    const std::int32_t all = -4;                     // every permission bit set
    const std::int32_t noPrintNoCopy = -4 & ~(4 | 16); // bits 3 and 5 clear
    const std::int32_t lowPrint = -4 & ~2048;          // bit 12 clear
    struct Case {
        const char* name;
        TPDFEncryptionFacts f;
        // expected[i] is the code for item i. Across the rows, item 1 is 3 with a user password
        // and 2 without, item 2 follows the owner password the same way, item 10 depends on
        // cipher, key size and revision, and item 13 is 56 only for the 56-bit key.
        int expected[14];
    } cases[] = {
        {"not encrypted", TPDFEncryptionFacts{}, {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 2, 2, 0}},
        {"R2 RC4-40 owner only", facts(40, 1, 2, all, false, true), {1, 2, 3, 4, 6, 6, 6, 5, 5, 5, 7, 3, 2, 0}},
        {"R2 RC4-40 low print bit", facts(40, 1, 2, lowPrint, true, true), {1, 3, 3, 4, 6, 6, 6, 5, 5, 5, 7, 3, 2, 0}},
        {"R3 RC4-128", facts(128, 1, 3, all, true, true), {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 8, 3, 2, 0}},
        {"R3 RC4-128 no print no copy", facts(128, 1, 3, noPrintNoCopy, false, true),
         {1, 2, 3, 5, 6, 5, 6, 6, 6, 6, 8, 3, 2, 0}},
        {"R3 RC4-128 low print", facts(128, 1, 3, lowPrint, true, false), {1, 3, 2, 10, 6, 6, 6, 6, 6, 6, 8, 3, 2, 0}},
        {"R3 RC4-56", facts(56, 1, 3, all, true, true), {1, 3, 3, 4, 6, 6, 6, 5, 5, 5, 14, 3, 2, 56}},
        {"R4 AES-128", facts(128, 2, 4, all, true, true), {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 12, 3, 2, 0}},
        {"R5 AES-256", facts(256, 3, 5, all, true, true), {1, 3, 3, 4, 6, 6, 6, 6, 6, 6, 13, 3, 2, 0}},
        {"R6 AES-256", facts(256, 3, 6, lowPrint & ~16, true, true), {1, 3, 3, 10, 6, 5, 6, 6, 6, 6, 15, 3, 2, 0}},
    };
    for (auto& c : cases) {
        for (int item = 0; item < 14; ++item)
            EXPECT_EQ(ProtectionDetailOf(c.f, item), c.expected[item]) << c.name << " item " << item;
        // Items outside 0 to 13 give 11 for every set of facts.
        EXPECT_EQ(ProtectionDetailOf(c.f, 14), 11) << c.name;
        EXPECT_EQ(ProtectionDetailOf(c.f, -1), 11) << c.name;
    }
    TPDFEncryptionFacts other;
    other.State = 2;
    // State 2 gives 9 for every item, and state 5 gives 11 for item 0.
    for (int item = 0; item < 14; ++item) EXPECT_EQ(ProtectionDetailOf(other, item), 9);
    other.State = 5;
    EXPECT_EQ(ProtectionDetailOf(other, 0), 11);
}
