// Pages rendered to the export formats: what independent readers see in each file.
#include "document/VarnelPDFLibraryDocument.h"
#include "output/VarnelPDFLibraryRenderDispatch.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryBitmap.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

using namespace corvane;
using corvane::testing::RunTool;
using corvane::testing::ToolAvailable;
using corvane::testing::TPdfBuilder;

namespace {

// A Letter page with a blue square and a black band.
struct TPage {
    TPDFDocument Doc;
    explicit TPage(const std::string& entries = "/MediaBox [0 0 612 792]") {
        TPdfBuilder b = TPdfBuilder::Minimal("0 0 1 rg 72 600 144 144 re f 0 g 0 100 612 20 re f");
        b.Set(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + entries + " >>");
        EXPECT_EQ(Doc.LoadDocument(b.BuildTable(), u""), LoadOutcome::Loaded);
    }
    std::string Render(TPDFOutputFormat format, double resolution, std::string* message = nullptr) {
        TPDFRenderRequest request;
        request.Tree = PageTreeOf(Doc);
        request.Format = format;
        request.Resolution = resolution;
        std::string stream, text;
        EXPECT_EQ(1, RenderPageToStream(request, 1, stream, text)) << text;
        if (message) *message = text;
        return stream;
    }
};

std::string Temp(const std::string& name, const std::string& data) {
    std::string path = ::testing::TempDir() + "corvane-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

std::string RGB(const std::string& path) {
    return RunTool({"convert-im6.q16", path, "-depth", "8", "rgb:-"}).Output;
}

} // namespace

TEST(Export, RasterFormatsHoldThePagePixels) {
    if (!ToolAvailable("convert-im6.q16") || !ToolAvailable("identify"))
        GTEST_SKIP() << "ImageMagick is not installed";
    TPage page;
    std::string bmp = Temp("page.bmp", page.Render(TPDFOutputFormat::BMP, 150));
    const std::string reference = RGB(bmp);
    ASSERT_EQ(std::size_t(1275 * 1650 * 3), reference.size());

    // PNG and TIFF are lossless: the same pixels as the BMP.
    std::string png = Temp("page.png", page.Render(TPDFOutputFormat::PNG, 150));
    EXPECT_EQ(reference, RGB(png));
    EXPECT_NE(std::string::npos, RunTool({"identify", "-format", "%x %y %U", png}).Output.find("59.06"));
    std::string tiff = Temp("page.tif", page.Render(TPDFOutputFormat::TIFF, 150));
    EXPECT_EQ(reference, RGB(tiff));
    // GIF: a handful of colours survive the quantizer exactly.
    std::string gif = Temp("page.gif", page.Render(TPDFOutputFormat::GIF, 150));
    EXPECT_EQ(reference, RGB(gif));
    // JPEG: close, and its density is the resolution rounded.
    std::string jpeg = Temp("page.jpg", page.Render(TPDFOutputFormat::JPEG, 96.4));
    EXPECT_EQ("96x96", RunTool({"identify", "-format", "%xx%y", jpeg}).Output);
    std::string decoded = RGB(jpeg);
    ASSERT_EQ(std::size_t(820 * 1061 * 3), decoded.size());
    // The blue square stays blue.
    std::size_t at = 3 * (std::size_t(1061 - 700 * 96.4 / 72) * 820 + 140);
    EXPECT_LT(static_cast<unsigned char>(decoded[at]), 40);
    EXPECT_GT(static_cast<unsigned char>(decoded[at + 2]), 215);
}
