// JBIG2 decoding: the first byte splits the input into globals and image data (its value is
// the globals' share in 256ths); the whole input is capped.
#include "filters/VarnelPDFLibraryJBIG2.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    PDFLimits().MaxPixels = std::uint64_t(1) << 22;
    const std::size_t n = std::min<std::size_t>(size - 1, 256 * 1024);
    const std::size_t split = n * data[0] / 256;
    const std::string globals(reinterpret_cast<const char*>(data + 1), split);
    const std::string stream(reinterpret_cast<const char*>(data + 1 + split), n - split);
    TPDFBilevelImage out;
    DecodeJBIG2Image(stream, globals, 1 + data[0] % 200, 1 + data[size - 1] % 200, out);
    return 0;
}
