// Tokenizer, lenient numbers, operand stack and the operator table.
#include "support/LimitsGuard.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// Drives the tokenizer until Next returns an empty view, which is how the end of the text is
// signalled. Each view is copied into a std::string so the result stays valid after the text is
// gone.
std::vector<std::string> Tokens(std::string_view text) {
    TPDFContentTokenizer t(text);
    std::vector<std::string> out;
    for (std::string_view tok = t.Next(); !tok.empty(); tok = t.Next()) out.emplace_back(tok);
    return out;
}

using V = std::vector<std::string>;

} // namespace

// Each row gives an input text and the exact tokens expected. '%' is an ordinary token, not the
// start of a comment. A literal string balances inner parentheses and skips an escaped ')'. A '<<'
// token ends at the first '>>' however deep the nesting. An unclosed string or dictionary runs to
// the end of the text and comes back whole.
TEST(ContentTokenizer, Rules) {
    struct Case {
        const char* text;
        V tokens;
    } cases[] = {
        {"1 0 0 1 50 50 cm", {"1", "0", "0", "1", "50", "50", "cm"}},
        {"/F1/F2 Tf", {"/F1", "/F2", "Tf"}},
        {"% 0 0 1 rg", {"%", "0", "0", "1", "rg"}},                     // no comments
        {"(a(b)c\\)d) Tj", {"(a(b)c\\)d)", "Tj"}},                      // nesting and escapes
        {"<< /A << /B 1 >> >> BDC", {"<< /A << /B 1 >>", ">>", "BDC"}}, // no nesting of <<
        {"<</MCID 0>>BDC", {"<</MCID 0>>", "BDC"}},
        {"<4142>Tj", {"<4142>", "Tj"}},
        {"[(a)-20(b)]TJ", {"[", "(a)", "-20", "(b)", "]", "TJ"}},
        {"'a'", {"'", "a'"}},                       // "'" stands alone only at a start
        {"a)b>c{d}/e<f", {"a)b>c{d}", "/e", "<f"}}, // ends only at white, ( / < [ ]
        {"q", {"q"}},                               // last character alone
        {"(unterminated", {"(unterminated"}},
        {"<< open", {"<< open"}},
        {"a <", {"a", "<"}},   {"a <<", {"a", "<<"}}, {"a (", {"a", "("}}, // a last byte that opens
        {"<a", {"<a"}},        {"x[", {"x", "["}},
        {"", {}},
    };
    // The streamed text names the failing row.
    for (auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    // NUL is white space.
    EXPECT_EQ(Tokens(std::string_view("x\0y", 3)), (V{"x", "y"}));
}

// Positions count from 1. After two leading spaces, 'a' is the third byte, so TokenPosition is 3,
// and 'cd' starts at byte offset 6, which is position 7. The position is that of the token last
// returned by Next.
TEST(ContentTokenizer, TokenPositionIsOneBased) {
    TPDFContentTokenizer t("  ab  cd");
    EXPECT_EQ(t.Next(), "ab");
    EXPECT_EQ(t.TokenPosition(), 3u);
    EXPECT_EQ(t.Next(), "cd");
    EXPECT_EQ(t.TokenPosition(), 7u);
    EXPECT_EQ(t.Next(), "");
}

// Only a leading plain decimal is read and the rest is ignored: '12abc' gives 12, '1.2.3' stops at
// the second dot for 1.2, and '1e3' stops at 'e' for 1. Leading spaces are skipped. A '+' sign, a
// lone '-', names, strings and empty text give 0, while a doubled minus still reads as negative.
TEST(ContentNumber, LenientReading) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"+5", 0},  {"1e3", 1}, {".5", 0.5},      {"--2", -2},   {"/Name", 0},
        {"(3)", 0}, {"  7", 7}, {"-3.25", -3.25}, {"12abc", 12}, {"0.1", 0.1},
        {"", 0},    {"-", 0},   {"1.2.3", 1.2},   {"100.", 100},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so '0.1' and '-3.25' need only be
    // that close to the literal.
    for (auto& c : cases) EXPECT_DOUBLE_EQ(PDFLenientNumber(c.text), c.value) << c.text;
}

// Inputs far past the range of double, up to 5000 fraction digits, must never produce infinity or
// NaN.
TEST(ContentNumber, HugeNumbersStayFinite) {
    std::string digits(400, '9');
    for (std::string text :
         {digits, "-" + digits, digits + ".5", "0." + digits, "1." + std::string(5000, '1')}) {
        double v = PDFLenientNumber(text);
        EXPECT_TRUE(std::isfinite(v)) << text.size();
    }
    // An integer part of 400 nines is beyond the largest double, near 1.8e308, and reads as 0
    // rather than as a huge or infinite value.
    EXPECT_EQ(PDFLenientNumber(digits), 0);
    // A fraction of 400 nines is not dropped: it rounds to within 1e-12 of 1.
    EXPECT_NEAR(PDFLenientNumber("0." + digits), 1.0, 1e-12);
    // 300 nines, just under 1e300, is still inside the double range and must read within a
    // relative 1e-9 of 1e300. The cutoff to 0 therefore lies somewhere between 300 and 400 digits.
    EXPECT_NEAR(PDFLenientNumber(std::string(300, '9')) / 1e300, 1.0, 1e-9);
}

// Popping an empty stack gives an empty text or 0 instead of throwing.
TEST(OperandStack, EmptyPopsAndArrays) {
    TPDFOperandStack s;
    EXPECT_EQ(s.PopText(), "");
    EXPECT_EQ(s.PopNumber(), 0);
    s.Push("");
    EXPECT_EQ(s.Count(), 0u); // empty tokens are never pushed
    s.Push("1");
    s.Push("2.5");
    EXPECT_EQ(s.PopInteger(), 2); // ties to even
    // More asked than present: what is there, never before the bottom.
    auto top = s.PopTop(5);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0], "1");
    EXPECT_TRUE(s.Empty());
    s.Push("a");
    s.Push("b");
    s.Push("c");
    // PopTop hands back the popped operands in push order, bottom first: the top two of a, b, c
    // come back as b then c.
    EXPECT_EQ(s.PopTop(2), (std::vector<std::string_view>{"b", "c"}));
}

// With MaxOperandStack at 3, exactly three pushes fit and the fourth throws EPDFLimitExceeded
// instead of being dropped.
TEST(OperandStack, BoundThrows) {
    // The limit is a shared setting reached through PDFLimits(), so it is changed only while a
    // TLimitsGuard is in scope.
    corvane::testing::TLimitsGuard limits;
    PDFLimits().MaxOperandStack = 3;
    TPDFOperandStack s;
    s.Push("1");
    s.Push("2");
    s.Push("3");
    EXPECT_THROW(s.Push("4"), EPDFLimitExceeded);
}

// ContentOperatorOf matches the whole token exactly and by case. 'f*' is an operator but 'F*' is
// not, 'qq' does not match on its prefix 'q', and '/q' is a name. Tokens that map to None include
// operator spellings such as d0, BX and ID.
TEST(ContentOperators, Table) {
    using Op = TPDFContentOp;
    struct Case {
        const char* token;
        Op op;
    } cases[] = {
        {"q", Op::q},
        {"Q", Op::Q},
        {"cm", Op::cm},
        {"f*", Op::fStar},
        {"B*", Op::BStar},
        {"b*", Op::bStar},
        {"W*", Op::WStar},
        {"SCN", Op::SCN},
        {"scn", Op::scn},
        {"T*", Op::TStar},
        {"'", Op::Quote},
        {"\"", Op::DoubleQuote},
        {"[", Op::ArrayStart},
        {"d1", Op::d1},
        {"BI", Op::BI},
        {"Do", Op::Do},
        {"BDC", Op::BDC},
        {"re", Op::re},
        {"ri", Op::ri},
        {"sh", Op::sh},
        // Pushed as operands.
        {"d0", Op::None},
        {"i", Op::None},
        {"BX", Op::None},
        {"EX", Op::None},
        {"MP", Op::None},
        {"DP", Op::None},
        {"]", Op::None},
        {"ID", Op::None},
        {"EI", Op::None},
        {"qq", Op::None},
        {"/q", Op::None},
        {"F*", Op::None},
    };
    for (auto& c : cases) EXPECT_EQ(ContentOperatorOf(c.token), c.op) << c.token;
}

// The tokenizer reads plain decimals as it finds them; the value must be the lenient reader's
// to the bit, and other tokens are left to it (NaN).
TEST(ContentTokenizer, NumbersReadOnTheWay) {
    // A token is read only if it has an optional single minus, digits with at most one dot, at
    // least one digit, and no more than 15 digits in all. '123456789012345' and '12345678901234.5'
    // have 15 digits and are read; '1234567890123456' and '1234567890123.456' have 16 and are not.
    // Exponents, a plus sign and anything after the number rule a token out.
    struct Case {
        const char* token;
        bool read;
    } cases[] = {
        {"0", true},       {"-0", true},     {"652.5", true},   {"-.5", true},     {"100.", true},
        {"007", true},     {"123456789012345", true},           {"12345678901234.5", true},
        {"1234567890123456", false},         {"1234567890123.456", false},          {"--2", false},
        {"-", false},      {".", false},     {"-.", false},     {"5-", false},     {"1.2.3", false},
        {"1e3", false},    {"+5", false},    {"/5", false},     {"re", false},
    };
    for (const auto& c : cases) {
        // The trailing ' x' makes every token end at white space followed by another token, not at
        // the end of the text.
        const std::string text = std::string(c.token) + " x";
        TPDFContentTokenizer t(text);
        EXPECT_EQ(t.Next(), c.token);
        const double v = t.Number();
        // v == v is false only for NaN, which is how Number marks a token it did not read.
        EXPECT_EQ(v == v, c.read) << c.token;
        if (v == v) {
            const double lenient = PDFLenientNumber(c.token);
            // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is compared on its own: '-0'
            // must keep the sign the lenient reader gives it.
            EXPECT_EQ(std::signbit(v), std::signbit(lenient)) << c.token;
            EXPECT_EQ(v, lenient) << c.token;
        }
    }
    // Operands keep the value for the operator that pops them.
    TPDFContentTokenizer t("1.5 2 (s) 3");
    TPDFOperandStack s;
    // The second argument of Push stores the number the tokenizer read, which is NaN for '(s)'.
    // PopNumber returns the stored value for '3', '2' and '1.5', and PopText still gives the
    // token's text.
    for (std::string_view tok = t.Next(); !tok.empty(); tok = t.Next()) s.Push(tok, t.Number());
    EXPECT_EQ(s.PopNumber(), 3);
    EXPECT_EQ(s.PopText(), "(s)");
    EXPECT_EQ(s.PopNumber(), 2);
    EXPECT_EQ(s.PopNumber(), 1.5);
}
