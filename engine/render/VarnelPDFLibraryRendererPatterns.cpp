// Patterns and shadings of the interpreter: finding them in the resources, the sh
// operator, fill brushes, and tiling cells drawn by a second renderer.
#include "render/VarnelPDFLibraryRenderer.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

// A budget-starved cell still gets this many bytes (a 16 x 16 cell).
constexpr std::uint64_t kStarvedCellBytes = 16 * 16 * 4;

} // namespace

TNPLPattern* TPDFRenderer::FindPattern(std::string_view name) {
    if (!FResources || name.size() < 2) return nullptr;
    const std::string_view key = name.substr(1);
    TPDFObject* entry = nullptr;
    TPDFObject* value = nullptr;
    for (const char* category : {"Pattern", "Shading"}) {
        auto* dict = PDFCast<TPDFDictionary>(ResolveObject(FResources->GetValue(category, false)));
        if (!dict) continue;
        entry = dict->GetValue(key, false);
        value = ResolveObject(entry);
        if (value) break;
    }
    auto* stream = PDFCast<TPDFStream>(value);
    TPDFDictionary* source = stream ? stream->Dictionary() : PDFCast<TPDFDictionary>(value);
    if (!source) return nullptr;
    if (auto it = FPatternBySource.find(source); it != FPatternBySource.end()) return it->second;

    TPDFColorSpaceContext context = FColorSpaces.Context;
    if (!context.Manager) context.Manager = &FColorManager;
    auto pattern = std::make_unique<TNPLPattern>(context);
    pattern->LoadPattern(source, stream, PDFCast<TPDFIndRef>(entry));
    // Samples cost an evaluation each and stay for the page: both are bounded.
    const std::uint64_t samples = pattern->GradientSamples.size();
    FContext.Operators += samples;
    FContext.GradientSamples += samples;
    if (FContext.GradientSamples > PDFLimits().MaxGradientSamples && samples > 2) {
        auto& s = pattern->GradientSamples;
        s = {s.front(), s.back()};
    }
    TNPLPattern* found = pattern.get();
    FPatterns.push_back(std::move(pattern));
    FPatternBySource[source] = found;
    return found;
}

void TPDFRenderer::PaintShading(TRun& run, std::string_view operand) {
    TPDFGraphicsState& gs = run.State;
    gs.FillColorSpace = "Pattern:" + std::string(operand);
    SetColour(run, TPDFContentOp::sc); // finds the shading, as a fill colour operator would
    // An unknown shading paints nothing (the colour logic chose white, which would wipe
    // out the clip area).
    if (!gs.FillPattern || !run.Raster) return;
    TPDFPicasso* canvas = run.Raster;
    canvas->SetFillRule(1);
    canvas->SetFillAlpha(ClampDouble(gs.FillAlpha, 0, 1));
    canvas->SetBlendMode(gs.BlendMode);
    canvas->SetFillColor(gs.FillRGB);
    // A shading of sh lives in the current user space.
    UseFillPattern(run, *gs.FillPattern, CTM);
    if (run.ContentVisible) run.Raster->FillClipWithPattern();
}

void TPDFRenderer::UseFillPattern(TRun& run, TNPLPattern& pattern, const TPDFMatrix& base) {
    TPDFPicasso* canvas = run.Raster;
    if (!canvas) return;
    if (pattern.BrushKind == TPDFPatternBrush::BrushTiling) PrepareTilingCell(pattern, base, run.State.FillRGB);
    canvas->SetMatrix(base);
    canvas->SetFillPattern(&pattern);
}

void TPDFRenderer::PrepareTilingCell(TNPLPattern& pattern, const TPDFMatrix& base, std::int32_t colour) {
    const std::int32_t key = pattern.PaintType == 2 ? (colour & 0xFFFFFF) : -1;
    if (auto cell = pattern.FindCell(key)) {
        pattern.CellImage = cell;
        return;
    }
    auto none = std::make_shared<const TPDFBitmap>(); // no brush, and no second try
    if (!pattern.TilingUsable() ||
        std::find(FPatternChain.begin(), FPatternChain.end(), pattern.SourceDictionary) != FPatternChain.end()) {
        pattern.KeepCell(key, none);
        pattern.CellImage = none;
        return;
    }
    // One period of the pattern: XStep x YStep from the box's corner.
    const double x0 = pattern.CellBox[0], y0 = pattern.CellBox[1];
    const double cw = pattern.StepX, ch = pattern.StepY;
    TPDFMatrix toDevice;
    ConcatMatrix(toDevice, pattern.PatternTransform, base);
    const double kx = std::hypot(toDevice.A, toDevice.B), ky = std::hypot(toDevice.C, toDevice.D);
    const std::uint64_t used = FContext.PatternCellBytes, limit = PDFLimits().MaxPatternCellBytes;
    const std::uint64_t budget = used < limit ? std::max(limit - used, kStarvedCellBytes) : kStarvedCellBytes;
    std::int32_t w = 0, h = 0;
    if (!ChooseCellPixels(cw, ch, kx, ky, budget, w, h)) {
        pattern.KeepCell(key, none);
        pattern.CellImage = none;
        return;
    }
    std::shared_ptr<TPDFBitmap> cell =
        RenderPatternCell(pattern, x0, y0, cw, ch, w, h, pattern.PaintType == 2 ? (colour & 0xFFFFFF) : -1);
    FContext.PatternCellBytes += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4;
    // Cell pixels to pattern space: the top row is the period's upper edge.
    pattern.CellToPattern = {cw / w, 0, 0, -ch / h, x0, y0 + ch};
    pattern.UseCellToPattern = true;
    pattern.CellScale = kx > 0 ? cw * kx / w : 1;
    std::shared_ptr<const TPDFBitmap> kept = cell ? std::shared_ptr<const TPDFBitmap>(cell) : none;
    pattern.KeepCell(key, kept);
    pattern.CellImage = kept;
}

std::shared_ptr<TPDFBitmap> TPDFRenderer::RenderPatternCell(TNPLPattern& pattern, double x0, double y0, double cw,
                                                            double ch, std::int32_t w, std::int32_t h,
                                                            std::int32_t uncolouredRGB) {
    if (!pattern.SourceStream || w < 1 || h < 1 || !(cw > 0) || !(ch > 0)) return nullptr;
    TPDFRenderer cell(FFonts);
    cell.Resolution = 72.0 * w / cw;
    cell.CanvasMode = TPDFCanvasMode::Bitmap;
    cell.PageDictionary = PageDictionary;
    cell.PageBoxIndex = PageBoxIndex;
    cell.Settings = Settings;
    cell.OCGStates = OCGStates;
    cell.Resolver = Resolver;
    cell.BeforeStreamRead = BeforeStreamRead;
    cell.AfterStreamRead = AfterStreamRead;
    cell.PrepareColourObjects();
    // The bounds of this render go on in the cell's: nesting, operators, cell memory.
    cell.FContext = FContext;
    cell.FPatternChain = FPatternChain;
    cell.FPatternChain.push_back(pattern.SourceDictionary);

    cell.FBitmap.Reshape(w, h, 32);
    cell.FBitmap.SetAlphaIgnored(true);
    cell.FBitmap.SetResolution(cell.Resolution);
    cell.FBitmap.Fill(0xFFFFFF); // the cell is opaque
    cell.CTM = {1, 0, 0, 1, -x0, -y0};
    ConcatMatrix(cell.CTM, cell.CTM, {w / cw, 0, 0, -h / ch, 0, static_cast<double>(h)});
    if (uncolouredRGB >= 0) {
        cell.PresetState = TPDFGraphicsState{};
        cell.PresetState.FillRGB = cell.PresetState.StrokeRGB = uncolouredRGB;
        cell.UsePresetState = true;
        cell.PresetUncoloured = true;
    }
    {
        TPDFPicasso canvas;
        canvas.SetCollectPathPoints(Settings.CollectPathPoints != 0);
        canvas.SetAreaHeight(ch);
        canvas.AttachGdiPlus(cell.FBitmap, Settings);
        cell.BaseCTM = cell.CTM;
        cell.RunContent(canvas, pattern.SourceStream);
        canvas.Flush();
    }
    // What the cell spent counts for this render; a bound it crossed ends this render too.
    FContext.Operators = cell.FContext.Operators;
    FContext.PatternCellBytes = cell.FContext.PatternCellBytes;
    FContext.GradientSamples = cell.FContext.GradientSamples;
    if (FContext.StopReason.empty()) FContext.StopReason = cell.FContext.StopReason;

    auto out = std::make_shared<TPDFBitmap>();
    // Only the box holds the cell's content; the rest of the period stays unpainted.
    const double bw = pattern.CellBox[2] - pattern.CellBox[0], bh = pattern.CellBox[3] - pattern.CellBox[1];
    const std::int32_t right = bw >= cw ? w : std::clamp<std::int32_t>(RoundToInt32(bw * w / cw), 0, w);
    const std::int32_t top = bh >= ch ? 0 : std::clamp<std::int32_t>(h - RoundToInt32(bh * h / ch), 0, h);
    // Always a cell with alpha: Cairo repeats an opaque 24-bit texture wrongly in some
    // fills (measured: whole fills came out empty); ARGB ones are drawn right.
    out->SetSize(w, h, 32); // transparent black
    for (std::int32_t y = top; y < h; ++y) {
        const std::uint8_t* src = cell.FBitmap.ScanLine(y);
        std::uint8_t* dst = out->ScanLine(y);
        for (std::int32_t x = 0; x < right; ++x) {
            std::memcpy(dst + 4 * x, src + 4 * x, 3);
            dst[4 * x + 3] = 255;
        }
    }
    return out;
}

} // namespace corvane
