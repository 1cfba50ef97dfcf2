// Small documents holding font objects, loaded through TPDFDocument, for the font tests.
#pragma once

#include "document/VarnelPDFLibraryDocument.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "support/PdfBuilder.h"

#include <memory>
#include <string>

namespace corvane::testing {

struct TFontDocument {
    TPDFDocument Doc;
    TPDFFontCollection Fonts;

    // Objects 1 and 2 are the catalog and an empty page tree; fonts use other numbers.
    explicit TFontDocument(TPdfBuilder builder) {
        builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.Set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        Doc.LoadDocument(builder.BuildTable(), TPDFWide());
    }
    TPDFIndRef* Ref(int number) { return Doc.Pool().NewReference(static_cast<std::uint32_t>(number), 0); }
    TPDFFontCollectionData* Select(int number) { return Fonts.SelectFont(Ref(number)); }
};

inline std::string U8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace corvane::testing
