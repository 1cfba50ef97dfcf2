// TVPLImage operations and the Stucki ditherer.
#include "images/VarnelPDFLibraryDither.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <gtest/gtest.h>

using namespace corvane;

// Size is the expected byte count, and 0 means the shape was refused. Rows pad to whole bytes: 3
// pixels at 1 bit is 3 bits, so 1 byte per row and 2 bytes for 2 rows. 2 pixels × 16 bits × 3
// components is 96 bits, or 12 bytes per row, so 24 bytes. Depth 3, zero width, zero components
// and negative height all give an empty image rather than an error.
TEST(VPLImage, CreateRefusesUnsupportedShapes) {
    struct Case {
        int W, Bits, Comps, H;
        std::size_t Size;
    } cases[] = {
        {3, 1, 1, 2, 2},                    // 3 bits padded to one byte per row
        {3, 2, 3, 1, 3},                    // 18 bits -> 3 bytes
        {2, 16, 3, 2, 24}, {4, 3, 1, 4, 0}, // unsupported depth
        {0, 8, 1, 4, 0},   {4, 8, 0, 4, 0}, {4, 8, 1, -1, 0},
    };
    for (const Case& c : cases) {
        TVPLImage img(c.W, c.Bits, c.Comps, c.H);
        EXPECT_EQ(img.Size(), c.Size) << c.W << "x" << c.H << " bits " << c.Bits;
    }
    // Oversized shapes throw EPDFLimitExceeded instead of returning an empty image, for one very
    // wide row and for a large square alike.
    EXPECT_THROW(TVPLImage(40000, 8, 1, 1), EPDFLimitExceeded);
    EXPECT_THROW(TVPLImage(30000, 8, 1, 30000), EPDFLimitExceeded);
}

TEST(VPLImage, RowsReadAndWriteAtEveryDepth) {
    for (int bits : {1, 2, 4, 8, 16}) {
        TVPLImage img(5, bits, 2, 3);
        // top is the largest sample at this depth. The 10 values (5 pixels × 2 components) are
        // spread over 0..top by the 7919 step.
        const int top = bits == 16 ? 65535 : (1 << bits) - 1;
        std::vector<std::int32_t> row;
        for (int i = 0; i < 10; ++i) row.push_back((i * 7919) % (top + 1));
        img.WriteRow(1, row);
        EXPECT_EQ(img.ReadRow(1), row) << bits;
        // Row 0 was never written and must still read as zeros, so writing row 1 must not spill
        // into its neighbour at any depth.
        EXPECT_EQ(img.ReadRow(0), std::vector<std::int32_t>(10, 0)) << bits;
    }
}

TEST(VPLImage, ConvertBitsScalesOrClamps) {
    TVPLImage img(3, 4, 1, 1);
    img.WriteRow(0, {15, 8, 0});
    // With true the samples are rescaled: 4 to 8 bits multiplies by 17, so 15→255 and 8→136.
    img.ConvertBits(8, true);
    EXPECT_EQ(img.ReadRow(0), (std::vector<std::int32_t>{255, 136, 0}));

    TVPLImage idx(2, 8, 1, 1);
    idx.WriteRow(0, {200, 3});
    // With false the samples are clamped, as for indexes: 200 becomes the 2-bit maximum 3, and 3
    // is kept.
    idx.ConvertBits(2, false);
    EXPECT_EQ(idx.ReadRow(0), (std::vector<std::int32_t>{3, 3}));

    TVPLImage deep(2, 16, 1, 1);
    deep.WriteRow(0, {65535, 32896});
    // 16 to 8 bits divides by 257: 65535→255 and 32896→128.
    deep.ConvertBits(8, true);
    EXPECT_EQ(deep.ReadRow(0), (std::vector<std::int32_t>{255, 128}));
}

TEST(VPLImage, InvertTwiceIsUnchanged) {
    // Eleven 1-bit pixels leave padding in each row byte. Comparing Bytes() after two inversions
    // checks that the padding returns as well.
    TVPLImage img(11, 1, 1, 2);
    img.WriteRow(0, {1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1});
    const auto before = img.Bytes();
    img.Invert();
    EXPECT_EQ(img.ReadRow(0), (std::vector<std::int32_t>{0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0}));
    img.Invert();
    EXPECT_EQ(img.Bytes(), before);

    TVPLImage four(2, 4, 1, 1);
    four.WriteRow(0, {3, 15});
    four.Invert();
    // At 4 bits, inverting gives 15 − value: 3→12 and 15→0.
    EXPECT_EQ(four.ReadRow(0), (std::vector<std::int32_t>{12, 0}));
}

TEST(VPLImage, PaletteExpandsIndexesAndBlackensMissingEntries) {
    TVPLImage img(3, 2, 1, 1);
    img.WriteRow(0, {0, 1, 3});
    // Six bytes make two RGB triples. Index 3 has no entry and becomes black, and the image
    // becomes 3 components at 8 bits.
    img.ApplyPalette(std::string("\x10\x20\x30\x40\x50\x60", 6));
    ASSERT_EQ(img.Components, 3);
    ASSERT_EQ(img.BitsPerComponent, 8);
    EXPECT_EQ(img.ReadRow(0), (std::vector<std::int32_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0, 0}));

    TVPLImage keep(2, 8, 1, 1);
    keep.ApplyPalette("\x01\x02"); // not whole triples: ignored
    EXPECT_EQ(keep.Components, 1);
}

// A mask is used only when its width matches: the 3-pixel mask is refused. A matching mask puts
// its sample after each pixel's RGB.
TEST(VPLImage, AlphaIsAppendedOnlyForMatchingMasks) {
    TVPLImage rgb(2, 8, 3, 1);
    rgb.WriteRow(0, {1, 2, 3, 4, 5, 6});
    TVPLImage mask(2, 8, 1, 1);
    mask.WriteRow(0, {7, 8});
    TVPLImage wrongSize(3, 8, 1, 1);
    rgb.AddAlpha(wrongSize);
    EXPECT_EQ(rgb.Components, 3);
    rgb.AddAlpha(mask);
    EXPECT_EQ(rgb.Components, 4);
    EXPECT_EQ(rgb.ReadRow(0), (std::vector<std::int32_t>{1, 2, 3, 7, 4, 5, 6, 8}));
}

TEST(VPLImage, ResampleIsNearestNeighbour) {
    TVPLImage img(3, 8, 1, 1);
    img.WriteRow(0, {10, 20, 30});
    // Upsampling 3×1 to 6×2 repeats each column twice and copies the single row.
    img.Resample(6, 2);
    EXPECT_EQ(img.ReadRow(0), (std::vector<std::int32_t>{10, 10, 20, 20, 30, 30}));
    EXPECT_EQ(img.ReadRow(1), img.ReadRow(0));
    // Downsampling 6 to 2 columns takes every third source column.
    img.Resample(2, 1);
    EXPECT_EQ(img.ReadRow(0), (std::vector<std::int32_t>{10, 20})); // columns 0 and 3
}

TEST(StuckiDither, LookupThreshold) {
    // Gray 127 maps to index 0 and gray 128 to index 1, so the threshold sits between them.
    EXPECT_EQ(TStuckiDitherer::LookupIndex(255, 255, 255), 1);
    EXPECT_EQ(TStuckiDitherer::LookupIndex(0, 0, 0), 0);
    EXPECT_EQ(TStuckiDitherer::LookupIndex(127, 127, 127), 0); // 256 * 127 = 32512, not above
    EXPECT_EQ(TStuckiDitherer::LookupIndex(128, 128, 128), 1);
}

TEST(StuckiDither, MidGrayGivesAnEvenMix) {
    // Mid gray should dither to about half white: 2048 of 4096 pixels, within 204.
    TPDFBitmap src(64, 64, 24);
    src.Fill(0x808080);
    TPDFBitmap out;
    TStuckiDitherer().Dither(src, out);
    ASSERT_EQ(out.BitsPerPixel(), 1);
    ASSERT_EQ(out.Width(), 64);
    int white = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) white += out.PixelRGB(x, y) == 0xFFFFFF;
    EXPECT_NEAR(white, 64 * 64 / 2, 64 * 64 / 20);

    // black is never filled and is expected to dither to all zero pixels, so the test relies on a
    // new bitmap starting at zero.
    TPDFBitmap black(8, 8, 24), blackOut;
    TStuckiDitherer().Dither(black, blackOut);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(blackOut.PixelRGB(x, y), 0u);
}
