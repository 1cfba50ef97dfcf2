// The EPS canvas: its lines, the custom colour comments, and what Ghostscript draws from it.
#include "output/VarnelPDFLibraryEPS.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace corvane;
using corvane::testing::RunTool;
using corvane::testing::ToolAvailable;

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives lines.size() when the line is absent, so callers check against the size before indexing.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Ghostscript's rendering of an EPS at 72 dpi as 8-bit R, G, B rows (empty on failure).
std::string RenderWithGhostscript(const std::string& eps, int width, int height) {
    // The process id in the name keeps test processes running at the same time from sharing files.
    std::string path = ::testing::TempDir() + "corvane-" + std::to_string(getpid()) + "-canvas.eps";
    std::ofstream(path, std::ios::binary) << eps;
    std::string out = ::testing::TempDir() + "corvane-" + std::to_string(getpid()) + "-canvas.ppm";
    auto r =
        RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                 "-g" + std::to_string(width) + "x" + std::to_string(height), "-sOutputFile=" + out, path});
    // A Ghostscript failure gives an empty result, which the caller's size check reports.
    if (r.ExitCode != 0) return {};
    std::ifstream in(out, std::ios::binary);
    std::string ppm((std::istreambuf_iterator<char>(in)), {});
    // The pixels are the last bytes, whatever comments the header holds.
    std::size_t size = std::size_t(width) * height * 3;
    return ppm.size() < size ? std::string() : ppm.substr(ppm.size() - size);
}

} // namespace

// EPSNumber keeps four decimals, writes no negative zero and limits the magnitude to 1e12, so
// ±1e300 give ±1000000000000. 0.00005 scales to 0.5 and gives 0, while 0.00016 gives 0.0002.
TEST(EPSNumbers, FixedPointWithoutNegativeZeroOrOverflow) {
    struct Case {
        double Value;
        const char* Text;
    } cases[] = {{1.5, "1.5"},
                 {2, "2"},
                 {-0.25, "-0.25"},
                 {0.00004, "0"},
                 {-0.00004, "0"},
                 {0.00005, "0"},
                 {0.00016, "0.0002"},
                 {123.45678, "123.4568"},
                 {1e300, "1000000000000"},
                 {-1e300, "-1000000000000"},
                 {std::nan(""), "0"}};
    for (const auto& c : cases) EXPECT_EQ(c.Text, EPSNumber(c.Value)) << c.Value;
}

TEST(EPSCanvas, HeaderLinesColoursAndWidths) {
    TPDFEPSExport eps;
    // The 595.3 by 841.9 box is written rounded, as 595 by 842. A colour equal to the current one
    // is not written again, RestoreState brings back the colour saved by SaveState, and a width of
    // 1500 is expected to be written as 1 w.
    eps.BeginEPSPage(0, 0, 595.3, 841.9);
    eps.SetColorLine("1 0 0 setrgbcolor");
    eps.SetColorLine("1 0 0 setrgbcolor");
    eps.SetLineWidth(1500);
    eps.SetLineWidth(0.5);
    eps.SaveState();
    eps.SetColorLine("0 setgray");
    eps.RestoreState();
    eps.SetColorLine("1 0 0 setrgbcolor"); // restored as the last colour: not written again
    // The quadratic from the origin through (3, 3) to (6, 0) becomes a cubic whose controls lie
    // two thirds of the way to (3, 3): (2, 2) and (6 - 2, 2) = (4, 2).
    eps.QuadCurveTo(3, 3, 6, 0);
    eps.EndEPSPage();
    const auto& lines = eps.Lines();
    EXPECT_EQ("%!PS-Adobe-3.0 EPSF-3.0", lines[0]);
    EXPECT_EQ("%%BoundingBox: 0 0 595 842", lines[1]);
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "1 0 0 setrgbcolor"));
    EXPECT_TRUE(Has(lines, "1 w"));
    EXPECT_TRUE(Has(lines, "0.5 w"));
    EXPECT_TRUE(Has(lines, "2 2 4 2 6 0 c"));
    EXPECT_EQ("%%EOF", lines.back());
    std::string file;
    eps.WriteEPS(file);
    // WriteEPS ends each line with CR LF.
    EXPECT_NE(std::string::npos, file.find("%%EndComments\r\n%%VarnelPDFLibrary-Start\r\n"));
}

TEST(EPSCanvas, CustomColourCommentsAreEscaped) {
    TPDFEPSExport eps;
    eps.BeginEPSPage(0, 0, 100, 100);
    eps.SetColorLine(TPDFEPSExport::CustomColorLine(0, 1, 0, 0, "A", 1));
    eps.SetColorLine(TPDFEPSExport::CustomColorLine(0.5, 0, 0, 0.25, "B) show (x", 0.5));
    eps.SetColorLine(TPDFEPSExport::CustomColorLine(0, 1, 0, 0, "A", 1));
    eps.EndEPSPage();
    const auto& lines = eps.Lines();
    // Each colour name appears once in both lists, however often it is set, with later names on
    // %%+ lines and parentheses escaped. The block ends just before %%EndComments.
    std::size_t end = IndexOf(lines, "%%EndComments");
    ASSERT_LT(end, lines.size());
    EXPECT_EQ("%%DocumentCustomColors: (A)", lines[end - 4]);
    EXPECT_EQ("%%+ (B\\)", lines[end - 3].substr(0, 8));
    EXPECT_EQ("%%CMYKCustomColor: 0 1 0 0 (A)", lines[end - 2]);
    EXPECT_EQ("%%+ 0.5 0 0 0.25 (B\\) show \\(x)", lines[end - 1]);
}

TEST(EPSCanvas, GhostscriptDrawsPathsAndImagesWhereWeDo) {
    if (!ToolAvailable("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    TPDFEPSExport eps;
    eps.BeginEPSPage(0, 0, 40, 20);
    eps.SetColorLine("0 0 1 setrgbcolor");
    eps.NewPath();
    eps.MoveTo(0, 0);
    eps.LineTo(20, 0);
    eps.LineTo(20, 20);
    eps.LineTo(0, 20);
    eps.ClosePath();
    eps.FillPath();
    // A 2 x 1 image (red, green) drawn twice into the right half, then a masked one below.
    TPDFBitmap image(2, 1, 24);
    // SetPixelRGB takes red in the low byte here: 0x0000FF draws red, and 0xFF0000 below draws
    // blue.
    image.SetPixelRGB(0, 0, 0x0000FF);
    image.SetPixelRGB(1, 0, 0x00FF00);
    eps.SaveState();
    // Maps the image's unit square to x 20 to 40 and y 0 to 20; the later Concat halves the height
    // to 0 to 10.
    eps.Concat(20, 0, 0, 20, 20, 0);
    eps.DrawEPSImage(image, nullptr, false, "Im 1");
    eps.DrawEPSImage(image, nullptr, false, "Im 1");
    eps.RestoreState();
    TPDFBitmap second(2, 1, 24);
    second.SetPixelRGB(0, 0, 0xFF0000); // blue, black
    TPDFBitmap mask(2, 1, 24);
    mask.SetPixelRGB(0, 0, 0xFFFFFF); // left half painted, right half masked out
    eps.SaveState();
    eps.Concat(20, 0, 0, 10, 20, 0);
    eps.DrawEPSImage(second, &mask, false, "Im2");
    eps.RestoreState();
    eps.EndEPSPage();
    const auto& lines = eps.Lines();
    EXPECT_TRUE(Has(lines, "/InterleaveType 3 def"));
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("/datastreamforIm-201_", 0) == 0; }))
        << "an image drawn twice is written once";
    std::string file;
    eps.WriteEPS(file);
    std::string rgb = RenderWithGhostscript(file, 40, 20);
    ASSERT_EQ(std::size_t(40 * 20 * 3), rgb.size()) << "Ghostscript could not render the file";
    auto pixel = [&](int x, int yFromBottom) {
        // PPM rows run from the top down, so a point yFromBottom up lies in row 19 - yFromBottom.
        // For example, pixel(10, 10) reads from byte 3 × (9 × 40 + 10) = 1110.
        std::size_t i = 3 * (std::size_t(19 - yFromBottom) * 40 + x);
        return (unsigned(static_cast<unsigned char>(rgb[i])) << 16) |
               (unsigned(static_cast<unsigned char>(rgb[i + 1])) << 8) |
               unsigned(static_cast<unsigned char>(rgb[i + 2]));
    };
    EXPECT_EQ(0x0000FFu, pixel(10, 10)); // the blue square
    EXPECT_EQ(0xFF0000u, pixel(25, 15)); // unmasked image, red half (top, above the masked copy)
    EXPECT_EQ(0x00FF00u, pixel(35, 15)); // green half
    EXPECT_EQ(0x0000FFu, pixel(25, 5));  // masked copy: its blue half painted
    EXPECT_EQ(0x00FF00u, pixel(35, 5));  // its black half masked out: the first image shows
}
