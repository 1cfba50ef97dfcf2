/*
 * Turns pattern and shading dictionaries into brushes for the raster canvas. LoadPattern reads the
 * matrix and then dispatches on PatternType to LoadTiling or LoadShading, or goes straight to
 * LoadShading for a bare shading dictionary that carries ShadingType. LoadShading accepts only
 * axial shadings over an RGB, CMYK, Separation or DeviceN space, and samples the function evenly
 * over the domain into GradientSamples as RGB. LoadTiling normalises the cell box and steps.
 * TilingUsable then gates drawing, ChooseCellPixels sizes the cell bitmap, and FindCell and
 * KeepCell cache drawn cells by colour key. BrushKind stays BrushNone unless a load completes.
 */
#include "colour/VarnelPDFLibraryPattern.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The object is not resolved here, so callers resolve first; anything that is not a name gives
// empty text, and comparisons with family names then fail quietly.
std::string NameOf(TPDFObject* obj) {
    auto* n = PDFCast<TPDFName>(obj);
    return n ? n->Text() : std::string();
}

// Exactly count finite numbers, or false.
bool ReadNumbers(const TPDFColorSpaceContext& context, TPDFObject* obj, int count, double* out) {
    // The array and each item are resolved through the context. On a false return, out may already
    // hold some of the numbers, so callers must not use it.
    auto* array = PDFCast<TPDFArray>(context.Resolve(obj));
    if (!array || array->Count() != count) return false;
    for (int i = 0; i < count; ++i) {
        auto* n = PDFCast<TPDFNumeric>(context.Resolve(array->Item(i)));
        if (!n || !std::isfinite(n->Value())) return false;
        out[i] = n->Value();
    }
    return true;
}

// A NaN or infinite value counts as absent, so a non-finite PatternType or ShadingType takes the
// same path as a missing one.
const TPDFNumeric* NumberOf(const TPDFColorSpaceContext& context, TPDFObject* obj) {
    auto* n = PDFCast<TPDFNumeric>(context.Resolve(obj));
    return n && std::isfinite(n->Value()) ? n : nullptr;
}

// How a shading's colour space turns function outputs into RGB.
struct TShadingSpace {
    // Kind None means no gradient can be made; Components is the number of function outputs
    // LoadShading expects.
    enum class TKind { None, RGB, CMYK, Separation, DeviceN } Kind = TKind::None;
    int Components = 0;
    // At most one of the two converters is filled, matching Kind; the sampling loop calls through
    // it for every sample.
    std::unique_ptr<TPDFSeparationColorSpace> Separation;
    std::unique_ptr<TPDFDeviceNColorSpace> DeviceN;
};

// Only the spaces a gradient can be made of: DeviceRGB, DeviceCMYK, CalRGB, ICCBased
// standing for RGB or CMYK, Separation and DeviceN. Gray, Lab and Indexed spaces give none.
TShadingSpace ShadingSpaceOf(TPDFObject* obj, const TPDFColorSpaceContext& context) {
    TShadingSpace s;
    TPDFObject* space = context.Resolve(obj);
    // A bare name is recognised only for the two device spaces; DeviceGray or any other name
    // leaves Kind None.
    if (auto* n = PDFCast<TPDFName>(space)) {
        if (n->Text() == "DeviceRGB") s.Kind = TShadingSpace::TKind::RGB, s.Components = 3;
        else if (n->Text() == "DeviceCMYK") s.Kind = TShadingSpace::TKind::CMYK, s.Components = 4;
        return s;
    }
    auto* array = PDFCast<TPDFArray>(space);
    if (!array) return s;
    const std::string family = NameOf(context.Resolve(array->Item(0)));
    if (family == "DeviceN") {
        s.DeviceN = std::make_unique<TPDFDeviceNColorSpace>();
        s.DeviceN->Parse(array, context);
        s.Kind = TShadingSpace::TKind::DeviceN;
        // The component count comes from the parsed DeviceN array, so it must be read after Parse.
        s.Components = s.DeviceN->ColorantCount;
    } else if (family == "Separation") {
        s.Separation = std::make_unique<TPDFSeparationColorSpace>();
        s.Separation->Parse(array, context);
        s.Kind = TShadingSpace::TKind::Separation;
        s.Components = 1;
    } else if (family == "ICCBased") {
        // The profile is normally a stream whose dictionary holds the keys; a plain dictionary is
        // read as well.
        TPDFObject* profile = context.Resolve(array->Item(1));
        TPDFDictionary* dict = nullptr;
        if (auto* stream = PDFCast<TPDFStream>(profile)) dict = stream->Dictionary();
        else dict = PDFCast<TPDFDictionary>(profile);
        if (!dict) return s;
        const std::string alternate = NameOf(context.Resolve(dict->GetValue("Alternate", false)));
        if (alternate == "DeviceRGB") {
            s.Kind = TShadingSpace::TKind::RGB, s.Components = 3;
        } else if (alternate == "DeviceCMYK") {
            s.Kind = TShadingSpace::TKind::CMYK, s.Components = 4;
        } else if (alternate.empty()) {
            auto* n = NumberOf(context, dict->GetValue("N", false));
            if (n && n->AsInteger() == 3) s.Kind = TShadingSpace::TKind::RGB, s.Components = 3;
        }
    } else if (family == "CalRGB") {
        // CalRGB values are used as device RGB, with no calibration applied.
        s.Kind = TShadingSpace::TKind::RGB, s.Components = 3;
    }
    return s;
}

// The low byte is red, the next green, the next blue, each scaled to 0..1: 0x00FF00 gives (0, 1,
// 0).
TPDFGradientSample SampleOfPacked(std::int32_t packed) {
    return {(packed & 0xFF) / 255.0, ((packed >> 8) & 0xFF) / 255.0, ((packed >> 16) & 0xFF) / 255.0};
}

// Whole pixels covering size: rounded, plus one when that falls short.
std::int32_t CoveringPixels(double size) {
    // With 12.3, nearbyint gives 12, which is short, so 13 is returned; 0.2 rounds to 0 and then
    // becomes 1. The 1e9 cap keeps the cast within int32.
    double n = std::nearbyint(size);
    if (n < size) n += 1;
    return n < 1 ? 1 : static_cast<std::int32_t>(std::min(n, 1e9));
}

} // namespace

// Example: cw = ch = 4 with kx = ky = 2 gives gx = gy = 8, both under 10, so f = 10 and the cell
// is 80 x 80. With a byteBudget of 10000 the 25600 bytes are too many: s = sqrt(0.390625) = 0.625,
// which gives 50 x 50.
bool ChooseCellPixels(double cw, double ch, double kx, double ky, std::uint64_t byteBudget, std::int32_t& w,
                      std::int32_t& h) {
    const double gx = cw * kx, gy = ch * ky;
    // Written as !(gx > 0) so that NaN, zero and negative sizes are all rejected.
    if (!std::isfinite(gx) || !std::isfinite(gy) || !(gx > 0) || !(gy > 0)) return false;
    const double side = std::max(PDFLimits().MaxPatternCellSide, 1);
    double f = gx < 10 && gy < 10 ? 10 : 1;
    // Taking the minimum with side/gx and side/gy scales both sides by one factor: with side 2000,
    // gx = 5000 and gy = 100, f = 0.4, which gives 2000 x 40.
    f = std::min({f, side / gx, side / gy});
    // Rounding up in CoveringPixels can pass side by a pixel, so each side is clamped again.
    w = std::min(CoveringPixels(gx * f), static_cast<std::int32_t>(side));
    h = std::min(CoveringPixels(gy * f), static_cast<std::int32_t>(side));
    const double bytes = 4.0 * w * h;
    if (bytes > static_cast<double>(byteBudget)) {
        const double s = std::sqrt(static_cast<double>(byteBudget) / bytes);
        // Truncation toward zero keeps w * h * 4 within the budget; the maximum with 1 still
        // leaves a one-pixel cell.
        w = std::max<std::int32_t>(1, static_cast<std::int32_t>(w * s));
        h = std::max<std::int32_t>(1, static_cast<std::int32_t>(h * s));
    }
    return true;
}

void TNPLPattern::LoadPattern(TPDFDictionary* dictionary, TPDFStream* stream, TPDFIndRef* reference) {
    SourceDictionary = dictionary;
    SourceStream = stream;
    SourceReference = reference;
    // Brush and transform are reset first, so a missing dictionary or any failure below leaves no
    // brush and an identity matrix.
    BrushKind = BrushNone;
    PatternTransform = TPDFMatrix::Identity();
    if (!dictionary) return;
    double m[6];
    // A missing or malformed /Matrix keeps the identity.
    if (ReadNumbers(Context, dictionary->GetValue("Matrix", false), 6, m))
        PatternTransform = {m[0], m[1], m[2], m[3], m[4], m[5]};
    // A numeric PatternType marks a pattern dictionary; any type other than 1 or 2 returns with no
    // brush.
    if (auto* type = NumberOf(Context, dictionary->GetValue("PatternType", false))) {
        PatternType = type->AsInteger();
        if (PatternType == 1) {
            LoadTiling(dictionary);
        } else if (PatternType == 2) {
            TPDFObject* shading = Context.Resolve(dictionary->GetValue("Shading", false));
            // A stream's dictionary is read as the shading.
            if (auto* d = PDFCast<TPDFDictionary>(shading)) LoadShading(d);
            else if (auto* s = PDFCast<TPDFStream>(shading)) LoadShading(s->Dictionary());
        }
        return;
    }
    // Without PatternType, a numeric ShadingType marks the dictionary as a shading used directly.
    if (NumberOf(Context, dictionary->GetValue("ShadingType", false))) LoadShading(dictionary);
}

void TNPLPattern::LoadShading(TPDFDictionary* shading) {
    if (!shading) return;
    auto* type = NumberOf(Context, shading->GetValue("ShadingType", false));
    // ShadingType is recorded before the filter below, so non-axial shadings still report their
    // type.
    ShadingType = type ? type->AsInteger() : 0;
    // Axial shadings only; radial, function-based and mesh shadings paint nothing.
    if (ShadingType != 2) return;
    TShadingSpace space = ShadingSpaceOf(shading->GetValue("ColorSpace", false), Context);
    if (space.Kind == TShadingSpace::TKind::None || space.Components <= 0) return;
    // Coords are required as exactly four finite numbers; otherwise the brush stays none.
    if (!ReadNumbers(Context, shading->GetValue("Coords", false), 4, AxisPoints)) return;
    double domain[2];
    // Domain is optional; when it is missing or malformed, ShadingDomain keeps its earlier values,
    // {0, 1} on a fresh pattern.
    if (ReadNumbers(Context, shading->GetValue("Domain", false), 2, domain)) {
        ShadingDomain[0] = domain[0];
        ShadingDomain[1] = domain[1];
    }
    // One function of one input; an array of functions (one per component) is not taken.
    TPDFObject* item = shading->GetValue("Function", false);
    TPDFObject* resolved = Context.Resolve(item);
    // This test rejects an array of functions before BuildFunction is asked to build one.
    if (!PDFCast<TPDFDictionary>(resolved) && !PDFCast<TPDFStream>(resolved)) return;
    try {
        std::unique_ptr<TPDFFunction> function = Context.BuildFunction(item);
        if (!function || function->InputCount() != 1) return;
        const auto components = static_cast<std::size_t>(space.Components);
        TPDFDoubleArray in(1, 0.0), out;
        // When the declared output count differs and is nonzero, the shading is refused. A count
        // of 0 is probed by one evaluation at 0 and accepted when it yields exactly Components
        // values.
        if (function->OutputCount() != space.Components) {
            if (function->OutputCount() != 0) return;
            in[0] = 0;
            function->Evaluate(in, out);
            if (out.size() != components) return;
        }
        // The function's hint, bounded: beyond this the canvas could not show more steps.
        // Evenly spread samples miss the joints of a stitching function and flatten curved
        // ones (exponents other than 1, calculator programs): those take finer steps.
        int hint = function->StepHint();
        auto* exponential = dynamic_cast<TPDFType2Function*>(function.get());
        if (dynamic_cast<TPDFType3Function*>(function.get()) || dynamic_cast<TPDFType4Function*>(function.get()) ||
            (exponential && exponential->N() != 1))
            hint = std::max(hint, CurvedGradientSamples);
        // A hint of 1 becomes 2, a stitching function with hint 10 becomes 256, and a hint of 5000
        // becomes 1024.
        const int n = std::clamp(hint, 2, MaxGradientSamples);
        std::vector<TPDFGradientSample> samples;
        samples.reserve(static_cast<std::size_t>(n));
        TPDFDoubleArray tints;
        const double t0 = ShadingDomain[0], t1 = ShadingDomain[1];
        for (int i = 0; i < n; ++i) {
            // Since n is at least 2, n - 1 is never zero. The end samples land exactly on t0 and
            // t1: with n = 3 over 0..1 the inputs are 0, 0.5 and 1.
            in[0] = t0 + (t1 - t0) * i / (n - 1);
            function->Evaluate(in, out);
            out.resize(components, 0.0); // a stitching part may yield fewer
            TPDFGradientSample c;
            switch (space.Kind) {
            case TShadingSpace::TKind::DeviceN:
                tints.assign(out.begin(), out.end());
                // The converter leaves its result in LastPacked, so each sample is read right
                // after its own conversion.
                ComputeDeviceN(*space.DeviceN, tints, true);
                c = SampleOfPacked(space.DeviceN->LastPacked);
                break;
            case TShadingSpace::TKind::Separation:
                ComputeSeparation(*space.Separation, out[0], true);
                c = SampleOfPacked(space.Separation->LastPacked);
                break;
            case TShadingSpace::TKind::RGB:
                // Non-finite outputs become 0; the values are not clamped to 0..1 here.
                c = {FiniteOr(out[0], 0), FiniteOr(out[1], 0), FiniteOr(out[2], 0)};
                break;
            case TShadingSpace::TKind::CMYK:
                // Without a colour manager, c keeps its default-constructed value.
                if (Context.Manager)
                    Context.Manager->CMYKToRGB(out[0], out[1], out[2], out[3], c.R, c.G, c.B);
                break;
            case TShadingSpace::TKind::None:
                return;
            }
            samples.push_back(c);
        }
        // Samples and brush are set only after every sample succeeded; an early return leaves both
        // as they were before the call.
        GradientSamples = std::move(samples);
        BrushKind = BrushAxial;
    } catch (const EPDFError&) {
        GradientSamples.clear();
        BrushKind = BrushNone; // a function that fails paints nothing
    }
}

void TNPLPattern::LoadTiling(TPDFDictionary* dictionary) {
    auto* tiling = NumberOf(Context, dictionary->GetValue("TilingType", false));
    // TilingType must be a finite number from 1 to 3; otherwise no brush is set and PaintType
    // stays unread.
    if (!tiling || tiling->Value() < 1 || tiling->Value() > 3) return;
    if (auto* paint = NumberOf(Context, dictionary->GetValue("PaintType", false)))
        PaintType = paint->AsInteger() == 2 ? 2 : 1;
    double box[4];
    if (!ReadNumbers(Context, dictionary->GetValue("BBox", false), 4, box)) return;
    // Reversed corners are normalised: [10 20 0 0] becomes (0, 0, 10, 20).
    CellBox[0] = std::min(box[0], box[2]);
    CellBox[1] = std::min(box[1], box[3]);
    CellBox[2] = std::max(box[0], box[2]);
    CellBox[3] = std::max(box[1], box[3]);
    // BrushTiling is set before the steps are read, so zero or negative steps can still reach
    // here; TilingUsable rejects them.
    BrushKind = BrushTiling;
    auto* xstep = NumberOf(Context, dictionary->GetValue("XStep", false));
    auto* ystep = NumberOf(Context, dictionary->GetValue("YStep", false));
    // A missing step defaults to the box's width or height, which makes the cells abut.
    StepX = xstep ? xstep->Value() : CellBox[2] - CellBox[0];
    StepY = ystep ? ystep->Value() : CellBox[3] - CellBox[1];
}

// A tiling brush with no content stream is also unusable, since there is nothing to draw into the
// cell.
bool TNPLPattern::TilingUsable() const {
    // A step of zero or less, or a box without area, would divide by zero: no brush.
    return BrushKind == BrushTiling && SourceStream && StepX > 0 && StepY > 0 && CellBox[2] > CellBox[0] &&
           CellBox[3] > CellBox[1] && std::isfinite(StepX) && std::isfinite(StepY);
}

std::shared_ptr<const TPDFBitmap> TNPLPattern::FindCell(std::int32_t colourKey) const {
    // A linear search over at most MaxColourCells entries. KeepCell does not check for an existing
    // key, and the first entry with a matching key is returned.
    for (const auto& [key, cell] : FCells)
        if (key == colourKey) return cell;
    return nullptr;
}

void TNPLPattern::KeepCell(std::int32_t colourKey, std::shared_ptr<const TPDFBitmap> cell) {
    // Entries are appended in order, so erasing the front drops the cell kept longest ago.
    if (FCells.size() >= MaxColourCells) FCells.erase(FCells.begin());
    FCells.emplace_back(colourKey, std::move(cell));
}

} // namespace corvane
