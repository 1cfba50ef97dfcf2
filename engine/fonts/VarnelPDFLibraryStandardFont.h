// Fonts the library adds to a document for new text: one of the standard 14, written as a
// font dictionary without an embedded program, and the codes of text in it.
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class TPDFFont {
public:
    std::string BaseFont;     // "Helvetica"
    std::string ResourceName; // the page's /Font key, "F1"
    TPDFDictionary* Dictionary = nullptr;
    std::uint32_t ObjectNumber = 0;

    // The font's codes for text; characters without one are dropped. WinAnsiEncoding for the
    // Latin fonts; Symbol and ZapfDingbats keep their built-in encodings (codes below 256 pass).
    std::string CodesForText(std::u16string_view text) const;
};

// BaseFont of standard font index (0 Courier ... 4 Helvetica ... 13 ZapfDingbats); empty
// outside 0..13.
std::string StandardFontBaseName(int index);
// The font dictionary of a standard font, made in pool (WinAnsiEncoding but for the symbolic two).
TPDFDictionary* NewStandardFontDictionary(TPDFStructure& pool, const std::string& baseFont);

// The Windows-1252 byte of u; false when it has none.
bool WinAnsiByteOf(char16_t u, char& byte);

} // namespace corvane
