/*
 * Turns PDF colour operators into a packed RGB value (red in the low byte, blue in bits 16 to 23)
 * and a PostScript colour text for the fill or stroke side. TPDFColorSpaceList::ResolveColorSpace
 * maps an operand through the page resources. Device spaces pass through by name, ICC and
 * calibrated spaces become device names, and Separation, DeviceN, Indexed and Lab arrays are
 * parsed once per array object into owned objects. Each parsed object gets a generated name of
 * prefix plus handle, and SetColor finds the object again by that name, pops its operands
 * last-first and computes the colour through the Compute functions and the shared
 * TPDFSimpleColorManager. Streams read while parsing are bracketed by the context's before and
 * after hooks.
 */
#include "colour/VarnelPDFLibraryColorManagement.h"

#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

// Clamps to 0..1, scales to 255 and rounds half to even, so 0.5 gives 127.5, which rounds to 128.
std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(RoundHalfEven(ClampDouble(v, 0, 1) * 255)); }

// Red goes in the low byte and blue in bits 16 to 23, so (1, 0, 0) packs to 0x0000FF. Out-of-range
// inputs are clamped by ToByte.
std::int32_t Pack(double r, double g, double b) {
    return (static_cast<std::int32_t>(ToByte(b)) << 16) | (static_cast<std::int32_t>(ToByte(g)) << 8) | ToByte(r);
}

// The trailing space lets the next number or operator name follow directly.
void AppendNumber(std::string& out, double v) {
    out += FormatColorNumber(v);
    out += ' ';
}

// Text of a packed colour: r g b setrgbcolor.
std::string RGBTextOfPacked(std::int32_t packed) {
    // Reads the bytes back in red, green, blue order and divides by 255, so a byte of 255 is
    // written as 1.
    std::string s;
    AppendNumber(s, (packed & 0xFF) / 255.0);
    AppendNumber(s, ((packed >> 8) & 0xFF) / 255.0);
    AppendNumber(s, ((packed >> 16) & 0xFF) / 255.0);
    s += "setrgbcolor";
    return s;
}

// A name usable inside a PostScript string.
std::string PostScriptStringText(std::string_view name) {
    std::string s;
    for (char c : name) {
        // Parentheses and backslashes are escaped with a backslash, so A(B) becomes A\(B\).
        if (c == '(' || c == ')' || c == '\\') s += '\\';
        s += c;
    }
    return s;
}

// ICCBased counts as an RGB alternate here, so a three-output tint transform with an ICCBased
// alternate is treated as RGB.
bool IsRGBAlternate(const std::string& s) { return s == "DeviceRGB" || s == "CalRGB" || s == "ICCBased"; }
bool IsGrayAlternate(const std::string& s) { return s == "DeviceGray" || s == "CalGray"; }

// Anything other than a name, including null, gives an empty string.
std::string NameText(TPDFObject* obj) {
    auto* n = PDFCast<TPDFName>(obj);
    return n ? n->Text() : std::string();
}

// Calls the after-hook when the scope ends, even by an exception.
struct THookScope {
    // The after-hook runs only when one is set and holds a callable function.
    const TPDFStreamHook* After = nullptr;
    TPDFStream* Stream = nullptr;
    const TPDFIndRef* Ref = nullptr;
    ~THookScope() {
        if (After && *After) (*After)(Stream, Ref);
    }
};

} // namespace

// ---------------------------------------------------------------- numbers and conversions

std::string FormatColorNumber(double value) { return PDFNumberText(value, 3); }

// The plain formula takes each channel as 1 minus min(1, k + (1 - k) * component); c = 0.5, k =
// 0.2 gives r = 1 - 0.6 = 0.4. The exact polynomial gives 1, 1, 1 for all zeros and r = 0.1373 for
// k = 1 alone. Neither path clamps; PackRGB does that.
void TPDFSimpleColorManager::CMYKToRGB(double c, double m, double y, double k, double& r, double& g, double& b) {
    if (!ExactCMYK) {
        r = 1 - std::min(1.0, k + (1 - k) * c);
        g = 1 - std::min(1.0, k + (1 - k) * m);
        b = 1 - std::min(1.0, k + (1 - k) * y);
        return;
    }
    const double C = c, M = m, Y = y, K = k;
    r = 1 - C - 0.8627 * K - 0.0745 * M + 0.2549 * C * M + 0.8627 * C * K + 0.0784 * M * K - 0.0275 * K * Y +
        0.0039 * M * Y - 0.2588 * C * M * K + 0.0275 * C * K * Y + 0.0275 * C * M * Y + 0.0157 * M * K * Y -
        0.0471 * C * M * K * Y;
    g = 1 - M - 0.8784 * K - 0.051 * Y - 0.3216 * C + 0.2588 * C * K + 0.5138 * C * M + 0.8784 * M * K +
        0.0236 * C * Y + 0.0314 * K * Y + 0.1608 * M * Y - 0.451 * C * M * K + 0.0117 * C * K * Y -
        0.1137 * C * M * Y - 0.1412 * M * K * Y + 0.0784 * C * M * K * Y;
    b = 1 - Y - 0.8745 * K - 0.451 * M - 0.0627 * C + 0.0784 * C * K + 0.0862 * C * M + 0.3255 * M * K +
        0.5176 * C * Y + 0.8745 * K * Y + 0.451 * M * Y - 0.0941 * C * M * K - 0.5333 * C * K * Y -
        0.3176 * C * M * Y - 0.3255 * M * K * Y + 0.3255 * C * M * K * Y;
}

// Goes through Pack, so each channel is clamped to 0..1 before rounding.
std::int32_t TPDFSimpleColorManager::PackRGB(double r, double g, double b) { return Pack(r, g, b); }

// Uses the manager's Lab field, which ComputeLab sets from the space before calling here.
void TPDFSimpleColorManager::LabToRGB(double L, double a, double bstar, double& r, double& g, double& b) {
    PDFLabToRGB(L, a, bstar, Lab, r, g, b);
}

// Clips L to 0..100 and a, b to the given range, inverts the Lab function to XYZ scaled by the
// white point, applies a linear matrix and then the sRGB curve, and clips each channel to 0..1.
// For example, L = 100 with a = b = 0 gives fx = fy = fz = 1, so X, Y and Z equal the white point.
void PDFLabToRGB(double L, double a, double b, const TPDFLabParameters& p, double& red, double& green,
                 double& blue) {
    L = PDFClipValue(L, 0, 100);
    a = PDFClipValue(a, p.AMin, p.AMax);
    b = PDFClipValue(b, p.BMin, p.BMax);
    const double fy = (L + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    // Above 6/29 the inverse is the cube; below it, a linear segment is used.
    auto g = [](double t) { return t >= 6.0 / 29.0 ? t * t * t : (t - 4.0 / 29.0) * (108.0 / 841.0); };
    const double X = g(fx) * p.Xw, Y = g(fy) * p.Yw, Z = g(fz) * p.Zw;
    double lin[3] = {2.0416 * X - 0.565 * Y - 0.3447 * Z, -0.9692 * X + 1.876 * Y + 0.0416 * Z,
                     0.0134 * X - 0.1184 * Y + 1.0152 * Z};
    for (double& v : lin) {
        // Linear values up to 0.0031308 are scaled by 12.92; larger ones take the 1/2.4 power
        // curve.
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        v = PDFClipValue(v, 0, 1);
    }
    red = lin[0];
    green = lin[1];
    blue = lin[2];
}

// ---------------------------------------------------------------- parsing

void TPDFLabColorSpace::Parse(TPDFArray* labArray) {
    // Needs the dictionary at index 1. WhitePoint and Range are each replaced only when the array
    // has exactly 3 or 4 items and every item is numeric; otherwise the earlier values stay.
    if (!labArray) return;
    auto* dict = PDFCast<TPDFDictionary>(labArray->ResolvedItem(1));
    if (!dict) return;
    auto numbers = [](TPDFArray* a, std::size_t count, double* out) {
        if (!a || static_cast<std::size_t>(a->Count()) != count) return;
        for (int i = 0; i < a->Count(); ++i)
            if (!PDFCast<TPDFNumeric>(a->ResolvedItem(i))) return;
        for (int i = 0; i < a->Count(); ++i) out[i] = a->NumberAt(i);
    };
    numbers(dict->GetArray("WhitePoint"), 3, WhitePoint.data());
    numbers(dict->GetArray("Range"), 4, Range.data());
}

// The white point is used only if X > 0, Y == 1 and Z > 0; otherwise p keeps its default. The
// range is copied unchecked.
TPDFLabParameters TPDFLabColorSpace::Parameters() const {
    TPDFLabParameters p;
    if (WhitePoint[0] > 0 && WhitePoint[1] == 1 && WhitePoint[2] > 0) {
        p.Xw = WhitePoint[0];
        p.Yw = WhitePoint[1];
        p.Zw = WhitePoint[2];
    }
    p.AMin = Range[0];
    p.AMax = Range[1];
    p.BMin = Range[2];
    p.BMax = Range[3];
    return p;
}

// With a resolver, follows at most 32 references. An object still a reference after that, as in a
// reference cycle, or a null from the resolver, yields nullptr.
TPDFObject* TPDFColorSpaceContext::Resolve(TPDFObject* obj) const {
    if (!Resolver) return PDFResolve(obj);
    for (int i = 0; i < 32 && obj; ++i) {
        auto* ref = PDFCast<TPDFIndRef>(obj);
        if (!ref) return obj;
        obj = Resolver(ref);
    }
    return PDFCast<TPDFIndRef>(obj) ? nullptr : obj;
}

// The stream hooks wrap function creation only when the item is a reference that resolves to a
// stream. Otherwise the raw item is handed to CreateFunction.
std::unique_ptr<TPDFFunction> TPDFColorSpaceContext::BuildFunction(TPDFObject* item) const {
    const TPDFResolver* resolver = Resolver ? &Resolver : nullptr;
    auto* ref = PDFCast<TPDFIndRef>(item);
    auto* stream = PDFCast<TPDFStream>(Resolve(item));
    if (!ref || !stream) return CreateFunction(item, resolver);
    if (BeforeStreamRead) BeforeStreamRead(stream, ref);
    // The scope runs the after-hook when CreateFunction returns or throws.
    THookScope after{&AfterStreamRead, stream, ref};
    return CreateFunction(stream, resolver);
}

// Strings give their bytes and streams their decoded data; anything else gives an empty string.
// Hooks bracket only streams reached through a reference.
std::string TPDFColorSpaceContext::ReadBytes(TPDFObject* item) const {
    TPDFObject* obj = Resolve(item);
    if (auto* s = PDFCast<TPDFString>(obj)) return s->Bytes();
    auto* stream = PDFCast<TPDFStream>(obj);
    if (!stream) return {};
    const TPDFResolver* resolver = Resolver ? &Resolver : nullptr;
    auto* ref = PDFCast<TPDFIndRef>(item);
    if (!ref) return DecodeStream(*stream, resolver);
    if (BeforeStreamRead) BeforeStreamRead(stream, ref);
    THookScope after{&AfterStreamRead, stream, ref};
    return DecodeStream(*stream, resolver);
}

// A name under /Alternate wins. Otherwise /N of 1, 3 or 4 maps to the gray, RGB or CMYK device
// space, and any other case gives an empty string. Both a stream and a bare dictionary are
// accepted.
std::string TPDFColorSpaceContext::ICCAlternate(TPDFObject* profile) const {
    TPDFObject* obj = Resolve(profile);
    TPDFDictionary* dict = nullptr;
    if (auto* s = PDFCast<TPDFStream>(obj)) dict = s->Dictionary();
    else dict = PDFCast<TPDFDictionary>(obj);
    if (!dict) return {};
    std::string alternate = NameText(Resolve(dict->GetValue("Alternate", false)));
    if (!alternate.empty()) return alternate;
    auto* n = PDFCast<TPDFNumeric>(Resolve(dict->GetValue("N", false)));
    if (!n) return {};
    switch (n->AsInteger()) {
    case 1: return "DeviceGray";
    case 3: return "DeviceRGB";
    case 4: return "DeviceCMYK";
    default: return {};
    }
}

namespace {

// Element 2 of a Separation or DeviceN array.
void ParseAlternate(TPDFObject* item, const TPDFColorSpaceContext& context, std::string& alternate,
                    std::unique_ptr<TPDFLabColorSpace>& lab) {
    // Element 2 may be a plain name, or an array whose first item that resolves to a name, such as
    // ICCBased in [/ICCBased ref], names the family.
    TPDFObject* obj = context.Resolve(item);
    if (auto* n = PDFCast<TPDFName>(obj)) {
        alternate = n->Text();
        return;
    }
    auto* a = PDFCast<TPDFArray>(obj);
    if (!a) return;
    for (int i = 0; i < a->Count(); ++i)
        if (auto* n = PDFCast<TPDFName>(context.Resolve(a->Item(i)))) {
            alternate = n->Text();
            break;
        }
    // An ICC family is replaced by the device space its profile stands for. A Lab family gets its
    // own parsed Lab space, so its white point and range are used later.
    if (alternate == "ICCBased") {
        std::string mapped = context.ICCAlternate(a->Item(1));
        if (!mapped.empty()) alternate = mapped;
    } else if (alternate == "Lab") {
        lab = std::make_unique<TPDFLabColorSpace>();
        lab->Parse(a);
    }
}

} // namespace

// The manager is taken even when the array is null. A colorant that is not a name leaves
// ColorantName empty, and a tint function is built only when a fourth element exists.
void TPDFSeparationColorSpace::Parse(TPDFArray* array, const TPDFColorSpaceContext& context) {
    Manager = context.Manager;
    if (!array) return;
    ColorantName = NameText(context.Resolve(array->Item(1)));
    ParseAlternate(array->Item(2), context, AlternateSpace, LabSpace);
    if (array->Count() > 3) TintFunction = context.BuildFunction(array->Item(3));
}

void TPDFDeviceNColorSpace::Parse(TPDFArray* array, const TPDFColorSpaceContext& context) {
    Manager = context.Manager;
    if (!array) return;
    if (auto* names = PDFCast<TPDFArray>(context.Resolve(array->Item(1)))) {
        // ColorantCount counts every entry, names or not, and SetColor pops that many operands.
        // The text keeps only the names, so [/Cyan /Magenta] gives "[Cyan,Magenta]".
        ColorantCount = names->Count();
        std::string text = "[";
        bool first = true;
        for (int i = 0; i < names->Count(); ++i) {
            auto* n = PDFCast<TPDFName>(context.Resolve(names->Item(i)));
            if (!n) continue;
            if (!first) text += ',';
            text += n->Text();
            first = false;
        }
        ColorantNames = text + "]";
    }
    ParseAlternate(array->Item(2), context, AlternateSpace, LabSpace);
    if (array->Count() > 3) TintFunction = context.BuildFunction(array->Item(3));
}

void TPDFIndexedColorSpace::Parse(TPDFArray* array, const TPDFColorSpaceContext& context) {
    if (!array) return;
    // The base is a name or the first name found in a base array. HighIndex changes only when
    // element 2 is numeric.
    TPDFObject* base = context.Resolve(array->Item(1));
    if (auto* n = PDFCast<TPDFName>(base)) {
        BaseSpace = n->Text();
    } else if (auto* a = PDFCast<TPDFArray>(base)) {
        for (int i = 0; i < a->Count() && BaseSpace.empty(); ++i) BaseSpace = NameText(context.Resolve(a->Item(i)));
        // An ICC base is read through the space it stands for, as everywhere else.
        if (BaseSpace == "ICCBased") {
            std::string mapped = context.ICCAlternate(a->Item(1));
            if (!mapped.empty()) BaseSpace = mapped;
        }
    }
    if (auto* n = PDFCast<TPDFNumeric>(context.Resolve(array->Item(2)))) HighIndex = n->AsInteger();
    LookupTable = context.ReadBytes(array->Item(3));
    // Operators reach 256 entries at most; keep no more than that of a huge table.
    if (LookupTable.size() > 256 * 4) {
        LookupTable.resize(256 * 4);
        LookupTable.shrink_to_fit();
    }
}

// ---------------------------------------------------------------- colours

namespace {

// Outputs of a tint transform, as many as it declares or, without /Range, as it yielded.
std::size_t TintOutputs(TPDFFunction& f, const TPDFDoubleArray& in, TPDFDoubleArray& out) {
    // Output count is the function's declared count or, if none is declared, how many outputs it
    // produced. Missing outputs are padded with zeros, so a function declaring 4 outputs that
    // yields 3 reads 0 for the fourth.
    f.Evaluate(in, out);
    std::size_t n = f.OutputCount() > 0 ? static_cast<std::size_t>(f.OutputCount()) : out.size();
    out.resize(n, 0.0);
    return n;
}

// Without a parsed Lab space, a default-constructed space's parameters are used.
TPDFLabParameters LabParametersOf(const std::unique_ptr<TPDFLabColorSpace>& lab) {
    return lab ? lab->Parameters() : TPDFLabColorSpace().Parameters();
}

} // namespace

void ComputeSeparation(TPDFSeparationColorSpace& space, double tint, bool withoutPostScript) {
    // These defaults stay when there is no function, the function does not take exactly one input,
    // there is no manager, or the output count does not fit the alternate space. LastRGB and
    // LastCMYK are only updated by matching branches.
    space.LastPacked = 0;
    space.LastPostScript = "0.5 setgray";
    TPDFFunction* f = space.TintFunction.get();
    TPDFColorManager* manager = space.Manager;
    if (!f || f->InputCount() != 1 || !manager) return;
    TPDFDoubleArray out;
    const std::size_t n = TintOutputs(*f, TPDFDoubleArray{tint}, out);
    const std::string& alt = space.AlternateSpace;
    std::string text;
    if (n == 4 && alt == "DeviceCMYK") {
        std::copy(out.begin(), out.begin() + 4, space.LastCMYK.begin());
        double r, g, b;
        manager->CMYKToRGB(out[0], out[1], out[2], out[3], r, g, b);
        space.LastRGB = {r, g, b};
        space.LastPacked = manager->PackRGB(r, g, b);
        // Returning here leaves LastPostScript at the default gray text; only the packed colour is
        // fresh.
        if (withoutPostScript) return;
        TPDFDoubleArray full;
        // The function is evaluated again at tint 1 to give the full-strength CMYK that
        // findcmykcustomcolor expects. The actual tint is then passed to setcustomcolor.
        TintOutputs(*f, TPDFDoubleArray{1.0}, full);
        full.resize(4, 0.0);
        for (int i = 0; i < 4; ++i) AppendNumber(text, full[i]);
        text += "(" + PostScriptStringText(space.ColorantName) + ") findcmykcustomcolor ";
        AppendNumber(text, tint);
        text += "setcustomcolor";
    } else if (n == 3 && IsRGBAlternate(alt)) {
        space.LastRGB = {out[0], out[1], out[2]};
        space.LastPacked = Pack(out[0], out[1], out[2]);
        if (withoutPostScript) return;
        for (int i = 0; i < 3; ++i) AppendNumber(text, out[i]);
        text += "setrgbcolor";
    } else if (n == 3 && alt == "Lab") {
        // The space's own white point and range, whatever the manager last converted.
        double r, g, b;
        PDFLabToRGB(out[0], out[1], out[2], LabParametersOf(space.LabSpace), r, g, b);
        space.LastRGB = {r, g, b};
        space.LastPacked = manager->PackRGB(r, g, b);
        if (withoutPostScript) return;
        AppendNumber(text, r);
        AppendNumber(text, g);
        AppendNumber(text, b);
        text += "setrgbcolor";
    } else if (n == 1 && IsGrayAlternate(alt)) {
        space.LastRGB = {out[0], out[0], out[0]};
        space.LastPacked = Pack(out[0], out[0], out[0]);
        if (withoutPostScript) return;
        for (int i = 0; i < 3; ++i) AppendNumber(text, out[0]);
        text += "setrgbcolor";
    } else {
        return;
    }
    space.LastPostScript = std::move(text);
}

// Single-component colours are cached under the text FormatColorNumber gives, so inputs that
// format alike share an entry. A cache hit returns before any function is run.
void ComputeDeviceN(TPDFDeviceNColorSpace& space, const TPDFDoubleArray& components, bool withoutPostScript) {
    const std::size_t count = components.size();
    std::string key;
    if (count == 1) {
        key = FormatColorNumber(components[0]) + " ";
        auto it = space.FCache.find(key);
        if (it != space.FCache.end()) {
            space.LastPacked = it->second.Packed;
            space.LastPostScript = it->second.PostScript;
            return;
        }
        withoutPostScript = false; // cached entries carry their text
    }
    space.LastPacked = 0;
    space.LastPostScript = "0.5 setgray";
    TPDFFunction* f = space.TintFunction.get();
    TPDFColorManager* manager = space.Manager;
    // The function must take exactly as many inputs as components were given; otherwise the gray
    // defaults are kept and cached.
    if (f && manager && static_cast<std::size_t>(f->InputCount()) == count) {
        TPDFDoubleArray out;
        const std::size_t n = TintOutputs(*f, components, out);
        const std::string& alt = space.AlternateSpace;
        std::string text;
        bool set = true;
        if (n == 4 && alt == "DeviceCMYK") {
            double r, g, b;
            manager->CMYKToRGB(out[0], out[1], out[2], out[3], r, g, b);
            space.LastPacked = manager->PackRGB(r, g, b);
            if (!withoutPostScript) {
                for (int i = 0; i < 4; ++i) AppendNumber(text, out[i]);
                text += "(" + PostScriptStringText(space.ColorantNames) + ") findcmykcustomcolor ";
                for (double c : components) AppendNumber(text, c);
                text += "setcustomcolor";
            }
        } else if (n == 3 && IsRGBAlternate(alt)) {
            space.LastPacked = Pack(out[0], out[1], out[2]);
            if (!withoutPostScript) {
                for (int i = 0; i < 3; ++i) AppendNumber(text, out[i]);
                text += "setrgbcolor";
            }
        } else if (n == 3 && alt == "Lab") {
            double r, g, b;
            PDFLabToRGB(out[0], out[1], out[2], LabParametersOf(space.LabSpace), r, g, b);
            space.LastPacked = manager->PackRGB(r, g, b);
            if (!withoutPostScript) {
                AppendNumber(text, r);
                AppendNumber(text, g);
                AppendNumber(text, b);
                text += "setrgbcolor";
            }
        } else if (n == 1 && IsGrayAlternate(alt)) {
            space.LastPacked = Pack(out[0], out[0], out[0]);
            if (!withoutPostScript) {
                for (int i = 0; i < 3; ++i) AppendNumber(text, out[0]);
                text += "setrgbcolor";
            }
        } else {
            set = false;
        }
        // Text is stored only when a branch matched and text was wanted; otherwise the default
        // text stays.
        if (set && !withoutPostScript) space.LastPostScript = std::move(text);
    }
    if (count == 1) {
        // Past 1000 entries the whole cache is emptied before adding the new one. Default results
        // are cached too.
        if (space.FCache.size() > 1000) space.FCache.clear();
        space.FCache.emplace(std::move(key),
                             TPDFDeviceNColorSpace::TCached{space.LastPacked, space.LastPostScript});
    }
}

// A base other than an RGB, CMYK or gray family gives white 0xFFFFFF, and a negative index or
// HighIndex gives 0. The index is capped at HighIndex, so for an RGB base entry 2 reads bytes 6 to
// 8, with the first byte becoming red.
std::int32_t ComputeIndexed(const TPDFIndexedColorSpace& space, std::int32_t index, TPDFColorManager& manager) {
    const std::string& base = space.BaseSpace;
    const bool rgb = base == "DeviceRGB" || base == "CalRGB";
    const bool cmyk = base == "DeviceCMYK";
    const bool gray = base == "DeviceGray" || base == "CalGray";
    if (!rgb && !cmyk && !gray) return 0xFFFFFF;
    if (space.HighIndex < 0 || index < 0) return 0;
    const std::size_t i = static_cast<std::size_t>(std::min(index, space.HighIndex));
    const std::size_t width = rgb ? 3 : cmyk ? 4 : 1;
    TNPLByteReader reader(space.LookupTable);
    // Entries that start at or past the table's end, or that are cut short, give 0.
    if (i > reader.Length() / width) return 0;
    reader.Seek(i * width);
    std::string_view entry = reader.ReadBytes(width);
    if (entry.size() != width) return 0; // past the table's end
    auto byte = [&](std::size_t j) { return static_cast<std::uint8_t>(entry[j]); };
    if (rgb) return byte(0) | (byte(1) << 8) | (byte(2) << 16);
    if (gray) return byte(0) | (byte(0) << 8) | (byte(0) << 16);
    double r, g, b;
    manager.CMYKToRGB(byte(0) / 255.0, byte(1) / 255.0, byte(2) / 255.0, byte(3) / 255.0, r, g, b);
    return manager.PackRGB(r, g, b);
}

std::int32_t ComputeLab(const TPDFLabColorSpace& space, double L, double a, double b,
                        TPDFSimpleColorManager& manager) {
    // This overwrites the shared manager's Lab parameters, which later LabToRGB calls will also
    // use.
    manager.Lab = space.Parameters();
    double r, g, bl;
    manager.LabToRGB(L, a, b, r, g, bl);
    return manager.PackRGB(r, g, bl);
}

// ---------------------------------------------------------------- operands

double TPDFColorOperandList::PopNumber() { return PDFLenientNumber(PopText()); }

// Tokens are popped from the end, so callers take the last operand first. An empty list gives an
// empty string, which PopNumber parses leniently.
std::string TPDFColorOperandList::PopText() {
    if (Tokens.empty()) return {};
    std::string s = std::move(Tokens.back());
    Tokens.pop_back();
    return s;
}

// ---------------------------------------------------------------- the list

TPDFColorSpaceList::TPDFColorSpaceList(TPDFSimpleColorManager* manager) : FManager(manager) {
    // The context shares the same manager, so parsed spaces convert through it.
    Context.Manager = manager;
}

// Drops every parsed space and its name entry. Handles then start again at HandleBase, so a name
// handed out earlier can match a space added later.
void TPDFColorSpaceList::ReleasePageObjects() {
    FEntries.clear();
    FByObject.clear();
    FSeparations.clear();
    FDeviceNs.clear();
    FIndexed.clear();
    FLabs.clear();
}

// The name is the kind's prefix followed by HandleBase + index, so each entry's name is unique
// within the current page's list.
std::string TPDFColorSpaceList::NameOf(std::size_t index) const {
    static const char* const kPrefix[] = {"Separation", "DeviceN", "Indexed", "Lab"};
    const std::int64_t handle = HandleBase + static_cast<std::int64_t>(index);
    return std::string(kPrefix[static_cast<int>(FEntries[index].Kind)]) + std::to_string(handle);
}

// The name must be the prefix followed only by a number that from_chars reads in full. The number
// must not be below HandleBase, the index must be in range, and the entry must be of the requested
// kind.
void* TPDFColorSpaceList::FindOf(std::string_view name, TPDFColorSpaceKind kind) const {
    static const char* const kPrefix[] = {"Separation", "DeviceN", "Indexed", "Lab"};
    std::string_view prefix = kPrefix[static_cast<int>(kind)];
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return nullptr;
    std::string_view digits = name.substr(prefix.size());
    std::int64_t handle = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), handle);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return nullptr;
    if (handle < HandleBase) return nullptr;
    const auto index = static_cast<std::uint64_t>(handle - HandleBase);
    if (index >= FEntries.size() || FEntries[index].Kind != kind) return nullptr;
    return FEntries[index].Object;
}

TPDFSeparationColorSpace* TPDFColorSpaceList::FindSeparation(std::string_view name) const {
    return static_cast<TPDFSeparationColorSpace*>(FindOf(name, TPDFColorSpaceKind::Separation));
}
TPDFDeviceNColorSpace* TPDFColorSpaceList::FindDeviceN(std::string_view name) const {
    return static_cast<TPDFDeviceNColorSpace*>(FindOf(name, TPDFColorSpaceKind::DeviceN));
}
TPDFIndexedColorSpace* TPDFColorSpaceList::FindIndexed(std::string_view name) const {
    return static_cast<TPDFIndexedColorSpace*>(FindOf(name, TPDFColorSpaceKind::Indexed));
}
TPDFLabColorSpace* TPDFColorSpaceList::FindLab(std::string_view name) const {
    return static_cast<TPDFLabColorSpace*>(FindOf(name, TPDFColorSpaceKind::Lab));
}

// An array already parsed as the same kind reuses its name. A different kind is parsed again, and
// the map entry is then pointed at the new object. Lab spaces get no resource name.
std::string TPDFColorSpaceList::ObjectSpace(TPDFColorSpaceKind kind, TPDFArray* array, std::string_view operand) {
    // One object per colour space object: resource names are reused for different spaces
    // by forms and appearances, and the same space may be selected any number of times.
    auto it = FByObject.find(array);
    if (it != FByObject.end() && FEntries[it->second].Kind == kind) return NameOf(it->second);
    void* object = nullptr;
    switch (kind) {
    case TPDFColorSpaceKind::Separation: {
        auto s = std::make_unique<TPDFSeparationColorSpace>();
        s->ResourceName = std::string(operand);
        s->Parse(array, Context);
        object = s.get();
        FSeparations.push_back(std::move(s));
        break;
    }
    case TPDFColorSpaceKind::DeviceN: {
        auto s = std::make_unique<TPDFDeviceNColorSpace>();
        s->ResourceName = std::string(operand);
        s->Parse(array, Context);
        object = s.get();
        FDeviceNs.push_back(std::move(s));
        break;
    }
    case TPDFColorSpaceKind::Indexed: {
        auto s = std::make_unique<TPDFIndexedColorSpace>();
        s->ResourceName = std::string(operand);
        s->Parse(array, Context);
        object = s.get();
        FIndexed.push_back(std::move(s));
        break;
    }
    case TPDFColorSpaceKind::Lab: {
        auto s = std::make_unique<TPDFLabColorSpace>();
        s->Parse(array);
        object = s.get();
        FLabs.push_back(std::move(s));
        break;
    }
    }
    FEntries.push_back({kind, object});
    FByObject[array] = FEntries.size() - 1;
    return NameOf(FEntries.size() - 1);
}

// A leading slash is dropped. Device names and Pattern pass through, other named resources become
// DeviceRGB, and arrays are mapped by family. Anything unrecognised falls back to DeviceRGB. The
// returned text is the form SetColor matches against.
std::string TPDFColorSpaceList::ResolveColorSpace(std::string_view operand, TPDFDictionary* resources) {
    std::string_view name = operand;
    if (!name.empty() && name[0] == '/') name.remove_prefix(1);
    if (name == "DeviceRGB" || name == "DeviceGray" || name == "DeviceCMYK" || name == "Pattern")
        return std::string(name);
    auto* spaces = resources ? PDFCast<TPDFDictionary>(Context.Resolve(resources->GetValue("ColorSpace", false)))
                             : nullptr;
    TPDFObject* space = spaces ? Context.Resolve(spaces->GetValue(name, false)) : nullptr;
    if (auto* n = PDFCast<TPDFName>(space)) {
        const std::string& t = n->Text();
        if (t == "DeviceRGB" || t == "DeviceGray" || t == "DeviceCMYK") return t;
        return "DeviceRGB";
    }
    auto* array = PDFCast<TPDFArray>(space);
    if (!array) return "DeviceRGB";
    const std::string family = NameText(Context.Resolve(array->Item(0)));
    if (family == "ICCBased") {
        std::string alternate = Context.ICCAlternate(array->Item(1));
        return alternate.empty() ? "DeviceRGB" : alternate;
    }
    if (family == "Separation") return ObjectSpace(TPDFColorSpaceKind::Separation, array, operand);
    if (family == "DeviceN") return ObjectSpace(TPDFColorSpaceKind::DeviceN, array, operand);
    if (family == "Indexed") return ObjectSpace(TPDFColorSpaceKind::Indexed, array, operand);
    if (family == "Lab") return ObjectSpace(TPDFColorSpaceKind::Lab, array, operand);
    if (family == "CalGray") return "DeviceGray";
    // A pattern with a base space is written as Pattern[base], and SetColor later appends :name
    // for the chosen pattern.
    if (family == "Pattern") {
        TPDFObject* baseSpace = Context.Resolve(array->Item(1));
        std::string base = NameText(baseSpace);
        // An uncoloured pattern's base given as a space of its own: the colour its
        // components make is the colour the cell is drawn in.
        if (auto* b = PDFCast<TPDFArray>(baseSpace)) {
            const std::string baseFamily = NameText(Context.Resolve(b->Item(0)));
            if (baseFamily == "ICCBased") base = Context.ICCAlternate(b->Item(1));
            else if (baseFamily == "CalRGB") base = "DeviceRGB";
            else if (baseFamily == "CalGray") base = "DeviceGray";
            else if (baseFamily == "Separation") base = ObjectSpace(TPDFColorSpaceKind::Separation, b, operand);
            else if (baseFamily == "DeviceN") base = ObjectSpace(TPDFColorSpaceKind::DeviceN, b, operand);
            else if (baseFamily == "Indexed") base = ObjectSpace(TPDFColorSpaceKind::Indexed, b, operand);
            else if (baseFamily == "Lab") base = ObjectSpace(TPDFColorSpaceKind::Lab, b, operand);
        }
        return base.empty() ? "Pattern" : "Pattern[" + base + "]";
    }
    return "DeviceRGB";
}

// The operator picks the side and whether it is a fill. G/g, RG/rg and K/k set the space
// themselves; the other operators use the side's current space. Fill operators clear
// separationAlternate, and CMYK values are stored only for fills.
void TPDFColorSpaceList::SetColor(TPDFColorOperator op, TPDFColorOperands& operands, TPDFPaintColor& side,
                                  std::string& separationAlternate) {
    using Op = TPDFColorOperator;
    const bool fill = op == Op::g || op == Op::rg || op == Op::k || op == Op::sc || op == Op::scn;
    side.Pattern = nullptr;
    if (fill) separationAlternate.clear();
    if (op == Op::G || op == Op::g) side.ColorSpace = "DeviceGray";
    else if (op == Op::RG || op == Op::rg) side.ColorSpace = "DeviceRGB";
    else if (op == Op::K || op == Op::k) side.ColorSpace = "DeviceCMYK";

    std::string& space = side.ColorSpace;
    // The pattern name is the last operand, so it is popped first. It replaces any earlier name
    // after the colon, for example "Pattern[DeviceRGB]:/P1".
    if ((op == Op::SCN || op == Op::scn) && space.compare(0, 7, "Pattern") == 0) {
        std::string patternName = operands.PopText();
        if (!patternName.empty() && patternName[0] == '/') space = space.substr(0, space.find(':')) + ":" + patternName;
    }
    TPDFSimpleColorManager& manager = *FManager;
    if (space == "DeviceRGB") {
        double b = operands.PopNumber(), g = operands.PopNumber(), r = operands.PopNumber();
        side.RGB = manager.PackRGB(r, g, b);
        std::string text;
        AppendNumber(text, r);
        AppendNumber(text, g);
        AppendNumber(text, b);
        side.PostScript = text + "setrgbcolor";
    } else if (space == "DeviceCMYK") {
        double k = operands.PopNumber(), y = operands.PopNumber(), m = operands.PopNumber(),
               c = operands.PopNumber();
        if (fill) side.CMYK = {c, m, y, k};
        double r, g, b;
        manager.CMYKToRGB(c, m, y, k, r, g, b);
        side.RGB = manager.PackRGB(r, g, b);
        std::string text;
        AppendNumber(text, c);
        AppendNumber(text, m);
        AppendNumber(text, y);
        AppendNumber(text, k);
        side.PostScript = text + "setcmykcolor";
    } else if (space == "DeviceGray") {
        double v = operands.PopNumber();
        side.RGB = Pack(v, v, v);
        side.PostScript = FormatColorNumber(v) + " setgray";
    } else if (space.compare(0, 7, "Pattern") == 0) {
        std::size_t colon = space.find(':');
        // Only "Pattern[...]" with the closing bracket before the colon is read as uncoloured. The
        // recursive call pops the base space's components with the same fill or stroke sense, and
        // its alternate is discarded.
        if (colon != std::string::npos && space.size() > 8 && space[7] == '[') {
            // An uncoloured pattern: its components, in the base space, give the colour
            // the pattern's cell is painted in.
            const std::size_t close = space.find(']');
            if (close != std::string::npos && close < colon) {
                TPDFPaintColor base;
                base.ColorSpace = space.substr(8, close - 8);
                std::string alternate;
                SetColor(fill ? Op::sc : Op::SC, operands, base, alternate);
                side.RGB = base.RGB;
                side.PostScript = std::move(base.PostScript);
            }
        }
        TNPLPattern* pattern = nullptr;
        // The lookup key is the text after the colon, slash included. If no pattern is found, the
        // side is painted white.
        if (colon != std::string::npos && OnFindPattern) pattern = OnFindPattern(space.substr(colon + 1));
        if (pattern) side.Pattern = pattern;
        else side.RGB = 0xFFFFFF;
    } else if (auto* sep = FindSeparation(space)) {
        ComputeSeparation(*sep, operands.PopNumber());
        side.RGB = sep->LastPacked;
        side.PostScript = sep->LastPostScript;
        separationAlternate = sep->AlternateSpace;
        if (fill && sep->AlternateSpace == "DeviceCMYK") side.CMYK = sep->LastCMYK;
    } else if (auto* devn = FindDeviceN(space)) {
        const std::size_t n = static_cast<std::size_t>(std::max(0, devn->ColorantCount));
        FComponents.assign(n, 0.0);
        // Filling from the back keeps FComponents in operand order even though operands are popped
        // last-first.
        for (std::size_t i = n; i-- > 0;) FComponents[i] = operands.PopNumber();
        ComputeDeviceN(*devn, FComponents);
        side.RGB = devn->LastPacked;
        side.PostScript = devn->LastPostScript;
    } else if (auto* indexed = FindIndexed(space)) {
        // The index is truncated and then masked to 0..255, so 257.9 gives 1 and -1 gives 255.
        std::int32_t index = TruncToInt32(operands.PopNumber()) & 0xFF;
        side.RGB = ComputeIndexed(*indexed, index, manager);
        side.PostScript = RGBTextOfPacked(side.RGB);
    } else if (auto* lab = FindLab(space)) {
        // Lab operands are popped in reverse as b, a, then L.
        double b = operands.PopNumber(), a = operands.PopNumber(), L = operands.PopNumber();
        side.RGB = ComputeLab(*lab, L, a, b, manager);
        side.PostScript = RGBTextOfPacked(side.RGB);
    }
}

} // namespace corvane
