// The page render dispatch: one page (or a range of pages) rendered at a resolution and
// written in an output format, into a byte stream or into numbered files.
//
// Both operations leave the page tree's current page as it was (pages are looked up with
// FindPage). Drawing problems end up in the message text; the pixel budget
// (PDFLimits().MaxPixelsPerSide and MaxPixels) scales a request down, with a message,
// rather than failing it.
#pragma once

#include "canvas/VarnelPDFLibraryPicasso.h"
#include "objects/VarnelPDFLibraryBuffer.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <string>

namespace corvane {

class TPDFPageTree;

enum TPDFOutputFormat : int {
    ofBMP = 0,
    ofJPEG = 1,
    ofWMF = 2,
    ofEMF = 3,
    ofEPS = 4,
    ofPNG = 5,
    ofGIF = 6,
    ofTIFF = 7,
};

// The canvas mode of the renderer for an output format.
int CanvasModeOfFormat(int format);

// Appends one file of the format to stream (the BMP resolution fields are patched relative
// to where the BMP starts in it). Returns 1; 0 when the format cannot be written here (the
// message says why) or the page cannot be found.
int RenderPageToStream(TPDFPageTree& tree, int page, int format, const TNPLOCGStateList& states, int pageBoxIndex,
                       std::string& message, std::string& stream, const TGDIPlusSettings& settings, int jpegQuality,
                       double resolution);

// One file per page, named by PageFileName. Each file is written to a temporary name and
// renamed when complete. Returns 1 when every page was written, 0 when a file could not be
// written (the message names it; pages before it stay written).
int RenderPagesToFiles(TPDFPageTree& tree, int first, int last, const TNPLOCGStateList& states, std::string& message,
                       std::uint32_t transparencyColor, bool transparent, const TGDIPlusSettings& settings,
                       const TPDFWide& pattern, int jpegQuality, int format, double resolution,
                       const std::function<void(int page)>& onPage = {});

// Every "%p" of pattern replaced by page; without "%p", the page number goes in front of
// the extension of the file name part (or at its end when it has none).
TPDFWide PageFileName(const TPDFWide& pattern, int page);

} // namespace corvane
