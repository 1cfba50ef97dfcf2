// Image codecs and image decoding: the first byte picks the codec and its options, the rest
// (capped) is the data.
// - 0xFF: an inline image ("/W 4 /H 4 ... ID data EI"), decoded and drawn on a small page;
// - 0xFE: two inline images in a row, the second the /SMask (or, with /IM true, the /Mask)
//   of the first, decoded and drawn: mask sizes, mattes and colour keys meet the merge;
// - odd: the JPEG 2000 reader; even: the JPEG reader.
#include "canvas/VarnelPDFLibraryPicasso.h"
#include "images/VarnelPDFLibraryImageDecoder.h"
#include "images/VarnelPDFLibraryJPEG.h"
#include "images/VarnelPDFLibraryJpeg2000Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

using namespace corvane;

namespace {

void DecodeAndDraw(TPDFImageDecoder& d, const TPDFInlineImage& image, std::uint8_t shape) {
    d.WantedWidth = 8 + (shape & 0x3F);
    d.WantedHeight = 8 + (shape >> 2);
    d.LoadInlineImage(image);
    TPDFBitmap page(48, 48, 24);
    auto canvas = std::make_unique<TPDFPicasso>();
    canvas->AttachGdiPlus(page, TGDIPlusSettings());
    // A skewed placement that covers part of the page, drawn twice (the cached draw bitmap).
    const TPDFMatrix m{40, double(shape & 7), -double(shape >> 5), 36, 4, 6};
    d.DrawImage(*canvas, m, 0x0000FF);
    d.DrawImage(*canvas, m, 0x00FF00);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1),
                           std::min<std::size_t>(size - 1, 256 * 1024));
    // Keep runs fast: images of at most 4 million pixels.
    PDFLimits().MaxPixels = std::uint64_t(1) << 22;
    PDFLimits().MaxDecodedStreamBytes = std::size_t(64) << 20;
    try {
        if (mode == 0xFF || mode == 0xFE) {
            TPDFStructure pool;
            TPDFInlineImage image;
            std::size_t pos = 0;
            if (!TPDFImageDecoder::ParseInlineImage(pool, bytes, pos, image)) return 0;
            if (mode == 0xFE) {
                TPDFInlineImage mask;
                std::size_t at = bytes.find("BI", pos);
                if (at == std::string_view::npos) return 0;
                at += 2;
                if (!TPDFImageDecoder::ParseInlineImage(pool, bytes, at, mask) || !mask.Dictionary) return 0;
                auto* stencil = PDFCast<TPDFBoolean>(mask.Dictionary->GetValue("ImageMask", false));
                image.Dictionary->SetValue(stencil && stencil->Value() ? "Mask" : "SMask",
                                           pool.NewStreamOf(mask.Dictionary, mask.Data));
            }
            TPDFImageDecoder d;
            DecodeAndDraw(d, image, std::uint8_t(size));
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
