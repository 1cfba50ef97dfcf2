/*
 * Tests the page render functions. It covers bitmap sizes from page boxes, rotation and
 * resolution, and the BMP resolution fields. It also covers the pixel budget, metafile sizes,
 * file-name patterns, write failures and pages the tree counts but cannot find. The last test
 * checks that each page of a range matches the same page rendered alone. TPage loads a minimal PDF
 * whose object 3 is replaced by a custom page dictionary. Request and Render turn that page into a
 * request and into a BMP that is decoded again. Tests that change PDFLimits put back the saved
 * value.
 */
#include "document/VarnelPDFLibraryDocument.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "output/VarnelPDFLibraryRenderDispatch.h"
#include "platform/VarnelPDFLibraryBitmap.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

// A one-page document whose page dictionary has the given entries; the content paints a
// 10-point black square in the top-left corner of a Letter page.
struct TPage {
    TPDFDocument Doc;
    // The default square spans y 782 to 792 on a 792-point-high page, so it touches the top-left
    // corner.
    explicit TPage(const std::string& pageEntries, const std::string& content = "0 g 0 782 10 10 re f") {
        TPdfBuilder b = TPdfBuilder::Minimal(content);
        b.Set(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + pageEntries + " >>");
        EXPECT_EQ(Doc.LoadDocument(b.BuildTable(), u""), LoadOutcome::Loaded);
    }
    TPDFPageTree& Tree() { return *PageTreeOf(Doc); }
};

// Little-endian: the byte at at + 3 becomes the most significant. For example, C4 0E 00 00 reads
// as 3780.
std::uint32_t U32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

TPDFRenderRequest Request(TPage& page, TPDFOutputFormat format, double resolution) {
    TPDFRenderRequest request;
    request.Tree = &page.Tree();
    request.Format = format;
    request.Resolution = resolution;
    return request;
}

// RenderPageToStream returns 1 on success. bmpOut receives the raw file so that header fields can
// be read directly.
TPDFBitmap Render(TPage& page, double resolution, std::string* bmpOut = nullptr) {
    std::string message, stream;
    EXPECT_EQ(RenderPageToStream(Request(page, TPDFOutputFormat::BMP, resolution), 1, stream, message), 1);
    TPDFBitmap bitmap;
    EXPECT_TRUE(TPDFBitmap::LoadFromBMP(stream, bitmap));
    if (bmpOut) *bmpOut = stream;
    return bitmap;
}

} // namespace

// Size is points * resolution / 72. For Letter at 96 dpi that gives 816 x 1056. Rotation by 90 or
// -90 swaps the sides, and 45 leaves them unchanged. A 100.2-point side gives 101 pixels. A
// CropBox larger than the MediaBox yields the media size. A crop outside the media on an axis
// gives 1 pixel there: x from 700 to 900 is past 612, so width 1, while y from 700 to 792 gives
// 92. A zero-width MediaBox gives 1.
TEST(RenderDispatch, SizesRotationAndBoxes) {
    struct Case {
        const char* entries;
        double resolution;
        int width, height;
    } cases[] = {
        {"/MediaBox [0 0 612 792]", 96, 816, 1056},
        {"/MediaBox [0 0 612 792] /Rotate 90", 96, 1056, 816},
        {"/MediaBox [0 0 612 792] /Rotate -90", 72, 792, 612},
        {"/MediaBox [0 0 612 792] /Rotate 45", 72, 612, 792},
        {"/MediaBox [0 0 100.2 50]", 72, 101, 50},
        {"/MediaBox [0 0 612 792] /CropBox [-100 -100 1000 1000]", 72, 612, 792},
        {"/MediaBox [0 0 612 792] /CropBox [10 10 110 60]", 72, 100, 50},
        {"/MediaBox [0 0 612 792] /CropBox [700 800 900 900]", 72, 1, 1},
        {"/MediaBox [0 0 612 792] /CropBox [700 700 900 900]", 72, 1, 92},
        {"/MediaBox [0 0 0 792]", 72, 1, 792},
    };
    for (auto& c : cases) {
        TPage page(c.entries);
        TPDFBitmap b = Render(page, c.resolution);
        EXPECT_EQ(b.Width(), c.width) << c.entries;
        EXPECT_EQ(b.Height(), c.height) << c.entries;
    }
}

TEST(RenderDispatch, WhiteBackgroundRotatedCornerAndResolutionFields) {
    TPage page("/MediaBox [0 0 612 792] /Rotate 90");
    std::string bmp;
    TPDFBitmap b = Render(page, 96, &bmp);
    // The page's top-left corner lands at the bitmap's top-right.
    EXPECT_EQ(b.PixelRGB(b.Width() - 3, 3), 0x000000u);
    EXPECT_EQ(b.PixelRGB(3, 3), 0xFFFFFFu);
    EXPECT_EQ(b.PixelRGB(b.Width() / 2, b.Height() / 2), 0xFFFFFFu);
    // Offsets 38 and 42 of the BMP hold the horizontal and vertical resolution. 3780 pixels per
    // metre is 96 / 0.0254 rounded up.
    EXPECT_EQ(U32(bmp, 38), 3780u);
    EXPECT_EQ(U32(bmp, 42), 3780u);

    // The fields are patched where the BMP starts, not at the start of the stream.
    std::string message, stream = "earlier bytes in the stream";
    const std::size_t start = stream.size();
    ASSERT_EQ(RenderPageToStream(Request(page, TPDFOutputFormat::BMP, 96), 1, stream, message), 1);
    EXPECT_EQ(stream.substr(0, start), "earlier bytes in the stream");
    EXPECT_EQ(U32(stream, start + 38), 3780u);
}

TEST(RenderDispatch, PixelBudgetScalesDown) {
    TPage page("/MediaBox [0 0 612 792]");
    auto saved = PDFLimits();
    // Letter at 600 dpi would be 5100 x 6600, about 33.7 million pixels. Capping at 1,000,000
    // scales this to roughly 880 x 1140, so the width stays above 500.
    PDFLimits().MaxPixels = 1000000;
    std::string message, stream;
    ASSERT_EQ(RenderPageToStream(Request(page, TPDFOutputFormat::BMP, 600), 1, stream, message), 1);
    // The limits are put back right after the render, before the checks.
    PDFLimits() = saved;
    TPDFBitmap b;
    ASSERT_TRUE(TPDFBitmap::LoadFromBMP(stream, b));
    EXPECT_LE(static_cast<std::uint64_t>(b.Width()) * b.Height(), 1000000u);
    EXPECT_GT(b.Width(), 500);
    EXPECT_NE(message.find("too large"), std::string::npos);
}

TEST(RenderDispatch, MetafilesUseTheRoundedSize) {
    // At 72 dpi, 100.2 points becomes 100 pixels in the metafiles, unlike the 101 pixels of the
    // BMP in the size cases.
    TPage page("/MediaBox [0 0 100.2 50]");
    for (TPDFOutputFormat format : {TPDFOutputFormat::WMF, TPDFOutputFormat::EMF}) {
        std::string message, stream;
        ASSERT_EQ(RenderPageToStream(Request(page, format, 72), 1, stream, message), 1);
        ASSERT_GT(stream.size(), 100u);
        if (format == TPDFOutputFormat::WMF) {
            EXPECT_EQ(U32(stream, 0), 0x9AC6CDD7u);
            // Bytes 10 and 11 of the WMF hold a little-endian 16-bit width of 100.
            EXPECT_EQ(static_cast<unsigned char>(stream[10]) | (static_cast<unsigned char>(stream[11]) << 8), 100);
        } else {
            EXPECT_EQ(U32(stream, 16), 99u); // inclusive right edge of 100 pixels
        }
    }
}

TEST(RenderDispatch, FileNamePatterns) {
    struct Case {
        const char16_t* pattern;
        int page;
        const char16_t* name;
    } cases[] = {{u"x%p.png", 2, u"x2.png"},           {u"a.b/page.png", 4, u"a.b/page4.png"},
                 {u"a.b/page", 4, u"a.b/page4"},         {u"out/%p-%p.bmp", 7, u"out/7-7.bmp"},
                 {u"page.tar.gz", 1, u"page.tar1.gz"}};
    // Each %p becomes the page number. Without %p, the number goes before the last dot of the file
    // name itself: "page.tar.gz" becomes "page.tar1.gz". A dot in a folder name such as "a.b" is
    // not taken as an extension, and a name with no dot gets the number appended.
    for (auto& c : cases) EXPECT_EQ(PageFileName(c.pattern, c.page), c.name);
}

TEST(RenderDispatch, FilesPerPageAndWriteFailures) {
    TPage page("/MediaBox [0 0 72 72]");
    auto dir = std::filesystem::temp_directory_path() / ("corvane-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string message;
    TPDFWide pattern = Utf8ToWide((dir / "p%p.bmp").string());
    TPDFRenderRequest request = Request(page, TPDFOutputFormat::BMP, 72);
    request.FilePattern = pattern;
    // Pages 1 to 1 are rendered, and a result of 1 means every file was written.
    EXPECT_EQ(RenderPagesToFiles(request, 1, 1, message), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "p1.bmp"));
    // A folder that does not exist: failure is reported and nothing is left behind.
    TPDFWide bad = Utf8ToWide((dir / "missing" / "p.bmp").string());
    request.FilePattern = bad;
    // In the missing folder the render returns 0 with a "Cannot write" message, and the count
    // below shows that the folder still holds only p1.bmp.
    EXPECT_EQ(RenderPagesToFiles(request, 1, 1, message), 0);
    EXPECT_NE(message.find("Cannot write"), std::string::npos);
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(dir);
}

// A page the tree counts but cannot find (a /Count above its /Kids) is drawn as a blank page
// of the default size: the root's /MediaBox, else Letter. The render succeeds and says so.
TEST(RenderDispatch, UnfindablePageIsDrawnBlank) {
    // The tree declares two pages but lists one kid. The second pass adds a root MediaBox of 200 x
    // -100, which at 36 dpi gives 100 x 50, so the negative height counts by its size. Without a
    // root box, Letter at 36 dpi gives 306 x 396.
    for (bool rootBox : {false, true}) {
        TPdfBuilder b = TPdfBuilder::Minimal("0 g 0 0 50 50 re f");
        b.Set(2, std::string("<< /Type /Pages /Kids [3 0 R] /Count 2 ") +
                     (rootBox ? "/MediaBox [0 0 200 -100] " : "") + ">>");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadDocument(b.BuildTable(), u""), LoadOutcome::Loaded);
        TPDFPageTree* tree = PageTreeOf(doc);
        ASSERT_EQ(tree->PageCountOfTree(), 2);
        ASSERT_EQ(tree->FindPage(2), nullptr);
        TPDFRenderRequest request;
        request.Tree = tree;
        // Format is left at its default, which the BMP load below shows to produce a BMP.
        request.Resolution = 36;
        std::string message, stream;
        ASSERT_EQ(RenderPageToStream(request, 2, stream, message), 1);
        EXPECT_EQ(message, "Page 2 not found; a blank page was drawn.");
        // The blank page also leaves exactly one Page diagnostic on the document.
        EXPECT_EQ(doc.Diagnostics().CountOf(TPDFDiagnostic::Kind::Page), 1u);
        TPDFBitmap bitmap;
        ASSERT_TRUE(TPDFBitmap::LoadFromBMP(stream, bitmap));
        EXPECT_EQ(bitmap.Width(), rootBox ? 100 : 306);
        EXPECT_EQ(bitmap.Height(), rootBox ? 50 : 396);
        for (std::int32_t y = 0; y < bitmap.Height(); y += 7)
            for (std::int32_t x = 0; x < bitmap.Width(); x += 7) ASSERT_EQ(bitmap.PixelRGB(x, y), 0xFFFFFFu);
        // Beyond the count nothing is made up.
        EXPECT_EQ(RenderPageToStream(request, 3, stream, message), 0);
        EXPECT_EQ(message, "Page 3 not found.");
    }
}

// Pages written one after another reuse one page buffer, left white by the BMP writer for the
// next page of the same size: each file must be what the page gives drawn alone (no ink of the
// page before, the white background where a page of another size came between).
TEST(RenderDispatch, PagesOfARangeMatchThePagesDrawnAlone) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
    // The pages are chosen to expose leftovers. Page 1 is solid black and page 2, of the same
    // size, has only a small red square. Page 3 is larger, and page 4 returns to the first size.
    const char* boxes[] = {"[0 0 100 80]", "[0 0 100 80]", "[0 0 120 90]", "[0 0 100 80]"};
    const char* contents[] = {"0 g 0 0 100 80 re f", "1 0 0 rg 10 10 20 20 re f", "0 0 1 rg 0 0 30 30 re f",
                              "0 1 0 rg 70 50 20 20 re f"};
    for (int i = 0; i < 4; ++i) {
        b.Set(3 + i, std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + boxes[i] + " /Contents " +
                         std::to_string(7 + i) + " 0 R >>");
        b.Set(7 + i, TPdfBuilder::Stream("", contents[i]));
    }
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(b.BuildTable(), u""), LoadOutcome::Loaded);
    auto dir = std::filesystem::temp_directory_path() / ("corvane-range-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TPDFRenderRequest request;
    request.Tree = PageTreeOf(doc);
    request.Format = TPDFOutputFormat::BMP;
    request.Resolution = 72;
    std::string message;
    request.FilePattern = Utf8ToWide((dir / "all%p.bmp").string());
    // One call renders pages 1 to 4 into "all" files, then each page is rendered alone into a
    // "one" file. The two files for each page must match byte for byte.
    ASSERT_EQ(RenderPagesToFiles(request, 1, 4, message), 1) << message;
    for (int p = 1; p <= 4; ++p) {
        request.FilePattern = Utf8ToWide((dir / "one%p.bmp").string());
        ASSERT_EQ(RenderPagesToFiles(request, p, p, message), 1) << message;
        std::string all, one;
        ASSERT_TRUE(ReadWholeFileUtf8((dir / ("all" + std::to_string(p) + ".bmp")).string(), all));
        ASSERT_TRUE(ReadWholeFileUtf8((dir / ("one" + std::to_string(p) + ".bmp")).string(), one));
        EXPECT_EQ(all, one) << "page " << p;
    }
    std::filesystem::remove_all(dir);
}
