// Vector pages rendered by us and by pdftoppm, compared with a tolerance: anti-aliased
// edges may differ, the placement, rotation, clip and colours may not.
#include "document/VarnelPDFLibraryDocument.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "render/VarnelPDFLibraryRenderer.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

struct TPixmap {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgb;
};

bool ReadPPM(const std::string& path, TPixmap& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> out.Width >> out.Height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255 || out.Width <= 0 || out.Height <= 0) return false;
    out.Rgb.resize(static_cast<std::size_t>(out.Width) * out.Height * 3);
    in.read(reinterpret_cast<char*>(out.Rgb.data()), static_cast<std::streamsize>(out.Rgb.size()));
    return static_cast<std::size_t>(in.gcount()) == out.Rgb.size();
}

// Share of pixels whose channels differ by more than 96 out of 255.
double DifferentShare(const TPDFBitmap& ours, const TPixmap& theirs) {
    std::size_t different = 0;
    for (int y = 0; y < theirs.Height; ++y)
        for (int x = 0; x < theirs.Width; ++x) {
            const std::uint32_t c = ours.PixelRGB(x, y);
            const std::uint8_t* p = &theirs.Rgb[(static_cast<std::size_t>(y) * theirs.Width + x) * 3];
            const int dr = std::abs(int(c & 0xFF) - p[0]), dg = std::abs(int((c >> 8) & 0xFF) - p[1]),
                      db = std::abs(int((c >> 16) & 0xFF) - p[2]);
            if (std::max({dr, dg, db}) > 96) ++different;
        }
    return double(different) / (double(theirs.Width) * theirs.Height);
}

const char* const kArt =
    "0.9 0.9 0.2 rg 0 0 300 200 re f "
    "q 1 0 0 rg 10 150 40 40 re f Q "                                         // red square at the top left
    "q 0 0 1 RG 8 w 1 J [16 12] 0 d 60 20 m 280 180 l S Q "                   // thick dashed blue line
    "q 0 0.6 0 rg 200 20 80 80 re 220 40 40 40 re f* Q "                      // green frame (even-odd)
    "q 100 100 60 60 re W n 0.5 g 80 80 100 100 re f Q "                      // clipped grey square
    "q 0.7071 0.7071 -0.7071 0.7071 150 30 cm 0.6 0 0.6 rg 0 0 50 20 re f Q " // rotated purple bar
    "q 0 0 0 1 K 3 w 0 J 1 j 20 20 m 40 60 l 60 20 l h S Q "                  // black triangle outline
    "q 1 0 0 rg 150 170 m 170 170 190 190 210 170 c 230 150 230 130 v 170 130 150 150 y f Q"; // red curved
                                                                                              // blob

} // namespace

TEST(PageOracle, VectorPagesMatchPdftoppm) {
    if (std::system("pdftoppm -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm not installed";
    const auto dir =
        std::filesystem::temp_directory_path() / ("corvane-render-oracle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* page;
        double resolution;
    } cases[] = {
        {"/MediaBox [0 0 300 200]", 72},
        {"/MediaBox [0 0 300 200] /Rotate 90", 72},
        {"/MediaBox [0 0 300 200] /Rotate 180", 50},
        {"/MediaBox [0 0 300 200] /Rotate 270", 72},
        // Sizes of whole pixels here: with a ceiling the bottom edge is anchored to the last row
        // while pdftoppm anchors the top, a shift below one pixel that shows on every edge.
        {"/MediaBox [0 0 300 200] /CropBox [50 20 248 164]", 100},
        {"/MediaBox [-40 -40 300 200] /Rotate -90", 72},
    };
    int index = 0;
    for (const auto& c : cases) {
        TPdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Set(3, std::string("<< /Type /Page /Parent 2 0 R ") + c.page + " /Contents 4 0 R >>");
        b.Set(4, TPdfBuilder::Stream("", kArt));
        const std::string file = b.BuildTable();
        const auto pdf = dir / ("page" + std::to_string(index) + ".pdf");
        const auto out = dir / ("page" + std::to_string(index));
        ++index;
        ASSERT_TRUE(WriteFileAtomicallyUtf8(pdf.string(), file));
        const std::string cmd = "pdftoppm -cropbox -r " + std::to_string(int(c.resolution)) +
                                " -singlefile " + pdf.string() + " " + out.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        TPixmap theirs;
        ASSERT_TRUE(ReadPPM(out.string() + ".ppm", theirs)) << c.page;

        TPDFDocument doc;
        ASSERT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
        TPDFRenderer r;
        r.PageDictionary = PDFCast<TPDFDictionary>(doc.GetObjectByNumber(3));
        r.Resolution = c.resolution;
        r.RenderPage();
        EXPECT_EQ(r.ErrorText, "") << c.page;
        ASSERT_EQ(r.Bitmap().Width(), theirs.Width) << c.page;
        ASSERT_EQ(r.Bitmap().Height(), theirs.Height) << c.page;
        EXPECT_LT(DifferentShare(r.Bitmap(), theirs), 0.01) << c.page;
    }
    std::filesystem::remove_all(dir);
}
