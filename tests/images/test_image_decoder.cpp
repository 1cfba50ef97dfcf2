// TPDFImageDecoder: colour spaces, depths, Decode arrays, masks, codecs and inline images.
#include "ImageTestSupport.h"
#include "canvas/VarnelPDFLibraryPicasso.h"
#include "filters/VarnelPDFLibraryFlate.h"
#include "images/VarnelPDFLibraryImageDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

using namespace corvane;
using corvane::testing::ImageFixture;
using corvane::testing::NearRGB;

namespace {

// A pool with numbered objects that references resolve to.
class TImagePool {
public:
    // The pool owns every dictionary and stream the test builds, so pointers stored in Objects
    // stay valid as long as the pool lives.
    TPDFStructure Pool;
    // This maps object numbers to objects; the resolver matches only TargetNumber, so generation
    // numbers are ignored.
    std::map<std::uint32_t, TPDFObject*> Objects;

    // The dictionary text is parsed and checked to be a dictionary, then data is attached as the
    // stream's contents.
    TPDFStream* Stream(const std::string& dict, const std::string& data) {
        auto* d = PDFCast<TPDFDictionary>(Pool.ParseObject(dict));
        EXPECT_NE(d, nullptr) << dict;
        return Pool.NewStreamOf(d, data);
    }
    // Numbering the same n again replaces the earlier object.
    void Number(std::uint32_t n, TPDFObject* obj) { Objects[n] = obj; }
    // The resolver captures this, so the pool must outlive the decoder's use of it; an unknown
    // reference resolves to nullptr.
    void Prepare(TPDFImageDecoder& d) {
        d.Resolver = [this](const TPDFIndRef* ref) -> TPDFObject* {
            auto it = Objects.find(ref->TargetNumber);
            return it == Objects.end() ? nullptr : it->second;
        };
    }
};

// Each int is narrowed to a char, so values 0-255 become the raw bytes.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// The returned dictionary text holds Width, Height and whatever extra entries rest supplies.
std::string Dim(int w, int h, const std::string& rest) {
    return "<< /Width " + std::to_string(w) + " /Height " + std::to_string(h) + " " + rest + " >>";
}

} // namespace

// Each case decodes one row of W pixels through the colour manager and compares every pixel with
// tolerance 1.
TEST(ImageDecoder, SamplesOfEverySpaceAndDepth) {
    TPDFSimpleColorManager cm;
    double r, g, b;
    cm.CMYKToRGB(1, 0, 0, 0, r, g, b);
    // Cyan's expected RGB comes from the same manager, so the DeviceCMYK case checks that the
    // decoder converts through it.
    const auto cyan = static_cast<std::uint32_t>(cm.PackRGB(r, g, b));
    struct Case {
        const char* Name;
        int W;
        std::string Dict;
        std::string Data;
        std::vector<std::uint32_t> Expected; // 0x00BBGGRR of the pixels of row 0
    } cases[] = {
        {"gray 8", 2, "/ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({0, 200}), {0x000000, 0xC8C8C8}},
        {"gray 8 decode [1 0]",
         2,
         "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
         Bytes({0, 200}),
         {0xFFFFFF, 0x373737}},
        {"gray 1", 3, "/ColorSpace /DeviceGray /BitsPerComponent 1", Bytes({0xA0}), {0xFFFFFF, 0, 0xFFFFFF}},
        {"gray 1 decode [1 0]",
         3,
         "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
         Bytes({0xA0}),
         {0, 0xFFFFFF, 0}},
        {"gray 2",
         4,
         "/ColorSpace /DeviceGray /BitsPerComponent 2",
         Bytes({0x1B}),
         {0, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        {"gray 4", 2, "/ColorSpace /DeviceGray /BitsPerComponent 4", Bytes({0x0F}), {0, 0xFFFFFF}},
        {"rgb 8",
         2,
         "/ColorSpace /DeviceRGB /BitsPerComponent 8",
         Bytes({255, 0, 0, 0, 0, 255}),
         {0x0000FF, 0xFF0000}},
        {"rgb 16 takes the high byte",
         1,
         "/ColorSpace /DeviceRGB /BitsPerComponent 16",
         Bytes({0x12, 0xFF, 0x34, 0x00, 0x56, 0x80}),
         {0x563412}},
        {"calrgb array",
         1,
         "/ColorSpace [/CalRGB << /WhitePoint [0.95 1 1.09] >>] /BitsPerComponent 8",
         Bytes({1, 2, 3}),
         {0x030201}},
        {"cmyk", 1, "/ColorSpace /DeviceCMYK /BitsPerComponent 8", Bytes({255, 0, 0, 0}), {cyan}},
        {"indexed rgb",
         3,
         "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
         Bytes({0, 1, 2}),
         {0x0000FF, 0x00FF00, 0x00FF00}}, // index 2 > HighIndex: entry 1
        {"indexed short lookup",
         2,
         "/ColorSpace [/Indexed /DeviceRGB 3 <FF0000>] /BitsPerComponent 8",
         Bytes({0, 3}),
         {0x0000FF, 0}},
        {"indexed 4-bit decode [15 0]",
         2,
         "/ColorSpace [/Indexed /DeviceGray 15 <00112233445566778899AABBCCDDEEFF>] /BitsPerComponent 4 "
         "/Decode [15 0]",
         Bytes({0x1E}),
         {0xEEEEEE, 0x111111}},
        {"indexed gray",
         2,
         "/ColorSpace [/Indexed /DeviceGray 1 <10F0>] /BitsPerComponent 1",
         Bytes({0x40}),
         {0x101010, 0xF0F0F0}},
        {"separation",
         2,
         "/ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] "
         "/N 1 >>] "
         "/BitsPerComponent 8",
         Bytes({0, 255}),
         {0xFFFFFF, 0x0000FF}},
        {"devicen",
         1,
         "/ColorSpace [/DeviceN [/A /B] /DeviceGray 9 0 R] /BitsPerComponent 8",
         Bytes({255, 0}),
         {0xFFFFFF}},
    };
    for (const Case& c : cases) {
        TImagePool p;
        TPDFImageDecoder d;
        d.SetColorManager(&cm);
        p.Prepare(d);
        // Object 9 is the DeviceN tint transform, registered again for each fresh pool: its
        // program pops the second input and leaves the first as the single output, so (255, 0)
        // gives gray 1, which is white.
        p.Number(9, p.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ pop }"));
        // The height is 1, so only row 0 exists to compare.
        d.LoadImage(p.Stream(Dim(c.W, 1, c.Dict), c.Data));
        // An ASSERT failure here ends the whole test, not only this case.
        ASSERT_FALSE(d.Error) << c.Name << ": " << d.ErrorMessage;
        ASSERT_EQ(d.Bitmap().Width(), c.W) << c.Name;
        for (int x = 0; x < c.W; ++x)
            EXPECT_TRUE(NearRGB(d.Bitmap(), x, 0, c.Expected[std::size_t(x)], 1))
                << c.Name << " pixel " << x << ": " << std::hex << d.Bitmap().PixelRGB(x, 0);
    }
}

TEST(ImageDecoder, ShortDataLeavesTheRestBlack) {
    TImagePool p;
    TPDFImageDecoder d;
    // A 2 x 2 gray image needs four bytes but gets three: the samples present decode normally, and
    // the absent one at (1,1) stays black.
    d.LoadImage(p.Stream(Dim(2, 2, "/ColorSpace /DeviceGray /BitsPerComponent 8"), Bytes({255, 255, 255})));
    ASSERT_FALSE(d.Error);
    EXPECT_EQ(d.Bitmap().PixelRGB(0, 1), 0xFFFFFFu);
    EXPECT_EQ(d.Bitmap().PixelRGB(1, 1), 0u);
}

// The image cache counts what decoders keep: a gray or Indexed scan keeps a byte a pixel.
TEST(ImageDecoder, OneComponentImagesKeepAByteAPixel) {
    // Both a gray space and an Indexed space keep one 8-bit component per pixel.
    for (const char* space : {"/DeviceGray", "[/Indexed /DeviceRGB 1 <FF000000FF00>]"}) {
        TImagePool p;
        TPDFImageDecoder d;
        d.LoadImage(p.Stream(Dim(1000, 1000, std::string("/ColorSpace ") + space + " /BitsPerComponent 8"),
                             std::string(1000 * 1000, '\1')));
        ASSERT_FALSE(d.Error) << space;
        // For a 1000 x 1000 image, EncodedSize, which the image cache charges, stays within one
        // byte per pixel plus a 4096-byte allowance.
        EXPECT_LE(d.EncodedSize(), 1000u * 1000u + 4096u) << space;
        // Every sample is 1, so the last pixel is not black in either case: it is gray level 1 in
        // one and palette entry 1 in the other.
        EXPECT_NE(d.Bitmap().PixelRGB(999, 999), 0u) << space;
    }
}

TEST(ImageDecoder, OversizeImagesFailBeforeAllocating) {
    // Both sizes are refused with a message naming the bound, even though only three data bytes
    // follow, so the check works on the declared dimensions.
    for (const char* dims : {"/Width 40000 /Height 2", "/Width 30000 /Height 30000"}) {
        TImagePool p;
        TPDFImageDecoder d;
        d.LoadImage(
            p.Stream(std::string("<< ") + dims + " /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", "abc"));
        EXPECT_TRUE(d.Error) << dims;
        EXPECT_NE(d.ErrorMessage.find("bound"), std::string::npos) << d.ErrorMessage;
    }
    TImagePool p;
    TPDFImageDecoder missing;
    // Without Width and Height there is no error, only an empty bitmap.
    missing.LoadImage(p.Stream("<< /ColorSpace /DeviceRGB >>", "abc"));
    EXPECT_FALSE(missing.Error);
    EXPECT_TRUE(missing.Bitmap().Empty());
}

TEST(ImageDecoder, StencilsPaintTheFillColourThroughTheirCoverage) {
    struct Case {
        const char* Decode;
        std::uint8_t Painted, Clear; // coverage of sample 0 and sample 1
    } cases[] = {{"", 255, 0}, {"/Decode [1 0]", 0, 255}};
    for (const Case& c : cases) {
        TImagePool p;
        TPDFImageDecoder d;
        // The byte 0x40 gives bit 0 for the first pixel and bit 1 for the second.
        d.LoadImage(p.Stream(Dim(2, 1, std::string("/ImageMask true ") + c.Decode), Bytes({0x40})));
        ASSERT_FALSE(d.Error);
        EXPECT_EQ(d.MaskMode, TPDFImageDecoder::MaskStencil);
        // MaskBitmap keeps one coverage byte per pixel in each scan line.
        EXPECT_EQ(d.MaskBitmap().ScanLine(0)[0], c.Painted) << c.Decode;
        EXPECT_EQ(d.MaskBitmap().ScanLine(0)[1], c.Clear) << c.Decode;
    }
    // Drawn: sample 0 takes the fill colour, sample 1 leaves the page white.
    TImagePool p;
    TPDFImageDecoder d;
    d.LoadImage(p.Stream(Dim(2, 1, "/ImageMask true"), Bytes({0x40})));
    // The page is white, and the matrix maps the unit square onto all 20 x 10 pixels with y
    // flipped, so each sample covers a 10 x 10 half.
    TPDFBitmap page(20, 10, 24);
    page.Fill(0xFFFFFF);
    {
        TPDFPicasso canvas;
        canvas.AttachGdiPlus(page, TGDIPlusSettings());
        // The last argument is the fill colour, red in 0x00BBGGRR, and it is painted only where
        // coverage is set.
        d.DrawImage(canvas, TPDFMatrix{20, 0, 0, -10, 0, 10}, 0x0000FF);
    }
    EXPECT_TRUE(NearRGB(page, 5, 5, 0x0000FF, 2)) << std::hex << page.PixelRGB(5, 5);
    EXPECT_TRUE(NearRGB(page, 15, 5, 0xFFFFFF, 2)) << std::hex << page.PixelRGB(15, 5);
}

TEST(ImageDecoder, ColourKeyRangesMaskRawSamples) {
    struct Case {
        const char* Dict;
        std::string Data;
        std::vector<int> Alpha;
    } cases[] = {
        {"/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [10 20]",
         Bytes({9, 10, 20, 21}),
         {255, 0, 0, 255}},
        {"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 0 250 255 0 10]",
         Bytes({0, 255, 5, 0, 200, 5, 1, 255, 5, 0, 250, 11}),
         {0, 255, 255, 255}},
        {"/ColorSpace [/Indexed /DeviceRGB 3 <000000FFFFFF00000000FF00>] /BitsPerComponent 2 /Mask [1 2]",
         Bytes({0x1B}),
         {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        TImagePool p;
        TPDFImageDecoder d;
        d.LoadImage(p.Stream(Dim(4, 1, c.Dict), c.Data));
        ASSERT_FALSE(d.Error) << c.Dict << d.ErrorMessage;
        // A Mask array selects colour-key masking: a pixel whose raw samples all fall inside their
        // [min max] pairs gets alpha 0.
        EXPECT_EQ(d.MaskMode, TPDFImageDecoder::MaskColorKey);
        // In the gray case, 9 and 21 lie outside [10 20] while 10 and 20 lie inside, giving 255,
        // 0, 0, 255. In the RGB case, only pixel 0 (0, 255, 5) is inside every pair; green 200,
        // red 1 and blue 11 put the others outside. The indexed case compares the raw indices 0-3,
        // not the palette colours.
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(d.MaskBitmap().ScanLine(0)[x], c.Alpha[std::size_t(x)]) << c.Dict << x;
    }
}

TEST(ImageDecoder, ImageMaskAsMaskIsInvertedAndSoftMaskWins) {
    TImagePool p;
    // /Mask: an image mask, 1 = masked out.
    p.Number(5, p.Stream(Dim(2, 1, "/ImageMask true"), Bytes({0x40})));
    // Object 6 is an 8-bit gray image that serves later as a soft mask.
    p.Number(6, p.Stream(Dim(2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8"), Bytes({30, 220})));
    TPDFImageDecoder masked;
    p.Prepare(masked);
    // The six 'x' bytes are the RGB samples; only the mask matters here.
    masked.LoadImage(
        p.Stream(Dim(2, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 5 0 R"), std::string(6, 'x')));
    ASSERT_FALSE(masked.Error) << masked.ErrorMessage;
    // Used as /Mask, an image mask's set bits hide pixels, the reverse of a stencil: pixel 0 stays
    // visible (255) and pixel 1 is hidden (0).
    EXPECT_EQ(masked.MaskMode, TPDFImageDecoder::MaskImage);
    // Only the low byte of the mask's PixelRGB is compared.
    EXPECT_EQ(masked.MaskBitmap().PixelRGB(0, 0) & 0xFF, 255u);
    EXPECT_EQ(masked.MaskBitmap().PixelRGB(1, 0) & 0xFF, 0u);

    TPDFImageDecoder both;
    p.Prepare(both);
    // With both entries present, SMask takes precedence, and its gray samples are copied into the
    // mask unchanged.
    both.LoadImage(p.Stream(Dim(2, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 5 0 R /SMask 6 0 R"),
                            std::string(6, 'x')));
    EXPECT_EQ(both.MaskMode, TPDFImageDecoder::MaskSoft);
    EXPECT_EQ(both.MaskBitmap().ScanLine(0)[0], 30);
    EXPECT_EQ(both.MaskBitmap().ScanLine(0)[1], 220);
}

TEST(ImageDecoder, SoftMaskOfAnotherSizeAndMatte) {
    TImagePool p;
    // A 4 x 2 soft mask over a 2 x 1 image: the image is brought up to the mask's size.
    p.Number(7, p.Stream(Dim(4, 2, "/ColorSpace /DeviceGray /BitsPerComponent 8"),
                         Bytes({255, 255, 0, 0, 255, 255, 0, 0})));
    TPDFImageDecoder d;
    p.Prepare(d);
    d.LoadImage(p.Stream(Dim(2, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R"),
                         Bytes({255, 0, 0, 0, 0, 255})));
    ASSERT_FALSE(d.Error);
    TPDFBitmap page(40, 20, 24);
    page.Fill(0xFFFFFF);
    {
        TPDFPicasso canvas;
        canvas.AttachGdiPlus(page, TGDIPlusSettings());
        // The matrix stretches the unit square over the 40 x 20 page, flipped vertically.
        d.DrawImage(canvas, TPDFMatrix{40, 0, 0, -20, 0, 20}, 0);
    }
    // The left shows red, and the fully clear right leaves the page white.
    EXPECT_TRUE(NearRGB(page, 5, 10, 0x0000FF, 2)) << std::hex << page.PixelRGB(5, 10);
    EXPECT_TRUE(NearRGB(page, 35, 10, 0xFFFFFF, 2)) << std::hex << page.PixelRGB(35, 10);

    // Matte 1 (white) with alpha 128: a premultiplied gray of 128 is really black.
    p.Number(8, p.Stream(Dim(1, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1]"), Bytes({128})));
    TPDFImageDecoder m;
    p.Prepare(m);
    m.LoadImage(
        p.Stream(Dim(1, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 8 0 R"), Bytes({128})));
    TPDFBitmap white(4, 4, 24);
    white.Fill(0xFFFFFF);
    {
        TPDFPicasso canvas;
        canvas.AttachGdiPlus(white, TGDIPlusSettings());
        m.DrawImage(canvas, TPDFMatrix{4, 0, 0, -4, 0, 4}, 0);
    }
    // Half-covered black over white: about 127 (without the matte rule 191).
    EXPECT_TRUE(NearRGB(white, 2, 2, 0x7F7F7F, 4)) << std::hex << white.PixelRGB(2, 2);
}

TEST(ImageDecoder, DrawnPixelForPixelEachSampleLandsOnItsPixel) {
    // Every depth the canvas converts: 1-bit rows with a tail past the last whole byte, 8-bit
    // palettes, B, G, R rows, and image-with-mask pixels that are clear, half and full.
    std::string oneBit;
    // Each of the three rows has three bytes: the second varies with y and the third shifts, so a
    // 19-pixel row ends three bits into its third byte.
    for (int y = 0; y < 3; ++y) oneBit += Bytes({0xA5, std::uint8_t(0x0F ^ y), std::uint8_t(0xC0 >> y)});
    struct Case {
        const char* Dict;
        std::string Data;
        int W, H;
        std::function<std::uint32_t(int x, int y)> Expected; // over white, 0x00BBGGRR
    } cases[] = {
        {"/ColorSpace /DeviceGray /BitsPerComponent 1", oneBit, 19, 3,
         [&](int x, int y) {
             // The expected bit is read straight from the data, byte 3*y + x/8 with the most
             // significant bit first; a set bit is white in 1-bit DeviceGray.
             const bool on = (static_cast<std::uint8_t>(oneBit[std::size_t(3 * y + x / 8)]) >> (7 - x % 8)) & 1;
             return on ? 0xFFFFFFu : 0u;
         }},
        {"/ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({0, 40, 80, 120, 160, 200, 240, 255, 7, 9}), 5, 2,
         [](int x, int y) {
             // In a 5-wide image, pixel (x, y) is sample 5*y + x, and its gray level g is repeated
             // into all three channels.
             const std::uint32_t g = std::vector<int>{0, 40, 80, 120, 160, 200, 240, 255, 7, 9}[std::size_t(5 * y + x)];
             return g * 0x010101u;
         }},
        {"/ColorSpace [/Indexed /DeviceRGB 2 <FF000000FF000000FF>] /BitsPerComponent 4", Bytes({0x01, 0x20}), 3, 1,
         [](int x, int) { return std::vector<std::uint32_t>{0x0000FF, 0x00FF00, 0xFF0000}[std::size_t(x)]; }},
        {"/ColorSpace /DeviceRGB /BitsPerComponent 8", Bytes({10, 20, 30, 200, 100, 50}), 2, 1,
         [](int x, int) { return x == 0 ? 0x1E140Au : 0x3264C8u; }},
        {"/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 9 0 R", Bytes({200, 200, 200, 200, 200, 200, 10, 20, 30}),
         3, 1, [](int x, int) { return std::vector<std::uint32_t>{0xFFFFFF, 0xE3E3E3, 0x1E140A}[std::size_t(x)]; }},
    };
    for (const Case& c : cases) {
        TImagePool p;
        // Object 9 is a 3 x 1 soft mask of 0, 128 and 255 used only by the last case. Its pixels
        // come out white, gray 200 mixed halfway with white (227.5, about 0xE3), and the unmasked
        // sample.
        p.Number(9, p.Stream(Dim(3, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8"), Bytes({0, 128, 255})));
        TPDFImageDecoder d;
        p.Prepare(d);
        d.LoadImage(p.Stream(Dim(c.W, c.H, c.Dict), c.Data));
        ASSERT_FALSE(d.Error) << c.Dict << d.ErrorMessage;
        // The page has exactly one pixel per sample, so an off-by-one in the canvas's conversion
        // shows up as a wrong pixel.
        TPDFBitmap page(c.W, c.H, 24);
        page.Fill(0xFFFFFF);
        {
            TPDFPicasso canvas;
            canvas.AttachGdiPlus(page, TGDIPlusSettings());
            // The unit square maps onto W x H pixels with y flipped, so sample row 0 lands on page
            // row 0.
            d.DrawImage(canvas, TPDFMatrix{double(c.W), 0, 0, -double(c.H), 0, double(c.H)}, 0);
        }
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x)
                EXPECT_TRUE(NearRGB(page, x, y, c.Expected(x, y), 1))
                    << c.Dict << " at " << x << "," << y << ": " << std::hex << page.PixelRGB(x, y);
    }
}

TEST(ImageDecoder, JpegAndJpeg2000Streams) {
    TPDFSimpleColorManager cm;
    double r, g, b;
    cm.CMYKToRGB(1, 0, 0, 0, r, g, b);
    // Cyan is taken from the manager, so the DeviceCMYK cases compare against its conversion.
    const auto cyan = static_cast<std::uint32_t>(cm.PackRGB(r, g, b));
    struct Case {
        const char* Name;
        std::string Dict;
        std::string File;
        std::uint32_t Left;
    } cases[] = {
        {"dct", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", "rgb.jpg", 0x0000FF},
        {"dct in an array with null parms",
         "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/DCTDecode] /DecodeParms [null]", "rgb.jpg",
         0x0000FF},
        {"dct rgb decode [1 0 ...]",
         "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCT /Decode [1 0 1 0 1 0]", "rgb.jpg",
         0xFFFF00},
        {"adobe cmyk", "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode", "cmyk.jpg", cyan},
        {"adobe cmyk decode [1 0 ...]",
         "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0]",
         "cmyk.jpg", cyan}, // inverted once, as pdftoppm and mutool show it
        {"jpx", "/Filter /JPXDecode", "rgb.jp2", 0x0000FF},
    };
    // Each stream is decoded through the same manager, and the pixel at (2,4) is compared with
    // tolerance 12.
    for (const Case& c : cases) {
        TImagePool p;
        TPDFImageDecoder d;
        d.SetColorManager(&cm);
        // All fixtures are 16 x 8. The filter comes from the dictionary, which may use the
        // abbreviated /DCT name or a one-element array with null parameters; Decode [1 0 ...]
        // turns RGB red into 0xFFFF00.
        d.LoadImage(p.Stream(Dim(16, 8, c.Dict), ImageFixture(c.File)));
        ASSERT_FALSE(d.Error) << c.Name << ": " << d.ErrorMessage;
        EXPECT_TRUE(NearRGB(d.Bitmap(), 2, 4, c.Left, 12))
            << c.Name << std::hex << " " << d.Bitmap().PixelRGB(2, 4);
    }
    // A damaged JPEG sets the error flag.
    TImagePool p;
    TPDFImageDecoder bad;
    // A valid start marker followed by junk sets Error instead of throwing.
    bad.LoadImage(p.Stream(Dim(16, 8, "/ColorSpace /DeviceRGB /Filter /DCTDecode"), "\xFF\xD8garbage"));
    EXPECT_TRUE(bad.Error);
}

TEST(ImageDecoder, JpxAlphaIsTheMaskOnlyWithSMaskInData) {
    for (int inData : {0, 1}) {
        TImagePool p;
        TPDFImageDecoder d;
        d.LoadImage(p.Stream(Dim(16, 8, "/Filter /JPXDecode /SMaskInData " + std::to_string(inData)),
                             ImageFixture("rgba.jp2")));
        ASSERT_FALSE(d.Error) << d.ErrorMessage;
        // The alpha of rgba.jp2 becomes the mask only with SMaskInData 1; with 0 the mask stays
        // empty.
        EXPECT_EQ(d.MaskBitmap().Empty(), inData == 0);
        if (inData) {
            // The fixture's alpha is 0 at (13,2), the same pixel that Jpeg2000Bitmap reports as
            // clear.
            EXPECT_EQ(d.MaskBitmap().ScanLine(2)[13], 0);
        }
    }
}

TEST(ImageDecoder, FlateSamplesAreTheSameWhateverSizeTheDictionaryClaims) {
    // The claimed size only sizes the first buffer: too small, exact, too large or absurd, the
    // samples come out whole and nothing more.
    std::string samples;
    // The 300000 bytes fill exactly 500 rows of 600.
    for (int i = 0; i < 300000; ++i) samples += static_cast<char>((i * 7) ^ (i >> 9));
    // From the calls below, the second argument of InflateBytes bounds the output and the third is
    // the size claim.
    const std::string packed = DeflateBytes(samples);
    // Claims of 0, 1, one short, exact, one over, triple and 2^40 must all give exactly the
    // samples back.
    for (std::size_t claim : {std::size_t(0), std::size_t(1), samples.size() - 1, samples.size(),
                              samples.size() + 1, samples.size() * 3, std::size_t(1) << 40})
        EXPECT_EQ(InflateBytes(packed, SIZE_MAX, claim), samples) << claim;
    // Cut at the bound as before.
    EXPECT_EQ(InflateBytes(packed, 1000, samples.size()), samples.substr(0, 1000));

    // Through the decoder: rows of the data, whatever /Height says.
    for (int h : {100, 500, 1000}) {
        TImagePool p;
        TPDFImageDecoder d;
        d.LoadImage(p.Stream("<< /Subtype /Image /Width 600 /Height " + std::to_string(h) +
                                 " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
                             packed));
        ASSERT_FALSE(d.Error) << d.ErrorMessage;
        // For heights 100 and 500 the data covers row h-1, whose last sample is samples[600*h -
        // 1]; at 1000 the data ends after row 499, so row 999 stays 0.
        EXPECT_EQ(d.Bitmap().ScanLine(h - 1)[599], h <= 500 ? static_cast<std::uint8_t>(samples[600 * h - 1]) : 0)
            << h;
    }
}

TEST(ImageDecoder, FlateSamplesInflatedInPlaceMatchUnfilteredOnes) {
    // Samples a Flate filter inflates straight into the bitmap's rows (rows narrower than the
    // padded ones, data short of the last rows, inverted 1-bit) read as the same samples given
    // without a filter.
    struct Case {
        const char* name;
        std::string dict; // without /Filter
        std::size_t rowBytes;
        int height;
        std::size_t dataRows;
    } cases[] = {
        {"gray 8, odd width", "/Width 5 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", 5, 4, 4},
        {"gray 8, short data", "/Width 7 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 8", 7, 6, 3},
        {"indexed 8", "/Width 3 /Height 3 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
         3, 3, 3},
        {"gray 1", "/Width 13 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 1", 2, 5, 5},
        {"gray 1 inverted", "/Width 45 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", 6, 3,
         3},
    };
    for (const Case& c : cases) {
        std::string samples;
        // The bytes are i*37 + 11 narrowed to char and fill only dataRows rows, so "short data"
        // feeds 3 of its 6 rows.
        for (std::size_t i = 0; i < c.rowBytes * c.dataRows; ++i) samples += static_cast<char>(i * 37 + 11);
        // Indexed 8 has HighIndex 1, so samples are cut to 0 or 1 to remain valid palette indices.
        if (c.name == std::string("indexed 8"))
            for (char& v : samples) v = static_cast<char>(v & 1);
        TImagePool p;
        TPDFImageDecoder flate, plain;
        // The same dictionary is loaded once with Flate-compressed data and once with the raw
        // samples.
        flate.LoadImage(p.Stream("<< /Subtype /Image " + c.dict + " /Filter /FlateDecode >>", DeflateBytes(samples)));
        plain.LoadImage(p.Stream("<< /Subtype /Image " + c.dict + " >>", samples));
        ASSERT_FALSE(flate.Error || plain.Error) << c.name;
        // The height follows the dictionary even when the data runs short.
        EXPECT_EQ(flate.Bitmap().Height(), c.height) << c.name;
        // BitmapData compares the whole buffers, row padding included.
        EXPECT_EQ(flate.BitmapData(), plain.BitmapData()) << c.name;
    }
}

TEST(ImageDecoder, ReducedDecodeForImagesDrawnSmall) {
    TImagePool p;
    TPDFImageDecoder d;
    d.WantedWidth = 4;
    d.WantedHeight = 2;
    // A wanted size of 4 x 2 for a 16 x 8 JPEG gives a quarter-size decode.
    d.LoadImage(p.Stream(Dim(16, 8, "/ColorSpace /DeviceRGB /Filter /DCTDecode"), ImageFixture("rgb.jpg")));
    ASSERT_FALSE(d.Error);
    EXPECT_EQ(d.Bitmap().Width(), 4);
    // Covers holds for the size the decode was reduced for, but not for the full size.
    EXPECT_TRUE(d.Covers(4, 2));
    EXPECT_FALSE(d.Covers(16, 8));
}

// ------------------------------------------------------------------ inline images

namespace {
// Data is the byte string the parser must take as the image, and After is the rest of Content once
// it stops.
struct InlineCase {
    const char* Name;
    std::string Content; // starts just after "BI"
    std::string Data;    // expected data
    std::string After;   // expected text after EI
};
} // namespace

TEST(InlineImage, EndOfDataByFilter) {
    const std::string jpeg = ImageFixture("rgb.jpg");
    // The eight raw samples contain "EI " themselves, so the end must come from the sample count
    // (8 x 1 at 8 bits), not from the first EI.
    std::string raw = "AB EI " + std::string("\x01\x02", 2); // 8 samples holding "EI "
    // The Flate input itself contains EI, so candidates can turn up in the compressed stream.
    const std::string flate = DeflateBytes(std::string(12, 'E') + "EI \x80\x81");
    // In each case the parser must stop right after the final EI, leaving " Q". The ascii85 data
    // ends at its own terminator, while the LZW and Flate data keep the newline before EI.
    InlineCase cases[] = {
        {"unfiltered samples holding EI", " /W 8 /H 1 /BPC 8 /CS /G ID " + raw + "\nEI Q", raw, " Q"},
        {"jpeg data holding EI", " /W 16 /H 8 /CS /RGB /BPC 8 /F /DCT ID " + jpeg + "\nEI Q", jpeg, " Q"},
        {"ascii85", " /W 1 /H 1 /F /A85 ID 87cURD]i,\"Ebo80~> EI Q", "87cURD]i,\"Ebo80~>", " Q"},
        {"lzw data with EI and a high byte", " /W 4 /H 1 /F /LZW ID xxEI \x01\xF0zzzzzzzzz\nEI Q",
         "xxEI \x01\xF0zzzzzzzzz\n", " Q"},
        {"flate", " /W 18 /H 1 /BPC 8 /F /Fl ID " + flate + "\nEI Q", flate + "\n", " Q"},
    };
    for (const InlineCase& c : cases) {
        TPDFStructure pool;
        TPDFInlineImage image;
        std::size_t pos = 0;
        // pos starts at 0 and is advanced past the image.
        ASSERT_TRUE(TPDFImageDecoder::ParseInlineImage(pool, c.Content, pos, image)) << c.Name;
        EXPECT_EQ(image.Data, c.Data) << c.Name;
        EXPECT_EQ(c.Content.substr(pos), c.After) << c.Name;
    }
}

TEST(InlineImage, AbbreviationsExpandAndDecode) {
    // The image uses abbreviated keys and values (W, H, CS /RGB, BPC, F [/AHx]) for two
    // hex-encoded pixels.
    const std::string content = " /W 2 /H 1 /CS /RGB /BPC 8 /F [/AHx] ID FF000000FF00> EI";
    TPDFStructure pool;
    TPDFInlineImage image;
    std::size_t pos = 0;
    ASSERT_TRUE(TPDFImageDecoder::ParseInlineImage(pool, content, pos, image));
    // Parsing expands the abbreviated colour space to the full DeviceRGB name in the dictionary.
    EXPECT_EQ(image.Dictionary->GetName("ColorSpace"), "DeviceRGB");
    TPDFImageDecoder d;
    // LoadInlineImage decodes the parsed dictionary and data, applying the ASCIIHex filter to give
    // red then green.
    d.LoadInlineImage(image);
    ASSERT_FALSE(d.Error) << d.ErrorMessage;
    EXPECT_EQ(d.Bitmap().PixelRGB(0, 0), 0x0000FFu);
    EXPECT_EQ(d.Bitmap().PixelRGB(1, 0), 0x00FF00u);
}

TEST(InlineImage, ManyFlateCandidatesStayCheap) {
    // Thousands of "EI " candidates inside the data must not make the search quadratic.
    std::string samples;
    // The 60000 bytes of repeated "EI " match W 60000 at 8 bits.
    for (int i = 0; i < 20000; ++i) samples += "EI ";
    const std::string flate = DeflateBytes(samples);
    std::string content = " /W 60000 /H 1 /BPC 8 /F /Fl ID " + flate;
    // 5000 false "EI ab" endings come between the compressed data and the real end, and each is a
    // candidate the parser must reject.
    for (int i = 0; i < 5000; ++i) content += "EI ab";
    content += "\nEI Q";
    TPDFStructure pool;
    TPDFInlineImage image;
    std::size_t pos = 0;
    // Only a successful parse and the data's leading bytes are checked; the cost of the search is
    // what the test bounds.
    EXPECT_TRUE(TPDFImageDecoder::ParseInlineImage(pool, content, pos, image));
    EXPECT_EQ(image.Data.substr(0, flate.size()), flate);
}

namespace {

// A matrix/curve RGB profile whose red and green colorants are sRGB's green and red, with
// linear curves: pure red in it is pure green in sRGB. colourSpace "CMYK" makes a profile
// of another space (its tags then mean nothing).
std::string SwapProfile(const char* colourSpace = "RGB ") {
    // v is appended as four big-endian bytes, the way ICC profiles store integers.
    auto be32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    };
    // Fixed-point values are stored as v times 65536, rounded.
    auto fixed = [&](std::string& s, double v) { be32(s, static_cast<std::uint32_t>(std::lround(v * 65536))); };
    // An XYZ tag holds its signature, four reserved bytes, then three fixed-point numbers.
    auto xyz = [&](double x, double y, double z) {
        std::string t = "XYZ ";
        be32(t, 0);
        fixed(t, x), fixed(t, y), fixed(t, z);
        return t;
    };
    std::string curve = "curv";
    // A curve whose entry count is zero, written after the reserved word, is the identity curve.
    be32(curve, 0), be32(curve, 0); // no entries: identity
    const std::pair<const char*, std::string> tags[] = {
        {"rXYZ", xyz(0.3851, 0.7169, 0.0971)}, {"gXYZ", xyz(0.4361, 0.2225, 0.0139)},
        {"bXYZ", xyz(0.1431, 0.0606, 0.7141)}, {"wtpt", xyz(0.9642, 1.0, 0.8249)},
        {"rTRC", curve},                       {"gTRC", curve},
        {"bTRC", curve}};
    // table gets the tag count and one 12-byte entry per tag; data gets the tag bodies, each
    // padded to a multiple of 4 bytes.
    std::string table, data;
    be32(table, std::size(tags));
    // Tag data starts after the 128-byte header, the 4-byte count and seven 12-byte entries: 128 +
    // 4 + 84 = 216.
    const std::size_t dataStart = 128 + 4 + 12 * std::size(tags);
    for (const auto& [sig, body] : tags) {
        table += sig;
        be32(table, static_cast<std::uint32_t>(dataStart + data.size()));
        be32(table, static_cast<std::uint32_t>(body.size()));
        data += body;
        while (data.size() % 4) data += '\0';
    }
    std::string header;
    // The first header field is the whole profile size, known only once the data is laid out.
    be32(header, static_cast<std::uint32_t>(dataStart + data.size()));
    be32(header, 0);
    be32(header, 0x02100000);
    // The device class comes first, then the profile's colour space, then the XYZ connection
    // space.
    header += "mntr";
    header += colourSpace;
    header += "XYZ ";
    header += std::string(12, '\0'); // date
    header += "acsp";
    header += std::string(24, '\0'); // platform, flags, maker, model, attributes
    be32(header, 0);                 // intent
    // The header illuminant repeats the white point written in the wtpt tag.
    fixed(header, 0.9642), fixed(header, 1.0), fixed(header, 0.8249);
    // The header is padded to its fixed 128 bytes.
    header += std::string(128 - header.size(), '\0');
    return header + table + data;
}

} // namespace

TEST(ImageDecoder, ICCProfilesOfRGBImagesAreApplied) {
    struct Case {
        const char* Name;
        std::string Profile;
        std::string Space;
        std::uint8_t ImageOption;
        std::uint32_t Expected; // the red sample's pixel, 0x00BBGGRR
    } cases[] = {
        {"rgb profile", SwapProfile(), "[/ICCBased 7 0 R]", 0, 0x00FF00},
        {"ImageOption 1 turns it off", SwapProfile(), "[/ICCBased 7 0 R]", 1, 0x0000FF},
        {"Indexed over the profile", SwapProfile(), "[/Indexed [/ICCBased 7 0 R] 0 <FF0000>]", 0, 0x00FF00},
        {"a CMYK profile is not applied", SwapProfile("CMYK"), "[/ICCBased 7 0 R]", 0, 0x0000FF},
        {"damaged profile", SwapProfile().substr(0, 200), "[/ICCBased 7 0 R]", 0, 0x0000FF},
    };
    for (const Case& c : cases) {
        TImagePool p;
        TPDFImageDecoder d;
        p.Prepare(d);
        // ImageOption 1 makes the decoder ignore the profile, so red stays red.
        d.ImageOption = c.ImageOption;
        // Object 7 is the profile stream with /N 3, and every case's colour space refers to it.
        p.Number(7, p.Stream("<< /N 3 >>", c.Profile));
        const bool indexed = c.Space.find("Indexed") != std::string::npos;
        // The Indexed case passes index 0, whose palette entry is red; the others pass one red RGB
        // sample. Red becomes sRGB green only when the profile applies; a CMYK or truncated
        // profile is skipped without an error.
        d.LoadImage(p.Stream(Dim(1, 1, "/ColorSpace " + c.Space + " /BitsPerComponent 8"),
                             indexed ? Bytes({0}) : Bytes({255, 0, 0})));
        ASSERT_FALSE(d.Error) << c.Name << ": " << d.ErrorMessage;
        EXPECT_TRUE(NearRGB(d.Bitmap(), 0, 0, c.Expected, 3))
            << c.Name << ": " << std::hex << d.Bitmap().PixelRGB(0, 0);
    }
}
