// Page set-up and the content loop of the interpreter.
#include "filters/VarnelPDFLibraryFilters.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include "objects/VarnelPDFLibraryMath.h"
#include "pages/VarnelPDFLibraryPageTree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_set>
#include <utility>

namespace corvane {

namespace {

// Device coordinates stay within this; far beyond any bitmap, safe for squares.
constexpr double kCoordinateBound = 1e12;

double SafeCoordinate(double v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kCoordinateBound, kCoordinateBound);
}

TPDFMatrix Translation(double x, double y) {
    return {1, 0, 0, 1, x, y};
}

// m := step then m.
void Prepend(TPDFMatrix& m, const TPDFMatrix& step) {
    ConcatMatrix(m, step, m);
}

// A box of four finite numbers, normalised; false when the value is no such box.
bool ReadBox(TPDFObject* obj, double box[4]) {
    auto* array = PDFCast<TPDFArray>(PDFResolve(obj));
    if (!array || array->Count() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        auto* number = PDFCast<TPDFNumeric>(array->ResolvedItem(i));
        if (!number || !std::isfinite(number->Value())) return false;
        v[i] = number->Value();
    }
    box[0] = std::min(v[0], v[2]);
    box[1] = std::min(v[1], v[3]);
    box[2] = std::max(v[0], v[2]);
    box[3] = std::max(v[1], v[3]);
    return true;
}

// Ceiling of size x resolution / 72 as the page set-up computes it, saturated.
std::int64_t RasterSide(double size, double resolution, bool ceiling) {
    const double exact = size * resolution / 72;
    std::int64_t n = RoundToInt64(exact);
    if (ceiling && static_cast<double>(n) * 72 < size * resolution) ++n;
    return n;
}

std::int32_t SideOrThrow(std::int64_t n) {
    if (n < 1) n = 1;
    if (n > PDFLimits().MaxPixelsPerSide)
        throw EPDFLimitExceeded("Output of " + std::to_string(n) + " pixels per side exceeds the limit of " +
                                std::to_string(PDFLimits().MaxPixelsPerSide));
    return static_cast<std::int32_t>(n);
}

// The owner of a text: a page, a Type 3 font dictionary, a stream or a string.
bool IsPageOwner(TPDFObject* owner, const std::string* contentText) {
    return PDFCast<TPDFDictionary>(owner) && !contentText;
}

} // namespace

// ---------------------------------------------------------------- construction

TPDFRenderer::TRun::TRun(TPDFGenericCanvas& canvas, std::string text)
    : Canvas(canvas), Raster(dynamic_cast<TPDFPicasso*>(&canvas)),
      PostScript(dynamic_cast<TPDFPostScriptCanvas*>(&canvas)), Text(std::move(text)), Tokens(Text) {}

TPDFRenderer::TPDFRenderer(TPDFFontCollection* fonts, TPDFImageCollection* images)
    : FFonts(fonts), FColorSpaces(&FColorManager), FImageCache(images ? *images : FOwnImageCache) {
    FColorSpaces.OnFindPattern = [this](const std::string& name) { return FindPattern(name); };
}

TPDFRenderer::~TPDFRenderer() {
    ReleasePageObjects();
}

void TPDFRenderer::ReleasePageObjects() {
    if (&FImageCache == &FOwnImageCache) FImageCache.Clear();
    FColorSpaces.ReleasePageObjects();
    FPatternBySource.clear();
    FPatterns.clear();
}

// ---------------------------------------------------------------- helpers

TPDFObject* TPDFRenderer::ResolveObject(TPDFObject* obj) const {
    if (Resolver) {
        // A bounded walk: a reference may name another reference.
        for (int i = 0; i < 32; ++i) {
            auto* ref = PDFCast<TPDFIndRef>(obj);
            if (!ref) return obj;
            obj = Resolver(ref);
        }
        return PDFCast<TPDFIndRef>(obj) ? nullptr : obj;
    }
    return PDFResolve(obj);
}

TPDFObject* TPDFRenderer::InheritedEntry(TPDFDictionary* page, std::string_view key) const {
    // The page tree's /Parent walk: cycle-safe and bounded by the page-tree depth limit.
    return TPDFPageTree::InheritedAttribute(page, key, std::nullopt, Resolver ? &Resolver : nullptr);
}

TPDFPoint TPDFRenderer::DevicePoint(double x, double y) const {
    TPDFPoint p = CanvasMode == TPDFCanvasMode::EPS ? TPDFPoint{x, y} : TransformPoint(CTM, {x, y});
    return {SafeCoordinate(p.X), SafeCoordinate(p.Y)};
}

TPDFPageArea TPDFRenderer::ComputePageArea() const {
    TPDFPageArea area;
    double media[4] = {0, 0, 612, 792};
    double box[4] = {0, 0, 612, 792};
    if (PageDictionary) {
        ReadBox(InheritedEntry(PageDictionary, "MediaBox"), media);
        static const char* const names[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
        const int index = PageBoxIndex >= 1 && PageBoxIndex <= 5 ? PageBoxIndex : 2;
        // The chosen box, then CropBox, then MediaBox.
        bool found = ReadBox(InheritedEntry(PageDictionary, names[index - 1]), box);
        if (!found && index >= 3) found = ReadBox(InheritedEntry(PageDictionary, "CropBox"), box);
        if (!found) std::copy(media, media + 4, box);
    }
    area.X0 = std::max(box[0], media[0]);
    area.Y0 = std::max(box[1], media[1]);
    area.X1 = std::min(box[2], media[2]);
    area.Y1 = std::min(box[3], media[3]);
    area.Width = area.X1 - area.X0;
    area.Height = area.Y1 - area.Y0;
    // Boxes that do not overlap leave nothing: render one point, as for an empty box.
    if (!(area.Width > 0)) area.Width = 1;
    if (!(area.Height > 0)) area.Height = 1;
    int rotate = 0;
    if (PageDictionary)
        if (auto* r = PDFCast<TPDFNumeric>(InheritedEntry(PageDictionary, "Rotate"))) rotate = r->AsInteger();
    int r = ((rotate / 90) % 4) * 90;
    if (r < 0) r += 360;
    area.Rotation = r;
    return area;
}

void TPDFRenderer::SetUpBaseTransformation(std::int32_t w, std::int32_t h) {
    (void)w;
    (void)h;
    const double s = Resolution / 72;
    const double aw = Area.Width, ah = Area.Height;
    CTM = TPDFMatrix::Identity();
    if (CanvasMode != TPDFCanvasMode::Printer) {
        // The page's top edge on the bitmap's top edge, as other readers place it: the
        // part of a pixel that rounding the size up adds is left at the bottom.
        const double top = (Area.Rotation == 90 || Area.Rotation == 270 ? aw : ah) * s;
        Prepend(CTM, {s, 0, 0, -s, 0, top});
    } else {
        const TPDFPrinterPage& p = PrinterPage;
        double W = p.PrintableWidth, H = p.PrintableHeight;
        double ox = p.OffsetX, oy = p.OffsetY;
        double pw = aw, ph = ah;
        if (Area.Rotation == 90 || Area.Rotation == 270) std::swap(pw, ph);
        if (p.PreviewBitmap) Prepend(CTM, Translation(ox, oy));
        if (p.Scaling == 0) {
            W = p.PhysicalWidth;
            H = p.PhysicalHeight;
        } else {
            ox = oy = 0;
        }
        if (p.AutoRotateCenter && ((pw > ph && W < H) || (pw < ph && H < W))) {
            int r = Area.Rotation + (p.RotateCounterClockwise ? -90 : 90);
            Area.Rotation = ((r % 360) + 360) % 360;
            std::swap(pw, ph);
        }
        Prepend(CTM, Translation(-ox, -oy));
        Prepend(CTM, {s, 0, 0, -s, 0, 0});
        double k = 1;
        if (p.Scaling == 1 || p.Scaling == 2) {
            k = std::min(W * 72 / Resolution / pw, H * 72 / Resolution / ph);
            if (p.Scaling == 2) k = std::min(k, 1.0);
            if (!std::isfinite(k) || k <= 0) k = 1;
        }
        if (k != 1) Prepend(CTM, {k, 0, 0, k, 0, 0});
        Prepend(CTM, Translation(0, -ph));
        if (p.AutoRotateCenter) {
            const double dx = (pw * k - W * 72 / Resolution) * 0.5;
            const double dy = (ph * k - H * 72 / Resolution) * 0.5;
            Prepend(CTM, Translation(-dx / k, dy / k));
        }
    }
    switch (Area.Rotation) {
    case 90:
        Prepend(CTM, {0, -1, 1, 0, 0, aw});
        break;
    case 180:
        Prepend(CTM, {-1, 0, 0, -1, aw, ah});
        break;
    case 270:
        Prepend(CTM, {0, 1, -1, 0, ah, 0});
        break;
    default:
        break;
    }
    Prepend(CTM, Translation(-Area.X0, -Area.Y0));
}

// ---------------------------------------------------------------- RenderPage

void TPDFRenderer::PrepareColourObjects() {
    FColorManager.ExactCMYK = Settings.ExactCMYK != 0;
    FColorSpaces.Context.Manager = &FColorManager;
    FColorSpaces.Context.Resolver = Resolver;
    FColorSpaces.Context.BeforeStreamRead = BeforeStreamRead;
    FColorSpaces.Context.AfterStreamRead = AfterStreamRead;
}

void TPDFRenderer::RenderPage() {
    const bool bufferWhite = std::exchange(PageBufferWhite, false);
    ErrorText.clear();
    OutputWidth = OutputHeight = 0;
    if (!(Resolution > 0) || !std::isfinite(Resolution)) Resolution = 1;
    if (CanvasMode == TPDFCanvasMode::TextFunnel) Resolution = 72;
    PrepareColourObjects();
    FContext = {};
    try {
        Area = ComputePageArea();
        const bool swapped = Area.Rotation == 90 || Area.Rotation == 270;
        const double w = swapped ? Area.Height : Area.Width;
        const double h = swapped ? Area.Width : Area.Height;

        if (CanvasMode == TPDFCanvasMode::EPS || CanvasMode == TPDFCanvasMode::TextFunnel) {
            // No drawing target yet for EPS text and the text funnel: an inert canvas
            // runs the content in page coordinates.
            CTM = TPDFMatrix::Identity();
            OutputWidth = SaturateCast<std::int32_t>(RoundHalfEven(Area.X1) + 1);
            OutputHeight = SaturateCast<std::int32_t>(RoundHalfEven(Area.Y1) + 1);
            if (CanvasMode == TPDFCanvasMode::EPS && PostScriptTarget) {
                // Unrotated, in page space: the page's own box is the bounding box (one point
                // when the boxes do not overlap: an inverted box stops PostScript readers).
                PostScriptTarget->BeginEPSPage(Area.X0, Area.Y0, Area.X0 + Area.Width,
                                               Area.Y0 + Area.Height);
                BaseCTM = CTM;
                RunContent(*PostScriptTarget, PageDictionary);
                PostScriptTarget->EndEPSPage();
                return;
            }
            TPDFPicasso inert;
            BaseCTM = CTM;
            RunContent(CanvasMode == TPDFCanvasMode::TextFunnel && TextCanvas ? *TextCanvas : inert,
                       PageDictionary);
            return;
        }

        if (CanvasMode == TPDFCanvasMode::Printer && PrinterPage.Document) {
            RenderPrinterPage(h);
            return;
        }

        std::int32_t W, H;
        if (CanvasMode == TPDFCanvasMode::Printer) {
            Settings.HighQuality = 1;
            W = SideOrThrow(PrinterPage.PrintableWidth);
            H = SideOrThrow(PrinterPage.PrintableHeight);
        } else {
            // Metafiles are sized to the rounded size, everything else to the ceiling.
            const bool ceiling = CanvasMode != TPDFCanvasMode::WindowsMetafile && CanvasMode != TPDFCanvasMode::EnhancedMetafile;
            W = SideOrThrow(RasterSide(w, Resolution, ceiling));
            H = SideOrThrow(RasterSide(h, Resolution, ceiling));
        }
        std::uint64_t pixels = static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H);
        if (pixels > PDFLimits().MaxPixels)
            throw EPDFLimitExceeded("Output of " + std::to_string(W) + " x " + std::to_string(H) +
                                    " pixels exceeds the limit");
        OutputWidth = W;
        OutputHeight = H;
        // Drawn in place as Cairo's 32-bit layout; the writers take 24 bits from it. The
        // memory of the last page is reused.
        const bool sameBuffer = FBitmap.Width() == W && FBitmap.Height() == H && FBitmap.BitsPerPixel() == 32;
        FBitmap.Reshape(W, H, 32);
        FBitmap.SetAlphaIgnored(true);
        FBitmap.SetResolution(Resolution);
        if (!(bufferWhite && sameBuffer)) FBitmap.Fill(0xFFFFFF); // the white background
        SetUpBaseTransformation(W, H);

        std::unique_ptr<TPDFPicasso> canvas =
            CanvasFactory ? CanvasFactory() : std::make_unique<TPDFPicasso>();
        canvas->SetCollectPathPoints(Settings.CollectPathPoints != 0);
        canvas->SetAreaHeight(h);
        canvas->AttachGdiPlus(FBitmap, Settings);
        canvas->TakeGlyphMaskStore(std::move(PageGlyphMasks));
        BaseCTM = CTM;
        RunContent(*canvas, PageDictionary);
        canvas->Flush();
        PageGlyphMasks = canvas->GlyphMaskStore();
    } catch (const std::exception& e) {
        ErrorText = std::string("Rendering exception: ") + e.what();
    }
}

// The printer's page: drawn as vectors on the page the printer path opened, in device
// pixels whose origin is the printable area's top-left corner. No page bitmap is made.
void TPDFRenderer::RenderPrinterPage(double areaHeight) {
    Settings.HighQuality = 1;
    const std::int32_t W = SideOrThrow(PrinterPage.PrintableWidth);
    const std::int32_t H = SideOrThrow(PrinterPage.PrintableHeight);
    OutputWidth = W;
    OutputHeight = H;
    SetUpBaseTransformation(W, H);
    std::unique_ptr<TPDFPicasso> canvas = CanvasFactory ? CanvasFactory() : std::make_unique<TPDFPicasso>();
    canvas->SetCollectPathPoints(Settings.CollectPathPoints != 0);
    canvas->SetAreaHeight(areaHeight);
    canvas->AttachVectorPage(*PrinterPage.Document, Resolution, PrinterPage.OffsetX, PrinterPage.OffsetY,
                             Settings);
    // The printable area starts white, as on every other target.
    canvas->SetFillColor(0xFFFFFF);
    canvas->SetFillRule(1);
    canvas->NewPath();
    canvas->MoveTo(0, 0);
    canvas->LineTo(W, 0);
    canvas->LineTo(W, H);
    canvas->LineTo(0, H);
    canvas->ClosePath();
    canvas->FillPath();
    BaseCTM = CTM;
    RunContent(*canvas, PageDictionary);
    canvas->Flush();
}

// ---------------------------------------------------------------- content

std::string TPDFRenderer::ReadStream(TPDFStream* stream, const TPDFIndRef* reference, std::size_t budget) const {
    if (BeforeStreamRead) BeforeStreamRead(stream, reference);
    std::string data;
    TPDFDecodeEnd end = TPDFDecodeEnd::Complete;
    try {
        data = DecodeStream(*stream, Resolver ? &Resolver : nullptr, budget, end);
    } catch (...) {
        if (AfterStreamRead) AfterStreamRead(stream, reference);
        throw;
    }
    if (AfterStreamRead) AfterStreamRead(stream, reference);
    // Cut-short or lost content is not drawn as if it were the page: the render says why.
    if (end == TPDFDecodeEnd::OutOfMemory) throw std::bad_alloc();
    if (end == TPDFDecodeEnd::LimitReached)
        throw EPDFLimitExceeded("Page content exceeds " + std::to_string(PDFLimits().MaxDecodedStreamBytes) +
                                " bytes");
    return data;
}

std::string TPDFRenderer::ContentOf(TPDFObject* owner, const std::string* contentText) const {
    if (contentText) return *contentText;
    if (auto* string = PDFCast<TPDFString>(owner)) return string->Bytes();
    const std::size_t bound = PDFLimits().MaxDecodedStreamBytes;
    if (auto* stream = PDFCast<TPDFStream>(owner)) return ReadStream(stream, nullptr, bound);
    auto* page = PDFCast<TPDFDictionary>(owner);
    if (!page) return {};
    TPDFObject* contents = page->GetValue("Contents", false);
    auto* reference = PDFCast<TPDFIndRef>(contents);
    contents = ResolveObject(contents);
    if (auto* stream = PDFCast<TPDFStream>(contents)) return ReadStream(stream, reference, bound);
    auto* array = PDFCast<TPDFArray>(contents);
    if (!array) return {};
    // The streams share the bound of one stream (one stream listed many times must not
    // multiply past it): each is decoded only as far as what is left of it.
    std::string text;
    for (int i = 0; i < array->Count(); ++i) {
        TPDFObject* item = array->Item(i);
        auto* stream = PDFCast<TPDFStream>(ResolveObject(item));
        if (!stream) continue;
        const std::size_t used = text.empty() ? 0 : text.size() + 1; // with the separating space
        if (used >= bound) throw EPDFLimitExceeded("Page content exceeds " + std::to_string(bound) + " bytes");
        std::string data = ReadStream(stream, PDFCast<TPDFIndRef>(item), bound - used);
        if (data.empty()) continue;
        if (text.empty()) {
            text = std::move(data);
            continue;
        }
        // Grown at most to the bound: a doubling past it would hold twice the bound.
        const std::size_t need = text.size() + 1 + data.size();
        if (need > text.capacity()) text.reserve(std::min(std::max(need, text.capacity() * 2), bound));
        text += ' ';
        text += data;
    }
    return text;
}

TPDFDictionary* TPDFRenderer::ResourcesOf(TPDFObject* owner, const std::string* contentText) const {
    TPDFDictionary* caller = FallbackResources ? FallbackResources : FResources;
    if (auto* dict = PDFCast<TPDFDictionary>(owner)) {
        if (!contentText) return PDFCast<TPDFDictionary>(InheritedEntry(dict, "Resources"));
        if (auto* own = PDFCast<TPDFDictionary>(ResolveObject(dict->GetValue("Resources", false))))
            return own;
        return FResources; // a Type 3 glyph: the resources in force in its caller
    }
    if (auto* stream = PDFCast<TPDFStream>(owner)) {
        TPDFDictionary* d = stream->Dictionary();
        if (!d) return nullptr;
        if (auto* own = PDFCast<TPDFDictionary>(ResolveObject(d->GetValue("Resources", false)))) return own;
        const std::string type = d->GetName("Type");
        return type.empty() || type == "XObject" ? caller : nullptr;
    }
    return nullptr;
}

void TPDFRenderer::StopRender(const std::string& reason) {
    if (FContext.StopReason.empty()) FContext.StopReason = reason;
    throw EPDFLimitExceeded(FContext.StopReason);
}

void TPDFRenderer::RunContent(TPDFGenericCanvas& canvas, TPDFObject* owner, const std::string* contentText) {
    ErrorText.clear();
    if (FContext.Nesting == 0) {
        FContext = {}; // a new page render (or a direct call)
        // Text before any Tf shows nothing, not the font another page left selected.
        if (FFonts) FFonts->DeselectFont();
    }
    struct TNesting {
        TPDFRenderContext& Context;
        TPDFDictionary*& Resources;
        TPDFDictionary* SavedResources;
        ~TNesting() {
            --Context.Nesting;
            Resources = SavedResources;
        }
    } nesting{FContext, FResources, FResources};
    ++FContext.Nesting;

    std::unique_ptr<TRun> run;
    try {
        if (!FContext.StopReason.empty()) StopRender(FContext.StopReason);
        if (FContext.Nesting > PDFLimits().MaxRenderNesting + 1)
            StopRender("Nesting of forms, glyphs, patterns and appearances exceeds " +
                       std::to_string(PDFLimits().MaxRenderNesting));
        TPDFDictionary* resources = ResourcesOf(owner, contentText);
        const bool page = IsPageOwner(owner, contentText);
        run = std::make_unique<TRun>(canvas, ContentOf(owner, contentText));
        run->Owner = owner;
        run->Resources = resources;
        FResources = resources;
        if (page) DrawPageAnnotations(*run, 1);
        if (UsePresetState) {
            run->State = PresetState;
            UsePresetState = false;
            run->UncolouredGlyph = PresetUncoloured;
        }
        PresetUncoloured = false;
        run->State.SavedCTM = CTM;
        run->PatternBase = CTM;
        run->State.TextMatrix = run->State.TextLineMatrix = TPDFMatrix::Identity();
        // The clip in force before the content, so that one the content leaves open
        // does not reach the annotations drawn over it.
        const int baseClip = page && run->Raster ? run->Raster->SaveClip() : 0;
        if (!(Settings.FormFieldsOnly && !DrawingAppearance)) ExecuteLoop(*run);
        if (page) {
            if (run->Raster) run->Raster->RestoreClip(baseClip);
            if (ErrorText.empty()) DrawPageAnnotations(*run, 0);
        }
    } catch (const std::exception& e) {
        ErrorText = std::string("Rendering exception: ") + e.what() + "\r\nToken position " +
                    std::to_string(run ? run->Tokens.TokenPosition() : 0);
    }
}

void TPDFRenderer::ExecuteLoop(TRun& run) {
    const std::size_t length = run.Text.size();
    const std::uint64_t budget = PDFLimits().MaxOperatorsPerPage;
    for (;;) {
        if (OnProgress && length > 0) {
            const auto p = static_cast<int>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(run.Tokens.Offset() + 1) * 100 / length, 100));
            if (p > run.ProgressSent) {
                run.ProgressSent = p;
                OnProgress(p);
            }
        }
        std::string_view token = run.Tokens.Next();
        if (token.empty()) break;
        // A plain decimal (most tokens) names no operator.
        const double number = run.Tokens.Number();
        const TPDFContentOp op = number == number ? TPDFContentOp::None : ContentOperatorOf(token);
        if (op == TPDFContentOp::None) {
            run.Stack.Push(token, number);
            continue;
        }
        if (!FContext.StopReason.empty()) StopRender(FContext.StopReason);
        if (++FContext.Operators > budget)
            StopRender("Operator budget of " + std::to_string(budget) + " per page exceeded");
        Execute(run, op);
    }
}

} // namespace corvane
