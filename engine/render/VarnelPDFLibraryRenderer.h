// The content stream interpreter: tokens, operands, the operator table.
#pragma once

#include "objects/VarnelPDFLibraryExtra.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// ---------------------------------------------------------------- tokens and operands

// Splits content text into tokens. There is no comment syntax ("%" is an ordinary
// character), strings and hexadecimal strings are single tokens, "<<" runs to the first
// ">>" without nesting, and "'", "[" and "]" stand alone. Tokens are views into the text,
// which must outlive them.
class TPDFContentTokenizer {
public:
    explicit TPDFContentTokenizer(std::string_view text) : FText(text) {}

    // The next token, or an empty view at the end of the text.
    std::string_view Next();
    // 0-based offset of the next character to read.
    std::size_t Offset() const { return FPos; }
    void SetOffset(std::size_t offset) { FPos = offset < FText.size() ? offset : FText.size(); }
    // 1-based position of the first character of the token Next returned last.
    std::size_t TokenPosition() const { return FTokenStart + 1; }
    std::string_view Text() const { return FText; }

private:
    std::string_view FText;
    std::size_t FPos = 0;
    std::size_t FTokenStart = 0;
};

// The interpreter's lenient number reading: leading spaces, any number of "-" signs,
// digits, an optional "." with fraction digits; the first other character ends it
// ("+5" is 0, "1e3" is 1, ".5" is 0.5, "--2" is -2). A value too large for a double
// reads as 0, so no infinity ever leaves here.
double PDFContentNumber(std::string_view text);

// The operand stack of one content stream: token views, bounded by
// PDFLimits().MaxOperandStack (crossing it throws EPDFLimitExceeded).
class TPDFOperandStack {
public:
    TPDFOperandStack() { FItems.reserve(100); }

    void Push(std::string_view token);
    std::size_t Count() const { return FItems.size(); }
    bool Empty() const { return FItems.empty(); }
    // The top token, removed; "" when the stack is empty.
    std::string_view PopText();
    // The top token read as a number, removed; 0 when the stack is empty.
    double PopNumber() { return PDFContentNumber(PopText()); }
    // Rounded to nearest, ties to even (saturating).
    std::int32_t PopInteger();
    // The top n tokens in push order, removed; fewer when the stack holds fewer.
    std::vector<std::string_view> PopTop(std::size_t n);
    std::string_view At(std::size_t index) const { return FItems[index]; }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::string_view> FItems;
};

// Operators the interpreter runs; every other token is pushed as an operand.
enum class TPDFContentOp : std::uint8_t {
    None,
    q, Q, cm, w, J, j, M, d, ri, gs,
    m, l, c, v, y, h, re,
    S, s, f, F, fStar, B, BStar, b, bStar, n, W, WStar,
    CS, cs, SC, SCN, sc, scn, G, g, RG, rg, K, k,
    sh, BT, ET, Tc, Tw, Tz, TL, Ts, Tr, Tf, Td, TD, Tm, TStar,
    Tj, TJ, Quote, DoubleQuote, d1, BI, Do, BMC, BDC, EMC, ArrayStart,
};

// The operator a token names, or None.
TPDFContentOp ContentOperatorOf(std::string_view token);

} // namespace corvane
