// JBIG2 decoding of JBIG2Decode image data (the embedded-stream organisation PDF uses, and
// files starting with the JBIG2 signature): page 1 of the data, with /JBIG2Globals.
//
// Bounds: the page and every region, symbol, pattern and halftone grid are limited by
// PDFLimits() (pixels per side and in total); symbol, instance, pattern and referred-segment
// counts are capped; a region whose data runs out ends there. No input is read outside its
// buffer, and every loop consumes data or stops.
#pragma once

#include "filters/VarnelPDFLibraryCCITT.h" // TPDFBilevelImage

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The decoder's facade: holds the last page decoded, one byte per pixel (1 black, 0 white).
class TNPLJBIG2Decoder {
public:
    // Decodes page 1 of data, the global segments first when globals is not empty. False for
    // empty data, no page information for page 1, or a page without pixels.
    bool DecodeStream(const std::string& data, const std::string& globals);
    // The row's width bytes; a row outside the page gives width zero bytes and false.
    bool PageRow(std::int32_t row, std::vector<std::uint8_t>& bytes) const;

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    const std::vector<std::uint8_t>& Pixels() const { return FPixels; }
    // What the last decode met that it could not use (unknown segment types, missing referred
    // segments or Huffman tables, damaged table segments, bounds crossed), one line each.
    const std::vector<std::string>& Notes() const { return FNotes; }

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::vector<std::uint8_t> FPixels;
    std::vector<std::string> FNotes;
};

// The JBIG2Decode hand-off: page 1 cropped or padded (white) to width x height, in the
// filter's polarity (a 0 bit is black).
bool DecodeJBIG2Image(const std::string& data, const std::string& globals, std::int32_t width,
                      std::int32_t height, TPDFBilevelImage& out);

} // namespace corvane
