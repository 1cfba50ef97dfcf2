// Tokens, operands and the operator table of the content interpreter.
#include "render/VarnelPDFLibraryRenderer.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace corvane {

// Reads one token that needs its own scanning rule, starting at p: a literal string with nested
// parentheses and escapes, a hex string or a dictionary after '<', or a single character
// otherwise. It returns a view into FText and sets FPos to the offset just past the token. At the
// end of the text it returns an empty view.
std::string_view TPDFContentTokenizer::NextSpecial(const char* p) {
    const char* const base = FText.data();
    const char* const e = base + FText.size();
    if (p == e) {
        FPos = FText.size();
        return {};
    }
    const char* const start = p;
    const char c = *p++;
    // When p is the last byte, that byte is the whole token, even an opening '(' or '<' with
    // nothing after it.
    if (p == e) {
        // The last byte alone.
    } else if (c == '(') {
        // Only unescaped parentheses count. For "(a(b)c)" depth goes 1, 2, 1, 0, so the token is
        // the whole string. An unclosed string runs to the end of the text.
        int depth = 1;
        while (p < e) {
            const char x = *p++;
            // The byte after a backslash is skipped, so "\)" neither closes the string nor lowers
            // the depth.
            if (x == '\\') {
                if (p < e) ++p;
            } else if (x == '(') {
                ++depth;
            } else if (x == ')') {
                if (--depth == 0) break;
            }
        }
    } else if (c == '<') {
        const std::string_view rest(p, static_cast<std::size_t>(e - p));
        // rest starts just after the first '<', so "<<" shows up as rest[0] == '<'. The search for
        // ">>" then starts at index 1. For "<<a>>", rest is "<a>>" and close is 2, so p moves 4
        // bytes on and the token is all of "<<a>>". For "<41>", close is 2 and p moves 3.
        const bool dictionary = *p == '<';
        const std::size_t close = dictionary ? rest.find(">>", 1) : rest.find('>');
        // Without a closing '>' or ">>", the token runs to the end of the text.
        p = close == std::string_view::npos ? e : p + close + (dictionary ? 2 : 1);
    }
    // else ', [ or ]: one character
    FPos = static_cast<std::size_t>(p - base);
    return std::string_view(start, static_cast<std::size_t>(p - start));
}

[[noreturn]] void TPDFOperandStack::ThrowBound() const {
    throw EPDFLimitExceeded("Operand stack limit of " + std::to_string(FLimit) + " entries exceeded");
}

// On an empty stack this gives an empty view and does not throw.
std::string_view TPDFOperandStack::PopText() {
    if (FItems.empty()) return {};
    std::string_view t = FItems.back().Text;
    FItems.pop_back();
    return t;
}

// The number is rounded to an int32 by RoundToInt32.
std::int32_t TPDFOperandStack::PopInteger() {
    return RoundToInt32(PopNumber());
}

// Removes the top n entries and returns them bottom first. For example, with [a b c d] and n = 2
// it returns {c, d} and leaves [a b].
std::vector<std::string_view> TPDFOperandStack::PopTop(std::size_t n) {
    // An array count left over from earlier operators may exceed what is still there.
    if (n > FItems.size()) n = FItems.size();
    std::vector<std::string_view> out;
    out.reserve(n);
    for (std::size_t i = FItems.size() - n; i < FItems.size(); ++i) out.push_back(FItems[i].Text);
    FItems.resize(FItems.size() - n);
    return out;
}

// clang-format off
TPDFContentOp ContentOperatorOf(std::string_view t) {
    using Op = TPDFContentOp;
    // Matches on length first, then on characters, and any unknown text maps to None. Only '[' has
    // an operator value, as ArrayStart.
    switch (t.size()) {
    case 1:
        switch (t[0]) {
        case 'q': return Op::q;
        case 'Q': return Op::Q;
        case 'w': return Op::w;
        case 'J': return Op::J;
        case 'j': return Op::j;
        case 'M': return Op::M;
        case 'd': return Op::d;
        case 'm': return Op::m;
        case 'l': return Op::l;
        case 'c': return Op::c;
        case 'v': return Op::v;
        case 'y': return Op::y;
        case 'h': return Op::h;
        case 'S': return Op::S;
        case 's': return Op::s;
        case 'f': return Op::f;
        case 'F': return Op::F;
        case 'B': return Op::B;
        case 'b': return Op::b;
        case 'n': return Op::n;
        case 'W': return Op::W;
        case 'G': return Op::G;
        case 'g': return Op::g;
        case 'K': return Op::K;
        case 'k': return Op::k;
        case '\'': return Op::Quote;
        case '"': return Op::DoubleQuote;
        case '[': return Op::ArrayStart;
        default: return Op::None;
        }
    case 2:
        switch (t[0]) {
        case 'c':
            if (t[1] == 'm') return Op::cm;
            if (t[1] == 's') return Op::cs;
            return Op::None;
        case 'r':
            if (t[1] == 'i') return Op::ri;
            if (t[1] == 'e') return Op::re;
            if (t[1] == 'g') return Op::rg;
            return Op::None;
        case 'g': return t[1] == 's' ? Op::gs : Op::None;
        case 'f': return t[1] == '*' ? Op::fStar : Op::None;
        case 'B':
            if (t[1] == '*') return Op::BStar;
            if (t[1] == 'T') return Op::BT;
            if (t[1] == 'I') return Op::BI;
            return Op::None;
        case 'b': return t[1] == '*' ? Op::bStar : Op::None;
        case 'W': return t[1] == '*' ? Op::WStar : Op::None;
        case 'C': return t[1] == 'S' ? Op::CS : Op::None;
        case 'S': return t[1] == 'C' ? Op::SC : Op::None;
        case 's':
            if (t[1] == 'c') return Op::sc;
            if (t[1] == 'h') return Op::sh;
            return Op::None;
        case 'R': return t[1] == 'G' ? Op::RG : Op::None;
        case 'E': return t[1] == 'T' ? Op::ET : Op::None;
        case 'T':
            switch (t[1]) {
            case 'c': return Op::Tc;
            case 'w': return Op::Tw;
            case 'z': return Op::Tz;
            case 'L': return Op::TL;
            case 's': return Op::Ts;
            case 'r': return Op::Tr;
            case 'f': return Op::Tf;
            case 'd': return Op::Td;
            case 'D': return Op::TD;
            case 'm': return Op::Tm;
            case '*': return Op::TStar;
            case 'j': return Op::Tj;
            case 'J': return Op::TJ;
            default: return Op::None;
            }
        case 'd': return t[1] == '1' ? Op::d1 : Op::None;
        case 'D': return t[1] == 'o' ? Op::Do : Op::None;
        default: return Op::None;
        }
    case 3:
        if (t == "SCN") return Op::SCN;
        if (t == "scn") return Op::scn;
        if (t == "BMC") return Op::BMC;
        if (t == "BDC") return Op::BDC;
        if (t == "EMC") return Op::EMC;
        return Op::None;
    default: return Op::None;
    }
}
// clang-format on

} // namespace corvane
