// The operators of the content interpreter: graphics state, paths, painting, clipping,
// colour, text state and ExtGState.
#include "render/VarnelPDFLibraryRenderer.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using Op = TPDFContentOp;

// Dash lengths in pen widths; beyond this a dash is as good as solid, and float holds it.
constexpr double kDashBound = 1e6;

// The colour layer pops colour operands through this.
class TStackOperands final : public TPDFColorOperands {
public:
    // Adapts the operand stack to the colour layer's operand interface; it only refers to the
    // stack, so it must not outlive the run that owns it.
    explicit TStackOperands(TPDFOperandStack& stack) : FStack(stack) {}
    // An empty stack gives 0, so a colour operator that is short of operands still gets a finite
    // component.
    double PopNumber() override { return FStack.PopNumber(); }
    // Copied into a string because the popped token is only a view into the run's content text; an
    // empty stack gives "".
    std::string PopText() override { return std::string(FStack.PopText()); }

private:
    TPDFOperandStack& FStack;
};

// m := step then m, unless the result leaves the finite range.
bool PrependFinite(TPDFMatrix& m, const TPDFMatrix& step) {
    // Returns false and leaves m unchanged when any entry of the product is not finite. For
    // example, a cm of 1e200 0 0 1e200 0 0 applied twice would overflow, so the second one is
    // ignored and drawing continues under the first.
    TPDFMatrix r;
    ConcatMatrix(r, step, m);
    if (!MatrixIsFinite(r)) return false;
    m = r;
    return true;
}

// Operands are popped in reverse because the last one pushed is on top. With "1 0 0 1 cm" only
// four operands are present, so F=1, E=0, D=0, C=1, and B and A read 0 from the empty stack.
TPDFMatrix PopMatrix(TPDFOperandStack& s) {
    TPDFMatrix m;
    m.F = s.PopNumber();
    m.E = s.PopNumber();
    m.D = s.PopNumber();
    m.C = s.PopNumber();
    m.B = s.PopNumber();
    m.A = s.PopNumber();
    return m;
}

// The translation is applied in text space before the line matrix. With a line matrix of scale 2
// and offset 100, "10 0 Td" moves the offset to 120. The text matrix is reset to the line matrix
// even when the step was refused as non-finite.
void MoveText(TPDFGraphicsState& gs, double tx, double ty) {
    PrependFinite(gs.TextLineMatrix, {1, 0, 0, 1, tx, ty});
    gs.TextMatrix = gs.TextLineMatrix;
}

// A missing, non-numeric or non-finite entry counts as absent, so the graphics state keeps its
// previous value.
const TPDFNumeric* NumberEntry(const TPDFDictionary* d, std::string_view key) {
    auto* n = PDFCast<TPDFNumeric>(d->GetValue(key));
    return n && std::isfinite(n->Value()) ? n : nullptr;
}

// Unlike NumberEntry, this resolves a reference first; anything that is not a finite number reads
// 0.
double NumberOf(TPDFObject* obj) {
    auto* n = PDFCast<TPDFNumeric>(PDFResolve(obj));
    return n && std::isfinite(n->Value()) ? n->Value() : 0;
}

// Every stroke hands the dashes over: a content stream must not make that unbounded.
// The pattern keeps its first entries, an even count of them.
void LimitDashes(std::vector<double>& dashes) {
    // The bound is rounded down to an even count by clearing the low bit (a limit of 7 keeps 6),
    // so on/off pairs stay whole.
    const std::size_t bound = PDFLimits().MaxDashElements & ~std::size_t(1);
    if (dashes.size() > bound) dashes.resize(bound);
}

// What one saved state holds, roughly.
std::size_t StateBytes(const TPDFGraphicsState& gs) {
    // This estimate feeds MaxSavedStateBytes. It counts string and vector sizes, not their
    // capacities.
    return sizeof(TPDFGraphicsState) + gs.FillPostScript.size() + gs.StrokePostScript.size() +
           gs.FillColorSpace.size() + gs.StrokeColorSpace.size() + gs.SeparationAlternate.size() +
           gs.FontName.size() + gs.DashArray.size() * sizeof(double);
}

} // namespace

// Names are matched exactly and case-sensitively. "Compatible" maps to Normal. An unknown name
// gives -1, and ApplyExtGState then leaves the blend mode as it was.
int BlendModeOfName(std::string_view name) {
    static const struct {
        const char* Name;
        int Mode;
    } modes[] = {{"Normal", 0},    {"Compatible", 0},  {"Multiply", 1},   {"Screen", 2},    {"Overlay", 3},
                 {"Darken", 4},    {"Lighten", 5},     {"ColorDodge", 6}, {"ColorBurn", 7}, {"HardLight", 8},
                 {"SoftLight", 9}, {"Difference", 10}, {"Exclusion", 11}};
    for (auto& m : modes)
        if (name == m.Name) return m.Mode;
    return -1;
}

// In EPS mode the width stays in user units, because the PostScript page applies the content's
// matrices itself.
double TPDFRenderer::DeviceLineWidth(const TPDFGraphicsState& gs) const {
    const TPDFMatrix& m = CanvasMode == TPDFCanvasMode::EPS ? TPDFMatrix::Identity() : CTM;
    // A negative width is drawn as its magnitude, whatever the matrix (as the other readers do).
    const double lineWidth = std::fabs(gs.LineWidth);
    // Worked examples: a uniform scale of 2 turns width 1 into 2. A quarter turn (A=D=0, B=1,
    // C=-1) takes the hypot branch and gives 1. A scale of A=2, D=3 also takes that branch and
    // uses the vertical factor, giving 3.
    double width;
    // The short cut holds only without rotation or skew: a quarter turn has a = d = 0.
    if (m.B == 0 && m.C == 0 && std::fabs(std::fabs(m.A) - std::fabs(m.D)) < 0.0001)
        width = lineWidth * std::fabs(m.A);
    else
        width = lineWidth * std::hypot(m.C, m.D);
    // An overflowing product is capped at the same 1e12 bound that device coordinates keep.
    if (!std::isfinite(width)) return 1e12;
    return std::min(width, 1e12);
}

// Only the raster and PostScript canvases take stroke attributes. Any other canvas gets nothing
// here.
void TPDFRenderer::ApplyStrokeAttributes(TRun& run) {
    TPDFPicasso* canvas = run.Raster;
    if (!canvas) {
        if (run.PostScript) PostScriptStrokeAttributes(run);
        return;
    }
    const TPDFGraphicsState& gs = run.State;
    canvas->SetStrokeColor(gs.StrokeRGB);
    // Recorded only: strokes keep the plain stroke colour (an uncoloured pattern's colour).
    if (gs.StrokePattern) canvas->SetStrokePattern(gs.StrokePattern);
    canvas->SetStrokeAlpha(ClampDouble(gs.StrokeAlpha, 0, 1));
    canvas->SetPenWidth(DeviceLineWidth(gs));
    canvas->SetPenCap(gs.LineCap);
    canvas->SetPenJoin(gs.LineJoin);
    canvas->SetPenMiterLimit(gs.MiterLimit);
    // Dashes go over in pen widths.
    const double unit = gs.LineWidth != 0 ? std::fabs(gs.LineWidth) : 1;
    std::vector<float> dashes;
    dashes.reserve(gs.DashArray.size());
    for (double d : gs.DashArray)
        dashes.push_back(static_cast<float>(ClampDouble(d / unit, -kDashBound, kDashBound)));
    canvas->SetPenDashes(dashes, ClampDouble(gs.DashPhase / unit, -kDashBound, kDashBound));
}

// The rule is 1 for nonzero winding and 2 for even-odd, as Paint chooses it.
void TPDFRenderer::ApplyFillAttributes(TRun& run, std::uint8_t rule) {
    TPDFPicasso* canvas = run.Raster;
    if (!canvas) {
        if (run.PostScript) run.PostScript->SetColorLine(run.State.FillPostScript);
        return;
    }
    const TPDFGraphicsState& gs = run.State;
    canvas->SetFillRule(rule);
    canvas->SetFillAlpha(ClampDouble(gs.FillAlpha, 0, 1));
    canvas->SetBlendMode(gs.BlendMode);
    canvas->SetFillColor(gs.FillRGB);
    // Pattern space is the space this content began in, not the CTM of the fill.
    if (gs.FillPattern) UseFillPattern(run, *gs.FillPattern, run.PatternBase);
}

// The stroke and fill attributes are set before s, b and b* close the subpath. Closing then moves
// the current point back to the subpath's start, as h does.
void TPDFRenderer::Paint(TRun& run, TPDFContentOp op) {
    if (run.PostScript) {
        PaintPostScript(run, op);
        return;
    }
    const bool stroke =
        op == Op::S || op == Op::s || op == Op::B || op == Op::BStar || op == Op::b || op == Op::bStar;
    const bool fill = op != Op::S && op != Op::s;
    // f*, B* and b* fill by even-odd (2). Every other fill uses nonzero winding (1).
    const std::uint8_t rule = op == Op::fStar || op == Op::BStar || op == Op::bStar ? 2 : 1;
    if (stroke) ApplyStrokeAttributes(run);
    if (fill) ApplyFillAttributes(run, rule);
    if (op == Op::s || op == Op::b || op == Op::bStar) {
        run.Canvas.ClosePath();
        run.State.CurrentX = run.SubpathStartX;
        run.State.CurrentY = run.SubpathStartY;
    }
    if (run.ContentVisible) {
        if (fill && stroke)
            run.Canvas.FillStrokePath();
        else if (fill)
            run.Canvas.FillPath();
        else
            run.Canvas.StrokePath();
    } else if (run.Raster) {
        // Hidden optional content still ends the raster path, so a W or W* given before it still
        // clips.
        run.Raster->EndPathNoPaint(); // still applies a pending clip
    }
    run.PathOpen = false;
}

// The colour layer reads and writes one side of the state as a TPDFPaintColor. The strings are
// moved out rather than copied, and they are always moved back. Only the fill side carries CMYK.
void TPDFRenderer::SetColour(TRun& run, TPDFContentOp op) {
    if (run.UncolouredGlyph) return; // a Type 3 glyph of d1 takes its caller's colours
    TPDFColorOperator which;
    bool fill = false;
    switch (op) {
    case Op::G:
        which = TPDFColorOperator::G;
        break;
    case Op::g:
        which = TPDFColorOperator::g, fill = true;
        break;
    case Op::RG:
        which = TPDFColorOperator::RG;
        break;
    case Op::rg:
        which = TPDFColorOperator::rg, fill = true;
        break;
    case Op::K:
        which = TPDFColorOperator::K;
        break;
    case Op::k:
        which = TPDFColorOperator::k, fill = true;
        break;
    case Op::SC:
        which = TPDFColorOperator::SC;
        break;
    case Op::sc:
        which = TPDFColorOperator::sc, fill = true;
        break;
    case Op::SCN:
        which = TPDFColorOperator::SCN;
        break;
    // Only scn reaches the default, since Execute sends no other operators here.
    default:
        which = TPDFColorOperator::scn, fill = true;
        break;
    }
    TPDFGraphicsState& gs = run.State;
    // The raster canvas is given the current blend mode again whenever a fill colour operator
    // runs.
    if (fill && run.Raster) run.Raster->SetBlendMode(gs.BlendMode);
    TPDFPaintColor side;
    if (fill) {
        side.ColorSpace = std::move(gs.FillColorSpace);
        side.RGB = gs.FillRGB;
        side.PostScript = std::move(gs.FillPostScript);
        side.CMYK = gs.FillCMYK;
        side.Pattern = gs.FillPattern;
    } else {
        side.ColorSpace = std::move(gs.StrokeColorSpace);
        side.RGB = gs.StrokeRGB;
        side.PostScript = std::move(gs.StrokePostScript);
        side.Pattern = gs.StrokePattern;
    }
    TStackOperands operands(run.Stack);
    // putBack is declared after side, so it is destroyed first and side is still alive when its
    // destructor moves the values back into the state.
    struct TPutBack { // the side goes back even when a tint function throws
        TPDFGraphicsState& State;
        TPDFPaintColor& Side;
        bool Fill;
        ~TPutBack() {
            if (Fill) {
                State.FillColorSpace = std::move(Side.ColorSpace);
                State.FillRGB = Side.RGB;
                State.FillPostScript = std::move(Side.PostScript);
                State.FillCMYK = Side.CMYK;
                State.FillPattern = Side.Pattern;
            } else {
                State.StrokeColorSpace = std::move(Side.ColorSpace);
                State.StrokeRGB = Side.RGB;
                State.StrokePostScript = std::move(Side.PostScript);
                State.StrokePattern = Side.Pattern;
            }
        }
    } putBack{gs, side, fill};
    // The layer pops as many operands as the side's colour space needs, through the adapter.
    FColorSpaces.SetColor(which, operands, side, gs.SeparationAlternate);
}

// The operand may come with or without its slash. Missing resources, a missing /ExtGState
// dictionary or a missing entry leave the state untouched.
void TPDFRenderer::ApplyExtGState(TRun& run, std::string_view operand) {
    if (!run.Resources) return;
    auto* all = PDFCast<TPDFDictionary>(ResolveObject(run.Resources->GetValue("ExtGState", false)));
    if (!all) return;
    if (!operand.empty() && operand[0] == '/') operand.remove_prefix(1);
    auto* e = PDFCast<TPDFDictionary>(ResolveObject(all->GetValue(operand, false)));
    if (!e) return;
    // A dictionary whose /Type names anything other than ExtGState is ignored as a whole.
    if (e->IndexOfKey("Type") >= 0 && e->GetName("Type") != "ExtGState") return;
    TPDFGraphicsState& gs = run.State;
    if (auto* n = NumberEntry(e, "LW")) gs.LineWidth = n->Value();
    if (auto* n = NumberEntry(e, "LC")) gs.LineCap = n->AsInteger();
    if (auto* n = NumberEntry(e, "LJ")) gs.LineJoin = n->AsInteger();
    if (auto* n = NumberEntry(e, "ML")) gs.MiterLimit = n->Value();
    // Only a two-element array whose first item is an indirect reference is used. The font is
    // stored in the "n g R" form that FontName also accepts.
    if (auto* font = e->GetArray("Font"); font && font->Count() == 2) {
        auto* ref = PDFCast<TPDFIndRef>(font->Item(0));
        auto* size = PDFCast<TPDFNumeric>(font->ResolvedItem(1));
        if (ref && size && std::isfinite(size->Value())) {
            // Selected again only when a later Q restores a state.
            gs.FontName =
                std::to_string(ref->TargetNumber) + " " + std::to_string(ref->TargetGeneration) + " R";
            gs.FontSize = size->Value();
        }
    }
    if (auto* dash = e->GetArray("D"); dash && dash->Count() == 2) {
        auto* array = PDFCast<TPDFArray>(dash->ResolvedItem(0));
        auto* phase = PDFCast<TPDFNumeric>(dash->ResolvedItem(1));
        if (array && phase) {
            gs.DashArray.clear();
            // Reading stops once one more element than the bound has been taken, and LimitDashes
            // then trims the list to the even bound. Unlike the d operator, an odd count is not
            // repeated here.
            for (int i = 0; i < array->Count() && gs.DashArray.size() <= PDFLimits().MaxDashElements; ++i)
                gs.DashArray.push_back(NumberOf(array->Item(i)));
            LimitDashes(gs.DashArray);
            gs.DashPhase = FiniteOr(phase->Value(), 0);
        }
    }
    // Alpha values are stored unclamped; ApplyStrokeAttributes and ApplyFillAttributes clamp them
    // to 0..1 when they paint.
    if (auto* n = NumberEntry(e, "CA")) gs.StrokeAlpha = n->Value();
    if (auto* n = NumberEntry(e, "ca")) gs.FillAlpha = n->Value();
    if (auto* bm = PDFCast<TPDFName>(e->GetValue("BM")))
        if (int mode = BlendModeOfName(bm->Text()); mode >= 0) gs.BlendMode = static_cast<std::uint8_t>(mode);
}

// Each case pops only what it needs. A stack that is short of operands yields 0 or "", so
// malformed content degrades rather than throws here.
void TPDFRenderer::Execute(TRun& run, TPDFContentOp op) {
    TPDFGraphicsState& gs = run.State;
    TPDFOperandStack& st = run.Stack;
    TPDFGenericCanvas& canvas = run.Canvas;
    // Only m and re open a new canvas path. The other path operators append to whatever path the
    // canvas holds.
    auto startPath = [&] {
        if (!run.PathOpen) {
            canvas.NewPath();
            run.PathOpen = true;
        }
    };
    auto setCurrent = [&](TPDFPoint p) {
        gs.CurrentX = p.X;
        gs.CurrentY = p.Y;
    };
    switch (op) {
    case Op::None:
        break;

    // Graphics state.
    case Op::q:
        // The max with 0 turns a negative limit into zero, so no q is allowed at all. Both bounds
        // throw EPDFLimitExceeded before anything is saved.
        if (run.SavedStates.size() >= static_cast<std::size_t>(std::max(PDFLimits().MaxSaveDepth, 0)))
            throw EPDFLimitExceeded("Graphics state nesting exceeds " +
                                    std::to_string(PDFLimits().MaxSaveDepth));
        if (run.SavedBytes + StateBytes(gs) > PDFLimits().MaxSavedStateBytes)
            throw EPDFLimitExceeded("Saved graphics states exceed " +
                                    std::to_string(PDFLimits().MaxSavedStateBytes) + " bytes");
        // The raster clip id is stored in the copy being pushed, so the matching Q can restore
        // that clip.
        if (run.Raster) gs.ClipStateId = run.Raster->SaveClip();
        if (run.PostScript) run.PostScript->SaveState();
        run.SavedBytes += StateBytes(gs);
        run.SavedStates.push_back(gs);
        break;
    case Op::Q:
        // A Q with nothing saved is ignored, which leaves the CTM, clip and font as they are.
        if (run.SavedStates.empty()) break; // unbalanced: the state stays
        gs = std::move(run.SavedStates.back());
        run.SavedStates.pop_back();
        // The min keeps the unsigned byte count from wrapping below zero.
        run.SavedBytes -= std::min(run.SavedBytes, StateBytes(gs));
        if (run.Raster) run.Raster->RestoreClip(gs.ClipStateId);
        if (run.PostScript) run.PostScript->RestoreState();
        // Q restores the CTM from SavedCTM, which is why cm keeps SavedCTM up to date. The font is
        // selected again because FontName may have changed.
        CTM = gs.SavedCTM;
        SelectFontFromState(run);
        break;
    case Op::cm: {
        const TPDFMatrix m = PopMatrix(st);
        // In EPS mode the renderer's CTM is not touched. An all-zero "0 0 0 0 0 0 cm" has
        // determinant 0 and is not written.
        if (CanvasMode == TPDFCanvasMode::EPS) {
            // The EPS output keeps its own matrix. A singular one would stop the PostScript
            // interpreter at the next stroke; nothing drawn under it would show anyway.
            const double det = m.A * m.D - m.B * m.C;
            if (run.PostScript && MatrixIsFinite(m) && std::fabs(det) > 1e-12)
                run.PostScript->Concat(m.A, m.B, m.C, m.D, m.E, m.F);
            break;
        }
        // A step that would leave the finite range is ignored. SavedCTM is updated either way, so
        // it always equals CTM.
        PrependFinite(CTM, m);
        gs.SavedCTM = CTM;
        break;
    }
    case Op::w: {
        double width = st.PopNumber();
        // A zero width becomes one device pixel at the base scale: 0.5 at 144 dpi, 1 at 72. Widths
        // above 1000 become 1, and negative widths are kept as given.
        if (width == 0)
            width = 72 / (Resolution > 0 ? Resolution : 1); // one device pixel at the base scale
        else if (width > 1000)
            width = 1;
        gs.LineWidth = width;
        break;
    }
    case Op::J:
        gs.LineCap = st.PopInteger();
        break;
    case Op::j:
        gs.LineJoin = st.PopInteger();
        break;
    case Op::M:
        gs.MiterLimit = st.PopNumber();
        break;
    // For "[3 2] 0 d", ArrayStart has pushed 3 and 2 and set ArrayCount to 2. The phase is popped
    // first, then the two dash items, and ArrayCount is cleared so that a later d or TJ does not
    // reuse it.
    case Op::d: {
        gs.DashPhase = st.PopNumber();
        const auto items = st.PopTop(run.ArrayCount);
        run.ArrayCount = 0;
        gs.DashArray.clear();
        for (std::string_view item : items) gs.DashArray.push_back(PDFLenientNumber(item));
        // An odd list is repeated to make it even: [3] becomes [3 3] and [1 2 3] becomes [1 2 3 1
        // 2 3].
        if (gs.DashArray.size() % 2 == 1) {
            const std::size_t n = gs.DashArray.size();
            for (std::size_t i = 0; i < n; ++i) gs.DashArray.push_back(gs.DashArray[i]);
        }
        LimitDashes(gs.DashArray);
        break;
    }
    // The rendering intent is popped and ignored.
    case Op::ri:
        st.PopText();
        break;
    case Op::gs:
        ApplyExtGState(run, st.PopText());
        break;

    // Path construction.
    case Op::m: {
        // y is popped before x because x was pushed first. DevicePoint keeps the result finite.
        const double y = st.PopNumber(), x = st.PopNumber();
        startPath();
        const TPDFPoint p = DevicePoint(x, y);
        canvas.MoveTo(p.X, p.Y);
        setCurrent(p);
        run.SubpathStartX = p.X;
        run.SubpathStartY = p.Y;
        break;
    }
    case Op::l: {
        const double y = st.PopNumber(), x = st.PopNumber();
        TPDFPoint p = DevicePoint(x, y);
        // The end is moved by 1% of the user-space line width on both axes. With width 1, the end
        // moves by 0.01.
        if (p.X == gs.CurrentX && p.Y == gs.CurrentY) {
            // A zero-length segment still draws: move the end a little up and left.
            p.X = std::clamp(p.X - gs.LineWidth * 0.01, -1e12, 1e12);
            p.Y = std::clamp(p.Y - gs.LineWidth * 0.01, -1e12, 1e12);
        }
        canvas.LineTo(p.X, p.Y);
        setCurrent(p);
        break;
    }
    case Op::c: {
        const double y3 = st.PopNumber(), x3 = st.PopNumber();
        const double y2 = st.PopNumber(), x2 = st.PopNumber();
        const double y1 = st.PopNumber(), x1 = st.PopNumber();
        const TPDFPoint p1 = DevicePoint(x1, y1), p2 = DevicePoint(x2, y2), p3 = DevicePoint(x3, y3);
        canvas.CurveTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
        setCurrent(p3);
        break;
    }
    case Op::v: {
        const double y3 = st.PopNumber(), x3 = st.PopNumber();
        const double y2 = st.PopNumber(), x2 = st.PopNumber();
        const TPDFPoint p2 = DevicePoint(x2, y2), p3 = DevicePoint(x3, y3);
        // For v, the current point, already in device coordinates, serves as the first control
        // point.
        canvas.CurveTo(gs.CurrentX, gs.CurrentY, p2.X, p2.Y, p3.X, p3.Y);
        setCurrent(p3);
        break;
    }
    case Op::y: {
        const double y3 = st.PopNumber(), x3 = st.PopNumber();
        const double y1 = st.PopNumber(), x1 = st.PopNumber();
        const TPDFPoint p1 = DevicePoint(x1, y1), p3 = DevicePoint(x3, y3);
        // For y, the second control point is the end point itself.
        canvas.CurveTo(p1.X, p1.Y, p3.X, p3.Y, p3.X, p3.Y);
        setCurrent(p3);
        break;
    }
    // The current point returns to the start recorded by the last m or re.
    case Op::h:
        canvas.ClosePath();
        gs.CurrentX = run.SubpathStartX;
        gs.CurrentY = run.SubpathStartY;
        break;
    // Negative w or h list the corners in the opposite turn, which reverses the winding. Both the
    // current point and the subpath start become (x, y).
    case Op::re: {
        const double h = st.PopNumber(), w = st.PopNumber();
        const double y = st.PopNumber(), x = st.PopNumber();
        startPath();
        const TPDFPoint p0 = DevicePoint(x, y), p1 = DevicePoint(x + w, y);
        const TPDFPoint p2 = DevicePoint(x + w, y + h), p3 = DevicePoint(x, y + h);
        canvas.MoveTo(p0.X, p0.Y);
        canvas.LineTo(p1.X, p1.Y);
        canvas.LineTo(p2.X, p2.Y);
        canvas.LineTo(p3.X, p3.Y);
        canvas.ClosePath();
        setCurrent(p0);
        run.SubpathStartX = p0.X;
        run.SubpathStartY = p0.Y;
        break;
    }

    // Painting and clipping.
    case Op::S:
    case Op::s:
    case Op::f:
    case Op::F:
    case Op::fStar:
    case Op::B:
    case Op::BStar:
    case Op::b:
    case Op::bStar:
        Paint(run, op);
        break;
    // n applies a pending clip on both canvases, then discards the path without painting it.
    case Op::n:
        if (run.Raster) run.Raster->EndPathNoPaint();
        if (run.PostScript) {
            if (run.PostScriptClip) run.PostScript->Clip(run.PostScriptClip == 2);
            run.PostScriptClip = 0;
            run.PostScript->NewPathDirect();
        }
        run.PathOpen = false;
        break;
    // W and W* only mark the clip as pending. It takes effect when the path ends, whether by
    // painting or by n.
    case Op::W:
        if (run.Raster) run.Raster->SetClipPending(1);
        if (run.PostScript) run.PostScriptClip = 1;
        break;
    case Op::WStar:
        if (run.Raster) run.Raster->SetClipPending(2);
        if (run.PostScript) run.PostScriptClip = 2;
        break;

    // Colour.
    case Op::CS:
    // The name is popped even under d1, so the operand stack stays consistent. It is resolved
    // against the run's resources into the colour layer's encoded name.
    case Op::cs: {
        const std::string_view name = st.PopText();
        if (run.UncolouredGlyph) break;
        std::string space = FColorSpaces.ResolveColorSpace(name, run.Resources);
        (op == Op::CS ? gs.StrokeColorSpace : gs.FillColorSpace) = std::move(space);
        break;
    }
    case Op::G:
    case Op::g:
    case Op::RG:
    case Op::rg:
    case Op::K:
    case Op::k:
    case Op::SC:
    case Op::SCN:
    case Op::sc:
    case Op::scn:
        SetColour(run, op);
        break;
    case Op::sh:
        PaintShading(run, st.PopText());
        break;

    // Text state.
    case Op::BT:
        // BT resets both text matrices to identity. ET leaves them, since they live in the
        // graphics state.
        gs.TextMatrix = gs.TextLineMatrix = TPDFMatrix::Identity();
        break;
    case Op::ET:
        break;
    case Op::Tc:
        gs.CharSpacing = st.PopNumber();
        break;
    case Op::Tw:
        gs.WordSpacing = st.PopNumber();
        break;
    case Op::Tz:
        // The horizontal scaling is stored as given, in percent, where 100 is unscaled.
        gs.HorizontalScaling = st.PopNumber();
        break;
    case Op::TL:
        gs.Leading = st.PopNumber();
        break;
    case Op::Ts:
        gs.Rise = st.PopNumber();
        break;
    case Op::Tr:
        gs.TextRenderMode = st.PopInteger();
        break;
    // The size is on top of the stack, above the name. The font is selected straight away through
    // the hook.
    case Op::Tf: {
        gs.FontSize = st.PopNumber();
        gs.FontName = std::string(st.PopText());
        SelectFontFromState(run);
        break;
    }
    case Op::Td: {
        const double ty = st.PopNumber(), tx = st.PopNumber();
        MoveText(gs, tx, ty);
        break;
    }
    // The leading is set to -ty, so "0 -14 TD" gives a leading of 14.
    case Op::TD: {
        const double ty = st.PopNumber(), tx = st.PopNumber();
        gs.Leading = -ty;
        MoveText(gs, tx, ty);
        break;
    }
    // Tm replaces both matrices outright; it does not concatenate with them.
    case Op::Tm: {
        const TPDFMatrix m = PopMatrix(st);
        gs.TextMatrix = gs.TextLineMatrix = m;
        break;
    }
    // T* is Td with (0, -leading): a leading of 14 moves the line down by 14.
    case Op::TStar:
        MoveText(gs, 0, -gs.Leading);
        break;

    // Text showing.
    case Op::Tj:
        // With an empty stack, Tj hands ShowText an empty list, whereas TJ below skips the call.
        ShowText(run, st.PopTop(1));
        break;
    case Op::TJ: {
        const auto elements = st.PopTop(run.ArrayCount);
        run.ArrayCount = 0;
        if (!elements.empty()) ShowText(run, elements);
        break;
    }
    case Op::Quote:
        MoveText(gs, 0, -gs.Leading);
        ShowText(run, st.PopTop(1));
        break;
    // The operands are "aw ac string": the string is popped first, then the character spacing,
    // then the word spacing.
    case Op::DoubleQuote: {
        MoveText(gs, 0, -gs.Leading);
        const std::string_view text = st.PopText();
        gs.CharSpacing = st.PopNumber();
        gs.WordSpacing = st.PopNumber();
        ShowText(run, {text});
        break;
    }
    case Op::d1:
        run.UncolouredGlyph = true;
        break;

    // XObjects, inline images, marked content.
    case Op::BI:
        DrawInlineImage(run);
        break;
    case Op::Do:
        DrawXObject(run, st.PopText());
        break;
    case Op::BMC:
        BeginMarkedContent(run, st.PopText(), {});
        break;
    // The properties operand was pushed last, so it is popped before the tag.
    case Op::BDC: {
        const std::string_view properties = st.PopText();
        BeginMarkedContent(run, st.PopText(), properties);
        break;
    }
    case Op::EMC:
        EndMarkedContent(run);
        break;

    // Arrays do not nest: the first "]" ends one.
    case Op::ArrayStart: {
        std::size_t count = 0;
        for (std::string_view tok = run.Tokens.Next(); !tok.empty() && tok != "]"; tok = run.Tokens.Next()) {
            st.Push(tok);
            ++count;
        }
        // The count is consumed by d or TJ. For "[(A) -120 (B)] TJ" it is 3.
        run.ArrayCount = count;
        break;
    }
    }
}

} // namespace corvane
