// CanvasMode 3: painting, stroke attributes and images written to a PostScript page. The
// path itself reaches the page through the generic slots in page space; the page keeps the
// content's matrices (cm, form matrices) as its own.
#include "render/VarnelPDFLibraryRenderer.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using Op = TPDFContentOp;

// Dash lengths a PostScript interpreter takes: none negative or non-finite, not all zero.
bool UsableDashes(const std::vector<double>& dashes) {
    double total = 0;
    for (double d : dashes) {
        if (!std::isfinite(d) || d < 0) return false;
        total += d;
    }
    return total > 0 && std::isfinite(total);
}

} // namespace

void TPDFRenderer::PostScriptStrokeAttributes(TRun& run) {
    TPDFPostScriptCanvas& ps = *run.PostScript;
    const TPDFGraphicsState& gs = run.State;
    ps.SetColorLine(gs.StrokePostScript);
    ps.SetLineWidth(std::fabs(FiniteOr(gs.LineWidth, 1)));
    // Values outside PostScript's ranges would stop the interpreter reading the file.
    ps.SetLineCap(std::clamp(gs.LineCap, 0, 2));
    ps.SetLineJoin(std::clamp(gs.LineJoin, 0, 2));
    ps.SetMiterLimit(std::clamp(FiniteOr(gs.MiterLimit, 10), 1.0, 1e6));
    if (UsableDashes(gs.DashArray))
        ps.SetDash(gs.DashArray, FiniteOr(gs.DashPhase, 0));
    else
        ps.SetDash({}, 0);
}

void TPDFRenderer::PaintPostScript(TRun& run, TPDFContentOp op) {
    TPDFPostScriptCanvas& ps = *run.PostScript;
    const TPDFGraphicsState& gs = run.State;
    const bool stroke =
        op == Op::S || op == Op::s || op == Op::B || op == Op::BStar || op == Op::b || op == Op::bStar;
    const bool fill = op != Op::S && op != Op::s;
    const bool evenOdd = op == Op::fStar || op == Op::BStar || op == Op::bStar;
    if (op == Op::s || op == Op::b || op == Op::bStar) {
        run.Canvas.ClosePath();
        run.State.CurrentX = run.SubpathStartX;
        run.State.CurrentY = run.SubpathStartY;
    }
    const std::uint8_t clip = run.PostScriptClip;
    run.PostScriptClip = 0;
    // PostScript's painting consumes the path: it is painted inside q ... Q whenever it is
    // needed again (the stroke after a fill, the clip after the painting).
    if (run.ContentVisible) {
        if (fill) {
            const bool keep = stroke || clip;
            if (keep) ps.SaveState();
            ps.SetColorLine(gs.FillPostScript);
            ps.Fill(evenOdd);
            if (keep) ps.RestoreState();
        }
        if (stroke) {
            if (clip) ps.SaveState();
            PostScriptStrokeAttributes(run);
            ps.Stroke();
            if (clip) ps.RestoreState();
        }
    }
    if (clip) ps.Clip(clip == 2);
    if (clip || !run.ContentVisible) ps.NewPathDirect();
    run.PathOpen = false;
}

void TPDFRenderer::DrawPostScriptImage(TRun& run, const TPDFImageDecoder& decoder, std::string_view key) {
    const TPDFBitmap& bitmap = decoder.Bitmap();
    if (bitmap.Empty() || !run.ContentVisible) return;
    const TPDFBitmap& mask = decoder.MaskBitmap();
    const bool masked = !mask.Empty() && decoder.MaskMode != TPDFImageDecoder::MaskStencil;
    run.PostScript->DrawEPSImage(bitmap, masked ? &mask : nullptr,
                                 decoder.MaskMode == TPDFImageDecoder::MaskStencil, key);
}

} // namespace corvane
