// TrueType glyph producer. A stand-in until the TrueType parser lands: no TrueType font draws.
#include "fonts/VarnelPDFLibraryFontRasterizer.h"

namespace corvane {

std::unique_ptr<TPDFFontRasterizer> CreateTrueTypeProducer(std::string data) {
    (void)data;
    return nullptr;
}

} // namespace corvane
