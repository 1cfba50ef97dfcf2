// The drawing options record every render copies, and the drawing targets a renderer can
// have. Exported through the facade: this header includes nothing of the engine.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Drawing options copied into every renderer and canvas (defaults as every render uses).
struct TGDIPlusSettings {
    std::u16string GdiPlusLibrary = u"gdiplus.dll"; // kept for the record; nothing is loaded
    std::uint8_t SmoothEdges = 1;
    std::uint8_t UseGdiPlus = 1;
    std::uint8_t SmoothImages = 0;
    std::uint8_t ClipOnEndPath = 1;
    std::uint8_t SuppressGdiPlusThread = 1;
    std::uint8_t ReuseLoadedGdiPlus = 0;
    std::uint8_t GdiPlusStartupRule = 1;
    std::uint8_t DrawFormFields = 1;
    std::uint8_t DrawAnnotations = 1;
    std::uint8_t ExactCMYK = 1;
    std::uint8_t ImageOption = 0;
    std::uint8_t FormFieldsOnly = 0;
    std::uint8_t HighQuality = 0;
    std::int32_t ThinLinePixels = 0;
    std::int32_t SmoothingOverride = 0;     // smoothing mode numbers: 1 high speed, 2 high quality,
    std::int32_t InterpolationOverride = 0; // 3 none, 4..6 anti-alias; interpolation: 1 low,
    std::int32_t PixelOffsetOverride = 0;   // 2 high, 3 bilinear, 4 bicubic, 5 nearest, 6 HQ bilinear,
    std::uint8_t CollectPathPoints = 0;     // 7 HQ bicubic; pixel offset: 1 and 3 none, 2 and 4 half
    std::uint8_t DirectFonts = 0;
};

// The renderer's drawing target. The numbers are the codes the rest of the system uses.
enum class TPDFCanvasMode : std::uint8_t {
    Bitmap = 0,           // the 24-bit page bitmap, drawn by the raster canvas
    WindowsMetafile = 1,  // a bitmap, written as a Windows metafile
    EnhancedMetafile = 2, // a bitmap, written as an enhanced metafile
    EPS = 3,              // the EPS canvas, in page coordinates
    Printer = 4,          // a printer page
    TextFunnel = 5,       // text runs for text extraction; nothing is drawn
};

} // namespace corvane
