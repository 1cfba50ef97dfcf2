#include "canvas/VarnelPDFLibraryPicasso.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvane;

namespace {

constexpr std::uint32_t White = 0xFFFFFF, Black = 0, Red = 0x0000FF, Blue = 0xFF0000;

// A white page of w x h pixels with a canvas attached.
struct TPage {
    TPDFBitmap Bitmap;
    TPDFPicasso Canvas;
    explicit TPage(int w = 20, int h = 20, TGDIPlusSettings settings = {}) : Bitmap(w, h) {
        Bitmap.Fill(White);
        Canvas.AttachGdiPlus(Bitmap, settings);
    }
    std::uint32_t At(int x, int y) {
        Canvas.Flush();
        return Bitmap.PixelRGB(x, y);
    }
    void Rect(double x0, double y0, double x1, double y1) {
        Canvas.MoveTo(x0, y0);
        Canvas.LineTo(x1, y0);
        Canvas.LineTo(x1, y1);
        Canvas.LineTo(x0, y1);
        Canvas.ClosePath();
    }
    void FillRect(double x0, double y0, double x1, double y1, std::int32_t rgb) {
        Canvas.SetFillColor(rgb);
        Canvas.NewPath();
        Rect(x0, y0, x1, y1);
        Canvas.FillPath();
    }
};

} // namespace

TEST(Picasso, PixelAlignedFillIsExact) {
    TPage page;
    page.FillRect(2, 3, 7, 9, Red);
    EXPECT_EQ(page.At(2, 3), Red);
    EXPECT_EQ(page.At(6, 8), Red);
    EXPECT_EQ(page.At(7, 8), White);
    EXPECT_EQ(page.At(6, 9), White);
    EXPECT_EQ(page.At(1, 3), White);
}
