/*
 * Builds the dictionaries of the standard 14 fonts that the library writes for new text, and turns
 * UTF-16 text into their one-byte codes. Latin fonts get /Encoding WinAnsiEncoding and take their
 * codes from WinAnsiByteOf. Symbol and ZapfDingbats get no /Encoding and take code units below 256
 * as they are. Characters without a code are dropped, not replaced.
 */
#include "fonts/VarnelPDFLibraryStandardFont.h"

#include <array>

namespace corvane {

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0: unused byte).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr std::array<const char*, 14> kStandardNames = {
    "Courier",     "Courier-Bold",          "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Times-Roman",     "Times-Bold",
    "Times-BoldItalic", "Times-Italic",      "Symbol",              "ZapfDingbats"};

// Only an exact, case-sensitive match counts. This one test decides both whether the dictionary
// gets an /Encoding and how CodesForText maps text, so the two always agree.
bool IsSymbolic(const std::string& name) { return name == "Symbol" || name == "ZapfDingbats"; }

} // namespace

// Values below 0x80 and in 0xA0..0xFF map to the same byte; for example, U+00E9 gives 0xE9. Any
// other value is searched in the table, where position i stands for byte 0x80 + i and zero slots
// never match.
bool WinAnsiByteOf(char16_t u, char& byte) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        byte = static_cast<char>(u);
        return true;
    }
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == u) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string TPDFFont::CodesForText(std::u16string_view text) const {
    std::string codes;
    const bool symbolic = IsSymbolic(BaseFont);
    for (char16_t u : text) {
        char b;
        if (symbolic) {
            // For the symbolic fonts, a code unit of 256 or more has no code and is skipped.
            if (u < 256) codes.push_back(static_cast<char>(u));
        } else if (WinAnsiByteOf(u, b)) {
            codes.push_back(b);
        }
    }
    return codes;
}

std::string StandardFontBaseName(int index) {
    // Index 4 gives "Helvetica"; a negative index or one past 13 gives an empty string.
    if (index < 0 || index >= static_cast<int>(kStandardNames.size())) return {};
    return kStandardNames[static_cast<std::size_t>(index)];
}

TPDFDictionary* NewStandardFontDictionary(TPDFStructure& pool, const std::string& baseFont) {
    TPDFDictionary* d = pool.NewDictionary();
    d->SetValue("Type", pool.NewSharedName("Font"));
    d->SetValue("Subtype", pool.NewSharedName("Type1"));
    d->SetValue("BaseFont", pool.NewSharedName(baseFont));
    // The symbolic two are written without /Encoding so that their built-in encodings apply.
    if (!IsSymbolic(baseFont)) d->SetValue("Encoding", pool.NewSharedName("WinAnsiEncoding"));
    return d;
}

} // namespace corvane
