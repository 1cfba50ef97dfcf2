// Placeholder filter chain: raw data only. Replaced by the full pipeline.
#include "objects/VarnelPDFLibraryStructure.h"

namespace corvane {

std::string TPDFStream::Decode(const TPDFResolver* resolver) const {
    (void)resolver;
    return RawData();
}

} // namespace corvane
