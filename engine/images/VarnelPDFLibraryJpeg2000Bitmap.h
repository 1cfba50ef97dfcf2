// JPEG 2000 reading (JP2 files and raw codestreams) over OpenJPEG 2.
//
// Contract:
// - LoadFromStream decodes the whole image into the bitmap it is: 24 bits (three colour
//   components, or CMYK converted to RGB through Manager), 32 bits with straight alpha when
//   the file has an alpha channel (a fourth component of an RGB image, or a second one of
//   a gray image), otherwise 8 bits with a gray palette from the first component. Colour
//   components land in memory order B, G, R; sYCC is converted to RGB; subsampled
//   components are replicated.
// - Untrusted input: component precision outside 1..31, or a size beyond PDFLimits(),
//   is refused. When decoding every resolution would hold more sample memory than the
//   decoded-stream bound allows, lower resolutions are decoded instead (as with Reduce).
// - Failures throw EJpeg2000Error (an EPDFError) and leave the bitmap empty.
#pragma once

#include "colour/VarnelPDFLibraryColorManagement.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <string_view>

namespace corvane {

class EJpeg2000Error : public EPDFError {
public:
    using EPDFError::EPDFError;
};

class TJpeg2000Bitmap : public TPDFBitmap {
public:
    // Resolution levels left out when decoding (each halves both sides); capped by the file.
    int Reduce = 0;
    // Four colour components without a colour space of their own are CMYK (the image's
    // PDF colour space says so).
    bool FourAreCMYK = false;
    // For CMYK conversion; nullptr uses a plain manager of its own.
    TPDFColorManager* Manager = nullptr;

    // Results.
    int ComponentCount = 0;   // components in the file
    bool HasAlpha = false;    // the bitmap is 32 bits with the file's alpha
    int AppliedReduce = 0;    // levels actually left out
    std::size_t Consumed = 0; // bytes of the input the codec read

    // Throws EJpeg2000Error: "Unknown JPEG 2000 file type" when neither the JP2 signature
    // box nor a codestream start (FF 4F FF 51) begins the bytes.
    void LoadFromStream(std::string_view bytes);

    // The number of halvings that still leave at least wanted pixels in both directions.
    static int ReduceFor(std::int32_t width, std::int32_t height, double wantedWidth, double wantedHeight);
};

} // namespace corvane
