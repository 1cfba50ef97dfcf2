// Pages written as EPS by the interpreter (CanvasMode 3), read back by Ghostscript and
// compared with pdftoppm's drawing of the same page; the bounding box is the page box.
#include "VarnelPDFLibrary1111.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace corvane;
using namespace corvane::testing;

namespace {

std::string EPSOfPage(const std::string& pdfBytes, std::string& message) {
    TVarnelPDFLibrary1111 pdf;
    EXPECT_EQ(1, pdf.OpenDocumentStream(pdfBytes, u""));
    std::string eps;
    EXPECT_EQ(1, pdf.PaintPageToStream(1, TPDFOutputFormat::EPS, eps, 72));
    message = pdf.RenderMessage;
    return eps;
}

std::string BoundingBox(const std::string& eps) {
    const auto at = eps.find("%%BoundingBox: ");
    return at == std::string::npos ? "" : eps.substr(at + 15, eps.find('\r', at) - at - 15);
}

} // namespace

TEST(EPSPage, GhostscriptDrawsWhatPdftoppmDraws) {
    if (!ToolAvailable("gs") || !PeerAvailable(TPeer::Pdftoppm))
        GTEST_SKIP() << "gs or pdftoppm not installed";
    // Fills in colour spaces, a wide capped stroke, fill and stroke together, a clip under a
    // matrix, an even-odd curve, dashes, a form with its own matrix and box, and an image.
    const std::string content =
        "q 0.2 0.4 0.8 rg 50 50 200 100 re f Q\n"
        "q 1 0 0 RG 12 w 1 J 300 60 m 500 300 l S Q\n"
        "q 0 1 0 RG 0 0 1 rg 6 w 100 300 150 150 re B Q\n"
        "q 1 0 0 1 350 400 cm 0.3 g 0 0 100 100 re W n 0 0 m 200 200 l 0 200 l h f Q\n"
        "q 0 0 0 1 k 400 600 m 450 760 500 560 580 650 c 580 720 l h f* Q\n"
        "q 0.8 0.2 0.2 RG [20 10] 0 d 8 w 50 700 m 300 700 l S Q\n"
        "q 2 0 0 2 40 500 cm /Fm1 Do Q\n"
        "q 120 0 0 80 420 180 cm /Im1 Do Q\n";
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
             "/Resources << /XObject << /Fm1 5 0 R /Im1 6 0 R >> >> >>");
    b.Set(4, TPdfBuilder::Stream("", content));
    // The form fills more than its box: only the box part may show.
    b.Set(5, TPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Matrix [1 0 0 1 10 10]",
                                 "1 0.5 0 rg -20 -20 100 100 re f"));
    std::string pixels;
    for (int i = 0; i < 16; ++i)
        pixels += i % 2 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x80\x00", 3);
    b.Set(6, TPdfBuilder::Stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8",
                                 pixels));
    const std::string pdfBytes = b.BuildTable();

    std::string message;
    const std::string eps = EPSOfPage(pdfBytes, message);
    EXPECT_EQ("", message);
    EXPECT_EQ("0 0 612 792", BoundingBox(eps));

    TTempDir dir("eps");
    {
        std::ofstream(dir / "page.eps", std::ios::binary) << eps;
        std::ofstream(dir / "page.pdf", std::ios::binary) << pdfBytes;
    }
    const auto run = RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-dEPSCrop",
                              "-r72", "-sOutputFile=" + (dir / "gs.ppm"), dir / "page.eps"},
                             true);
    ASSERT_EQ(0, run.ExitCode) << run.Output;
    EXPECT_EQ(std::string::npos, run.Output.find("Error")) << run.Output;
    TGreyImage theirs;
    ASSERT_TRUE(ReadPnm(dir / "gs.ppm", theirs));
    const TGreyImage reference = PeerPages(TPeer::Pdftoppm, dir / "page.pdf", 1, 1, 72)[0];
    ASSERT_FALSE(reference.Empty());
    const TPageAgreement agreement = MeasurePageAgreement(theirs, reference);
    EXPECT_TRUE(agreement.Agrees) << agreement.Text();
    // Spot checks where the drawing is unambiguous (72 dpi: pixels are points, y down).
    auto at = [&](int x, int y) { return static_cast<int>(theirs.At(x, 792 - y)); };
    EXPECT_LT(at(150, 100), 200); // the blue rectangle
    // The square's border: green, the colour a fresh page's colour state once hid.
    EXPECT_NE(std::string::npos, eps.find("0 1 0 setrgbcolor")) << eps.substr(0, 2000);
    EXPECT_GT(at(420, 420), 200);                  // the clipped triangle's part outside its clip
    EXPECT_LT(at(360, 420), 150);                  // and inside it
    EXPECT_GT(at(40 + 2 * 15, 500 + 2 * 5), 200);  // the form outside its box
    EXPECT_LT(at(40 + 2 * 30, 500 + 2 * 30), 230); // and inside
}

TEST(EPSPage, BoundingBoxIsThePageBoxUnrotated) {
    struct TCase {
        const char* Entries;
        const char* Box;
    } cases[] = {
        {"/MediaBox [0 0 595.3 841.9]", "0 0 595 842"},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 300 400.6]", "10 20 300 401"},
        {"/MediaBox [0 0 612 792] /Rotate 90", "0 0 612 792"},
        // A box beyond the media is cut to it.
        {"/MediaBox [0 0 200 200] /CropBox [-50 -50 300 100]", "0 0 200 100"},
        // Boxes that do not overlap leave one point, never an inverted box.
        {"/MediaBox [0 0 200 200] /CropBox [210 310 300 400]", "210 310 211 311"},
    };
    for (const TCase& c : cases) {
        TPdfBuilder b = TPdfBuilder::Minimal("0 0 m 100 100 l S");
        b.Set(3, std::string("<< /Type /Page /Parent 2 0 R ") + c.Entries + " /Contents 4 0 R >>");
        std::string message;
        const std::string eps = EPSOfPage(b.BuildTable(), message);
        EXPECT_EQ(c.Box, BoundingBox(eps)) << c.Entries;
        EXPECT_NE(std::string::npos, eps.find("0 0 m\r\n100 100 l\r\n"))
            << c.Entries; // page space, unrotated
        EXPECT_EQ(eps.size() - 7, eps.rfind("%%EOF\r\n")) << c.Entries;
    }
}
