// The whole page set-up through the real raster canvas: sizes, rotation, background.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0x0000FF; // 0x00BBGGRR

// A 200 x 100 point page with a red 20-point square in its top-left corner.
TPDFBitmap RenderMarkedPage(const std::string& rotate, double resolution, std::string* error = nullptr) {
    TPageFixture f;
    TPDFRenderer r;
    r.PageDictionary =
        f.Page("<< /Type /Page /MediaBox [0 0 200 100] " + rotate + " >>", "1 0 0 rg 0 80 20 20 re f");
    r.Resolution = resolution;
    r.RenderPage();
    if (error) *error = r.ErrorText;
    return r.Bitmap();
}

} // namespace

TEST(PagePixels, LetterAt96DpiIsWhite) {
    TPageFixture f;
    TPDFRenderer r;
    r.PageDictionary = f.LetterPage("");
    r.Resolution = 96;
    r.RenderPage();
    EXPECT_EQ(r.ErrorText, "");
    const TPDFBitmap& b = r.Bitmap();
    ASSERT_EQ(b.Width(), 816);
    ASSERT_EQ(b.Height(), 1056);
    // The page is drawn in place on a 32-bit surface; the writers take 24 bits from it.
    EXPECT_EQ(b.BitsPerPixel(), 32);
    EXPECT_TRUE(b.AlphaIgnored());
    EXPECT_EQ(b.XPelsPerMeter, 3780);
    for (auto [x, y] : {std::pair{0, 0}, {815, 0}, {0, 1055}, {815, 1055}, {400, 500}})
        EXPECT_EQ(b.PixelRGB(x, y), kWhite);
}

TEST(PagePixels, RotationPutsTheTopLeftCornerWhereItBelongs) {
    struct Case {
        const char* rotate;
        int width, height;
        int redX, redY;     // inside the square
        int whiteX, whiteY; // the opposite corner
    } cases[] = {
        {"", 200, 100, 5, 5, 195, 95},
        {"/Rotate 90", 100, 200, 95, 5, 5, 195}, // clockwise: top-left goes top-right
        {"/Rotate 180", 200, 100, 195, 95, 5, 5},
        {"/Rotate 270", 100, 200, 5, 195, 95, 5},
        {"/Rotate -90", 100, 200, 5, 195, 95, 5},
        {"/Rotate 45", 200, 100, 5, 5, 195, 95},
    };
    for (auto& c : cases) {
        std::string error;
        TPDFBitmap b = RenderMarkedPage(c.rotate, 72, &error);
        EXPECT_EQ(error, "") << c.rotate;
        ASSERT_EQ(b.Width(), c.width) << c.rotate;
        ASSERT_EQ(b.Height(), c.height) << c.rotate;
        EXPECT_EQ(b.PixelRGB(c.redX, c.redY), kRed) << c.rotate;
        EXPECT_EQ(b.PixelRGB(c.whiteX, c.whiteY), kWhite) << c.rotate;
    }
}

TEST(PagePixels, ScaleFollowsTheResolution) {
    TPDFBitmap b = RenderMarkedPage("", 144);
    ASSERT_EQ(b.Width(), 400);
    ASSERT_EQ(b.Height(), 200);
    EXPECT_EQ(b.PixelRGB(38, 38), kRed); // the square is 40 pixels now
    EXPECT_EQ(b.PixelRGB(42, 42), kWhite);
}

TEST(PagePixels, CropBoxSelectsTheArea) {
    TPageFixture f;
    TPDFRenderer r;
    // Only the top-right quarter of the page is rendered; the square sits in its corner.
    r.PageDictionary =
        f.Page("<< /MediaBox [0 0 200 100] /CropBox [100 50 300 300] >>", "0 0 1 rg 100 90 10 10 re f");
    r.RenderPage();
    const TPDFBitmap& b = r.Bitmap();
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 50);
    EXPECT_EQ(b.PixelRGB(5, 5), 0xFF0000u);
    EXPECT_EQ(b.PixelRGB(50, 25), kWhite);
}

TEST(PagePixels, PageTopLandsOnTheTopRow) {
    // 10.5 points tall: 11 rows. A bar along the top edge fills row 0 exactly, whatever the
    // rotation puts on top; the half row the size adds stays white at the bottom.
    struct Case {
        const char* box;
        const char* content;
        int width, height;
    } cases[] = {
        {"/MediaBox [0 0 20 10.5]", "0 0 1 rg 0 9.5 20 1 re f", 20, 11},
        {"/MediaBox [0 0 10.5 20] /Rotate 90", "0 0 1 rg 0 0 1 20 re f", 20, 11},
        {"/MediaBox [0 0 20 10.5] /Rotate 180", "0 0 1 rg 0 0 20 1 re f", 20, 11},
    };
    for (const auto& c : cases) {
        TPageFixture f;
        TPDFRenderer r;
        r.PageDictionary = f.Page(std::string("<< ") + c.box + " >>", c.content);
        r.Resolution = 72;
        r.RenderPage();
        const TPDFBitmap& b = r.Bitmap();
        ASSERT_EQ(b.Width(), c.width) << c.box;
        ASSERT_EQ(b.Height(), c.height) << c.box;
        EXPECT_EQ(b.PixelRGB(5, 0), 0xFF0000u) << c.box;
        EXPECT_EQ(b.PixelRGB(5, 1), kWhite) << c.box;
        EXPECT_EQ(b.PixelRGB(5, c.height - 1), kWhite) << c.box;
    }
}

namespace {

// Paints the whole page green in the second annotation pass.
class TCoverRenderer : public TPDFRenderer {
protected:
    void DrawPageAnnotations(TRun& run, int pass) override {
        if (pass != 0 || !run.Raster) return;
        CTM = BaseCTM;
        RunContent(run.Canvas, run.Owner, &Cover);
    }
    const std::string Cover = "0 1 0 rg 0 0 200 100 re f";
};

} // namespace

TEST(PagePixels, ClipLeftOpenByTheContentDoesNotCutAnnotations) {
    TPageFixture f;
    TCoverRenderer r;
    r.PageDictionary = f.Page("<< /MediaBox [0 0 200 100] >>", "q 0 0 10 10 re W n");
    r.RenderPage();
    EXPECT_EQ(r.ErrorText, "");
    EXPECT_EQ(r.Bitmap().PixelRGB(100, 50), 0x00FF00u);
    EXPECT_EQ(r.Bitmap().PixelRGB(5, 95), 0x00FF00u);
}

TEST(PagePixels, ClipStackRestoresOnQ) {
    TPageFixture f;
    TPDFRenderer r;
    r.PageDictionary = f.Page("<< /MediaBox [0 0 200 100] >>",
                              "q 0 0 10 10 re W n 1 0 0 rg 0 0 200 100 re f Q 0 0 1 rg 100 0 100 100 re f");
    r.RenderPage();
    const TPDFBitmap& b = r.Bitmap();
    EXPECT_EQ(b.PixelRGB(5, 95), kRed);        // inside the clip
    EXPECT_EQ(b.PixelRGB(50, 50), kWhite);     // outside the clip
    EXPECT_EQ(b.PixelRGB(150, 50), 0xFF0000u); // after Q, unclipped
}
