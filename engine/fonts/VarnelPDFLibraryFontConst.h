// Built-in font data: the Latin character set and the simple-font encodings, the glyph
// lists (glyph name -> Unicode), the standard-14 table with its metrics, the Symbol and
// ZapfDingbats built-in encodings, and the built-in dingbats font data.
//
// Every table is process-wide, built or decompressed on first use (thread-safe) and
// read-only afterwards; nothing is built at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// One glyph of the Latin character set with its code in each encoding (-1: not encoded).
struct TPDFLatinGlyph {
    const char* Name;
    std::uint16_t Unicode;
    std::int16_t Standard, MacRoman, WinAnsi, PDFDoc;
};
inline constexpr int kLatinGlyphCount = 229;
// Sorted by name (byte order).
extern const TPDFLatinGlyph kLatinGlyphs[kLatinGlyphCount];
// The Latin glyph of that name, or nullptr.
const TPDFLatinGlyph* FindLatinGlyph(std::string_view name);
// The Latin glyph with that Unicode value (the first by name when several share it), or nullptr.
const TPDFLatinGlyph* LatinGlyphOfUnicode(std::uint32_t unicode);
// The Symbol font's glyph name for a Unicode value (from its AFM names through the glyph
// list), or empty.
std::string_view SymbolGlyphOfUnicode(std::uint32_t unicode);

enum class TPDFBaseEncoding { Standard, MacRoman, WinAnsi, PDFDoc, MacExpert, Symbol, ZapfDingbats };
using TPDFGlyphNames = std::array<std::string, 256>;
// The glyph name of each code in a base encoding (".notdef" where it has none; the
// WinAnsi and MacRoman fill rules applied; Symbol and ZapfDingbats from their fonts' own
// encodings, empty where the font has no glyph).
const TPDFGlyphNames& EncodingGlyphNames(TPDFBaseEncoding encoding);
// "StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding", "PDFDocEncoding" or
// "MacExpertEncoding"; false for any other name.
bool BaseEncodingOfName(std::string_view name, TPDFBaseEncoding& encoding);

// Unicode of a name in the Adobe Glyph List, then in the ZapfDingbats list (a1..a191);
// 0 when neither holds it.
std::uint32_t GlyphListUnicode(std::string_view name);
// Unicode of a glyph name as the font records use it: the glyph lists; then "uniXXXX",
// "uXXXX".."uXXXXXX"; then "C" + decimal digits (the number, when it fits in 32 bits).
// 0 for anything else (".notdef", "CID:..", "GID:..", "U+..").
std::uint32_t UnicodeOfGlyphName(std::string_view name);

// The standard-14 table, indexes 1..14.
struct TPDFStandardFont {
    const char* Pattern;    // names separated by "*"
    const char* Substitute; // the installed face that stands in
    const char* Name;       // the standard name ("Courier", ... "ZapfDingbats")
    std::int32_t BBox[4];   // left, bottom, right, top
    std::int32_t Ascent, Descent;
};
const TPDFStandardFont& StandardFont(int index); // index 1..14
// The standard-14 index of a BaseFont (one trailing "MT" and the first "MT-" removed), 0
// when none: the last entry whose pattern lists the name.
int StandardFontIndex(std::string_view baseFont);

// Metrics of one standard font from its AFM file.
struct TPDFFontMetrics {
    std::unordered_map<std::string, std::int32_t> WidthOfName;
    std::array<std::int32_t, 256> WidthOfCode{}; // built-in encoding; -1 where none
    TPDFGlyphNames NameOfCode;                   // built-in encoding; empty where none
    std::int32_t BBox[4] = {0, 0, 0, 0};
    std::int32_t Ascent = 0, Descent = 0, CapHeight = 0;
};
// index 1..14 (the standard-14 table order).
const TPDFFontMetrics& StandardFontMetrics(int index);

// TrueType data standing in for the built-in dingbats font (a face covering the Unicode
// Dingbats block, read once from the installed fonts-dejavu-core package); empty when missing.
const std::string& BuiltInDingbatsFontData();
// The name non-embedded ZapfDingbats fonts get.
inline constexpr std::string_view kBuiltInDingbatsName = "VRNDingbats";

} // namespace corvane
