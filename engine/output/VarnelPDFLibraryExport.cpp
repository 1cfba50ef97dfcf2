/*
 * Hands a rendered page bitmap to the JPEG, PNG, GIF or TIFF writer chosen by format, and appends
 * the encoded file to stream. The resolution is rounded once for the JPEG and PNG writers, while
 * the TIFF writer gets it unrounded. Every failure path, including a thrown exception, ends with
 * false and a text in message.
 */
#include "output/VarnelPDFLibraryExport.h"

#include "images/VarnelPDFLibraryJPEG.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "output/VarnelPDFLibraryGIF.h"
#include "output/VarnelPDFLibraryPNG.h"
#include "platform/VarnelPDFLibraryTIFFPage.h"

#include <cmath>
#include <exception>

namespace corvane {

bool WriteRasterPage(TPDFOutputFormat format, const TPDFBitmap& page, double resolution, int jpegQuality,
                     std::string& stream, std::string& message) {
    // An empty page is refused before any writer is built.
    if (page.Empty()) {
        message = "The page has no pixels to write.";
        return false;
    }
    // A NaN or infinite resolution falls back to 96 dpi; 299.6 becomes 300.
    const int dpi = std::isfinite(resolution) ? RoundToInt32(resolution) : 96;
    std::string error;
    try {
        switch (format) {
        case TPDFOutputFormat::JPEG: {
            TPDFJPEGImage jpeg;
            jpeg.Assign(page);
            jpeg.Quality = jpegQuality;
            jpeg.Density = dpi;
            std::string bytes = jpeg.SaveToStream();
            // The JPEG encoder reports failure only through an empty result, so nothing is
            // appended then.
            if (bytes.empty()) {
                message = "The page could not be encoded as JPEG.";
                return false;
            }
            stream += bytes;
            return true;
        }
        case TPDFOutputFormat::PNG: {
            TPNGWriter png(page);
            png.SetResolution(dpi);
            png.SetCompressionLevel(PagePNGLevel);
            if (png.Write(stream, &error)) return true;
            break;
        }
        case TPDFOutputFormat::GIF: {
            TPDFGIFWriter gif;
            gif.SetBitmap(page);
            if (gif.Write(stream, &error)) return true;
            break;
        }
        case TPDFOutputFormat::TIFF:
            if (WriteTIFFPage(page, resolution, stream, &error)) return true;
            break;
        // BMP, WMF, EMF and EPS land here, since they are not written from the bitmap.
        default:
            error = "not a raster export format";
            break;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    message = "The page could not be written: " + error;
    return false;
}

} // namespace corvane
