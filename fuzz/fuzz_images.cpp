// Image codecs: the first byte picks the codec and its options, the rest (capped) is the data.
#include "images/VarnelPDFLibraryImageDecoder.h"
#include "images/VarnelPDFLibraryJPEG.h"
#include "images/VarnelPDFLibraryJpeg2000Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1),
                           std::min<std::size_t>(size - 1, 256 * 1024));
    // Keep runs fast: images of at most 4 million pixels.
    PDFLimits().MaxPixels = std::uint64_t(1) << 22;
    PDFLimits().MaxDecodedStreamBytes = std::size_t(64) << 20;
    try {
        if (mode == 0xFF) {
            // An image dictionary, a line "ID", then the data (as an inline image).
            TPDFStructure pool;
            TPDFInlineImage image;
            std::size_t pos = 0;
            if (TPDFImageDecoder::ParseInlineImage(pool, bytes, pos, image)) {
                TPDFImageDecoder d;
                d.WantedWidth = 64;
                d.WantedHeight = 64;
                d.LoadInlineImage(image);
                TPDFBitmap page(64, 64, 24);
                (void)page;
            }
        } else if (mode & 1) {
            TJpeg2000Bitmap b;
            b.Reduce = (mode >> 1) & 3;
            b.FourAreCMYK = (mode & 8) != 0;
            b.LoadFromStream(bytes);
        } else {
            TPDFJPEGImage jpeg;
            jpeg.Scale = (mode >> 1) & 3;
            jpeg.GrayScale = (mode & 8) != 0;
            jpeg.PixelFormat = (mode & 16) ? TJPEGPixelFormat::Bit8 : TJPEGPixelFormat::Bit24;
            jpeg.Performance = (mode & 32) ? TJPEGPerformance::BestSpeed : TJPEGPerformance::BestQuality;
            jpeg.LoadFromStream(bytes);
            if (mode & 64)
                jpeg.DecodeInverted();
            else
                jpeg.Bitmap();
        }
    } catch (const EPDFError&) {
    }
    return 0;
}
