// Axial shadings and tiling patterns: pages drawn by us and by pdftoppm, compared with a
// tolerance; the sampling and cell rules; and the bounds a hostile pattern meets.
#include "colour/VarnelPDFLibraryPattern.h"
#include "document/VarnelPDFLibraryDocument.h"
#include "objects/VarnelPDFLibraryNumbers.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "render/VarnelPDFLibraryRenderer.h"
#include "render/RenderTestSupport.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

// A one-page file: page entries, resources, content, and further objects from 10 on.
std::string OnePage(const std::string& page, const std::string& resources, const std::string& content,
                    const std::vector<std::string>& objects = {}) {
    // Objects 1 to 4 are fixed: catalog, page tree, the single page (always object 3, which
    // RenderOurs looks up) and its content stream. Objects 5 to 9 are never set, so callers' own
    // objects start at 10.
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R " + page + " /Resources " + resources + " /Contents 4 0 R >>");
    b.Set(4, TPdfBuilder::Stream("", content));
    // The order of the vector is the object numbering: the first entry becomes object 10 and the
    // second 11. The resources and "10 0 R" or "11 0 R" references in the tests depend on this
    // order.
    for (std::size_t i = 0; i < objects.size(); ++i) b.Set(10 + static_cast<int>(i), objects[i]);
    return b.BuildTable();
}

// Error is empty when the page rendered without complaint. Patterns is how many patterns and
// shadings the renderer still holds after the page, which shows whether a pattern used repeatedly
// was loaded repeatedly.
struct TRendered {
    std::string Error;
    TPDFBitmap Bitmap;
    std::size_t Patterns = 0;
};

// A failed load is only recorded as a failed expectation, so rendering still goes ahead. Every
// field is copied out before the renderer goes out of scope.
TRendered RenderOurs(const std::string& file, double resolution) {
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
    TPDFRenderer r;
    r.PageDictionary = PDFCast<TPDFDictionary>(doc.GetObjectByNumber(3));
    r.Resolution = resolution;
    r.RenderPage();
    TRendered out;
    out.Error = r.ErrorText;
    out.Patterns = r.Patterns().size();
    out.Bitmap = r.Bitmap();
    return out;
}

struct TPixmap {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgb;
};

bool ReadPPM(const std::string& path, TPixmap& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> out.Width >> out.Height >> maxValue;
    // Skips the single whitespace byte after the max value, so the read that follows starts at the
    // first raster byte.
    in.get();
    // Only 8-bit binary RGB is accepted. A missing file makes every extraction fail, which leaves
    // Width at 0.
    if (magic != "P6" || maxValue != 255 || out.Width <= 0 || out.Height <= 0) return false;
    out.Rgb.resize(static_cast<std::size_t>(out.Width) * out.Height * 3);
    in.read(reinterpret_cast<char*>(out.Rgb.data()), static_cast<std::streamsize>(out.Rgb.size()));
    // True only if the whole raster arrived. For example, 200 x 120 needs 72000 bytes, and a
    // shorter file gives false.
    return static_cast<std::size_t>(in.gcount()) == out.Rgb.size();
}

// Holds a scratch directory named after the process id, so concurrent test processes do not share
// files. The destructor deletes the directory and everything in it.
class TOracleDir {
public:
    TOracleDir()
        : Dir(std::filesystem::temp_directory_path() / ("corvane-shading-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(Dir);
    }
    ~TOracleDir() { std::filesystem::remove_all(Dir); }
    // pdftoppm's render of file (with mupdf, mutool's), or an empty pixmap.
    TPixmap Render(const std::string& file, double resolution, bool mupdf = false) {
        // Each call takes a new case number, so a mutool render of the same file does not
        // overwrite pdftoppm's output. Both tools write to the base name plus ".ppm": pdftoppm's
        // -singlefile adds no page suffix, and mutool is given that name with -o.
        const auto pdf = Dir / ("case" + std::to_string(Count) + ".pdf");
        const auto out = Dir / ("case" + std::to_string(Count));
        ++Count;
        TPixmap p;
        if (!WriteFileAtomicallyUtf8(pdf.string(), file)) return p;
        // The resolution is truncated to an integer for the tools. The cases use 72, 100 and 150,
        // so nothing is lost.
        const std::string r = std::to_string(static_cast<int>(resolution));
        if (mupdf)
            corvane::testing::RunTool({"mutool", "draw", "-q", "-r", r, "-c", "rgb", "-o", out.string() + ".ppm",
                                       pdf.string(), "1"});
        else
            corvane::testing::RunTool({"pdftoppm", "-r", r, "-singlefile", pdf.string(), out.string()});
        // ReadPPM's result is not checked here. The caller checks the pixmap's width before using
        // it.
        ReadPPM(out.string() + ".ppm", p);
        return p;
    }

private:
    std::filesystem::path Dir;
    int Count = 0;
};

// Share of pixels with a channel more than 64 apart, and the mean channel difference.
void Compare(const TPDFBitmap& ours, const TPixmap& theirs, double& share, double& mean) {
    // Iterates over the reference's size. Callers assert that both sizes match first, so PixelRGB
    // stays inside our bitmap.
    std::size_t different = 0;
    double sum = 0;
    for (int y = 0; y < theirs.Height; ++y)
        for (int x = 0; x < theirs.Width; ++x) {
            // PixelRGB packs red in the low byte (0x00BBGGRR), which is why the low byte is
            // compared with the PPM's first byte.
            const std::uint32_t c = ours.PixelRGB(x, y);
            const std::uint8_t* p = &theirs.Rgb[(static_cast<std::size_t>(y) * theirs.Width + x) * 3];
            const int d[3] = {std::abs(int(c & 0xFF) - p[0]), std::abs(int((c >> 8) & 0xFF) - p[1]),
                              std::abs(int((c >> 16) & 0xFF) - p[2])};
            // A pixel counts once if any channel is more than 64 apart. For example, (255,0,0)
            // against (200,0,70) has a largest gap of 70, so it counts, and it adds (55+0+70)/3 ≈
            // 41.7 to the mean.
            if (std::max({d[0], d[1], d[2]}) > 64) ++different;
            sum += (d[0] + d[1] + d[2]) / 3.0;
        }
    const double n = double(theirs.Width) * theirs.Height;
    share = different / n;
    mean = sum / n;
}

// An exponential function with N 1, which is linear: red at t = 0 and blue at t = 1.
const std::string kRedBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// Coords are x0 y0 x1 y1. Both ends are extended, and any extra entries go inside the same
// dictionary.
std::string Axial(const std::string& coords, const std::string& extra = "") {
    return "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" + coords + "] /Function " + kRedBlue +
           " /Extend [true true] " + extra + " >>";
}

// A cell of 10 x 10 with a red square of 6, repeated every 20 units.
std::string RedSquareCell(const std::string& extra = "") {
    // A coloured, constant-spacing cell whose square runs from 2 to 8 inside a box of 10. A step
    // of 20 leaves a 10-unit gap after each cell. The extra text, such as a /Matrix, goes into the
    // pattern's stream dictionary.
    return TPdfBuilder::Stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                               "/XStep 20 /YStep 20 /Resources << >> " + extra,
                               "1 0 0 rg 2 2 6 6 re f");
}

} // namespace

// Fixtures drawn over white, with the clip inside the shading's axis: where the Extend
// entries and the opaque cells could differ from the reference, nothing shows. pdftoppm
// puts tiles up to a device pixel below the pattern grid (a fine pattern then differs
// on every edge); mutool puts them on it: a page agrees when it agrees with either.
TEST(ShadingOracle, PagesMatchPdftoppm) {
    // pdftoppm is required. mutool is optional and only serves as a second reference when the
    // first one disagrees.
    if (!corvane::testing::ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
    const bool mupdf = corvane::testing::ToolAvailable("mutool");
    struct Case {
        const char* Name;
        std::string Page, Resources, Content;
        std::vector<std::string> Objects;
        double Resolution;
    };
    const std::string box = "/MediaBox [0 0 200 120]";
    // In the third case the rectangle is filled after a 2x cm, but the shading's coords (40 to
    // 160) stay in page space. In the fifth case the pattern /Matrix shifts the vertical axis up
    // by 20.
    const Case cases[] = {
        {"axial shading painted by sh over a clip", box, "<< /Shading << /Sh1 10 0 R >> >>",
         "q 20 20 160 80 re W n /Sh1 sh Q", {Axial("20 0 180 0")}, 72},
        {"sh under a rotating cm, at 150 dpi", box, "<< /Shading << /Sh1 10 0 R >> >>",
         "q 0.866 0.5 -0.5 0.866 100 10 cm 0 0 80 60 re W n /Sh1 sh Q", {Axial("0 0 80 0")}, 150},
        {"shading pattern fill after cm: pattern space is the page's", box,
         "<< /Pattern << /P1 11 0 R >> >>",
         "q 2 0 0 2 0 0 cm /Pattern cs /P1 scn 20 20 60 30 re f Q",
         {Axial("40 0 160 0"), "<< /Type /Pattern /PatternType 2 /Shading 10 0 R >>"}, 72},
        {"stitched gradient with its joint off the even steps", box, "<< /Shading << /Sh1 10 0 R >> >>",
         "q 20 20 160 80 re W n /Sh1 sh Q",
         {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Extend [true true] /Function "
          "<< /FunctionType 3 /Domain [0 1] /Bounds [0.3] /Encode [0 1 0 1] /Functions [<< /FunctionType 2 "
          "/Domain [0 1] /C0 [1 0 0] /C1 [1 1 0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] "
          "/C1 [0 0 1] /N 1 >>] >> >>"},
         72},
        {"shading pattern with a matrix", box, "<< /Pattern << /P1 11 0 R >> >>",
         "/Pattern cs /P1 scn 20 20 160 80 re f",
         {Axial("0 0 0 80"), "<< /Type /Pattern /PatternType 2 /Shading 10 0 R /Matrix [1 0 0 1 0 20] >>"}, 72},
        {"coloured tiling pattern with gaps between cells", box, "<< /Pattern << /P1 10 0 R >> >>",
         "/Pattern cs /P1 scn 0 0 200 120 re f", {RedSquareCell()}, 72},
        {"coloured tiling pattern at 150 dpi under cm", box, "<< /Pattern << /P1 10 0 R >> >>",
         "q 1.5 0 0 1.5 10 5 cm /Pattern cs /P1 scn 0 0 120 70 re f Q", {RedSquareCell()}, 150},
        {"uncoloured tiling pattern painted green", box,
         "<< /Pattern << /P1 10 0 R >> /ColorSpace << /UP [/Pattern /DeviceRGB] >> >>",
         "/UP cs 0 0.6 0 /P1 scn 10 10 180 100 re f",
         {TPdfBuilder::Stream("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 16 16] "
                              "/XStep 16 /YStep 16 /Resources << >>",
                              "2 2 8 8 re f")},
         72},
        {"tiling pattern with a rotated matrix", box, "<< /Pattern << /P1 10 0 R >> >>",
         "/Pattern cs /P1 scn 0 0 200 120 re f",
         {RedSquareCell("/Matrix [0.866 0.5 -0.5 0.866 30 0]")}, 100},
        {"tiling pattern on a page turned by /Rotate 90", box + " /Rotate 90", "<< /Pattern << /P1 10 0 R >> >>",
         "/Pattern cs /P1 scn 0 0 200 120 re f", {RedSquareCell("/Matrix [1 0 0 1 5 3]")}, 72},
    };
    // One scratch directory serves all the cases and is removed when the test ends.
    TOracleDir oracle;
    for (const Case& c : cases) {
        const std::string file = OnePage(c.Page, c.Resources, c.Content, c.Objects);
        const TPixmap theirs = oracle.Render(file, c.Resolution);
        // An empty reference pixmap means the tool failed, and the ASSERT ends the whole test
        // rather than only this case.
        ASSERT_GT(theirs.Width, 0) << c.Name;
        const TRendered ours = RenderOurs(file, c.Resolution);
        EXPECT_EQ(ours.Error, "") << c.Name;
        // Both sizes must match before Compare, which indexes our bitmap by the reference's size.
        ASSERT_EQ(ours.Bitmap.Width(), theirs.Width) << c.Name;
        ASSERT_EQ(ours.Bitmap.Height(), theirs.Height) << c.Name;
        double share, mean;
        Compare(ours.Bitmap, theirs, share, mean);
        // mutool is consulted only when the pdftoppm comparison misses either bound.
        if (mupdf && (share >= 0.03 || mean >= 8)) {
            const TPixmap second = oracle.Render(file, c.Resolution, true);
            if (second.Width == theirs.Width && second.Height == theirs.Height) {
                double share2, mean2;
                Compare(ours.Bitmap, second, share2, mean2);
                // Keeps whichever reference scores lower on share + mean/100. For example,
                // pdftoppm at share 0.05 and mean 6 scores 0.11, while mutool at 0.01 and 9 scores
                // 0.10, so mutool's figures are kept even though its mean then fails.
                if (share2 + mean2 / 100 < share + mean / 100) share = share2, mean = mean2;
            }
        }
        // A case passes when fewer than 3% of pixels are over 64 apart and the mean channel
        // difference is below 8.
        EXPECT_LT(share, 0.03) << c.Name;
        EXPECT_LT(mean, 8) << c.Name;
    }
}

// ---------------------------------------------------------------- loading shadings

namespace {

// The document, pattern and colour manager are kept together because the pattern's context holds
// the manager's address.
struct TLoaded {
    TPDFDocument Doc;
    std::unique_ptr<TNPLPattern> Pattern;
    TPDFSimpleColorManager Manager;
};

// Loads object 10 of a file holding the given objects from 10 on.
std::unique_ptr<TLoaded> Load(const std::vector<std::string>& objects) {
    // Allocated on the heap so that the manager's address, given to the context below, stays valid
    // after the return.
    auto t = std::make_unique<TLoaded>();
    // An empty page with empty resources: only objects from 10 on matter to these tests.
    EXPECT_EQ(t->Doc.LoadDocument(OnePage("", "<< >>", "", objects), u""), LoadOutcome::Loaded);
    TPDFColorSpaceContext context;
    context.Manager = &t->Manager;
    t->Pattern = std::make_unique<TNPLPattern>(context);
    TPDFObject* obj = t->Doc.GetObjectByNumber(10);
    auto* stream = PDFCast<TPDFStream>(obj);
    // A tiling pattern is a stream, so its dictionary comes from the stream. A shading is a bare
    // dictionary, in which case the stream argument is null.
    t->Pattern->LoadPattern(stream ? stream->Dictionary() : PDFCast<TPDFDictionary>(obj), stream, nullptr);
    return t;
}

} // namespace

TEST(ShadingLoad, AxialSamplesFollowTheFunction) {
    // A type 2 function gives exactly two samples, its two ends. AxisPoints[2] is x1 because the
    // coordinates keep the Coords order x0 y0 x1 y1.
    auto t = Load({Axial("0 0 100 0")});
    const TNPLPattern& p = *t->Pattern;
    ASSERT_EQ(p.BrushKind, TPDFPatternBrush::BrushAxial);
    ASSERT_EQ(p.GradientSamples.size(), 2u);
    EXPECT_DOUBLE_EQ(p.GradientSamples[0].R, 1);
    EXPECT_DOUBLE_EQ(p.GradientSamples[0].B, 0);
    EXPECT_DOUBLE_EQ(p.GradientSamples[1].R, 0);
    EXPECT_DOUBLE_EQ(p.GradientSamples[1].B, 1);
    EXPECT_EQ(p.AxisPoints[2], 100);

    // The domain is where the function is sampled: 0 and 10, not 0 and 1.
    t = Load({"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Domain [0 10] /Function "
              "<< /FunctionType 2 /Domain [0 10] /C0 [0 0 0] /C1 [0.1 0.1 0.1] /N 1 >> >>"});
    // Only two samples again, but now taken at the domain ends 0 and 10.
    ASSERT_EQ(t->Pattern->GradientSamples.size(), 2u);
    EXPECT_DOUBLE_EQ(t->Pattern->GradientSamples[1].G, 1); // 0.1 x 10
    EXPECT_DOUBLE_EQ(t->Pattern->GradientSamples[0].G, 0);

    // A CMYK shading goes through the colour manager.
    t = Load({"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function "
              "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0 0 1] /N 1 >> >>"});
    // If the converter simply used 1 − C, pure cyan would give a green of 1. The value 0.6784
    // shows the manager's conversion was used instead.
    ASSERT_EQ(t->Pattern->BrushKind, TPDFPatternBrush::BrushAxial);
    EXPECT_NEAR(t->Pattern->GradientSamples[0].G, 0.6784, 1e-3);

    // A Separation shading: the tint's colour through its alternate.
    t = Load({"<< /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
              "/C0 [1 1 1] /C1 [0 0.5 0] /N 1 >>] /Coords [0 0 1 0] /Function "
              "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"});
    // Tint 1 runs through the alternate function to (0, 0.5, 0). The green of 128/255 shows the
    // result is held at 8 bits: 0.5 × 255 = 127.5 rounds to 128.
    ASSERT_EQ(t->Pattern->BrushKind, TPDFPatternBrush::BrushAxial);
    EXPECT_NEAR(t->Pattern->GradientSamples[1].G, 128 / 255.0, 1e-9);
    EXPECT_NEAR(t->Pattern->GradientSamples[1].R, 0, 1e-9);
}

TEST(ShadingLoad, StitchedFunctionsKeepTheirJoints) {
    // The Bounds entry 0.3 splits the domain: black rises to full green over [0, 0.3], then falls
    // back to black. Full green exists only at the joint, so the peak check below needs a sample
    // at or next to 0.3.
    auto t = Load({"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 3 "
                   "/Domain [0 1] /Bounds [0.3] /Encode [0 1 0 1] /Functions [<< /FunctionType 2 /Domain [0 1] "
                   "/C0 [0 0 0] /C1 [0 1 0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 0] "
                   "/N 1 >>] >> >>"});
    const auto& s = t->Pattern->GradientSamples;
    ASSERT_GE(s.size(), std::size_t(TNPLPattern::CurvedGradientSamples));
    double peak = 0;
    for (const auto& c : s) peak = std::max(peak, c.G);
    EXPECT_GT(peak, 0.99); // the green joint at 0.3 is among the samples
}

TEST(ShadingLoad, SampleCountsAreTheFunctionsAndBounded) {
    struct Case {
        int Size;
        std::size_t Expected;
    } cases[] = {{256, 256}, {5000, std::size_t(TNPLPattern::MaxGradientSamples)}};
    for (const Case& c : cases) {
        // A sampled function with Size entries, one byte per channel at 8 bits. The count follows
        // Size until it is capped, so 256 stays at 256 while 5000 drops to the maximum.
        const std::string data(static_cast<std::size_t>(c.Size) * 3, '\x40');
        auto t = Load({"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 11 0 R >>",
                       TPdfBuilder::Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [" +
                                               std::to_string(c.Size) + "] /BitsPerSample 8",
                                           data)});
        EXPECT_EQ(t->Pattern->BrushKind, TPDFPatternBrush::BrushAxial) << c.Size;
        EXPECT_EQ(t->Pattern->GradientSamples.size(), c.Expected) << c.Size;
    }
}

TEST(ShadingLoad, WhatIsNotDrawnHasNoBrush) {
    const char* const shadings[] = {
        // gray, radial, function-based: not drawn
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [0] /C1 [1] /N 1 >> >>",
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 10] /Function << /FunctionType 2 /Domain "
        "[0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 1 /ColorSpace /DeviceRGB /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
        "/C1 [0 0 1] /N 1 >> >>",
        // malformed coordinates, an array of functions, outputs that do not fit the space
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [<< /FunctionType 2 /Domain [0 1] "
        "/C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 "
        "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] >>",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [1 0] /C1 [0 1] /N 1 >> >>",
        // a function that fails to evaluate
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [1 0 0] /C1 [0 0 1] /N -1 >> >>",
    };
    // Each of these loads without error but leaves no brush, so painting with it draws nothing.
    for (const char* s : shadings) {
        auto t = Load({s});
        EXPECT_EQ(t->Pattern->BrushKind, TPDFPatternBrush::BrushNone) << s;
    }
}

TEST(ShadingLoad, TilingCellsAndTheirBounds) {
    struct Case {
        const char* Entries;
        bool Usable;
        double StepX, StepY;
    } cases[] = {
        {"/TilingType 1 /BBox [10 10 0 0] /XStep 20 /YStep 30", true, 20, 30},
        {"/TilingType 1 /BBox [0 0 10 8]", true, 10, 8}, // steps default to the box
        {"/TilingType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10", false, 0, 10},
        {"/TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep -5", false, 10, -5},
        {"/TilingType 1 /BBox [5 0 5 10] /XStep 10 /YStep 10", false, 10, 10},
        {"/TilingType 4 /BBox [0 0 10 10] /XStep 10 /YStep 10", false, 0, 0},
    };
    // The cases, in order: a reversed box still gives a usable cell; missing steps take the box's
    // width and height; a zero or negative step, or a box of zero width, makes the cell unusable
    // while the step read is still reported; an unknown TilingType leaves both steps at 0.
    for (const Case& c : cases) {
        // PaintType 1 means the cell's content sets its own colour. The content itself does not
        // affect these checks.
        auto t = Load({TPdfBuilder::Stream(std::string("/PatternType 1 /PaintType 1 ") + c.Entries, "0 0 1 1 re f")});
        EXPECT_EQ(t->Pattern->TilingUsable(), c.Usable) << c.Entries;
        EXPECT_EQ(t->Pattern->StepX, c.StepX) << c.Entries;
        EXPECT_EQ(t->Pattern->StepY, c.StepY) << c.Entries;
    }
}

TEST(ShadingLoad, CellPixelSizes) {
    struct Case {
        double Cw, Ch, Kx, Ky;
        std::uint64_t Budget;
        bool Ok;
        std::int32_t W, H;
    } cases[] = {
        {10, 10, 1, 1, 1u << 30, true, 10, 10},       // 72 dpi, identity
        {5, 5, 1, 1, 1u << 30, true, 50, 50},         // both sides under 10 pixels: tenfold
        {100, 100, 100, 100, 1u << 30, true, 3000, 3000}, // 7200 dpi: the side bound
        {20, 10, 2.5, 2.5, 1u << 30, true, 50, 25},   // ceiling of exact sizes
        {100, 100, 1, 1, 2500 * 4, true, 50, 50},     // the memory budget lowers the resolution
        {1e-9, 1e-9, 1, 1, 1u << 30, true, 1, 1},     // a vanishing step still gives one pixel
        {10, 10, 0, 1, 1u << 30, false, 0, 0},        // a singular matrix: no cell
    };
    // Worked arithmetic for the cases: 20 × 2.5 = 50 and 10 × 2.5 = 25. A budget of 10000 bytes at
    // 4 bytes a pixel allows 2500 pixels, so a 100 x 100 cell becomes 50 x 50. 100 × 100 = 10000
    // pixels a side is capped at 3000.
    for (const Case& c : cases) {
        std::int32_t w = 0, h = 0;
        EXPECT_EQ(ChooseCellPixels(c.Cw, c.Ch, c.Kx, c.Ky, c.Budget, w, h), c.Ok) << c.Cw << " " << c.Kx;
        // When the choice fails, w and h are not checked.
        if (!c.Ok) continue;
        EXPECT_EQ(w, c.W) << c.Cw << " " << c.Kx;
        EXPECT_EQ(h, c.H) << c.Cw << " " << c.Kx;
    }
}

// ---------------------------------------------------------------- on the page

namespace {

// Pixel values are 0x00BBGGRR, so pure red is 0x0000FF.
std::uint32_t Pixel(const TRendered& r, int x, int y) {
    return r.Bitmap.PixelRGB(x, y);
}

} // namespace

TEST(ShadingPage, APatternUsedManyTimesIsLoadedOnce) {
    // Fifty 3 x 3 fills at x = 0, 4, … 196, all with P1, and then one sh. A count of 2 means P1
    // and Sh1 were each loaded once, not 51 times.
    std::string content = "/Pattern cs /P1 scn ";
    for (int i = 0; i < 50; ++i) content += std::to_string(i * 4) + " 0 3 3 re f ";
    content += "/Sh1 sh";
    const TRendered r = RenderOurs(OnePage("/MediaBox [0 0 200 20]",
                                           "<< /Pattern << /P1 10 0 R >> /Shading << /Sh1 11 0 R >> >>", content,
                                           {RedSquareCell(), Axial("0 0 200 0")}),
                                   72);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Patterns, 2u);
}

TEST(ShadingPage, UnknownShadingPaintsNothing) {
    // The page is painted black first, so any paint from the unknown shading would be visible.
    const TRendered r =
        RenderOurs(OnePage("/MediaBox [0 0 20 20]", "<< >>", "0 g 0 0 20 20 re f /Nope sh"), 72);
    EXPECT_EQ(Pixel(r, 10, 10), 0u); // still black: the unknown shading did not paint white
}

TEST(ShadingPage, GapsBetweenSparseCellsStayUnpainted) {
    // Blue underneath, a cell of 10 x 10 every 20 units: the gaps keep the blue.
    const TRendered r = RenderOurs(OnePage("/MediaBox [0 0 40 40]", "<< /Pattern << /P1 10 0 R >> >>",
                                           "0 0 1 rg 0 0 40 40 re f /Pattern cs /P1 scn 0 0 40 40 re f",
                                           {RedSquareCell()}),
                                   72);
    // Rows count down from the top. Pixel (x, y) samples page point (x + 0.5, 39.5 − y), so (25,
    // 15) is (25.5, 24.5), inside the square from 22 to 28 of the cell that starts at 20.
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(Pixel(r, 5, 35), 0x0000FFu);  // inside the first square (row 35 is y = 4.5)
    EXPECT_EQ(Pixel(r, 1, 38), 0xFFFFFFu);  // the cell's own box is opaque white
    EXPECT_EQ(Pixel(r, 15, 35), 0xFF0000u); // the gap: blue (0x00BBGGRR)
    EXPECT_EQ(Pixel(r, 25, 15), 0x0000FFu); // the next cell up and right
}

TEST(ShadingPage, SelfUsingPatternsEndWithoutHanging) {
    // A pattern that names itself, object 10, in its own resources.
    const std::string self = TPdfBuilder::Stream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
        "/Resources << /Pattern << /P1 10 0 R >> >>",
        "1 0 0 rg 0 0 5 5 re f /Pattern cs /P1 scn 0 0 10 10 re f");
    // Two patterns that name each other: A is 10 and uses B (11), and B is 11 and uses A. Together
    // with the self-reference they make the two loops checked below.
    const std::string a = TPdfBuilder::Stream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
        "/Resources << /Pattern << /B 11 0 R >> >>",
        "1 0 0 rg 0 0 5 5 re f /Pattern cs /B scn 5 5 5 5 re f");
    const std::string b = TPdfBuilder::Stream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
        "/Resources << /Pattern << /A 10 0 R >> >>",
        "0 0 1 rg 0 0 5 5 re f /Pattern cs /A scn 5 5 5 5 re f");
    const std::vector<std::vector<std::string>> files = {{self}, {a, b}};
    for (const auto& objects : files) {
        const TRendered r = RenderOurs(
            OnePage("/MediaBox [0 0 40 40]", "<< /Pattern << /P1 10 0 R >> >>",
                    "/Pattern cs /P1 scn 0 0 40 40 re f 0 1 0 rg 30 30 10 10 re f", objects),
            72);
        EXPECT_EQ(r.Error, "");
        // The green square at 30 to 40 is drawn after the pattern fill, so finding it shows the
        // page kept going.
        EXPECT_EQ(Pixel(r, 35, 5), 0x00FF00u); // the page went on after the pattern
        // Pixel (1, 38) is page point (1.5, 1.5), inside the outer cell's red square from 0 to 5.
        EXPECT_EQ(Pixel(r, 1, 38), 0x0000FFu); // the outer cell was drawn
    }
}

// These cases have tiny boxes and steps, steps far smaller than the box, a huge cell and a huge
// matrix. At 300 dpi each must finish and report no error.
TEST(ShadingPage, TinyStepsAndHugeCellsStayBounded) {
    struct Case {
        const char* Entries;
    } cases[] = {
        {"/BBox [0 0 0.0001 0.0001] /XStep 0.0001 /YStep 0.0001"},
        {"/BBox [0 0 1 1] /XStep 1e-30 /YStep 1e-30"},
        {"/BBox [0 0 100000 100000] /XStep 100000 /YStep 100000"},
        {"/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1e6 0 0 1e6 0 0]"},
    };
    for (const Case& c : cases) {
        const TRendered r = RenderOurs(
            OnePage("/MediaBox [0 0 100 100]", "<< /Pattern << /P1 10 0 R >> >>",
                    "/Pattern cs /P1 scn 0 0 100 100 re f",
                    {TPdfBuilder::Stream(std::string("/PatternType 1 /PaintType 1 /TilingType 1 ") + c.Entries,
                                         "1 0 0 rg 0 0 1 1 re f")}),
            300);
        EXPECT_EQ(r.Error, "") << c.Entries;
    }
}

TEST(ShadingPage, UncolouredPatternsTakeEachColourGiven) {
    // More colours than a pattern keeps cells for: every strip still has its own colour.
    std::string content = "/UP cs ";
    // Twice the number of colour cells plus three, so the strips cycle through the pattern's kept
    // cells more than twice.
    const int strips = 2 * static_cast<int>(TNPLPattern::MaxColourCells) + 3;
    for (int i = 0; i < strips; ++i)
        content += PDFNumberText(i * 7 / 255.0, 6) + " 0 0 /P1 scn " + std::to_string(i * 4) + " 0 4 10 re f ";
    const TRendered r = RenderOurs(
        OnePage("/MediaBox [0 0 " + std::to_string(strips * 4) + " 10]",
                "<< /Pattern << /P1 10 0 R >> /ColorSpace << /UP [/Pattern /DeviceRGB] >> >>", content,
                {TPdfBuilder::Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 2 2] /XStep 2 "
                                     "/YStep 2 /Resources << >>",
                                     "0 0 2 2 re f")}),
        72);
    EXPECT_EQ(r.Error, "");
    for (int i = 0; i < strips; ++i) EXPECT_EQ(Pixel(r, i * 4 + 2, 5), static_cast<std::uint32_t>(i * 7)) << i;
}

// The seam the fill paths use: a pattern fill gives the canvas the matrix of the content's
// own space and then the brush; sh gives the current matrix and paints the clip area.
TEST(ShadingPage, FillsHandTheCanvasMatrixAndBrush) {
    // A fixture page is rendered by a renderer that records each canvas call by name and
    // arguments.
    corvane::testing::TPageFixture f;
    const std::string shading = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << "
                                "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    TPDFDictionary* page = f.Page("<< /Type /Page /MediaBox [0 0 100 100] /Resources << /Shading << /S " + shading +
                                      " >> /Pattern << /P << /PatternType 2 /Shading " + shading + " >> >> >> >>",
                                  "2 0 0 2 10 20 cm /Pattern cs /P scn 0 0 5 5 re f /S sh /Nope sh");
    corvane::testing::TRecordingRenderer r;
    r.PageDictionary = page;
    r.Render();
    EXPECT_EQ(r.ErrorText, "");
    // Only four kinds of call are kept. The pattern fill gets the base matrix (flip y on a page
    // 100 high), ignoring cm. sh gets cm composed with the flip: y' = 100 − (2y + 20) = −2y + 80.
    // /Nope sh produces no call at all.
    EXPECT_EQ(corvane::testing::Only(r.Calls, {"SetMatrix", "SetFillPattern", "FillPath", "FillClipWithPattern"}),
              (corvane::testing::TCalls{"SetMatrix 1.000 0.000 0.000 -1.000 0.000 100.000", "SetFillPattern 1",
                                        "FillPath", "SetMatrix 2.000 0.000 0.000 -2.000 10.000 80.000",
                                        "SetFillPattern 1", "FillClipWithPattern"}));
    // P and S stay held until ReleasePageObjects empties the renderer's list.
    EXPECT_EQ(r.Patterns().size(), 2u);
    r.ReleasePageObjects();
    EXPECT_EQ(r.Patterns().size(), 0u);
}
