// CCITT fax decoding: the first 8 bytes give K, the flags, the columns, the image size and the
// route (decoder alone or the whole hand-off with the TIFF container); the rest (capped) is data.
#include "filters/VarnelPDFLibraryCCITT.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    PDFLimits().MaxPixels = std::uint64_t(1) << 22;
    const std::string bytes(reinterpret_cast<const char*>(data + 8), std::min<std::size_t>(size - 8, 256 * 1024));
    TPDFCCITTParms p;
    p.K = int(data[0] % 5) - 2;
    p.EncodedByteAlign = data[1] & 1;
    p.BlackIs1 = data[1] & 2;
    p.EndOfBlock = data[1] & 4;
    p.EndOfLine = data[1] & 8;
    p.DamagedRowsBeforeError = data[1] >> 4;
    p.Columns = 1 + (data[2] | data[3] << 8) % 4000;
    const std::int32_t width = 1 + (data[4] | (data[5] & 0x0F) << 8);
    const std::int32_t height = 1 + (data[6] | (data[5] >> 4) << 8);
    p.Rows = data[7] & 0x80 ? height / 2 : 0;
    if (data[7] & 1) {
        TPDFBilevelImage out;
        DecodeCCITTImage(bytes, p, width, height, out);
    } else {
        TNPLCCITTDecoder d(p.Columns, 1, false, p.EncodedByteAlign, (data[7] & 2) ? 2 : 1, height);
        std::vector<std::uint8_t> out;
        if (p.K < 0) d.DecodeGroup4(bytes, out);
        else if (p.K == 0) d.DecodeGroup3OneD(bytes, out);
        else d.DecodeGroup3TwoD(bytes, out);
    }
    return 0;
}
