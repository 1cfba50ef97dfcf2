// Object parser and indirect-object framing on arbitrary bytes.
#include "objects/VarnelPDFLibraryStructure.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 18)) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TPDFStructure pool;
    // Resolve every reference to a fixed object so /Length lookups take that path too.
    auto* five = pool.NewNumeric(5);
    pool.OnResolve = [&](const TPDFIndRef*, std::uint32_t n, std::uint32_t) -> TPDFObject* {
        return n % 2 ? five : nullptr;
    };
    std::size_t pos = 0;
    for (int i = 0; i < 64 && pos < size; ++i) {
        std::size_t used = 0;
        TPDFObject* obj = pool.ParseObjectAt(text, pos, &used);
        (void)obj->ToText();
        pos += used ? used : 1;
    }
    std::uint32_t number = size ? data[0] : 0;
    auto r = pool.ReadIndirectObject(text, number, 0, size > 1 ? data[1] : 0);
    (void)r.Object->ToText();
    return 0;
}
