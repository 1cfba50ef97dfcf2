#include "VarnelPDFLibraryResources.h"

namespace corvane {

std::string LoadEmbeddedResource(std::string_view name) {
    (void)name;
    return {};
}

} // namespace corvane
