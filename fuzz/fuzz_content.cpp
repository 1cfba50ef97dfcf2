// Arbitrary content streams through the interpreter onto the recording canvas.
//
// Input: an optional page dictionary ("<<" ... ">>") followed by the content text. The
// page is rendered through RenderPage (page boxes, rotation, base transformation) at a
// resolution and canvas mode taken from the input; resources with ExtGStates and colour
// spaces are always present so that gs, cs and the colour operators take their full paths.
#include "canvas/VarnelPDFLibraryRecordingCanvas.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace corvane;

namespace {

const char* const kResources =
    "<< /ExtGState << /G0 << /Type /ExtGState /LW 3 /LC 1 /LJ 2 /ML 4 /D [[3 1 0] 2] /CA 0.5 /ca 0.25 /BM "
    "/Multiply "
    "/Font [7 0 R 12] >> /G1 << /LW 1e308 /D [[] 0] /BM [/Screen] >> /G2 << /Type /Other /LW 9 >> >> "
    "/ColorSpace << /C0 [/Indexed /DeviceRGB 1 <FF000000FF00>] /C1 [/CalRGB << >>] /C2 /DeviceCMYK "
    "/C3 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>] "
    "/C4 [/Pattern /DeviceRGB] /C5 [/Lab << /WhitePoint [0.95 1 1.09] >>] >> >>";

// Non-finite numbers must never reach a canvas: the recording shows them as nan/inf.
class TCheckedRecording : public TPDFRecordingCanvas {
public:
    ~TCheckedRecording() override {
        for (const auto& call : Calls)
            if (call.find("nan") != std::string::npos || call.find("inf") != std::string::npos)
                __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    static bool once = [] {
        PDFLimits().MaxPixels = std::uint64_t(1) << 20; // small pages keep runs fast
        PDFLimits().MaxOperatorsPerPage = 200000;
        return true;
    }();
    (void)once;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TPDFStructure pool;
    std::uint8_t mode = 0;
    double resolution = 72;
    if (!text.empty()) {
        const auto b = static_cast<std::uint8_t>(text[0]);
        mode = static_cast<std::uint8_t>(b % 6);
        resolution = 18 + (b >> 3) * 6;
    }
    TPDFDictionary* page = nullptr;
    if (text.size() > 2 && text[1] == '<' && text[2] == '<') {
        std::size_t used = 0;
        page = PDFCast<TPDFDictionary>(pool.ParseObjectAt(text, 1, &used));
        text.remove_prefix(std::min(text.size(), 1 + used));
    }
    if (!page) page = PDFCast<TPDFDictionary>(pool.ParseObject("<< /Type /Page /MediaBox [0 0 200 100] >>"));
    if (!page->GetValue("Resources")) page->SetValue("Resources", pool.ParseObject(kResources));
    page->SetValue("Contents", pool.NewStream(std::string(text)));

    TPDFRenderer renderer;
    renderer.PageDictionary = page;
    renderer.CanvasMode = static_cast<TPDFCanvasMode>(mode);
    renderer.Resolution = resolution;
    renderer.PrinterPage.PrintableWidth = renderer.PrinterPage.PhysicalWidth = 300;
    renderer.PrinterPage.PrintableHeight = renderer.PrinterPage.PhysicalHeight = 400;
    renderer.CanvasFactory = [] { return std::make_unique<TCheckedRecording>(); };
    renderer.RenderPage();
    (void)renderer.ErrorText.size();
    return 0;
}
