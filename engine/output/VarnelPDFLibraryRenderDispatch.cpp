#include "output/VarnelPDFLibraryRenderDispatch.h"

#include "objects/VarnelPDFLibraryMath.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "output/VarnelPDFLibraryMetafile.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <cmath>
#include <cstring>

namespace corvane {

namespace {

// Pixels of one side at a resolution: the ceiling for raster output.
double SidePixels(double points, double resolution) { return std::ceil(points * resolution / 72.0); }

// The largest resolution not above the requested one whose output fits the pixel budget.
double FitResolution(const TPDFPageArea& area, double resolution, std::string& message) {
    const auto& limits = PDFLimits();
    double w = area.Width, h = area.Height;
    if (area.Rotation == 90 || area.Rotation == 270) std::swap(w, h);
    auto fits = [&](double r) {
        double W = SidePixels(w, r), H = SidePixels(h, r);
        return W <= limits.MaxPixelsPerSide && H <= limits.MaxPixelsPerSide &&
               W * H <= static_cast<double>(limits.MaxPixels);
    };
    if (!(resolution > 0) || !std::isfinite(resolution)) resolution = resolution > 0 ? 72 : 1;
    if (fits(resolution)) return resolution;
    double r = std::min({resolution, (limits.MaxPixelsPerSide - 1) * 72.0 / w,
                         (limits.MaxPixelsPerSide - 1) * 72.0 / h,
                         std::sqrt(static_cast<double>(limits.MaxPixels) * 72.0 * 72.0 / (w * h)) * 0.999});
    while (r > 0.01 && !fits(r)) r *= 0.99;
    char text[160];
    std::snprintf(text, sizeof text,
                  "The page is too large at %.0f dots per inch; it was rendered at %.2f dots per inch.",
                  resolution, r);
    message = text;
    return r;
}

void PatchBMPResolution(std::string& stream, std::size_t bmpStart, double resolution) {
    if (stream.size() < bmpStart + 48) return;
    const auto ppm = static_cast<std::uint32_t>(RoundToInt32(resolution * 1000.0 / 25.4));
    for (std::size_t at : {bmpStart + 38, bmpStart + 42})
        for (int i = 0; i < 4; ++i) stream[at + i] = static_cast<char>((ppm >> (8 * i)) & 0xFF);
}

} // namespace

int RenderPageToStream(const TPDFRenderRequest& request, int page, std::string& stream, std::string& message) {
    const TPDFOutputFormat format = request.Format;
    if (format != TPDFOutputFormat::BMP && format != TPDFOutputFormat::WMF && format != TPDFOutputFormat::EMF) {
        message = "Output format " + std::to_string(static_cast<int>(format)) + " is not available yet.";
        return 0;
    }
    TPDFDictionary* pageDict = request.Tree ? request.Tree->FindPage(page) : nullptr;
    if (!pageDict) {
        message = "Page " + std::to_string(page) + " not found.";
        return 0;
    }
    double resolution = request.Resolution;
    if (resolution == 0) resolution = 1;
    TPDFRenderer renderer;
    renderer.Settings = request.Settings;
    renderer.PageBoxIndex = request.PageBoxIndex;
    renderer.OCGStates = request.OCGStates;
    renderer.PageDictionary = pageDict;
    renderer.CanvasMode = CanvasModeOfFormat(format);
    std::string budgetMessage;
    renderer.Resolution = FitResolution(renderer.ComputePageArea(), resolution, budgetMessage);
    renderer.RenderPage();
    message = !renderer.ErrorText.empty() ? renderer.ErrorText : budgetMessage;

    const TPDFBitmap& bitmap = renderer.Bitmap();
    if (format == TPDFOutputFormat::BMP) {
        const std::size_t start = stream.size();
        try {
            stream += bitmap.SaveToBMP();
        } catch (...) {
            stream.resize(start);
        }
        PatchBMPResolution(stream, start, renderer.Resolution);
        return 1;
    }
    // Metafiles: the page as one stretched bitmap over the rounded page size.
    TMetafilePicture picture;
    picture.Pixels = bitmap.Empty() ? nullptr : bitmap.ScanLine(0);
    picture.Width = bitmap.Width();
    picture.Height = bitmap.Height();
    picture.Stride = bitmap.RowBytes();
    picture.FrameWidth = renderer.OutputWidth;
    picture.FrameHeight = renderer.OutputHeight;
    picture.Resolution = renderer.Resolution;
    std::string file =
        format == TPDFOutputFormat::WMF ? WriteWindowsMetafile(picture) : WriteEnhancedMetafile(picture);
    if (file.empty()) {
        if (message.empty()) message = "The page cannot be stored as a metafile at this size.";
        return 0;
    }
    stream += file;
    return 1;
}

TPDFWide PageFileName(const TPDFWide& pattern, int page) {
    const std::u16string number = Utf8ToWide(std::to_string(page));
    if (pattern.find(u"%p") != TPDFWide::npos) {
        TPDFWide out;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u'p') {
                out += number;
                ++i;
            } else {
                out += pattern[i];
            }
        }
        return out;
    }
    std::size_t slash = pattern.find_last_of(u"/");
    std::size_t nameStart = slash == TPDFWide::npos ? 0 : slash + 1;
    std::size_t dot = pattern.rfind(u'.');
    if (dot == TPDFWide::npos || dot < nameStart) return pattern + number;
    return pattern.substr(0, dot) + number + pattern.substr(dot);
}

int RenderPagesToFiles(const TPDFRenderRequest& request, int first, int last, std::string& message) {
    // Files are always drawn on the CropBox.
    TPDFRenderRequest each = request;
    each.PageBoxIndex = 2;
    for (int p = first; p <= last; ++p) {
        if (request.OnPage) request.OnPage(p);
        std::string bytes;
        std::string pageMessage;
        int ok = RenderPageToStream(each, p, bytes, pageMessage);
        if (!pageMessage.empty()) message = pageMessage;
        if (!ok) return 0;
        const TPDFWide name = PageFileName(request.FilePattern, p);
        std::string error;
        if (!WriteFileAtomically(name, bytes, &error)) {
            message = "Cannot write " + WideToUtf8(name) + ": " + error;
            return 0;
        }
    }
    return 1;
}

} // namespace corvane
