// The hand-off of a rendered page to the writers of the export formats (JPEG, PNG, GIF,
// TIFF); EPS pages are drawn on the EPS canvas instead of a bitmap.
#pragma once

#include "output/VarnelPDFLibraryOutputFormat.h"
#include "platform/VarnelPDFLibraryBitmap.h"

#include <string>

namespace corvane {

// True for the formats written from the page bitmap by WriteRasterPage.
constexpr bool IsExportRasterFormat(TPDFOutputFormat format) {
    return format == TPDFOutputFormat::JPEG || format == TPDFOutputFormat::PNG ||
           format == TPDFOutputFormat::GIF || format == TPDFOutputFormat::TIFF;
}

// Appends the page bitmap to stream as one file of format. resolution is in dots per inch
// (rounded for the JPEG density and the PNG pHYs chunk). Returns false with a message when the
// writer cannot write it; stream is then unchanged.
bool WriteRasterPage(TPDFOutputFormat format, const TPDFBitmap& page, double resolution, int jpegQuality,
                     std::string& stream, std::string& message);

// PNG compression level for pages: fast, since pages are mostly flat colour that compresses
// well at any level.
constexpr int PagePNGLevel = 3;

} // namespace corvane
