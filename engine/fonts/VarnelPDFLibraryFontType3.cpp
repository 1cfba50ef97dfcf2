// The Type 3 producer's entry point. A stand-in until the Type 3 font code replaces this file:
// Type 3 fonts keep their widths and text but draw nothing.
#include "fonts/VarnelPDFLibraryFont.h"

namespace corvane {

std::unique_ptr<TPDFFontRasterizer> CreateType3Producer(TPDFDictionary* font, const TPDFResolver& resolver) {
    (void)font;
    (void)resolver;
    return nullptr;
}

} // namespace corvane
