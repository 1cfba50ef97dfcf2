// The document properties report: one plain text built from the facade, so that the viewer's
// Properties command and `corvane info` show the same report.
//
// Contract: BuildPropertiesReport reads the selected document and its current page through
// the facade only. It chooses inches (ChooseUnits(2)), as the viewer does after showing a
// page; it changes nothing else and leaves the last-error code at 0. Lines are separated by
// CR LF; the text has no trailing line break.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"

#include <cstdint>
#include <string>

namespace corvane {

class TNorraPDF;

// fileName: the full name the document was opened by ("/" separates folders); fileSize in bytes;
// pageCount: the page count the caller shows (a window shows 1 page of a document without
// any), or below 0 for the document's own.
TPDFWide BuildPropertiesReport(TNorraPDF& facade, const TPDFWide& fileName, std::uint64_t fileSize,
                               int pageCount = -1);

// The text of a ProtectionDetail code (empty for 14, 15 and unknown codes).
const char* ProtectionCodeText(int code);
// D:YYYYMMDDHHmmSS... as YYYY-MM-DD HH:mm:SS; shorter values give the empty string.
TPDFWide ReportDate(const TPDFWide& date);
// The shortest decimal form that reads back as v ("1.5", "0.98", "11").
std::string ShortestNumber(double v);

} // namespace corvane
