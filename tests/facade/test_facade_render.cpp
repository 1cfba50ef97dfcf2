#include "VarnelPDFLibrary1111.h"
#include "platform/VarnelPDFLibraryBitmap.h"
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
