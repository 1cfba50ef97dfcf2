// The JPEG and JPEG 2000 wrappers on small files made with ImageMagick.
#include "ImageTestSupport.h"
#include "images/VarnelPDFLibraryJPEG.h"
#include "images/VarnelPDFLibraryJpeg2000Bitmap.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::ImageFixture;
using corvane::testing::NearRGB;

namespace {
// Colours are packed 0x00BBGGRR, the layout NearRGB compares, so Red is the low byte and Blue the
// third byte.
constexpr std::uint32_t Red = 0x0000FF, Blue = 0xFF0000;
}

// Baseline and progressive files are decoded the same way and must give the same pixels: red near
// the left edge, blue near the right.
TEST(JPEGImage, DecodesIntoBlueGreenRedRows) {
    for (const char* name : {"rgb.jpg", "progressive.jpg"}) {
        TPDFJPEGImage jpeg;
        ASSERT_TRUE(jpeg.LoadFromStream(ImageFixture(name))) << name;
        EXPECT_EQ(jpeg.Width(), 16);
        EXPECT_EQ(jpeg.Height(), 8);
        // Only the progressive fixture may report ProgressiveEncoding, so comparing the name gives
        // the expected flag for each file.
        EXPECT_EQ(jpeg.ProgressiveEncoding, std::string(name) == "progressive.jpg");
        const TPDFBitmap& b = jpeg.Bitmap();
        // Colour JPEGs become 24-bit bitmaps; asserting this first keeps the PixelRGB checks from
        // reading another layout.
        ASSERT_EQ(b.BitsPerPixel(), 24);
        // On failure the actual pixel is printed in hex; the default tolerance of 8 absorbs lossy
        // compression.
        EXPECT_TRUE(NearRGB(b, 2, 4, Red)) << name << std::hex << b.PixelRGB(2, 4);
        EXPECT_TRUE(NearRGB(b, 13, 4, Blue)) << name << std::hex << b.PixelRGB(13, 4);
    }
}

TEST(JPEGImage, GrayDecodesToEightBitsWithGrayPalette) {
    TPDFJPEGImage jpeg;
    ASSERT_TRUE(jpeg.LoadFromStream(ImageFixture("gray.jpg")));
    EXPECT_TRUE(jpeg.GrayScale);
    const TPDFBitmap& b = jpeg.Bitmap();
    // A gray JPEG gives an 8-bit bitmap, and PixelRGB returns 0x808080 for a mid-gray sample only
    // if the palette maps each index to equal channels.
    ASSERT_EQ(b.BitsPerPixel(), 8);
    EXPECT_TRUE(NearRGB(b, 5, 5, 0x808080, 3));
}

TEST(JPEGImage, AdobeCmykIsReadInvertedOnlyWhenAsked) {
    // cmyk.jpg: cyan on the left, black on the right, written with the Adobe marker.
    TPDFJPEGImage jpeg;
    ASSERT_TRUE(jpeg.LoadFromStream(ImageFixture("cmyk.jpg")));
    // The inversion checks below rely on a four-component image that carries the Adobe marker.
    EXPECT_EQ(jpeg.Components(), 4);
    EXPECT_TRUE(jpeg.HasAdobeMarker());
    // Expected colours come from the same colour manager.
    TPDFSimpleColorManager cm;
    // Expected colours are computed with TPDFSimpleColorManager instead of being written as
    // constants, so they follow whatever CMYK conversion that manager applies.
    auto rgbOf = [&](double c, double m, double y, double k) {
        double r, g, b;
        cm.CMYKToRGB(c, m, y, k, r, g, b);
        return static_cast<std::uint32_t>(cm.PackRGB(r, g, b));
    };
    // DecodeInverted complements the stored CMYK values, so cyan should come out as the manager's
    // RGB for (1,0,0,0) and black as that for (0,0,0,1).
    const TPDFBitmap& inv = jpeg.DecodeInverted();
    ASSERT_EQ(inv.BitsPerPixel(), 24);
    EXPECT_TRUE(NearRGB(inv, 2, 4, rgbOf(1, 0, 0, 0), 12)) << std::hex << inv.PixelRGB(2, 4);
    EXPECT_TRUE(NearRGB(inv, 13, 4, rgbOf(0, 0, 0, 1), 12)) << std::hex << inv.PixelRGB(13, 4);

    // A second object loads the same bytes; its Bitmap() takes the stored values unchanged, so the
    // left cyan reads as the complement (0,1,1,1).
    TPDFJPEGImage plain;
    ASSERT_TRUE(plain.LoadFromStream(ImageFixture("cmyk.jpg")));
    const TPDFBitmap& raw = plain.Bitmap();
    EXPECT_TRUE(NearRGB(raw, 2, 4, rgbOf(0, 1, 1, 1), 12)) << std::hex << raw.PixelRGB(2, 4);
}

TEST(JPEGImage, ScaleDecodesSmaller) {
    TPDFJPEGImage jpeg;
    // Scale 1 halves each side, so the 16 x 8 fixture decodes to 8 x 4.
    jpeg.Scale = 1;
    ASSERT_TRUE(jpeg.LoadFromStream(ImageFixture("rgb.jpg")));
    const TPDFBitmap& b = jpeg.Bitmap();
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Height(), 4);
    // The expected values fit the largest step whose 1/2^step reduction still covers both drawn
    // sides: for 300 x 200, halving gives 500 x 400, while quartering gives 250, which is narrower
    // than 300.
    EXPECT_EQ(TPDFJPEGImage::ScaleFor(1000, 800, 300, 200), 1);
    EXPECT_EQ(TPDFJPEGImage::ScaleFor(1000, 800, 100, 90), 3);
    // A side that needs the full source width forces step 0, however small the other side is.
    EXPECT_EQ(TPDFJPEGImage::ScaleFor(1000, 800, 1000, 10), 0);
    // A size through the page's matrices (216 pt at 150 dpi) is the whole number it misses by
    // rounding; a size really past it is not.
    const double drawn = 216 * (150 / 72.0);
    // 216 * 150 / 72 is exactly 450 in real numbers, but the double lands just above it; the
    // assertion makes sure the next check really exercises rounding.
    ASSERT_GT(drawn, 450.0);
    // 900 halved is 450, which must still count as covering the drawn size just over 450; 450.01
    // is genuinely larger and gets no reduction.
    EXPECT_EQ(TPDFJPEGImage::ScaleFor(900, 900, drawn, drawn), 1);
    EXPECT_EQ(TPDFJPEGImage::ScaleFor(900, 900, 450.01, 450.01), 0);
}

TEST(JPEGImage, DamagedDataFailsWithAnErrorNotACrash) {
    const std::string good = ImageFixture("rgb.jpg");
    TPDFJPEGImage none;
    // A stream without a JPEG header fails to load, and asking for the bitmap afterwards throws
    // EJPEGError.
    EXPECT_FALSE(none.LoadFromStream("not a jpeg"));
    EXPECT_THROW(none.Bitmap(), EJPEGError);

    // Cut inside the entropy-coded data: a warning only, the size is kept.
    TPDFJPEGImage cut;
    // Dropping the last 12 bytes removes the end marker and some scan data, yet the load still
    // succeeds with the header's width.
    ASSERT_TRUE(cut.LoadFromStream(std::string_view(good).substr(0, good.size() - 12)));
    EXPECT_EQ(cut.Bitmap().Width(), 16);

    // A frame header claiming 60000 x 60000 pixels is refused before pixels are allocated.
    std::string huge = good;
    // In the baseline frame header, counting from the FF C0 marker, bytes 5-6 hold the height and
    // bytes 7-8 the width, each big-endian.
    const std::size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60), huge[sof + 7] = char(0xEA),
               huge[sof + 8] = char(0x60);
    TPDFJPEGImage big;
    // The header alone loads; the size limit applies when Bitmap() decodes, which throws
    // EPDFLimitExceeded.
    ASSERT_TRUE(big.LoadFromStream(huge));
    EXPECT_THROW(big.Bitmap(), EPDFLimitExceeded);
}

TEST(JPEGImage, EncodeRoundTripsWithQualityAndDensity) {
    // The left half is red and the right half green, so each half survives lossy encoding as a
    // flat block.
    TPDFBitmap src(32, 16, 24);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) src.SetPixelRGB(x, y, x < 16 ? Red : 0x00FF00);
    TPDFJPEGImage out;
    out.Quality = 95;
    out.Density = 150;
    // Quality and Density are set before Assign and SaveToStream, so the encoder writes with them.
    out.Assign(src);
    const std::string bytes = out.SaveToStream();
    ASSERT_GT(bytes.size(), 100u);
    // JFIF APP0: units 1, densities 150.
    ASSERT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(static_cast<unsigned char>(bytes[13]), 1);
    EXPECT_EQ((static_cast<unsigned char>(bytes[14]) << 8) | static_cast<unsigned char>(bytes[15]), 150);

    TPDFJPEGImage back;
    ASSERT_TRUE(back.LoadFromStream(bytes));
    const TPDFBitmap& b = back.Bitmap();
    EXPECT_TRUE(NearRGB(b, 4, 8, Red)) << std::hex << b.PixelRGB(4, 8);
    EXPECT_TRUE(NearRGB(b, 28, 8, 0x00FF00)) << std::hex << b.PixelRGB(28, 8);

    TPDFJPEGImage gray;
    // With GrayScale set, the encoder writes a single component, which the reloaded image reports.
    gray.GrayScale = true;
    gray.Assign(src);
    TPDFJPEGImage grayBack;
    ASSERT_TRUE(grayBack.LoadFromStream(gray.SaveToStream()));
    EXPECT_EQ(grayBack.Components(), 1);
}

// The boxed .jp2 file and the bare .j2k codestream both go through LoadFromStream and are compared
// with tolerance 2.
TEST(Jpeg2000Bitmap, FileAndCodestreamDecodeToBlueGreenRed) {
    for (const char* name : {"rgb.jp2", "rgb.j2k"}) {
        TJpeg2000Bitmap b;
        b.LoadFromStream(ImageFixture(name));
        ASSERT_EQ(b.BitsPerPixel(), 24) << name;
        EXPECT_EQ(b.Width(), 16);
        EXPECT_EQ(b.Height(), 8);
        EXPECT_TRUE(NearRGB(b, 2, 4, Red, 2)) << name << std::hex << b.PixelRGB(2, 4);
        EXPECT_TRUE(NearRGB(b, 13, 4, Blue, 2)) << name << std::hex << b.PixelRGB(13, 4);
    }
}

TEST(Jpeg2000Bitmap, SixteenBitGrayScalesToEightBitPalette) {
    TJpeg2000Bitmap b;
    b.LoadFromStream(ImageFixture("gray16.jp2"));
    ASSERT_EQ(b.BitsPerPixel(), 8);
    // After scaling the 16-bit samples down to 8 bits, ComponentCount still reports the single
    // source component.
    EXPECT_EQ(b.ComponentCount, 1);
    EXPECT_TRUE(NearRGB(b, 3, 0, 0x000000, 2))
        << std::hex << b.PixelRGB(3, 0); // gradient from black at the top
    EXPECT_TRUE(NearRGB(b, 3, 15, 0xFFFFFF, 2)) << std::hex << b.PixelRGB(3, 15);
}

// With an alpha component the bitmap uses 32 bits per pixel; PixelAlpha reads it as opaque at x =
// 2 and fully clear at x = 13.
TEST(Jpeg2000Bitmap, AlphaChannelIsKept) {
    TJpeg2000Bitmap b;
    b.LoadFromStream(ImageFixture("rgba.jp2"));
    ASSERT_TRUE(b.HasAlpha);
    ASSERT_EQ(b.BitsPerPixel(), 32);
    EXPECT_EQ(b.PixelAlpha(2, 2), 255);
    EXPECT_EQ(b.PixelAlpha(13, 2), 0);
    EXPECT_TRUE(NearRGB(b, 2, 2, Red, 2));
}

TEST(Jpeg2000Bitmap, ReduceHalvesTheSides) {
    TJpeg2000Bitmap b;
    // Reduce is set before loading, and AppliedReduce reports the level actually used.
    b.Reduce = 1;
    b.LoadFromStream(ImageFixture("rgb.jp2"));
    EXPECT_EQ(b.AppliedReduce, 1);
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Height(), 4);
    // 4000 reduced twice is 1000, which still covers 900; a third reduction to 500 would not.
    EXPECT_EQ(TJpeg2000Bitmap::ReduceFor(4000, 4000, 900, 900), 2);
    const double drawn = 216 * (150 / 72.0); // 450, but for rounding
    // This is the same rounding case as ScaleFor: 900 halved to 450 still serves the drawn size
    // just over 450.
    EXPECT_EQ(TJpeg2000Bitmap::ReduceFor(900, 900, drawn, drawn), 1);
    EXPECT_EQ(TJpeg2000Bitmap::ReduceFor(900, 900, 450.01, 450.01), 0);
}

TEST(Jpeg2000Bitmap, UnknownOrDamagedDataThrows) {
    TJpeg2000Bitmap b;
    try {
        // Data with neither JPEG 2000 signature throws EJpeg2000Error with this exact message.
        b.LoadFromStream("GIF89a....");
        FAIL();
    } catch (const EJpeg2000Error& e) {
        EXPECT_STREQ(e.what(), "Unknown JPEG 2000 file type");
    }
    const std::string good = ImageFixture("rgb.j2k");
    // The file is cut at 4 bytes, at 30 bytes and at half its size; any EPDFError is accepted, so
    // the loop only requires that nothing else escapes.
    for (std::size_t cut : {std::size_t(4), std::size_t(30), good.size() / 2}) {
        TJpeg2000Bitmap d;
        try {
            d.LoadFromStream(std::string_view(good).substr(0, cut));
        } catch (const EPDFError&) {
        }
    }
}
