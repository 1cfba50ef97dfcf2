// Small one-page files drawn by us and by the peers, and their deliberately broken twins: a
// page test must tell each twin from the real page.
#pragma once

#include "support/PdfBuilder.h"

#include <string>

namespace corvane::testing {

// A one-page file; pageEntries go into the page dictionary (/MediaBox, /Rotate ...).
inline std::string OnePageFile(const std::string& pageEntries, const std::string& content) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R " + pageEntries +
                 " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
    b.Set(4, TPdfBuilder::Stream("", content));
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return b.BuildTable();
}

// Fills on a 300 x 200 point page: placement, rotation, clip, even-odd, colours.
inline std::string FillArt() {
    return "0.9 0.9 0.2 rg 0 0 300 200 re f "
           "q 1 0 0 rg 10 150 40 40 re f Q "                                         // red square, top left
           "q 0 0 1 RG 8 w 1 J [16 12] 0 d 60 20 m 280 180 l S Q "                   // thick dashed blue line
           "q 0 0.6 0 rg 200 20 80 80 re 220 40 40 40 re f* Q "                      // green frame (even-odd)
           "q 100 100 60 60 re W n 0.5 g 80 80 100 100 re f Q "                      // clipped grey square
           "q 0.7071 0.7071 -0.7071 0.7071 150 30 cm 0.6 0 0.6 rg 0 0 50 20 re f Q " // rotated purple bar
           "q 0 0 0 1 K 3 w 0 J 1 j 20 20 m 40 60 l 60 20 l h S Q "                  // black triangle outline
           "q 1 0 0 rg 150 170 m 170 170 190 190 210 170 c 230 150 230 130 v 170 130 150 150 y f Q"; // red blob
}

// What a broken drawing of StrokeArt leaves out or gets wrong.
enum class TArtFault { None, NoTriangle, NoDashes, Shifted, NoText };

// Strokes on a 300 x 200 point page, each a good share of the ink: a triangle outline, a
// dashed line with long gaps, a thin line, a curve; with text unless it is left out.
inline std::string StrokeArt(TArtFault fault = TArtFault::None, bool text = false) {
    std::string s;
    if (fault == TArtFault::Shifted) s += "1 0 0 1 4 -3 cm ";
    s += "0.9 0.9 0.2 rg 0 0 300 200 re f ";
    if (fault != TArtFault::NoTriangle) s += "q 0 0 0 1 K 4 w 0 J 1 j 20 20 m 70 110 l 120 20 l h S Q ";
    s += std::string("q 0 0 1 RG 6 w 0 J ") + (fault == TArtFault::NoDashes ? "[] 0 d" : "[4 20] 0 d") +
         " 40 190 m 290 60 l S Q ";
    s += "q 0 G 1 w 140 20 m 280 40 l S Q ";
    s += "q 0.6 0 0.6 RG 2 w 150 120 m 170 160 190 80 210 120 c S Q ";
    if (text && fault != TArtFault::NoText)
        s += "0 g BT /F1 11 Tf 130 180 Td 13 TL (Pack my box with five dozen) Tj "
             "(liquor jugs. The quick brown fox) ' (jumps over the lazy dog; sphinx) ' "
             "(of black quartz, judge my vow.) ' ET ";
    return s;
}

} // namespace corvane::testing
