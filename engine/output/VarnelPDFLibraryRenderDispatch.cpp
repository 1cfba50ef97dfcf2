#include "output/VarnelPDFLibraryRenderDispatch.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "images/VarnelPDFLibraryImageDecoder.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "objects/VarnelPDFLibraryNumbers.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "output/VarnelPDFLibraryBMP.h"
#include "output/VarnelPDFLibraryEPS.h"
#include "output/VarnelPDFLibraryExport.h"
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
    double w = area.Width, h = area.Height;
    if (area.Rotation == 90 || area.Rotation == 270) std::swap(w, h);
    if (!(resolution > 0) || !std::isfinite(resolution)) resolution = resolution > 0 ? 72 : 1;
    const double r = FitResolutionToBudget(w, h, resolution);
    if (r == resolution) return r;
    message = "The page is too large at " + PDFFixedText(resolution, 0) + " dots per inch; it was rendered at " +
              PDFFixedText(r, 2) + " dots per inch.";
    return r;
}

} // namespace

double FitResolutionToBudget(double widthPoints, double heightPoints, double resolution) {
    const auto& limits = PDFLimits();
    // A side without a usable extent draws one point, as the page set-up does.
    const double w = std::isfinite(widthPoints) && widthPoints > 0 ? widthPoints : 1;
    const double h = std::isfinite(heightPoints) && heightPoints > 0 ? heightPoints : 1;
    auto fits = [&](double r) {
        double W = SidePixels(w, r), H = SidePixels(h, r);
        return W <= limits.MaxPixelsPerSide && H <= limits.MaxPixelsPerSide &&
               W * H <= static_cast<double>(limits.MaxPixels);
    };
    if (!(resolution > 0) || !std::isfinite(resolution) || fits(resolution)) return resolution;
    double r = std::min({resolution, (limits.MaxPixelsPerSide - 1) * 72.0 / w,
                         (limits.MaxPixelsPerSide - 1) * 72.0 / h,
                         std::sqrt(static_cast<double>(limits.MaxPixels) * 72.0 * 72.0 / (w * h)) * 0.999});
    while (r > 0.01 && !fits(r)) r *= 0.99;
    return r;
}

namespace {

bool Writable(TPDFOutputFormat format) {
    return format == TPDFOutputFormat::BMP || format == TPDFOutputFormat::WMF || format == TPDFOutputFormat::EMF ||
           format == TPDFOutputFormat::EPS || IsExportRasterFormat(format);
}

// Draws page of the request with renderer, which keeps its page buffer from the page before.
// False (with the message) when the page cannot be found; drawing problems become the message.
// An EPS request draws on eps instead of the page buffer.
bool DrawPage(TPDFRenderer& renderer, const TPDFRenderRequest& request, int page, std::string& message,
              TPDFEPSExport* eps = nullptr) {
    TPDFPageTree* tree = request.Tree;
    TPDFDictionary* pageDict = tree ? tree->FindPage(page) : nullptr;
    if (!pageDict && (!tree || page < 1 || page > tree->PageCountOfTree())) {
        message = "Page " + std::to_string(page) + " not found.";
        return false;
    }
    // A page the tree counts but cannot find is drawn blank at the default page size (the
    // root's /MediaBox when it has one), as the page set-up does for a page without a box.
    TPDFStructure blankPool;
    std::string notFound;
    if (!pageDict) {
        const TPDFPageBox box = tree->Root() ? TPDFPageTree::PageBox(tree->Root(), 1) : TPDFPageBox{};
        pageDict = blankPool.NewDictionary();
        pageDict->SetValue("Type", blankPool.NewSharedName("Page"));
        pageDict->SetValue("MediaBox",
                           blankPool.NewRealArray({0, 0, std::fabs(box.X2 - box.X1), std::fabs(box.Y2 - box.Y1)}));
        notFound = "Page " + std::to_string(page) + " not found; a blank page was drawn.";
        if (tree->Document()) tree->Document()->Diagnostics().Add(TPDFDiagnostic::Kind::Page, notFound);
    }
    renderer.ReleasePageObjects();
    renderer.Settings = request.Settings;
    renderer.PageBoxIndex = request.PageBoxIndex;
    renderer.OCGStates = request.OCGStates;
    renderer.PageDictionary = pageDict;
    renderer.CanvasMode = CanvasModeOfFormat(request.Format);
    renderer.PostScriptTarget = eps;
    std::string budgetMessage;
    const double resolution = request.Resolution == 0 ? 1 : request.Resolution;
    renderer.Resolution = FitResolution(renderer.ComputePageArea(), resolution, budgetMessage);
    renderer.RenderPage();
    message = !renderer.ErrorText.empty() ? renderer.ErrorText : !notFound.empty() ? notFound : budgetMessage;
    if (!notFound.empty()) renderer.PageDictionary = nullptr; // the blank page goes with this call
    return true;
}

// Writes the drawn page in format through sink. False when it cannot be stored (message says
// why) or the sink refused bytes.
bool WritePage(TPDFRenderer& renderer, const TPDFRenderRequest& request, const TPDFByteSink& sink,
               std::string& message) {
    const TPDFOutputFormat format = request.Format;
    if (format == TPDFOutputFormat::EPS) {
        auto* eps = dynamic_cast<TPDFEPSExport*>(renderer.PostScriptTarget);
        if (!eps) return false;
        std::string file;
        eps->WriteEPS(file);
        return sink(file);
    }
    const TPDFBitmap& bitmap = renderer.Bitmap();
    if (format == TPDFOutputFormat::BMP) return WriteBMP24(bitmap, renderer.Resolution, sink);
    if (IsExportRasterFormat(format)) {
        std::string file;
        return WriteRasterPage(format, bitmap, renderer.Resolution, request.JpegQuality, file, message) && sink(file);
    }
    // Metafiles: the page as one stretched bitmap over the rounded page size.
    TMetafilePicture picture;
    picture.Pixels = bitmap.Empty() ? nullptr : bitmap.ScanLine(0);
    picture.BytesPerPixel = bitmap.BitsPerPixel() / 8;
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
        return false;
    }
    return sink(file);
}

std::string UnavailableFormat(TPDFOutputFormat format) {
    return "Output format " + std::to_string(static_cast<int>(format)) + " is not available yet.";
}

} // namespace

int RenderPageToStream(const TPDFRenderRequest& request, int page, std::string& stream, std::string& message) {
    if (!Writable(request.Format)) {
        message = UnavailableFormat(request.Format);
        return 0;
    }
    if (request.Format == TPDFOutputFormat::EPS) return RenderPageToEPS(request, page, stream, message);
    TPDFRenderer renderer(request.Tree ? &request.Tree->RenderFonts() : nullptr, request.Images);
    if (!DrawPage(renderer, request, page, message)) return 0;
    const std::size_t start = stream.size();
    if (request.Format == TPDFOutputFormat::BMP) {
        // A failure while saving leaves the stream as it was.
        try {
            stream.reserve(start + static_cast<std::size_t>(BMPFileSize(renderer.Bitmap())));
            WriteBMP24(renderer.Bitmap(), renderer.Resolution, [&](std::string_view bytes) {
                stream.append(bytes);
                return true;
            });
        } catch (...) {
            stream.resize(start);
        }
        return 1;
    }
    return WritePage(renderer, request, [&](std::string_view bytes) {
        stream.append(bytes);
        return true;
    }, message) ? 1 : 0;
}

int RenderPageToEPS(const TPDFRenderRequest& request, int page, std::string& stream, std::string& message) {
    TPDFRenderer renderer(request.Tree ? &request.Tree->RenderFonts() : nullptr, request.Images);
    TPDFEPSExport eps;
    TPDFRenderRequest each = request;
    each.Format = TPDFOutputFormat::EPS;
    if (!DrawPage(renderer, each, page, message, &eps)) return 0;
    eps.WriteEPS(stream);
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
    if (!Writable(request.Format)) {
        message = UnavailableFormat(request.Format);
        return 0;
    }
    // One renderer for the whole range: its page buffer is reused from page to page, and an
    // image shared by several pages is decoded once (the request's cache, or one for this range).
    // Files are always drawn on the CropBox.
    TPDFImageCollection rangeImages;
    TPDFRenderer renderer(request.Tree ? &request.Tree->RenderFonts() : nullptr,
                          request.Images ? request.Images : &rangeImages);
    TPDFRenderRequest each = request;
    each.PageBoxIndex = 2;
    for (int p = first; p <= last; ++p) {
        if (request.OnPage) request.OnPage(p);
        std::string pageMessage;
        TPDFEPSExport eps; // one page each: an EPS file holds one
        const bool drawn =
            DrawPage(renderer, each, p, pageMessage, request.Format == TPDFOutputFormat::EPS ? &eps : nullptr);
        if (!pageMessage.empty()) message = pageMessage;
        if (!drawn) return 0;
        const TPDFWide name = PageFileName(request.FilePattern, p);
        TPDFAtomicFile file;
        std::string error;
        if (!file.Open(name, &error)) {
            message = "Cannot write " + WideToUtf8(name) + ": " + error;
            return 0;
        }
        const auto toFile = [&](std::string_view bytes) { return file.Write(bytes); };
        std::string writeMessage;
        bool written;
        if (request.Format == TPDFOutputFormat::BMP && p < last && renderer.Bitmap().BitsPerPixel() == 32) {
            // The page buffer is left white for the next page while its rows are written.
            file.Reserve(BMPFileSize(renderer.Bitmap()));
            written = WriteBMP24ThenWhiten(renderer.Bitmap(), renderer.Resolution, toFile);
            renderer.PageBufferWhite = written;
        } else {
            if (request.Format == TPDFOutputFormat::BMP) file.Reserve(BMPFileSize(renderer.Bitmap()));
            written = WritePage(renderer, request, toFile, writeMessage);
        }
        if (!written && !writeMessage.empty()) {
            message = writeMessage;
            return 0;
        }
        if (!written || !file.Commit(&error)) {
            message = "Cannot write " + WideToUtf8(name) + ": " + (written ? error : file.Error());
            return 0;
        }
    }
    return 1;
}

} // namespace corvane
