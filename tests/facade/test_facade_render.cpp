#include "VarnelPDFLibrary1111.h"
#include "platform/VarnelPDFLibraryBitmap.h"
#include "support/LimitsGuard.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

// Pages 1..n, page k being k x 10 points wide, so the rendered width names the page.
std::string PagesOfWidths(int n) {
    TPdfBuilder b;
    std::string kids;
    for (int k = 1; k <= n; ++k) {
        int page = 10 + 2 * k, content = page + 1;
        kids += std::to_string(page) + " 0 R ";
        b.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(10 * k) +
                        " 50] /Contents " + std::to_string(content) + " 0 R >>");
        b.Set(content, TPdfBuilder::Stream("", "0 0 m 1 1 l S"));
    }
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    return b.BuildTable();
}

int RenderedWidth(TVarnelPDFLibrary1111& pdf, int page) {
    std::string stream;
    EXPECT_EQ(pdf.PaintPageToStream(page, TPDFOutputFormat::BMP, stream, 72), 1);
    TPDFBitmap b;
    EXPECT_TRUE(TPDFBitmap::LoadFromBMP(stream, b));
    return b.Width();
}

} // namespace

TEST(FacadeRender, PageClampingKeepsTheCurrentPage) {
    TVarnelPDFLibrary1111 pdf;
    ASSERT_EQ(pdf.OpenDocumentStream(PagesOfWidths(4), u""), 1);
    ASSERT_EQ(pdf.ChoosePage(3), 1);
    EXPECT_EQ(RenderedWidth(pdf, 0), 10);
    EXPECT_EQ(RenderedWidth(pdf, 2), 20);
    EXPECT_EQ(RenderedWidth(pdf, 99), 40);
    EXPECT_EQ(pdf.CurrentPageNumber(), 3);
}

TEST(FacadeRender, PagesToFilesReversedRangeAndFailure) {
    TVarnelPDFLibrary1111 pdf;
    ASSERT_EQ(pdf.OpenDocumentStream(PagesOfWidths(6), u""), 1);
    auto dir = std::filesystem::temp_directory_path() / ("corvane-facade-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_EQ(pdf.PaintPagesToFile(5, 2, Utf8ToWide((dir / "pg.bmp").string()), TPDFOutputFormat::BMP, 72),
              1);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(std::filesystem::exists(dir / ("pg" + std::to_string(k) + ".bmp")), k >= 2 && k <= 5) << k;
    // A folder that does not exist: 0, a message, and no file left behind.
    EXPECT_EQ(
        pdf.PaintPagesToFile(1, 1, Utf8ToWide((dir / "no" / "pg.bmp").string()), TPDFOutputFormat::BMP, 72),
        0);
    EXPECT_FALSE(pdf.RenderMessage.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    std::filesystem::remove_all(dir);
}

// The viewer reads pages back through the facade: the engine's BMP reader, any depth it writes.
TEST(FacadeRender, PictureOfABMPIsRowsOfRGB) {
    TPDFBitmap palette(3, 2, 8);
    palette.Palette[7] = 0x00332211; // B 0x33, G 0x22, R 0x11
    palette.ScanLine(1)[2] = 7;      // bottom-right pixel
    TPDFBitmap wide(3, 2, 24);
    wide.SetPixelRGB(2, 1, 0x00332211);
    for (const TPDFBitmap* source : {&palette, &wide}) {
        TPDFPicture picture;
        ASSERT_TRUE(ReadBMPPicture(source->SaveToBMP(), picture)) << source->BitsPerPixel();
        EXPECT_EQ(picture.Width, 3);
        EXPECT_EQ(picture.Height, 2);
        EXPECT_EQ(picture.RowBytes, 12u);
        const std::uint8_t* p = picture.Pixels.data() + picture.RowBytes + 6;
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0x11, 0x22, 0x33}));
        EXPECT_EQ(picture.Pixels[0] + picture.Pixels[1] + picture.Pixels[2], 0); // black elsewhere
    }
    TPDFPicture kept;
    kept.Width = 9;
    EXPECT_FALSE(ReadBMPPicture(wide.SaveToBMP().substr(0, 60), kept)); // truncated
    EXPECT_FALSE(ReadBMPPicture("BM", kept));
    EXPECT_EQ(kept.Width, 9);
}

// The viewer's cap and the render's own scaling agree: a page rendered at the capped resolution
// is drawn at that resolution, with no "too large" message.
TEST(FacadeRender, ResolutionWithinBudgetIsWhatTheRenderDraws) {
    corvane::testing::TLimitsGuard limits;
    limits->MaxPixels = 1'000'000;
    limits->MaxPixelsPerSide = 1500;
    TVarnelPDFLibrary1111 pdf;
    ASSERT_EQ(pdf.OpenDocumentStream(PagesOfWidths(3), u""), 1); // page 3: 30 x 50 points
    const double asked = 5000;
    const double r = RenderResolutionWithinBudget(asked, 30 / 72.0, 50 / 72.0);
    EXPECT_LT(r, asked);
    EXPECT_GT(r, asked / 4); // not scaled down further than the budget needs
    std::string stream;
    EXPECT_EQ(pdf.PaintPageToStream(3, TPDFOutputFormat::BMP, stream, r), 1);
    EXPECT_EQ(pdf.RenderMessage, "");
    TPDFPicture picture;
    ASSERT_TRUE(ReadBMPPicture(stream, picture));
    EXPECT_LE(std::int64_t(picture.Width) * picture.Height, 1'000'000);
    EXPECT_LE(picture.Height, 1500);
    EXPECT_EQ(RenderResolutionWithinBudget(96, 30 / 72.0, 50 / 72.0), 96);
}
