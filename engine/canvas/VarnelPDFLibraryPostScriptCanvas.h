// What the interpreter writes straight onto a PostScript page (CanvasMode 3) besides the
// generic path slots: the page frame, graphics state, colour, matrices, clipping and
// images. Coordinates are page space; the page's matrices travel as Concat. The EPS export
// canvas of the output layer implements it, so that the interpreter reaches it from below.
#pragma once

#include "canvas/VarnelPDFLibraryGenericCanvas.h"
#include "platform/VarnelPDFLibraryBitmap.h"

#include <string_view>
#include <vector>

namespace corvane {

class TPDFPostScriptCanvas : public TPDFGenericCanvas {
public:
    // Opens the page with its bounding box (page space); ends it.
    virtual void BeginEPSPage(double x1, double y1, double x2, double y2) = 0;
    virtual void EndEPSPage() = 0;
    // A colour in PostScript ("r g b setrgbcolor"), written when it changes.
    virtual void SetColorLine(std::string_view text) = 0;
    virtual void Concat(double a, double b, double c, double d, double e, double f) = 0;
    virtual void Fill(bool evenOdd) = 0;
    virtual void Clip(bool evenOdd) = 0;
    virtual void Stroke() = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void SetLineCap(int cap) = 0;
    virtual void SetLineJoin(int join) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetMiterLimit(double limit) = 0;
    // Dash lengths and phase in user units; empty for a solid line.
    virtual void SetDash(const std::vector<double>& dashes, double phase) = 0;
    virtual void MoveToDirect(double x, double y) = 0;
    virtual void LineToDirect(double x, double y) = 0;
    virtual void NewPathDirect() = 0;
    virtual void ClosePathDirect() = 0;
    // The image in the unit square of the current matrix; mask may be null; key names the
    // image so that its data is written once.
    virtual void DrawEPSImage(const TPDFBitmap& bitmap, const TPDFBitmap* mask, bool decodeFlag,
                              std::string_view key) = 0;
};

} // namespace corvane
