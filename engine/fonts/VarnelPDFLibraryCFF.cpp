// Type 1 and CFF glyph producer: CFF programs (bare, CID-keyed, inside OpenType) and
// Type 2 charstrings.
#include "fonts/VarnelPDFLibraryType1.h"

#include "fonts/VarnelPDFLibraryFontConst.h"
#include "fonts/VarnelPDFLibraryType1Internal.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Strings for SIDs 0..390, in SID order. SidString maps a SID at or past the count into the font's
// own String INDEX.
const char* const kStandardStrings[] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
    "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
    "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency", "quotesingle",
    "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl", "endash", "dagger",
    "daggerdbl", "periodcentered", "paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright",
    "guillemotright", "ellipsis", "perthousand", "questiondown", "grave", "acute", "circumflex", "tilde",
    "macron", "breve", "dotaccent", "dieresis", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "emdash",
    "AE", "ordfeminine", "Lslash", "Oslash", "OE", "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe",
    "germandbls", "onesuperior", "logicalnot", "mu", "trademark", "Eth", "onehalf", "plusminus", "Thorn",
    "onequarter", "divide", "brokenbar", "degree", "thorn", "threequarters", "twosuperior", "registered",
    "minus", "eth", "multiply", "threesuperior", "copyright", "Aacute", "Acircumflex", "Adieresis", "Agrave",
    "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex", "Edieresis", "Egrave", "Iacute", "Icircumflex",
    "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex", "Odieresis", "Ograve", "Otilde", "Scaron",
    "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute", "Ydieresis", "Zcaron", "aacute", "acircumflex",
    "adieresis", "agrave", "aring", "atilde", "ccedilla", "eacute", "ecircumflex", "edieresis", "egrave",
    "iacute", "icircumflex", "idieresis", "igrave", "ntilde", "oacute", "ocircumflex", "odieresis", "ograve",
    "otilde", "scaron", "uacute", "ucircumflex", "udieresis", "ugrave", "yacute", "ydieresis", "zcaron",
    "exclamsmall", "Hungarumlautsmall", "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall",
    "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "zerooldstyle",
    "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle",
    "sevenoldstyle", "eightoldstyle", "nineoldstyle", "commasuperior", "threequartersemdash", "periodsuperior",
    "questionsmall", "asuperior", "bsuperior", "centsuperior", "dsuperior", "esuperior", "isuperior",
    "lsuperior", "msuperior", "nsuperior", "osuperior", "rsuperior", "ssuperior", "tsuperior", "ff", "ffi",
    "ffl", "parenleftinferior", "parenrightinferior", "Circumflexsmall", "hyphensuperior", "Gravesmall",
    "Asmall", "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall", "Hsmall", "Ismall", "Jsmall",
    "Ksmall", "Lsmall", "Msmall", "Nsmall", "Osmall", "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall",
    "Usmall", "Vsmall", "Wsmall", "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah",
    "Tildesmall", "exclamdownsmall", "centoldstyle", "Lslashsmall", "Scaronsmall", "Zcaronsmall",
    "Dieresissmall", "Brevesmall", "Caronsmall", "Dotaccentsmall", "Macronsmall", "figuredash",
    "hypheninferior", "Ogoneksmall", "Ringsmall", "Cedillasmall", "questiondownsmall", "oneeighth",
    "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds", "zerosuperior", "foursuperior",
    "fivesuperior", "sixsuperior", "sevensuperior", "eightsuperior", "ninesuperior", "zeroinferior",
    "oneinferior", "twoinferior", "threeinferior", "fourinferior", "fiveinferior", "sixinferior",
    "seveninferior", "eightinferior", "nineinferior", "centinferior", "dollarinferior", "periodinferior",
    "commainferior", "Agravesmall", "Aacutesmall", "Acircumflexsmall", "Atildesmall", "Adieresissmall",
    "Aringsmall", "AEsmall", "Ccedillasmall", "Egravesmall", "Eacutesmall", "Ecircumflexsmall",
    "Edieresissmall", "Igravesmall", "Iacutesmall", "Icircumflexsmall", "Idieresissmall", "Ethsmall",
    "Ntildesmall", "Ogravesmall", "Oacutesmall", "Ocircumflexsmall", "Otildesmall", "Odieresissmall",
    "OEsmall", "Oslashsmall", "Ugravesmall", "Uacutesmall", "Ucircumflexsmall", "Udieresissmall",
    "Yacutesmall", "Thornsmall", "Ydieresissmall", "001.000", "001.001", "001.002", "001.003", "Black", "Bold",
    "Book", "Light", "Medium", "Regular", "Roman", "Semibold"};
constexpr int kStandardStringCount = static_cast<int>(sizeof kStandardStrings / sizeof kStandardStrings[0]);
// SidString and CFFStandardString rely on this count to split standard SIDs from font-defined
// ones.
static_assert(kStandardStringCount == 391);

// One INDEX: element spans inside the data, and where the INDEX ends.
struct TIndex {
    // Starts are absolute positions in the data passed to ReadIndex, so At needs that same data.
    std::vector<std::pair<std::size_t, std::size_t>> Items; // start, length
    std::size_t End = 0;
    // Valid is false for a truncated or malformed INDEX, and End is meaningful only when Valid is
    // true.
    bool Valid = false;

    std::string_view At(std::string_view d, std::size_t i) const {
        return i < Items.size() ? d.substr(Items[i].first, Items[i].second) : std::string_view();
    }
};

// Reads an INDEX at pos: a 2-byte count, a 1-byte offSize and count + 1 big-endian offsets of
// offSize bytes each, then the data. For example, count 2 and offSize 1 at pos 0 give base 5;
// offsets 1, 4 and 6 then give items (6,3) and (9,2), with End 11.
TIndex ReadIndex(std::string_view d, std::size_t pos) {
    TIndex x;
    std::uint32_t count = 0, offSize = 0;
    if (!ReadU16(d, pos, count)) return x;
    // An empty INDEX is only its 2-byte count, with no offSize and no offsets.
    if (count == 0) {
        x.End = pos + 2;
        x.Valid = true;
        return x;
    }
    if (!ReadU8(d, pos + 2, offSize) || offSize < 1 || offSize > 4) return x;
    const std::size_t offsets = pos + 3;
    const std::size_t table = (static_cast<std::size_t>(count) + 1) * offSize;
    // Checks offsets against the size before subtracting, so a huge count cannot wrap the
    // comparison.
    if (offsets > d.size() || d.size() - offsets < table) return x;
    // Offsets count from 1 relative to the byte before the data, so offset 1 points at the first
    // data byte.
    const std::size_t base = offsets + table - 1; // offsets count from 1
    auto offsetAt = [&](std::size_t i) {
        std::size_t v = 0;
        for (std::uint32_t k = 0; k < offSize; ++k) v = (v << 8) | std::uint8_t(d[offsets + i * offSize + k]);
        return v;
    };
    x.Items.reserve(count);
    std::size_t prev = offsetAt(0);
    // The first offset must be at least 1 and inside the data.
    if (prev < 1 || base + prev > d.size()) return x;
    for (std::size_t i = 1; i <= count; ++i) {
        std::size_t next = offsetAt(i);
        // A decreasing or out-of-range offset makes the whole INDEX invalid, dropping the items
        // read so far.
        if (next < prev || base + next > d.size()) return TIndex{};
        x.Items.emplace_back(base + prev, next - prev);
        prev = next;
    }
    x.End = base + prev;
    x.Valid = true;
    return x;
}

// Writes bytes as a PDF literal string so that ParseObject reads back the same bytes. Parentheses
// and backslash are escaped, and bytes outside 32..126 become three-digit octal, for example byte
// 10 becomes \012.
std::string PDFStringText(std::string_view s) {
    std::string out = "(";
    for (unsigned char c : s) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

struct TDictOp {
    // One-byte operators keep their value. The escape byte 12 followed by b gives 1200 + b, for
    // example 12 7 gives 1207 for FontMatrix.
    int Code; // 0..21, or 1200 + second byte
    const char* Name;
    // Kind selects how DictToPDFText writes the operands.
    char Kind; // 'n' numbers, 's' SID string, 'r' ROS
};
const TDictOp kDictOps[] = {
    {0, "version", 's'},        {1, "Notice", 's'},           {2, "FullName", 's'},
    {3, "FamilyName", 's'},     {4, "Weight", 's'},           {5, "FontBBox", 'n'},
    {6, "BlueValues", 'n'},     {7, "OtherBlues", 'n'},       {8, "FamilyBlues", 'n'},
    {9, "FamilyOtherBlues", 'n'}, {10, "StdHW", 'n'},         {11, "StdVW", 'n'},
    {13, "UniqueID", 'n'},      {14, "XUID", 'n'},            {15, "charset", 'n'},
    {16, "Encoding", 'n'},      {17, "CharStrings", 'n'},     {18, "Private", 'n'},
    {19, "Subrs", 'n'},         {20, "defaultWidthX", 'n'},   {21, "nominalWidthX", 'n'},
    {1200, "Copyright", 's'},   {1201, "isFixedPitch", 'n'},  {1202, "ItalicAngle", 'n'},
    {1203, "UnderlinePosition", 'n'}, {1204, "UnderlineThickness", 'n'}, {1205, "PaintType", 'n'},
    {1206, "CharstringType", 'n'}, {1207, "FontMatrix", 'n'}, {1208, "StrokeWidth", 'n'},
    {1209, "BlueScale", 'n'},   {1210, "BlueShift", 'n'},     {1211, "BlueFuzz", 'n'},
    {1212, "StemSnapH", 'n'},   {1213, "StemSnapV", 'n'},     {1214, "ForceBold", 'n'},
    {1217, "LanguageGroup", 'n'}, {1218, "ExpansionFactor", 'n'}, {1219, "initialRandomSeed", 'n'},
    {1220, "SyntheticBase", 'n'}, {1221, "PostScript", 's'},  {1222, "BaseFontName", 's'},
    {1223, "BaseFontBlend", 'n'}, {1230, "ROS", 'r'},         {1231, "CIDFontVersion", 'n'},
    {1232, "CIDFontRevision", 'n'}, {1233, "CIDFontType", 'n'}, {1234, "CIDCount", 'n'},
    {1235, "UIDBase", 'n'},     {1236, "FDArray", 'n'},       {1237, "FDSelect", 'n'},
    {1238, "FontName", 's'},
};

// Linear search, returning nullptr for an operator not in the table.
const TDictOp* FindDictOp(int code) {
    for (const auto& op : kDictOps)
        if (op.Code == code) return &op;
    return nullptr;
}

// Real number of a DICT (nibbles); pos past its end.
double ReadDictReal(std::string_view d, std::size_t& pos) {
    // Each byte holds two nibbles, high first: 0..9 are digits, A is '.', B is 'E', C is 'E-', E
    // is '-', F ends the number, and D adds nothing. For example, bytes E2 A2 5F give "-2.25".
    std::string s;
    bool done = false;
    while (!done && pos < d.size()) {
        const unsigned b = static_cast<std::uint8_t>(d[pos++]);
        for (unsigned nib : {b >> 4, b & 15u}) {
            if (nib <= 9) {
                s += static_cast<char>('0' + nib);
            } else if (nib == 0xA) {
                s += '.';
            } else if (nib == 0xB) {
                s += 'E';
            } else if (nib == 0xC) {
                s += "E-";
            } else if (nib == 0xE) {
                s += '-';
            } else if (nib == 0xF) {
                done = true;
                break;
            }
            // Caps the text length, which bounds work on a real with no end nibble.
            if (s.size() > 64) {
                done = true;
                break;
            }
        }
    }
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod parses the longest number prefix, and empty or unparsable text gives 0. A result that
    // overflows to infinity becomes 0.
    return std::isfinite(v) ? v : 0.0;
}

// SIDs below 391 name standard strings, and higher SIDs index the String INDEX by sid − 391. A
// negative SID, or one past the INDEX, gives an empty view.
std::string_view SidString(int sid, const TIndex& strings, std::string_view cff) {
    if (sid >= 0 && sid < kStandardStringCount) return kStandardStrings[sid];
    if (sid >= kStandardStringCount) return strings.At(cff, static_cast<std::size_t>(sid - kStandardStringCount));
    return {};
}

} // namespace

// Covers only the standard strings; font-defined SIDs give an empty view here.
std::string_view CFFStandardString(int sid) {
    return sid >= 0 && sid < kStandardStringCount ? kStandardStrings[sid] : std::string_view();
}

namespace {

// DICT bytes as PDF object text: << /Operator value ... >>.
std::string DictToPDFText(std::string_view cff, std::string_view dict, const TIndex& strings) {
    // Operands collect until an operator byte arrives. A known operator with 1..64 operands is
    // written as "/Name value". An unknown operator, one with no operands, or one with more than
    // 64 operands just clears the collected operands.
    std::string out = "<< ";
    std::vector<double> operands;
    std::size_t p = 0;
    while (p < dict.size()) {
        const unsigned b = static_cast<std::uint8_t>(dict[p++]);
        // 28 is followed by a 2-byte signed integer and 29 by a 4-byte signed integer, both
        // big-endian. If the data ends early, the rest of the DICT is dropped.
        if (b == 28 || b == 29) {
            std::uint32_t v = 0;
            if (b == 28) {
                if (!ReadU16(dict, p, v)) break;
                p += 2;
                operands.push_back(static_cast<std::int16_t>(v));
            } else {
                if (!ReadU32(dict, p, v)) break;
                p += 4;
                operands.push_back(static_cast<std::int32_t>(v));
            }
        } else if (b == 30) {
            operands.push_back(ReadDictReal(dict, p));
        } else if (b >= 32 && b <= 246) {
            // One byte stands for −107..107, with 139 meaning 0.
            operands.push_back(static_cast<int>(b) - 139);
        } else if (b >= 247 && b <= 254) {
            if (p >= dict.size()) break;
            const unsigned w = static_cast<std::uint8_t>(dict[p++]);
            // 247..250 give 108..1131, and 251..254 give −108..−1131. For example, 250 255 gives
            // 3·256 + 255 + 108 = 1131.
            operands.push_back(b <= 250 ? (static_cast<int>(b) - 247) * 256 + static_cast<int>(w) + 108
                                        : -(static_cast<int>(b) - 251) * 256 - static_cast<int>(w) - 108);
        } else if (b <= 21) {
            int code = static_cast<int>(b);
            if (b == 12) {
                if (p >= dict.size()) break;
                code = 1200 + static_cast<std::uint8_t>(dict[p++]);
            }
            const TDictOp* op = FindDictOp(code);
            if (op && !operands.empty() && operands.size() <= 64) {
                out += '/';
                out += op->Name;
                out += ' ';
                // A SID operand is written as the string it names, and a SID that names nothing
                // gives ().
                auto sidText = [&](double v) { return PDFStringText(SidString(TruncToInt32(v), strings, cff)); };
                if (op->Kind == 's') {
                    out += sidText(operands[0]);
                } else if (op->Kind == 'r') {
                    // ROS becomes [registry ordering supplement]. A missing ordering is written as
                    // () and a missing supplement as 0.
                    out += "[" + sidText(operands[0]) + " " +
                           (operands.size() > 1 ? sidText(operands[1]) : std::string("()")) + " " +
                           CharNumberText(operands.size() > 2 ? operands[2] : 0) + "]";
                } else if (operands.size() == 1 && op->Code != 1207 && op->Code != 5) {
                    out += CharNumberText(operands[0]);
                } else {
                    out += '[';
                    for (std::size_t i = 0; i < operands.size(); ++i) {
                        if (i) out += ' ';
                        out += CharNumberText(operands[i]);
                    }
                    out += ']';
                }
                out += ' ';
            }
            operands.clear();
        } else {
            // Bytes 22..27, 31 and 255 fall here. They clear the operands collected so far.
            operands.clear(); // reserved byte
        }
    }
    return out + ">>";
}

// Returns def when the dictionary is null or the key is absent or not a number.
double DictNumber(TPDFDictionary* d, std::string_view key, double def) {
    if (!d) return def;
    if (auto* n = PDFCast<TPDFNumeric>(d->GetValue(key))) return n->Value();
    return def;
}

// Accepts exactly six finite numbers whose columns (A,B) and (C,D) are both nonzero. On false, m
// is left untouched.
bool DictMatrix(TPDFDictionary* d, TPDFMatrix& m) {
    auto* a = d ? PDFCast<TPDFArray>(d->GetValue("FontMatrix")) : nullptr;
    if (!a || a->Count() != 6 || !a->AllNumeric()) return false;
    TPDFMatrix v{a->NumberAt(0), a->NumberAt(1), a->NumberAt(2), a->NumberAt(3), a->NumberAt(4), a->NumberAt(5)};
    if (!MatrixIsFinite(v) || (v.A == 0 && v.B == 0) || (v.C == 0 && v.D == 0)) return false;
    m = v;
    return true;
}

// Where an sfnt's 'CFF ' table lies; false when there is none.
bool FindCFFTable(std::string_view d, std::size_t& offset, std::size_t& length) {
    // Table records are 16 bytes each, starting 12 bytes into the face: tag, checksum, offset,
    // length. Their offsets count from the start of the whole file.
    std::size_t base = 0;
    std::uint32_t tag = 0;
    if (!ReadU32(d, 0, tag)) return false;
    // In a collection, the offset of the first face is read at byte 12, and its table directory
    // starts there.
    if (tag == 0x74746366) { // 'ttcf': the first face
        std::uint32_t first = 0;
        if (!ReadU32(d, 12, first)) return false;
        base = first;
    }
    std::uint32_t numTables = 0;
    if (!ReadU16(d, base + 4, numTables)) return false;
    for (std::uint32_t i = 0; i < numTables; ++i) {
        std::size_t rec = base + 12 + 16 * static_cast<std::size_t>(i);
        std::uint32_t t = 0, off = 0, len = 0;
        if (!ReadU32(d, rec, t) || !ReadU32(d, rec + 8, off) || !ReadU32(d, rec + 12, len)) return false;
        if (t == 0x43464620) { // 'CFF '
            // A length running past the data is clipped to the bytes that remain.
            if (off > d.size() || len > d.size() - off) len = static_cast<std::uint32_t>(off > d.size() ? 0 : d.size() - off);
            offset = off;
            length = len;
            // False when the table starts at or beyond the end of the data.
            return off < d.size();
        }
    }
    return false;
}

} // namespace

// Loading goes in stages. An sfnt wrapper is unwrapped first, and the CFF bytes are copied into
// FData. The header, Name, Top DICT, String and Global Subr INDEXes are read back to back, each
// one starting at the previous End. The first Top DICT is converted to PDF text and parsed. Its
// offsets then lead to the charstrings, the charset, the encoding, and the font dictionaries with
// their subroutines. Every piece kept is copied out before FData is released.
bool TPDFType1Decoder::LoadCFF(std::string_view data) {
    std::string_view cff = data;
    FOpenType = false;
    std::uint32_t tag = 0;
    // These tags mark an sfnt wrapper: 'OTTO', 0x00010000, 'ttcf' and 'true'. The CFF data is then
    // the 'CFF ' table inside it.
    if (ReadU32(data, 0, tag) && (tag == 0x4F54544F || tag == 0x00010000 || tag == 0x74746366 || tag == 0x74727565)) {
        std::size_t off = 0, len = 0;
        if (!FindCFFTable(data, off, len)) return false;
        cff = data.substr(off, len);
        FOpenType = true;
    }
    if (cff.substr(0, 4) == "OTTO") return false;
    // The copy keeps the views used during loading valid; it is released at the end.
    FData.assign(cff);
    cff = FData;
    std::uint32_t major = 0, hdrSize = 0;
    // Only major version 1 is read. The header-size byte gives where the Name INDEX starts.
    if (!ReadU8(cff, 0, major) || !ReadU8(cff, 2, hdrSize) || major != 1) return false;
    TIndex names = ReadIndex(cff, hdrSize);
    if (!names.Valid) return false;
    TIndex tops = ReadIndex(cff, names.End);
    // At least one Top DICT is required, and only the first one is used.
    if (!tops.Valid || tops.Items.empty()) return false;
    const TIndex strings = ReadIndex(cff, tops.End);
    if (!strings.Valid) return false;
    // Validity is not checked here: an invalid INDEX has no items, which leaves no global
    // subroutines.
    TIndex gsubrs = ReadIndex(cff, strings.End);
    FGlobalSubrs.clear();
    for (std::size_t i = 0; i < gsubrs.Items.size(); ++i) FGlobalSubrs.emplace_back(gsubrs.At(cff, i));

    // DICT bytes become PDF dictionary text, which FStore parses, so later lookups use the
    // operator names as keys.
    auto parseDict = [this, cff, &strings](std::string_view bytes) {
        return PDFCast<TPDFDictionary>(FStore->ParseObject(DictToPDFText(cff, bytes, strings)));
    };
    TPDFDictionary* top = parseDict(tops.At(cff, 0));
    if (!top) return false;
    FFontDict = top;
    // The presence of ROS marks a CID-keyed font, which changes charset naming, the encoding and
    // the use of font dictionaries.
    FCIDKeyed = top->GetValue("ROS") != nullptr;
    FCharstringType = 2;
    // Defaults to a 0.001 scale. FMatrixScale is A·1000, so it is 1 for that default, and a zero A
    // becomes 1.
    TPDFMatrix topMatrix{0.001, 0, 0, 0.001, 0, 0};
    const bool topHasMatrix = DictMatrix(top, topMatrix);
    FFontMatrix = topMatrix;
    FMatrixScale = topMatrix.A * 1000;
    if (FMatrixScale == 0) FMatrixScale = 1;
    if (auto* box = PDFCast<TPDFArray>(top->GetValue("FontBBox")); box && box->Count() == 4 && box->AllNumeric()) {
        FBBox.clear();
        for (int i = 0; i < 4; ++i) FBBox.push_back(box->NumberAt(i));
    }

    // Charstrings.
    FCharStrings.clear();
    FGlyphNames.clear();
    FNameIndex.clear();
    const double csOffset = DictNumber(top, "CharStrings", -1);
    // DICT offsets count from the start of the CFF data. A missing or out-of-range CharStrings
    // offset leaves no glyphs.
    if (csOffset > 0 && csOffset < static_cast<double>(cff.size())) {
        TIndex cs = ReadIndex(cff, static_cast<std::size_t>(csOffset));
        for (std::size_t i = 0; i < cs.Items.size(); ++i) FCharStrings.emplace_back(cs.At(cff, i));
    }
    const std::size_t nGlyphs = FCharStrings.size();

    // Charset: glyph names (CID-keyed: "CID:<cid>").
    FGlyphNames.assign(nGlyphs, std::string());
    // CID-keyed charsets hold CIDs rather than SIDs, so glyph names become "CID:<n>".
    auto nameOf = [this, cff, &strings](std::uint32_t sid) -> std::string {
        if (FCIDKeyed) return "CID:" + std::to_string(sid);
        return std::string(SidString(static_cast<int>(sid), strings, cff));
    };
    if (nGlyphs > 0) {
        FGlyphNames[0] = FCIDKeyed ? "CID:0" : ".notdef";
        const double cs = DictNumber(top, "charset", 0);
        // Values 0..2 select predefined charsets. Only 0 is filled, giving glyph g the name of SID
        // g for g from 1 to 228.
        if (cs <= 2) {
            // Predefined charsets: ISOAdobe names by glyph index; the expert sets are not
            // carried, their glyphs are reached by index.
            if (cs == 0)
                for (std::size_t g = 1; g < nGlyphs && g < 229; ++g) FGlyphNames[g] = nameOf(static_cast<std::uint32_t>(g));
        } else if (cs < static_cast<double>(cff.size())) {
            std::size_t p = static_cast<std::size_t>(cs);
            std::uint32_t format = 0;
            ReadU8(cff, p++, format);
            std::size_t g = 1;
            if (format == 0) {
                // Format 0 holds one 2-byte SID per glyph, from glyph 1, and stops when the data
                // or the glyphs run out.
                for (std::uint32_t sid = 0; g < nGlyphs && ReadU16(cff, p, sid); ++g, p += 2) FGlyphNames[g] = nameOf(sid);
            } else if (format == 1 || format == 2) {
                while (g < nGlyphs) {
                    std::uint32_t first = 0, left = 0;
                    if (!ReadU16(cff, p, first)) break;
                    if (format == 1 ? !ReadU8(cff, p + 2, left) : !ReadU16(cff, p + 2, left)) break;
                    p += format == 1 ? 3 : 4;
                    for (std::uint32_t k = 0; k <= left && g < nGlyphs; ++k, ++g) FGlyphNames[g] = nameOf(first + k);
                }
            }
        }
        // With duplicate names, emplace keeps the lowest glyph index.
        for (std::size_t g = 0; g < nGlyphs; ++g)
            if (!FGlyphNames[g].empty()) FNameIndex.emplace(FGlyphNames[g], static_cast<int>(g));
    }

    // Encoding.
    FHasEncoding = !FCIDKeyed;
    // Every font starts from StandardEncoding. CID-keyed fonts keep it but report no encoding
    // through FHasEncoding.
    FEncoding = EncodingGlyphNames(TPDFBaseEncoding::Standard);
    if (!FCIDKeyed) {
        const double enc = DictNumber(top, "Encoding", 0);
        // Value 0 keeps the standard encoding as it is.
        if (enc == 1) {
            // Expert encoding: not carried; codes keep no glyph.
            for (auto& n : FEncoding) n = ".notdef";
        } else if (enc > 1 && enc < static_cast<double>(cff.size())) {
            for (auto& n : FEncoding) n = ".notdef";
            std::size_t p = static_cast<std::size_t>(enc);
            std::uint32_t format = 0, count = 0;
            ReadU8(cff, p++, format);
            // Format 0 holds a count, then one code per glyph from glyph 1, so code i is given
            // glyph i + 1.
            if ((format & 0x7F) == 0) {
                if (ReadU8(cff, p++, count))
                    for (std::uint32_t i = 0, code = 0; i < count && ReadU8(cff, p, code); ++i, ++p)
                        if (i + 1 < nGlyphs) FEncoding[code] = FGlyphNames[i + 1];
            } else if ((format & 0x7F) == 1) {
                // Format 1 ranges give a first code and a count left, covering left + 1 glyphs in
                // glyph order. Codes above 255 are skipped, but g still advances for them.
                std::size_t g = 1;
                if (ReadU8(cff, p++, count))
                    for (std::uint32_t i = 0; i < count; ++i, p += 2) {
                        std::uint32_t first = 0, left = 0;
                        if (!ReadU8(cff, p, first) || !ReadU8(cff, p + 1, left)) break;
                        for (std::uint32_t k = 0; k <= left && first + k < 256; ++k, ++g)
                            if (g < nGlyphs) FEncoding[first + k] = FGlyphNames[g];
                    }
            }
            // With the high bit of the format set, supplements follow. Each is a code and a SID,
            // and it overrides the code's name.
            if (format & 0x80) {
                std::uint32_t sups = 0;
                if (ReadU8(cff, p++, sups))
                    for (std::uint32_t i = 0; i < sups; ++i, p += 3) {
                        std::uint32_t code = 0, sid = 0;
                        if (!ReadU8(cff, p, code) || !ReadU16(cff, p + 1, sid)) break;
                        FEncoding[code] = std::string(SidString(static_cast<int>(sid), strings, cff));
                    }
            }
            // A supplement whose SID names nothing leaves an empty name, which is turned into
            // .notdef.
            for (auto& n : FEncoding)
                if (n.empty()) n = ".notdef";
        }
    }

    // Font dictionaries with their local subroutines and matrices.
    FFontDicts.clear();
    FFDSelect.clear();
    // Private holds [size offset] from the CFF start. The Subrs offset inside it is relative to
    // the start of the Private DICT. Any missing or out-of-range value leaves fd without
    // subroutines.
    auto readPrivate = [this, cff, &parseDict](TPDFDictionary* d, TFontDict& fd) {
        auto* priv = d ? PDFCast<TPDFArray>(d->GetValue("Private")) : nullptr;
        if (!priv || priv->Count() != 2 || !priv->AllNumeric()) return;
        const double size = priv->NumberAt(0), off = priv->NumberAt(1);
        if (!(off >= 0 && size >= 0 && off <= static_cast<double>(cff.size()) &&
              size <= static_cast<double>(cff.size()) - off))
            return;
        const std::size_t start = static_cast<std::size_t>(off);
        TPDFDictionary* pd = parseDict(cff.substr(start, static_cast<std::size_t>(size)));
        const double subrs = DictNumber(pd, "Subrs", -1);
        if (subrs <= 0 || subrs >= static_cast<double>(cff.size() - start)) return;
        TIndex x = ReadIndex(cff, start + static_cast<std::size_t>(subrs));
        for (std::size_t i = 0; i < x.Items.size(); ++i) fd.Subrs.emplace_back(x.At(cff, i));
    };
    // Multiplying by 1000 turns the usual 0.001 matrix into the identity.
    auto scaled = [](const TPDFMatrix& m) {
        return TPDFMatrix{m.A * 1000, m.B * 1000, m.C * 1000, m.D * 1000, m.E * 1000, m.F * 1000};
    };
    if (FCIDKeyed) {
        const double fda = DictNumber(top, "FDArray", -1);
        if (fda > 0 && fda < static_cast<double>(cff.size())) {
            TIndex fds = ReadIndex(cff, static_cast<std::size_t>(fda));
            // At most 256 font dictionaries are read, because FDSelect stores indices as bytes.
            for (std::size_t i = 0; i < fds.Items.size() && i < 256; ++i) {
                auto fd = std::make_unique<TFontDict>();
                TPDFDictionary* d = parseDict(fds.At(cff, i));
                TPDFMatrix fm;
                TPDFMatrix m = topMatrix;
                // A font dictionary's matrix is combined with the Top DICT matrix when the Top
                // DICT has one. Otherwise the font dictionary's matrix is used alone.
                if (DictMatrix(d, fm)) {
                    if (topHasMatrix)
                        ConcatMatrix(m, fm, topMatrix);
                    else
                        m = fm;
                }
                // A product far from a usual em means the writer meant the font dictionary's own matrix.
                if (std::fabs(m.A) < 1e-5 && std::fabs(m.D) < 1e-5 && DictMatrix(d, fm)) m = fm;
                fd->Matrix = scaled(m);
                readPrivate(d, *fd);
                FFontDicts.push_back(std::move(fd));
            }
        }
        const double sel = DictNumber(top, "FDSelect", -1);
        // Every glyph starts with font dictionary 0, which covers glyphs FDSelect leaves out.
        FFDSelect.assign(nGlyphs, 0);
        if (sel > 0 && sel < static_cast<double>(cff.size())) {
            std::size_t p = static_cast<std::size_t>(sel);
            std::uint32_t format = 0;
            ReadU8(cff, p++, format);
            // Format 0 holds one byte per glyph.
            if (format == 0) {
                for (std::size_t g = 0; g < nGlyphs; ++g) {
                    std::uint32_t v = 0;
                    if (!ReadU8(cff, p + g, v)) break;
                    FFDSelect[g] = static_cast<std::uint8_t>(v);
                }
            } else if (format == 3) {
                std::uint32_t nRanges = 0;
                if (ReadU16(cff, p, nRanges)) {
                    p += 2;
                    for (std::uint32_t r = 0; r < nRanges; ++r, p += 3) {
                        std::uint32_t first = 0, fd = 0, next = 0;
                        if (!ReadU16(cff, p, first) || !ReadU8(cff, p + 2, fd) || !ReadU16(cff, p + 3, next)) break;
                        for (std::size_t g = first; g < next && g < nGlyphs; ++g) FFDSelect[g] = static_cast<std::uint8_t>(fd);
                    }
                }
            }
        }
        // An index past the loaded font dictionaries falls back to 0.
        for (auto& v : FFDSelect)
            if (v >= FFontDicts.size()) v = 0;
    }
    // Fonts that are not CID-keyed, and CID-keyed fonts whose FDArray yielded nothing, get one
    // dictionary built from the Top DICT.
    if (FFontDicts.empty()) {
        auto fd = std::make_unique<TFontDict>();
        fd->Matrix = scaled(topMatrix);
        readPrivate(top, *fd);
        FFontDicts.push_back(std::move(fd));
    }
    // Everything needed later was copied out.
    std::string().swap(FData);
    return true;
}

// ---------------------------------------------------------------------------------------
// Type 2 charstrings

namespace {

// The bias depends on the subroutine count. For example, with 100 subroutines the bias is 107, so
// operand −107 calls subroutine 0.
int SubrBias(std::size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

} // namespace

// Interprets Type 2 charstring bytes. Operands go onto run's stack, and each operator is emitted
// as a TPDFCharCommand with the operands it consumed. Subroutine calls and the accented endchar
// recurse, with depth limited by MaxCharstringNesting. The loop stops at the end of the code, or
// once run is ended or has overflowed.
void TPDFType1Decoder::RunType2(TRun& run, std::string_view code, int depth) {
    using K = TPDFCharCommand;
    std::size_t p = 0;
    // Operands of a stack-clearing operator; the width (when the first such operator has
    // one operand more than it takes) is dropped.
    auto takeWidth = [&run](bool extra) {
        // The width is the bottom stack item, so every later operand shifts down one place. Only
        // the first stack-clearing operator can carry the width.
        if (!run.WidthDone && extra && run.Top > 0) {
            for (int i = 1; i < run.Top; ++i) run.Stack[i - 1] = run.Stack[i];
            --run.Top;
        }
        run.WidthDone = true;
    };
    auto emitAll = [&run](K::Kind op) {
        run.Emit(op, run.Stack, run.Top);
        run.Top = 0;
    };
    auto stems = [&](K::Kind op) {
        // Stem operators take pairs, so an odd count means a leading width. The stem total later
        // sets the size of each hint mask.
        takeWidth(run.Top % 2 == 1);
        run.Stems += run.Top / 2;
        emitAll(op);
    };
    while (p < code.size() && !run.Ended && !run.Overflow) {
        const unsigned v = static_cast<std::uint8_t>(code[p++]);
        // Byte 28 and bytes 32..255 are operands, and everything else is an operator. A number cut
        // off by the end of the code ends the run.
        if (v >= 32 || v == 28) {
            double num = 0;
            if (v == 28) {
                std::uint32_t u = 0;
                if (!ReadU16(code, p, u)) return;
                p += 2;
                num = static_cast<std::int16_t>(u);
            } else if (v <= 246) {
                num = static_cast<int>(v) - 139;
            } else if (v <= 250) {
                if (p >= code.size()) return;
                num = (static_cast<int>(v) - 247) * 256.0 + static_cast<std::uint8_t>(code[p++]) + 108;
            } else if (v <= 254) {
                if (p >= code.size()) return;
                num = -(static_cast<int>(v) - 251) * 256.0 - static_cast<std::uint8_t>(code[p++]) - 108;
            } else {
                std::uint32_t u = 0;
                if (!ReadU32(code, p, u)) return;
                p += 4;
                // 255 is followed by a 16.16 fixed-point value. For example, 0x00018000 gives 1.5.
                num = static_cast<std::int32_t>(u) / 65536.0;
            }
            run.Push(num);
            continue;
        }
        if (!run.Tick()) return;
        switch (v) {
        case 1: stems(K::hstem); break;
        case 3: stems(K::vstem); break;
        case 18: stems(K::hstemhm); break;
        case 23: stems(K::vstemhm); break;
        case 19:
        case 20: {
            // Operands left before a hint mask are implied vstemhm stems, and they count toward
            // the mask size.
            if (run.Top > 0) stems(K::vstemhm);
            takeWidth(false);
            // The mask size is one bit per stem, rounded up to bytes. For example, 9 stems give 2
            // bytes. At most 4 bytes are reported, but all of them are skipped.
            const std::size_t bytes = (static_cast<std::size_t>(run.Stems) + 7) / 8;
            double mask[4] = {0, 0, 0, 0};
            for (std::size_t i = 0; i < bytes && i < 4 && p + i < code.size(); ++i)
                mask[i] = static_cast<std::uint8_t>(code[p + i]);
            run.Emit(v == 19 ? K::hintmask : K::cntrmask, mask, static_cast<int>(std::min<std::size_t>(bytes, 4)));
            p = std::min(code.size(), p + bytes);
            break;
        }
        case 21:
            // rmoveto takes two operands and hmoveto one, so one more than that means a width.
            takeWidth(run.Top > 2);
            emitAll(K::rmoveto);
            break;
        case 22:
            takeWidth(run.Top > 1);
            emitAll(K::hmoveto);
            break;
        case 4:
            takeWidth(run.Top > 1);
            emitAll(K::vmoveto);
            break;
        case 5: emitAll(K::rlineto); break;
        case 6: emitAll(K::hlineto); break;
        case 7: emitAll(K::vlineto); break;
        case 8: emitAll(K::rrcurveto); break;
        case 24: emitAll(K::rcurveline); break;
        case 25: emitAll(K::rlinecurve); break;
        case 26: emitAll(K::vvcurveto); break;
        case 27: emitAll(K::hhcurveto); break;
        case 30: emitAll(K::vhcurveto); break;
        case 31: emitAll(K::hvcurveto); break;
        case 10:
        case 29: {
            // 29 calls a global subroutine. 10 calls a local one from the current font dictionary,
            // and without one the call is skipped.
            const std::vector<std::string>* subrs = v == 29 ? &FGlobalSubrs : (run.FD ? &run.FD->Subrs : nullptr);
            double idx = run.Pop();
            // The index is popped even when the call is skipped for depth or range.
            if (!subrs || depth + 1 > PDFLimits().MaxCharstringNesting) break;
            idx += SubrBias(subrs->size());
            // The negated test also rejects NaN.
            if (!(idx >= 0 && idx < static_cast<double>(subrs->size()))) break;
            RunType2(run, (*subrs)[static_cast<std::size_t>(idx)], depth + 1);
            break;
        }
        // 11 ends only the current nested call, and its caller continues after the call.
        case 11: return;
        case 14: {
            // endchar takes 0 or 4 operands, so 1 or 5 means a leading width.
            takeWidth(run.Top == 1 || run.Top == 5);
            // Four operands are adx ady bchar achar. The codes map through StandardEncoding to
            // glyph indices. This is done once per glyph and never for CID-keyed fonts.
            if (run.Top >= 4 && run.SeacAllowed && !FCIDKeyed) {
                // The seac command carries 0 followed by the accent offset adx, ady.
                double a[3] = {0, run.Stack[run.Top - 4], run.Stack[run.Top - 3]};
                int base = GlyphIndexOfName(StandardEncodingName(TruncToInt32(run.Stack[run.Top - 2])));
                int acc = GlyphIndexOfName(StandardEncodingName(TruncToInt32(run.Stack[run.Top - 1])));
                run.Top = 0;
                if (base >= 0 && acc >= 0) {
                    run.SeacAllowed = false;
                    run.ResetForPart();
                    // The base glyph runs first. Ended is then cleared so the accent can run after
                    // the seac command, and the glyph is marked ended after both parts.
                    RunType2(run, FCharStrings[static_cast<std::size_t>(base)], depth + 1);
                    if (run.Overflow) return;
                    run.Ended = false;
                    run.Emit(K::seac, a, 3);
                    run.ResetForPart();
                    RunType2(run, FCharStrings[static_cast<std::size_t>(acc)], depth + 1);
                    run.Ended = true;
                    return;
                }
            }
            run.Top = 0;
            run.Emit(K::endchar, nullptr, 0);
            run.Ended = true;
            return;
        }
        case 12: {
            if (p >= code.size()) return;
            const unsigned e = static_cast<std::uint8_t>(code[p++]);
            auto& s = run.Stack;
            int& top = run.Top;
            switch (e) {
            // Logic and comparison operators push 1 or 0, division by zero gives 0, and sqrt of a
            // non-positive value gives 0.
            case 3: { double b = run.Pop(), a = run.Pop(); run.Push(a != 0 && b != 0 ? 1 : 0); break; }
            case 4: { double b = run.Pop(), a = run.Pop(); run.Push(a != 0 || b != 0 ? 1 : 0); break; }
            case 5: run.Push(run.Pop() == 0 ? 1 : 0); break;
            case 9: run.Push(std::fabs(run.Pop())); break;
            case 10: { double b = run.Pop(), a = run.Pop(); run.Push(a + b); break; }
            case 11: { double b = run.Pop(), a = run.Pop(); run.Push(a - b); break; }
            case 12: { double b = run.Pop(), a = run.Pop(); run.Push(b == 0 ? 0 : a / b); break; }
            case 14: run.Push(-run.Pop()); break;
            case 15: { double b = run.Pop(), a = run.Pop(); run.Push(a == b ? 1 : 0); break; }
            case 18: run.Pop(); break;
            case 20: {
                double i = run.Pop(), val = run.Pop();
                // The transient array has 32 slots. A store outside them is ignored, and a load
                // outside them pushes 0.
                if (i >= 0 && i < 32) run.Transient[static_cast<int>(i)] = val;
                break;
            }
            case 21: {
                double i = run.Pop();
                run.Push(i >= 0 && i < 32 ? run.Transient[static_cast<int>(i)] : 0);
                break;
            }
            case 22: {
                double v2 = run.Pop(), v1 = run.Pop(), s2 = run.Pop(), s1 = run.Pop();
                // ifelse pushes s1 when v1 <= v2, otherwise s2.
                run.Push(v1 <= v2 ? s1 : s2);
                break;
            }
            case 23:
                // A linear congruential step on run.Seed. The result lies in [1/65536,
                // 65535/65536], so it is never 0.
                run.Seed = run.Seed * 1103515245u + 12345u;
                run.Push(((run.Seed >> 8) % 65535u + 1) / 65536.0);
                break;
            case 24: { double b = run.Pop(), a = run.Pop(); run.Push(a * b); break; }
            case 26: { double a = run.Pop(); run.Push(a > 0 ? std::sqrt(a) : 0); break; }
            case 27: if (top > 0) run.Push(s[top - 1]); break;
            case 28:
                if (top >= 2) std::swap(s[top - 1], s[top - 2]);
                break;
            case 29: {
                double i = run.Pop();
                if (top == 0) break;
                // index clamps its argument to the stack: a negative one copies the top item. For
                // example, on a b c, 1 index pushes b.
                int k = i < 0 ? 0 : i >= top ? top - 1 : TruncToInt32(i);
                run.Push(s[top - 1 - k]);
                break;
            }
            case 30: {
                double j = run.Pop(), nv = run.Pop();
                // roll clamps n to the stack depth and reduces j modulo n to 0..n−1. For example,
                // on a b c, 3 1 roll gives c a b.
                int n = nv < 1 ? 0 : nv > top ? top : TruncToInt32(nv);
                if (n == 0 || !std::isfinite(j)) break;
                int shift = TruncToInt32(std::fmod(j, n));
                if (shift < 0) shift += n;
                std::rotate(s + top - n, s + top - shift, s + top);
                break;
            }
            case 34: { // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
                double a[7];
                for (int i = 6; i >= 0; --i) a[i] = run.Pop();
                // hflex expands to the 12 flex deltas with dy1, dy3, dy4 and dy6 set to 0 and dy5
                // = −dy2, so the curve ends at the starting height.
                double f[12] = {a[0], 0, a[1], a[2], a[3], 0, a[4], 0, a[5], -a[2], a[6], 0};
                run.Emit(K::t2flex, f, 12);
                top = 0;
                break;
            }
            case 35: { // flex: 12 coordinates and fd
                double a[13];
                for (int i = 12; i >= 0; --i) a[i] = run.Pop();
                // Only the 12 coordinates are emitted, and the flex depth is dropped.
                run.Emit(K::t2flex, a, 12);
                top = 0;
                break;
            }
            case 36: { // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
                double a[9];
                for (int i = 8; i >= 0; --i) a[i] = run.Pop();
                // The last dy cancels dy1 + dy2 + dy5, so the curve ends at its starting height.
                double f[12] = {a[0], a[1], a[2], a[3], a[4], 0, a[5], 0, a[6], a[7], a[8], -(a[1] + a[3] + a[7])};
                run.Emit(K::t2flex, f, 12);
                top = 0;
                break;
            }
            case 37: { // flex1: five points and d6
                double a[11];
                for (int i = 10; i >= 0; --i) a[i] = run.Pop();
                double dx = 0, dy = 0;
                for (int i = 0; i < 10; i += 2) dx += a[i], dy += a[i + 1];
                double f[12];
                std::copy(a, a + 10, f);
                // d6 goes on the axis with the larger total travel. The other axis gets the
                // negated sum, returning to the starting line. For example, dx total 300 and dy
                // total 10 give a final delta of (d6, −10).
                if (std::fabs(dx) > std::fabs(dy)) {
                    f[10] = a[10];
                    f[11] = -dy;
                } else {
                    f[10] = -dx;
                    f[11] = a[10];
                }
                run.Emit(K::t2flex, f, 12);
                top = 0;
                break;
            }
            // dotsection is passed on with no operands.
            case 0:
                run.Emit(K::dotsection, nullptr, 0);
                top = 0;
                break;
            default: {
                // An unknown escaped operator is reported as 1200 + its second byte, and its
                // operands are dropped.
                double x = 1200 + e;
                run.Emit(K::unknown, &x, 1);
                top = 0;
                break;
            }
            }
            break;
        }
        default: {
            // An unknown one-byte operator is reported by its value, and its operands are dropped.
            double x = v;
            run.Emit(K::unknown, &x, 1);
            run.Top = 0;
            break;
        }
        }
    }
}

} // namespace corvane
