/*
 * Keeps the text of a page's last content stream and appends text to it. LoadContent seeds the
 * buffer. SetFont prepares the Tf line. WriteText writes any pending state lines, then a BT ... ET
 * block, and clears the pending flags. Each change ends in Changed, which passes the writer to
 * OnChange unless Suspended is set; LoadContent reports nothing.
 */
#include "pages/VarnelPDFLibraryPainter.h"

#include "fonts/VarnelPDFLibraryStandardFont.h"
#include "objects/VarnelPDFLibraryNumbers.h"

namespace corvane {

void TPDFPainter::Changed() {
    if (!Suspended && OnChange) OnChange(*this);
}

void TPDFPainter::ResetWriter() {
    FBuffer.clear();
    TextSize = 0;
    FFont = nullptr;
    FRenderMode = 0;
    FWriteRenderMode = FWriteFont = FWriteFill = FWriteScaling = FWriteRise = FWriteSpacing = true;
    Changed();
}

void TPDFPainter::LoadContent(std::string_view text) {
    FBuffer.assign(text);
    // The space keeps the last loaded token apart from the first operator that Line appends after
    // it.
    if (!FBuffer.empty() && FBuffer.back() != ' ') FBuffer += ' ';
}

std::string TPDFPainter::ContentText() const {
    std::string s = FBuffer;
    if (s.empty() || s.back() != '\n') s += '\n';
    return s;
}

std::string TPDFPainter::Number(double v) const { return PDFNumberText(v, Precision) + " "; }

void TPDFPainter::Line(const std::string& line) {
    FBuffer += line;
    FBuffer += '\n';
}

void TPDFPainter::SetFont(const TPDFFont* font, double size) {
    if (!font) return;
    // A NaN size also fails the test, so it becomes 1 as well.
    if (!(size > 0)) size = 1;
    FFont = font;
    TextSize = size;
    FFontLine = "/" + font->ResourceName + " " + Number(size) + "Tf";
    // A new font makes the next WriteText write the Tf line and the fill colour again.
    FWriteFont = FWriteFill = true;
}

void TPDFPainter::WriteText(std::u16string_view text, double x, double y) {
    // Any state line written here means the buffer no longer ends in "ET\n", so the check below
    // opens a new BT instead of continuing the previous text object.
    if (FWriteRenderMode) Line(std::to_string(FRenderMode) + " Tr");
    if (FWriteFont && !FFontLine.empty()) Line(FFontLine);
    if (FWriteFill) Line("0 0 0 rg");
    if (FWriteScaling) Line("100 Tz");
    if (FWriteRise) Line("0 Ts");
    if (FWriteSpacing) Line("0 Tw 0 Tc");
    // A text object just closed goes on: its ET gives way to the next line.
    if (FBuffer.size() >= 3 && FBuffer.compare(FBuffer.size() - 3, 3, "ET\n") == 0)
        FBuffer.resize(FBuffer.size() - 3);
    else
        Line("BT");
    // An absolute Tm sets the text origin, so each call is placed at (x, y) whatever text came
    // before it.
    Line("1 0 0 1 " + Number(x) + Number(y) + "Tm");
    std::u16string plain(text);
    // A no-break space is written as an ordinary space before the font encodes the text.
    for (char16_t& c : plain)
        if (c == 0x00A0) c = u' ';
    // With no font the codes are empty, and the result is the empty string "()Tj".
    const std::string codes = FFont ? FFont->CodesForText(plain) : std::string();
    std::string literal = "(";
    // Escapes the codes as a PDF literal string: parentheses and backslash would break the string,
    // and control bytes are written as their escape sequences.
    for (char c : codes) {
        switch (c) {
        case '\b': literal += "\\b"; break;
        case '\t': literal += "\\t"; break;
        case '\n': literal += "\\n"; break;
        case '\f': literal += "\\f"; break;
        case '\r': literal += "\\r"; break;
        case '(': literal += "\\("; break;
        case ')': literal += "\\)"; break;
        case '\\': literal += "\\\\"; break;
        default: literal += c;
        }
    }
    Line(literal + ")Tj");
    Line("ET");
    // State lines are now written, so the next text can reuse this BT block by dropping its ET.
    FWriteRenderMode = FWriteFont = FWriteFill = FWriteScaling = FWriteRise = FWriteSpacing = false;
    Changed();
}

} // namespace corvane
