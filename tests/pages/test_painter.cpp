// The page content writer: the state lines, text objects that continue, string escapes and
// the font line.
#include "fonts/VarnelPDFLibraryStandardFont.h"
#include "pages/VarnelPDFLibraryPainter.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TPDFFont Helvetica() {
    TPDFFont f;
    f.BaseFont = "Helvetica";
    f.ResourceName = "F1";
    return f;
}

} // namespace

TEST(Painter, FirstLineWritesTheStateThenASecondLineContinuesTheTextObject) {
    const TPDFFont font = Helvetica();
    TPDFPainter p;
    int changes = 0;
    p.OnChange = [&](TPDFPainter&) { ++changes; };
    p.ResetWriter();
    p.SetFont(&font, 12);
    p.WriteText(u"Hi", 200, 660);
    EXPECT_EQ(p.ContentText(), "0 Tr\n/F1 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n1 0 0 1 200 660 Tm\n(Hi)Tj\nET\n");
    p.WriteText(u"Yo", 200.5, 640);
    EXPECT_EQ(p.ContentText(), "0 Tr\n/F1 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n1 0 0 1 200 660 Tm\n(Hi)Tj\n"
                               "1 0 0 1 200.5 640 Tm\n(Yo)Tj\nET\n");
    EXPECT_EQ(changes, 3); // the reset and each text
}

TEST(Painter, StringsAreEscapedAndEncoded) {
    const TPDFFont font = Helvetica();
    struct {
        std::u16string Text;
        std::string Line;
    } cases[] = {
        {u"a(b)\\c", "(a\\(b\\)\\\\c)Tj"},
        {u"a\u00A0b", "(a b)Tj"},           // a non-breaking space is a space
        {u"\u20AC\u4E2D\t", "(\x80\\t)Tj"}, // the euro's WinAnsi code; no code for the CJK character
    };
    for (const auto& c : cases) {
        TPDFPainter p;
        p.SetFont(&font, 10);
        p.WriteText(c.Text, 0, 0);
        EXPECT_NE(p.ContentText().find("\n" + c.Line + "\n"), std::string::npos) << p.ContentText();
    }
}

TEST(Painter, FontSizeAndLoadedContent) {
    const TPDFFont font = Helvetica();
    TPDFPainter p;
    p.SetFont(&font, 0);
    EXPECT_EQ(p.TextSize, 1);
    p.LoadContent("q 1 0 0 1 0 0 cm Q");
    EXPECT_EQ(p.Buffer(), "q 1 0 0 1 0 0 cm Q ");
    p.WriteText(u"x", 1, 2);
    EXPECT_EQ(p.ContentText().substr(0, 25), "q 1 0 0 1 0 0 cm Q 0 Tr\n/");
    EXPECT_NE(p.ContentText().find("/F1 1 Tf\n"), std::string::npos);
    p.SetFont(nullptr, 30); // nothing happens
    EXPECT_EQ(p.TextSize, 1);
}
