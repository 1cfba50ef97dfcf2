// Every filter on arbitrary bytes. The first byte picks the filter, the next four its
// parameters; the rest (at most 256 KiB) is the data.
#include "filters/VarnelPDFLibraryAscii85.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "filters/VarnelPDFLibraryFlate.h"
#include "filters/VarnelPDFLibraryLZW.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace corvane;

namespace {

TPDFFlateParms ParmsFrom(const std::uint8_t* p) {
    static const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 0, 3, 9, 16, -1, 255, 2, 15};
    static const int depths[] = {1, 2, 4, 8, 16, 0, 3, 32, -8, 8, 16, 1};
    TPDFFlateParms parms;
    parms.Predictor = predictors[p[0] % 16];
    parms.Colors = static_cast<std::int8_t>(p[1]) % 40;
    parms.BitsPerComponent = depths[p[2] % 12];
    parms.Columns = p[3] >= 0xF0 ? INT32_MAX - p[3] : static_cast<std::int8_t>(p[3]) * 3;
    return parms;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5 || size > (1u << 18)) return 0;
    // Small cap: bombs and huge predictor rows stay quick without hiding the paths.
    PDFLimits().MaxDecodedStreamBytes = 8u << 20;
    const std::size_t cap = PDFLimits().MaxDecodedStreamBytes;
    const TPDFFlateParms parms = ParmsFrom(data + 1);
    const std::string_view in(reinterpret_cast<const char*>(data + 5), size - 5);
    std::string out;
    switch (data[0] % 9) {
    case 0:
        out = InflateBytes(in);
        break;
    case 1:
        out = InflateWithPredictor(in, parms);
        break;
    case 2:
        out = DecodeLZW(in, data[1] & 0x80, parms);
        break;
    case 3:
        out = DecodeASCII85(in);
        Check(out.size() <= in.size() * 4);
        break;
    case 4:
        out = DecodeASCIIHex(in);
        Check(out.size() <= in.size() / 2 + 1);
        break;
    case 5:
        out = DecodeRunLength(in);
        break;
    case 6:
        out = UndoPredictor(std::string(in), parms);
        break;
    case 7: {
        // A stream dictionary and its data: "<< ... >>" up to the first NUL, data after it.
        const std::size_t split = in.find('\0');
        if (split == std::string_view::npos) return 0;
        TPDFStructure pool;
        auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(in.substr(0, split)));
        if (!dict) return 0;
        auto* five = pool.NewNumeric(data[2]);
        pool.OnResolve = [&](const TPDFIndRef*, std::uint32_t n, std::uint32_t) -> TPDFObject* {
            return n % 3 == 0 ? five : n % 3 == 1 ? static_cast<TPDFObject*>(dict) : nullptr;
        };
        out = DecodeStream(*pool.NewStreamOf(dict, std::string(in.substr(split + 1))));
        break;
    }
    case 8: {
        // Whatever we compress, zlib and we inflate back to the same bytes.
        const std::string z = DeflateBytes(in);
        Check(!z.empty());
        Check(InflateBytes(z) == in);
        break;
    }
    }
    Check(out.size() <= cap);
    return 0;
}
