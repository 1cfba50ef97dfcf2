// TrueType parser: the table directory and the tables read at load; cmap subtables
// looked up in place.
#include "fonts/VarnelPDFLibraryTrueType.h"

#include "objects/VarnelPDFLibraryBuffer.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>

namespace corvane {

namespace {

// The standard Macintosh glyph order that 'post' versions 1.0, 2.0 and 2.5 index.
const char* const kMacGlyphNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen",
    "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d",
    "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y",
    "z", "braceleft", "bar", "braceright", "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute",
    "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring",
    "ccedilla", "eacute", "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex",
    "idieresis", "ntilde", "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave",
    "ucircumflex", "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE", "Oslash",
    "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff", "summation",
    "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae", "oslash", "questiondown",
    "exclamdown", "logicalnot", "radical", "florin", "approxequal", "Delta", "guillemotleft",
    "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde", "Otilde", "OE", "oe", "endash",
    "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "lozenge", "ydieresis",
    "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl",
    "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex",
    "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute",
    "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde",
    "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash",
    "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute",
    "Thorn", "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf",
    "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla",
    "Cacute", "cacute", "Ccaron", "ccaron", "dcroat",
};

// Reads a big-endian 16-bit value. Testing pos > size first keeps size - pos from wrapping. A read
// that would run past the end returns 0 with ok false; for example, bytes 0x01 0x02 give 258.
std::uint16_t U16At(std::string_view s, std::size_t pos, bool& ok) {
    if (pos > s.size() || s.size() - pos < 2) {
        ok = false;
        return 0;
    }
    ok = true;
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(s[pos]) << 8) | static_cast<std::uint8_t>(s[pos + 1]));
}

// This overload drops ok, so a read past the end just gives 0; callers that must tell 0 from
// missing use the other overload.
std::uint16_t U16At(std::string_view s, std::size_t pos) {
    bool ok;
    return U16At(s, pos, ok);
}

// Reinterprets the unsigned value as two's complement; for example, 0xFFFF becomes -1.
std::int16_t S16(TNPLByteReader& r) { return static_cast<std::int16_t>(r.ReadU16BE()); }

// Scales a value in font units to the 1000-unit em, integer division as the tables are kept.
std::int32_t EmUnits(std::int32_t v, int unitsPerEm) { return v * 1000 / unitsPerEm; }

// Text of a 'name' record: UTF-16BE for the Unicode and Windows platforms, bytes otherwise.
std::string NameText(std::uint16_t platform, std::string_view bytes) {
    // Platforms 0 and 3 are read as UTF-16BE pairs; every other platform's bytes are kept as they
    // are.
    if (platform != 0 && platform != 3) return std::string(bytes);
    std::u16string wide;
    // The i + 1 bound drops a trailing odd byte.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>((static_cast<std::uint8_t>(bytes[i]) << 8) |
                                             static_cast<std::uint8_t>(bytes[i + 1])));
    return WideToUtf8(wide);
}

} // namespace

// ---- cmap subtables

std::uint16_t TPDFTrueTypeEncoding::SegEnd(std::size_t i) const { return U16At(Sub, 14 + 2 * i); }

// In format 4, endCode starts at offset 14, a two-byte pad follows it, and startCode begins at 16
// + 2 * SegCount. idDelta and idRangeOffset follow at 16 + 4n and 16 + 6n.
std::uint16_t TPDFTrueTypeEncoding::SegStart(std::size_t i) const {
    return U16At(Sub, 16 + 2 * std::size_t(SegCount) + 2 * i);
}

// A segment is used only when both of its ends lie inside Sub, its end is not 0xFFFF and its end
// is not below its start.
bool TPDFTrueTypeEncoding::SegUsable(std::size_t i) const {
    bool ok1, ok2;
    std::uint16_t end = U16At(Sub, 14 + 2 * i, ok1);
    std::uint16_t start = U16At(Sub, 16 + 2 * std::size_t(SegCount) + 2 * i, ok2);
    return ok1 && ok2 && end != 0xFFFF && end >= start;
}

// Returns -1 for a code outside the segment. With no range offset, the glyph is code + delta mod
// 65536; for example, code 0x41 with delta 0xFFE3 gives (65 + 65507) & 0xFFFF = 36.
std::int32_t TPDFTrueTypeEncoding::SegGlyph(std::size_t i, std::uint32_t code) const {
    const std::size_t n = SegCount;
    std::uint16_t start = SegStart(i), end = SegEnd(i);
    if (code < start || code > end) return -1;
    auto delta = U16At(Sub, 16 + 4 * n + 2 * i);
    const std::size_t rangePos = 16 + 6 * n + 2 * i;
    std::uint16_t rangeOffset = U16At(Sub, rangePos);
    if (rangeOffset == 0) return static_cast<std::int32_t>((code + delta) & 0xFFFF);
    // The element lies rangeOffset bytes after the segment's own idRangeOffset entry.
    bool ok;
    // A missing or zero element gives glyph 0 rather than -1, so the code counts as mapped to the
    // first glyph.
    std::uint16_t element = U16At(Sub, rangePos + rangeOffset + 2 * std::size_t(code - start), ok);
    if (!ok || element == 0) return 0;
    return static_cast<std::int32_t>((element + delta) & 0xFFFF);
}

// -1 means the code has no mapping in this subtable, while 0 is a real result. In format 4 the
// first usable segment holding the code decides the result.
std::int32_t TPDFTrueTypeEncoding::GlyphOfCode(std::uint32_t code) const {
    switch (Format) {
    case 0:
        // Format 0 keeps one glyph byte per code from offset 6; this test makes sure that byte
        // exists.
        if (code < 256 && 6 + code < Sub.size()) return static_cast<std::uint8_t>(Sub[6 + code]);
        return -1;
    case 4:
        for (std::size_t i = 0; i < SegCount; ++i) {
            if (!SegUsable(i)) continue;
            std::int32_t g = SegGlyph(i, code);
            if (g >= 0) return g;
        }
        return -1;
    case 6: {
        // By now the code is at least FirstCode, so the unsigned difference cannot wrap.
        // EntryCount was already trimmed to the entries present.
        if (code < FirstCode || code - FirstCode >= EntryCount) return -1;
        bool ok;
        std::uint16_t g = U16At(Sub, 10 + 2 * std::size_t(code - FirstCode), ok);
        return ok ? g : -1;
    }
    default:
        return -1;
    }
}

// Finds the first glyph above 0 among codes whose low byte is lowByte, segment by segment. A glyph
// of 0 is treated as absent here. The 65536 budget is shared by all segments.
std::int32_t TPDFTrueTypeEncoding::GlyphOfLowByte(std::uint8_t lowByte) const {
    // Codes of one range with that low byte, lowest first; a budget keeps a hostile
    // subtable of many wide segments from costing millions of probes per key.
    int budget = 1 << 16;
    // Gives the lowest code at or after start with that low byte. For example, start 0xF020 and
    // low byte 0x41 give 0xF041, while low byte 0x10 gives 0xF010, which is below start, and so
    // 0xF110.
    auto firstIn = [lowByte](std::uint32_t start) {
        std::uint32_t c = (start & ~0xFFu) | lowByte;
        return c < start ? c + 256 : c;
    };
    switch (Format) {
    case 0: {
        std::int32_t g = GlyphOfCode(lowByte);
        return g > 0 ? g : -1;
    }
    case 4:
        for (std::size_t i = 0; i < SegCount && budget > 0; ++i) {
            if (!SegUsable(i)) continue;
            std::uint32_t end = SegEnd(i);
            // Steps 256 codes at a time, so only codes with the wanted low byte are probed.
            for (std::uint32_t c = firstIn(SegStart(i)); c <= end && budget > 0; c += 256, --budget) {
                std::int32_t g = SegGlyph(i, c);
                if (g > 0) return g;
            }
        }
        return -1;
    case 6: {
        if (EntryCount == 0) return -1;
        // Computed in 32 bits after the empty check, so FirstCode 0 with no entries cannot wrap to
        // a huge end.
        std::uint32_t end = std::uint32_t(FirstCode) + EntryCount - 1;
        for (std::uint32_t c = firstIn(FirstCode); c <= end && budget > 0; c += 256, --budget) {
            std::int32_t g = GlyphOfCode(c);
            if (g > 0) return g;
        }
        return -1;
    }
    default:
        return -1;
    }
}

// Counts codes, not distinct glyphs. A format 4 segment adds every code from start to end, even
// those whose glyph works out to 0.
std::size_t TPDFTrueTypeEncoding::PairCount() const {
    switch (Format) {
    case 0:
        // Format 0 counts the glyph bytes actually present, at most 256.
        return Sub.size() > 6 ? std::min<std::size_t>(256, Sub.size() - 6) : 0;
    case 4: {
        std::size_t n = 0;
        for (std::size_t i = 0; i < SegCount; ++i)
            if (SegUsable(i)) n += std::size_t(SegEnd(i)) - SegStart(i) + 1;
        return n;
    }
    case 6:
        return EntryCount;
    default:
        return 0;
    }
}

// Visits (code, glyph) pairs in code order within each segment. Every probe uses up one unit of
// budget, even a pair that is skipped because its glyph is negative. The walk stops when the
// budget reaches 0 or visit returns false.
void TPDFTrueTypeEncoding::ForEachPair(const std::function<bool(std::uint32_t, std::uint32_t)>& visit,
                                       std::size_t budget) const {
    auto take = [&](std::uint32_t code, std::int32_t glyph) {
        if (budget == 0) return false;
        --budget;
        return glyph < 0 || visit(code, static_cast<std::uint32_t>(glyph));
    };
    switch (Format) {
    case 0:
        for (std::uint32_t c = 0; c < 256 && 6 + c < Sub.size(); ++c)
            if (!take(c, static_cast<std::uint8_t>(Sub[6 + c]))) return;
        return;
    case 4:
        for (std::size_t i = 0; i < SegCount; ++i) {
            if (!SegUsable(i)) continue;
            // A 32-bit counter, so the loop ends cleanly at the segment end.
            for (std::uint32_t c = SegStart(i), end = SegEnd(i); c <= end; ++c)
                if (!take(c, SegGlyph(i, c))) return;
        }
        return;
    case 6:
        for (std::uint32_t c = FirstCode; c - FirstCode < EntryCount; ++c)
            if (!take(c, GlyphOfCode(c))) return;
        return;
    default:
        return;
    }
}

// ---- the parser

bool TPDFTrueTypeParser::LoadFromData(std::shared_ptr<const std::string> data, int face) {
    // CollectionAdjustment survives the reset while every other field starts fresh, because the
    // table offsets below are read relative to it.
    const std::int32_t adjustment = CollectionAdjustment;
    *this = TPDFTrueTypeParser();
    CollectionAdjustment = adjustment;
    if (!data) return false;
    FData = std::move(data);
    TNPLByteReader r(*FData);
    std::uint32_t version = r.ReadU32BE();
    // In a collection, the header holds the tag, a skipped version, a member count and one 32-bit
    // offset per member. The face index picks the offset, and reading then continues at that
    // member's own table directory.
    if (version == 0x74746366) { // 'ttcf': the table directory of one member
        r.Skip(4);
        std::uint32_t count = r.ReadU32BE();
        // A face outside 0..count-1 fails the load; a plain font ignores face.
        if (face < 0 || static_cast<std::uint32_t>(face) >= count) return false;
        r.Skip(4 * static_cast<std::size_t>(face));
        std::uint32_t offset = r.ReadU32BE();
        if (r.Overrun()) return false;
        r.Seek(offset);
        version = r.ReadU32BE();
    }
    if (version != 0x00010000 && version != 0x74727565 /*true*/ && version != 0x74797031 /*typ1*/ &&
        version != 0x4F54544F /*OTTO*/)
        return false;
    FVersion = version;
    // After numTables, the six bytes of search fields are skipped because tables are found by a
    // linear scan of the tags.
    std::uint16_t numTables = r.ReadU16BE();
    r.Skip(6);
    for (std::uint16_t i = 0; i < numTables && !r.Overrun(); ++i) {
        TPDFTrueTypeTable t;
        t.Tag = std::string(r.ReadBytes(4));
        t.Checksum = r.ReadU32BE();
        // Done in 64 bits so that subtracting the adjustment can go negative instead of wrapping.
        std::int64_t offset = static_cast<std::int64_t>(r.ReadU32BE()) - CollectionAdjustment;
        t.Length = r.ReadU32BE();
        if (r.Overrun()) break;
        // A table placed before the data starts is unreadable: give it no bytes.
        if (offset < 0 || offset > static_cast<std::int64_t>(FData->size())) {
            t.Offset = static_cast<std::uint32_t>(FData->size());
            t.Length = 0;
        } else {
            t.Offset = static_cast<std::uint32_t>(offset);
        }
        FTables.push_back(std::move(t));
    }
    // A directory with no tables resets everything, so a failed load leaves no partial state.
    if (FTables.empty()) {
        *this = TPDFTrueTypeParser();
        CollectionAdjustment = adjustment;
        return false;
    }
    FLoaded = true;
    // The order matters. head supplies FUnitsPerEm and IndexToLocFormat, which loca, hhea and hmtx
    // use. maxp supplies NumGlyphs, which loca and post use. hhea supplies NumberOfHMetrics, which
    // hmtx uses.
    ParseHead();
    ParseMaxp();
    ParseLoca();
    ParsePost();
    ParseCmap();
    ParseHhea();
    ParseHmtx();
    ParseOS2();
    ParseName();
    if (const TPDFTrueTypeTable* cff = FindTable("CFF ")) FCFFOffset = cff->Offset;
    return true;
}

// With duplicate tags, the first in directory order wins.
const TPDFTrueTypeTable* TPDFTrueTypeParser::FindTable(std::string_view tag) const {
    for (const auto& t : FTables)
        if (t.Tag == tag) return &t;
    return nullptr;
}

std::string_view TPDFTrueTypeParser::TableData(std::string_view tag) const {
    const TPDFTrueTypeTable* t = FindTable(tag);
    if (!t || !FData) return {};
    std::string_view all(*FData);
    if (t->Offset >= all.size()) return {};
    // substr clamps the length to the end of the data, so an overlong directory length yields only
    // the bytes present.
    return all.substr(t->Offset, t->Length);
}

void TPDFTrueTypeParser::ParseHead() {
    std::string_view head = TableData("head");
    if (head.empty()) return;
    TNPLByteReader r(head);
    // These four fields and flags take 18 bytes, which brings the reader to unitsPerEm.
    r.Skip(4 + 4 + 4 + 4 + 2); // version, fontRevision, checkSumAdjustment, magicNumber, flags
    int upem = r.ReadU16BE();
    // A unit outside the format's range would divide by zero or blow outlines up.
    FUnitsPerEm = upem >= 16 && upem <= 16384 ? upem : 1000;
    r.Skip(16); // created, modified
    XMin = S16(r);
    YMin = S16(r);
    XMax = S16(r);
    YMax = S16(r);
    MacStyle = r.ReadU16BE();
    r.Skip(4); // lowestRecPPEM, fontDirectionHint
    IndexToLocFormat = S16(r);
    GlyphDataFormat = S16(r);
}

void TPDFTrueTypeParser::ParseMaxp() {
    // Set before the table checks so that a font without maxp still has the library's limit.
    FPointLimit = PDFLimits().MaxGlyphPoints;
    std::string_view maxp = TableData("maxp");
    if (maxp.empty()) return;
    TNPLByteReader r(maxp);
    std::uint32_t version = r.ReadU32BE();
    NumGlyphs = r.ReadU16BE();
    // A version other than 1.0 provides only numGlyphs, so the limit stays as the library's.
    if (version != 0x00010000) return;
    int maxPoints = r.ReadU16BE();
    r.Skip(2); // maxContours
    int maxCompositePoints = r.ReadU16BE();
    if (r.Overrun()) return;
    int declared = std::max(maxPoints, maxCompositePoints);
    // The font's own maximum can only lower the limit; a zero or missing declaration leaves it
    // unchanged.
    if (declared > 0) FPointLimit = std::min(FPointLimit, declared);
}

void TPDFTrueTypeParser::ParseLoca() {
    std::string_view loca = TableData("loca");
    if (loca.empty() || !FindTable("glyf")) return;
    TNPLByteReader r(loca);
    // Format 1 and 256 are read as 4-byte offsets; format 0 is read as 16-bit offsets doubled. Any
    // other format yields all-zero offsets, which leaves every glyph empty.
    const bool longOffsets = IndexToLocFormat == 1 || IndexToLocFormat == 256;
    const std::size_t entrySize = longOffsets ? 4 : 2;
    // A loca shorter than numGlyphs + 1 entries gives fewer glyph slots.
    std::size_t count = std::min<std::size_t>(std::size_t(NumGlyphs) + 1, loca.size() / entrySize);
    // At least two entries are needed to bound a single glyph.
    if (count < 2) return;
    FLoca.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (longOffsets) {
            std::uint32_t v = r.ReadU32BE();
            // An offset above 0xFFFFFF is replaced by 0.
            FLoca[i] = v > 0xFFFFFF ? 0 : v;
        } else if (IndexToLocFormat == 0) {
            FLoca[i] = std::uint32_t(r.ReadU16BE()) * 2;
        } else {
            FLoca[i] = 0;
        }
    }
}

void TPDFTrueTypeParser::ParsePost() {
    std::string_view post = TableData("post");
    if (post.empty()) return;
    TNPLByteReader r(post);
    std::uint32_t version = r.ReadU32BE();
    // Skips the rest of the 32-byte post header; the name data follows it.
    r.Skip(28);
    switch (version) {
    case 0x00010000:
        // Version 1.0 names glyphs by their position in the standard list, up to 258 glyphs.
        for (int g = 0; g < std::min<int>(NumGlyphs, 258); ++g) FGlyphNames.emplace_back(kMacGlyphNames[g]);
        break;
    case 0x00020000: {
        // Version 2.0 gives one index per glyph. Indices from 258 on point into the Pascal strings
        // that follow, so the highest one decides how many strings to read; for example, index 260
        // needs three strings, and gives custom[2].
        std::size_t count = r.ReadU16BE();
        if (NumGlyphs > 0) count = std::min<std::size_t>(count, NumGlyphs);
        std::vector<std::uint16_t> index(count);
        int highest = -1;
        for (auto& i : index) {
            i = r.ReadU16BE();
            if (i > 257) highest = std::max(highest, int(i) - 258);
        }
        if (r.Overrun()) break;
        std::vector<std::string> custom;
        for (int k = 0; k <= highest && !r.AtEnd(); ++k) {
            std::size_t len = r.ReadByte();
            custom.emplace_back(r.ReadBytes(std::min(len, r.Remaining())));
        }
        FGlyphNames.resize(count);
        for (std::size_t g = 0; g < count; ++g) {
            // A custom index with no string read stays an empty name.
            if (index[g] <= 257)
                FGlyphNames[g] = kMacGlyphNames[index[g]];
            else if (std::size_t(index[g] - 258) < custom.size())
                FGlyphNames[g] = custom[index[g] - 258];
        }
        break;
    }
    case 0x00025000: {
        std::size_t count = std::min<std::size_t>(r.ReadU16BE(), NumGlyphs);
        FGlyphNames.resize(count);
        for (std::size_t g = 0; g < count && !r.AtEnd(); ++g) {
            // Version 2.5 stores a signed offset per glyph, and the standard index is glyph +
            // offset. A result of 0 or below, or above 257, leaves the name empty, so .notdef is
            // never assigned this way.
            int standard = int(g) + static_cast<std::int8_t>(r.ReadByte());
            if (standard > 0 && standard <= 257) FGlyphNames[g] = kMacGlyphNames[standard];
        }
        break;
    }
    case 0x00030000:
        break;
    default:
        // Other versions, including 3.0, give glyphs no names; here the vector is only sized to
        // NumGlyphs.
        FGlyphNames.resize(NumGlyphs);
        break;
    }
    for (std::size_t g = 0; g < FGlyphNames.size(); ++g)
        if (!FGlyphNames[g].empty()) FGlyphOfName[FGlyphNames[g]] = static_cast<int>(g);
}

void TPDFTrueTypeParser::ParseCmap() {
    const TPDFTrueTypeTable* t = FindTable("cmap");
    if (!t || !FData || t->Offset >= FData->size()) return;
    // Directory lengths of cmap are often wrong: the subtables may run to the end of the data.
    std::string_view cmap = std::string_view(*FData).substr(t->Offset);
    TNPLByteReader r(cmap);
    r.Skip(2);
    std::uint16_t count = r.ReadU16BE();
    for (std::uint16_t i = 0; i < count && !r.Overrun(); ++i) {
        TPDFTrueTypeEncoding e;
        e.PlatformID = r.ReadU16BE();
        e.EncodingID = r.ReadU16BE();
        std::uint32_t offset = r.ReadU32BE();
        if (r.Overrun()) break;
        if (offset >= cmap.size()) {
            // An entry whose offset lies past the data is still recorded with format 0 and an
            // empty Sub, which keeps encoding indices in directory order.
            FEncodings.push_back(e);
            continue;
        }
        std::string_view sub = cmap.substr(offset);
        e.Format = U16At(sub, 0);
        std::size_t length = U16At(sub, 2);
        if (e.Format == 0 || e.Format == 4 || e.Format == 6) {
            // A declared length too short for the subtable's own arrays is ignored.
            std::size_t needed = 6;
            if (e.Format == 0) needed = 6 + 256;
            // For example, segCountX2 8 gives four segments and needs 16 + 32 = 48 bytes. A
            // declared length of 40 is then ignored, and Sub runs to the end of the data.
            if (e.Format == 4) needed = 16 + 8 * std::size_t(U16At(sub, 6) / 2);
            if (e.Format == 6) needed = 10 + 2 * std::size_t(U16At(sub, 8));
            if (length >= needed) sub = sub.substr(0, length);
        }
        e.Sub = sub;
        // SegCount can exceed what Sub holds; the bounded U16At reads and SegUsable keep the
        // missing segments out.
        if (e.Format == 4) e.SegCount = U16At(sub, 6) / 2;
        if (e.Format == 6) {
            e.FirstCode = U16At(sub, 6);
            e.EntryCount = U16At(sub, 8);
            // Entries past the data are not pairs.
            std::size_t present = sub.size() > 10 ? (sub.size() - 10) / 2 : 0;
            e.EntryCount = static_cast<std::uint16_t>(std::min<std::size_t>(e.EntryCount, present));
        }
        FEncodings.push_back(e);
    }
}

void TPDFTrueTypeParser::ParseHhea() {
    std::string_view hhea = TableData("hhea");
    if (hhea.empty()) return;
    TNPLByteReader r(hhea);
    // Only version 1.0 is read; with any other version, the metrics and NumberOfHMetrics stay at
    // their defaults.
    if (r.ReadU32BE() != 0x00010000) return;
    // Scaled to 1000 units through EmUnits; for example, 1854 units at 2048 per em give 1854000 /
    // 2048 = 905 after truncation.
    Ascender = EmUnits(S16(r), FUnitsPerEm);
    Descender = EmUnits(S16(r), FUnitsPerEm);
    LineGap = EmUnits(S16(r), FUnitsPerEm);
    AdvanceWidthMax = EmUnits(r.ReadU16BE(), FUnitsPerEm);
    // These 18 bytes lie between advanceWidthMax and numberOfHMetrics.
    r.Skip(2 * 3 + 2 * 3 + 2 * 4 + 2); // bearings, extent, caret values, reserved, metricDataFormat
    NumberOfHMetrics = r.ReadU16BE();
}

void TPDFTrueTypeParser::ParseHmtx() {
    std::string_view hmtx = TableData("hmtx");
    if (hmtx.empty()) return;
    TNPLByteReader r(hmtx);
    // Each long metric takes four bytes, so a short table limits the count; the left side bearings
    // are skipped.
    std::size_t count = std::min<std::size_t>(NumberOfHMetrics, hmtx.size() / 4);
    FAdvances.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        FAdvances.push_back(EmUnits(r.ReadU16BE(), FUnitsPerEm));
        r.Skip(2);
    }
}

void TPDFTrueTypeParser::ParseOS2() {
    std::string_view os2 = TableData("OS/2");
    // 72 bytes reach through sTypoDescender, so shorter OS/2 tables are ignored as a whole.
    if (os2.size() < 72) return;
    TNPLByteReader r(os2);
    r.Skip(4);
    WeightClass = r.ReadU16BE();
    // Seek positions are absolute within the table: fsSelection at 62, and the typo ascender at
    // 68.
    r.Seek(62);
    FSSelection = r.ReadU16BE();
    r.Seek(68);
    TypoAscender = S16(r);
    TypoDescender = S16(r);
}

void TPDFTrueTypeParser::ParseName() {
    std::string_view name = TableData("name");
    if (name.empty()) return;
    TNPLByteReader r(name);
    r.Skip(2);
    std::uint16_t count = r.ReadU16BE();
    std::size_t storage = r.ReadU16BE();
    // Windows English first, then any Windows or Unicode record, then Macintosh Roman.
    int rank[3] = {-1, -1, -1};
    std::string* out[3] = {&FamilyName, &FullName, &PostScriptName};
    for (std::uint16_t i = 0; i < count && !r.Overrun(); ++i) {
        std::uint16_t platform = r.ReadU16BE(), encoding = r.ReadU16BE(), language = r.ReadU16BE();
        std::uint16_t id = r.ReadU16BE();
        std::size_t length = r.ReadU16BE(), offset = r.ReadU16BE();
        // Only name IDs 1, 4 and 6 are used, filling the family, full and PostScript names.
        int slot = id == 1 ? 0 : id == 4 ? 1 : id == 6 ? 2 : -1;
        if (slot < 0 || r.Overrun()) continue;
        int score = platform == 3 && language == 0x409 ? 3 : platform == 3 || platform == 0 ? 2
                    : platform == 1 && encoding == 0    ? 1
                                                        : 0;
        // A record replaces an earlier one only when its score is strictly higher, so among equals
        // the first one stays. For example, a Macintosh Roman record scoring 1 gives way to a
        // Windows English one scoring 3, but not the other way round. A record whose string starts
        // outside the table is skipped.
        if (score <= rank[slot] || storage + offset >= name.size()) continue;
        rank[slot] = score;
        *out[slot] = NameText(platform, name.substr(storage + offset, length));
    }
}

int TPDFTrueTypeParser::GlyphCount() const {
    // When glyf offsets were loaded, the count comes from them and can be smaller than maxp's
    // NumGlyphs.
    return FLoca.empty() ? NumGlyphs : static_cast<int>(FLoca.size() - 1);
}

int TPDFTrueTypeParser::FindEncoding(std::uint16_t platformID, std::uint16_t encodingID) const {
    // Searches from the end, so the last matching directory entry is returned.
    for (int i = static_cast<int>(FEncodings.size()) - 1; i >= 0; --i)
        if (FEncodings[i].PlatformID == platformID && FEncodings[i].EncodingID == encodingID) return i;
    return -1;
}

const TPDFTrueTypeEncoding* TPDFTrueTypeParser::Encoding(int index) const {
    return index >= 0 && index < static_cast<int>(FEncodings.size()) ? &FEncodings[index] : nullptr;
}

int TPDFTrueTypeParser::GlyphIndexOfName(std::string_view name) const {
    auto it = FGlyphOfName.find(std::string(name));
    return it == FGlyphOfName.end() ? -1 : it->second;
}

const std::string& TPDFTrueTypeParser::GlyphName(int index) const {
    static const std::string none;
    // An out-of-range index gets a shared empty string rather than an error.
    return index >= 0 && index < static_cast<int>(FGlyphNames.size()) ? FGlyphNames[index] : none;
}

std::int32_t TPDFTrueTypeParser::Advance(int glyphIndex) const {
    // Without a valid index or without hmtx data, the advance is 750 em units. Glyphs past the
    // last long metric reuse its advance.
    if (glyphIndex < 0 || FAdvances.empty()) return 750;
    return glyphIndex < static_cast<int>(FAdvances.size()) ? FAdvances[glyphIndex] : FAdvances.back();
}

// ---- glyph records

TPDFTrueTypeGlyph TPDFTrueTypeParser::GlyphRecord(int index) const {
    TPDFTrueTypeGlyph glyph;
    // A default record, which stays Empty, is returned when the index has no pair of loca entries
    // around it.
    if (index < 0 || index + 1 >= static_cast<int>(FLoca.size())) return glyph;
    const TPDFTrueTypeTable* glyf = FindTable("glyf");
    std::uint32_t a = FLoca[index], b = FLoca[index + 1];
    if (a == b || !glyf) return glyph;
    // Starts at the smaller of the two offsets. The slice runs to the end of the data rather than
    // to the next entry, so the parse stops only at that end.
    std::uint64_t start = std::uint64_t(glyf->Offset) + std::min(a, b);
    if (start >= FData->size()) return glyph;
    ReadGlyph(std::string_view(*FData).substr(start), glyph);
    return glyph;
}

void TPDFTrueTypeParser::ReadGlyph(std::string_view bytes, TPDFTrueTypeGlyph& glyph) const {
    TNPLByteReader r(bytes);
    glyph.NumberOfContours = S16(r);
    glyph.XMin = S16(r);
    glyph.YMin = S16(r);
    glyph.XMax = S16(r);
    glyph.YMax = S16(r);
    if (r.Overrun()) return;
    // A count of one or more is read as a simple outline; every other count goes down the
    // composite path below.
    if (glyph.NumberOfContours >= 1) {
        glyph.EndPoints.resize(glyph.NumberOfContours);
        for (auto& e : glyph.EndPoints) e = r.ReadU16BE();
        if (r.Overrun()) return;
        // The point count is the last end point plus one; for example, end points {3, 7} give 8
        // points.
        const std::size_t points = std::size_t(glyph.EndPoints.back()) + 1;
        // Over the limit, the glyph is marked TooLarge and nothing further is read.
        if (points > static_cast<std::size_t>(FPointLimit)) {
            glyph.TooLarge = true;
            return;
        }
        r.Skip(r.ReadU16BE()); // instructions
        glyph.Flags.reserve(points);
        while (glyph.Flags.size() < points && !r.Overrun()) {
            std::uint8_t flag = r.ReadByte();
            glyph.Flags.push_back(flag);
            // Flag bit 8 repeats this flag as many more times as the next byte says, cut to the
            // points still needed.
            if (flag & 8) {
                std::size_t repeat = std::min<std::size_t>(r.ReadByte(), points - glyph.Flags.size());
                glyph.Flags.insert(glyph.Flags.end(), repeat, flag);
            }
        }
        // Builds absolute coordinates from deltas. The short bit reads one byte, which the same
        // bit makes positive or negative. Without the short bit, the same bit means no change;
        // otherwise a signed 16-bit delta is read. For example, short bytes +10 then -3 give 10,
        // 7.
        auto coordinates = [&r, &glyph, points](std::vector<std::int32_t>& out, std::uint8_t shortBit,
                                                std::uint8_t sameBit) {
            out.resize(points);
            std::int32_t v = 0;
            for (std::size_t i = 0; i < points; ++i) {
                std::uint8_t f = glyph.Flags[i];
                if (f & shortBit) {
                    std::int32_t d = r.ReadByte();
                    v += (f & sameBit) ? d : -d;
                } else if (!(f & sameBit)) {
                    v += static_cast<std::int16_t>(r.ReadU16BE());
                }
                out[i] = v;
            }
        };
        // Must come before the coordinate reads, which index Flags for every point. When the flags
        // ran short, the glyph stays Empty.
        if (glyph.Flags.size() < points) return;
        coordinates(glyph.X, 2, 16);
        coordinates(glyph.Y, 4, 32);
        if (r.Overrun()) return;
        // Empty is cleared only when flags and both coordinate arrays were all read in full.
        glyph.Empty = false;
        return;
    }
    // Composite: components until one lacks MORE_COMPONENTS.
    const auto f2dot14 = [&r]() { return static_cast<std::int16_t>(r.ReadU16BE()) / 16384.0; };
    // A negative limit becomes 0, so the first component then marks the glyph TooLarge.
    const std::size_t most = static_cast<std::size_t>(std::max(0, PDFLimits().MaxGlyphComponents));
    std::uint16_t flags;
    do {
        TPDFTrueTypeComponent c;
        flags = c.Flags = r.ReadU16BE();
        c.GlyphIndex = r.ReadU16BE();
        // With the XY flag, the arguments are signed offsets; without it, they are kept unsigned
        // as point numbers.
        const bool xy = flags & kTTArgsAreXYValues;
        if (flags & kTTArg1And2AreWords) {
            std::uint16_t a1 = r.ReadU16BE(), a2 = r.ReadU16BE();
            c.Arg1 = xy ? static_cast<std::int16_t>(a1) : a1;
            c.Arg2 = xy ? static_cast<std::int16_t>(a2) : a2;
        } else {
            std::uint8_t a1 = r.ReadByte(), a2 = r.ReadByte();
            c.Arg1 = xy ? static_cast<std::int8_t>(a1) : a1;
            c.Arg2 = xy ? static_cast<std::int8_t>(a2) : a2;
        }
        // Only one scale form is read, in this order of precedence; with none, the component keeps
        // its default scales.
        if (flags & kTTWeHaveAScale) {
            c.XScale = c.YScale = f2dot14();
        } else if (flags & kTTWeHaveAnXAndYScale) {
            c.XScale = f2dot14();
            c.YScale = f2dot14();
        } else if (flags & kTTWeHaveATwoByTwo) {
            c.XScale = f2dot14();
            c.Scale01 = f2dot14();
            c.Scale10 = f2dot14();
            c.YScale = f2dot14();
        }
        // A component cut off by the end of the data is dropped, and reading stops.
        if (r.Overrun()) break;
        if (glyph.Components.size() >= most) {
            glyph.TooLarge = true;
            return;
        }
        glyph.Components.push_back(c);
    } while (flags & kTTMoreComponents);
    // A composite counts as non-empty once any component was read in full.
    glyph.Empty = glyph.Components.empty();
}

} // namespace corvane
