// The page agreement measure: the same page agrees, and each kind of wrong page (text left
// out, an outline missing, a dash pattern ignored, the page shifted) does not.
#include "support/Oracles.h"
#include "support/TestPages.h"

#include "platform/VarnelPDFLibraryPlatform.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A page with a frame line and two short lines of text-like marks (a little text on a page
// moves few of the reduced pixels: the grey measure alone cannot see it go).
TGreyImage TextLikePage(int w, int h, int dx = 0, int dy = 0, bool text = true) {
    TGreyImage img(w, h);
    auto mark = [&](int x0, int y0, int mw, int mh) {
        for (int y = y0; y < y0 + mh; ++y)
            for (int x = x0; x < x0 + mw; ++x)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h) img.At(x + dx, y + dy) = 20;
    };
    mark(10, 10, w - 20, 1);
    if (text)
        for (int row = 40; row <= 54; row += 14)
            for (int col = 20; col < 140; col += 5) mark(col, row, 1 + (col / 5) % 2, 6 - (col / 5) % 2);
    return img;
}

} // namespace

TEST(PageAgreement, SamePageAgrees) {
    const TGreyImage page = TextLikePage(300, 200);
    const TPageAgreement a = MeasurePageAgreement(page, page);
    EXPECT_TRUE(a.Agrees) << a.Text();
    EXPECT_DOUBLE_EQ(a.Grey, 1.0);
    EXPECT_DOUBLE_EQ(a.Ink, 1.0);
    const TGreyImage blank(100, 100);
    EXPECT_TRUE(MeasurePageAgreement(blank, blank).Agrees);
}

TEST(PageAgreement, TableOfDrawnPages) {
    const TGreyImage page = TextLikePage(300, 200);
    struct Case {
        const char* what;
        TGreyImage other;
        bool agrees;
    } cases[] = {
        {"text left out", TextLikePage(300, 200, 0, 0, false), false},
        {"shifted by a pixel", TextLikePage(300, 200, 1, 0), true},
        {"shifted by three pixels", TextLikePage(300, 200, 3, 2), false},
        {"two pixels wider", TextLikePage(302, 200), true},
        {"5% taller", TextLikePage(300, 210), false},
        {"blank", TGreyImage(300, 200), false},
        {"nothing", TGreyImage(), false},
    };
    for (const auto& c : cases) {
        const TPageAgreement a = MeasurePageAgreement(page, c.other);
        EXPECT_EQ(a.Agrees, c.agrees) << c.what << ": " << a.Text();
        // The measure is symmetric in what it accepts.
        EXPECT_EQ(MeasurePageAgreement(c.other, page).Agrees, c.agrees) << c.what;
    }
}

// The grey measure alone passes a page that lost its text; the ink measure does not.
TEST(PageAgreement, InkCatchesWhatGreyMisses) {
    const TPageAgreement a = MeasurePageAgreement(TextLikePage(300, 200), TextLikePage(300, 200, 0, 0, false));
    EXPECT_GE(a.Grey, 0.95) << a.Text();
    EXPECT_LT(a.Ink, 0.85) << a.Text();
}

TEST(PageAgreement, GreyCatchesAWrongFill) {
    TGreyImage light(90, 90, 230), dark(90, 90, 170); // neither is ink
    const TPageAgreement a = MeasurePageAgreement(light, dark);
    EXPECT_DOUBLE_EQ(a.Ink, 1.0);
    EXPECT_FALSE(a.Agrees) << a.Text();
}

// Real drawings by the peers: the broken twins of a page disagree with it, and the two
// peers agree with each other on it.
TEST(PageAgreement, PeerDrawnTwins) {
    if (!PeerAvailable(TPeer::Pdftoppm)) GTEST_SKIP() << "pdftoppm is not installed";
    TTempDir dir("agreement");
    auto draw = [&](TPeer peer, TArtFault fault, bool text) {
        const std::string path = dir / ("art" + std::to_string(int(fault)) + ".pdf");
        EXPECT_TRUE(WriteFileAtomicallyUtf8(path, OnePageFile("/MediaBox [0 0 300 200]", StrokeArt(fault, text))));
        auto pages = PeerPages(peer, path, 1, 1, 72);
        EXPECT_FALSE(pages[0].Empty()) << PeerName(peer);
        return pages[0];
    };
    // Each fault on a page where what it breaks is a good share of the ink.
    const struct {
        TArtFault fault;
        bool text;
    } cases[] = {{TArtFault::NoText, true},
                 {TArtFault::NoTriangle, false},
                 {TArtFault::NoDashes, false},
                 {TArtFault::Shifted, false},
                 {TArtFault::Shifted, true}};
    for (const auto& c : cases) {
        const TGreyImage page = draw(TPeer::Pdftoppm, TArtFault::None, c.text);
        ASSERT_TRUE(MeasurePageAgreement(page, page).Agrees);
        const TPageAgreement a = MeasurePageAgreement(draw(TPeer::Pdftoppm, c.fault, c.text), page);
        EXPECT_FALSE(a.Agrees) << "fault " << int(c.fault) << (c.text ? " with text: " : ": ") << a.Text();
    }
    if (!PeerAvailable(TPeer::Mutool)) GTEST_SKIP() << "mutool is not installed";
    for (bool text : {false, true}) {
        const TPageAgreement peers =
            MeasurePageAgreement(draw(TPeer::Mutool, TArtFault::None, text), draw(TPeer::Pdftoppm, TArtFault::None, text));
        EXPECT_TRUE(peers.Agrees) << peers.Text();
    }
}
