/*
 * Checks the four PDF function kinds that CreateFunction builds: exponential (type 2), stitching
 * (type 3), sampled (type 0) and calculator (type 4). Each test parses a dictionary or stream into
 * a TFixturePool, builds a function from it and compares Eval's outputs with numbers worked out by
 * hand. The inputs include malformed, oversized and self-referencing ones, which must still
 * evaluate to defined values or throw EPDFError. The helpers below wrap a PostScript program into
 * a type 4 stream and compare output vectors. One calculator test runs Ghostscript over the same
 * programs and takes its printed results as the expected values.
 */
#include "colour/VarnelPDFLibraryFunctions.h"
#include "colour/colour_fixtures.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The sizes must match before any element is compared. ASSERT_EQ returns only from this helper, so
// the calling test goes on.
void ExpectValues(const std::vector<double>& got, const std::vector<double>& want, const std::string& what,
                  double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " output " << i;
}

// Builds a type 4 stream whose domain and range are so wide that clipping never touches an
// operator's result; for example, 2147483644 lies far inside ±1e10. The program text is used as
// given, braces included.
std::unique_ptr<TPDFFunction> Calculator(TFixturePool& fx, const std::string& program, int inputs = 1,
                                         int outputs = 1) {
    std::string domain, range;
    for (int i = 0; i < inputs; ++i) domain += " -1000000 1000000";
    for (int i = 0; i < outputs; ++i) range += " -10000000000 10000000000";
    auto* s = fx.Stream("<< /FunctionType 4 /Domain [" + domain + "] /Range [" + range + "] >>", program);
    return CreateFunction(s);
}

// Wraps the program in braces and declares one input per value in `in` and a single output. at(0)
// throws std::out_of_range when Eval returns no outputs.
double Calc(const std::string& program, std::vector<double> in = {}) {
    TFixturePool fx;
    auto f = Calculator(fx, "{ " + program + " }", static_cast<int>(in.size()), 1);
    EXPECT_NE(f, nullptr);
    return Eval(*f, in).at(0);
}

} // namespace

// ---------------------------------------------------------------- creation

TEST(Functions, CreateFunctionKinds) {
    TFixturePool fx;
    // The text to parse, and whether CreateFunction is expected to return a function for it.
    struct Case {
        std::string text;
        bool built;
    } cases[] = {
        {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", true},
        {"<< /FunctionType 1 /Domain [0 1] >>", false},
        {"<< /FunctionType 5 /Domain [0 1] >>", false},
        {"<< /FunctionType 2.5 /Domain [0 1] >>", false},
        {"<< /Domain [0 1] >>", false},
        {"[/FunctionType 2]", false},
        {"<< /FunctionType 7 0 R /Domain [0 1] /N 1 >>", true}, // resolved type
    };
    // Object 7 is the integer 2, so the /FunctionType reference in the last case resolves to a
    // valid type.
    fx.Define(7, fx.Parse("2"));
    for (auto& c : cases) EXPECT_EQ(CreateFunction(fx.Parse(c.text)) != nullptr, c.built) << c.text;
    EXPECT_EQ(CreateFunction(nullptr), nullptr);
    // Through a reference.
    fx.Define(9, fx.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>"));
    // A reference to a dictionary object builds a function just as the dictionary does.
    auto f = CreateFunction(fx.Parse("9 0 R"));
    ASSERT_NE(f, nullptr);
    // With no /Range, the two-element C0 and C1 set the output count.
    EXPECT_EQ(f->OutputCount(), 2);
}

// ---------------------------------------------------------------- type 2

TEST(Functions, ExponentialTable) {
    // Each component follows C0 + x^N (C1 - C0). The second case gives 0.2 + 0.25 x 0.8 = 0.4 and
    // 1 + 0.25 x (0 - 1) = 0.75.
    struct Case {
        std::string dict;
        double x;
        std::vector<double> want;
    } cases[] = {
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>", 0.25, {0.25, 0, 0}},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0.2 1] /C1 [1 0] /N 2 >>", 0.5, {0.4, 0.75}},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", 0.3, {0.3}}, // default C0 [0] C1 [1]
        // The input is not clipped and neither are the outputs.
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C0 [0] /C1 [1] /N 1 >>", 2, {2}},
        // /Range decides the output count; missing C values count as 0.
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /C0 [0.5] /C1 [1] /N 1 >>", 1, {1, 0}},
        {"<< /FunctionType 2 /Domain [-1 1] /C0 [0] /C1 [1] /N 3 >>", -0.5, {-0.125}},
    };
    // A fresh pool for each case.
    for (auto& c : cases) {
        TFixturePool fx;
        auto f = CreateFunction(fx.Parse(c.dict));
        ASSERT_NE(f, nullptr) << c.dict;
        ExpectValues(Eval(*f, {c.x}), c.want, c.dict);
    }
}

// N 0.5 at a negative input and N -1 at zero have no real result, and evaluating them throws
// EPDFError. At 0.5, N -1 gives 1/0.5 = 2.
TEST(Functions, ExponentialArithmeticFaultsThrow) {
    TFixturePool fx;
    auto root = CreateFunction(fx.Parse("<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>"));
    EXPECT_THROW(Eval(*root, {-0.25}), EPDFError);
    auto inverse = CreateFunction(fx.Parse("<< /FunctionType 2 /Domain [-1 1] /N -1 >>"));
    EXPECT_THROW(Eval(*inverse, {0}), EPDFError);
    ExpectValues(Eval(*inverse, {0.5}), {2}, "1/x");
}

// ---------------------------------------------------------------- type 3

TEST(Functions, StitchingAtBoundaries) {
    TFixturePool fx;
    // Sub-function 0 gives e, sub-function 1 gives 10 + e, so the output shows both choices.
    auto f = CreateFunction(fx.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                                     "/Functions [ << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
                                     "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [11] /N 1 >> ] >>"));
    ASSERT_NE(f, nullptr);
    // OutputCount reports only what /Range declares, although Eval still returns a value.
    EXPECT_EQ(f->OutputCount(), 0); // no /Range
    // At 0.6 the upper interval [0.5, 1] maps onto Encode [0 1] as (0.6 - 0.5)/0.5 = 0.2, giving
    // 10.2. NaN evaluates to 0, the value at x = 0.
    struct Case {
        double x, want;
    } cases[] = {
        {0, 0},        {0.25, 0.5},  {0.5, 1},  // a bound selects the lower interval, e = Encode[1]
        {0.6, 10.2},   {1, 11},                 //
        {1.0001, 11},  {-0.5, 0},    {7, 11},   // clipped to the domain before choosing
        {std::nan(""), 0},
    };
    for (auto& c : cases) ExpectValues(Eval(*f, {c.x}), {c.want}, "x=" + std::to_string(c.x));
}

TEST(Functions, StitchingEncodeAndDegenerateIntervals) {
    TFixturePool fx;
    // Bounds [0.2 0.2] leave the second interval empty. At 0.1 the first interval [0, 0.2] maps
    // onto the reversed pair 1 0, giving 1 - 0.5 = 0.5. At 0.6 the third interval [0.2, 1] maps
    // onto 0 2 as 0.4/0.8 x 2 = 1.
    auto f = CreateFunction(fx.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.2 0.2] /Encode [1 0 5 6 0 2] "
                                     "/Functions [ << /FunctionType 2 /Domain [0 1] /N 1 >> "
                                     "<< /FunctionType 2 /Domain [0 1] /N 1 >> "
                                     "<< /FunctionType 2 /Domain [0 1] /N 1 >> ] >>"));
    ASSERT_NE(f, nullptr);
    ExpectValues(Eval(*f, {0.1}), {0.5}, "reversed encode");
    ExpectValues(Eval(*f, {0.2}), {0}, "bound of the first interval");
    ExpectValues(Eval(*f, {0.6}), {1}, "third interval");
    // /Encode shorter than the functions: the missing pair is 0 1.
    auto g = CreateFunction(fx.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1] "
                                     "/Functions [ << /FunctionType 2 /Domain [0 1] /N 1 >> "
                                     "<< /FunctionType 2 /Domain [0 1] /N 1 >> ] >>"));
    // At 0.75 the second interval [0.5, 1] maps onto the default pair as 0.5.
    ExpectValues(Eval(*g, {0.75}), {0.5}, "default pair");
    // An entry that is not a function gives no outputs in its interval.
    auto h = CreateFunction(fx.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                                     "/Functions [ << /FunctionType 2 /Domain [0 1] /N 1 >> 42 ] >>"));
    EXPECT_TRUE(Eval(*h, {0.75}).empty());
    ExpectValues(Eval(*h, {0.25}), {0.5}, "usable interval");
}

TEST(Functions, StitchingThatListsItselfIsBounded) {
    TFixturePool fx;
    // Object 5 lists itself as its first function. Building it must end, and the entry that refers
    // back gives no outputs in its interval.
    fx.Define(5, fx.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                          "/Functions [5 0 R << /FunctionType 2 /Domain [0 1] /N 1 >>] >>"));
    auto f = CreateFunction(fx.Parse("5 0 R"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(Eval(*f, {0.25}).empty());
    ExpectValues(Eval(*f, {0.75}), {0.5}, "other interval");

    // Each level lists the next twice: without a bound, 2^40 functions would be built.
    for (std::uint32_t n = 100; n < 140; ++n)
        fx.Define(n, fx.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" +
                              std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) + " 0 R] >>"));
    // Object 140 ends the chain, so each level would reach a real function if the build went all
    // the way down.
    fx.Define(140, fx.Parse("<< /FunctionType 2 /Domain [0 1] /N 1 >>"));
    auto deep = CreateFunction(fx.Parse("100 0 R"));
    ASSERT_NE(deep, nullptr);
    // StepHint stays within the library's limit however many functions the chain would expand to.
    EXPECT_LE(deep->StepHint(), PDFLimits().MaxFunctionSteps);
    (void)Eval(*deep, {0.3}); // defined, whatever the cut-off leaves
}

// ---------------------------------------------------------------- type 0

TEST(Functions, SampledEdgeCase) {
    TFixturePool fx;
    // Two samples, 0 and 255, over [0 1]. /Decode takes /Range's values here, so the midpoint
    // interpolates to 0.5. StepHint matches the sample count here, 2, and 5 in the next test.
    auto f = CreateFunction(fx.Stream("<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 /Range [0 1] >>",
                                      std::string("\x00\xff", 2)));
    ASSERT_NE(f, nullptr);
    ExpectValues(Eval(*f, {0.5}), {0.5}, "midpoint");
    EXPECT_EQ(f->StepHint(), 2);
}

TEST(Functions, SampledGridPointsAndBetween) {
    TFixturePool fx;
    // Five samples 0 64 128 192 255 over [0 1].
    auto f = CreateFunction(fx.Stream("<< /FunctionType 0 /Domain [0 1] /Size [5] /BitsPerSample 8 /Range [0 255] "
                                      "/Decode [0 255] >>",
                                      std::string("\x00\x40\x80\xc0\xff", 5)));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->StepHint(), 5);
    // Values between grid points are linear: 0.9375 lies at grid position 3.75, so 192 + 0.75 x 63
    // = 239.25.
    struct Case {
        double x, want;
    } cases[] = {
        {0, 0}, {0.25, 64}, {0.5, 128}, {0.75, 192}, {1, 255},   // grid points
        {0.125, 32}, {0.625, 160}, {0.9375, 239.25},            // between them
        {-3, 0}, {2, 255},                                     // clipped to the domain
    };
    for (auto& c : cases) ExpectValues(Eval(*f, {c.x}), {c.want}, "x=" + std::to_string(c.x));
}

TEST(Functions, SampledEveryBitsPerSample) {
    for (int bits : {1, 2, 4, 8, 12, 16, 24, 32}) {
        // top is the largest sample for the width, 1 for one bit and up to 2^32 - 1. The shift is
        // done in 64 bits, so 32 bits does not overflow.
        const std::uint64_t top = (std::uint64_t(1) << bits) - 1;
        // Three grid points, two outputs each: (0, top), (top, 0), (top/2, 1).
        std::vector<std::uint64_t> samples = {0, top, top, 0, top / 2, 1};
        TFixturePool fx;
        auto f = CreateFunction(fx.Stream("<< /FunctionType 0 /Domain [0 2] /Size [3] /BitsPerSample " +
                                              std::to_string(bits) + " /Range [0 1 0 1] >>",
                                          PackBits(samples, bits)));
        ASSERT_NE(f, nullptr);
        const double m = static_cast<double>(top);
        std::string what = "bits " + std::to_string(bits);
        ExpectValues(Eval(*f, {0}), {0, 1}, what);
        ExpectValues(Eval(*f, {1}), {1, 0}, what);
        // The third point decodes over /Range [0 1] as sample/top; for 8 bits that is 127/255 and
        // 1/255. An input of 0.5 falls halfway between (0, top) and (top, 0).
        ExpectValues(Eval(*f, {2}), {std::floor(m / 2) / m, 1 / m}, what);
        ExpectValues(Eval(*f, {0.5}), {0.5, 0.5}, what);
    }
}

TEST(Functions, SampledTwoInputsEncodeDecode) {
    TFixturePool fx;
    // Grid 2 x 2, input 0 varies fastest: s(0,0)=0 s(1,0)=100 s(0,1)=200 s(1,1)=250.
    std::string data("\x00\x64\xc8\xfa", 4);
    auto f = CreateFunction(fx.Stream("<< /FunctionType 0 /Domain [0 1 0 1] /Size [2 2] /BitsPerSample 8 "
                                      "/Range [0 255] /Decode [0 255] >>",
                                      data));
    ASSERT_NE(f, nullptr);
    // (0.5, 0.5) averages all four corners: (0 + 100 + 200 + 250)/4 = 137.5. The last case
    // interpolates along input 0 first, giving 25 and 212.5, then weights those by input 1.
    struct Case {
        double x, y, want;
    } cases[] = {
        {0, 0, 0}, {1, 0, 100}, {0, 1, 200}, {1, 1, 250}, {0.5, 0, 50}, {0.5, 1, 225}, {0.5, 0.5, 137.5},
        {0.25, 0.75, 0.75 * (200 + 0.25 * 50) + 0.25 * 25},
    };
    for (auto& c : cases) ExpectValues(Eval(*f, {c.x, c.y}), {c.want}, std::to_string(c.x) + "," + std::to_string(c.y));
    // /Encode reverses input 0, /Decode maps the samples onto [1 0].
    auto g = CreateFunction(fx.Stream("<< /FunctionType 0 /Domain [0 1 0 1] /Size [2 2] /BitsPerSample 8 "
                                      "/Range [0 1] /Encode [1 0 0 1] /Decode [1 0] >>",
                                      data));
    // /Encode sends input 0 = 0 to grid index 1, so (0, 0) reads s(1,0) = 100, decoded onto [1 0]
    // as 1 - 100/255. (1, 1) reads s(0,1) = 200.
    ExpectValues(Eval(*g, {0, 0}), {1 - 100 / 255.0}, "encode");
    ExpectValues(Eval(*g, {1, 1}), {1 - 200 / 255.0}, "encode");
}

TEST(Functions, SampledHostileShapesStayBounded) {
    // A shape the sampled function must still evaluate without reading past its data, with one
    // input and the expected outputs.
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        double x;
        std::vector<double> want;
    } cases[] = {
        // Without /BitsPerSample every output is the low end of /Decode.
        {"no bits", "<< /FunctionType 0 /Domain [0 1] /Size [2] /Range [0 1] /Decode [0.25 1] >>", "\xff\xff", 1,
         {0.25}},
        {"bits 40", "<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 40 /Range [0 1] >>", "\xff\xff", 1,
         {0}},
        // A huge grid over two bytes: missing samples read as 0, nothing outside the data.
        {"huge size", "<< /FunctionType 0 /Domain [0 1] /Size [1000000000000] /BitsPerSample 8 /Range [0 1] >>",
         "\xff\xff", 0, {1}},
        {"huge size end", "<< /FunctionType 0 /Domain [0 1] /Size [1000000000000] /BitsPerSample 8 /Range [0 1] >>",
         "\xff\xff", 1, {0}},
        // Three bytes hold one 16-bit sample; the rest read as 0.
        {"short data", "<< /FunctionType 0 /Domain [0 1] /Size [4] /BitsPerSample 16 /Range [0 1] >>",
         std::string("\xff\xff\xff", 3), 0, {1}},
        {"short data end", "<< /FunctionType 0 /Domain [0 1] /Size [4] /BitsPerSample 16 /Range [0 1] >>",
         std::string("\xff\xff\xff", 3), 1.0 / 3, {0}},
        {"no data", "<< /FunctionType 0 /Domain [0 1] /Size [3] /BitsPerSample 8 /Range [0 1] >>", "", 0.5, {0}},
        {"negative size", "<< /FunctionType 0 /Domain [0 1] /Size [-5] /BitsPerSample 8 /Range [0 1] >>", "\xff",
         0.7, {1}},
    };
    for (auto& c : cases) {
        TFixturePool fx;
        auto f = CreateFunction(fx.Stream(c.dict, c.data));
        ASSERT_NE(f, nullptr) << c.name;
        ExpectValues(Eval(*f, {c.x}), c.want, c.name);
    }
}

TEST(Functions, SampledManyInputsAreBounded) {
    // 40 inputs would need 2^40 corner reads per evaluation: the function reads none.
    std::string domain, size;
    // Forty inputs, each with domain 0 1 and two grid points.
    for (int i = 0; i < 40; ++i) {
        domain += " 0 1";
        size += " 2";
    }
    TFixturePool fx;
    auto f = CreateFunction(fx.Stream("<< /FunctionType 0 /Domain [" + domain + "] /Size [" + size +
                                          "] /BitsPerSample 8 /Range [0 1] /Decode [0.5 1] >>",
                                      std::string(1024, '\xff')));
    ASSERT_NE(f, nullptr);
    std::vector<double> in(40, 0.5);
    // The output is the low end of /Decode, 0.5, which is what the function gives when it reads no
    // sample.
    ExpectValues(Eval(*f, in), {0.5}, "unusable grid");
    // 12 inputs are fine: 4096 corners.
    domain.clear();
    size.clear();
    for (int i = 0; i < 12; ++i) {
        domain += " 0 1";
        size += " 2";
    }
    auto g = CreateFunction(fx.Stream("<< /FunctionType 0 /Domain [" + domain + "] /Size [" + size +
                                          "] /BitsPerSample 8 /Range [0 1] >>",
                                      std::string(4096, '\xff')));
    std::vector<double> half(12, 0.5);
    // 2^12 = 4096 corners of one byte each, all 0xff, so the interpolated output is 1.
    ExpectValues(Eval(*g, half), {1}, "12 inputs");
}

// ---------------------------------------------------------------- type 4

TEST(Functions, CalculatorEdgeCases) {
    TFixturePool fx;
    // Domain and range are both [0 1]. 0.8 x 2 = 1.6 is clipped to 1. -0.5 is doubled to -1 before
    // clipping to 0, which shows the input itself is not clipped.
    auto f = CreateFunction(
        fx.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 2 mul }"));
    ASSERT_NE(f, nullptr);
    ExpectValues(Eval(*f, {0.8}), {1}, "output clipped");
    ExpectValues(Eval(*f, {-0.5}), {0}, "input not clipped, output clipped");
    ExpectValues(Eval(*f, {0.3}), {0.6}, "inside");
}

TEST(Functions, CalculatorOperators) {
    // The program without braces (Calc adds them), its input values and the expected single
    // output.
    struct Case {
        const char* program;
        std::vector<double> in;
        double want;
    } cases[] = {
        {"3 4 add", {}, 7},          {"3 4 sub", {}, -1},         {"3 4 mul", {}, 12},
        {"3 4 div", {}, 0.75},       {"-7 2 idiv", {}, -3},       {"7 -2 idiv", {}, -3},
        {"-7 2 mod", {}, -1},        {"7 -2 mod", {}, 1},         {"7.4 2.6 idiv", {}, 2},
        {"2.5 neg", {}, -2.5},       {"-2.5 abs", {}, 2.5},       {"2.1 ceiling", {}, 3},
        {"-2.1 ceiling", {}, -2},    {"2.9 floor", {}, 2},        {"-2.1 floor", {}, -3},
        {"2.5 round", {}, 2},        {"3.5 round", {}, 4},        {"-2.5 round", {}, -2},
        {"2.7 truncate", {}, 2},     {"-2.7 truncate", {}, -2},   {"2.5 cvi", {}, 2},
        {"3.5 cvi", {}, 4},          {"2.25 cvr", {}, 2.25},      {"16 sqrt", {}, 4},
        {"30 sin", {}, 0.5},         {"180 sin", {}, 0},          {"-90 sin", {}, -1},
        {"60 cos", {}, 0.5},         {"90 cos", {}, 0},           {"1 1 atan", {}, 45},
        {"0 -1 atan", {}, 180},      {"-1 0 atan", {}, 270},      {"1 0 atan", {}, 90},
        {"-1 1 atan", {}, 315},      {"2 10 exp", {}, 1024},      {"-2 3 exp", {}, -8},
        {"4 0.5 exp", {}, 2},        {"1 ln", {}, 0},             {"1000 log", {}, 3},
        {"3 3 eq", {}, 1},           {"3 4 eq", {}, 0},           {"3 4 ne", {}, 1},
        {"4 3 gt", {}, 1},           {"3 3 gt", {}, 0},           {"3 3 ge", {}, 1},
        {"3 4 lt", {}, 1},           {"4 4 le", {}, 1},           {"12 10 and", {}, 8},
        {"12 10 or", {}, 14},        {"12 10 xor", {}, 6},        {"true not", {}, -2},
        {"5 not", {}, -6},           {"true false and", {}, 0},   {"true false or", {}, 1},
        {"5 -1 bitshift", {}, 2},    {"1 4 bitshift", {}, 16},    {"-8 -1 bitshift", {}, 2147483644},
        {"1 31 bitshift", {}, -2147483648.0}, {"1 40 bitshift", {}, 0}, {"true", {}, 1},
        {"false", {}, 0},            {"1 2 pop", {}, 1},          {"1 2 exch", {}, 1},
        {"1 2 exch pop", {}, 2},     {"3 dup add", {}, 6},        {"1 2 2 copy add add add", {}, 6},
        {"1 2 3 2 index", {}, 1},    {"1 2 3 0 index", {}, 3},    {"1 2 3 3 1 roll", {}, 2},
        {"1 2 3 3 -1 roll", {}, 1},  {"1 2 3 3 1 roll pop pop", {}, 3},
        {"1 2 3 3 4 roll", {}, 2},   {"0.75 0.5 gt { 7 } if", {}, 7},
        {"5 0.25 0.5 gt { 7 } if", {}, 5},
        {"0.75 0.5 gt { 1 } { 2 } ifelse", {}, 1}, {"0.25 0.5 gt { 1 } { 2 } ifelse", {}, 2},
        {"1.4 { 9 } if", {}, 9},     {"1.6 { 9 } { 8 } ifelse", {}, 8},
        {"1 { 2 { 3 } { 4 } ifelse } { 5 } ifelse", {}, 4},
        {"1 { 1 { 3 } { 4 } ifelse } { 5 } ifelse", {}, 3},
        {"dup mul", {3}, 9},         {"exch sub", {1, 5}, 4},
        // Lenient numbers: "+1" reads 0, an exponent ends the number, signs repeat.
        {"+1", {}, 0},               {"1e3", {}, 1},              {"--2", {}, -2},  {".5", {}, 0.5},
        // Underflow reads 0; index and copy out of range stay defined.
        {"add", {}, 0},              {"5 index", {}, 0},          {"1 9 copy add", {}, 2},
        {"exch", {}, 0},             {"dup", {}, 0},              {"-3 copy 4", {}, 4},
    };
    // Some worked cases. -7 2 mod gives -1 because the remainder takes the dividend's sign. true
    // not gives -2, the bitwise not of 1. -8 -1 bitshift treats -8 as the 32-bit 0xFFFFFFF8 and
    // shifts it right to 0x7FFFFFFC = 2147483644. 1 2 3 3 4 roll equals a roll by 1, which leaves
    // 3 1 2 with 2 on top.
    for (auto& c : cases) EXPECT_NEAR(Calc(c.program, c.in), c.want, 1e-9) << c.program;
}

// Ghostscript runs the same programs, and each result it prints becomes the expected value for
// Calc.
TEST(Functions, CalculatorAgainstGhostscript) {
    // PostScript itself as the oracle, for the operators whose meaning both share.
    if (std::system("gs --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ghostscript not installed";
    const char* programs[] = {
        "3 4 add", "3.5 1.25 sub", "3 4 mul", "3 4 div", "-7 2 idiv", "7 -2 mod", "-2.5 abs", "-2.1 ceiling",
        "-2.1 floor", "2.7 truncate", "16 sqrt", "30 sin", "123 sin", "60 cos", "-200 cos", "1 1 atan",
        "0 -1 atan", "-1 1 atan", "-3 -4 atan", "2 10 exp", "-2 3 exp", "10 ln", "1000 log", "3 4 le",
        "12 10 and", "12 10 xor", "5 not", "1 4 bitshift", "5 -1 bitshift", "1 2 3 3 1 roll", "1 2 3 3 -2 roll",
        "1 2 3 1 index", "1 2 2 copy add add add", "0.5 0.25 gt { 7 } { 8 } ifelse", "true { 2 } if",
    };
    // One ghostscript run over a script file prints one line per program.
    std::string script = "/Show { dup type /booleantype eq { { 1 } { 0 } ifelse } if 30 string cvs print (\\n) print } def\n";
    // Each program is followed by Show, which turns a boolean into 1 or 0 and prints the top value
    // on its own line. Output line i therefore belongs to program i.
    for (const char* p : programs) script += std::string(p) + " Show\n";
    // mkstemp replaces the XXXXXX and opens the file, giving the script a unique path.
    char path[] = "/tmp/corvane-calc-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The whole script must go out in one write call; otherwise the test stops.
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    // stderr is merged into the pipe, so a Ghostscript error shows up in the output that the
    // assertions below report.
    FILE* pipe = popen(("gs -q -dNODISPLAY -dNOSAFER -dBATCH " + std::string(path) + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    // pclose waits for gs to exit.
    pclose(pipe);
    unlink(path);
    // pos advances one line per program through the collected output.
    std::size_t pos = 0;
    for (const char* p : programs) {
        std::size_t end = output.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << "gs output ended before " << p << ": " << output;
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        // strtod reads the number that Show printed; a line that is not a number reads as 0.
        double want = std::strtod(line.c_str(), nullptr);
        // The tolerance is relative above 1, for example 0.01024 for 1024, because cvs prints
        // reals with limited precision.
        EXPECT_NEAR(Calc(p), want, 1e-5 * std::max(1.0, std::fabs(want))) << p << " gs: " << line;
    }
}

TEST(Functions, CalculatorOutputsPopInOrder) {
    TFixturePool fx;
    // Three pushed values come out as outputs 1, 2 and 3, bottom of the stack first.
    auto f = Calculator(fx, "{ 1 2 3 }", 1, 3);
    ExpectValues(Eval(*f, {0}), {1, 2, 3}, "three outputs");
    // pop removes the only input and leaves nothing, so both outputs read 0.
    auto g = Calculator(fx, "{ pop }", 1, 2);
    ExpectValues(Eval(*g, {5}), {0, 0}, "underflow gives 0");
}

TEST(Functions, CalculatorArithmeticFaultsThrow) {
    // Each program divides by zero or asks for a log, root or negative power with no real result,
    // and the EPDFError from Eval passes through Calc.
    for (const char* p : {"1 0 div", "1 0 idiv", "1 0 mod", "0 ln", "-1 log", "-8 0.5 exp", "0 -1 exp"})
        EXPECT_THROW(Calc(p), EPDFError) << p;
}

TEST(Functions, CalculatorMalformedProgramsCompileToThePoint) {
    // The program as Calculator receives it, braces included; the expected output; and whether
    // compilation reaches the end.
    struct Case {
        const char* program;
        double want;
        bool complete;
    } cases[] = {
        {"{ 1 2 foo 3 }", 2, false},              // unknown operator: what came before stays
        {"{ 1 { 5 } 7 }", 1, false},              // a procedure without if or ifelse
        {"{ 1 { 5 } { 6 } if }", 1, false},       // two procedures need ifelse
        {"{ 1 if }", 1, false},                   // if without a procedure
        {"  { 4 5 add } trailing", 9, true},      // everything from the last brace on is cut
        {"4 5 add", 9, true},                     // no braces at all
        {"{ 1 } 2 }", 1, false},                  // a stray closing brace stops
        {"", 0, true},
    };
    for (auto& c : cases) {
        TFixturePool fx;
        auto f = Calculator(fx, c.program, 0, 1);
        ASSERT_NE(f, nullptr) << c.program;
        // CompiledToEnd exists only on the type 4 class, hence the cast.
        auto* t4 = dynamic_cast<TPDFType4Function*>(f.get());
        ASSERT_NE(t4, nullptr);
        EXPECT_EQ(t4->CompiledToEnd(), c.complete) << c.program;
        // Evaluation runs the part that was compiled before the stop.
        ExpectValues(Eval(*f, {}), {c.want}, c.program);
    }
}

TEST(Functions, CalculatorStackAndNestingAreBounded) {
    // n copy doubling the stack thirty times.
    std::string doubling = "{ 1";
    // Each n copy duplicates all n values: 1 value becomes 2, then 4, so thirty rounds would hold
    // 2^30 values.
    for (int i = 0; i < 30; ++i) doubling += " " + std::to_string(1 << i) + " copy";
    doubling += " }";
    TFixturePool fx;
    auto f = Calculator(fx, doubling, 0, 1);
    // Every value is 1, so the output is 1 whether or not copies were dropped. StackOverflowed
    // records that the bound was hit.
    ExpectValues(Eval(*f, {}), {1}, "doubling");
    EXPECT_TRUE(dynamic_cast<TPDFType4Function*>(f.get())->StackOverflowed());

    // Pushing past the bound one value at a time.
    std::string pushes = "{";
    // Each round nets one more value, 5000 in all.
    for (int i = 0; i < 5000; ++i) pushes += " 1 dup pop";
    pushes += " }";
    auto g = Calculator(fx, pushes, 0, 1);
    ExpectValues(Eval(*g, {}), {1}, "pushes");

    // Braces nested a million deep.
    std::string nested = "{ 1 " + std::string(1000000, '{') + std::string(1000000, '}') + " }";
    auto h = Calculator(fx, nested, 0, 1);
    EXPECT_FALSE(dynamic_cast<TPDFType4Function*>(h.get())->CompiledToEnd());
    // Compilation stops inside the nesting, and the 1 pushed before it becomes the output.
    ExpectValues(Eval(*h, {}), {1}, "nested");

    // Deep but within the bound: 50 nested ifs.
    std::string ifs = "{ 2";
    // Each level pushes true and opens a procedure; the innermost adds 1 to 2, giving 3.
    for (int i = 0; i < 50; ++i) ifs += " true {";
    ifs += " 1 add";
    for (int i = 0; i < 50; ++i) ifs += " } if";
    ifs += " }";
    auto k = Calculator(fx, ifs, 0, 1);
    EXPECT_TRUE(dynamic_cast<TPDFType4Function*>(k.get())->CompiledToEnd());
    ExpectValues(Eval(*k, {}), {3}, "fifty ifs");

    // Many inputs do not overflow either.
    std::vector<double> many(5000, 2);
    // The program declares no inputs while 5000 are passed. Evaluation must stay defined, and the
    // expected output is 2.
    auto m = Calculator(fx, "{ add }", 0, 1);
    ExpectValues(Eval(*m, many), {2}, "inputs beyond the stack");
}
