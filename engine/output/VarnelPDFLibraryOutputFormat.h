// The output formats of a page render, and the drawing target each one uses. Exported
// through the facade: this header includes nothing of the engine but the drawing targets.
#pragma once

#include "canvas/VarnelPDFLibraryGDIPlus.h"

#include <cstdint>

namespace corvane {

// The numbers are the format codes the rest of the system uses.
enum class TPDFOutputFormat : std::int32_t {
    BMP = 0,
    JPEG = 1,
    WMF = 2,
    EMF = 3,
    EPS = 4,
    PNG = 5,
    GIF = 6,
    TIFF = 7,
};

// The canvas mode of the renderer for an output format.
constexpr TPDFCanvasMode CanvasModeOfFormat(TPDFOutputFormat format) {
    switch (format) {
    case TPDFOutputFormat::WMF:
        return TPDFCanvasMode::WindowsMetafile;
    case TPDFOutputFormat::EMF:
        return TPDFCanvasMode::EnhancedMetafile;
    case TPDFOutputFormat::EPS:
        return TPDFCanvasMode::EPS;
    default:
        return TPDFCanvasMode::Bitmap;
    }
}

// The format of a code; false for codes that name no format.
constexpr bool OutputFormatOfCode(std::int32_t code, TPDFOutputFormat& format) {
    if (code < 0 || code > 7) return false;
    format = static_cast<TPDFOutputFormat>(code);
    return true;
}

// The usual file name extension of a format, without the dot ("bmp", "jpg", "tif").
constexpr const char* OutputFormatExtension(TPDFOutputFormat format) {
    switch (format) {
    case TPDFOutputFormat::BMP:
        return "bmp";
    case TPDFOutputFormat::JPEG:
        return "jpg";
    case TPDFOutputFormat::WMF:
        return "wmf";
    case TPDFOutputFormat::EMF:
        return "emf";
    case TPDFOutputFormat::EPS:
        return "eps";
    case TPDFOutputFormat::PNG:
        return "png";
    case TPDFOutputFormat::GIF:
        return "gif";
    case TPDFOutputFormat::TIFF:
        return "tif";
    }
    return "";
}

} // namespace corvane
