// Installed-font substitution. A stand-in until substitution lands: fonts that are not embedded draw nothing.
#include "fonts/VarnelPDFLibraryFontRasterizer.h"

namespace corvane {

std::unique_ptr<TPDFFontRasterizer> CreateSubstituteProducer(const TPDFSubstituteRequest& request) {
    (void)request;
    return nullptr;
}

} // namespace corvane
