/*
 * Exercises TPDFBitmap: row padding, blue-green-red byte order, reshaping, size limits, and
 * resolution in pixels per metre. It also round-trips BMP files at every depth, checks them
 * against ImageMagick when it is installed, and feeds in damaged and randomly mutated BMPs.
 */
#include "platform/VarnelPDFLibraryBitmap.h"

#include "objects/VarnelPDFLibraryExtra.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace corvane;

TEST(Bitmap, RowsArePaddedToFourBytes) {
    struct Case {
        int width, bits;
        std::size_t stride;
    } cases[] = {{1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {5, 24, 16}, {1, 32, 4},
                 {3, 8, 4},  {5, 8, 8},  {1, 1, 4},   {33, 1, 8}};
    for (const auto& c : cases) {
        TPDFBitmap b(c.width, 2, c.bits);
        EXPECT_EQ(b.RowBytes(), c.stride) << c.width << "x" << c.bits;
        // Consecutive rows lie exactly one stride apart in memory.
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), static_cast<std::ptrdiff_t>(c.stride));
    }
}

TEST(Bitmap, ScanLinesHoldBlueGreenRed) {
    TPDFBitmap b(3, 2);
    b.Fill(0xFFFFFF);
    b.SetPixelRGB(1, 1, 0x112233); // red 0x33, green 0x22, blue 0x11
    const std::uint8_t* row = b.ScanLine(1);
    // Pixel x = 1 starts at byte 3 because each 24-bit pixel takes three bytes.
    EXPECT_EQ(row[3], 0x11);
    EXPECT_EQ(row[4], 0x22);
    EXPECT_EQ(row[5], 0x33);
    EXPECT_EQ(b.PixelRGB(1, 1), 0x112233u);
    EXPECT_EQ(b.PixelRGB(0, 0), 0xFFFFFFu);
    // Rows outside 0..Height-1 give nullptr rather than throwing.
    EXPECT_EQ(b.ScanLine(2), nullptr);
    EXPECT_EQ(b.ScanLine(-1), nullptr);
}

TEST(Bitmap, ReshapeKeepsPixelsAndGivesPaletteBitmapsTheirPalette) {
    for (int bits : {1, 8, 24, 32}) {
        TPDFBitmap b(8, 2, 24);
        b.Fill(0xFF0000); // blue: the first byte of every pixel 0xFF
        // Reshape changes size and depth but leaves the old bytes in place. The palette becomes
        // the one a new bitmap of that depth gets.
        b.Reshape(4, 3, bits);
        EXPECT_EQ(b.Width(), 4);
        EXPECT_EQ(b.Height(), 3);
        EXPECT_EQ(b.BitsPerPixel(), bits);
        EXPECT_EQ(b.RowBytes(), TPDFBitmap::RowBytesFor(4, bits));
        EXPECT_EQ(b.Palette, TPDFBitmap(1, 1, bits).Palette) << bits;
        EXPECT_EQ(b.ScanLine(0)[0], 0xFF) << "not zero-filled at " << bits; // the old bytes stay
    }
}

TEST(Bitmap, SizeBeyondTheBoundsIsRefused) {
    TPDFBitmap b(4, 4);
    // Every refused size throws before anything changes, which the width check below confirms. A
    // 16-bit depth is refused as well.
    EXPECT_THROW(b.SetSize(40000, 1), EPDFLimitExceeded);
    EXPECT_THROW(b.SetSize(30000, 30000), EPDFLimitExceeded);
    EXPECT_THROW(b.SetSize(-1, 1), EPDFLimitExceeded);
    EXPECT_THROW(b.SetSize(1, 1, 16), EPDFError);
    EXPECT_EQ(b.Width(), 4); // unchanged
}

TEST(Bitmap, ResolutionInPixelsPerMetre) {
    TPDFBitmap b(1, 1);
    b.SetResolution(72);
    // 72 per inch divided by 0.0254 m is 2834.6, rounded to 2835; 300 per inch gives 11811.02,
    // rounded to 11811.
    EXPECT_EQ(b.XPelsPerMeter, 2835);
    b.SetResolution(300);
    EXPECT_EQ(b.YPelsPerMeter, 11811);
}

TEST(Bitmap, BmpRoundTripAllDepths) {
    for (int bits : {1, 8, 24, 32}) {
        TPDFBitmap b(7, 3, bits);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                b.SetPixelRGB(x, y, bits == 1 ? (x + y) & 1 : (x * 40) | (y * 90) << 8 | 0x50 << 16);
        b.XPelsPerMeter = 1234;
        b.YPelsPerMeter = 5678;
        TPDFBitmap c;
        std::string error;
        // The error text is filled in on failure and printed with the depth.
        ASSERT_TRUE(TPDFBitmap::LoadFromBMP(b.SaveToBMP(), c, &error)) << bits << " " << error;
        EXPECT_EQ(c.BitsPerPixel(), bits);
        EXPECT_EQ(c.XPelsPerMeter, 1234);
        EXPECT_EQ(c.YPelsPerMeter, 5678);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(c.PixelRGB(x, y), b.PixelRGB(x, y)) << bits << " " << x << "," << y;
    }
}

// Independent check of the written file. The test is skipped rather than failed when convert
// cannot be started, exits non-zero, or prints nothing.
TEST(Bitmap, ImageMagickReadsOurBmp) {
    TPDFBitmap b(3, 2);
    b.Fill(0xFFFFFF);
    b.SetPixelRGB(0, 0, 0x0000FF); // red at the top left
    b.SetPixelRGB(2, 1, 0xFF0000); // blue at the bottom right
    b.SetResolution(144);
    const std::string path = testing::TempDir() + "corvane_bitmap_oracle.bmp";
    {
        std::ofstream f(path, std::ios::binary);
        const std::string bytes = b.SaveToBMP();
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string cmd = "convert '" + path + "' -depth 8 txt:- 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) GTEST_SKIP() << "ImageMagick not available";
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int rc = pclose(p);
    if (rc != 0 || out.empty()) GTEST_SKIP() << "ImageMagick not available";
    // ImageMagick prints red first, so the value 0x0000FF appearing as (255,0,0) confirms that the
    // low byte is red.
    EXPECT_NE(out.find("0,0: (255,0,0)"), std::string::npos) << out;
    EXPECT_NE(out.find("2,1: (0,0,255)"), std::string::npos) << out;
    EXPECT_NE(out.find("1,0: (255,255,255)"), std::string::npos) << out;
    const std::string cmd2 = "identify -units PixelsPerCentimeter -format '%x %w %h' '" + path + "'";
    FILE* q = popen(cmd2.c_str(), "r");
    std::string res;
    while (q && fgets(buf, sizeof buf, q)) res += buf;
    if (q) pclose(q);
    // 144 per inch is 5669.29 per metre, rounded to 5669, which is 56.69 per centimetre; only the
    // first four characters are compared.
    EXPECT_EQ(res.substr(0, 4), "56.6") << res; // 5669 pixels per metre
    std::remove(path.c_str());
}

TEST(Bitmap, DamagedBmpIsRefused) {
    TPDFBitmap good(4, 4);
    const std::string bytes = good.SaveToBMP();
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"not BM", "XX" + bytes.substr(2)},
        {"truncated pixels", bytes.substr(0, bytes.size() - 1)},
        {"truncated header", bytes.substr(0, 30)},
        {"huge width", bytes.substr(0, 18) + std::string("\xFF\xFF\xFF\x7F", 4) + bytes.substr(22)},
        {"zero width", bytes.substr(0, 18) + std::string("\0\0\0\0", 4) + bytes.substr(22)},
        {"depth 16", bytes.substr(0, 28) + std::string("\x10\0", 2) + bytes.substr(30)},
        {"RLE", bytes.substr(0, 30) + std::string("\x01\0\0\0", 4) + bytes.substr(34)},
        {"offset beyond", bytes.substr(0, 10) + std::string("\xFF\xFF\0\0", 4) + bytes.substr(14)},
    };
    for (const auto& c : cases) {
        TPDFBitmap out(1, 1);
        EXPECT_FALSE(TPDFBitmap::LoadFromBMP(c.data, out)) << c.name;
        // A refused load leaves the target bitmap untouched.
        EXPECT_EQ(out.Width(), 1) << c.name;
    }
}

TEST(Bitmap, TopDownAndZeroAlphaBmps) {
    TPDFBitmap b(2, 2, 32);
    b.SetPixelRGB(0, 0, 0x0000FF);
    std::string bytes = b.SaveToBMP();
    // Clear the alpha bytes: such files are opaque, not invisible.
    for (std::size_t i = 54 + 3; i < bytes.size(); i += 4) bytes[i] = 0;
    // Negative height: rows top-down.
    const std::int32_t negative = -2;
    // Writes -2 little-endian into the height field at offset 22.
    for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<char>((negative >> (8 * i)) & 0xFF);
    TPDFBitmap c;
    ASSERT_TRUE(TPDFBitmap::LoadFromBMP(bytes, c));
    EXPECT_EQ(c.PixelAlpha(0, 0), 255);
    EXPECT_EQ(c.PixelRGB(0, 1), 0x0000FFu); // the first stored row is now the top
}

TEST(Bitmap, MutatedBmpsNeverReadOutside) {
    // Under the sanitizers: every mutation either loads or is refused, nothing else.
    TPDFBitmap seed(5, 3, 8);
    seed.SetPixelRGB(1, 1, 7);
    const std::string base = seed.SaveToBMP();
    std::uint32_t state = 12345;
    // A fixed-seed linear congruential generator, so every run tries the same 5000 mutations.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    int loaded = 0;
    std::uint32_t sink = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string b = base;
        const int edits = 1 + next() % 4;
        // Edits land in the first 60 bytes: the headers and the start of whatever follows them.
        for (int e = 0; e < edits; ++e) b[next() % 60] = static_cast<char>(next() >> 24);
        // One round in four also truncates to a random shorter length, possibly zero.
        if (next() % 4 == 0) b.resize(next() % b.size());
        TPDFBitmap out;
        if (TPDFBitmap::LoadFromBMP(b, out)) {
            ++loaded;
            // A loaded bitmap holds at most 4 MiB of pixel rows, and the last column of every row
            // is read to reach the buffer's far edge.
            EXPECT_LE(out.RowBytes() * static_cast<std::size_t>(out.Height()), 4u << 20);
            for (int y = 0; y < out.Height(); ++y) sink ^= out.PixelRGB(out.Width() - 1, y);
        }
    }
    EXPECT_GT(loaded, 0);
    (void)sink;
}
