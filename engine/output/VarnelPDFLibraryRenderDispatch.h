// The page render dispatch: one page (or a range of pages) rendered at a resolution and
// written in an output format, into a byte stream or into numbered files.
//
// Both operations leave the page tree's current page as it was (pages are looked up with
// FindPage). Drawing problems end up in the message text; the pixel budget
// (PDFLimits().MaxPixelsPerSide and MaxPixels) scales a request down, with a message,
// rather than failing it.
#pragma once

#include "canvas/VarnelPDFLibraryGDIPlus.h"
#include "objects/VarnelPDFLibraryBuffer.h"
#include "output/VarnelPDFLibraryOutputFormat.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

class TPDFImageCollection;
class TPDFPageTree;

// One render request: what every page of it is drawn with and written as.
struct TPDFRenderRequest {
    TPDFPageTree* Tree = nullptr; // borrowed; pages are looked up with FindPage
    // Borrowed: the renderers of this request keep decoded image XObjects here, across pages
    // and requests (the facade hands the document's cache). Without one, RenderPagesToFiles
    // keeps one for its range of pages and a single page keeps its own.
    TPDFImageCollection* Images = nullptr;
    TPDFOutputFormat Format = TPDFOutputFormat::BMP;
    double Resolution = 72; // dots per inch; 0 counts as 1
    int PageBoxIndex = 2;   // 1 MediaBox, 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox
    TNPLOCGStateList OCGStates;
    TGDIPlusSettings Settings;
    int JpegQuality = 75;
    // PNG transparency; never on in this system.
    std::uint32_t TransparencyColor = 0xFFFFFF;
    bool Transparent = false;
    // RenderPagesToFiles: the file name pattern (PageFileName) and a call before each page.
    TPDFWide FilePattern;
    std::function<void(int page)> OnPage;
};

// Appends one file of the request's format for page to stream (the BMP resolution fields
// are patched relative to where the BMP starts in it). Returns 1; 0 when the format cannot
// be written here (the message says why) or the page cannot be found.
int RenderPageToStream(const TPDFRenderRequest& request, int page, std::string& stream, std::string& message);

// Page as one EPS file appended to stream: drawn by the interpreter in page space onto the EPS
// canvas, the page box (unrotated) as bounding box. 1, or 0 when the page cannot be found.
int RenderPageToEPS(const TPDFRenderRequest& request, int page, std::string& stream, std::string& message);

// Pages first..last, one file per page named by PageFileName(request.FilePattern, page), each
// drawn on the CropBox. Each file is written to a temporary name and renamed when complete.
// Returns 1 when every page was written, 0 when a file could not be written (the message
// names it; pages before it stay written).
int RenderPagesToFiles(const TPDFRenderRequest& request, int first, int last, std::string& message);

// The largest resolution not above resolution at which an output of width x height points (as
// drawn, after /Rotate) stays within the pixel budget (PDFLimits().MaxPixelsPerSide, MaxPixels,
// each side rounded up); resolution itself when it fits. The dispatch scales requests by it.
double FitResolutionToBudget(double widthPoints, double heightPoints, double resolution);

// Every "%p" of pattern replaced by page; without "%p", the page number goes in front of
// the extension of the file name part (or at its end when it has none).
TPDFWide PageFileName(const TPDFWide& pattern, int page);

} // namespace corvane
