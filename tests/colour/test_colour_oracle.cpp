// Tint transforms checked against pdftoppm: a page of Separation and DeviceN swatches in
// spaces with an RGB alternate is rendered by poppler, and each swatch's pixel must match
// the colour our spaces compute (within one step of rounding).
#include "colour/VarnelPDFLibraryColorManagement.h"
#include "colour/colour_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace corvane;
using namespace corvane::testing;

namespace {

// One row of swatches on the test page. The same space goes into the page resources and into our
// resource dictionary, and each tint becomes one swatch painted with it.
struct TSwatchSpace {
    std::string Array;  // the colour space array, with the function written inline or as object 100 + row
    std::string Stream; // data of a stream function (empty: the function is inline)
    // Dictionary entries of a stream function, without the brackets and /Length. The loops test
    // this field, not Stream, to decide whether a function object is written and the reference in
    // Array is renumbered.
    std::string StreamDict;
    // Number of operands passed to scn. The rows use 1 or 2, and 2 adds a second operand of 1
    // minus the tint.
    int Components = 1;
};

// A one-page PDF with the objects' offsets in its cross-reference table.
std::string BuildPdf(const std::vector<std::string>& objects) {
    // Objects are numbered from 1 in vector order, so an object's number is its index plus one.
    // objects[0] must therefore be the catalog, which the trailer names as 1 0 R.
    std::string pdf = "%PDF-1.4\n";
    // Byte offset of each object header, taken before the object is appended; the cross-reference
    // table lists them in object order.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // The subsection covers objects 0 to N, and object 0 is the fixed free entry that heads every
    // table.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes: a ten-digit offset, a space, a five-digit
        // generation, a space, the n flag, a space and a newline. For example, offset 9 becomes
        // 0000000009 00000 n.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    // startxref gives the offset of the xref keyword, which was saved before the table was
    // written.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string Stream(const std::string& dict, const std::string& data) {
    // /Length counts only the data bytes; the newline written before endstream lies outside them.
    // An empty dict still yields a dictionary holding /Length.
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

} // namespace

// The centre pixel of every swatch in poppler's rendering must agree with the RGB that our colour
// space list computes for the same operands.
TEST(ColourOracle, TintTransformsMatchPoppler) {
    // std::system returns nonzero when the tool cannot run, which skips the test instead of
    // failing it.
    if (std::system("pdftoppm -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm not installed";
    std::string sampled8;
    // Fifteen bytes: five grid points of three outputs each, matching /Size [5] and the three
    // /Range pairs of row 0.
    for (int v : {0, 255, 40, 255, 128, 0, 90, 30, 200, 10, 220, 60, 255, 0, 255}) sampled8 += static_cast<char>(v);
    // 2 x 3 grid of 8-bit RGB for a two-input function.
    std::string grid;
    // Eighteen bytes: six grid points of three outputs each, as /Size [2 3] of row 5 requires.
    for (int v : {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 40, 40, 40, 200, 100, 50}) grid += static_cast<char>(v);
    // The rows cover an 8-bit sampled function, a calculator, stitching, an exponential, 12-bit
    // samples packed by PackBits and a two-input DeviceN function. Each stream function is
    // referenced as 100 plus its row index.
    const std::vector<TSwatchSpace> spaces = {
        {"[/Separation /S0 /DeviceRGB 100 0 R]", sampled8,
         "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [5] /BitsPerSample 8", 1},
        {"[/Separation /S1 /DeviceRGB 101 0 R]",
         "{ dup 0.5 gt { dup 1 exch sub exch 0 } { dup 2 mul 0.3 } ifelse }",
         "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", 1},
        {"[/Separation /S2 /DeviceRGB << /FunctionType 3 /Domain [0 1] /Bounds [0.4] /Encode [0 1 1 0] "
         "/Functions [<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >> "
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 1 0] /N 1 >>] >>]",
         "", "", 1},
        {"[/Separation /S3 /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0.1 0.2 0.9] /C1 [0.9 0.6 0.1] /N 2 >>]",
         "", "", 1},
        {"[/Separation /S4 /DeviceRGB 104 0 R]", PackBits({0, 4095, 1000, 4095, 0, 3000, 2048, 2048, 0}, 12),
         "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [3] /BitsPerSample 12", 1},
        {"[/DeviceN [/A /B] /DeviceRGB 105 0 R]", grid,
         "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 3] /BitsPerSample 8", 2},
    };
    // Nine columns of tints; 0 and 1 hit the ends of each function's domain.
    const double tints[] = {0, 0.1, 0.25, 0.33, 0.5, 0.62, 0.75, 0.9, 1};
    const int columns = static_cast<int>(std::size(tints));
    const int rows = static_cast<int>(spaces.size());

    // Objects: 1 catalog, 2 pages, 3 page, 4 content, then one per stream function (numbered
    // 100 + row in the arrays; renumbered here).
    std::string content, resources = "<< /ColorSpace <<";
    // Slots 2 and 3 stay empty until the loop has built the resources and content they need;
    // stream functions follow from slot 4.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "", ""};
    for (int r = 0; r < rows; ++r) {
        std::string array = spaces[r].Array;
        if (!spaces[r].StreamDict.empty()) {
            objects.push_back(Stream(spaces[r].StreamDict, spaces[r].Stream));
            std::string ref = std::to_string(100 + r) + " 0 R";
            // The function takes the next object number, which is objects.size() after the push.
            // Row 0 becomes 5 0 R, row 1 becomes 6, row 4 becomes 7 and row 5 becomes 8. Array
            // must contain the text 100+r 0 R exactly.
            array.replace(array.find(ref), ref.size(), std::to_string(objects.size()) + " 0 R");
        }
        resources += " /CS" + std::to_string(r) + " " + array;
        for (int c = 0; c < columns; ++c) {
            content += "/CS" + std::to_string(r) + " cs ";
            std::string t = FormatColorNumber(tints[c]);
            // A two-component row gets the tint and its complement, for example 0.25 then 0.75,
            // and our side passes the same pair.
            content += spaces[r].Components == 2 ? t + " " + FormatColorNumber(1 - tints[c]) : t;
            // A 10 by 10 square at x = 10c, y = 10r in page space. The origin of page space is
            // bottom left, so row 0 lies at the bottom of the page.
            content += " scn " + std::to_string(10 * c) + " " + std::to_string(10 * r) + " 10 10 re f\n";
        }
    }
    resources += " >> >>";
    // The media box is exactly the grid, 90 by 60 points here. At 72 dpi one point is one pixel,
    // which the size checks below rely on.
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(10 * columns) + " " +
                 std::to_string(10 * rows) + "] /Resources " + resources + " /Contents 4 0 R >>";
    objects[3] = Stream("", content);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvane-colour-oracle";
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "swatches.pdf", std::ios::binary);
        out << BuildPdf(objects);
    }
    // With -singlefile, pdftoppm writes out.ppm with no page number in the name, which is the name
    // opened next.
    std::string cmd = "pdftoppm -r 72 -singlefile " + (dir / "swatches.pdf").string() + " " + (dir / "out").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "out.ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Skips the single whitespace byte that ends the header, so the next read starts at the binary
    // pixels.
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(width, 10 * columns);
    ASSERT_EQ(height, 10 * rows);
    std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Three bytes per pixel: 16200 bytes for a 90 by 60 image.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height * 3));

    // Our side: the same spaces through the list, as the interpreter would drive it.
    TFixturePool fx;
    TPDFSimpleColorManager manager;
    TPDFColorSpaceList list(&manager);
    std::string ours = "<< /ColorSpace <<";
    for (int r = 0; r < rows; ++r) {
        // Stream functions are defined under their original numbers 100 + r, so our side uses
        // Array unchanged.
        if (!spaces[r].StreamDict.empty())
            fx.Define(static_cast<std::uint32_t>(100 + r), fx.Stream("<< " + spaces[r].StreamDict + " >>", spaces[r].Stream));
        ours += " /CS" + std::to_string(r) + " " + spaces[r].Array;
    }
    auto* res = fx.Dict(ours + " >> >>");
    int mismatches = 0;
    std::set<std::int32_t> distinct; // guards against a blank page matching blank results
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            TPDFPaintColor fill;
            std::string alternate;
            // The space is resolved by name for each swatch, as the interpreter does on each cs
            // operator.
            fill.ColorSpace = list.ResolveColorSpace("/CS" + std::to_string(r), res);
            TPDFColorOperandList operands;
            operands.Tokens.push_back(FormatColorNumber(tints[c]));
            if (spaces[r].Components == 2) operands.Tokens.push_back(FormatColorNumber(1 - tints[c]));
            list.SetColor(TPDFColorOperator::scn, operands, fill, alternate);
            // The centre of the swatch. PPM rows run from the top, so page row r spans image rows
            // height - 10r - 10 to height - 10r - 1. With height 60, row 0 is sampled at y = 55,
            // and x is 10c + 5.
            const std::size_t x = static_cast<std::size_t>(10 * c + 5), y = static_cast<std::size_t>(height - 10 * r - 5);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * width + x) * 3;
            const int want[3] = {p[0], p[1], p[2]};
            distinct.insert(fill.RGB);
            // fill.RGB holds red in the low byte, then green, then blue in bits 16 to 23.
            const int got[3] = {fill.RGB & 0xFF, (fill.RGB >> 8) & 0xFF, (fill.RGB >> 16) & 0xFF};
            for (int k = 0; k < 3; ++k) {
                // One step of difference is allowed for rounding on either side.
                if (std::abs(want[k] - got[k]) > 1) {
                    ++mismatches;
                    ADD_FAILURE() << "space " << r << " tint " << tints[c] << " component " << k << ": poppler "
                                  << want[k] << ", ours " << got[k];
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The 54 swatches must give more than 30 distinct colours, so a match cannot come from a
    // nearly uniform page.
    EXPECT_GT(distinct.size(), 30u);
    std::filesystem::remove_all(dir);
}

// Grey bases and alternates: Indexed over DeviceGray or CalGray, and Separation and DeviceN with
// a one-output grey alternate, for fill and stroke. DeviceGray is checked against poppler's
// pixels; CalGray, which we read as DeviceGray, against MuPDF's (poppler converts it
// colorimetrically instead).
TEST(ColourOracle, GreyBasesAndAlternatesMatchPeers) {
    if (std::system("pdftoppm -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm not installed";
    // mutool is optional; without it only the CalGray pixel comparisons are skipped.
    const bool haveMutool = std::system("mutool -v > /dev/null 2>&1") == 0;
    // Cal marks a swatch whose base or alternate is CalGray, which selects MuPDF's pixels as the
    // oracle.
    struct TSwatch {
        std::string Array;
        std::string Operand;
        bool Cal;
    };
    const std::string calGray = "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]";
    // A one-output ramp from 1 at tint 0 to 0.1 at tint 1 with exponent 1. Tint 0.3 gives 1 + 0.3
    // x (0.1 - 1) = 0.73.
    const std::string ramp = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.1] /N 1 >>";
    // The Indexed swatches use hival 3 with four lookup bytes, and their operand is the index; the
    // others take a tint.
    const std::vector<TSwatch> swatches = {
        {"[/Indexed /DeviceGray 3 <103080E0>]", "0", false},
        {"[/Indexed /DeviceGray 3 <103080E0>]", "2", false},
        {"[/Indexed " + calGray + " 3 <103080E0>]", "1", true},
        {"[/Indexed " + calGray + " 3 <103080E0>]", "3", true},
        {"[/Separation /Spot /DeviceGray " + ramp + "]", "0.3", false},
        {"[/Separation /Spot " + calGray + " " + ramp + "]", "0.6", true},
        {"[/DeviceN [/Spot] /DeviceGray " + ramp + "]", "0.5", false},
        {"[/DeviceN [/Spot] " + calGray + " " + ramp + "]", "0.8", true},
    };
    // Each swatch is a filled square (top row) and a thick stroked line (bottom row).
    std::string content, resources = "<< /ColorSpace <<";
    // Swatch i occupies the 20-point column starting at x = 20i.
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        const std::string name = "/CS" + std::to_string(i);
        const std::string x = std::to_string(20 * i);
        resources += " " + name + " " + swatches[i].Array;
        // The fill square spans page y 20 to 40, the upper half of the 40-point page.
        content += name + " cs " + swatches[i].Operand + " scn " + x + " 20 20 20 re f\n";
        // A 12-point line at y = 10 covers page y 4 to 16 across the column. It is painted with
        // the stroking colour that CS and SCN set.
        content += name + " CS " + swatches[i].Operand + " SCN 12 w " + x + " 10 m " + std::to_string(20 * i + 20) +
                   " 10 l S\n";
    }
    resources += " >> >>";
    // For eight swatches the page is 160 by 40 points, and so 160 by 40 pixels at 72 dpi.
    const int w = static_cast<int>(20 * swatches.size()), h = 40;
    // All functions here are inline, so the four fixed objects suffice.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " 40] /Resources " + resources +
            " /Contents 4 0 R >>",
        Stream("", content)};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvane-colour-grey";
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "grey.pdf", std::ios::binary);
        out << BuildPdf(objects);
    }
    // Returns an empty string when the command fails or when the PPM header or size does not match
    // the page. The callers treat an empty result as no oracle.
    auto pixelsOf = [&](const std::string& cmd, const std::filesystem::path& ppm) {
        if (std::system(cmd.c_str()) != 0) return std::string();
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int pw = 0, ph = 0, maxval = 0;
        in >> magic >> pw >> ph >> maxval;
        in.get();
        std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return magic == "P6" && pw == w && ph == h && pixels.size() == static_cast<std::size_t>(w * h * 3)
                   ? pixels
                   : std::string();
    };
    const std::string poppler = pixelsOf("pdftoppm -r 72 -singlefile " + (dir / "grey.pdf").string() + " " +
                                             (dir / "out").string(),
                                         dir / "out.ppm");
    ASSERT_FALSE(poppler.empty());
    // Stays empty when mutool is missing or its render fails. mutool picks PPM output from the
    // .ppm extension.
    const std::string mupdf = haveMutool ? pixelsOf("mutool draw -q -r 72 -o " + (dir / "mu.ppm").string() + " " +
                                                        (dir / "grey.pdf").string() + " 2>/dev/null",
                                                    dir / "mu.ppm")
                                         : std::string();

    TFixturePool fx;
    TPDFSimpleColorManager manager;
    TPDFColorSpaceList list(&manager);
    // The arrays are inline, so the page's own resource text serves our side too.
    auto* res = fx.Dict(resources);
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        const std::string& oracle = swatches[i].Cal ? mupdf : poppler;
        for (bool fill : {true, false}) {
            TPDFPaintColor side;
            std::string alternate;
            side.ColorSpace = list.ResolveColorSpace("/CS" + std::to_string(i), res);
            TPDFColorOperandList operands{swatches[i].Operand};
            list.SetColor(fill ? TPDFColorOperator::scn : TPDFColorOperator::SCN, operands, side, alternate);
            const int got[3] = {side.RGB & 0xFF, (side.RGB >> 8) & 0xFF, (side.RGB >> 16) & 0xFF};
            // Every swatch must give a neutral grey strictly between black and white, so a result
            // that fell to black or white fails.
            EXPECT_TRUE(got[0] == got[1] && got[1] == got[2] && got[0] > 0 && got[0] < 255)
                << swatches[i].Array << " gives " << got[0] << " " << got[1] << " " << got[2];
            // When the chosen oracle is empty, only the grey check above applies.
            if (oracle.empty()) continue;
            // Image row 10 lies in the fill square, which covers image rows 0 to 19. Row 30 lies
            // in the stroke band, which covers rows 24 to 35. x is the column centre.
            const std::size_t x = 20 * i + 10, y = fill ? 10 : 30; // rows from the top
            const auto* p = reinterpret_cast<const unsigned char*>(oracle.data()) + (y * w + x) * 3;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], p[k], 1) << swatches[i].Array << " " << swatches[i].Operand
                                             << (fill ? " fill" : " stroke") << " component " << k;
        }
    }
    std::filesystem::remove_all(dir);
}
