// The Cairo painter on a PDF page: pages of their own sizes, device pixels placed by the
// resolution and origin, drawing kept as vectors.
#include "platform/VarnelPDFLibraryCairo.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace corvane;
using namespace corvane::testing;

namespace {

TPDFDevicePath Rectangle(double x0, double y0, double x1, double y1) {
    TPDFDevicePath p;
    p.MoveTo(x0, y0);
    p.LineTo(x1, y0);
    p.LineTo(x1, y1);
    p.LineTo(x0, y1);
    p.Close();
    return p;
}

} // namespace

TEST(VectorDocument, RefusesUnusablePagesAndEmptyDocuments) {
    TPDFVectorDocument doc;
    EXPECT_EQ("", doc.Finish()); // no page: nothing to write
    TPDFVectorDocument other;
    for (double bad : {0.0, -5.0, 1e9, std::nan("")}) EXPECT_FALSE(other.BeginPage(bad, 100)) << bad;
    EXPECT_FALSE(other.PageOpen());
    // A painter without an open page draws nothing and stays usable.
    TPDFCairoPainter idle(other, 600, 0, 0);
    TPDFPaint black;
    idle.Fill(Rectangle(0, 0, 10, 10), TPDFFillRule::NonZero, black);
    EXPECT_TRUE(idle.Healthy());
}

TEST(VectorDocument, PagesOfTheirOwnSizesWithPlacedDrawing) {
    if (!ToolAvailable("pdfinfo") || !ToolAvailable("pdftoppm"))
        GTEST_SKIP() << "poppler-utils not installed";
    TPDFVectorDocument doc;
    doc.Title = "vector test";
    ASSERT_TRUE(doc.BeginPage(200, 100));
    {
        // 600 dots per inch with the origin an inch (600 pixels) in: a square of 300 pixels
        // at the origin covers points 72..108.
        TPDFCairoPainter painter(doc, 600, 600, 600 * 20 / 72.0);
        TPDFPaint black;
        painter.Fill(Rectangle(0, 0, 300, 300), TPDFFillRule::NonZero, black);
        // Far beyond the guard threshold: cut, not lost.
        painter.Fill(Rectangle(-1e6, 450, 1e6, 480), TPDFFillRule::NonZero, black);
        EXPECT_TRUE(painter.Healthy());
    }
    ASSERT_TRUE(doc.BeginPage(300, 400));
    EXPECT_EQ(2, doc.PageCount());
    const std::string bytes = doc.Finish();
    ASSERT_EQ(0u, bytes.rfind("%PDF-", 0));
    const std::string file =
        (std::filesystem::temp_directory_path() / ("corvane-vector-" + std::to_string(getpid()) + ".pdf"))
            .string();
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string info = RunTool({"pdfinfo", "-f", "1", "-l", "2", file}).Output;
    EXPECT_NE(std::string::npos, info.find("Page    1 size:  200 x 100 pts")) << info;
    EXPECT_NE(std::string::npos, info.find("Page    2 size:  300 x 400 pts")) << info;
    EXPECT_NE(std::string::npos, info.find("vector test")) << info;
    ASSERT_EQ(
        0,
        RunTool({"pdftoppm", "-gray", "-r", "72", "-f", "1", "-l", "1", "-singlefile", file, file}).ExitCode);
    std::ifstream in(file + ".pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxValue = 0;
    in >> magic >> w >> h >> maxValue;
    in.get();
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h);
    in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    ASSERT_EQ(200, w);
    ASSERT_EQ(100, h);
    auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; };
    EXPECT_LT(at(90, 40), 128); // inside the square (72..108, 20..56)
    EXPECT_GT(at(60, 40), 128); // left of it
    EXPECT_GT(at(90, 10), 128); // above it
    EXPECT_LT(at(5, 76), 128);  // the cut band (74..77.6) crosses the whole page
    EXPECT_LT(at(195, 76), 128);
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".pgm");
}
