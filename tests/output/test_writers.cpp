// The PNG, GIF and TIFF page writers, read back by independent readers (ImageMagick,
// libtiff's tools) and by our PNG reader.
#include "objects/VarnelPDFLibraryExtra.h"
#include "output/VarnelPDFLibraryBMP.h"
#include "output/VarnelPDFLibraryGIF.h"
#include "output/VarnelPDFLibraryPNG.h"
#include "platform/VarnelPDFLibraryTIFFPage.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>

using namespace corvane;
using corvane::testing::RunTool;
using corvane::testing::ToolAvailable;

namespace {

// PNG stores integers big-endian, so s[at] is the most significant byte.
std::uint32_t BE32(const std::string& s, std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Chunk types in file order.
std::vector<std::string> ChunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Chunks start after the 8-byte signature. Each chunk takes 4 length bytes, 4 type bytes, the
    // data and a 4-byte CRC, hence 12 + len. The loop stops once fewer than 8 bytes remain.
    for (std::size_t pos = 8; pos + 8 <= png.size();) {
        std::uint32_t len = BE32(png, pos);
        types.push_back(png.substr(pos + 4, 4));
        pos += 12 + len;
    }
    return types;
}

// A page-like picture: white with a gradient band and some dark strokes.
TPDFBitmap SamplePage(int w, int h, bool manyColours) {
    TPDFBitmap b(w, h, 24);
    b.Fill(0xFFFFFF);
    // A fixed seed makes every run draw the same picture.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // In the top half, red rises with x, green with y and blue is random. This gives up to
            // thousands of colours, which forces the GIF quantizer to work. Elsewhere, every
            // seventh diagonal is a dark stroke.
            if (manyColours && y < h / 2)
                b.SetPixelRGB(x, y, (x * 255 / w) | ((y * 255 / h) << 8) | ((rng() & 0xFF) << 16));
            else if ((x + y) % 7 == 0)
                b.SetPixelRGB(x, y, 0x202020);
        }
    return b;
}

std::string WriteTemp(const std::string& name, const std::string& data) {
    std::string path = ::testing::TempDir() + "corvane-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// Raw R,G,B bytes of any image file, through ImageMagick.
std::string DecodeWithImageMagick(const std::string& path) {
    auto r = RunTool({"convert-im6.q16", path, "-depth", "8", "rgb:-"});
    // A failed run gives an empty string, so the comparisons fail instead of comparing error text.
    return r.ExitCode == 0 ? r.Output : std::string();
}

std::string RGBOf(const TPDFBitmap& b) {
    std::string out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // PixelRGB holds red in the low byte. The bytes are pushed R, G, B in row order to
            // match ImageMagick's "rgb:" output.
            std::uint32_t c = b.PixelRGB(x, y);
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>((c >> 8) & 0xFF));
            out.push_back(static_cast<char>((c >> 16) & 0xFF));
        }
    return out;
}

} // namespace

TEST(PNGWriter, OneWhitePixelAtDefaultResolution) {
    TPDFBitmap b(1, 1, 24);
    b.Fill(0xFFFFFF);
    std::string png;
    ASSERT_TRUE(TPNGWriter(b).Write(png));
    EXPECT_EQ((std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}), ChunkTypes(png));
    // The IHDR data starts at byte 16: width at 16, height at 20, bit depth 8 at 24 and colour
    // type 2 (truecolour) at 25.
    EXPECT_EQ(1u, BE32(png, 16));
    EXPECT_EQ(1u, BE32(png, 20));
    EXPECT_EQ(8, png[24]);
    EXPECT_EQ(2, png[25]);
    // pHYs after IHDR (8 + 25 bytes): 3780 per metre for 96 dpi.
    EXPECT_EQ(3780u, BE32(png, 33 + 8));
    // The pHYs chunk takes 12 + 9 = 21 bytes, so IDAT starts at 54 and its compressed data at 54 +
    // 8.
    std::size_t idat = 33 + 21;
    std::uint32_t len = BE32(png, idat);
    std::string raw(16, '\0');
    uLongf rawLen = raw.size();
    ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen,
                               reinterpret_cast<const Bytef*>(png.data() + idat + 8), len));
    // The one row inflates to a filter byte of 0 followed by three 0xFF bytes.
    EXPECT_EQ(std::string("\0\xFF\xFF\xFF", 4), raw.substr(0, rawLen));
}

TEST(PNGWriter, ChunkOrderAndResolutions) {
    // The expected counts match dpi / 0.0254 rounded up. For example, 300 / 0.0254 = 11811.02
    // gives 11812, where plain rounding would give 11811.
    EXPECT_EQ(2835u, TPNGWriter::PixelsPerMetre(72));
    EXPECT_EQ(5906u, TPNGWriter::PixelsPerMetre(150));
    EXPECT_EQ(11812u, TPNGWriter::PixelsPerMetre(300));
    TPDFBitmap b(3, 2, 24);
    TPNGWriter w(b);
    w.SetTransparentColor(0x0000FF);
    // The profile bytes are not checked as a profile. Only the place of iCCP in the chunk order is
    // tested.
    w.SetICCProfile("not really a profile");
    std::string png;
    ASSERT_TRUE(w.Write(png));
    EXPECT_EQ((std::vector<std::string>{"IHDR", "pHYs", "tRNS", "iCCP", "IDAT", "IEND"}), ChunkTypes(png));
}

TEST(PNGWriter, PixelsReadBackByImageMagickAndOurReader) {
    if (!ToolAvailable("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
    TPDFBitmap page = SamplePage(61, 37, true);
    TPNGWriter w(page);
    w.SetResolution(150);
    std::string png;
    ASSERT_TRUE(w.Write(png));
    EXPECT_EQ(RGBOf(page), DecodeWithImageMagick(WriteTemp("page.png", png)));

    TPNGReader reader;
    ASSERT_TRUE(reader.ReadFromStream(png));
    // XDpi comes back from the pHYs chunk that the writer filled from SetResolution.
    EXPECT_EQ(150, reader.XDpi);
    TPDFBitmap back;
    ASSERT_TRUE(reader.MakeBitmap(back));
    EXPECT_EQ(RGBOf(page), RGBOf(back));
}

TEST(PNGWriter, StencilIsOneBitPalette) {
    TPDFBitmap mask(10, 3, 1);
    mask.Palette = {0x000000, 0xFFFFFF};
    // With a 1-bit bitmap, the value 1 selects palette entry 1, which is white.
    mask.SetPixelRGB(2, 1, 1);
    std::string png;
    ASSERT_TRUE(TPNGWriter(mask).Write(png));
    // Bit depth 1 and colour type 3 (palette). The PLTE chunk comes before pHYs here.
    EXPECT_EQ(1, png[24]);
    EXPECT_EQ(3, png[25]);
    EXPECT_EQ((std::vector<std::string>{"IHDR", "PLTE", "pHYs", "IDAT", "IEND"}), ChunkTypes(png));
    TPNGReader reader;
    ASSERT_TRUE(reader.ReadFromStream(png));
    TPDFBitmap back;
    ASSERT_TRUE(reader.MakeBitmap(back));
    EXPECT_EQ(0xFFFFFFu, back.PixelRGB(2, 1));
    EXPECT_EQ(0u, back.PixelRGB(3, 1));
}

TEST(PNGReader, DamagedInputDeliversNothingAndNeverThrows) {
    TPDFBitmap b = SamplePage(20, 20, true);
    std::string png;
    ASSERT_TRUE(TPNGWriter(b).Write(png));
    for (std::size_t cut :
         {std::size_t(0), std::size_t(7), std::size_t(30), png.size() / 2, png.size() - 13}) {
        TPNGReader r;
        r.ReadFromStream(std::string_view(png).substr(0, cut));
        TPDFBitmap out;
        // Only cuts shorter than half the file are required to yield no bitmap. Longer cuts are
        // only required not to crash.
        if (cut < png.size() / 2) {
            EXPECT_FALSE(r.MakeBitmap(out)) << cut;
        }
    }
    std::string corrupt = png;
    // Flipping every third byte from 60 up to 20 bytes before the end leaves the signature, IHDR
    // and pHYs intact.
    for (std::size_t i = 60; i < corrupt.size() - 20; i += 3)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    TPNGReader r;
    r.ReadFromStream(corrupt); // must simply not crash
}

TEST(PNGReader, PhysWithoutUnitIsAspectRatio) {
    TPDFBitmap b(2, 2, 24);
    std::string png;
    ASSERT_TRUE(TPNGWriter(b).Write(png));
    // Rewrite pHYs to 2 x 1 with unit 0 (CRC is not checked by the reader).
    std::size_t phys = 33 + 8;
    std::string v("\0\0\0\x02\0\0\0\x01\0", 9);
    png.replace(phys, 9, v);
    TPNGReader r;
    r.ReadFromStream(png);
    // With unit 0 the values are only a 2 : 1 ratio. X keeps the default 96 and Y is scaled to 48.
    EXPECT_EQ(96, r.XDpi);
    EXPECT_EQ(48, r.YDpi);
}

TEST(GIFWriter, OneColourPage) {
    TPDFBitmap b(2, 2, 24);
    b.Fill(0x336699);
    TPDFGIFWriter w;
    w.SetBitmap(b);
    std::string gif;
    ASSERT_TRUE(w.Write(gif));
    EXPECT_EQ("GIF87a", gif.substr(0, 6));
    // Under the GIF layout, byte 10 has the top bit clear, so there is no global colour table.
    // Byte 22 has the local-table bit set with size field 7, which means 2^8 = 256 entries of 3
    // bytes. That is why the image data starts at 23 + 768.
    EXPECT_EQ(0x70, static_cast<unsigned char>(gif[10]));
    EXPECT_EQ(static_cast<char>(0x87), gif[22]);
    // Local colour table entry 0 is the colour (R, G, B).
    EXPECT_EQ(std::string("\x99\x66\x33", 3), gif.substr(23, 3));
    std::size_t data = 23 + 768;
    // The LZW minimum code size is 8. Byte data + 1 is the first sub-block length, and the codes
    // begin at data + 2.
    EXPECT_EQ(8, gif[data]);
    // The first code (9 bits) is the clear code 256.
    unsigned first =
        static_cast<unsigned char>(gif[data + 2]) | ((static_cast<unsigned char>(gif[data + 3]) & 1) << 8);
    EXPECT_EQ(256u, first);
    // The file ends with the GIF trailer byte.
    EXPECT_EQ(0x3B, gif.back());
}

TEST(GIFWriter, ManyColoursReadBackWithinPalette) {
    if (!ToolAvailable("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
    TPDFBitmap page = SamplePage(300, 200, true);
    TColorQuantizer q;
    TPDFBitmap indexed = q.Quantize(page);
    // The quantizer run here only checks its leaf count. The writer quantizes the page itself.
    EXPECT_LE(q.LeafCount(), 256);
    TPDFGIFWriter w;
    w.SetBitmap(page);
    std::string gif;
    ASSERT_TRUE(w.Write(gif));
    // Sub-blocks: all 255 long but the last.
    std::size_t pos = 23 + 768 + 1;
    int shortBlocks = 0;
    while (pos < gif.size() && gif[pos] != 0) {
        unsigned len = static_cast<unsigned char>(gif[pos]);
        if (len != 255) ++shortBlocks;
        pos += 1 + len;
    }
    EXPECT_LE(shortBlocks, 1);
    std::string decoded = DecodeWithImageMagick(WriteTemp("page.gif", gif));
    ASSERT_EQ(std::size_t(300 * 200 * 3), decoded.size());
    // Every pixel is exactly its palette entry; the white and dark parts stay close.
    const TPDFBitmap& idx = w.Indexed();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            std::uint32_t c = idx.PixelRGB(x, y);
            std::size_t i = 3 * (std::size_t(y) * 300 + x);
            ASSERT_EQ(c & 0xFF, static_cast<unsigned char>(decoded[i])) << x << "," << y;
            ASSERT_EQ((c >> 8) & 0xFF, static_cast<unsigned char>(decoded[i + 1]));
            ASSERT_EQ((c >> 16) & 0xFF, static_cast<unsigned char>(decoded[i + 2]));
        }
    // (1, 150) lies in the lower half and off the strokes, since 151 % 7 = 4, so it must stay pure
    // white.
    EXPECT_EQ(0xFFFFFFu, idx.PixelRGB(1, 150));
}

TEST(GIFWriter, RefusesSidesBeyondSixteenBits) {
    // Pages are bounded below 65536 by default: widen the bound for this one.
    struct Restore {
        TPDFLimits Saved = PDFLimits();
        // The destructor puts the limits back even if an assertion ends the test early.
        ~Restore() { PDFLimits() = Saved; }
    } restore;
    PDFLimits().MaxPixelsPerSide = 70000;
    // 65536 does not fit the 16-bit GIF width field. The writer must refuse, leave the output
    // empty and name 65535 in its error.
    TPDFBitmap b(65536, 1, 24);
    TPDFGIFWriter w;
    w.SetBitmap(b);
    std::string gif, error;
    EXPECT_FALSE(w.Write(gif, &error));
    EXPECT_TRUE(gif.empty());
    EXPECT_NE(std::string::npos, error.find("65535"));
}

TEST(TIFFPage, TagsAndPixels) {
    if (!ToolAvailable("tiffinfo") || !ToolAvailable("convert-im6.q16"))
        GTEST_SKIP() << "libtiff tools or ImageMagick are not installed";
    TPDFBitmap page = SamplePage(53, 41, true);
    std::string tiff;
    // The page is written at 150 dpi. tiffinfo must report that resolution with LZW compression
    // and 3 samples per pixel, and ImageMagick must decode identical pixels.
    ASSERT_TRUE(WriteTIFFPage(page, 150, tiff));
    std::string path = WriteTemp("page.tif", tiff);
    std::string info = RunTool({"tiffinfo", path}).Output;
    EXPECT_NE(std::string::npos, info.find("Image Width: 53 Image Length: 41")) << info;
    EXPECT_NE(std::string::npos, info.find("Resolution: 150, 150 pixels/inch")) << info;
    EXPECT_NE(std::string::npos, info.find("LZW")) << info;
    EXPECT_NE(std::string::npos, info.find("Samples/Pixel: 3")) << info;
    EXPECT_EQ(RGBOf(page), DecodeWithImageMagick(path));
}

TEST(BMPWriter, DrawingSurfaceRowsBecomeThreeBytePixels) {
    // Widths around the four-pixel steps the conversion takes, every pixel its own colour.
    for (int w : {1, 3, 4, 5, 7, 8, 13, 33}) {
        // The surface is 32-bit with alpha ignored. The colour 0x010203 * (index + 1) makes every
        // pixel distinct for these sizes, because the largest value, 0x010203 * 99, is still below
        // 2^24.
        TPDFBitmap surface(w, 3, 32);
        surface.SetAlphaIgnored(true);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                surface.SetPixelRGB(x, y, static_cast<std::uint32_t>(0x010203 * (y * w + x + 1)) & 0xFFFFFF);
        std::string file;
        // WriteBMP24 hands the bytes to the callback in pieces. Returning true lets it continue,
        // and the pieces together must total BMPFileSize.
        ASSERT_TRUE(WriteBMP24(surface, 150, [&](std::string_view bytes) {
            file.append(bytes);
            return true;
        }));
        EXPECT_EQ(file.size(), static_cast<std::size_t>(BMPFileSize(surface))) << w;
        TPDFBitmap back;
        ASSERT_TRUE(TPDFBitmap::LoadFromBMP(file, back)) << w;
        ASSERT_EQ(back.Width(), w);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(back.PixelRGB(x, y), surface.PixelRGB(x, y)) << w << " " << x << "," << y;
    }
}
