/*
 * Tests BuildPropertiesReport, which turns a facade's selected document into fixed text: labelled
 * lines joined by CRLF, a blank line, then a permissions block, with no final line break. The path
 * passed in is split into the File and Location lines, and the given byte size is shown in KB.
 * Info strings, dates and page size are read through the facade. The helpers ProtectionCodeText,
 * ReportDate and ShortestNumber are also checked on their own, and the encrypted cases open files
 * from the corpus folder, skipping when those files are absent.
 */
#include "VarnelPDFLibrary1111.h"
#include "VarnelPDFLibraryReport.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

std::string PlainDocument(const std::string& trailerExtra, const std::string& info) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Page 3 has no /MediaBox and takes 595.276 x 841.89 from the page tree, while page 4 sets 612
    // x 792.
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595.276 841.89] >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    // Object 5 is stored only when info is given, and the trailer reaches it only through
    // trailerExtra such as "/Info 5 0 R".
    if (!info.empty()) b.Set(5, info);
    return b.BuildTable(trailerExtra);
}

std::string Report(TNorraPDF& lib, const char* name, std::uint64_t size) {
    // The wide report is converted to UTF-8, so expectations can be plain string literals.
    return WideToUtf8(BuildPropertiesReport(lib, Utf8ToWide(name), size));
}

} // namespace

TEST(Report, UnencryptedDocumentWithoutInfo) {
    TVarnelPDFLibrary1111 lib;
    ASSERT_EQ(lib.OpenDocumentStream(PlainDocument("", ""), u""), 1);
    // Page 1's inherited box gives 595.276 / 72 = 8.2677, shown as 8.27, and 841.89 / 72 = 11.693,
    // shown as 11.69. The size is 1536 / 1024 = 1.5 KB, and Location is the folder part of the
    // path with its trailing slash.
    const std::string expected =
        "File        : a.pdf\r\n"
        "Author      : \r\n"
        "Title       : \r\n"
        "Subject     : \r\n"
        "Keyword     : \r\n"
        "Creator     : \r\n"
        "Producer    : \r\n"
        "Created on  : \r\n"
        "Modified on : \r\n"
        "PDF Version : 1.4\r\n"
        "Location    : /home/user/My Files/\r\n"
        "File Size   : 1.5KB(1536 Bytes)\r\n"
        "Page Size   : 8.27 x 11.69 in\r\n"
        "Total Page  : 2\r\n"
        "Fast View   : No\r\n"
        "Encryption  : No\r\n"
        "\r\n"
        "Security Method                    : None\r\n"
        "User Password                      : No\r\n"
        "Master Password                    : No\r\n"
        "Printing                           : Fully Allowed\r\n"
        "Changing the Document              : Allowed\r\n"
        "Content Copying or Extraction      : Allowed\r\n"
        "Authoring Comments and Form Fields : Allowed\r\n"
        "Form Field Fill-in or Signing      : Allowed\r\n"
        "Content Accessibility              : Allowed\r\n"
        "Document Assembly                  : Allowed\r\n"
        "Encryption Level                   : Not Available";
    EXPECT_EQ(Report(lib, "/home/user/My Files/a.pdf", 1536), expected);
    // Building the report leaves no error code pending.
    EXPECT_EQ(lib.TakeErrorCode(), 0);
}

TEST(Report, InfoValuesDatesAndCurrentPage) {
    TVarnelPDFLibrary1111 lib;
    ASSERT_EQ(lib.OpenDocumentStream(PlainDocument("/Info 5 0 R",
                                                   "<< /Author (Ann) /Title <FEFF0054006900740072006500E9> "
                                                   "/Keywords (k1, k2) /CreationDate (D:2015031609300) "
                                                   "/ModDate (D:20150316093000+01'00'xxxxxxxxx) >>"),
                                     u""),
              1);
    // Page 2 is selected, so the page size line shows page 4's 612 x 792 points, which is 8.5 x 11
    // in.
    lib.ChoosePage(2);
    // A bare file name leaves Location empty, and 1000 / 1024 = 0.9766 is shown as 0.98 KB.
    const std::string r = Report(lib, "b.pdf", 1000);
    EXPECT_NE(r.find("File        : b.pdf\r\n"), std::string::npos);
    EXPECT_NE(r.find("Author      : Ann\r\n"), std::string::npos);
    // The UTF-16 title comes out in the report as UTF-8.
    EXPECT_NE(r.find("Title       : Titre\xC3\xA9\r\n"), std::string::npos);
    EXPECT_NE(r.find("Keyword     : k1, k2\r\n"), std::string::npos);
    // Completed to D:20150316093000-00'00'; the over-long ModDate reads as empty.
    EXPECT_NE(r.find("Created on  : 2015-03-16 09:30:00\r\n"), std::string::npos);
    EXPECT_NE(r.find("Modified on : \r\n"), std::string::npos);
    EXPECT_NE(r.find("Location    : \r\n"), std::string::npos);
    EXPECT_NE(r.find("File Size   : 0.98KB(1000 Bytes)\r\n"), std::string::npos);
    EXPECT_NE(r.find("Page Size   : 8.5 x 11 in\r\n"), std::string::npos);
    // The 999 of the bad date does not leak out of the report.
    EXPECT_EQ(lib.TakeErrorCode(), 0);
}

TEST(Report, Pieces) {
    // Codes 14, 15 and -1 have no text and give an empty string.
    EXPECT_STREQ(ProtectionCodeText(1), "Adobe Standard Security");
    EXPECT_STREQ(ProtectionCodeText(13), "256-bit AES (Acrobat 9.x)");
    EXPECT_STREQ(ProtectionCodeText(14), "");
    EXPECT_STREQ(ProtectionCodeText(15), "");
    EXPECT_STREQ(ProtectionCodeText(-1), "");
    // A full date with its offset becomes YYYY-MM-DD HH:MM:SS, while a 12-digit date or an empty
    // string gives an empty string.
    EXPECT_EQ(ReportDate(u"D:20150316093000-00'00'"), u"2015-03-16 09:30:00");
    EXPECT_EQ(ReportDate(u"D:201503160930"), u"");
    EXPECT_EQ(ReportDate(u""), u"");
    struct Case {
        double v;
        const char* text;
    } cases[] = {{1.5, "1.5"}, {0.98, "0.98"}, {11, "11"}, {0, "0"}, {-0.0, "0"}, {8.27, "8.27"}, {1e300 * 1e300, "0"}};
    for (auto& c : cases) EXPECT_EQ(ShortestNumber(c.v), c.text) << c.v;
}

TEST(Report, EncryptedFilesShowTheirProtection) {
    struct Case {
        const char* file;
        const char16_t* password;
        std::vector<std::string> lines;
    } cases[] = {
        {"gen__enc_restricted_noprint_nocopy_rc4_128_R3__pdflatex-image.pdf", u"",
         {"Encryption  : 128-bit encryption", "Security Method                    : Adobe Standard Security",
          "User Password                      : No", "Master Password                    : Yes",
          "Printing                           : Not Allowed", "Content Copying or Extraction      : Not Allowed",
          "Encryption Level                   : 128-bit RC4 (Acrobat 5.x)"}},
        {"gen__enc_rc4_40_R2__pdflatex-image.pdf", u"u-r2",
         {"Encryption  : 40-bit encryption", "User Password                      : Yes",
          "Printing                           : Fully Allowed",
          "Encryption Level                   : 40-bit RC4 (Acrobat 3.x, 4.x)"}},
        {"gen__enc_aes_128_R4__pdflatex-image.pdf", u"u-r4",
         {"Encryption  : 128-bit encryption", "Encryption Level                   : 128-bit AES (Acrobat 7.x)"}},
        {"gen__enc_aes_256_R5__pdflatex-image.pdf", u"u-r5",
         {"Encryption  : 256-bit encryption", "Encryption Level                   : 256-bit AES (Acrobat 9.x)"}},
        // Revision 6 has a code without a text: the value stays empty.
        {"gen__enc_aes_256_R6__pdflatex-image.pdf", u"u-r6",
         {"Encryption  : 256-bit encryption", "Encryption Level                   : "}},
    };
    for (auto& c : cases) {
        const std::string path = std::string(CORVANE_CORPUS_DIR) + "/" + c.file;
        TVarnelPDFLibrary1111 lib;
        // A 401 from the failed open is taken as a missing corpus file and skips the rest of the
        // test; any other failure is recorded and the loop moves on to the next file.
        if (!lib.OpenDocumentFile(Utf8ToWide(path), c.password)) {
            if (lib.TakeErrorCode() == 401) GTEST_SKIP() << "corpus file missing: " << c.file;
            ADD_FAILURE() << c.file << " does not open";
            continue;
        }
        // The report has no final line break, so one is added to let the last line match as line
        // plus CRLF like the others.
        const std::string r = Report(lib, path.c_str(), 1) + "\r\n";
        for (auto& line : c.lines) EXPECT_NE(r.find(line + "\r\n"), std::string::npos) << c.file << ": " << line;
    }
}
