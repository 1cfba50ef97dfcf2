// Type 1 and CFF glyph producer. A stand-in until the decoder lands: no Type 1 or CFF font draws.
#include "fonts/VarnelPDFLibraryFontRasterizer.h"

namespace corvane {

std::unique_ptr<TPDFFontRasterizer> CreateType1Producer(TPDFFontProgram kind, std::string data, long length1,
                                                        long length2, long length3) {
    (void)kind;
    (void)data;
    (void)length1;
    (void)length2;
    (void)length3;
    return nullptr;
}

} // namespace corvane
