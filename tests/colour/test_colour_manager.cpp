/*
 * Tests the colour handling of a PDF renderer: CMYK and Lab conversion to packed RGB, number
 * formatting for PostScript text, resolving colour-space operands to names, colour computation in
 * Separation, DeviceN and Indexed spaces, and the colour operators' effect on fill and stroke
 * state. The bench wires a fixture pool, a simple colour manager and a colour-space list together,
 * so a test can load resources, select a space with CS and run an operator with Op, in the order a
 * content-stream reader would. Object-level tests parse a space array directly, with a context
 * pointing at the manager, and then read LastPacked and LastPostScript. Expected colours are built
 * with RGB and compared as hex strings, so failures print readable bytes.
 */
#include "colour/VarnelPDFLibraryColorManagement.h"
#include "colour/colour_fixtures.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Red goes in the low byte, green in the next and blue in the third, the same layout PackRGB
// produces. For example, RGB(0, 0, 255) is 0xFF0000, which the "blue in the high byte" case
// checks.
std::int32_t RGB(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// Comparing hex text instead of raw ints makes a failing EXPECT_EQ show each colour byte. A value
// wider than 24 bits simply prints more digits.
std::string Hex(std::int32_t c) {
    char buf[16];
    // Sixteen bytes fit "0x", up to eight hex digits of any 32-bit unsigned value, and the
    // terminator.
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(c));
    return buf;
}

// A renderer's view: a manager, the list and a fill and a stroke side.
struct TColourBench {
    // Supplies the dictionaries, arrays, streams and numbered objects a test defines; "N 0 R"
    // references resolve against objects registered with Define.
    TFixturePool Fx;
    TPDFSimpleColorManager Manager;
    // The list is given the manager's address, so Manager must be declared before List; members
    // are constructed in declaration order.
    TPDFColorSpaceList List{&Manager};
    TPDFPaintColor Fill, Stroke;
    // Output of SetColor: after a Separation colour it holds the alternate space's name, and the
    // SpecialSpaces test shows a later DeviceN fill clearing it.
    std::string SeparationAlternate;
    // Stays null until UseResources; ResolveColorSpace accepts null resources and still names
    // device spaces.
    TPDFDictionary* Resources = nullptr;

    void UseResources(const std::string& text) { Resources = Fx.Dict(text); }
    // Stores the resolved name on the chosen side, as cs or CS would; SetColor later reads that
    // ColorSpace to decide how many operands sc and scn take and what they mean.
    void CS(const std::string& operand, bool fill = true) {
        (fill ? Fill : Stroke).ColorSpace = List.ResolveColorSpace(operand, Resources);
    }
    void Op(TPDFColorOperator op, std::initializer_list<std::string> operands) {
        TPDFColorOperandList list(operands);
        // Lower-case operators paint the fill side and upper-case ones the stroke side. An
        // operator missing from this list would silently write to Stroke.
        bool fill = op == TPDFColorOperator::g || op == TPDFColorOperator::rg || op == TPDFColorOperator::k ||
                    op == TPDFColorOperator::sc || op == TPDFColorOperator::scn;
        List.SetColor(op, list, fill ? Fill : Stroke, SeparationAlternate);
    }
};

// An exponential tint transform taking tint t to CMYK (0, t, 0, 0). At tint 1 it gives pure
// magenta, which the default manager packs as RGB(236, 0, 140).
const char* kTintCMYK = "<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";

} // namespace

// ---------------------------------------------------------------- conversions

TEST(ColourManager, CMYKPolynomial) {
    // Each case runs on a fresh manager with ExactCMYK set. Exact mode gives ink colours, so k = 1
    // is RGB(35, 31, 32) and not black. The other mode matches (1-c)(1-k) per channel for these
    // cases: c = 0.5, k = 0.5 gives red 0.25 × 255 = 63.75, packed to 64, and green 0.5 × 255 =
    // 127.5, packed to 128.
    struct Case {
        double c, m, y, k;
        bool exact;
        std::int32_t want;
    } cases[] = {
        {0, 0, 0, 1, true, RGB(35, 31, 32)},   {0, 0, 0, 1, false, RGB(0, 0, 0)},
        {1, 0, 0, 0, true, RGB(0, 173, 239)},  {0, 1, 0, 0, true, RGB(236, 0, 140)},
        {0, 0, 1, 0, true, RGB(255, 242, 0)},  {0, 0, 0, 0, true, RGB(255, 255, 255)},
        {1, 1, 1, 1, true, RGB(0, 0, 0)},      {0.5, 0, 0, 0.5, false, RGB(64, 128, 128)},
        {1, 0, 0, 0, false, RGB(0, 255, 255)}, {0, 0, 0, 0.5, false, RGB(128, 128, 128)},
    };
    for (auto& c : cases) {
        TPDFSimpleColorManager m;
        m.ExactCMYK = c.exact;
        double r, g, b;
        m.CMYKToRGB(c.c, c.m, c.y, c.k, r, g, b);
        EXPECT_EQ(Hex(m.PackRGB(r, g, b)), Hex(c.want)) << c.c << " " << c.m << " " << c.y << " " << c.k;
    }
    // A default-constructed manager uses the exact mode, as these values show. The 1e-12 tolerance
    // means the outputs are exactly the four-place figures, not 35/255 = 0.13725…, so the packed
    // bytes come from rounding those figures.
    TPDFSimpleColorManager m;
    double r, g, b;
    m.CMYKToRGB(0, 0, 0, 1, r, g, b);
    EXPECT_NEAR(r, 0.1373, 1e-12);
    EXPECT_NEAR(g, 0.1216, 1e-12);
    EXPECT_NEAR(b, 0.1255, 1e-12);
    m.CMYKToRGB(1, 0, 0, 0, r, g, b);
    EXPECT_NEAR(g, 0.6784, 1e-12);
    EXPECT_NEAR(b, 0.9373, 1e-12);
}

// Inputs are clipped to 0..1 and scaled by 255, with ties going to the even integer: 0.5 gives
// 127.5, which becomes 128; 2.5/255 gives 2.5, which becomes 2; 1.5/255 gives 1.5, which also
// becomes 2. NaN packs as 0.
TEST(ColourManager, PackClipsAndRoundsHalfToEven) {
    TPDFSimpleColorManager m;
    struct Case {
        double r, g, b;
        std::int32_t want;
    } cases[] = {
        {0.5, 0.5, 0.5, 0x808080},        // 127.5 rounds to 128
        {1.5, -2, 0, RGB(255, 0, 0)},     // clipped
        {0, 0, 1, 0xFF0000},              // blue in the high byte
        {std::nan(""), 1, 0, RGB(0, 255, 0)},
        {2.5 / 255, 1.5 / 255, 0, RGB(2, 2, 0)},
    };
    for (auto& c : cases) EXPECT_EQ(Hex(m.PackRGB(c.r, c.g, c.b)), Hex(c.want)) << c.r << " " << c.g << " " << c.b;
}

TEST(ColourManager, LabToRGB) {
    struct Case {
        double L, a, b;
        // Aggregate order, as used again in the Lab-alternate test, is the white point X Y Z
        // followed by the a* min/max and b* min/max. Empty braces take the type's defaults, which
        // clip a* at 127.
        TPDFLabParameters p;
        std::int32_t want;
    } cases[] = {
        {50, 0, 0, {}, RGB(119, 119, 119)},      {100, 0, 0, {}, RGB(255, 255, 255)},
        {0, 0, 0, {}, RGB(0, 0, 0)},             {50, 60, 0, {}, RGB(181, 65, 119)},
        {70, -40, 30, {}, RGB(138, 189, 119)},   {30, 20, -60, {}, RGB(0, 67, 163)},
        {50, 200, 0, {}, RGB(244, 0, 120)},      // a* clipped to 127
        {150, 0, 0, {}, RGB(255, 255, 255)},     // L* clipped to 100
        {50, 0, 0, {0.9642, 1, 0.8249}, RGB(125, 118, 103)},
        {60, 80, 0, {0.9505, 1, 1.089, -50, 50, -50, 50}, RGB(199, 106, 145)},
    };
    for (auto& c : cases) {
        double r, g, b;
        // Conversion and packing are separate steps, so the expected bytes include PackRGB's
        // clipping and rounding.
        PDFLabToRGB(c.L, c.a, c.b, c.p, r, g, b);
        TPDFSimpleColorManager m;
        EXPECT_EQ(Hex(m.PackRGB(r, g, b)), Hex(c.want)) << c.L << " " << c.a << " " << c.b;
    }
}

TEST(ColourManager, FormatColorNumber) {
    struct Case {
        double v;
        const char* want;
    } cases[] = {
        {0, "0"},        {1, "1"},           {0.5, "0.5"},     {-0.125, "-0.125"}, {0.1234, "0.123"},
        {0.9999, "1"},   {-0.0004, "0"},     {12.3, "12.3"},   {0.05, "0.05"},     {0.0005, "0"},
        {0.0015, "0.002"}, {255, "255"},     {std::nan(""), "0"}, {-3, "-3"},
    };
    for (auto& c : cases) EXPECT_EQ(FormatColorNumber(c.v), c.want) << c.v;
}

// ---------------------------------------------------------------- resolution and names

TEST(ColourSpaces, ResolveColorSpaceTable) {
    // The expected names show the rules. ICCBased takes its /Alternate if present; otherwise /N
    // picks the device space (1 for Gray, 3 for RGB, 4 for CMYK), and /N 2 falls back to RGB.
    // CalRGB and CalGray map to their device spaces. A Pattern with a base becomes
    // "Pattern[base]". Anything unknown, non-name, missing or empty yields DeviceRGB.
    TColourBench t;
    // The streams carry only dictionaries because resolution reads nothing but their /N and
    // /Alternate entries.
    t.Fx.Define(10, t.Fx.Stream("<< /N 3 >>", ""));
    t.Fx.Define(11, t.Fx.Stream("<< /N 4 /Alternate /DeviceCMYK >>", ""));
    t.Fx.Define(12, t.Fx.Stream("<< /N 1 >>", ""));
    t.Fx.Define(13, t.Fx.Stream("<< /N 3 /Alternate /CalRGB >>", ""));
    t.Fx.Define(14, t.Fx.Stream("<< /N 2 >>", ""));
    // The /ColorSpace entry is itself an indirect reference, so resolution must follow object 20
    // before looking names up.
    t.UseResources("<< /ColorSpace 20 0 R >>");
    auto* spaces = t.Fx.Dict("<< /ICC3 [/ICCBased 10 0 R] /ICC4 [/ICCBased 11 0 R] /ICC1 [/ICCBased 12 0 R] "
                             "/ICCCal [/ICCBased 13 0 R] /ICC2 [/ICCBased 14 0 R] /Named /DeviceCMYK "
                             "/Gray /DeviceGray /Cal [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
                             "/CalG [/CalGray << /WhitePoint [0.9505 1 1.089] >>] /Pat [/Pattern] "
                             "/UPat [/Pattern /DeviceRGB] /Odd /Foo /Num 5 /Arr [5] >>");
    t.Fx.Define(20, spaces);
    struct Case {
        const char* operand;
        const char* want;
    } cases[] = {
        {"/DeviceRGB", "DeviceRGB"}, {"/DeviceGray", "DeviceGray"}, {"/DeviceCMYK", "DeviceCMYK"},
        {"/Pattern", "Pattern"},     {"/ICC3", "DeviceRGB"},        {"/ICC4", "DeviceCMYK"},
        {"/ICC1", "DeviceGray"},     {"/ICCCal", "CalRGB"},         {"/ICC2", "DeviceRGB"},
        {"/Named", "DeviceCMYK"},    {"/Gray", "DeviceGray"},       {"/Cal", "DeviceRGB"},
        {"/CalG", "DeviceGray"},     {"/Pat", "Pattern"},           {"/UPat", "Pattern[DeviceRGB]"},
        {"/Odd", "DeviceRGB"},       {"/Num", "DeviceRGB"},         {"/Arr", "DeviceRGB"},
        {"/Missing", "DeviceRGB"},   {"", "DeviceRGB"},
    };
    for (auto& c : cases) EXPECT_EQ(t.List.ResolveColorSpace(c.operand, t.Resources), c.want) << c.operand;
    // Without resources a non-device name cannot be looked up and falls back to DeviceRGB.
    EXPECT_EQ(t.List.ResolveColorSpace("/Cal", nullptr), "DeviceRGB");
    // None of these spaces needs a cached object; only Separation, DeviceN, Lab and Indexed spaces
    // add to the count, as the next test shows.
    EXPECT_EQ(t.List.ObjectCount(), 0u);
}

TEST(ColourSpaces, ObjectsAreCachedByColourSpaceNotByName) {
    TColourBench t;
    const std::string sepA = "[/Separation /Spot /DeviceCMYK " + std::string(kTintCMYK) + "]";
    t.Fx.Define(30, t.Fx.Parse(sepA));
    // The page and a form both call their space /CS0, but mean different ones; /CS1 is the
    // page's /CS0 again under another name.
    auto* page = t.Fx.Dict("<< /ColorSpace << /CS0 30 0 R /CS1 30 0 R /L [/Lab << /WhitePoint [0.9642 1 0.8249] >>] "
                           "/N [/DeviceN [/A /B] /DeviceRGB << /FunctionType 4 /Domain [0 1 0 1] >>] "
                           "/I [/Indexed /DeviceRGB 0 <FF0000>] >> >>");
    auto* form = t.Fx.Dict("<< /ColorSpace << /CS0 [/Separation /Other /DeviceGray << /FunctionType 2 "
                           "/Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] >> >>");
    // The returned name is "Separation" plus a decimal id. Ids start at 0x58000000 and grow by one
    // per distinct space object, so the form's space, resolved second, gets 0x58000001.
    std::string pageCS0 = t.List.ResolveColorSpace("/CS0", page);
    std::string formCS0 = t.List.ResolveColorSpace("/CS0", form);
    EXPECT_EQ(pageCS0, "Separation" + std::to_string(0x58000000));
    EXPECT_EQ(formCS0, "Separation" + std::to_string(0x58000001));
    // /CS1 points at the same object 30, so the cache hands back the page's /CS0 entry instead of
    // making a new one.
    EXPECT_EQ(t.List.ResolveColorSpace("/CS1", page), pageCS0);
    EXPECT_EQ(t.List.FindSeparation(pageCS0)->ColorantName, "Spot");
    EXPECT_EQ(t.List.FindSeparation(formCS0)->ColorantName, "Other");
    EXPECT_EQ(t.List.FindDeviceN(pageCS0), nullptr);

    // A million selections of the same spaces create no further objects.
    for (int i = 0; i < 250000; ++i) {
        t.List.ResolveColorSpace("/CS1", page);
        t.List.ResolveColorSpace("/L", page);
        t.List.ResolveColorSpace("/N", page);
        t.List.ResolveColorSpace("/I", page);
    }
    // Five objects exist in total: the two Separations plus one each for Lab, DeviceN and Indexed,
    // however often the spaces are selected.
    EXPECT_EQ(t.List.ObjectCount(), 5u);
    std::string lab = t.List.ResolveColorSpace("/L", page);
    // rfind with position 0 only matches at the start, so this checks the "Lab" prefix.
    EXPECT_EQ(lab.rfind("Lab", 0), 0u);
    ASSERT_NE(t.List.FindLab(lab), nullptr);
    EXPECT_EQ(t.List.FindLab(lab)->WhitePoint[2], 0.8249);
    EXPECT_NE(t.List.FindDeviceN(t.List.ResolveColorSpace("/N", page)), nullptr);
    EXPECT_NE(t.List.FindIndexed(t.List.ResolveColorSpace("/I", page)), nullptr);

    // Names that do not decode give nothing.
    for (const char* bad : {"Separation", "Separation12", "Separation1476395008x", "Separation99999999999999999999",
                            "Lab1476395008", "DeviceN1476395009"})
        EXPECT_EQ(t.List.FindSeparation(bad) || t.List.FindLab(bad) || t.List.FindDeviceN(bad), false) << bad;

    // Releasing empties the cache and restarts the ids, so the form's space, resolved afresh, now
    // takes 0x58000000.
    t.List.ReleasePageObjects();
    EXPECT_EQ(t.List.ObjectCount(), 0u);
    EXPECT_EQ(t.List.FindSeparation(pageCS0), nullptr);
    EXPECT_EQ(t.List.ResolveColorSpace("/CS0", form), "Separation" + std::to_string(0x58000000));
}

// ---------------------------------------------------------------- Separation and DeviceN

TEST(ColourSpaces, SeparationThroughTintTransforms) {
    struct Case {
        const char* name;
        std::string array;
        double tint;
        std::int32_t want;
        std::string text;
    } cases[] = {
        {"cmyk", "[/Separation /Spot /DeviceCMYK " + std::string(kTintCMYK) + "]", 1, RGB(236, 0, 140),
         "0 1 0 0 (Spot) findcmykcustomcolor 1 setcustomcolor"},
        {"cmyk half", "[/Separation /Spot /DeviceCMYK " + std::string(kTintCMYK) + "]", 0.5, RGB(246, 128, 197),
         "0 1 0 0 (Spot) findcmykcustomcolor 0.5 setcustomcolor"},
        {"rgb", "[/Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /Range [0 1 0 1 0 1] /C0 [1 1 1] "
                "/C1 [1 0 0] /N 1 >>]",
         0.5, RGB(255, 128, 128), "1 0.5 0.5 setrgbcolor"},
        {"rgb unclipped outputs", "[/Separation /X /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] "
                                  "/C1 [2 -1 0.5] /N 1 >>]",
         1, RGB(255, 0, 128), "2 -1 0.5 setrgbcolor"},
        {"gray", "[/Separation /G /DeviceGray << /FunctionType 2 /Domain [0 1] /Range [0 1] /C0 [1] /C1 [0] /N 1 >>]",
         0.25, RGB(191, 191, 191), "0.75 0.75 0.75 setrgbcolor"},
        {"calculator", "[/Separation /P /DeviceCMYK 40 0 R]", 1, RGB(236, 0, 140),
         "0 1 0 0 (P) findcmykcustomcolor 1 setcustomcolor"},
        {"icc alternate", "[/Separation /Q [/ICCBased 41 0 R] << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] "
                          "/C1 [0 0 1] /N 1 >>]",
         1, RGB(0, 0, 255), "0 0 1 setrgbcolor"},
        // A stitching tint transform without /Range: its evaluation says how many outputs.
        {"stitching without range", "[/Separation /S /DeviceCMYK << /FunctionType 3 /Domain [0 1] /Bounds [0.5] "
                                    "/Encode [0 1 0 1] /Functions [" + std::string(kTintCMYK) + " " +
                                        std::string(kTintCMYK) + "] >>]",
         1, RGB(236, 0, 140), "0 1 0 0 (S) findcmykcustomcolor 1 setcustomcolor"},
        {"stitching just past the domain", "[/Separation /S /DeviceCMYK << /FunctionType 3 /Domain [0 1] /Bounds "
                                           "[0.5] /Encode [0 1 0 1] /Functions [" + std::string(kTintCMYK) + " " +
                                               std::string(kTintCMYK) + "] >>]",
         1.0001, RGB(236, 0, 140), "0 1 0 0 (S) findcmykcustomcolor 1 setcustomcolor"},
        {"no function", "[/Separation /None /DeviceCMYK]", 1, 0, "0.5 setgray"},
        {"two inputs", "[/Separation /T /DeviceRGB << /FunctionType 2 /Domain [0 1 0 1] /C0 [0 0 0] /C1 [1 1 1] "
                       "/N 1 >>]",
         1, 0, "0.5 setgray"},
        {"outputs that do not fit", "[/Separation /U /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] "
                                    "/C1 [1 1 1] /N 1 >>]",
         1, 0, "0.5 setgray"},
        {"calgray", "[/Separation /G [/CalGray << /WhitePoint [0.9505 1 1.089] >>] << /FunctionType 2 /Domain [0 1] "
                    "/C0 [1] /C1 [0] /N 1 >>]",
         0.25, RGB(191, 191, 191), "0.75 0.75 0.75 setrgbcolor"},
        {"All is just a name", "[/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] "
                               "/N 1 >>]",
         1, 0, "0 0 0 setrgbcolor"},
    };
    // Each case gets a fresh bench. Object 40 is a calculator program that turns tint t into 0 t 0
    // 0, magenta on a CMYK alternate. Object 41 is a three-component ICC stream, so the "icc
    // alternate" case converts as RGB.
    for (auto& c : cases) {
        TColourBench t;
        t.Fx.Define(40, t.Fx.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>",
                                    "{ 0 exch 0 0 }"));
        t.Fx.Define(41, t.Fx.Stream("<< /N 3 >>", ""));
        TPDFSeparationColorSpace sep;
        TPDFColorSpaceContext ctx;
        ctx.Manager = &t.Manager;
        // Parsing straight from an array bypasses the list's cache; the context only needs the
        // manager for conversions.
        sep.Parse(t.Fx.Array(c.array), ctx);
        // CMYK alternates write the full-tint CMYK and the tint into setcustomcolor, so the
        // half-tint case still prints "0 1 0 0" while its RGB comes from (0, 0.5, 0, 0). RGB
        // alternates print raw outputs such as 2 and -1, while the packed value is clipped. Grey
        // prints as three equal RGB values. An input past the domain is clipped, so 1.0001 prints
        // "1". A missing function, a wrong input count or an output count that does not fit the
        // alternate gives 0 and "0.5 setgray".
        ComputeSeparation(sep, c.tint);
        EXPECT_EQ(Hex(sep.LastPacked), Hex(c.want)) << c.name;
        EXPECT_EQ(sep.LastPostScript, c.text) << c.name;
    }
}

TEST(ColourSpaces, SeparationWithLabAlternateUsesItsOwnWhitePoint) {
    TColourBench t;
    auto* array = t.Fx.Array("[/Separation /L [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -50 50] >>] "
                             "<< /FunctionType 2 /Domain [0 1] /C0 [100 0 0] /C1 [60 80 0] /N 1 >>]");
    TPDFColorSpaceContext ctx;
    ctx.Manager = &t.Manager;
    TPDFSeparationColorSpace sep;
    // The alternate is a Lab space with a D50 white point and a ±50 range, so the full-tint output
    // (60, 80, 0) has its a* clipped to 50.
    sep.Parse(array, ctx);
    ComputeSeparation(sep, 1);
    const std::int32_t fresh = sep.LastPacked;
    double r, g, b;
    PDFLabToRGB(60, 80, 0, TPDFLabParameters{0.9642, 1, 0.8249, -50, 50, -50, 50}, r, g, b);
    EXPECT_EQ(Hex(fresh), Hex(t.Manager.PackRGB(r, g, b)));
    // Whatever Lab colour the manager converted last does not leak in.
    TPDFLabColorSpace other;
    other.WhitePoint = {0.5, 1, 0.5};
    other.Range = {-1, 1, -1, 1};
    // ComputeLab writes the space's parameters into the manager's Lab state. The following
    // recompute proves the Separation's Lab alternate converts with its own parameters and does
    // not read that shared state.
    ComputeLab(other, 10, 1, 1, t.Manager);
    ComputeSeparation(sep, 1);
    EXPECT_EQ(Hex(sep.LastPacked), Hex(fresh));
    EXPECT_EQ(t.Manager.Lab.Xw, 0.5); // the Lab space's own colour stays in the manager
}

TEST(ColourSpaces, DeviceNThroughTintTransforms) {
    struct Case {
        const char* name;
        std::string array;
        std::vector<double> components;
        std::int32_t want;
        std::string text;
    } cases[] = {
        {"cmyk", "[/DeviceN [/Cyan /Spot] /DeviceCMYK << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] "
                 ">> ]",
         {1, 0}, RGB(255, 242, 0), "0 0 1 0 ([Cyan,Spot]) findcmykcustomcolor 1 0 setcustomcolor"},
        {"rgb", "[/DeviceN [/A /B] /DeviceRGB 50 0 R]", {0.25, 0.5}, RGB(64, 128, 0), "0.25 0.5 0 setrgbcolor"},
        {"lab", "[/DeviceN [/A] [/Lab << /WhitePoint [0.9505 1 1.089] >>] << /FunctionType 2 /Domain [0 1] "
                "/C0 [100 0 0] /C1 [50 0 0] /N 1 >>]",
         {1}, RGB(119, 119, 119), "0.466 0.466 0.466 setrgbcolor"},
        // A one-output grey alternate gives that grey.
        {"gray alternate", "[/DeviceN [/A] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]",
         {0.25}, RGB(191, 191, 191), "0.75 0.75 0.75 setrgbcolor"},
        {"calgray alternate", "[/DeviceN [/A] [/CalGray << /WhitePoint [0.9505 1 1.089] >>] << /FunctionType 2 "
                              "/Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]",
         {0.75}, RGB(64, 64, 64), "0.25 0.25 0.25 setrgbcolor"},
        {"gray alternate, two outputs", "[/DeviceN [/A] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1 1] "
                                        "/C1 [0 0] /N 1 >>]",
         {0.5}, 0, "0.5 setgray"},
        {"input count differs", "[/DeviceN [/A /B /C] /DeviceRGB 50 0 R]", {1, 1, 1}, 0, "0.5 setgray"},
        {"non-names skipped", "[/DeviceN [/A 5 /B] /DeviceRGB << /FunctionType 4 /Domain [0 1 0 1 0 1] "
                              "/Range [0 1 0 1 0 1] >>]",
         {0, 1, 0}, RGB(0, 255, 0), "0 1 0 setrgbcolor"},
    };
    // Object 50 takes two inputs and pushes a 0, so the "rgb" case 0.25 0.5 becomes 0.25 0.5 0,
    // packed as RGB(64, 128, 0). With three colorants it no longer matches its two-input domain
    // and the case fails to the grey fallback.
    for (auto& c : cases) {
        TColourBench t;
        t.Fx.Define(50, t.Fx.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 0 }"));
        TPDFDeviceNColorSpace space;
        TPDFColorSpaceContext ctx;
        ctx.Manager = &t.Manager;
        space.Parse(t.Fx.Array(c.array), ctx);
        ComputeDeviceN(space, c.components);
        EXPECT_EQ(Hex(space.LastPacked), Hex(c.want)) << c.name;
        EXPECT_EQ(space.LastPostScript, c.text) << c.name;
    }
}

TEST(ColourSpaces, DeviceNCacheIsBounded) {
    TColourBench t;
    TPDFColorSpaceContext ctx;
    ctx.Manager = &t.Manager;
    TPDFDeviceNColorSpace space;
    space.Parse(t.Fx.Array("[/DeviceN [/A] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] "
                           "/N 1 >>]"),
                ctx);
    // Colorant names are stored as one bracketed, comma-separated string, the same form used in
    // the findcmykcustomcolor text.
    EXPECT_EQ(space.ColorantNames, "[A]");
    EXPECT_EQ(space.ColorantCount, 1);
    // Fifteen hundred distinct components, 0.00 to 14.99, each add a cache entry, yet the count
    // never passes 1001, so the cache must drop entries once it is full.
    for (int i = 0; i < 1500; ++i) {
        ComputeDeviceN(space, {i * 0.01});
        EXPECT_LE(space.CacheCount(), 1001u);
    }
    // 0.5 was first computed at i = 50. Whether or not it survived the cache bound, the text and
    // the packed 127.5, which becomes 0x80, are both set.
    ComputeDeviceN(space, {0.5}, true); // cached or not, the text is there
    EXPECT_EQ(space.LastPostScript, "0.5 0.5 0.5 setrgbcolor");
    EXPECT_EQ(Hex(space.LastPacked), Hex(0x808080));
}

// ---------------------------------------------------------------- Indexed

TEST(ColourSpaces, IndexedLookups) {
    // An index above HighIndex is clamped to HighIndex. An entry that lies wholly or partly
    // outside the table, or a table that is missing or has a negative HighIndex, gives 0. Entry
    // size follows the base space: three bytes for RGB, CalRGB and three-component ICC, one byte
    // for grey and one-component ICC, four bytes for CMYK.
    struct Case {
        const char* name;
        std::string array;
        int index;
        std::int32_t want;
    } cases[] = {
        {"rgb string", "[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]", 1, RGB(0, 255, 0)},
        {"rgb string last", "[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]", 2, RGB(0, 0, 255)},
        {"above HighIndex takes the last entry", "[/Indexed /DeviceRGB 1 <FF000000FF000000FF>]", 2, RGB(0, 255, 0)},
        {"calrgb base", "[/Indexed [/CalRGB << >>] 0 <102030>]", 0, RGB(0x10, 0x20, 0x30)},
        {"cmyk stream", "[/Indexed /DeviceCMYK 1 60 0 R]", 1, RGB(236, 0, 140)},
        {"cmyk stream first", "[/Indexed /DeviceCMYK 1 60 0 R]", 0, RGB(35, 31, 32)},
        {"gray base", "[/Indexed /DeviceGray 1 <00C0>]", 1, RGB(0xC0, 0xC0, 0xC0)},
        {"gray base first", "[/Indexed /DeviceGray 1 <40C0>]", 0, RGB(0x40, 0x40, 0x40)},
        {"calgray base", "[/Indexed [/CalGray << /WhitePoint [0.9505 1 1.089] >>] 2 <001020>]", 2,
         RGB(0x20, 0x20, 0x20)},
        {"gray short table", "[/Indexed /DeviceGray 9 <0010>]", 5, 0},
        {"lab base is white", "[/Indexed [/Lab << >>] 0 <000000>]", 0, 0xFFFFFF},
        {"icc rgb base", "[/Indexed [/ICCBased 61 0 R] 1 <000000102030>]", 1, RGB(0x10, 0x20, 0x30)},
        {"icc gray base", "[/Indexed [/ICCBased 62 0 R] 1 <0080>]", 1, RGB(0x80, 0x80, 0x80)},
        // HighIndex far beyond the table: nothing is read outside it.
        {"short table", "[/Indexed /DeviceRGB 255 <FF0000>]", 200, 0},
        {"partial entry", "[/Indexed /DeviceRGB 255 <FF0000FF00>]", 1, 0},
        {"negative HighIndex", "[/Indexed /DeviceRGB -1 <FF0000>]", 0, 0},
        {"no table", "[/Indexed /DeviceRGB 3]", 1, 0},
    };
    for (auto& c : cases) {
        TColourBench t;
        // The length argument is needed because the data contains zero bytes, which would end a
        // plain C string early. At four bytes per DeviceCMYK entry, these eight bytes hold entries
        // 0 and 1.
        t.Fx.Define(60, t.Fx.Stream("<< >>", std::string("\x00\x00\x00\xff\x00\xff\x00\x00", 8)));
        t.Fx.Define(61, t.Fx.Stream("<< /N 3 >>", ""));
        t.Fx.Define(62, t.Fx.Stream("<< /N 1 >>", ""));
        TPDFColorSpaceContext ctx;
        ctx.Manager = &t.Manager;
        TPDFIndexedColorSpace space;
        space.Parse(t.Fx.Array(c.array), ctx);
        EXPECT_EQ(Hex(ComputeIndexed(space, c.index, t.Manager)), Hex(c.want)) << c.name;
    }
}

TEST(ColourSpaces, LookupStreamsAreReadBetweenTheHooks) {
    TColourBench t;
    auto* lookup = t.Fx.Define(70, t.Fx.Stream("<< >>", "\x01\x02\x03"));
    std::vector<std::string> calls;
    // Both hooks capture calls by reference; the bench and the vector live until the test ends, so
    // the captures stay valid.
    t.List.Context.BeforeStreamRead = [&](TPDFStream* s, const TPDFIndRef* r) {
        calls.push_back("before " + std::to_string(r->TargetNumber));
        EXPECT_EQ(s, lookup);
    };
    t.List.Context.AfterStreamRead = [&](TPDFStream*, const TPDFIndRef* r) {
        calls.push_back("after " + std::to_string(r->TargetNumber));
    };
    t.UseResources("<< /ColorSpace << /I [/Indexed /DeviceRGB 0 70 0 R] >> >>");
    t.CS("/I");
    t.Op(TPDFColorOperator::sc, {"0"});
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(1, 2, 3)));
    // Each hook fires exactly once, around the single read of the lookup stream, and receives the
    // referenced object's number.
    EXPECT_EQ(calls, (std::vector<std::string>{"before 70", "after 70"}));
}

// ---------------------------------------------------------------- operators

TEST(ColourOperators, DeviceOperators) {
    struct Case {
        TPDFColorOperator op;
        std::initializer_list<std::string> operands;
        std::int32_t want;
        const char* text;
        const char* space;
    } cases[] = {
        {TPDFColorOperator::g, {"0.5"}, 0x808080, "0.5 setgray", "DeviceGray"},
        {TPDFColorOperator::g, {"1.5"}, 0xFFFFFF, "1.5 setgray", "DeviceGray"},
        {TPDFColorOperator::g, {}, 0, "0 setgray", "DeviceGray"},
        {TPDFColorOperator::rg, {"1", "0", "0"}, RGB(255, 0, 0), "1 0 0 setrgbcolor", "DeviceRGB"},
        {TPDFColorOperator::rg, {"0", "0", "1"}, RGB(0, 0, 255), "0 0 1 setrgbcolor", "DeviceRGB"},
        // Lenient operands: "+5" reads 0, "1e3" reads 1, "--.5" reads -0.5.
        {TPDFColorOperator::rg, {"+5", "1e3", "--.5"}, RGB(0, 255, 0), "0 1 -0.5 setrgbcolor", "DeviceRGB"},
        {TPDFColorOperator::k, {"0", "0", "0", "1"}, RGB(35, 31, 32), "0 0 0 1 setcmykcolor", "DeviceCMYK"},
        {TPDFColorOperator::k, {"0", "1", "0", "0"}, RGB(236, 0, 140), "0 1 0 0 setcmykcolor", "DeviceCMYK"},
        {TPDFColorOperator::G, {"0.25"}, RGB(64, 64, 64), "0.25 setgray", "DeviceGray"},
        {TPDFColorOperator::RG, {"0.2", "0.4", "0.6"}, RGB(51, 102, 153), "0.2 0.4 0.6 setrgbcolor", "DeviceRGB"},
        {TPDFColorOperator::K, {"1", "0", "0", "0"}, RGB(0, 173, 239), "1 0 0 0 setcmykcolor", "DeviceCMYK"},
    };
    for (auto& c : cases) {
        TColourBench t;
        t.Op(c.op, c.operands);
        // Fill or stroke is chosen by the same case test as the bench, so each expectation reads
        // the side the operator wrote.
        bool fill = c.op == TPDFColorOperator::g || c.op == TPDFColorOperator::rg || c.op == TPDFColorOperator::k;
        TPDFPaintColor& side = fill ? t.Fill : t.Stroke;
        EXPECT_EQ(Hex(side.RGB), Hex(c.want)) << c.text;
        EXPECT_EQ(side.PostScript, c.text);
        EXPECT_EQ(side.ColorSpace, c.space);
    }
    TColourBench t;
    // k keeps its four operands on the fill side, for use by later CMYK output.
    t.Op(TPDFColorOperator::k, {"0.1", "0.2", "0.3", "0.4"});
    EXPECT_EQ(t.Fill.CMYK, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
    t.Op(TPDFColorOperator::K, {"1", "1", "1", "1"});
    EXPECT_EQ(t.Stroke.CMYK, (std::array<double, 4>{0, 0, 0, 0})); // strokes keep no CMYK
    // sc in a device space reads that space's operands.
    t.CS("/DeviceRGB");
    t.Op(TPDFColorOperator::sc, {"0", "1", "0"});
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(0, 255, 0)));
}

TEST(ColourOperators, SpecialSpaces) {
    TColourBench t;
    t.Fx.Define(80, t.Fx.Stream("<< /N 3 /Alternate /CalRGB >>", ""));
    t.UseResources("<< /ColorSpace << /Sep [/Separation /Spot /DeviceCMYK " + std::string(kTintCMYK) +
                   "] /SepRGB [/Separation /R /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] "
                   "/N 1 >>] /DN [/DeviceN [/A /B] /DeviceRGB << /FunctionType 4 /Domain [0 1 0 1] "
                   "/Range [0 1 0 1 0 1] >> ] /Idx [/Indexed /DeviceRGB 1 <FF000000FF00>] "
                   "/Lab [/Lab << /WhitePoint [0.9505 1 1.089] >>] /ICC [/ICCBased 80 0 R] >> >>");
    // A CMYK-alternate Separation records its alternate name and stores the transform's CMYK
    // outputs on the fill side.
    t.CS("/Sep");
    t.Op(TPDFColorOperator::scn, {"1"});
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(236, 0, 140)));
    EXPECT_EQ(t.Fill.PostScript, "0 1 0 0 (Spot) findcmykcustomcolor 1 setcustomcolor");
    EXPECT_EQ(t.SeparationAlternate, "DeviceCMYK");
    EXPECT_EQ(t.Fill.CMYK, (std::array<double, 4>{0, 1, 0, 0}));

    t.CS("/SepRGB", false);
    t.Op(TPDFColorOperator::SCN, {"1"});
    EXPECT_EQ(Hex(t.Stroke.RGB), Hex(RGB(255, 0, 0)));
    EXPECT_EQ(t.SeparationAlternate, "DeviceRGB"); // set by strokes too

    t.CS("/DN");
    t.Op(TPDFColorOperator::sc, {"0.25", "0.5"}); // pops two components, last first
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(0, 64, 128))); // the empty program leaves 0 0.25 0.5
    EXPECT_EQ(t.SeparationAlternate, ""); // every fill clears it

    t.CS("/Idx");
    t.Op(TPDFColorOperator::sc, {"257.9"}); // truncated, low 8 bits: 1
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(0, 255, 0)));
    EXPECT_EQ(t.Fill.PostScript, "0 1 0 setrgbcolor");
    t.Op(TPDFColorOperator::sc, {"-255.5"}); // -255 -> low 8 bits 1
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(0, 255, 0)));

    t.CS("/Lab");
    t.Op(TPDFColorOperator::sc, {"50", "0", "0"});
    // The D65 white point here gives the same grey as the default-parameter case in the LabToRGB
    // test.
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(119, 119, 119)));

    // An ICC space standing for CalRGB is not a space the operators know: colour unchanged.
    t.CS("/ICC");
    EXPECT_EQ(t.Fill.ColorSpace, "CalRGB");
    t.Op(TPDFColorOperator::sc, {"1", "1", "1"});
    // Still the Lab grey from before, because sc in a CalRGB space leaves RGB untouched.
    EXPECT_EQ(Hex(t.Fill.RGB), Hex(RGB(119, 119, 119)));
    // g selects DeviceGray again.
    t.Op(TPDFColorOperator::g, {"0"});
    EXPECT_EQ(t.Fill.ColorSpace, "DeviceGray");
    EXPECT_EQ(t.Fill.RGB, 0);
}

TEST(ColourOperators, Patterns) {
    TColourBench t;
    // The bench's address serves only as a distinct non-null pointer compared for equality; it is
    // never used as a pattern.
    TNPLPattern* const found = reinterpret_cast<TNPLPattern*>(&t); // any distinct address
    std::vector<std::string> asked;
    // The lookup receives the name operand with its slash, and the test records every request to
    // check when lookups happen.
    t.List.OnFindPattern = [&](const std::string& name) -> TNPLPattern* {
        asked.push_back(name);
        return name == "/P1" ? found : nullptr;
    };
    t.UseResources("<< /ColorSpace << /UP [/Pattern /DeviceRGB] >> >>");
    t.CS("/Pattern");
    t.Fill.RGB = 0x123456;
    t.Op(TPDFColorOperator::scn, {"/P1"});
    EXPECT_EQ(t.Fill.ColorSpace, "Pattern:/P1");
    EXPECT_EQ(t.Fill.Pattern, found);
    // A found pattern leaves the earlier RGB untouched; only a failed lookup paints white.
    EXPECT_EQ(t.Fill.RGB, 0x123456);
    t.Op(TPDFColorOperator::scn, {"/P2"});
    EXPECT_EQ(t.Fill.ColorSpace, "Pattern:/P2");
    EXPECT_EQ(t.Fill.Pattern, nullptr);
    EXPECT_EQ(t.Fill.RGB, 0xFFFFFF); // not found: white
    // An uncoloured pattern space: components stay on the stack, the name is on top.
    t.CS("/UP");
    EXPECT_EQ(t.Fill.ColorSpace, "Pattern[DeviceRGB]");
    t.Op(TPDFColorOperator::scn, {"1", "0", "0", "/P1"});
    EXPECT_EQ(t.Fill.ColorSpace, "Pattern[DeviceRGB]:/P1");
    EXPECT_EQ(t.Fill.Pattern, found);
    // A Pattern space without a chosen pattern paints white.
    t.CS("/Pattern");
    t.Fill.RGB = 0;
    t.Op(TPDFColorOperator::sc, {"0.5"});
    EXPECT_EQ(t.Fill.RGB, 0xFFFFFF);
    // sc in a Pattern space with no name operand sets white without consulting OnFindPattern, so
    // only three lookups were made.
    EXPECT_EQ(asked, (std::vector<std::string>{"/P1", "/P2", "/P1"}));
    // Any colour operator drops the pattern.
    t.Fill.Pattern = found;
    t.Op(TPDFColorOperator::rg, {"0", "0", "0"});
    EXPECT_EQ(t.Fill.Pattern, nullptr);
}

TEST(ColourOperators, TintFaultsLeaveSetColor) {
    TColourBench t;
    t.UseResources("<< /ColorSpace << /S [/Separation /X /DeviceGray << /FunctionType 4 /Domain [0 1] "
                   "/Range [0 1] >>] >> >>");
    auto* s = PDFCast<TPDFArray>(t.Resources->GetDictionary("ColorSpace")->GetValue("S"));
    // Item 3 is the tint transform. Swapping in a program that divides by zero makes evaluation
    // fail at colour time rather than at parse time.
    s->ReplaceItem(3, t.Fx.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 0 div }"));
    t.CS("/S");
    // The evaluation error escapes SetColor as EPDFError instead of becoming the "0.5 setgray"
    // fallback used for transforms that are malformed at parse time.
    EXPECT_THROW(t.Op(TPDFColorOperator::sc, {"1"}), EPDFError);
}
