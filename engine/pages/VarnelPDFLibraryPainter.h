// The drawing-state writer of the current page: it holds the text of the page's last content
// stream, appends text operators to it, and hands every change to OnChange (the page tree
// stores the text back into that stream). Only plain left-aligned text is drawn; the state
// lines are written once each, before the first text after they change.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane {

class TPDFFont;

class TPDFPainter {
public:
    // Receives the writer after every change that is not suspended.
    std::function<void(TPDFPainter&)> OnChange;
    bool Suspended = false;
    int Precision = 4; // decimals of the numbers written
    double TextSize = 0;

    // Back to the default state with an empty buffer and no font; the change is reported.
    void ResetWriter();
    // Replaces the buffer; a non-empty text that does not end with a space gets one.
    void LoadContent(std::string_view text);
    // The whole buffer, ending with a line feed.
    std::string ContentText() const;
    const std::string& Buffer() const { return FBuffer; }

    // The font of the next text (nothing happens without one); a size not above 0 counts as 1.
    void SetFont(const TPDFFont* font, double size);
    const TPDFFont* Font() const { return FFont; }
    // One line of text with its baseline origin at (x, y) in page units.
    void WriteText(std::u16string_view text, double x, double y);

protected:
    void Changed();
    std::string FBuffer;

private:
    void Line(const std::string& line);
    std::string Number(double v) const;

    const TPDFFont* FFont = nullptr;
    std::string FFontLine;
    int FRenderMode = 0;
    // Lines to write before the next text.
    bool FWriteRenderMode = true, FWriteFont = true, FWriteFill = true, FWriteScaling = true, FWriteRise = true,
         FWriteSpacing = true;
};

} // namespace corvane
