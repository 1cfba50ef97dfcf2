/*
 * Turns a PDF image stream or an inline image into a TPDFBitmap of pixels plus an optional 8-bit
 * coverage mask, and merges the two for drawing. Load reads the dictionary and colour space, runs
 * the general filters through RunFilters until a codec remains, then passes the data to
 * DecodeSamples, DecodeJPEG, DecodeJPX or DecodeBilevel. The JPEG and JPX paths re-enter
 * DecodeSamples with Width, Height and BitsPerComponent temporarily replaced. Masks come from a
 * colour key, a stencil, or child decoders run with IsMask set, which a TPDFImageCollection can
 * share. ParseInlineImage finds where inline data ends, and the collection keeps decoders in
 * most-recently-used order within a byte budget.
 */
#include "images/VarnelPDFLibraryImageDecoder.h"
#include "filters/VarnelPDFLibraryFilters.h"

#include "colour/VarnelPDFLibraryICC.h"
#include "filters/VarnelPDFLibraryAscii85.h"
#include "filters/VarnelPDFLibraryFlate.h"
#include "filters/VarnelPDFLibraryLZW.h"
#include "images/VarnelPDFLibraryJPEG.h"
#include "images/VarnelPDFLibraryJpeg2000Bitmap.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include "filters/VarnelPDFLibraryCCITT.h"
// Both macros are set to 1, so the CCITT and JBIG2 branches of DecodeBilevel are compiled in.
#define CORVANE_HAS_CCITT 1
#include "filters/VarnelPDFLibraryJBIG2.h"
#define CORVANE_HAS_JBIG2 1

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

// A colour space reduced to what sample conversion needs. Name is normalised (Cal spaces become
// device spaces, abbreviations are expanded), and N is the component count per pixel.
struct TPDFImageDecoder::TSpace {
    std::string Name; // DeviceGray, DeviceRGB, DeviceCMYK, Indexed, Lab, Separation, DeviceN, or other
    int N = 1;
    bool ICC = false;
    // Indexed
    std::unique_ptr<TSpace> Base;
    // A value of -1 means no usable high index. When building a palette, indexes are clamped to
    // max(HighIndex, 0).
    std::int32_t HighIndex = -1;
    std::string Lookup;
    // Special spaces
    std::unique_ptr<TPDFSeparationColorSpace> Separation;
    std::unique_ptr<TPDFDeviceNColorSpace> DeviceN;
    std::unique_ptr<TPDFLabColorSpace> Lab;
};

// The codec filter the pipeline stopped at, with its parameters. None means the data that comes
// back is already raw samples.
struct TPDFImageDecoder::TCodec {
    enum Kind { None, DCT, CCITT, JBIG2, JPX } What = None;
    TPDFDictionary* Parms = nullptr;
};

namespace {

constexpr std::uint32_t Black = 0;

// Red goes in the low byte and blue in the high byte. PutBGR then writes the bytes in B, G, R
// order, as the 24-bit bitmaps store them.
std::uint32_t PackBGR(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
}

void PutBGR(std::uint8_t* p, std::uint32_t rgb) {
    p[0] = std::uint8_t(rgb >> 16);
    p[1] = std::uint8_t(rgb >> 8);
    p[2] = std::uint8_t(rgb);
}

// Maps a 0..1 component to a byte. NaN and values at or below 0 give 0, and 1 or more gives 255.
// Otherwise it rounds to nearest, so 0.5 becomes 128.
std::uint8_t RoundByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::nearbyint(v * 255));
}

// Throws EPDFLimitExceeded when either side or the pixel count is over the limits. The product is
// taken unsigned and in 64 bits.
void CheckPixels(std::int64_t w, std::int64_t h) {
    const TPDFLimits& lim = PDFLimits();
    if (w > lim.MaxPixelsPerSide || h > lim.MaxPixelsPerSide ||
        std::uint64_t(w) * std::uint64_t(h) > lim.MaxPixels)
        throw EPDFLimitExceeded("Image of " + std::to_string(w) + " x " + std::to_string(h) +
                                " pixels exceeds the image size bound");
}

// A bitmap whose rows the caller writes in full: megabytes of samples are not zero-filled
// first; only the row padding is cleared (a BMP of the bitmap carries it).
void ReshapeForRows(TPDFBitmap& b, std::int32_t w, std::int32_t h, int bits) {
    // Only bytes past the last sample of each row are cleared. For example, width 10 at 1 bit uses
    // 2 bytes of every row and leaves the rest of the stride zero.
    b.Reshape(w, h, bits);
    const std::size_t used = static_cast<std::size_t>((std::uint64_t(b.Width()) * std::uint64_t(bits) + 7) / 8);
    if (used < b.RowBytes())
        for (std::int32_t y = 0; y < b.Height(); ++y) std::memset(b.ScanLine(y) + used, 0, b.RowBytes() - used);
}

// True when the first component's Decode range is [1 0], meaning samples read inverted.
bool DecodeStartsInverted(const std::vector<double>& d) {
    return d.size() >= 2 && d[0] == 1 && d[1] == 0;
}

// Small cache for per-pixel colour conversions keyed by up to 8 sample bytes.
class TColourCache {
public:
    // Direct-mapped: the multiplicative hash keeps the top 12 bits as one of 4096 slots. A
    // colliding key replaces the slot's value, so the cache is always correct but may recompute.
    template <typename F> std::uint32_t Get(std::uint64_t key, F&& convert) {
        const std::size_t slot = std::size_t((key * 0x9E3779B97F4A7C15ull) >> 52);
        if (Used[slot] && Keys[slot] == key) return Values[slot];
        const std::uint32_t v = convert();
        Used[slot] = true;
        Keys[slot] = key;
        Values[slot] = v;
        return v;
    }

private:
    std::vector<std::uint64_t> Keys = std::vector<std::uint64_t>(4096);
    std::vector<std::uint32_t> Values = std::vector<std::uint32_t>(4096);
    std::vector<bool> Used = std::vector<bool>(4096);
};

// The colour layer paints DeviceN colours with a gray alternate black (as operators do);
// image samples take the gray the tint transform gives.
std::uint32_t DeviceNColour(TPDFDeviceNColorSpace& space, const TPDFDoubleArray& comps) {
    // With a gray alternate, the tint transform's first output becomes an equal gray in all three
    // channels. A transform that yields nothing gives black.
    if (space.AlternateSpace == "DeviceGray" && space.TintFunction) {
        TPDFDoubleArray out;
        space.TintFunction->Evaluate(comps, out);
        const std::uint8_t g = RoundByte(out.empty() ? 0 : out[0]);
        return PackBGR(g, g, g);
    }
    // Any other alternate goes through the shared DeviceN conversion, and the packed colour it
    // leaves in LastPacked is returned.
    ComputeDeviceN(space, comps, true);
    return std::uint32_t(space.LastPacked);
}

// The red byte of every pixel (a mask's gray) into an 8-bit bitmap, rows read directly:
// masks are as large as scans.
void GrayOf(const TPDFBitmap& m, TPDFBitmap& out) {
    // The output rows are written in full for every depth, which is why ReshapeForRows can skip
    // zero-filling.
    const std::int32_t w = m.Width(), h = m.Height();
    ReshapeForRows(out, w, h, 8);
    const int bits = m.BitsPerPixel();
    std::uint8_t lut[256] = {};
    // At 1 and 8 bits a pixel is a palette index, and a palette shorter than 256 leaves the
    // missing entries 0.
    if (bits == 1 || bits == 8)
        for (std::size_t i = 0; i < 256 && i < m.Palette.size(); ++i) lut[i] = std::uint8_t(m.Palette[i]);
    // 1 bit: the eight grays of every byte value, copied a byte of samples at a time.
    std::uint8_t eight[256][8];
    if (bits == 1)
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k) eight[v][k] = lut[(v >> (7 - k)) & 1];
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = m.ScanLine(y);
        std::uint8_t* dst = out.ScanLine(y);
        switch (bits) {
        case 1: {
            std::int32_t x = 0;
            // Whole bytes are expanded to eight gray bytes through the precomputed table. A tail
            // of fewer than eight pixels is done bit by bit.
            for (; x + 8 <= w; x += 8) std::memcpy(dst + x, eight[src[x >> 3]], 8);
            for (; x < w; ++x) dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        }
        case 8:
            for (std::int32_t x = 0; x < w; ++x) dst[x] = lut[src[x]];
            break;
        case 24:
        case 32:
            // In 24- and 32-bit rows the byte at offset 2 is red, since pixels are stored B, G, R.
            for (std::int32_t x = 0, step = bits / 8; x < w; ++x) dst[x] = src[std::size_t(x) * step + 2];
            break;
        default:
            // Other depths take the low byte of PixelRGB.
            for (std::int32_t x = 0; x < w; ++x) dst[x] = std::uint8_t(m.PixelRGB(x, y));
        }
    }
}

// Inline image abbreviations.
std::string FullKey(const std::string& k) {
    // Inline image keys arrive abbreviated. A key not in this table, including an already full
    // key, is returned unchanged.
    static const std::pair<const char*, const char*> keys[] = {{"BPC", "BitsPerComponent"},
                                                               {"CS", "ColorSpace"},
                                                               {"D", "Decode"},
                                                               {"DP", "DecodeParms"},
                                                               {"F", "Filter"},
                                                               {"H", "Height"},
                                                               {"IM", "ImageMask"},
                                                               {"I", "Interpolate"},
                                                               {"W", "Width"},
                                                               {"L", "Length"}};
    for (auto& [a, b] : keys)
        if (k == a) return b;
    return k;
}

std::string FullName(const std::string& n) {
    static const std::pair<const char*, const char*> names[] = {
        {"G", "DeviceGray"},       {"RGB", "DeviceRGB"},      {"CMYK", "DeviceCMYK"}, {"I", "Indexed"},
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"},   {"Fl", "FlateDecode"},
        {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}};
    for (auto& [a, b] : names)
        if (n == a) return b;
    return n;
}

// A name is replaced by a new name object only when it has a longer form. Arrays are changed in
// place, and only their name items are touched.
TPDFObject* ExpandNames(TPDFStructure& pool, TPDFObject* obj) {
    if (auto* name = PDFCast<TPDFName>(obj)) {
        const std::string full = FullName(name->Text());
        return full == name->Text() ? obj : pool.NewName(full);
    }
    if (auto* array = PDFCast<TPDFArray>(obj))
        for (int i = 0; i < array->Count(); ++i)
            if (PDFCast<TPDFName>(array->Item(i))) array->ReplaceItem(i, ExpandNames(pool, array->Item(i)));
    return obj;
}

bool IsEIWhite(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// "EI", one white-space byte, then ten bytes that could be content text.
bool EICandidate(std::string_view s, std::size_t p) {
    if (p + 2 > s.size() || s[p] != 'E' || s[p + 1] != 'I') return false;
    if (p + 2 == s.size()) return true; // the content ends right after EI
    if (!IsEIWhite(static_cast<unsigned char>(s[p + 2]))) return false;
    const std::size_t from = p + 3;
    if (s.size() - from < 10) return true;
    for (std::size_t i = from; i < from + 10; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!(c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || (c >= 32 && c <= 122))) return false;
    }
    return true;
}

std::size_t NextEICandidate(std::string_view s, std::size_t from) {
    for (std::size_t p = s.find("EI", from); p != std::string_view::npos; p = s.find("EI", p + 1))
        if (EICandidate(s, p)) return p;
    return std::string_view::npos;
}

// Walks JPEG markers from the SOI at start to just after EOI; npos when it does not end.
std::size_t JpegEnd(std::string_view s, std::size_t start) {
    std::size_t p = start + 2;
    while (p + 1 < s.size()) {
        if (static_cast<unsigned char>(s[p]) != 0xFF) {
            ++p;
            continue;
        }
        const auto m = static_cast<unsigned char>(s[p + 1]);
        if (m == 0xD9) return p + 2;
        if (m == 0xFF || m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            p += m == 0xFF ? 1 : 2;
            continue;
        }
        // A segment header cut off before its length bytes means the end cannot be found.
        if (p + 3 >= s.size()) return std::string_view::npos;
        const std::size_t len =
            (std::size_t(static_cast<unsigned char>(s[p + 2])) << 8) | static_cast<unsigned char>(s[p + 3]);
        p += 2 + len;
        if (m == 0xDA) { // entropy-coded data follows the scan header: scan for the next marker
            while (p + 1 < s.size() && !(static_cast<unsigned char>(s[p]) == 0xFF &&
                                         static_cast<unsigned char>(s[p + 1]) != 0x00 &&
                                         !(static_cast<unsigned char>(s[p + 1]) >= 0xD0 &&
                                           static_cast<unsigned char>(s[p + 1]) <= 0xD7)))
                ++p;
        }
    }
    return std::string_view::npos;
}

} // namespace

// Starts with a colour manager of its own, which SetColorManager may replace and DropLoadContext
// restores.
TPDFImageDecoder::TPDFImageDecoder() : FOwnManager(std::make_unique<TPDFSimpleColorManager>()) {
    FManager = FOwnManager.get();
}

TPDFImageDecoder::~TPDFImageDecoder() = default;

// A null manager is ignored. Otherwise the own manager is destroyed and FManager points at the
// caller's, so that manager has to outlive the decoder's use of it until DropLoadContext.
void TPDFImageDecoder::SetColorManager(TPDFSimpleColorManager* manager) {
    if (!manager) return;
    FManager = manager;
    FOwnManager.reset();
}

// Follows at most 32 references, through Resolver when set. A chain still ending in a reference
// after that, or reaching null, gives null, so reference cycles end.
TPDFObject* TPDFImageDecoder::Resolve(TPDFObject* obj) const {
    for (int i = 0; i < 32 && obj; ++i) {
        auto* ref = PDFCast<TPDFIndRef>(obj);
        if (!ref) return obj;
        obj = Resolver ? Resolver(ref) : ref->Target();
    }
    return PDFCast<TPDFIndRef>(obj) ? nullptr : obj;
}

// A string object is returned as its bytes. For a stream reached through a reference, the read
// hooks are called around the decode with that reference.
std::string TPDFImageDecoder::ReadStream(TPDFObject* item) const {
    auto* ref = PDFCast<TPDFIndRef>(item);
    TPDFObject* target = Resolve(item);
    if (auto* str = PDFCast<TPDFString>(target)) return str->Bytes();
    auto* stream = PDFCast<TPDFStream>(target);
    if (!stream) return {};
    if (ref && BeforeStreamRead) BeforeStreamRead(stream, ref);
    std::string data = Resolver ? DecodeStream(*stream, &Resolver) : DecodeStream(*stream);
    if (ref && AfterStreamRead) AfterStreamRead(stream, ref);
    return data;
}

// Resets Name and N first, so a space that is not understood leaves an empty name with one
// component, which DecodeSamples later rejects.
void TPDFImageDecoder::ReadColorSpace(TPDFObject* csObject, TSpace& space) {
    TPDFObject* cs = Resolve(csObject);
    space.Name.clear();
    space.N = 1;
    if (auto* name = PDFCast<TPDFName>(cs)) {
        space.Name = FullName(name->Text());
        if (space.Name == "CalRGB") space.Name = "DeviceRGB";
        if (space.Name == "CalGray") space.Name = "DeviceGray";
    } else if (auto* array = PDFCast<TPDFArray>(cs)) {
        auto* first = PDFCast<TPDFName>(Resolve(array->Item(0)));
        const std::string kind = first ? FullName(first->Text()) : std::string();
        TPDFColorSpaceContext context;
        context.Manager = FManager;
        context.Resolver = Resolver;
        context.BeforeStreamRead = BeforeStreamRead;
        context.AfterStreamRead = AfterStreamRead;
        if (kind == "DeviceGray" || kind == "CalGray") {
            space.Name = "DeviceGray";
        } else if (kind == "DeviceRGB" || kind == "CalRGB") {
            space.Name = "DeviceRGB";
        } else if (kind == "DeviceCMYK") {
            space.Name = kind;
        } else if (kind == "Indexed") {
            space.Name = "Indexed";
            space.Base = std::make_unique<TSpace>();
            // A base that is itself Indexed would nest without end.
            auto* baseArray = PDFCast<TPDFArray>(Resolve(array->Item(1)));
            auto* baseFirst = baseArray ? PDFCast<TPDFName>(Resolve(baseArray->Item(0))) : nullptr;
            if (!(baseFirst && (baseFirst->Text() == "Indexed" || baseFirst->Text() == "I")))
                ReadColorSpace(array->Item(1), *space.Base);
            auto* high = PDFCast<TPDFNumeric>(Resolve(array->Item(2)));
            // Clamped so that palette building never indexes past 255 entries. A missing value
            // gives -1.
            space.HighIndex = high ? std::clamp(high->AsInteger(), -1, 255) : -1;
            space.Lookup = ReadStream(array->Item(3));
        } else if (kind == "ICCBased") {
            TPDFObject* profile = array->Item(1);
            auto* ref = PDFCast<TPDFIndRef>(profile);
            if (auto* stream = PDFCast<TPDFStream>(Resolve(profile))) {
                // The profile data is kept across images and keyed by object number. The same
                // profile object is not read again, and a direct profile stream (no reference) is
                // read each time.
                if (ref && std::int64_t(ref->TargetNumber) == ICCObject) {
                    // the carried profile is this one
                } else {
                    ICCData = ReadStream(profile);
                    ICCObject = ref ? std::int64_t(ref->TargetNumber) : -1;
                }
                // The alternate name decides the component count. When it is missing, or comes
                // back as ICCBased, /N picks gray, RGB or CMYK.
                space.Name = context.ICCAlternate(stream);
                // An /Alternate that is an array (a Cal space) counts by its kind.
                if (space.Name.empty() || space.Name == "ICCBased") {
                    const int n = stream->Dictionary()->GetInteger("N", 0);
                    space.Name = n == 1 ? "DeviceGray" : n == 3 ? "DeviceRGB" : n == 4 ? "DeviceCMYK" : "";
                }
                if (space.Name == "CalRGB") space.Name = "DeviceRGB";
                if (space.Name == "CalGray") space.Name = "DeviceGray";
                space.ICC = true;
            }
        } else if (kind == "Separation") {
            space.Name = kind;
            space.Separation = std::make_unique<TPDFSeparationColorSpace>();
            space.Separation->Parse(array, context);
        } else if (kind == "DeviceN") {
            space.Name = kind;
            space.DeviceN = std::make_unique<TPDFDeviceNColorSpace>();
            space.DeviceN->Parse(array, context);
        } else if (kind == "Lab") {
            space.Name = kind;
            space.Lab = std::make_unique<TPDFLabColorSpace>();
            space.Lab->Parse(array);
        }
    }
    // N defaults to 1 for gray, Indexed and Separation. DeviceN takes its colorant count, clamped
    // to 1..32 to match the fixed-size buffers used per pixel.
    if (space.Name == "DeviceRGB" || space.Name == "Lab")
        space.N = 3;
    else if (space.Name == "DeviceCMYK")
        space.N = 4;
    else if (space.Name == "DeviceN" && space.DeviceN)
        space.N = std::clamp(space.DeviceN->ColorantCount, 1, 32);
}

// Records the filter list as text in Filters. DecodeToImageCodec then decodes the general filters
// and reports which image codec it stopped at; expected lets inflated data be allocated at its
// final size.
std::string TPDFImageDecoder::RunFilters(TPDFDictionary* dict, std::string data, TCodec& codec,
                                         std::size_t expected) {
    TPDFObject* filter = Resolve(dict->GetValue("Filter", false));
    if (auto* name = PDFCast<TPDFName>(filter))
        Filters = "[ /" + name->Text() + " ]";
    else if (auto* array = PDFCast<TPDFArray>(filter))
        Filters = array->ToText();
    // The general filters run in the pipeline, which stops at the codec and names it.
    TPDFCodecFilter found;
    data = DecodeToImageCodec(std::move(data), *dict, found, Resolver ? &Resolver : nullptr, expected);
    auto* parms = const_cast<TPDFDictionary*>(found.Parms); // of the image's own pool
    if (found.Name == "DCTDecode")
        codec = {TCodec::DCT, parms};
    else if (found.Name == "CCITTFaxDecode")
        codec = {TCodec::CCITT, parms};
    else if (found.Name == "JBIG2Decode")
        codec = {TCodec::JBIG2, parms};
    else if (found.Name == "JPXDecode")
        codec = {TCodec::JPX, parms};
    return data;
}

// Wraps the inline data in a stream of the dictionary's own pool, so inline images share Load with
// XObjects. A missing dictionary only sets Error.
void TPDFImageDecoder::LoadInlineImage(const TPDFInlineImage& image) {
    if (!image.Dictionary) {
        Error = true;
        return;
    }
    TPDFStream* stream = image.Dictionary->Owner()->NewStreamOf(image.Dictionary, image.Data);
    Load(stream, true);
}

void TPDFImageDecoder::LoadImage(TPDFStream* image) {
    Load(image, false);
}

// All output and error state is reset first. Any exception below empties both bitmaps and records
// its message, so a failed image draws nothing.
void TPDFImageDecoder::Load(TPDFStream* image, bool isInline) {
    FBitmap.SetSize(0, 0);
    FMask.SetSize(0, 0);
    FDrawReady = false;
    FReduction = 0;
    FReducer = 0;
    FRequestedReduction = 0;
    Error = false;
    ErrorMessage.clear();
    try {
        if (!image || !image->Dictionary()) throw EPDFError("Image without a dictionary");
        TPDFDictionary* dict = image->Dictionary();
        auto intOf = [&](const char* key) {
            auto* n = PDFCast<TPDFNumeric>(Resolve(dict->GetValue(key, false)));
            return n ? n->AsInteger() : 0;
        };
        Width = intOf("Width");
        Height = intOf("Height");
        BitsPerComponent = intOf("BitsPerComponent");
        auto* imageMask = PDFCast<TPDFBoolean>(Resolve(dict->GetValue("ImageMask", false)));
        const bool stencil = imageMask && imageMask->Value();
        auto* interp = PDFCast<TPDFBoolean>(Resolve(dict->GetValue("Interpolate", false)));
        // Interpolate is true unless the dictionary says false.
        Interpolate = interp ? interp->Value() : true;
        std::vector<double> decode;
        if (auto* d = PDFCast<TPDFArray>(Resolve(dict->GetValue("Decode", false)))) {
            DecodeText = d->ToText();
            // At most 64 Decode numbers are read. DecodeText keeps the array as written.
            for (int i = 0; i < d->Count() && i < 64; ++i) decode.push_back(d->NumberAt(i, 0));
        }
        FSpace = std::make_unique<TSpace>();
        TSpace& space = *FSpace;
        // A colour space given by the caller takes precedence over the dictionary's.
        ReadColorSpace(ColorSpaceOverride ? ColorSpaceOverride : dict->GetValue("ColorSpace", false), space);
        ColorSpace = space.Name;
        // A stencil is decoded as 1-bit gray. In a mask decoder the Decode array is flipped:
        // default or [0 1] becomes [1 0], and [1 0] becomes the default, so the gray that GrayOf
        // later reads has the opposite sense to the stencil's own reading.
        if (stencil) {
            if (BitsPerComponent == 0) BitsPerComponent = 1;
            space = TSpace();
            space.Name = "DeviceGray";
            ColorSpace = space.Name;
            if (IsMask) {
                if (DecodeStartsInverted(decode))
                    decode.clear();
                else
                    decode = {1, 0};
            } else {
                MaskMode = MaskStencil;
            }
        }
        // Inline images may omit BitsPerComponent: 1 for gray, else 8.
        if (BitsPerComponent == 0 && isInline) BitsPerComponent = space.Name == "DeviceGray" ? 1 : 8;
        // A zero or negative size is not an error. The image counts as decoded but has nothing to
        // draw.
        if (Width <= 0 || Height <= 0) {
            Decoded = true; // nothing to draw
            return;
        }
        // The samples' size, when the filters end without a codec: the inflated data is then
        // made at its size at once.
        std::size_t expected = 0;
        const TPDFLimits& lim = PDFLimits();
        const int bpc = BitsPerComponent;
        // The expected size is only computed for supported depths within the limits. For example,
        // 100 pixels of RGB at 8 bits make 300-byte rows, times Height.
        if ((bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16) && Width <= lim.MaxPixelsPerSide &&
            Height <= lim.MaxPixelsPerSide && std::uint64_t(Width) * std::uint64_t(Height) <= lim.MaxPixels)
            expected = std::size_t((std::uint64_t(Width) * std::uint64_t(space.N) * std::uint64_t(bpc) + 7) / 8) *
                       std::size_t(Height);
        TCodec codec;
        std::string data;
        FSamplesInBitmap = false;
        // This path is taken only for XObjects, since an inline stream's raw data is already in
        // memory. RunFilters is called with empty data just to set Filters and the codec.
        if (!isInline && expected > 0 && SamplesGoStraightIn(dict, space, stencil)) {
            // One Flate filter over 8-bit palette or 1-bit gray samples: inflated straight into
            // the bitmap's rows.
            RunFilters(dict, std::string(), codec, 0); // names the filters, decodes nothing
            InflateIntoBitmap(image->RawData(), space);
        } else {
            data = RunFilters(dict, image->RawData(), codec, expected);
        }
        FFullWidth = Width;
        FFullHeight = Height;
        // Only raw samples are checked here. DecodeBilevel checks for itself, and DecodeJPEG picks
        // a reduction that fits.
        if (codec.What == TCodec::None) CheckPixels(Width, Height);

        // A /Mask array is a colour key, a min and max pair per component. Stencils and masks take
        // none.
        std::vector<double> key;
        if (!stencil && !IsMask) {
            if (auto* mask = PDFCast<TPDFArray>(Resolve(dict->GetValue("Mask", false)))) {
                for (int i = 0; i < mask->Count() && i < 64; ++i) key.push_back(mask->NumberAt(i, 0));
            }
        }
        // Decode arrays: stored with the space for the sample conversion.
        DecodeArray = decode;
        switch (codec.What) {
        case TCodec::None:
            DecodeSamples(data, space);
            break;
        case TCodec::DCT:
            DecodeJPEG(data, space);
            break;
        case TCodec::JPX:
            DecodeJPX(data, space, dict);
            break;
        case TCodec::CCITT:
        case TCodec::JBIG2:
            DecodeBilevel(data, space, codec);
            break;
        }
        // The image's own ICC profile (its space, or an Indexed space's base), for samples
        // and JPEGs; a profile carried from an earlier image says nothing about this one.
        const bool ownProfile = space.ICC || (space.Base && space.Base->ICC);
        if (ImageOption != 1 && ownProfile && !ICCData.empty() &&
            (codec.What == TCodec::None || codec.What == TCodec::DCT))
            ApplyRGBProfile(ICCData, FBitmap);
        if (!stencil && !IsMask) {
            if (!key.empty() && codec.What == TCodec::None) ColorKeyMask(data, space, key);
            // A mask from a colour key is kept. Otherwise /SMask or /Mask is loaded.
            if (FMask.Empty()) LoadMask(dict, space, data);
        }
        Decoded = true;
    } catch (const std::exception& e) {
        Error = true;
        ErrorMessage = e.what();
        FBitmap.SetSize(0, 0);
        FMask.SetSize(0, 0);
    }
}

// True only for one Flate filter with no predictor (or predictor 1), over 8-bit one-component
// gray, Indexed or Separation samples, or 1-bit gray. Only then are the inflated bytes exactly the
// bitmap's rows.
bool TPDFImageDecoder::SamplesGoStraightIn(TPDFDictionary* dict, const TSpace& space, bool stencil) const {
    if (stencil || MaskMode == MaskStencil || PDFCast<TPDFArray>(Resolve(dict->GetValue("Mask", false))))
        return false; // a colour key reads the samples again
    const bool palette = BitsPerComponent == 8 && space.N == 1 &&
                         (space.Name == "DeviceGray" || (space.Name == "Indexed" && space.Base) ||
                          (space.Name == "Separation" && space.Separation));
    const bool bilevel = BitsPerComponent == 1 && space.Name == "DeviceGray";
    if (!palette && !bilevel) return false;
    TPDFObject* filter = Resolve(dict->GetValue("Filter", false));
    if (auto* array = PDFCast<TPDFArray>(filter); array && array->Count() == 1) filter = Resolve(array->Item(0));
    auto* name = PDFCast<TPDFName>(filter);
    if (!name || (name->Text() != "FlateDecode" && name->Text() != "Fl")) return false;
    // Either key is accepted, and an array of parameters is read for its first entry only.
    TPDFObject* parms = Resolve(dict->IndexOfKey("DecodeParms") >= 0 ? dict->GetValue("DecodeParms", false)
                                                                      : dict->GetValue("DP", false));
    if (auto* array = PDFCast<TPDFArray>(parms)) parms = array->Count() > 0 ? Resolve(array->Item(0)) : nullptr;
    if (auto* d = PDFCast<TPDFDictionary>(parms)) {
        auto* predictor = PDFCast<TPDFNumeric>(Resolve(d->GetValue("Predictor", false)));
        if (predictor && predictor->AsInteger() != 1) return false;
    }
    return true;
}

// Inflates the rows contiguously into the bitmap's own memory, then spreads them to the padded
// stride.
void TPDFImageDecoder::InflateIntoBitmap(const std::string& raw, const TSpace& space) {
    (void)space;
    const std::int32_t w = Width, h = Height;
    const int bits = BitsPerComponent; // 8 or 1, one component
    CheckPixels(w, h);
    const std::size_t rowBytes = static_cast<std::size_t>((std::uint64_t(w) * std::uint64_t(bits) + 7) / 8);
    const std::size_t total = rowBytes * std::size_t(h);
    FBitmap.Reshape(w, h, bits);
    std::uint8_t* base = FBitmap.ScanLine(0);
    const std::size_t got = InflateInto(raw, base, total);
    // Rows missing from the data read as zeros; then each row moves to its padded place, the
    // last first so that none is overwritten before it moves.
    std::memset(base + got, 0, total - got);
    const std::size_t stride = FBitmap.RowBytes();
    // Bottom-up is needed because row y moves from y*rowBytes to y*stride, which is at or after
    // its source. Going from the top would overwrite rows not yet moved. For example, 2-byte rows
    // in a 4-byte stride: row 1 moves from offset 2 to 4.
    for (std::int32_t y = h - 1; y >= 0; --y) {
        std::uint8_t* row = base + std::size_t(y) * stride;
        if (stride != rowBytes) std::memmove(row, base + std::size_t(y) * rowBytes, rowBytes);
        std::memset(row + rowBytes, 0, stride - rowBytes);
    }
    FSamplesInBitmap = true;
}

void TPDFImageDecoder::DecodeSamples(const std::string& data, const TSpace& space) {
    const int bpc = BitsPerComponent;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        throw EPDFError("Unsupported bits per component");
    const int n = space.N;
    const std::int32_t w = Width, h = Height;
    const std::uint64_t rowBits = std::uint64_t(w) * std::uint64_t(n) * std::uint64_t(bpc);
    const std::size_t rowBytes = static_cast<std::size_t>((rowBits + 7) / 8);
    const std::vector<double>& decode = DecodeArray;
    // The two flips cancel: a stencil with the default Decode is read inverted, and one with [1 0]
    // is not.
    const bool invertFlag = DecodeStartsInverted(decode) != (MaskMode == MaskStencil);
    // Rows missing from the data read as zeros.
    auto rowOf = [&](std::int32_t y, std::string& scratch) -> const std::uint8_t* {
        const std::size_t start = std::size_t(y) * rowBytes;
        if (start + rowBytes <= data.size())
            return reinterpret_cast<const std::uint8_t*>(data.data() + start);
        scratch.assign(rowBytes, '\0');
        if (start < data.size()) std::memcpy(scratch.data(), data.data() + start, data.size() - start);
        return reinterpret_cast<const std::uint8_t*>(scratch.data());
    };
    std::string scratch;

    // Stencils keep only their coverage: 255 where the fill colour paints.
    if (MaskMode == MaskStencil) {
        ReshapeForRows(FMask, w, h, 8);
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* src = rowOf(y, scratch);
            std::uint8_t* dst = FMask.ScanLine(y);
            for (std::int32_t x = 0; x < w; ++x) {
                const bool bit = (src[x / 8] >> (7 - x % 8)) & 1;
                dst[x] = (bit != invertFlag) ? 255 : 0;
            }
        }
        DecodeText = "[ 0 1 ]";
        return;
    }
    // Plain 1-bit gray stays 1 bit per pixel.
    if (space.Name == "DeviceGray" && bpc == 1) {
        // The rows are already in place, so inversion, when needed, is a byte-wise complement in
        // place.
        if (FSamplesInBitmap) {
            if (invertFlag)
                for (std::int32_t y = 0; y < h; ++y) {
                    std::uint8_t* row = FBitmap.ScanLine(y);
                    for (std::size_t i = 0; i < rowBytes; ++i) row[i] = std::uint8_t(~row[i]);
                }
            DecodeText = "[ 0 1 ]";
            return;
        }
        ReshapeForRows(FBitmap, w, h, 1);
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* src = rowOf(y, scratch);
            std::uint8_t* dst = FBitmap.ScanLine(y);
            for (std::size_t i = 0; i < rowBytes; ++i) dst[i] = invertFlag ? std::uint8_t(~src[i]) : src[i];
        }
        DecodeText = "[ 0 1 ]";
        return;
    }

    // At 16 bits only the high byte of each sample is read, so tables span 0..255 there too.
    const std::uint32_t maxSample = bpc == 16 ? 255u : (1u << bpc) - 1;
    // The byte value each sample gives, per component, with the Decode array applied.
    auto table = [&](int c, bool indexed) {
        std::vector<std::uint8_t> t(std::size_t(maxSample) + 1);
        double dmin = indexed ? 0 : 0, dmax = indexed ? double(maxSample) : 1;
        if (indexed && bpc == 16) dmax = 255;
        if (decode.size() >= std::size_t(2 * c + 2)) {
            dmin = decode[std::size_t(2 * c)];
            dmax = decode[std::size_t(2 * c + 1)];
            // For 16-bit Indexed the Decode range is divided by 257 to match the high byte the
            // samples are reduced to.
            if (indexed && bpc == 16) dmin /= 257, dmax /= 257;
        }
        for (std::uint32_t s = 0; s <= maxSample; ++s) {
            const double v = dmin + s * (dmax - dmin) / maxSample;
            t[s] =
                indexed ? static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)) : RoundByte(v);
        }
        return t;
    };
    // Sample i of a row as table index.
    auto sample = [&](const std::uint8_t* row, std::size_t i) -> std::uint32_t {
        switch (bpc) {
        case 8:
            return row[i];
        case 16:
            return row[2 * i];
        default: {
            const std::size_t bit = i * std::size_t(bpc);
            return (row[bit / 8] >> (8 - bpc - int(bit % 8))) & maxSample;
        }
        }
    };

    // One-component spaces become a palette over the sample values.
    std::vector<std::uint32_t> palette;
    const std::string& name = space.Name;
    // Gray, Separation and Indexed become a 256-entry colour table over byte values. DeviceN
    // always takes the per-pixel path, even with one colorant.
    if (n == 1 && name != "DeviceN") {
        const bool indexed = name == "Indexed";
        const std::vector<std::uint8_t> t = table(0, indexed);
        std::vector<std::uint32_t> colourOf(256, Black);
        // Of the names reaching this branch, only DeviceGray is supported. An empty or unknown
        // name throws.
        if (name == "DeviceGray" || name.empty() || (name != "Indexed" && name != "Separation")) {
            if (name != "DeviceGray")
                throw EPDFError("Colour space \"" + name + "\" of an image is not supported");
            for (int i = 0; i < 256; ++i)
                colourOf[std::size_t(i)] = PackBGR(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i));
        } else if (name == "Separation" && space.Separation) {
            for (int i = 0; i < 256; ++i) {
                ComputeSeparation(*space.Separation, i / 255.0, true);
                colourOf[std::size_t(i)] = std::uint32_t(space.Separation->LastPacked);
            }
        } else if (indexed && space.Base) {
            const TSpace& base = *space.Base;
            const std::size_t bn = std::size_t(base.N);
            for (int i = 0; i < 256; ++i) {
                // Indexes past HighIndex use HighIndex's entry. An entry the lookup string is too
                // short for is left black.
                const std::size_t entry = std::size_t(std::min(i, std::max(space.HighIndex, 0)));
                const std::size_t at = entry * bn;
                if (at + bn > space.Lookup.size()) continue; // black
                const auto* e = reinterpret_cast<const std::uint8_t*>(space.Lookup.data() + at);
                std::uint32_t c = Black;
                // An RGB base, or a base with no name, reads each entry as an R, G, B triple. A
                // Lab base scales its three bytes into L 0..100 and into the a and b ranges.
                if (base.Name == "DeviceRGB" || base.Name.empty() || base.Name == "Lab") {
                    if (base.Name == "Lab" && base.Lab)
                        c = std::uint32_t(ComputeLab(
                            *base.Lab, e[0] * 100.0 / 255,
                            base.Lab->Range[0] + e[1] * (base.Lab->Range[1] - base.Lab->Range[0]) / 255,
                            base.Lab->Range[2] + e[2] * (base.Lab->Range[3] - base.Lab->Range[2]) / 255,
                            *FManager));
                    else if (at + 3 <= space.Lookup.size())
                        c = PackBGR(e[0], e[1], e[2]);
                } else if (base.Name == "DeviceGray") {
                    c = PackBGR(e[0], e[0], e[0]);
                } else if (base.Name == "DeviceCMYK") {
                    double r, g, b;
                    FManager->CMYKToRGB(e[0] / 255.0, e[1] / 255.0, e[2] / 255.0, e[3] / 255.0, r, g, b);
                    c = std::uint32_t(FManager->PackRGB(r, g, b));
                } else if (base.Name == "DeviceN" && base.DeviceN) {
                    TPDFDoubleArray comps(bn);
                    for (std::size_t k = 0; k < bn; ++k) comps[k] = e[k] / 255.0;
                    c = DeviceNColour(*base.DeviceN, comps);
                } else if (base.Name == "Separation" && base.Separation) {
                    ComputeSeparation(*base.Separation, e[0] / 255.0, true);
                    c = std::uint32_t(base.Separation->LastPacked);
                }
                colourOf[std::size_t(i)] = c;
            }
        } else {
            throw EPDFError("Colour space of an image is not supported");
        }
        palette.resize(std::size_t(maxSample) + 1);
        // Two steps: the table turns a sample into a byte value (Decode applied), and colourOf
        // turns that byte into a colour.
        for (std::uint32_t s = 0; s <= maxSample; ++s) palette[s] = colourOf[t[s]];
    }

    // Indexed pixels take a third of the memory of B, G, R. Samples below 8 bits are unpacked to
    // one byte each, and 16-bit samples keep their high byte.
    if (!palette.empty()) {
        // One sample per pixel: the samples index the palette (a third of the memory of
        // B, G, R for gray scans; pixels read the same).
        if (!FSamplesInBitmap) ReshapeForRows(FBitmap, w, h, 8);
        FBitmap.Palette.assign(256, Black);
        std::copy(palette.begin(), palette.end(), FBitmap.Palette.begin());
        // Rows that InflateIntoBitmap already wrote are left as they are, so only the palette is
        // set.
        for (std::int32_t y = 0; y < h && !FSamplesInBitmap; ++y) {
            const std::uint8_t* src = rowOf(y, scratch);
            std::uint8_t* dst = FBitmap.ScanLine(y);
            if (bpc == 8)
                std::memcpy(dst, src, std::size_t(w));
            else
                for (std::int32_t x = 0; x < w; ++x) dst[x] = std::uint8_t(sample(src, std::size_t(x)));
        }
        DecodeText = "[ 0 1 ]";
        return;
    }
    // The space is told apart once per image, not per pixel.
    enum class TKind { RGB, CMYK, Lab, DeviceN, Other };
    // Chosen once per image so that the pixel loop switches on a small enum instead of comparing
    // names.
    const TKind kind = name == "DeviceRGB"                  ? TKind::RGB
                       : name == "DeviceCMYK"               ? TKind::CMYK
                       : name == "Lab" && space.Lab         ? TKind::Lab
                       : name == "DeviceN" && space.DeviceN ? TKind::DeviceN
                                                            : TKind::Other;
    ReshapeForRows(FBitmap, w, h, 24);
    // An unknown space with samples to show throws, which Load turns into Error.
    if (kind == TKind::Other && w > 0 && h > 0)
        throw EPDFError("Colour space \"" + name + "\" of an image is not supported");
    std::vector<std::vector<std::uint8_t>> tables;
    for (int c = 0; c < n; ++c) tables.push_back(table(c, false));
    // Plain RGB needs only the three Decode tables. The output is written in reverse order because
    // the bitmap stores B, G, R.
    if (kind == TKind::RGB && n == 3) {
        // The common case in a loop of its own: three table look-ups per pixel.
        const std::uint8_t* t0 = tables[0].data();
        const std::uint8_t* t1 = tables[1].data();
        const std::uint8_t* t2 = tables[2].data();
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* src = rowOf(y, scratch);
            std::uint8_t* dst = FBitmap.ScanLine(y);
            if (bpc == 8) {
                for (std::int32_t x = 0; x < w; ++x, dst += 3, src += 3) {
                    dst[0] = t2[src[2]];
                    dst[1] = t1[src[1]];
                    dst[2] = t0[src[0]];
                }
            } else {
                for (std::size_t x = 0; x < std::size_t(w); ++x, dst += 3) {
                    dst[0] = t2[sample(src, 3 * x + 2)];
                    dst[1] = t1[sample(src, 3 * x + 1)];
                    dst[2] = t0[sample(src, 3 * x)];
                }
            }
        }
        DecodeText = "[ 0 1 0 1 0 1 ]";
        return;
    }
    // CMYK, Lab and DeviceN conversions are slow, and scans repeat colours, so results are cached
    // by the pixel's mapped component bytes.
    TColourCache cache;
    TPDFDoubleArray comps(static_cast<std::size_t>(n));
    std::uint8_t v[32];
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = rowOf(y, scratch);
        std::uint8_t* dst = FBitmap.ScanLine(y);
        for (std::int32_t x = 0; x < w; ++x, dst += 3) {
            std::uint64_t key = 0;
            for (int c = 0; c < n; ++c) {
                v[c] = tables[std::size_t(c)][sample(src, std::size_t(x) * std::size_t(n) + std::size_t(c))];
                // The key holds at most eight components' bytes, one byte each. For example, CMYK
                // (10, 20, 30, 40) gives the key 0x0A141E28.
                if (c < 8) key = (key << 8) | v[c];
            }
            switch (kind) {
            case TKind::RGB:
                dst[0] = v[2];
                dst[1] = v[1];
                dst[2] = v[0];
                break;
            case TKind::CMYK:
                PutBGR(dst, cache.Get(key, [&] {
                    double r, g, b;
                    FManager->CMYKToRGB(v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0, r, g, b);
                    return std::uint32_t(FManager->PackRGB(r, g, b));
                }));
                break;
            case TKind::Lab:
                PutBGR(dst, cache.Get(key, [&] {
                    const auto& rg = space.Lab->Range;
                    return std::uint32_t(ComputeLab(*space.Lab, v[0] * 100.0 / 255,
                                                    rg[0] + v[1] * (rg[1] - rg[0]) / 255,
                                                    rg[2] + v[2] * (rg[3] - rg[2]) / 255, *FManager));
                }));
                break;
            case TKind::DeviceN: {
                auto convert = [&] {
                    for (int c = 0; c < n; ++c) comps[std::size_t(c)] = v[c] / 255.0;
                    return DeviceNColour(*space.DeviceN, comps);
                };
                // With more than eight colorants the key cannot tell colours apart, so every pixel
                // is converted.
                PutBGR(dst, n <= 8 ? cache.Get(key, convert) : convert());
                break;
            }
            case TKind::Other:
                break;
            }
        }
    }
    DecodeText = n == 3 ? "[ 0 1 0 1 0 1 ]" : "[ 0 1 ]";
}

// JPEG data is decoded to 24- or 8-bit pixels, or taken over as CMYK, and then passed through
// DecodeSamples only when the Decode array or space needs it.
void TPDFImageDecoder::DecodeJPEG(const std::string& raw, const TSpace& space) {
    std::string_view data = raw;
    // One newline before the SOI marker is tolerated and skipped.
    if (data.size() >= 3 && data[0] == '\n' && data.substr(1, 2) == "\xFF\xD8") data.remove_prefix(1);
    TPDFJPEGImage jpeg;
    jpeg.SetColorManager(FManager);
    if (!jpeg.LoadFromStream(data)) throw EJPEGError("JPEG header not readable");
    // Decode at a reduced size when the image is drawn much smaller, or must be to fit.
    FReducer = 1;
    FCodecWidth = jpeg.Width();
    FCodecHeight = jpeg.Height();
    // Decoding at a reduced size keeps large JPEGs within the pixel limits. FReduction and
    // FRequestedReduction let Covers and Serves judge later draw sizes.
    const int scale = ReductionFor(WantedWidth, WantedHeight);
    FRequestedReduction = scale;
    jpeg.Scale = scale;
    FReduction = scale;
    const std::vector<double>& decode = DecodeArray;
    const bool decodeInverted = DecodeStartsInverted(decode);
    // For four components the inversion setting goes on the decoder before TakeBitmap, and no
    // Decode array other than this flag is applied.
    if (jpeg.Components() == 4) {
        // Adobe files store CMYK inverted: read inverted whether the Decode array says so
        // or is the default; other files only when it says so.
        jpeg.FollowAdobeMarker = false;
        jpeg.Inverted = jpeg.HasAdobeMarker() || decodeInverted;
        FBitmap = jpeg.TakeBitmap();
        DecodeText = "[ 0 1 0 1 0 1 ]";
        return;
    }
    const TPDFBitmap& b = jpeg.Bitmap();
    const std::int32_t w = b.Width(), h = b.Height();
    const bool gray = b.BitsPerPixel() == 8;
    // 24-bit output needs no conversion unless the space is Lab or a full Decode array inverts the
    // first component.
    if (!gray && space.Name != "Lab" && !(decode.size() >= 6 && decodeInverted)) {
        FBitmap = jpeg.TakeBitmap(); // the common case: B, G, R as decoded
        DecodeText = "[ 0 1 0 1 0 1 ]";
        return;
    }
    // Other cases go through the sample conversion as 8-bit samples.
    std::string samples;
    samples.reserve(std::size_t(w) * std::size_t(h) * (gray ? 1 : 3));
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = b.ScanLine(y);
        if (gray)
            samples.append(reinterpret_cast<const char*>(row), std::size_t(w));
        else
            for (std::int32_t x = 0; x < w; ++x) {
                samples += char(row[3 * x + 2]);
                samples += char(row[3 * x + 1]);
                samples += char(row[3 * x]);
            }
    }
    TSpace fallback;
    const TSpace* use = &space;
    // When the JPEG's component count disagrees with the declared space, the samples are read as
    // plain gray or RGB instead.
    if (gray && space.N != 1) {
        fallback.Name = "DeviceGray";
        use = &fallback;
    } else if (!gray && space.N != 3) {
        fallback.Name = "DeviceRGB";
        fallback.N = 3;
        use = &fallback;
    }
    // DecodeSamples reads the sizes from the members, so they are set to the decoded bitmap's and
    // restored afterwards.
    const std::int32_t keepW = Width, keepH = Height, keepBits = BitsPerComponent;
    Width = w;
    Height = h;
    BitsPerComponent = 8;
    DecodeSamples(samples, *use);
    Width = keepW;
    Height = keepH;
    BitsPerComponent = keepBits;
}

void TPDFImageDecoder::DecodeBilevel(const std::string& data, const TSpace& space, const TCodec& codec) {
    // The bilevel codecs give 1-bit samples (0 black) that then take the ordinary path.
    CheckPixels(Width, Height);
    (void)data;
    std::string samples;
#if CORVANE_HAS_CCITT
    if (codec.What == TCodec::CCITT) {
        TPDFCCITTParms p;
        if (TPDFDictionary* d = codec.Parms) {
            // Keys missing from DecodeParms keep TPDFCCITTParms' defaults.
            auto num = [&](const char* key, std::int32_t def) {
                auto* n = PDFCast<TPDFNumeric>(Resolve(d->GetValue(key, false)));
                return n ? n->AsInteger() : def;
            };
            auto flag = [&](const char* key, bool def) {
                auto* b = PDFCast<TPDFBoolean>(Resolve(d->GetValue(key, false)));
                return b ? b->Value() : def;
            };
            p.K = num("K", p.K);
            p.EndOfLine = flag("EndOfLine", p.EndOfLine);
            p.EncodedByteAlign = flag("EncodedByteAlign", p.EncodedByteAlign);
            p.Columns = num("Columns", p.Columns);
            p.Rows = num("Rows", p.Rows);
            p.EndOfBlock = flag("EndOfBlock", p.EndOfBlock);
            p.BlackIs1 = flag("BlackIs1", p.BlackIs1);
            p.DamagedRowsBeforeError = num("DamagedRowsBeforeError", p.DamagedRowsBeforeError);
        }
        TPDFBilevelImage out;
        std::string error;
        if (!DecodeCCITTImage(data, p, Width, Height, out, &error))
            throw EPDFError("CCITT fax data not decodable" + (error.empty() ? "" : ": " + error));
        samples.assign(out.Bits.begin(), out.Bits.end());
    }
#endif
#if CORVANE_HAS_JBIG2
    if (codec.What == TCodec::JBIG2) {
        std::string globals;
        if (codec.Parms) globals = ReadStream(codec.Parms->GetValue("JBIG2Globals", false));
        TPDFBilevelImage out;
        if (!DecodeJBIG2Image(data, globals, Width, Height, out)) throw EPDFError("JBIG2 data not decodable");
        samples.assign(out.Bits.begin(), out.Bits.end());
    }
#endif
    // Output that is empty for both codecs, for example a codec compiled out, is reported as not
    // decoded.
    if (samples.empty())
        throw EPDFError(codec.What == TCodec::CCITT ? "CCITT fax images are not decoded"
                                                    : "JBIG2 images are not decoded");
    // The codec output is 1 bit per sample whatever the dictionary said, and a multi-component
    // space is read as gray.
    BitsPerComponent = 1;
    if (space.N == 1) {
        DecodeSamples(samples, space);
    } else {
        TSpace gray;
        gray.Name = "DeviceGray";
        DecodeSamples(samples, gray);
    }
}

// JPEG 2000 data is decoded at the reduction the wanted size allows. FCodecWidth and FCodecHeight
// are the dictionary's sizes, since Serves compares reductions.
void TPDFImageDecoder::DecodeJPX(const std::string& data, const TSpace& space, TPDFDictionary* dict) {
    TJpeg2000Bitmap jpx;
    jpx.Manager = FManager;
    jpx.FourAreCMYK = space.Name == "DeviceCMYK";
    FReducer = 2;
    FCodecWidth = Width;
    FCodecHeight = Height;
    FRequestedReduction = ReductionFor(WantedWidth, WantedHeight);
    jpx.Reduce = FRequestedReduction;
    jpx.LoadFromStream(data);
    FReduction = jpx.AppliedReduce;
    auto* smaskInData = PDFCast<TPDFNumeric>(Resolve(dict->GetValue("SMaskInData", false)));
    // The codestream's own alpha becomes the mask only when SMaskInData is positive and no /SMask
    // is present.
    const bool useAlpha = jpx.HasAlpha && smaskInData && smaskInData->Value() > 0 && !dict->GetValue("SMask");
    const std::int32_t w = jpx.Width(), h = jpx.Height();
    // An 8-bit result in a one-component space other than gray holds indexes or tints, so it goes
    // through the palette path. The Decode array is dropped for that pass.
    if (jpx.BitsPerPixel() == 8 && space.N == 1 && space.Name != "DeviceGray" && !space.Name.empty()) {
        // Indexed or Separation samples through their palette.
        std::string samples;
        samples.reserve(std::size_t(w) * std::size_t(h));
        for (std::int32_t y = 0; y < h; ++y)
            samples.append(reinterpret_cast<const char*>(jpx.ScanLine(y)), std::size_t(w));
        const std::int32_t keepW = Width, keepH = Height, keepBits = BitsPerComponent;
        Width = w, Height = h, BitsPerComponent = 8;
        DecodeArray.clear();
        DecodeSamples(samples, space);
        Width = keepW, Height = keepH, BitsPerComponent = keepBits;
        return;
    }
    DecodeText = "[ 0 1 0 1 0 1 ]";
    if (jpx.BitsPerPixel() == 24) {
        FBitmap = std::move(static_cast<TPDFBitmap&>(jpx)); // B, G, R as decoded
        return;
    }
    // Gray and alpha images become B, G, R (and the alpha the mask), rows read directly.
    ReshapeForRows(FBitmap, w, h, 24);
    if (useAlpha) ReshapeForRows(FMask, w, h, 8);
    const int bits = jpx.BitsPerPixel();
    std::uint8_t gray[256][3];
    // Eight-bit gray results are turned into B, G, R through the codec's palette, with missing
    // entries 0.
    for (std::size_t i = 0; i < 256; ++i) PutBGR(gray[i], i < jpx.Palette.size() ? jpx.Palette[i] : 0);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = jpx.ScanLine(y);
        std::uint8_t* dst = FBitmap.ScanLine(y);
        std::uint8_t* alpha = useAlpha ? FMask.ScanLine(y) : nullptr;
        for (std::int32_t x = 0; x < w; ++x, dst += 3) {
            if (bits == 32) {
                std::memcpy(dst, src + 4 * std::size_t(x), 3);
                if (alpha) alpha[x] = src[4 * std::size_t(x) + 3];
            } else if (bits == 8) {
                std::memcpy(dst, gray[src[x]], 3);
                if (alpha) alpha[x] = 255;
            } else {
                PutBGR(dst, jpx.PixelRGB(x, y));
                if (alpha) alpha[x] = jpx.PixelAlpha(x, y);
            }
        }
    }
}

// A pixel is masked out (0) only when every component lies within its key range. For example, with
// key [0 10 0 10 0 10], RGB (5, 8, 2) is masked and (5, 8, 20) is kept. Compared values are the
// raw samples, before Decode.
void TPDFImageDecoder::ColorKeyMask(const std::string& data, const TSpace& space,
                                    const std::vector<double>& key) {
    const int n = space.N;
    const int bpc = BitsPerComponent;
    // The key needs a min and max for each component. A shorter key, or an unsupported depth,
    // leaves the image unmasked.
    if (key.size() < std::size_t(2 * n) || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
        return;
    const std::uint64_t rowBits = std::uint64_t(Width) * std::uint64_t(n) * std::uint64_t(bpc);
    const std::size_t rowBytes = static_cast<std::size_t>((rowBits + 7) / 8);
    const std::uint32_t maxSample = bpc == 16 ? 65535u : (1u << bpc) - 1;
    FMask.SetSize(Width, Height, 8);
    for (std::int32_t y = 0; y < Height; ++y) {
        std::uint8_t* dst = FMask.ScanLine(y);
        const std::size_t start = std::size_t(y) * rowBytes;
        for (std::int32_t x = 0; x < Width; ++x) {
            bool inside = true;
            for (int c = 0; c < n && inside; ++c) {
                const std::size_t i = std::size_t(x) * std::size_t(n) + std::size_t(c);
                std::uint32_t s = 0;
                if (bpc == 8) {
                    s = start + i < data.size() ? static_cast<std::uint8_t>(data[start + i]) : 0;
                } else if (bpc == 16) {
                    const std::size_t at = start + 2 * i;
                    s = at + 1 < data.size() ? (std::uint32_t(static_cast<std::uint8_t>(data[at])) << 8) |
                                                   static_cast<std::uint8_t>(data[at + 1])
                                             : 0;
                } else {
                    const std::size_t bit = i * std::size_t(bpc);
                    const std::size_t at = start + bit / 8;
                    s = at < data.size()
                            ? (static_cast<std::uint8_t>(data[at]) >> (8 - bpc - int(bit % 8))) & maxSample
                            : 0;
                }
                inside = s >= key[std::size_t(2 * c)] && s <= key[std::size_t(2 * c + 1)];
            }
            dst[x] = inside ? 0 : 255;
        }
    }
    MaskMode = MaskColorKey;
}

void TPDFImageDecoder::LoadMask(TPDFDictionary* dict, const TSpace& space, const std::string&) {
    // The mask comes from a child decoder with IsMask set. Its decoded bitmap's gray becomes
    // FMask, and mode records which kind the mask is.
    auto child = [&](const char* name, std::uint8_t mode) {
        TPDFObject* entry = dict->GetValue(name, false);
        auto* stream = PDFCast<TPDFStream>(Resolve(entry));
        if (!stream) return false;
        auto* ref = PDFCast<TPDFIndRef>(entry);
        // A mask named by several images (a scan's text layer under a picture and a colour) is
        // decoded once.
        TPDFImageCollection::TKey key;
        TPDFImageDecoder* sub = nullptr;
        std::unique_ptr<TPDFImageDecoder> fresh;
        // Sharing needs a reference to key on. The mask variant bit keeps mask entries apart from
        // the same object decoded as an image.
        if (ref && MaskCache) {
            key = TPDFImageCollection::KeyOf(*ref, MaskVariant | TPDFImageCollection::MaskVariantBit);
            sub = MaskCache->Find(key, 0, 0);
        }
        if (!sub) {
            fresh = std::make_unique<TPDFImageDecoder>();
            fresh->SetColorManager(FManager);
            fresh->IsMask = true;
            fresh->Resolver = Resolver;
            fresh->BeforeStreamRead = BeforeStreamRead;
            fresh->AfterStreamRead = AfterStreamRead;
            if (ref && BeforeStreamRead) BeforeStreamRead(stream, ref);
            fresh->LoadImage(stream);
            if (ref && AfterStreamRead) AfterStreamRead(stream, ref);
            sub = fresh.get();
        }
        const TPDFBitmap& m = sub->Bitmap();
        // An error or an empty result returns false, so a failed /SMask falls back to /Mask.
        if (sub->Error || m.Empty()) return false;
        GrayOf(m, FMask);
        // The child is cached only after FMask has been copied from it, so a refused Keep loses
        // nothing.
        if (fresh && ref && MaskCache) MaskCache->Keep(key, std::move(fresh));
        MaskMode = mode;
        if (mode == MaskSoft) {
            // /Matte: the colour the image was premultiplied with, in the image's space.
            if (auto* matte = PDFCast<TPDFArray>(Resolve(stream->Dictionary()->GetValue("Matte", false)))) {
                std::vector<double> c;
                for (int i = 0; i < matte->Count() && i < 32; ++i) c.push_back(matte->NumberAt(i, 0));
                std::uint32_t rgb = 0;
                bool known = true;
                if (space.Name == "DeviceGray" && c.size() >= 1)
                    rgb = PackBGR(RoundByte(c[0]), RoundByte(c[0]), RoundByte(c[0]));
                else if (space.Name == "DeviceRGB" && c.size() >= 3)
                    rgb = PackBGR(RoundByte(c[0]), RoundByte(c[1]), RoundByte(c[2]));
                else if (space.Name == "DeviceCMYK" && c.size() >= 4) {
                    double r, g, b;
                    FManager->CMYKToRGB(c[0], c[1], c[2], c[3], r, g, b);
                    rgb = std::uint32_t(FManager->PackRGB(r, g, b));
                } else
                    known = false;
                // Stored as B, G, R, the order of the draw bitmap's bytes. A matte in any other
                // space is ignored.
                if (known) FMatte = {char(rgb >> 16), char(rgb >> 8), char(rgb)};
            }
        }
        return true;
    };
    if (!child("SMask", MaskSoft)) child("Mask", MaskImage);
}

// The result is kept until the state changes. A stencil is also rebuilt when the fill colour
// differs, because its pixels are the fill colour.
void TPDFImageDecoder::BuildDrawBitmap(std::int32_t fillColour) {
    if (FDrawReady && (MaskMode != MaskStencil || FDrawColour == fillColour)) return;
    FDrawReady = true;
    FDrawColour = fillColour;
    // A stencil's pixels are all the fill colour, with the mask as alpha.
    if (MaskMode == MaskStencil) {
        const std::int32_t w = FMask.Width(), h = FMask.Height();
        FDraw.Reshape(w, h, 32); // every pixel is written below
        const auto c = static_cast<std::uint32_t>(fillColour);
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* m = FMask.ScanLine(y);
            std::uint8_t* d = FDraw.ScanLine(y);
            for (std::int32_t x = 0; x < w; ++x, d += 4) {
                PutBGR(d, c);
                d[3] = m[x];
            }
        }
        return;
    }
    // With no mask, FDraw stays empty and DrawImage draws FBitmap itself.
    if (FMask.Empty()) {
        FDraw.SetSize(0, 0);
        return;
    }
    // Image and mask at one size: the larger of each side while that stays within the
    // pixel bound, else the image's own size.
    std::int32_t w = std::max(FBitmap.Width(), FMask.Width());
    std::int32_t h = std::max(FBitmap.Height(), FMask.Height());
    const TPDFLimits& lim = PDFLimits();
    if (std::uint64_t(w) * std::uint64_t(h) > lim.MaxPixels) {
        w = FBitmap.Width();
        h = FBitmap.Height();
    }
    // Both sides sampled nearest-neighbour straight from their rows; every pixel is written.
    FDraw.Reshape(w, h, 32);
    std::vector<std::int32_t> maskColumn(static_cast<std::size_t>(w)), imageColumn(static_cast<std::size_t>(w));
    for (std::int32_t x = 0; x < w; ++x) {
        maskColumn[std::size_t(x)] = static_cast<std::int32_t>(std::int64_t(x) * FMask.Width() / w);
        imageColumn[std::size_t(x)] = static_cast<std::int32_t>(std::int64_t(x) * FBitmap.Width() / w);
    }
    const bool direct = FBitmap.BitsPerPixel() == 24;
    const bool indexed = FBitmap.BitsPerPixel() == 8 && FBitmap.Palette.size() == 256;
    const bool matte = FMatte.size() == 3;
    const bool maskSame = FMask.Width() == w;
    // The image's colours along a drawing row (B, G, R and a slot for alpha), made again only
    // when the source row changes: a mask finer than its image repeats each image row.
    std::vector<std::uint8_t> colours(4 * std::size_t(w));
    std::int32_t coloursOf = -1;
    for (std::int32_t y = 0; y < h; ++y) {
        const std::int32_t sy = static_cast<std::int32_t>(std::int64_t(y) * FBitmap.Height() / h);
        if (sy != coloursOf) {
            coloursOf = sy;
            const std::uint8_t* row = FBitmap.ScanLine(sy);
            std::uint8_t* c = colours.data();
            if (direct) { // B, G, R and a zero alpha slot written as one word, read once per column
                std::int32_t last = -1;
                std::uint32_t v = 0;
                for (std::int32_t x = 0; x < w; ++x, c += 4) {
                    const std::int32_t sx = imageColumn[std::size_t(x)];
                    if (sx != last) {
                        last = sx;
                        const std::uint8_t* p = row + 3 * std::size_t(sx);
                        // Builds the pixel as one word with the alpha byte zero. Repeated source
                        // columns reuse the word when scaling up.
                        v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
                    }
                    std::memcpy(c, &v, 4);
                }
            } else {
                for (std::int32_t x = 0; x < w; ++x, c += 4) {
                    const std::int32_t sx = imageColumn[std::size_t(x)];
                    if (indexed)
                        PutBGR(c, FBitmap.Palette[row[sx]]);
                    else
                        PutBGR(c, FBitmap.PixelRGB(sx, sy));
                }
            }
        }
        const std::uint8_t* m =
            FMask.ScanLine(static_cast<std::int32_t>(std::int64_t(y) * FMask.Height() / h));
        std::uint8_t* d = FDraw.ScanLine(y);
        if (maskSame) {
            // Colours (alpha slot zero) and mask bytes merged in one pass over the row.
            std::int32_t x = 0;
#if defined(__SSE2__)
            // Each mask byte is unpacked against zero twice, which moves it to the top byte of a
            // 32-bit lane. ORing that into the colour words, whose alpha byte is zero, fills in
            // the alpha for 16 pixels.
            const __m128i zero = _mm_setzero_si128();
            for (; x + 16 <= w; x += 16) {
                const __m128i mk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
                const __m128i lo = _mm_unpacklo_epi8(zero, mk), hi = _mm_unpackhi_epi8(zero, mk);
                const __m128i a[4] = {_mm_unpacklo_epi16(zero, lo), _mm_unpackhi_epi16(zero, lo),
                                      _mm_unpacklo_epi16(zero, hi), _mm_unpackhi_epi16(zero, hi)};
                for (int i = 0; i < 4; ++i) {
                    const std::size_t at = 4 * (std::size_t(x) + 4 * std::size_t(i));
                    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours.data() + at));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm_or_si128(c, a[i]));
                }
            }
#endif
            for (; x < w; ++x) {
                std::memcpy(d + 4 * std::size_t(x), colours.data() + 4 * std::size_t(x), 3);
                d[4 * std::size_t(x) + 3] = m[x];
            }
        } else {
            std::memcpy(d, colours.data(), colours.size());
            for (std::int32_t x = 0; x < w; ++x) d[4 * std::size_t(x) + 3] = m[maskColumn[std::size_t(x)]];
        }
        // Undoes premultiplication by the matte colour: c = m + (c - m) * 255 / a. For example, m
        // = 255, c = 200 and a = 128 give 145. Fully clear and fully opaque pixels are left alone.
        if (!matte) continue;
        for (std::int32_t x = 0; x < w; ++x, d += 4) {
            const std::uint8_t a = d[3];
            if (a > 0 && a < 255)
                for (int c = 0; c < 3; ++c) {
                    const double mc = static_cast<std::uint8_t>(FMatte[std::size_t(c)]);
                    d[c] = static_cast<std::uint8_t>(
                        std::clamp(std::nearbyint(mc + (d[c] - mc) * 255.0 / a), 0.0, 255.0));
                }
        }
    }
}

// The unit square's top-left, top-right and bottom-left corners under m place the bitmap on the
// canvas.
void TPDFImageDecoder::DrawImage(TPDFGenericCanvas& canvas, const TPDFMatrix& m, std::int32_t fillColour) {
    if (!Decoded || Error) return;
    if (FBitmap.Empty() && (MaskMode != MaskStencil || FMask.Empty())) return;
    BuildDrawBitmap(fillColour);
    const TPDFPoint tl = TransformPoint(m, {0, 1});
    const TPDFPoint tr = TransformPoint(m, {1, 1});
    const TPDFPoint bl = TransformPoint(m, {0, 0});
    if (FDraw.Empty()) {
        canvas.DrawImagePoints(FBitmap, tl.X, tl.Y, tr.X, tr.Y, bl.X, bl.Y);
    } else if (LargeDrawingForm()) {
        // Not kept past this use anyway: the canvas may draw from its memory, and the next
        // use builds it again.
        canvas.DrawImagePointsTaking(FDraw, tl.X, tl.Y, tr.X, tr.Y, bl.X, bl.Y);
        FDraw = TPDFBitmap();
        FDrawReady = false;
    } else {
        canvas.DrawImagePoints(FDraw, tl.X, tl.Y, tr.X, tr.Y, bl.X, bl.Y);
    }
}

// Only a reduced decode can be too small. The +1 allows for rounding of the reduced size.
bool TPDFImageDecoder::Covers(double wantedWidth, double wantedHeight) const {
    if (FReduction == 0 || FBitmap.Empty()) return true;
    return FBitmap.Width() + 1 >= wantedWidth && FBitmap.Height() + 1 >= wantedHeight;
}

// For JPEG the scale s divides each side by 2^s, rounding up, and is raised until the result fits
// the limits or s reaches 3. For example, 10000 wide at s = 1 is 5000. Without a wanted size the
// scale starts at 0.
int TPDFImageDecoder::ReductionFor(double wantedWidth, double wantedHeight) const {
    const bool wanted = wantedWidth > 0 && wantedHeight > 0;
    if (FReducer == 1) {
        int scale = wanted ? TPDFJPEGImage::ScaleFor(FCodecWidth, FCodecHeight, wantedWidth, wantedHeight) : 0;
        const TPDFLimits& lim = PDFLimits();
        auto fits = [&](int s) {
            const std::int64_t w = (std::int64_t(FCodecWidth) + (1 << s) - 1) >> s;
            const std::int64_t h = (std::int64_t(FCodecHeight) + (1 << s) - 1) >> s;
            return w <= lim.MaxPixelsPerSide && h <= lim.MaxPixelsPerSide && std::uint64_t(w * h) <= lim.MaxPixels;
        };
        while (scale < 3 && !fits(scale)) ++scale;
        return scale;
    }
    if (FReducer == 2 && wanted && FCodecWidth > 0 && FCodecHeight > 0)
        return TJpeg2000Bitmap::ReduceFor(FCodecWidth, FCodecHeight, wantedWidth, wantedHeight);
    return 0;
}

// A cached decoder serves a draw size when that size asks for the same reduction it was decoded
// at.
bool TPDFImageDecoder::Serves(double wantedWidth, double wantedHeight) const {
    return ReductionFor(wantedWidth, wantedHeight) == FRequestedReduction;
}

// Drops everything tied to the document the image was loaded from before the decoder is cached,
// and goes back to an owned colour manager.
void TPDFImageDecoder::DropLoadContext() {
    Resolver = nullptr;
    BeforeStreamRead = nullptr;
    AfterStreamRead = nullptr;
    ColorSpaceOverride = nullptr;
    MaskCache = nullptr;
    FSpace.reset();
    ICCData.clear();
    ICCData.shrink_to_fit();
    if (!FOwnManager) FOwnManager = std::make_unique<TPDFSimpleColorManager>();
    FManager = FOwnManager.get();
}

// Large means over 1 MiB and more than the bitmap and mask take together.
bool TPDFImageDecoder::LargeDrawingForm() const {
    const std::uint64_t draw = std::uint64_t(FDraw.RowBytes()) * std::uint64_t(FDraw.Height());
    const std::uint64_t parts = std::uint64_t(FBitmap.RowBytes()) * std::uint64_t(FBitmap.Height()) +
                                std::uint64_t(FMask.RowBytes()) * std::uint64_t(FMask.Height());
    return draw > (std::uint64_t(1) << 20) && draw > parts;
}

void TPDFImageDecoder::ReleaseLargeDrawingForm() {
    if (LargeDrawingForm()) {
        FDraw = TPDFBitmap();
        FDrawReady = false;
    }
}

// The memory held by the bitmap, mask and draw form. The cache budgets entries by this sum.
std::uint64_t TPDFImageDecoder::EncodedSize() const {
    return std::uint64_t(FBitmap.RowBytes()) * std::uint64_t(FBitmap.Height()) +
           std::uint64_t(FMask.RowBytes()) * std::uint64_t(FMask.Height()) +
           std::uint64_t(FDraw.RowBytes()) * std::uint64_t(FDraw.Height());
}

std::string TPDFImageDecoder::BitmapData() const {
    return FBitmap.SaveToBMP();
}

// ------------------------------------------------------------------ inline images

bool TPDFImageDecoder::ParseInlineImage(TPDFStructure& pool, std::string_view s, std::size_t& position,
                                        TPDFInlineImage& image) {
    // Reads keys and values up to ID, then finds where the data ends: by the JPEG end marker, by
    // ASCII85's ~>, by a search for where Flate output reaches the expected size, or by skipping
    // the expected size of unfiltered data. position moves past EI.
    TPDFDictionary* dict = pool.NewDictionary();
    std::size_t p = position;
    // Keys and values up to "ID".
    for (int guard = 0; guard < 1000; ++guard) {
        while (p < s.size() && IsPDFWhite(static_cast<unsigned char>(s[p]))) ++p;
        if (p >= s.size()) return false;
        // ID counts only as a whole token, followed by white space, a delimiter or the end.
        if (s.compare(p, 2, "ID") == 0 &&
            (p + 2 == s.size() || IsPDFWhite(static_cast<unsigned char>(s[p + 2])) ||
             IsPDFDelimiter(static_cast<unsigned char>(s[p + 2]))))
            break;
        std::size_t used = 0;
        TPDFObject* key = pool.ParseObjectAt(s, p, &used);
        if (used == 0) return false;
        p += used;
        auto* name = PDFCast<TPDFName>(key);
        // A token that is not a name is skipped and the next token is tried as a key.
        if (!name) continue; // stray token
        std::size_t q = p;
        while (q < s.size() && IsPDFWhite(static_cast<unsigned char>(s[q]))) ++q;
        // A key directly followed by ID has no value, and the dictionary ends there.
        if (s.compare(q, 2, "ID") == 0) break;
        TPDFObject* value = pool.ParseObjectAt(s, p, &used);
        if (used == 0) return false;
        p += used;
        dict->SetValue(FullKey(name->Text()), ExpandNames(pool, value));
    }
    if (s.compare(p, 2, "ID") != 0) return false;
    // Data starts after ID and the one white-space byte that follows it.
    const std::size_t dataStart = std::min(s.size(), p + 3);

    const auto intOf = [&](const char* key) {
        auto* n = PDFCast<TPDFNumeric>(dict->GetValue(key, false));
        return n ? std::max<std::int64_t>(0, n->AsInt64()) : 0;
    };
    std::string csName;
    if (auto* cs = PDFCast<TPDFName>(dict->GetValue("ColorSpace", false))) csName = cs->Text();
    std::int64_t bpc = intOf("BitsPerComponent");
    auto* im = PDFCast<TPDFBoolean>(dict->GetValue("ImageMask", false));
    if (bpc == 0 && ((im && im->Value()) || csName == "DeviceGray" || csName.empty())) bpc = 1;
    std::vector<std::string> filters;
    TPDFObject* f = dict->GetValue("Filter", false);
    if (auto* one = PDFCast<TPDFName>(f)) filters.push_back(one->Text());
    if (auto* list = PDFCast<TPDFArray>(f))
        for (int i = 0; i < list->Count(); ++i)
            if (auto* item = PDFCast<TPDFName>(list->Item(i))) filters.push_back(item->Text());
    const bool flateAlone = filters.size() == 1 && filters[0] == "FlateDecode";
    // The component count is only for the size estimate. An ICCBased name is counted as 3 only
    // with Flate alone, and any other name counts as 1.
    const std::int64_t comps = csName == "DeviceRGB" || csName == "RGB"     ? 3
                               : csName == "DeviceCMYK" || csName == "CMYK" ? 4
                               : flateAlone && csName == "ICCBased"         ? 3
                                                                            : 1;
    // Sides are capped at 2^20 and the depth at 32 so that the expected byte count cannot
    // overflow.
    const std::uint64_t w = std::uint64_t(std::min<std::int64_t>(intOf("Width"), 1 << 20));
    const std::uint64_t h = std::uint64_t(std::min<std::int64_t>(intOf("Height"), 1 << 20));
    const std::uint64_t expected =
        h * ((w * std::uint64_t(std::min<std::int64_t>(bpc, 32)) + 7) / 8) * std::uint64_t(comps);

    std::size_t dataEnd = std::string_view::npos; // end of the data
    std::size_t eiAt = std::string_view::npos;    // the "EI" that closes the image
    auto tokenEI = [&](std::size_t from) { return NextEICandidate(s, from); };
    if (!filters.empty() && filters[0] == "DCTDecode" && s.compare(dataStart, 2, "\xFF\xD8") == 0) {
        const std::size_t end = JpegEnd(s, dataStart);
        if (end != std::string_view::npos) {
            dataEnd = end;
            eiAt = tokenEI(end);
        }
    } else if (!filters.empty() && filters[0] == "ASCII85Decode") {
        const std::size_t marker = s.find("~>", dataStart);
        if (marker != std::string_view::npos) {
            dataEnd = marker + 2;
            eiAt = tokenEI(dataEnd);
        }
    } else if (flateAlone ||
               (filters.size() == 2 && filters[0] == "FlateDecode" && filters[1] == "RunLengthDecode")) {
        // The candidates where the inflated data reaches the expected size: the test only
        // grows with the candidate's position, so a binary search keeps the work near linear.
        std::vector<std::size_t> candidates;
        for (std::size_t c = NextEICandidate(s, dataStart); c != std::string_view::npos;
             c = NextEICandidate(s, c + 1))
            candidates.push_back(c);
        const std::uint64_t need = expected > 3 ? expected - 3 : 0;
        auto enough = [&](std::size_t c) {
            std::string out =
                InflateBytes(s.substr(dataStart, c - dataStart), filters.size() == 2 ? SIZE_MAX : need + 1);
            if (filters.size() == 2) out = DecodeRunLength(out, need + 1);
            return out.size() >= need;
        };
        std::size_t lo = 0, hi = candidates.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (enough(candidates[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        // When no candidate gives enough data, the data runs to the end and no EI is recorded.
        if (lo < candidates.size()) {
            dataEnd = eiAt = candidates[lo];
        } else {
            dataEnd = s.size();
            eiAt = std::string_view::npos;
        }
    } else if (filters.empty()) {
        const std::size_t skip = expected < s.size() ? std::size_t(expected) : s.size();
        const std::size_t from = std::min(s.size(), dataStart + skip);
        // A candidate (white space and text after it) first: samples past the expected size
        // may still hold "EI"; without one, any "EI".
        eiAt = NextEICandidate(s, from);
        if (eiAt == std::string_view::npos) eiAt = s.find("EI", from);
        dataEnd = eiAt;
    }
    // A filter not handled above, or a failed JPEG or ASCII85 search, falls back to the first EI
    // candidate after the data start.
    if (dataEnd == std::string_view::npos && eiAt == std::string_view::npos) {
        eiAt = tokenEI(dataStart);
        dataEnd = eiAt;
    }
    if (dataEnd == std::string_view::npos) dataEnd = s.size();
    image.Dictionary = dict;
    image.Data.assign(s.substr(dataStart, dataEnd > dataStart ? dataEnd - dataStart : 0));
    // Trailing white space before EI belongs to the syntax, not to the data.
    if (filters.empty() && image.Data.size() > expected) image.Data.resize(std::size_t(expected));
    image.End = eiAt == std::string_view::npos ? s.size() : eiAt + 2;
    position = image.End;
    // Succeeds when EI was found, or when the data runs to the end of the content.
    return eiAt != std::string_view::npos || dataEnd == s.size();
}

// ------------------------------------------------------------------ image cache

TPDFImageDecoder* TPDFImageCollection::Find(const TKey& key, double wantedWidth, double wantedHeight) {
    // A linear search over the entries. A hit is moved to the front, so the back is always the
    // least recently used.
    ++FStatistics.Lookups;
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
        if (it->Key == key && it->Decoder->Serves(wantedWidth, wantedHeight)) {
            FEntries.splice(FEntries.begin(), FEntries, it);
            ++FStatistics.Hits;
            return FEntries.front().Decoder.get();
        }
    return nullptr;
}

// Refuses a decoder larger than the whole budget. Otherwise it evicts until the decoder's bytes
// and one more entry fit, then stores it at the front.
bool TPDFImageCollection::Keep(const TKey& key, std::unique_ptr<TPDFImageDecoder> decoder) {
    if (!decoder) return false;
    decoder->ReleaseLargeDrawingForm();
    const std::uint64_t bytes = decoder->EncodedSize();
    if (bytes > FBudget) {
        ++FStatistics.Refused;
        return false;
    }
    // bytes is at most FBudget here, so the subtraction cannot wrap.
    EvictUntil(FBudget - bytes, MaxEntries - 1);
    decoder->DropLoadContext();
    FEntries.push_front({key, std::move(decoder), bytes});
    FBytes += bytes;
    ++FStatistics.Kept;
    return true;
}

// Evicts from the back, the least recently used, until both the byte and entry bounds hold or the
// list is empty.
void TPDFImageCollection::EvictUntil(std::uint64_t bytes, std::size_t entries) {
    while (!FEntries.empty() && (FBytes > bytes || FEntries.size() > entries)) {
        // The min keeps FBytes from wrapping if the totals ever disagree.
        FBytes -= std::min(FBytes, FEntries.back().Bytes);
        FEntries.pop_back();
        ++FStatistics.Evicted;
    }
}

// Lowering the budget evicts at once, and the entry bound stays MaxEntries.
void TPDFImageCollection::SetBudget(std::uint64_t bytes) {
    FBudget = bytes;
    EvictUntil(FBudget, MaxEntries);
}

// Drops every entry. The statistics are kept.
void TPDFImageCollection::Clear() {
    FEntries.clear();
    FBytes = 0;
}

std::vector<TPDFImageCollection::TKey> TPDFImageCollection::Keys() const {
    std::vector<TKey> keys;
    keys.reserve(FEntries.size());
    for (const TEntry& e : FEntries) keys.push_back(e.Key);
    return keys;
}

} // namespace corvane
