/*
 * Builds the plain-text properties report from facade queries, with small helpers for protection
 * texts, dates and numbers. BuildPropertiesReport splits the file name into name and folder and
 * appends labelled lines in a fixed order. It switches the units before measuring the page and
 * reads protection details 0 to 10. It ends with TakeErrorCode, so the queries leave no error code
 * behind.
 */
#include "VarnelPDFLibraryReport.h"

#include "VarnelPDFLibrary1111.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane {

const char* ProtectionCodeText(int code) {
    static const char* const kTexts[] = {"None",
                                         "Adobe Standard Security",
                                         "No",
                                         "Yes",
                                         "Fully Allowed",
                                         "Not Allowed",
                                         "Allowed",
                                         "40-bit RC4 (Acrobat 3.x, 4.x)",
                                         "128-bit RC4 (Acrobat 5.x)",
                                         "Unknown",
                                         "Low Resolution",
                                         "Not Available",
                                         "128-bit AES (Acrobat 7.x)",
                                         "256-bit AES (Acrobat 9.x)"};
    // kTexts has 14 entries, so codes 0..13 are valid; any other code gives the empty string.
    return code >= 0 && code < static_cast<int>(std::size(kTexts)) ? kTexts[code] : "";
}

TPDFWide ReportDate(const TPDFWide& d) {
    // Takes four characters from offset 2 for the year and two each from offsets 6, 8, 10, 12 and
    // 14. That needs at least 16 characters, and anything after them is ignored.
    if (d.size() < 16) return {};
    return d.substr(2, 4) + u"-" + d.substr(6, 2) + u"-" + d.substr(8, 2) + u" " + d.substr(10, 2) + u":" +
           d.substr(12, 2) + u":" + d.substr(14, 2);
}

std::string ShortestNumber(double v) {
    if (!std::isfinite(v)) return "0";
    // -0.0 compares equal to 0, so assigning 0 drops the sign.
    if (v == 0) v = 0; // no "-0"
    char buf[64];
    // to_chars without a precision writes the shortest form that reads back exactly. Any failure
    // falls back to "0".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

namespace {

// Rounds v * 100 with RoundHalfEven and divides back, keeping two decimals for the size lines.
double Hundredths(double v) { return RoundHalfEven(v * 100) / 100; }

} // namespace

TPDFWide BuildPropertiesReport(TNorraPDF& facade, const TPDFWide& fileName, std::uint64_t fileSize,
                               int pageCount) {
    // Splits at the last '/'. The folder keeps its trailing slash, and a name with no slash has an
    // empty folder.
    const std::size_t slash = fileName.rfind(u'/');
    const TPDFWide folder = slash == TPDFWide::npos ? TPDFWide() : fileName.substr(0, slash + 1);
    const TPDFWide name = slash == TPDFWide::npos ? fileName : fileName.substr(slash + 1);

    TPDFWide out;
    auto line = [&](const char* label, const TPDFWide& value) {
        // The separator goes before every line but the first, so the text has no trailing break.
        if (!out.empty()) out += u"\r\n";
        out += Utf8ToWide(label);
        out += value;
    };
    auto text = [](const std::string& s) { return Utf8ToWide(s); };

    line("File        : ", name);
    line("Author      : ", facade.ReadDocumentInfo(1));
    line("Title       : ", facade.ReadDocumentInfo(2));
    line("Subject     : ", facade.ReadDocumentInfo(3));
    line("Keyword     : ", facade.ReadDocumentInfo(4));
    line("Creator     : ", facade.ReadDocumentInfo(5));
    line("Producer    : ", facade.ReadDocumentInfo(6));
    line("Created on  : ", ReportDate(facade.ReadDocumentInfo(7)));
    line("Modified on : ", ReportDate(facade.ReadDocumentInfo(8)));
    line("PDF Version : ", facade.ReadDocumentInfo(0));
    line("Location    : ", folder);
    // For example, 1536 bytes gives 1.5, shown as "1.5KB(1536 Bytes)".
    const double kb = Hundredths(static_cast<double>(fileSize) / 1024);
    line("File Size   : ", text(ShortestNumber(kb) + "KB(" + std::to_string(fileSize) + " Bytes)"));
    // Must come before the two measurements, which are reported in the units just chosen.
    facade.ChooseUnits(2);
    line("Page Size   : ", text(ShortestNumber(Hundredths(facade.MeasurePageWidth())) + " x " +
                                ShortestNumber(Hundredths(facade.MeasurePageHeight())) + " in"));
    // A negative pageCount falls back to the document's own count.
    line("Total Page  : ", text(std::to_string(pageCount >= 0 ? pageCount : facade.CountPages())));
    line("Fast View   : ", text(facade.IsFastView() ? "Yes" : "No"));
    line("Encryption  : ",
         text(facade.ProtectionKind() != 0 ? std::to_string(facade.ProtectionKeyBits()) + "-bit encryption" : "No"));
    // An empty label and value add an empty line, which separates the security block.
    line("", {});
    static const char* const kLabels[] = {"Security Method",
                                          "User Password",
                                          "Master Password",
                                          "Printing",
                                          "Changing the Document",
                                          "Content Copying or Extraction",
                                          "Authoring Comments and Form Fields",
                                          "Form Field Fill-in or Signing",
                                          "Content Accessibility",
                                          "Document Assembly",
                                          "Encryption Level"};
    for (int item = 0; item < 11; ++item) {
        char label[64];
        // Left-justifies each label in 35 characters so the colons line up. The longest label has
        // 34 characters, and the result fits in the 64-byte buffer.
        std::snprintf(label, sizeof label, "%-35s: ", kLabels[item]);
        line(label, text(ProtectionCodeText(facade.ProtectionDetail(item))));
    }
    // Queries above may set an error code; taking it here leaves the code at 0 for the caller.
    facade.TakeErrorCode();
    return out;
}

} // namespace corvane
