// The page buffer reused from page to page: Reshape to other sizes, growing past its memory
// (a new buffer) and shrinking inside it, and a refused size that leaves the bitmap as it was.
#include "platform/VarnelPDFLibraryBitmap.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "support/LimitsGuard.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Every row of the bitmap is writable over its whole width and reads back what was written.
void ExpectUsable(TPDFBitmap& b, std::int32_t w, std::int32_t h) {
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    ASSERT_EQ(b.RowBytes(), TPDFBitmap::RowBytesFor(w, 32));
    b.Fill(0x00FFFFFF);
    b.SetPixelRGB(0, 0, 0x000000FF);
    b.SetPixelRGB(w - 1, h - 1, 0x00FF0000);
    EXPECT_EQ(b.PixelRGB(0, 0), 0x000000FFu);
    EXPECT_EQ(b.PixelRGB(w - 1, h - 1), 0x00FF0000u);
    EXPECT_EQ(b.PixelRGB(w / 2, h / 2), 0x00FFFFFFu);
    EXPECT_EQ(b.ScanLine(h - 1) + b.RowBytes(), b.ScanLine(0) + b.RowBytes() * std::size_t(h));
}

} // namespace

TEST(PageBuffer, ReshapedFromPageToPageStaysWholeAndARefusedSizeChangesNothing) {
    TPDFBitmap b;
    // Small, then a letter page at 150 dpi (a new buffer of whole huge pages and more), a
    // landscape page inside that memory, and a larger one again.
    const std::int32_t sizes[][2] = {{7, 3}, {1275, 1650}, {1650, 1275}, {100, 10}, {1700, 2200}};
    for (const auto& s : sizes) {
        b.Reshape(s[0], s[1], 32);
        ExpectUsable(b, s[0], s[1]);
    }
    corvane::testing::TLimitsGuard limits;
    limits->MaxPixels = 1700 * 2200;
    EXPECT_THROW(b.Reshape(1701, 2200, 32), EPDFLimitExceeded);
    EXPECT_EQ(b.Width(), 1700);
    EXPECT_EQ(b.Height(), 2200);
    EXPECT_EQ(b.PixelRGB(0, 0), 0x000000FFu);
    EXPECT_EQ(b.PixelRGB(1699, 2199), 0x00FF0000u);
}
