// The text funnel fed with runs directly: merging, spaces, areas, order and escaping.
#include "text/VarnelPDFLibraryTextFunnel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;

namespace {

// A horizontal run at (x, y) in page space: one unit of offset per character width / count.
void AddRun(TPDFTextFunnel& f, double x, double y, const std::u16string& text, double width,
            const std::string& font = "F1", double fontHeight = 10, const std::vector<double>& colour = {0},
            TPDFMatrix tm = {}) {
    tm.E = x;
    tm.F = y;
    std::vector<double> offsets;
    for (std::size_t i = 0; i < text.size(); ++i)
        offsets.push_back(5 + width * static_cast<double>(i) / text.size());
    f.AddTextRun(tm, text, offsets, fontHeight * 0.7, width, 0, 0, fontHeight, font, colour);
}

std::string Lines(const TPDFTextFunnel& f) {
    std::u16string w = f.WriteBlockLines();
    return std::string(w.begin(), w.end()); // the tests use ASCII only
}

} // namespace

TEST(TextFunnel, GapsDecideJoiningAndSpaces) {
    struct Case {
        const char* name;
        double gapInFontHeights;
        const char* expected;
    } cases[] = {
        {"touching", 0.0, "Helloworld\r\n"},
        {"0.05 font height", 0.05, "Helloworld\r\n"},
        {"0.12 font height", 0.12, "Helloworld\r\n"}, // pass 2 without a space (below 0.15)
        {"half a font height", 0.5, "Hello world\r\n"},
        {"0.99 font height", 0.99, "Hello world\r\n"},
        {"1.01 font heights", 1.01, "Hello\r\nworld\r\n"},
        {"overlapping by 3 points", -0.3, "Helloworld\r\n"},
    };
    for (auto& c : cases) {
        TPDFTextFunnel f;
        AddRun(f, 100, 500, u"Hello", 30);
        AddRun(f, 130 + c.gapInFontHeights * 10, 500, u"world", 30);
        EXPECT_EQ(Lines(f), c.expected) << c.name;
    }
}

TEST(TextFunnel, WordGapFactorScalesTheDistances) {
    TPDFTextFunnel f;
    f.Settings.WordGapFactor = 1.4; // twice the default reach
    AddRun(f, 100, 500, u"a", 10);
    AddRun(f, 110 + 15, 500, u"b", 10); // 1.5 font heights away
    EXPECT_EQ(Lines(f), "a b\r\n");
}

TEST(TextFunnel, NextLineAnotherFontColourOrMatrixStartNewBlocks) {
    TPDFTextFunnel f;
    AddRun(f, 100, 500, u"first", 25);
    AddRun(f, 100, 488, u"second", 30); // baseline 12 points lower
    EXPECT_EQ(Lines(f), "first\r\nsecond\r\n");

    TPDFTextFunnel g;
    AddRun(g, 100, 500, u"plain", 25);
    AddRun(g, 125, 500, u"bold", 20, "F2");
    AddRun(g, 145, 500, u"red", 15, "F2", 10, {1, 0, 0});
    AddRun(g, 160, 500, u"big", 15, "F2", 10, {1, 0, 0}, TPDFMatrix{2, 0, 0, 2, 0, 0});
    EXPECT_EQ(Lines(g), "plain\r\nbold\r\nred\r\nbig\r\n");
    ASSERT_EQ(g.Blocks().size(), 4u);
    EXPECT_EQ(g.Blocks()[3].BlockKey, "2.00000.00000.00002.0000");
    EXPECT_EQ(g.Blocks()[2].ColourKey, "1.0000 0.0000 0.0000");
}

TEST(TextFunnel, MergeSwitchForcesANewBlockOnce) {
    TPDFTextFunnel f;
    AddRun(f, 100, 500, u"a", 10);
    f.SetMergeAllowed(false);
    AddRun(f, 110, 500, u"b", 10);
    EXPECT_TRUE(f.MergeAllowed());
    AddRun(f, 120, 500, u"c", 10);
    EXPECT_EQ(Lines(f), "a\r\nbc\r\n");
}

TEST(TextFunnel, QuotesAndCarriageReturnsInOutput) {
    TPDFTextFunnel f;
    AddRun(f, 100, 500, u"He said \"hi\"", 60);
    AddRun(f, 100, 400, u"one\rtwo", 60);
    EXPECT_EQ(Lines(f), "He said \\\"hi\\\"\r\none two\r\n");
    TPDFTextFunnel empty;
    EXPECT_EQ(Lines(empty), "");
}

TEST(TextFunnel, AreaTestsOnlyTheStartPoint) {
    TPDFTextFunnel f;
    f.SetTextArea(100, 600, 200, 200);             // x 100..300, y 400..600
    AddRun(f, 95, 500, u"mostly inside", 150);     // starts 5 points left of the area: dropped
    AddRun(f, 290, 450, u"runs far outside", 300); // starts inside: kept whole
    AddRun(f, 150, 399, u"below", 20);
    AddRun(f, 150, 600, u"on the top edge", 20);
    EXPECT_EQ(Lines(f), "runs far outside\r\non the top edge\r\n");
    f.ClearTextArea();
    AddRun(f, 0, 0, u"anywhere", 20);
    EXPECT_EQ(f.Blocks().size(), 3u);
}

TEST(TextFunnel, BlocksComeOutInCreationOrderNotByPosition) {
    TPDFTextFunnel f;
    AddRun(f, 100, 100, u"bottom", 30);
    AddRun(f, 100, 400, u"middle", 30);
    AddRun(f, 100, 700, u"top", 15);
    AddRun(f, 130, 100, u"line", 20); // continues the first block
    EXPECT_EQ(Lines(f), "bottomline\r\nmiddle\r\ntop\r\n");
}

TEST(TextFunnel, FirstBlockInCreationOrderWinsAmongCandidates) {
    TPDFTextFunnel f;
    AddRun(f, 100, 500, u"A", 30); // ends at 130
    f.SetMergeAllowed(false);
    AddRun(f, 70, 500, u"B", 60); // also ends at 130, made later
    AddRun(f, 130, 500, u"c", 10);
    EXPECT_EQ(Lines(f), "Ac\r\nB\r\n");
    // A run starting inside a block on its exact baseline joins it (distance taken as 0).
    TPDFTextFunnel g;
    AddRun(g, 100, 500, u"long word", 100);
    AddRun(g, 150, 500, u"x", 5);
    EXPECT_EQ(Lines(g), "long wordx\r\n");
}

TEST(TextFunnel, PositionsAndCorners) {
    TPDFTextFunnel f;
    TPDFMatrix tm{1, 0, 0, 1, 100, 500};
    f.AddTextRun(tm, u"ab", {10, 16}, 7, 12, 0, 0, 10, "F1", {0});
    tm.E = 117; // 5 points after the end: one space
    f.AddTextRun(tm, u"c", {3}, 7, 6, 0, 0, 10, "F1", {0});
    ASSERT_EQ(f.Blocks().size(), 1u);
    const TPDFTextFunnelBlock& b = f.Blocks()[0];
    EXPECT_EQ(b.Text, u"ab c");
    EXPECT_EQ(b.Positions, (std::vector<double>{100, 106, 112, 117}));
    EXPECT_EQ(b.Start.X, 100);
    EXPECT_EQ(b.End.X, 123);
    EXPECT_EQ(b.TopLeft.Y, 507);
    EXPECT_EQ(b.TopRight.X, 123);
    EXPECT_EQ(b.FontHeight, 10);
}

TEST(TextFunnel, RotatedRunsMapThroughTheMatrix) {
    TPDFTextFunnel f;
    // Text running upwards: x of run space is page y.
    TPDFMatrix up{0, 1, -1, 0, 300, 100};
    f.AddTextRun(up, u"up", {0, 5}, 7, 10, 0, 0, 10, "F1", {0});
    f.AddTextRun(TPDFMatrix{0, 1, -1, 0, 300, 110}, u"ward", {0, 5, 10, 15}, 7, 20, 0, 0, 10, "F1", {0});
    ASSERT_EQ(f.Blocks().size(), 1u);
    EXPECT_EQ(f.Blocks()[0].Text, u"upward");
    EXPECT_EQ(f.Blocks()[0].End.Y, 130);
}

TEST(TextFunnel, ManyRunsOnManyLinesStayIndexed) {
    // 100 000 runs: 1000 lines of 100 words; each word continues its line.
    TPDFTextFunnel f;
    for (int line = 0; line < 1000; ++line)
        for (int w = 0; w < 100; ++w) AddRun(f, 10 + w * 15.0, 10 + line * 12.0, u"word", 10);
    ASSERT_EQ(f.Blocks().size(), 1000u);
    EXPECT_EQ(f.Blocks()[0].Text.size(), 100u * 5 - 1);
    f.ResetFunnel();
    EXPECT_TRUE(f.Blocks().empty());
}

TEST(TextFunnel, NonFiniteNumbersReadAsZero) {
    TPDFTextFunnel f;
    const double nan = std::nan("");
    f.AddTextRun(TPDFMatrix{nan, 0, 0, 1, nan, 1e308 * 10}, u"x", {nan}, nan, nan, nan, nan, nan, "F1",
                 {nan});
    ASSERT_EQ(f.Blocks().size(), 1u);
    EXPECT_EQ(f.Blocks()[0].Start.X, 0);
    EXPECT_EQ(Lines(f), "x\r\n");
}

TEST(TextFunnel, JoinTouchingRunsKeepsWordsSetInTwoFonts) {
    // Each case: "word" in F1 on the baseline y = 500 (font height 10), then a second run.
    struct Case {
        const char* name;
        double x, y;
        const char* font;
        double fontHeight;
        TPDFMatrix tm;
        const char* expected; // with the switch on
    } cases[] = {
        {"a full stop in another font", 130, 500, "F2", 10, {}, "word.\r\n"},
        {"a smaller superscript mark", 130.5, 503.5, "F3", 7, {}, "word.\r\n"},
        {"a subscript", 129, 498, "F3", 7, {}, "word.\r\n"},
        {"another colour", 130, 500, "F1", 10, {}, "word.\r\n"},
        {"another font after a word gap", 135, 500, "F2", 10, {}, "word\r\n.\r\n"},
        {"too high: the line above", 130, 506, "F2", 10, {}, "word\r\n.\r\n"},
        {"turned a quarter", 130, 500, "F2", 10, {0, 1, -1, 0, 0, 0}, "word\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            TPDFTextFunnel f;
            f.Settings.JoinTouchingRuns = on;
            AddRun(f, 100, 500, u"word", 30);
            AddRun(f, c.x, c.y, u".", 3, c.font, c.fontHeight,
                   std::string(c.name) == "another colour" ? std::vector<double>{1, 0, 0} : std::vector<double>{0},
                   c.tm);
            // Off, the reader's way: any other font, colour or matrix starts a block.
            EXPECT_EQ(Lines(f), on ? c.expected : "word\r\n.\r\n") << c.name << (on ? " on" : " off");
        }
    }
    // The block keeps its baseline: after a raised mark the next word of its font follows
    // with a space, and a mark after a forced break starts afresh.
    TPDFTextFunnel f;
    f.Settings.JoinTouchingRuns = true;
    AddRun(f, 100, 500, u"Gal", 30);
    AddRun(f, 130, 504, u"*", 3, "F3", 7);
    AddRun(f, 138, 500, u"Eich", 30);
    f.SetMergeAllowed(false);
    AddRun(f, 168, 504, u"*", 3, "F3", 7);
    EXPECT_EQ(Lines(f), "Gal* Eich\r\n*\r\n");

    // A mark set after other lines joins the earlier block whose end it touches; one that
    // touches none starts its own.
    for (bool on : {false, true}) {
        TPDFTextFunnel g;
        g.Settings.JoinTouchingRuns = on;
        AddRun(g, 100, 500, u"word", 30);
        AddRun(g, 100, 488, u"next", 30);
        AddRun(g, 130.5, 503, u"*", 3, "F3", 7);
        AddRun(g, 160, 503, u"+", 3, "F3", 7);
        EXPECT_EQ(Lines(g), on ? "word*\r\nnext\r\n+\r\n" : "word\r\nnext\r\n*\r\n+\r\n") << on;
    }
}

TEST(TextFunnel, DropOffPageTextCutsCharactersOutsideTheMediaBox) {
    // "abcd", 10 points a character, on a page of [0 0 200 200].
    struct Case {
        const char* name;
        double x, y;
        const char* expected;
        double startX; // the block's start after cutting
    } cases[] = {
        {"inside", 100, 100, "abcd\r\n", 100},
        {"two characters off the left edge", -25, 100, "cd\r\n", -5},
        {"two off the right edge; one touching it stays", 185, 100, "ab\r\n", 185},
        {"above the page", 100, 205, "", 0},
        {"its top inside the page", 100, 198, "abcd\r\n", 100},
        {"a quarter-turned run dropping down past the bottom", 100, 25, "abc\r\n", 100},
    };
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            TPDFTextFunnel f;
            f.Settings.DropOffPageText = on;
            const double box[4] = {0, 0, 200, 200};
            std::copy(box, box + 4, f.Settings.PageBox);
            TPDFMatrix tm;
            if (std::string(c.name).find("quarter") != std::string::npos) tm = {0, -1, 1, 0, 0, 0};
            AddRun(f, c.x, c.y, u"abcd", 40, "F1", 10, {0}, tm);
            if (!on) {
                EXPECT_EQ(Lines(f), "abcd\r\n") << c.name << " off";
                continue;
            }
            EXPECT_EQ(Lines(f), c.expected) << c.name;
            if (!f.Blocks().empty() && tm.A == 1) {
                EXPECT_DOUBLE_EQ(f.Blocks()[0].Start.X, c.startX) << c.name;
            }
        }
    }
}

TEST(TextFunnel, DropDuplicateRunsReadsCopiesDrawnOverTextOnce) {
    // "Bold" (font height 10, 40 points long) at (100, 500), then a second run.
    struct Case {
        const char* name;
        double dx, dy;
        const char16_t* text;
        double width, fontHeight;
        TPDFMatrix tm;
        const char* expected;
    } cases[] = {
        {"a copy 0.3 points along", 0.3, 0, u"Bold", 40, 10, {}, "Bold\r\n"},
        {"a copy 0.3 points lower", 0, -0.3, u"Bold", 40, 10, {}, "Bold\r\n"},
        {"a copy 1.5 points along is other text", 1.5, 0, u"Bold", 40, 10, {}, "BoldBold\r\n"},
        {"other text at the same place", 0, 0, u"Bolt", 40, 10, {}, "Bold\r\nBolt\r\n"},
        {"a larger size", 0, 0, u"Bold", 56, 14, {}, "Bold\r\nBold\r\n"},
        {"turned a quarter", 0, 0, u"Bold", 40, 10, {0, 1, -1, 0, 0, 0}, "Bold\r\nBold\r\n"},
    };
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            TPDFTextFunnel f;
            f.Settings.DropDuplicateRuns = on;
            AddRun(f, 100, 500, u"Bold", 40);
            AddRun(f, 100 + c.dx, 500 + c.dy, c.text, c.width, "F1", c.fontHeight, {0}, c.tm);
            const bool dropped = std::string(c.expected) == "Bold\r\n";
            if (!on && dropped) {
                EXPECT_NE(Lines(f), "Bold\r\n") << c.name << " off";
                continue;
            }
            if (on) {
                EXPECT_EQ(Lines(f), c.expected) << c.name;
            }
        }
    }
    // A row of dots one point apart is not a pile of copies; the copy test forgets nothing
    // between runs of one page and everything at the next page.
    TPDFTextFunnel f;
    f.Settings.DropDuplicateRuns = true;
    for (int i = 0; i < 4; ++i) AddRun(f, 100 + i * 2.5, 500, u".", 2.5);
    AddRun(f, 100.2, 500, u".", 2.5);
    EXPECT_EQ(Lines(f), "....\r\n");
    f.ResetFunnel();
    AddRun(f, 100, 500, u".", 2.5);
    EXPECT_EQ(Lines(f), ".\r\n");
}

TEST(TextFunnel, JoinHyphenatedLinesReadsBrokenWordsWhole) {
    // The first block ends at x = 140 on the baseline y = 500 (font height 10).
    struct Case {
        const char* name;
        const char16_t* first;
        double x, y;
        const char16_t* next;
        const char* expected;
    } cases[] = {
        {"the next line", u"com-", 100, 488, u"pile", "compile\r\n"},
        {"the next line, indented less", u"com-", 60, 487, u"pile \"x\"", "compile \\\"x\\\"\r\n"},
        {"digits before the hyphen", u"978-", 100, 488, u"pile", "978-\r\npile\r\n"},
        {"a dash set apart", u"com -", 100, 488, u"pile", "com -\r\npile\r\n"},
        {"the next block starts with a digit", u"com-", 100, 488, u"2", "com-\r\n2\r\n"},
        {"three lines lower", u"com-", 100, 470, u"pile", "com-\r\npile\r\n"},
        {"right of the hyphen: another column", u"com-", 150, 488, u"pile", "com-\r\npile\r\n"},
        {"above", u"com-", 100, 512, u"pile", "com-\r\npile\r\n"},
    };
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            TPDFTextFunnel f;
            f.Settings.JoinHyphenatedLines = on;
            AddRun(f, 100, 500, c.first, 40);
            AddRun(f, c.x, c.y, c.next, 40);
            std::u16string w = f.WriteBlockLines();
            const std::string plain(w.begin(), w.end());
            if (on) {
                EXPECT_EQ(plain, c.expected) << c.name;
            } else {
                // The reader's way: every hyphen stays at its line's end.
                EXPECT_NE(plain.find("-\r\n"), std::string::npos) << c.name;
            }
        }
    }
    // Chains of broken lines become one line; the last line keeps its own hyphen.
    TPDFTextFunnel f;
    f.Settings.JoinHyphenatedLines = true;
    AddRun(f, 100, 500, u"anti-", 40);
    AddRun(f, 100, 488, u"dis-", 40);
    AddRun(f, 100, 476, u"establish-", 40);
    EXPECT_EQ(Lines(f), "antidisestablish-\r\n");
}

TEST(TextFunnel, JoinTouchingRunsDropsSpacesTheNextRunIsDrawnOver) {
    // "ab " on the baseline y = 500, its characters at 100, 110 and 120 (the space), the block
    // ending at 130; then "cd" starting at x.
    struct Case {
        const char* name;
        double x;
        const char* on; // with the switch on; off always keeps the space
    } cases[] = {
        {"over the space", 120, "abcd\r\n"},
        {"inside the last character", 115, "abcd\r\n"},
        {"back over the word: two words that collide", 105, "ab cd\r\n"},
        {"after the space", 130, "ab cd\r\n"},
    };
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            TPDFTextFunnel f;
            f.Settings.JoinTouchingRuns = on;
            AddRun(f, 100, 500, u"ab ", 30);
            AddRun(f, c.x, 500, u"cd", 20);
            EXPECT_EQ(Lines(f), on ? c.on : "ab cd\r\n") << c.name << (on ? " on" : " off");
        }
    }
}

TEST(TextFunnel, JoinTouchingRunsStacksGlyphsWrittenTopToBottom) {
    // "a" at (100, 500) without advance (a glyph of a font written top to bottom), then "b".
    struct Case {
        const char* name;
        double x, y, width;
        const char* on;
    } cases[] = {
        {"the next line down, also without advance", 100, 489, 0, "ab\r\n"},
        {"with an advance: ordinary text", 100, 489, 6, "a\r\nb\r\n"},
        {"two lines down", 100, 480, 0, "a\r\nb\r\n"},
        {"beside the column", 103, 489, 0, "a\r\nb\r\n"},
        {"above", 100, 511, 0, "a\r\nb\r\n"},
    };
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            TPDFTextFunnel f;
            f.Settings.JoinTouchingRuns = on;
            AddRun(f, 100, 500, u"a", 0);
            AddRun(f, c.x, c.y, u"b", c.width);
            EXPECT_EQ(Lines(f), on ? c.on : "a\r\nb\r\n") << c.name << (on ? " on" : " off");
        }
    }
    // A column goes on glyph by glyph; a glyph with an advance ends it.
    TPDFTextFunnel f;
    f.Settings.JoinTouchingRuns = true;
    for (int i = 0; i < 3; ++i) AddRun(f, 100, 500 - 11 * i, std::u16string(1, static_cast<char16_t>(u'a' + i)), 0);
    AddRun(f, 100, 467, u"d", 6);
    AddRun(f, 100, 456, u"e", 0);
    EXPECT_EQ(Lines(f), "abc\r\nd\r\ne\r\n");
}
