/*
 * Loads PDF font dictionaries into per-font records that text extraction and drawing read: widths,
 * glyph names, Unicode text, CMaps and a rasterizer. SelectFont, SelectDirectFont and
 * SelectFontObject cache one record per object number or direct dictionary and make it FCurrent,
 * and every code query below (SplitCodes, UnicodeOfCode, GlyphKeyOfCode, WidthOfCode,
 * DrawGlyphOfCode) reads FCurrent, so a select call must come first. LoadInto runs fixed steps
 * (descriptor defaults, names, encoding, per-subtype program loading, fallback producer, widths,
 * ToUnicode), and a Type0 font re-enters it for its descendant with the same record. CMaps live in
 * FCMaps, are shared by index, deduplicated by stream or name, and their usecmap chains are walked
 * with a depth bound. A small separate ToUnicode parser supplies the ranges used for Unicode text.
 */
#include "fonts/VarnelPDFLibraryFont.h"

#include "filters/VarnelPDFLibraryFilters.h"
#include "fonts/VarnelPDFLibraryTrueType.h"
#include "fonts/VarnelPDFLibraryType1.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <cmath>

namespace corvane {

// ------------------------------------------------------------------ CID widths

void TPDFCIDWidths::AddRange(std::uint32_t first, std::uint32_t last, std::int32_t width) {
    // Reversed ranges are dropped, and once MaxCMapRanges ranges are held every later one is
    // ignored, so the tail of a very long /W array loses its widths.
    if (first > last || FRanges.size() >= PDFLimits().MaxCMapRanges) return;
    FRanges.push_back({first, last, width});
}

// Must run after the last AddRange, since Find reads only the index. The index is built
// first-wins: for /W [1 [500] 1 5 600], CID 1 gets 500 and CIDs 2..5 get 600.
void TPDFCIDWidths::Finish() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(FRanges.size());
    for (const TRange& r : FRanges) spans.emplace_back(r.First, r.Last);
    FIndex.Build(spans);
}

// Returns false and leaves width untouched when no range holds cid, so callers keep their own
// default.
bool TPDFCIDWidths::Find(std::uint32_t cid, std::int32_t& width) const {
    std::int64_t r = FIndex.Find(cid);
    if (r < 0) return false;
    width = FRanges[static_cast<std::size_t>(r)].Width;
    return true;
}

// ------------------------------------------------------------------ records

TPDFFontCollectionData::TPDFFontCollectionData() {
    // Seeds the names with the Standard encoding so a record whose dictionary fails to resolve
    // still has names for LoadInto's empty-dictionary path.
    GlyphNames = EncodingGlyphNames(TPDFBaseEncoding::Standard);
}
TPDFFontCollectionData::~TPDFFontCollectionData() = default;

namespace {

// Non-finite input gives 0; nearbyint rounds in the current rounding mode (half to even by
// default, so 2.5 gives 2), then the result is clamped to the int32 range.
std::int32_t RoundInt(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::nearbyint(v);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// A descriptor metric: magnitudes up to 1 are fractions of the em.
double EmValue(double v) {
    if (!std::isfinite(v)) return 0;
    // Exactly 1 counts as a fraction: 0.75 gives 750, -0.25 gives -250, 1 gives 1000, while 880.4
    // is taken as already in thousandths and rounds to 880.
    return std::fabs(v) <= 1 ? v * 1000 : RoundInt(v);
}

void AppendUnicode(std::u16string& out, std::uint32_t u) {
    // Values above U+FFFF become a surrogate pair: U+1D400 leaves 0xD400 after subtracting
    // 0x10000, giving high 0xD800 + 0x35 = 0xD835 and low 0xDC00 + 0 = 0xDC00.
    if (u > 0xFFFF && u <= 0x10FFFF) {
        u -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (u >> 10));
        out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
    } else {
        // Anything above U+10FFFF keeps only its low 16 bits, and 0 yields a lone NUL unit, which
        // UnicodeOfCode reads as no text.
        out += static_cast<char16_t>(u & 0xFFFF);
    }
}

// The destination is narrowed to 16-bit units and then moved by the code's distance from the range
// start: range <20> <22> <0041> at code 0x22 gives offset 2, so "C".
std::u16string RangeText(const TPDFToUnicodeRange& range, std::uint32_t code) {
    std::vector<std::uint16_t> units;
    units.reserve(range.Destination.size());
    for (std::int32_t d : range.Destination) units.push_back(static_cast<std::uint16_t>(d & 0xFFFF));
    OffsetUnicodeUnits(units.data(), units.size(), code - range.First);
    return std::u16string(units.begin(), units.end());
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// OpenType data whose outlines are CFF ("OTTO" tag) rather than TrueType.
bool IsOpenTypeCFFData(std::string_view data) { return StartsWith(data, "OTTO"); }

} // namespace

// ------------------------------------------------------------------ simple ToUnicode parser

namespace {

// Consumes FText from the front: each read jumps to the next "<" or "[", so names, numbers and
// operators between tokens are skipped without being parsed.
class TSimpleReader {
public:
    explicit TSimpleReader(std::string_view text) : FText(text) {}
    static constexpr std::int64_t kInvalid = -1;
    static constexpr std::int64_t kArray = -2;

    // A source token: kArray for "[", else the hex value, or kInvalid.
    std::int64_t Source(std::size_t* digits = nullptr) {
        // The values vector is scratch: a source token never fills it, only the digit count is
        // reported.
        std::vector<std::int64_t> values;
        std::int64_t v = Read(false, values, digits);
        return v;
    }
    // A destination token: kArray, kInvalid, or 0 with values filled.
    std::int64_t Destination(std::vector<std::int64_t>& values) { return Read(true, values, nullptr); }
    // True when "]" comes before the next "<" (the end of a destination array); consumes it.
    bool ArrayEnds() {
        // Only a "]" that comes before the next "<" counts; a later "]" belongs to some other
        // array and is left in place.
        std::size_t close = FText.find(']'), open = FText.find('<');
        if (close != std::string_view::npos && (open == std::string_view::npos || close < open)) {
            FText.remove_prefix(close + 1);
            return true;
        }
        return false;
    }
    bool Empty() const { return FText.empty(); }

private:
    std::int64_t Read(bool destination, std::vector<std::int64_t>& values, std::size_t* digitsOut) {
        values.clear();
        std::size_t open = FText.find('<');
        std::size_t bracket = FText.find('[');
        // A "[" before the next "<" is consumed and reported alone; the caller then reads the
        // array's members one by one.
        if (bracket != std::string_view::npos && (open == std::string_view::npos || bracket < open)) {
            FText.remove_prefix(bracket + 1);
            return kArray;
        }
        std::size_t close = open == std::string_view::npos ? open : FText.find('>', open);
        // With no closing ">" the rest of the text is dropped, so every later read returns
        // kInvalid and the caller's loops end instead of spinning.
        if (close == std::string_view::npos) {
            FText = {};
            return kInvalid;
        }
        std::string digits;
        for (char c : FText.substr(open + 1, close - open - 1))
            if (!IsPDFWhite(static_cast<unsigned char>(c))) digits += c;
        FText.remove_prefix(close + 1);
        // The digit count is reported before validation, so "<>" reports 0 and codespace detection
        // sees it as not single-byte.
        if (digitsOut) *digitsOut = digits.size();
        if (digits.empty()) return kInvalid;
        for (char c : digits)
            if (PDFHexValue(static_cast<unsigned char>(c)) < 0) return kInvalid;
        auto hexValue = [](std::string_view d) {
            std::int64_t v = 0;
            for (char c : d) v = (v << 4) | PDFHexValue(static_cast<unsigned char>(c));
            return v;
        };
        // Sources longer than eight digits would not fit 32 bits and are rejected; the caller's lo
        // < 0 test then ends the section.
        if (!destination) return digits.size() > 8 ? kInvalid : hexValue(digits);
        if (digits.size() <= 4) {
            values.push_back(hexValue(digits));
        } else {
            // Longer destinations split into four-digit units, dropping a trailing partial group:
            // <00410042> gives 0x41, 0x42 and <0041004> gives only 0x41.
            for (std::size_t g = 0; (g + 1) * 4 <= digits.size(); ++g)
                values.push_back(hexValue(std::string_view(digits).substr(g * 4, 4)));
        }
        return 0;
    }
    std::string_view FText;
};

} // namespace

// Only the first codespace range is read, and a text without both codespace keywords gives an
// empty result; 19 and 17 are the lengths of "begincodespacerange" and "endcodespacerange".
TPDFSimpleToUnicode ParseSimpleToUnicode(std::string_view text) {
    TPDFSimpleToUnicode result;
    std::size_t csBegin = text.find("begincodespacerange");
    std::size_t csEnd = text.find("endcodespacerange");
    if (csBegin == std::string_view::npos || csEnd == std::string_view::npos || csEnd < csBegin)
        return result;
    {
        TSimpleReader cs(text.substr(csBegin + 19, csEnd - csBegin - 19));
        std::size_t digits = 0;
        std::int64_t lo = cs.Source(&digits);
        // Two hex digits in the low end, as in <00>, mark the CMap as single-byte; <0000> does
        // not.
        bool single = digits == 2;
        std::int64_t hi = cs.Source();
        // Both ends must parse as hex values; a "[" here (kArray, -2) also fails this test and
        // leaves no ranges at all.
        if (lo < 0 || hi < 0) return result;
        result.SingleByte = single;
    }
    std::string_view rest = text.substr(csEnd + 17);
    const std::size_t maxRanges = PDFLimits().MaxCMapRanges;
    // Stops adding at MaxCMapRanges; the 16-bit casts rely on callers having kept lo and hi at or
    // below 0xFFFF.
    auto add = [&result, maxRanges](std::int64_t lo, std::int64_t hi, const std::vector<std::int64_t>& dest) {
        if (result.Ranges.size() >= maxRanges) return;
        TPDFToUnicodeRange r;
        r.First = static_cast<std::uint16_t>(lo);
        r.Last = static_cast<std::uint16_t>(hi);
        for (std::int64_t d : dest) r.Destination.push_back(static_cast<std::int32_t>(d));
        result.Ranges.push_back(std::move(r));
    };
    for (;;) {
        // bfrange and bfchar sections are taken first; cidrange and cidchar sections are searched
        // only when no bf section remains in the rest of the text.
        std::size_t range = rest.find("beginbfrange"), chr = rest.find("beginbfchar");
        std::string_view rangeBegin = "beginbfrange", rangeEnd = "endbfrange", charBegin = "beginbfchar",
                         charEnd = "endbfchar";
        if (range == std::string_view::npos && chr == std::string_view::npos) {
            range = rest.find("begincidrange");
            chr = rest.find("begincidchar");
            rangeBegin = "begincidrange", rangeEnd = "endcidrange", charBegin = "begincidchar",
            charEnd = "endcidchar";
            if (range == std::string_view::npos && chr == std::string_view::npos) break;
        }
        // Whichever kind of section comes first in rest is read next, so interleaved range and
        // char sections are all visited in text order.
        bool isRange = chr == std::string_view::npos || (range != std::string_view::npos && range < chr);
        std::size_t begin = isRange ? range : chr;
        std::size_t bodyStart = begin + (isRange ? rangeBegin.size() : charBegin.size());
        std::size_t end = rest.find(isRange ? rangeEnd : charEnd, bodyStart);
        // A char section missing its end keyword may end at "endcmap"; a range section missing it
        // stops the whole parse.
        if (end == std::string_view::npos && !isRange) end = rest.find("endcmap", bodyStart);
        if (end == std::string_view::npos) break;
        TSimpleReader section(rest.substr(bodyStart, end - bodyStart));
        std::vector<std::int64_t> dest;
        if (isRange) {
            for (;;) {
                std::int64_t lo = section.Source(), hi = section.Source();
                if (lo < 0 || hi < 0) break;
                std::int64_t kind = section.Destination(dest);
                if (kind == TSimpleReader::kInvalid) break;
                if (kind == TSimpleReader::kArray) {
                    // One destination per code; the array ends at "]" or when its tokens run out.
                    for (std::int64_t i = lo; i <= hi; ++i) {
                        if (section.ArrayEnds()) break;
                        if (section.Destination(dest) != 0) break;
                        if (i <= 0xFFFF && !dest.empty() && dest[0] < 0xFFFF) add(i, i, dest);
                    }
                    // Consumes the closing "]" when the loop ended because the code count ran out
                    // rather than at the bracket.
                    section.ArrayEnds();
                    continue;
                }
                // A range whose ends do not both fit 16 bits is dropped whole rather than clipped.
                if (lo <= 0xFFFF && hi <= 0xFFFF) add(lo, hi, dest);
            }
        } else {
            for (;;) {
                std::int64_t s = section.Source();
                if (s < 0) break;
                // An array or missing destination in a char section ends that section.
                if (section.Destination(dest) != 0 || dest.empty()) break;
                if (s <= 0xFFFF && dest[0] >= 0) add(s, s, dest);
            }
        }
        // Only the text before the end keyword is removed; the next search for a begin keyword
        // then starts from there.
        rest.remove_prefix(end);
    }
    return result;
}

// ------------------------------------------------------------------ collection

struct TPDFFontCollection::TLoad {
    std::unique_ptr<TPDFFontCollectionData> Record;
    TPDFDictionary* Dict = nullptr;
    TPDFDictionary* Descriptor = nullptr;
    TPDFDictionary* ParentType0 = nullptr;
    TPDFArray* Differences = nullptr;
    bool DifferencesApplied = false;
    bool DifferencesHeld = false; // symbolic TrueType: /Differences give text only
    bool ExplicitEncoding = false;
    TPDFBaseEncoding Base = TPDFBaseEncoding::Standard;
    double MissingWidth = 0;
    std::int32_t Flags = 0;
    bool HasFlags = false;
};

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

TPDFObject* TPDFFontCollection::Resolve(TPDFObject* obj) const {
    // Follows references up to 32 hops, using the Resolver callback when set and the reference's
    // own target otherwise; a chain still on a reference after that, such as a cycle, gives
    // nullptr.
    for (int hops = 0; hops < 32 && obj && obj->Kind() == TPDFKind::IndRef; ++hops) {
        auto* ref = static_cast<TPDFIndRef*>(obj);
        obj = Resolver ? Resolver(ref) : ref->Target();
    }
    return obj && obj->Kind() == TPDFKind::IndRef ? nullptr : obj;
}

TPDFObject* TPDFFontCollection::Get(TPDFDictionary* dict, std::string_view key) const {
    return dict ? Resolve(dict->GetValue(key, false)) : nullptr;
}

std::string TPDFFontCollection::ReadStream(TPDFStream* stream, const TPDFIndRef* ref) const {
    if (!stream) return {};
    // The read hooks fire only for streams reached through a reference, so a direct stream is
    // decoded without them.
    if (ref && BeforeStreamRead) BeforeStreamRead(stream, ref);
    std::string data = DecodeStream(*stream, Resolver ? &Resolver : nullptr);
    if (ref && AfterStreamRead) AfterStreamRead(stream, ref);
    return data;
}

bool TPDFFontCollection::ReadStreamEntry(TPDFDictionary* dict, std::string_view key, std::string& data,
                                         TPDFStream** streamOut) const {
    if (!dict) return false;
    // The raw value is kept so that the reference, when there is one, reaches ReadStream for the
    // hooks; on false, data is left as it was.
    TPDFObject* raw = dict->GetValue(key, false);
    auto* stream = PDFCast<TPDFStream>(Resolve(raw));
    if (!stream) return false;
    if (streamOut) *streamOut = stream;
    data = ReadStream(stream, PDFCast<TPDFIndRef>(raw));
    return true;
}

std::unique_ptr<TPDFFontRasterizer>
TPDFFontCollection::Prepare(std::unique_ptr<TPDFFontRasterizer> producer) const {
    // Hands the producer the same resolver and read hooks so its own later stream reads behave
    // like the collection's; an empty producer passes through.
    if (producer) {
        producer->Resolver = Resolver;
        producer->BeforeStreamRead = BeforeStreamRead;
        producer->AfterStreamRead = AfterStreamRead;
    }
    return producer;
}

// ---- selection

TPDFFontCollectionData* TPDFFontCollection::SelectFont(const TPDFIndRef* fontRef) {
    // Records are keyed only by TargetNumber, clamped to INT32_MAX; FIndex stays sorted so a
    // binary search finds a loaded font, and a miss loads it and inserts at the sorted position.
    if (!fontRef) return FCurrent;
    auto number = static_cast<std::int32_t>(std::min<std::uint32_t>(fontRef->TargetNumber, INT32_MAX));
    auto it = std::lower_bound(FIndex.begin(), FIndex.end(), number,
                               [](const auto& e, std::int32_t n) { return e.first < n; });
    if (it != FIndex.end() && it->first == number) return FCurrent = it->second;
    TPDFIndRef* ref = const_cast<TPDFIndRef*>(fontRef);
    // LoadFont throws at the font limit before anything is inserted; a record that failed to
    // resolve is still cached, so the object is not loaded again.
    TPDFFontCollectionData* record = LoadFont(ref, nullptr, number);
    FIndex.insert(std::lower_bound(FIndex.begin(), FIndex.end(), number,
                                   [](const auto& e, std::int32_t n) { return e.first < n; }),
                  {number, record});
    return FCurrent = record;
}

TPDFFontCollectionData* TPDFFontCollection::SelectDirectFont(TPDFDictionary* fontDict) {
    if (!fontDict) return FCurrent;
    // Direct dictionaries are keyed by pointer and load with object number 0, so ReselectFont
    // cannot find them.
    if (auto it = FDirect.find(fontDict); it != FDirect.end()) return FCurrent = it->second;
    TPDFFontCollectionData* record = LoadFont(fontDict, nullptr, 0);
    FDirect.emplace(fontDict, record);
    return FCurrent = record;
}

TPDFFontCollectionData* TPDFFontCollection::SelectFontObject(TPDFObject* font) {
    if (auto* ref = PDFCast<TPDFIndRef>(font)) return SelectFont(ref);
    if (auto* dict = PDFCast<TPDFDictionary>(font)) return SelectDirectFont(dict);
    // Any other object kind gives nullptr and leaves FCurrent as it was.
    return nullptr;
}

bool TPDFFontCollection::ReselectFont(std::int32_t objectNumber) {
    auto it = std::lower_bound(FIndex.begin(), FIndex.end(), objectNumber,
                               [](const auto& e, std::int32_t n) { return e.first < n; });
    // Selects only fonts already loaded by reference; it never loads.
    if (it == FIndex.end() || it->first != objectNumber) return false;
    FCurrent = it->second;
    return true;
}

void TPDFFontCollection::ReselectRecord(TPDFFontCollectionData* record) {
    // FCurrent changes only when record is one this collection owns; an unknown pointer is
    // ignored.
    for (const auto& r : FRecords)
        if (r.get() == record) FCurrent = record;
}

// ---- loading

TPDFFontCollectionData* TPDFFontCollection::LoadFont(TPDFObject* fontObject, TPDFDictionary* parentType0,
                                                     std::int32_t number) {
    // Refuses past MaxFontsPerCollection by throwing, the one step in loading that throws.
    if (FRecords.size() >= PDFLimits().MaxFontsPerCollection)
        throw EPDFLimitExceeded("too many fonts in one document");
    TLoad load;
    load.Record = std::make_unique<TPDFFontCollectionData>();
    load.Dict = PDFCast<TPDFDictionary>(Resolve(fontObject));
    load.ParentType0 = parentType0;
    load.Record->ObjectNumber = number;
    LoadInto(load);
    // Records are held by unique_ptr, so the returned pointer stays valid as FRecords grows.
    FRecords.push_back(std::move(load.Record));
    return FRecords.back().get();
}

std::u16string TPDFFontCollection::TextOfGlyphName(std::string_view name) const {
    const std::uint32_t u = UnicodeOfGlyphName(name);
    if (LigatureNamesAsLetters) {
        static constexpr const char16_t* kLetters[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
        // Ligature characters U+FB00..U+FB06 are spelled out, e.g. the name "fi" gives U+FB01 and
        // so "fi"; both U+FB05 and U+FB06 become "st".
        if (u >= 0xFB00 && u <= 0xFB06) return kLetters[u - 0xFB00];
    }
    std::u16string text;
    AppendUnicode(text, u);
    return text;
}

void TPDFFontCollection::LoadInto(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    f.FontDictionary = load.Dict;
    TPDFDictionary* dict = load.Dict;
    if (!dict) {
        // With no dictionary the record keeps the Standard names from its constructor and gets
        // text for those alone.
        f.UnicodeText.fill(u"");
        for (int c = 0; c < 256; ++c) f.UnicodeText[c] = TextOfGlyphName(f.GlyphNames[c]);
        return;
    }
    // Step 2: defaults.
    load.Descriptor = PDFCast<TPDFDictionary>(Get(dict, "FontDescriptor"));
    if (load.Descriptor) {
        if (auto* mw = PDFCast<TPDFNumeric>(Get(load.Descriptor, "MissingWidth")))
            load.MissingWidth = std::isfinite(mw->Value()) ? mw->Value() : 0;
        if (auto* flags = PDFCast<TPDFNumeric>(Get(load.Descriptor, "Flags"))) {
            load.Flags = flags->AsInteger();
            load.HasFlags = true;
        }
    }
    f.Flags = load.Flags;
    f.Widths.fill(load.MissingWidth);
    // Step 3.
    if (auto* base = PDFCast<TPDFName>(Get(dict, "BaseFont"))) f.FontName = base->Text();
    // FontName keeps any earlier value when /BaseFont is absent (LoadDescendant presets "Arial"),
    // but BaseFont is cleared so it reflects only this dictionary.
    f.BaseFont = PDFCast<TPDFName>(Get(dict, "BaseFont")) ? f.FontName : std::string();
    // A subset tag is six characters and "+", as in "ABCDEF+Foo"; later code strips the first
    // seven characters to get the face name.
    f.IsSubset = f.FontName.size() > 7 && f.FontName[6] == '+';
    if (auto* subtype = PDFCast<TPDFName>(Get(dict, "Subtype"))) f.Subtype = subtype->Text();
    // Step 4: encoding.
    TPDFObject* encoding = Get(dict, "Encoding");
    if (auto* name = PDFCast<TPDFName>(encoding)) {
        // EncodingName records any name, such as a CMap name, but only a base encoding name counts
        // as explicit and blocks a program's built-in encoding.
        if (BaseEncodingOfName(name->Text(), load.Base)) load.ExplicitEncoding = true;
        f.EncodingName = name->Text();
    } else if (auto* encDict = PDFCast<TPDFDictionary>(encoding)) {
        if (auto* baseName = PDFCast<TPDFName>(Get(encDict, "BaseEncoding"))) {
            if (BaseEncodingOfName(baseName->Text(), load.Base)) load.ExplicitEncoding = true;
            f.EncodingName = baseName->Text();
        }
        load.Differences = PDFCast<TPDFArray>(Get(encDict, "Differences"));
        if (load.Differences) f.EncodingName = "Custom";
    }
    // Step 5.
    f.GlyphNames = EncodingGlyphNames(load.Base);
    auto readBBox = [this, &f](TPDFDictionary* d) {
        auto* box = PDFCast<TPDFArray>(Get(d, "FontBBox"));
        if (!box || box->Count() != 4) return;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            auto* n = PDFCast<TPDFNumeric>(Resolve(box->Item(i)));
            if (!n) return;
            v[i] = n->Value();
        }
        // PDF gives [llx lly urx ury]; the record stores left, top, right, bottom, hence the order
        // 0, 3, 2, 1. Any non-numeric entry leaves the box unchanged.
        f.FontBBox = {RoundInt(v[0]), RoundInt(v[3]), RoundInt(v[2]), RoundInt(v[1])};
    };
    readBBox(dict);

    // Step 6: by subtype.
    const std::string& subtype = f.Subtype;
    bool cid = subtype == "CIDFontType0" || subtype == "CIDFontType2";
    if (cid) {
        if (auto* info = PDFCast<TPDFDictionary>(Get(dict, "CIDSystemInfo"))) {
            auto text = [this, info](std::string_view key) {
                auto* s = PDFCast<TPDFString>(Get(info, key));
                return s ? s->Bytes() : std::string();
            };
            std::string supplement;
            if (auto* n = PDFCast<TPDFNumeric>(Get(info, "Supplement")))
                supplement = std::to_string(n->AsInteger());
            // Joined as Registry-Ordering-Supplement, e.g. Adobe-Japan1-6; a missing Supplement
            // leaves a trailing "-", and a missing dictionary leaves the string empty, which
            // SplitCodes reads as not a CID font.
            f.CIDSystemInfo = text("Registry") + "-" + text("Ordering") + "-" + supplement;
        }
        // The encoding CMap lives on the Type0 parent, so this does nothing for a CID font loaded
        // on its own.
        LoadEncodingCMap(load, load.ParentType0);
        if (load.Descriptor)
            if (auto* style = PDFCast<TPDFDictionary>(Get(load.Descriptor, "Style")))
                if (auto* panose = PDFCast<TPDFString>(Get(style, "Panose"))) f.Panose = panose->Bytes();
    }
    if (subtype == "Type0") {
        auto* descendants = PDFCast<TPDFArray>(Get(dict, "DescendantFonts"));
        auto* descendant = descendants && descendants->Count() == 1
                               ? PDFCast<TPDFDictionary>(Resolve(descendants->Item(0)))
                               : nullptr;
        // A descendant that is this font or another Type0 would recurse: it loads nothing.
        auto* descendantType = descendant ? PDFCast<TPDFName>(Get(descendant, "Subtype")) : nullptr;
        // Exactly one descendant is used; a descendant that is the parent itself or another Type0
        // is refused, leaving a composite record with no CMap, widths or program.
        if (descendant && descendant != dict && !(descendantType && descendantType->Text() == "Type0"))
            LoadDescendant(load, descendant);
        else {
            f.IsComposite = true;
            f.FontType = "Type 0";
            if (auto* name = PDFCast<TPDFName>(encoding)) f.EncodingCMapName = name->Text();
        }
        // A Type0 font stops here: LoadDescendant has already run the remaining steps on the
        // descendant and read the parent's ToUnicode.
        return;
    }
    if (subtype == "Type1" || subtype == "MMType1" || subtype == "CIDFontType0") {
        LoadType1Family(load);
    } else if (subtype == "TrueType" || subtype == "CIDFontType2") {
        LoadTrueTypeFamily(load);
    } else if (subtype == "Type3") {
        f.FontType = "Type 3";
        if (InstallFonts) f.Rasterizer = Prepare(CreateType3Producer(dict, Resolver));
    }
    // Order matters: the fallback producer may apply Differences and take installed widths,
    // LoadWidths then lets /Widths override them, and LoadToUnicode comes last because it reads
    // the final glyph names.
    LoadFallbackProducer(load);
    LoadWidths(load);
    LoadToUnicode(load, dict);
}

void TPDFFontCollection::LoadDescendant(TLoad& parent, TPDFDictionary* descendant) {
    TLoad load;
    load.Record = std::move(parent.Record);
    // The descendant runs through LoadInto with the parent's record; "Arial" remains the face name
    // when the descendant has no /BaseFont, and Subtype is cleared so the descendant's is read
    // afresh.
    load.Record->FontName = "Arial";
    load.Record->Subtype.clear();
    load.Dict = descendant;
    load.ParentType0 = parent.Dict;
    LoadInto(load);
    TPDFFontCollectionData& f = *load.Record;
    f.DescendantDictionary = descendant;
    // LoadInto pointed FontDictionary at the descendant; it is set back to the Type0 dictionary,
    // whose /BaseFont also replaces the descendant's.
    f.FontDictionary = parent.Dict;
    f.IsComposite = true;
    if (auto* base = PDFCast<TPDFName>(Get(parent.Dict, "BaseFont"))) f.BaseFont = base->Text();
    f.EncodingName = f.EncodingCMapName;
    // /ToUnicode belongs to the Type0 dictionary, so text is rebuilt from it over what the
    // descendant pass produced.
    LoadToUnicode(load, parent.Dict);
    const TVarnelPDFLibraryCMap* cmap = CMap(f.CMapIndex);
    if (cmap && cmap->SingleByte) f.SingleByteCodes = true;
    parent.Record = std::move(load.Record);
}

void TPDFFontCollection::LoadEncodingCMap(TLoad& load, TPDFDictionary* parentType0) {
    TPDFFontCollectionData& f = *load.Record;
    // Without a Type0 parent there is no encoding CMap; an unknown predefined name gives CMapIndex
    // -1.
    if (!parentType0) return;
    TPDFObject* raw = parentType0->GetValue("Encoding", false);
    TPDFObject* encoding = Resolve(raw);
    if (auto* name = PDFCast<TPDFName>(encoding)) {
        f.EncodingCMapName = name->Text();
    } else if (auto* stream = PDFCast<TPDFStream>(encoding)) {
        // Embedded CMaps are keyed by their stream: two streams may share a /CMapName.
        if (auto* cmapName = PDFCast<TPDFName>(Get(stream->Dictionary(), "CMapName")))
            f.EncodingCMapName = cmapName->Text();
        f.HasEmbeddedCMap = true;
        f.CMapIndex = LoadEmbeddedCMap(stream, PDFCast<TPDFIndRef>(raw), 0);
        return;
    }
    if (!f.EncodingCMapName.empty()) f.CMapIndex = LoadPredefinedCMap(f.EncodingCMapName);
}

std::int32_t TPDFFontCollection::LoadEmbeddedCMap(TPDFStream* stream, const TPDFIndRef* ref, int depth) {
    // Embedded CMaps are cached by stream pointer and registered before their parents are
    // resolved, so a stream naming itself through /UseCMap gets its own index as parent, and
    // CIDOfCode's depth bound ends the walk.
    if (auto it = FCMapByStream.find(stream); it != FCMapByStream.end()) return it->second;
    auto cmap =
        std::make_unique<TVarnelPDFLibraryCMap>(TVarnelPDFLibraryCMapParser().Parse(ReadStream(stream, ref)));
    if (auto* name = PDFCast<TPDFName>(Get(stream->Dictionary(), "CMapName"))) cmap->Name = name->Text();
    auto index = static_cast<std::int32_t>(FCMaps.size());
    FCMaps.push_back(std::move(cmap));
    FCMapByStream.emplace(stream, index);
    // At the depth limit the CMap is kept with no parent.
    if (depth >= PDFLimits().MaxUseCMapDepth) return index;
    // The parent: /UseCMap of the stream (a name or another CMap stream), else the text's usecmap.
    TPDFObject* rawUse = stream->Dictionary() ? stream->Dictionary()->GetValue("UseCMap", false) : nullptr;
    TPDFObject* use = Resolve(rawUse);
    std::int32_t parent = -1;
    // A /UseCMap entry in the stream dictionary wins over a usecmap named in the text; the text's
    // name is tried only as a predefined CMap.
    if (auto* useStream = PDFCast<TPDFStream>(use))
        parent = LoadEmbeddedCMap(useStream, PDFCast<TPDFIndRef>(rawUse), depth + 1);
    else if (auto* useName = PDFCast<TPDFName>(use))
        parent = LoadPredefinedCMapAt(useName->Text(), depth + 1);
    else if (!FCMaps[index]->UseCMapName.empty())
        parent = LoadPredefinedCMapAt(FCMaps[index]->UseCMapName, depth + 1);
    FCMaps[index]->UseCMapIndex = parent;
    return index;
}

std::int32_t TPDFFontCollection::AddCMap(const std::string& name, std::string_view text) {
    // The first text registered under a name wins; later calls with the same name return the
    // cached index and ignore their text.
    if (auto it = FCMapByName.find(name); it != FCMapByName.end()) return it->second;
    auto cmap = std::make_unique<TVarnelPDFLibraryCMap>(TVarnelPDFLibraryCMapParser().Parse(text));
    cmap->Name = name;
    auto index = static_cast<std::int32_t>(FCMaps.size());
    FCMaps.push_back(std::move(cmap));
    FCMapByName.emplace(name, index);
    return index;
}

std::int32_t TPDFFontCollection::LoadPredefinedCMap(const std::string& name) {
    return LoadPredefinedCMapAt(name, 0);
}

std::int32_t TPDFFontCollection::LoadPredefinedCMapAt(const std::string& name, int depth) {
    if (auto it = FCMapByName.find(name); it != FCMapByName.end()) return it->second;
    // Unknown names give -1 and are not cached, so each request checks the predefined list again.
    if (!IsPredefinedCMapName(name)) return -1;
    std::int32_t index = AddCMap(name, PredefinedCMapText(name));
    const std::string useName = FCMaps[index]->UseCMapName;
    // A predefined parent chain loads recursively; a name that is already cached, including the
    // CMap's own, returns at once, so cycles end.
    if (!useName.empty() && depth < PDFLimits().MaxUseCMapDepth)
        FCMaps[index]->UseCMapIndex = LoadPredefinedCMapAt(useName, depth + 1);
    return index;
}

const TVarnelPDFLibraryCMap* TPDFFontCollection::CMap(std::int32_t index) const {
    // -1 and out-of-range indexes give nullptr, which is how lookups treat a missing CMap.
    return index >= 0 && static_cast<std::size_t>(index) < FCMaps.size() ? FCMaps[index].get() : nullptr;
}

std::int32_t TPDFFontCollection::CIDOfCode(std::int32_t cmapIndex, std::uint32_t code) const {
    const TVarnelPDFLibraryCMap* cmap = CMap(cmapIndex);
    // Visits at most MaxUseCMapDepth + 1 CMaps, child first: if the child lacks the code and its
    // parent maps it, the parent's CID is returned.
    for (int depth = 0; cmap && depth <= PDFLimits().MaxUseCMapDepth; ++depth) {
        std::int32_t cid = cmap->CIDOf(code);
        if (cid >= 0) return cid;
        cmap = CMap(cmap->UseCMapIndex);
    }
    return -1;
}

void TPDFFontCollection::LoadType1Family(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    TPDFDictionary* d = load.Descriptor;
    bool cid = f.Subtype == "CIDFontType0";
    f.FontType = cid ? "CID Type 0" : "Type 1";
    // Without a descriptor only a non-CID font can be one of the standard 14; a CID Type 0 font is
    // left with no program here.
    if (!d) {
        if (!cid) LoadStandard14(load);
        return;
    }
    if (auto* a = PDFCast<TPDFNumeric>(Get(d, "Ascent"))) f.Ascent = EmValue(a->Value());
    if (auto* a = PDFCast<TPDFNumeric>(Get(d, "Descent"))) f.Descent = EmValue(a->Value());
    auto* box = PDFCast<TPDFArray>(Get(d, "FontBBox"));
    // Descriptor bounds, when all four are numbers, replace those read from the font dictionary.
    if (box && box->Count() == 4 && box->AllNumeric())
        f.FontBBox = {RoundInt(box->NumberAt(0)), RoundInt(box->NumberAt(3)), RoundInt(box->NumberAt(2)),
                      RoundInt(box->NumberAt(1))};
    std::string data;
    TPDFStream* stream = nullptr;
    auto takeEncoding = [&load, &f]() {
        // A program's built-in encoding is taken only when /Encoding named no base encoding;
        // /Differences still apply over it later.
        if (!f.Rasterizer || load.ExplicitEncoding) return;
        TPDFGlyphNames names;
        if (f.Rasterizer->BuiltInEncoding(names)) f.GlyphNames = names;
    };
    if (PDFCast<TPDFStream>(Get(d, "FontFile"))) {
        f.IsEmbedded = true;
        // FontFile sets IsEmbedded even when fonts are not installed; the Type 1 program is read
        // only when InstallFonts is set, with section lengths from Length1..Length3 (0 when
        // absent).
        if (InstallFonts && ReadStreamEntry(d, "FontFile", data, &stream)) {
            auto length = [this, stream](std::string_view key) -> long {
                auto* n = PDFCast<TPDFNumeric>(Get(stream->Dictionary(), key));
                return n ? static_cast<long>(n->AsInt64()) : 0;
            };
            f.Rasterizer =
                Prepare(CreateEmbeddedProducer(TPDFFontProgram::Type1, std::move(data), length("Length1"),
                                               length("Length2"), length("Length3")));
            takeEncoding();
        }
    } else if (auto* ff3 = PDFCast<TPDFStream>(Get(d, "FontFile3"))) {
        f.IsEmbedded = true;
        bool openType = ff3->Dictionary() && ff3->Dictionary()->GetName("Subtype") == "OpenType";
        f.FontType = std::string(cid ? "CID Type 0C" : "Type 1C") + (openType ? " (OT)" : "");
        // A CFF program is read whatever InstallFonts says.
        if (ReadStreamEntry(d, "FontFile3", data)) {
            // An OpenType-labelled stream without the "OTTO" tag gets a TrueType type string,
            // though the producer is still built for OpenType CFF.
            if (openType && !IsOpenTypeCFFData(data))
                f.FontType = cid ? "CID TrueType (OT)" : "TrueType (OT)";
            f.Rasterizer = Prepare(CreateEmbeddedProducer(
                openType ? TPDFFontProgram::OpenTypeCFF : TPDFFontProgram::CFF, std::move(data)));
            takeEncoding();
        }
    }
    // With no program, fonts with an encoding CMap get a CJK substitute; an Adobe-Identity CID
    // font then gets the Courier substitute.
    if (!f.Rasterizer && !f.EncodingCMapName.empty()) SubstituteCJK(load);
    if (!f.Rasterizer && cid && f.CIDSystemInfo == "Adobe-Identity-0") SubstituteAdobeIdentity(load);
}

void TPDFFontCollection::LoadTrueTypeFamily(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    TPDFDictionary* d = load.Descriptor;
    bool cid = f.Subtype == "CIDFontType2";
    f.FontType = cid ? "CID TrueType" : "TrueType";
    if (!d) return;
    double capHeight = 0;
    if (auto* a = PDFCast<TPDFNumeric>(Get(d, "Ascent"))) f.Ascent = EmValue(a->Value());
    if (auto* a = PDFCast<TPDFNumeric>(Get(d, "Descent"))) f.Descent = EmValue(a->Value());
    if (auto* a = PDFCast<TPDFNumeric>(Get(d, "CapHeight"))) capHeight = EmValue(a->Value());
    // Ascent below Descent, or both zero, is rebuilt from the cap height: Ascent -200, Descent
    // 800, CapHeight 700 give 900 and -800; both zero give the cap height and 0.
    if (f.Ascent < f.Descent || (f.Ascent == 0 && f.Descent == 0)) {
        f.Ascent = capHeight - f.Ascent;
        f.Descent = -f.Descent;
    }
    std::string data;
    bool hasData = false;
    if (PDFCast<TPDFStream>(Get(d, "FontFile2"))) {
        f.IsEmbedded = true;
        // FontFile2 is read whether or not fonts are installed, so the OpenType check below can
        // relabel the type.
        hasData = ReadStreamEntry(d, "FontFile2", data);
        // OpenType with CFF outlines under FontFile2.
        if (IsOpenTypeCFFData(data)) f.FontType = cid ? "CID Type 0C (OT)" : "Type 1C (OT)";
    } else if (auto* ff3 = PDFCast<TPDFStream>(Get(d, "FontFile3"))) {
        // An OpenType program under FontFile3.
        f.IsEmbedded = true;
        f.FontType += " (OT)";
        (void)ff3;
        if (ReadStreamEntry(d, "FontFile3", data)) {
            if (IsOpenTypeCFFData(data)) f.FontType = cid ? "CID Type 0C (OT)" : "Type 1C (OT)";
            // FontFile3 data counts as usable only when fonts are installed.
            hasData = InstallFonts;
        }
    }
    if (!InstallFonts) return;
    if (hasData) {
        // A PostScript Type 1 header within the first 100 bytes makes the data a Type 1 program
        // despite the TrueType subtype.
        if (data.substr(0, 100).find("!PS-AdobeFont") != std::string::npos) {
            f.Rasterizer = Prepare(CreateEmbeddedProducer(TPDFFontProgram::Type1, std::move(data)));
            TPDFGlyphNames names;
            // Here the built-in encoding also replaces an explicit one when flag value 4
            // (symbolic) is set.
            if (f.Rasterizer && (!load.ExplicitEncoding || (load.Flags & 4)) &&
                f.Rasterizer->BuiltInEncoding(names))
                f.GlyphNames = names;
            return;
        }
        // data is passed by value here so it is still available if the program turns out to carry
        // a CFF table and must be rebuilt as OpenType CFF.
        f.Rasterizer = Prepare(CreateEmbeddedProducer(TPDFFontProgram::TrueType, data));
        if (f.Rasterizer && f.Rasterizer->HasCFFTable()) {
            f.Rasterizer = Prepare(CreateEmbeddedProducer(TPDFFontProgram::OpenTypeCFF, std::move(data)));
        } else if (f.Rasterizer) {
            bool symbolic = (load.Flags & 4) != 0;
            f.Rasterizer->SetSymbolic(symbolic);
            if (symbolic && !cid) {
                // A symbolic simple TrueType font addresses glyphs by code: each name becomes
                // "CID:" plus the code, and its /Differences are held back to give text only,
                // unless TextFunnelMode is set.
                for (int c = 0; c < 256; ++c) f.GlyphNames[c] = "CID:" + std::to_string(c);
                if (!TextFunnelMode) load.DifferencesHeld = true;
            }
        }
        return;
    }
    // Without usable data only fonts with an encoding CMap are substituted here; others fall to
    // LoadFallbackProducer.
    if (!f.EncodingCMapName.empty()) {
        SubstituteCJK(load);
        if (cid && f.CIDSystemInfo == "Adobe-Identity-0") {
            std::string name = f.FontName;
            if (f.IsSubset) name = name.substr(7);
            // A subset prefix is stripped first, so "ABCDEF+DFKaiShu..." also becomes "DFKai-SB".
            if (StartsWith(name, "DFKaiShu")) f.FontName = "DFKai-SB";
            SubstituteAdobeIdentity(load);
        }
    }
}

void TPDFFontCollection::SubstituteCJK(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    // Without installed fonts nothing changes, not even the CMap index.
    if (!InstallFonts) return;
    TPDFCharacterCollection cc = CharacterCollection(f.EncodingCMapName, f.CIDSystemInfo);
    if (!f.HasEmbeddedCMap) {
        std::int32_t index = LoadPredefinedCMap(f.EncodingCMapName);
        if (index >= 0) f.CMapIndex = index;
    }
    // The collection's CID-to-Unicode table stands in for the glyph map only when the font has no
    // /CIDToGIDMap stream of its own; it is kept separately either way for GlyphKeyOfCode.
    if (cc.Table && !f.OwnsCIDToGIDMap) f.CIDToGIDMap = cc.Table;
    f.SubstituteCIDToUnicode = cc.Table;
    TPDFSubstituteRequest request;
    request.FontName = f.FontName;
    request.Flags = load.Flags;
    request.Panose = f.Panose;
    request.Charset = cc.Charset;
    request.Subtype = f.Subtype;
    request.DirectFonts = DirectFonts;
    f.Rasterizer = Prepare(CreateSubstituteProducer(request));
}

void TPDFFontCollection::SubstituteAdobeIdentity(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    // The flag is set before the InstallFonts check, so GlyphKeyOfCode maps CIDs to ASCII even
    // when no face is created.
    f.IdentityCourierSubstitute = true;
    if (f.FontName == "CourierStd-Bold")
        f.FontName = "Courier,Bold";
    else if (f.FontName == "CourierStd-BoldOblique")
        f.FontName = "Courier,BoldItalic";
    else if (f.FontName == "CourierStd-Oblique")
        f.FontName = "Courier,Italic";
    else if (f.FontName == "CourierStd")
        f.FontName = "Courier";
    if (!f.HasEmbeddedCMap && !f.EncodingCMapName.empty()) {
        std::int32_t index = LoadPredefinedCMap(f.EncodingCMapName);
        if (index >= 0) f.CMapIndex = index;
    }
    if (!InstallFonts) return;
    TPDFSubstituteRequest request;
    request.FontName = f.FontName;
    request.Flags = load.Flags;
    request.Panose = f.Panose;
    request.Subtype = f.Subtype;
    request.DirectFonts = true; // the outline producer reads glyph numbers as Unicode
    request.AdobeIdentity = true;
    f.Rasterizer = Prepare(CreateSubstituteProducer(request));
}

void TPDFFontCollection::LoadStandard14(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    int index = StandardFontIndex(f.FontName);
    // Index 0 means the name is not one of the standard 14, and the record keeps what it has.
    if (index == 0) return;
    f.StandardIndex = index;
    const TPDFStandardFont& sf = StandardFont(index);
    f.Ascent = sf.Ascent;
    f.Descent = sf.Descent;
    // The standard box is used only when neither dictionary gave one.
    if (f.FontBBox == std::array<std::int32_t, 4>{0, 0, 0, 0})
        f.FontBBox = {sf.BBox[0], sf.BBox[3], sf.BBox[2], sf.BBox[1]};
    // Index 13 takes its names from the Symbol encoding as "U+XXXX" keys, or empty where a code
    // has no Unicode; LoadWidths then reads such codes' widths by code.
    if (index == 13) {
        const TPDFGlyphNames& symbol = EncodingGlyphNames(TPDFBaseEncoding::Symbol);
        for (int c = 0; c < 256; ++c) {
            std::uint32_t u = symbol[c].empty() ? 0 : GlyphListUnicode(symbol[c]);
            char key[16] = "";
            if (u) std::snprintf(key, sizeof key, "U+%04X", u);
            f.GlyphNames[c] = key;
        }
    }
    if (index == 14 && !load.ExplicitEncoding) {
        // The dingbats stand-in is reached through the a1..a191 names (our departure: the
        // built-in font of the original addressed codes directly).
        const TPDFGlyphNames& dingbats = EncodingGlyphNames(TPDFBaseEncoding::ZapfDingbats);
        for (int c = 0; c < 256; ++c) f.GlyphNames[c] = dingbats[c].empty() ? ".notdef" : dingbats[c];
    }
    if (!InstallFonts) return;
    // Index 14 draws with the built-in dingbats program; every other standard font gets a
    // substitute face named by the standard table.
    if (index == 14) {
        f.FontName = std::string(kBuiltInDingbatsName);
        f.Rasterizer = Prepare(CreateEmbeddedProducer(TPDFFontProgram::TrueType, BuiltInDingbatsFontData()));
        return;
    }
    f.FontName = sf.Substitute;
    TPDFSubstituteRequest request;
    request.FontName = f.FontName;
    request.Subtype = f.Subtype;
    request.StandardIndex = index;
    request.DirectFonts = DirectFonts;
    f.Rasterizer = Prepare(CreateSubstituteProducer(request));
}

void TPDFFontCollection::LoadFallbackProducer(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    // Type 3 fonts draw with their own procedures or not at all.
    if (!InstallFonts || f.Rasterizer || f.Subtype == "Type0" || f.Subtype == "Type3") return;
    TPDFSubstituteRequest request;
    request.FontName = f.FontName;
    request.Flags = load.Flags;
    request.Panose = f.Panose;
    request.Subtype = f.Subtype;
    request.DirectFonts = DirectFonts;
    // The symbol face is asked for only when the font name is exactly "ZapfDingbats".
    request.SymbolFace = f.FontName == "ZapfDingbats";
    f.Rasterizer = Prepare(CreateSubstituteProducer(request));
    // Composite and CID fonts stop here: installed widths by glyph name apply only to simple
    // fonts.
    if (!f.Rasterizer || f.IsComposite || f.Subtype == "CIDFontType0" || f.Subtype == "CIDFontType2") return;
    // Widths from the installed font for the names its 'post' table knows; /Widths still win.
    TPDFGlyphNames names = f.GlyphNames;
    if (load.Differences && !load.DifferencesHeld) {
        std::int64_t code = 0;
        // A number sets the next code and each name fills it and advances, so [32 /space /a 65 /A]
        // gives 32 space, 33 a, 65 A; codes outside 0..255 are skipped but still advance.
        for (int i = 0; i < load.Differences->Count(); ++i) {
            TPDFObject* item = Resolve(load.Differences->Item(i));
            if (auto* n = PDFCast<TPDFNumeric>(item))
                code = n->AsInt64();
            else if (auto* name = PDFCast<TPDFName>(item)) {
                if (code >= 0 && code <= 255) names[code] = name->Text();
                ++code;
            }
        }
        f.GlyphNames = names;
        // Marks the work done so LoadWidths does not apply /Differences a second time.
        load.DifferencesApplied = true;
    }
    for (int c = 0; c < 256; ++c) {
        double w = 0;
        // Codes whose name the face does not know keep MissingWidth.
        if (f.Rasterizer->AdvanceOfGlyphName(f.GlyphNames[c], w)) f.Widths[c] = w;
    }
}

void TPDFFontCollection::LoadWidths(TLoad& load) {
    TPDFFontCollectionData& f = *load.Record;
    TPDFDictionary* dict = load.Dict;
    const std::string& subtype = f.Subtype;
    auto applyDifferences = [this, &load](TPDFGlyphNames& names) {
        if (!load.Differences) return;
        std::int64_t code = 0;
        for (int i = 0; i < load.Differences->Count(); ++i) {
            TPDFObject* item = Resolve(load.Differences->Item(i));
            if (auto* n = PDFCast<TPDFNumeric>(item)) {
                code = n->AsInt64();
            } else if (auto* name = PDFCast<TPDFName>(item)) {
                if (code >= 0 && code <= 255) names[code] = name->Text();
                ++code;
            }
        }
    };
    // /W has two forms: c [w1 w2 ...] and cFirst cLast w. [10 [500 600] 20 30 1000] gives CID 10
    // 500, 11 600 and 20..30 1000; the first malformed entry ends the whole array.
    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
        auto widths = std::make_unique<TPDFCIDWidths>();
        if (auto* dw = PDFCast<TPDFNumeric>(Get(dict, "DW"))) widths->Default = dw->AsInteger();
        if (auto* w = PDFCast<TPDFArray>(Get(dict, "W"))) {
            int i = 0;
            while (i < w->Count()) {
                auto* first = PDFCast<TPDFNumeric>(Resolve(w->Item(i)));
                if (!first || first->Value() < 0 || first->Value() > 0xFFFFFFFFu) break;
                auto c = static_cast<std::uint32_t>(first->AsInt64());
                TPDFObject* next = Resolve(w->Item(i + 1));
                if (auto* list = PDFCast<TPDFArray>(next)) {
                    for (int k = 0; k < list->Count(); ++k) {
                        // Each list entry is a one-CID range, so long lists use up the
                        // MaxCMapRanges budget fastest; CIDs past 0xFFFFFFFF are cut off.
                        if (std::uint64_t(c) + k > 0xFFFFFFFFu) break;
                        if (auto* wk = PDFCast<TPDFNumeric>(Resolve(list->Item(k))))
                            widths->AddRange(c + k, c + k, wk->AsInteger());
                    }
                    i += 2;
                    continue;
                }
                auto* last = PDFCast<TPDFNumeric>(next);
                auto* width = PDFCast<TPDFNumeric>(Resolve(w->Item(i + 2)));
                if (!last || !width || last->Value() < 0 || last->Value() > 0xFFFFFFFFu) break;
                widths->AddRange(c, static_cast<std::uint32_t>(last->AsInt64()), width->AsInteger());
                i += 3;
            }
        }
        widths->Finish();
        f.CIDWidths = std::move(widths);
        if (auto* dw2 = PDFCast<TPDFArray>(Get(dict, "DW2")); dw2 && dw2->Count() == 2 && dw2->AllNumeric())
            f.VerticalDefault = {RoundInt(dw2->NumberAt(0)), RoundInt(dw2->NumberAt(1))};
        if (subtype == "CIDFontType2") {
            TPDFObject* map = Get(dict, "CIDToGIDMap");
            std::string data;
            if (PDFCast<TPDFStream>(map) && ReadStreamEntry(dict, "CIDToGIDMap", data)) {
                // The stream holds big-endian 16-bit glyph numbers, at most 65536, one per CID; an
                // odd trailing byte is ignored, so bytes 00 11 at CID 5 map it to glyph 17.
                std::size_t n = std::min<std::size_t>(data.size() / 2, 65536);
                f.OwnedCIDToGIDMap.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    f.OwnedCIDToGIDMap[i] =
                        static_cast<std::uint16_t>((static_cast<unsigned char>(data[2 * i]) << 8) |
                                                   static_cast<unsigned char>(data[2 * i + 1]));
                f.CIDToGIDMap = &f.OwnedCIDToGIDMap;
                f.OwnsCIDToGIDMap = true;
            } else if (auto* name = PDFCast<TPDFName>(map); name && f.EncodingCMapName.empty()) {
                f.EncodingCMapName = name->Text();
            }
        }
        return;
    }
    // The Type0 record has no widths of its own; they come from its descendant.
    if (subtype == "Type0") return;
    // Simple fonts.
    if (!load.DifferencesApplied && !load.DifferencesHeld) applyDifferences(f.GlyphNames);
    load.DifferencesApplied = true;
    // Standard fonts 1..12 look widths up by glyph name, giving 1000 to names the metrics lack.
    if (f.StandardIndex >= 1 && f.StandardIndex <= 12) {
        const TPDFFontMetrics& m = StandardFontMetrics(f.StandardIndex);
        for (int c = 0; c < 256; ++c) {
            auto it = m.WidthOfName.find(f.GlyphNames[c]);
            f.Widths[c] = it != m.WidthOfName.end() ? it->second : 1000;
        }
    } else if (f.StandardIndex == 13) {
        const TPDFFontMetrics& m = StandardFontMetrics(13);
        for (int c = 0; c < 256; ++c) {
            const std::string& name = f.GlyphNames[c];
            std::int32_t w = -1;
            // "U+" keys and empty names are measured by code position, other names by name, and a
            // miss gives 1000.
            if (StartsWith(name, "U+") || name.empty()) {
                w = m.WidthOfCode[c];
            } else if (auto it = m.WidthOfName.find(name); it != m.WidthOfName.end()) {
                w = it->second;
            }
            f.Widths[c] = w < 0 ? 1000 : w;
        }
    } else if (f.StandardIndex == 14) {
        const TPDFFontMetrics& m = StandardFontMetrics(14);
        // Dingbats widths go by code over 32..254; a negative metric gives 0.
        for (int c = 32; c <= 254; ++c) f.Widths[c] = m.WidthOfCode[c] < 0 ? 0 : m.WidthOfCode[c];
    }
    auto* first = PDFCast<TPDFNumeric>(Get(dict, "FirstChar"));
    auto* last = PDFCast<TPDFNumeric>(Get(dict, "LastChar"));
    auto* widths = PDFCast<TPDFArray>(Get(dict, "Widths"));
    if (first) f.FirstChar = first->AsInteger();
    if (last) f.LastChar = std::min(last->AsInteger(), 255);
    // All three entries must exist, and then every width restarts at MissingWidth, discarding
    // standard or installed widths. FirstChar 30, LastChar 32 and [250 300 400 500] set codes
    // 30..32; the fourth entry is ignored.
    if (first && last && widths) {
        f.Widths.fill(load.MissingWidth);
        std::int64_t firstChar = f.FirstChar;
        for (int i = 0; i < widths->Count(); ++i) {
            std::int64_t code = firstChar + i;
            if (code > f.LastChar) break;
            if (code < 0) continue;
            auto* w = PDFCast<TPDFNumeric>(Resolve(widths->Item(i)));
            // A non-numeric or non-finite entry gives width 0, not MissingWidth.
            f.Widths[static_cast<std::size_t>(code)] = w && std::isfinite(w->Value()) ? w->Value() : 0;
        }
    }
}

void TPDFFontCollection::LoadToUnicode(TLoad& load, TPDFDictionary* dict) {
    TPDFFontCollectionData& f = *load.Record;
    TPDFObject* raw = dict ? dict->GetValue("ToUnicode", false) : nullptr;
    TPDFObject* tu = Resolve(raw);
    std::string text;
    bool have = false;
    if (auto* stream = PDFCast<TPDFStream>(tu)) {
        text = ReadStream(stream, PDFCast<TPDFIndRef>(raw));
        // A ToUnicode stream is kept as a full CMap for glyph keys and widths, and its text is
        // parsed again below into the ranges used for Unicode text.
        f.ToUnicodeCMap = std::make_unique<TVarnelPDFLibraryCMap>(TVarnelPDFLibraryCMapParser().Parse(text));
        have = true;
    } else if (auto* name = PDFCast<TPDFName>(tu)) {
        text = name->Text();
        f.ToUnicodeCMap = std::make_unique<TVarnelPDFLibraryCMap>();
        // A name as ToUnicode gives an identity CMap; the name itself is what the range parser
        // below receives.
        f.ToUnicodeCMap->SetIdentity();
        have = true;
    }
    // Or-ed so the parent pass after a descendant pass cannot clear a ToUnicode the descendant
    // had.
    f.HasToUnicode = f.HasToUnicode || have;
    // Unicode text from the glyph names; a symbolic TrueType font whose /Differences were held
    // back names its codes again for this purpose only.
    TPDFGlyphNames names = f.GlyphNames;
    if (load.DifferencesHeld) {
        // Held /Differences are rebuilt over the base encoding names here, so they change text
        // while drawing keeps the "CID:" names.
        names = EncodingGlyphNames(load.Base);
        if (load.Differences) {
            std::int64_t code = 0;
            for (int i = 0; i < load.Differences->Count(); ++i) {
                TPDFObject* item = Resolve(load.Differences->Item(i));
                if (auto* n = PDFCast<TPDFNumeric>(item))
                    code = n->AsInt64();
                else if (auto* nm = PDFCast<TPDFName>(item)) {
                    if (code >= 0 && code <= 255) names[code] = nm->Text();
                    ++code;
                }
            }
        }
    }
    for (int c = 0; c < 256; ++c) f.UnicodeText[c] = TextOfGlyphName(names[c]);
    // Without a ToUnicode the text from glyph names is final, and ranges from an earlier pass are
    // kept.
    if (!have) return;
    TPDFSimpleToUnicode simple = ParseSimpleToUnicode(text);
    f.ToUnicodeRanges = std::move(simple.Ranges);
    if (f.IsComposite && simple.SingleByte) f.SingleByteCodes = true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(f.ToUnicodeRanges.size());
    for (const auto& r : f.ToUnicodeRanges) spans.emplace_back(r.First, r.Last);
    // Simple fonts: the last range holding a code wins; composite lookups take the first.
    TPDFRangeIndex last;
    // If two ranges both cover 0x41, a simple font takes the later range's text while a composite
    // lookup through ToUnicodeIndex takes the earlier one.
    last.Build(spans, true);
    for (std::uint32_t c = 0; c < 256; ++c) {
        std::int64_t r = last.Find(c);
        if (r >= 0) f.UnicodeText[c] = RangeText(f.ToUnicodeRanges[static_cast<std::size_t>(r)], c);
    }
    f.ToUnicodeIndex.Build(spans);
}

// ------------------------------------------------------------------ code queries

std::vector<std::uint16_t> TPDFFontCollection::SplitCodes(std::string_view bytes) const {
    std::vector<std::uint16_t> codes;
    const TPDFFontCollectionData* f = FCurrent;
    if (bytes.empty() || !f) return codes;
    auto byte = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (!f->CIDSystemInfo.empty()) {
        // A CID font with no encoding CMap gives no codes at all.
        if (f->CMapIndex < 0) return codes;
        const TVarnelPDFLibraryCMap* cmap = CMap(f->CMapIndex);
        if (cmap && cmap->SingleByte) {
            for (std::size_t i = 0; i < bytes.size();) {
                std::uint8_t b = byte(i);
                // With a single-byte CMap a byte is a one-byte code when it is the last byte or
                // the CMap chain gives it a CID; otherwise it pairs with the next byte. For 20 82
                // A0 where only 0x20 maps, the codes are 0x20 and 0x82A0.
                if (i + 1 >= bytes.size() || CIDOfCode(f->CMapIndex, b) >= 0) {
                    codes.push_back(b);
                    ++i;
                } else {
                    codes.push_back(static_cast<std::uint16_t>(b << 8 | byte(i + 1)));
                    i += 2;
                }
            }
            if (!codes.empty()) return codes;
        }
    }
    // Otherwise codes are byte pairs, high byte first, and an odd trailing byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        codes.push_back(static_cast<std::uint16_t>(byte(i) << 8 | byte(i + 1)));
    return codes;
}

std::vector<std::uint32_t> TPDFFontCollection::CodesOfString(std::string_view bytes) const {
    std::vector<std::uint32_t> codes;
    if (FCurrent && FCurrent->IsComposite) {
        for (std::uint16_t c : SplitCodes(bytes)) codes.push_back(c);
    } else {
        codes.reserve(bytes.size());
        // Simple fonts take one code per byte.
        for (char c : bytes) codes.push_back(static_cast<std::uint8_t>(c));
    }
    return codes;
}

std::u16string TPDFFontCollection::UnicodeOfCode(std::uint32_t code) const {
    const TPDFFontCollectionData* f = FCurrent;
    if (!f) return {};
    if (!f->IsComposite) {
        if (code > 255) return {};
        const std::u16string& text = f->UnicodeText[code];
        // A name with no Unicode left a lone NUL, and then the code itself is the text: code 0x41
        // with an unknown name gives "A".
        if (text.size() == 1 && text[0] == 0) return std::u16string(1, static_cast<char16_t>(code));
        return text;
    }
    // Without ToUnicode ranges a CID font's text is the code itself, cut to 16 bits; other
    // composite fonts give nothing.
    if (f->ToUnicodeRanges.empty())
        return f->CIDSystemInfo.empty() ? std::u16string()
                                        : std::u16string(1, static_cast<char16_t>(code & 0xFFFF));
    std::int64_t r = f->ToUnicodeIndex.Find(code);
    if (r < 0) return {};
    return RangeText(f->ToUnicodeRanges[static_cast<std::size_t>(r)], code);
}

namespace {

// Unicode of a glyph name from a font program: the glyph lists and "uniXXXX"/"uXXXX", after
// dropping a ".suffix" (a.sc, one.oldstyle); "f_f_i" gives the text of each part. Names that
// only number a glyph (CID:12, C12, g7) give nothing: they say no text.
std::u16string TextOfProgramGlyphName(std::string_view name) {
    // A dot at position 0 is kept, so ".notdef" is not cut to an empty name.
    if (std::size_t dot = name.find('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    std::u16string text;
    while (!name.empty()) {
        std::size_t cut = name.find('_');
        std::string_view part = name.substr(0, cut);
        if (part.empty() || part[0] == 'C' || part[0] == 'g') {
            // "C" + digits is a character code and "g" + digits a glyph number, not a name.
            bool numbered = part.size() > 1;
            for (char c : part.substr(part.empty() ? 0 : 1)) numbered = numbered && c >= '0' && c <= '9';
            if (part.empty() || numbered) return {};
        }
        std::uint32_t u = UnicodeOfGlyphName(part);
        // A part without Unicode empties the whole result, so "f_zzz" gives no text rather than
        // "f".
        if (u == 0) return {};
        AppendUnicode(text, u);
        if (cut == std::string_view::npos) break;
        name.remove_prefix(cut + 1);
    }
    return text;
}

// Characters a font maps to a glyph besides its proper one: private use, CJK radicals and
// compatibility ideographs (a font draws 日 for both U+2F47 and U+65E5; the text is U+65E5).
bool SecondaryCharacter(std::uint32_t u) {
    return (u >= 0xE000 && u <= 0xF8FF) || (u >= 0x2E80 && u <= 0x2FDF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0x2F800 && u <= 0x2FA1F) || u >= 0xF0000;
}

} // namespace

std::u16string TPDFFontCollection::FontUnicodeOfCID(std::uint32_t cid) const {
    const TPDFFontCollectionData* f = FCurrent;
    if (!f || !f->IsComposite) return {};
    std::u16string text;
    // A collection with a CID-to-Unicode table answers from the table alone, giving nothing for a
    // CID the table lacks; the font program is consulted only for other collections.
    const TPDFCharacterCollection cc = CharacterCollection("Identity-H", f->CIDSystemInfo);
    if (cc.Table) {
        if (std::uint16_t u = UnicodeOfCID(*cc.Table, cid)) AppendUnicode(text, u);
        return text;
    }
    if (!f->IsEmbedded || !f->Rasterizer) return {};
    if (auto* tt = dynamic_cast<const TPDFTrueTypeRasterizer2*>(f->Rasterizer.get())) {
        std::uint32_t gid = cid;
        if (f->CIDToGIDMap && f->OwnsCIDToGIDMap) {
            const std::vector<std::uint16_t>& map = *f->CIDToGIDMap;
            // Only the font's own /CIDToGIDMap stream is used; a zero entry or a CID past its end
            // keeps the CID as glyph number.
            if (cid < map.size() && map[cid] != 0) gid = map[cid];
        }
        const TPDFTrueTypeParser& parser = tt->Parser();
        if (!f->GlyphUnicodeBuilt) {
            // The reverse map is built once per record on first need and then reused.
            f->GlyphUnicodeBuilt = true;
            // Unicode subtables, most complete first; a glyph keeps the first (lowest) code.
            const std::pair<int, int> ids[] = {{3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 1}, {0, 0}};
            // Sized to the larger of the two glyph counts, capped at 65536, so glyph numbers
            // beyond it are skipped.
            const std::size_t glyphs = std::min<std::size_t>(65536, std::max<std::size_t>(parser.GlyphCount(), parser.NumGlyphs));
            f->GlyphUnicode.assign(glyphs, 0);
            for (auto [platform, encoding] : ids) {
                const TPDFTrueTypeEncoding* e = parser.Encoding(parser.FindEncoding(
                    static_cast<std::uint16_t>(platform), static_cast<std::uint16_t>(encoding)));
                if (!e) continue;
                e->ForEachPair(
                    [&](std::uint32_t code, std::uint32_t glyph) {
                        if (glyph == 0 || glyph >= glyphs) return true;
                        std::uint32_t& held = f->GlyphUnicode[glyph];
                        // A secondary character gives way to a primary one: a glyph first seen at
                        // U+2F47 is moved to U+65E5 when that code reaches it, but never the other
                        // way back.
                        if (held == 0 || (SecondaryCharacter(held) && !SecondaryCharacter(code))) held = code;
                        return true;
                    },
                    std::size_t{1} << 17);
            }
        }
        if (gid < f->GlyphUnicode.size() && f->GlyphUnicode[gid] != 0) {
            AppendUnicode(text, f->GlyphUnicode[gid]);
            return text;
        }
        // Glyphs no cmap subtable reaches fall back to the program's glyph names.
        if (gid < static_cast<std::uint32_t>(parser.GlyphNameCount()))
            return TextOfProgramGlyphName(parser.GlyphName(static_cast<int>(gid)));
        return {};
    }
    if (auto* cff = dynamic_cast<const TPDFType1Decoder*>(f->Rasterizer.get())) {
        // A CID-keyed program names its glyphs by CID only; a name-keyed one used as a CID
        // font is addressed by glyph index.
        if (cff->IsCIDKeyed() || cid >= static_cast<std::uint32_t>(cff->GlyphCount())) return {};
        return TextOfProgramGlyphName(cff->GlyphNameAt(static_cast<int>(cid)));
    }
    return {};
}

namespace {

// Adobe-Identity CIDs of the Latin glyphs a substituted Courier draws: CIDs 1..95 hold the
// printable ASCII characters in code order; other CIDs have no entry (-1).
std::int32_t AdobeIdentityUnicode(std::uint32_t cid) {
    // CID 1 gives 32 (space) and CID 95 gives 126 ("~").
    if (cid >= 1 && cid <= 95) return static_cast<std::int32_t>(cid + 31);
    return -1;
}

} // namespace

std::string TPDFFontCollection::GlyphKeyOfCode(std::uint32_t code) const {
    const TPDFFontCollectionData* f = FCurrent;
    if (!f) return {};
    // Simple fonts are keyed by glyph name; composite keys are "GID:" plus a number.
    if (!f->IsComposite) return code <= 255 ? f->GlyphNames[code] : std::string();
    std::int64_t u = code, b = -1;
    if (f->ToUnicodeCMap && !f->IsEmbedded) {
        std::array<std::uint16_t, 4> units;
        // For a non-embedded font the ToUnicode result, when the code maps or the map is identity,
        // replaces u, so the installed face is asked for a character.
        if (f->ToUnicodeCMap->Lookup(code, units) > 0 || (f->ToUnicodeCMap->Identity)) b = units[0];
        if (b >= 0) u = b;
    }
    auto mapped = [f](std::int64_t cid) -> std::int64_t {
        if (!f->CIDToGIDMap || cid < 0 || static_cast<std::size_t>(cid) >= f->CIDToGIDMap->size()) return -1;
        return (*f->CIDToGIDMap)[static_cast<std::size_t>(cid)];
    };
    // With no Unicode found, a font with both its own glyph map and an embedded CMap marks the
    // code as found when the map holds it, which skips the encoding CMap step below.
    if (b == -1 && f->OwnsCIDToGIDMap && f->HasEmbeddedCMap) {
        b = mapped(u);
    } else if (b == -1 && !(code == 32 && f->SingleByteCodes)) {
        if (f->CMapIndex != -1) {
            std::int32_t cid = CIDOfCode(f->CMapIndex, static_cast<std::uint32_t>(u));
            if (cid != -1) b = u = cid;
        }
    }
    if (!f->ToUnicodeCMap || f->IsEmbedded) {
        // An unresolved single-byte space is keyed to glyph 32 directly.
        if (b == -1 && code == 32 && f->SingleByteCodes) return "GID:32";
        if (f->CIDToGIDMap) {
            // A font left out of the file is drawn by an installed face that takes characters:
            // the glyph numbers of its own /CIDToGIDMap name glyphs of a program we do not
            // have, its character collection's table names the characters.
            const std::vector<std::uint16_t>* map =
                !f->IsEmbedded && f->SubstituteCIDToUnicode ? f->SubstituteCIDToUnicode : f->CIDToGIDMap;
            const std::int64_t g =
                u >= 0 && static_cast<std::size_t>(u) < map->size() ? (*map)[static_cast<std::size_t>(u)] : -1;
            // Entry 0 or an index past the map falls back to u: if the CMap gave CID 5 and the map
            // sends 5 to 17, the key is GID:17; a substituted font's key holds the table's Unicode
            // value instead.
            return "GID:" + std::to_string(g > 0 ? g : u);
        }
        // Only the non-embedded Adobe-Identity Courier substitute turns CIDs into ASCII codes; the
        // rest use u as is.
        if (f->IsEmbedded || !f->IdentityCourierSubstitute) return "GID:" + std::to_string(u);
        std::int32_t entry =
            u >= 0 && u <= 0xFFFFFFFF ? AdobeIdentityUnicode(static_cast<std::uint32_t>(u)) : -1;
        return "GID:" + std::to_string(entry >= 0 ? entry : u);
    }
    // A non-embedded font with ToUnicode ends keyed by its Unicode value, or by the raw code when
    // none was found.
    return "GID:" + std::to_string(u);
}

std::int32_t TPDFFontCollection::CIDOfCodeForFont(const TPDFFontCollectionData& f, std::uint32_t code) const {
    // A font without an encoding CMap has no CID for any code.
    return f.CMapIndex == -1 ? -1 : CIDOfCode(f.CMapIndex, code);
}

double TPDFFontCollection::WidthOfCode(std::uint32_t code) const {
    const TPDFFontCollectionData* f = FCurrent;
    if (!f) return 0;
    if (!f->IsComposite) return code <= 255 ? f->Widths[code] : 0;
    // A composite record with no descendant widths, such as a Type0 whose descendant was refused,
    // uses 1000 for every code.
    if (!f->CIDWidths) return 1000;
    // u as the glyph key's step 2 leaves it.
    std::int64_t u = code, b = -1;
    if (f->ToUnicodeCMap && !f->IsEmbedded) {
        std::array<std::uint16_t, 4> units;
        if (f->ToUnicodeCMap->Lookup(code, units) > 0 || f->ToUnicodeCMap->Identity) b = units[0];
        if (b >= 0) u = b;
    }
    // Mirrors GlyphKeyOfCode's first two steps so width and glyph agree on which value u ends up
    // holding.
    if (b == -1 && !(f->OwnsCIDToGIDMap && f->HasEmbeddedCMap) && !(code == 32 && f->SingleByteCodes)) {
        std::int32_t cid = CIDOfCodeForFont(*f, static_cast<std::uint32_t>(u));
        if (cid != -1) u = cid;
    }
    std::int32_t width = 0;
    // /W is keyed by the resolved value only when no ToUnicode applies; otherwise by the raw code.
    std::uint32_t key = (!f->ToUnicodeCMap || f->IsEmbedded) ? static_cast<std::uint32_t>(u) : code;
    if (f->CIDWidths->Find(key, width)) return width;
    if (f->CMapIndex != -1) {
        // Then the CID of the raw code, or of u without ToUnicode, is tried before falling back to
        // /DW.
        std::int32_t cid = CIDOfCodeForFont(*f, f->ToUnicodeCMap ? code : static_cast<std::uint32_t>(u));
        if (cid != -1 && f->CIDWidths->Find(static_cast<std::uint32_t>(cid), width)) return width;
    }
    return f->CIDWidths->Default;
}

bool TPDFFontCollection::DrawGlyphOfCode(std::uint32_t code, double originX, double originY,
                                         const TPDFMatrix& glyphMatrix, TPDFGenericCanvas& canvas) const {
    // Gives false without a selected record or producer; otherwise the producer draws the glyph
    // that GlyphKeyOfCode names for code.
    if (!FCurrent || !FCurrent->Rasterizer) return false;
    return FCurrent->Rasterizer->DrawGlyph(originX, originY, GlyphKeyOfCode(code), glyphMatrix, canvas);
}

} // namespace corvane
