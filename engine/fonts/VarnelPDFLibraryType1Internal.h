// Pieces the Type 1 and CFF halves of the decoder share.
#pragma once

#include "fonts/VarnelPDFLibraryType1.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TPDFType1Decoder::TFontDict {
    std::vector<std::string> Subrs;
    std::vector<bool> HasSubr; // Type 1: which numbers the program defined
    long DeclaredSubrs = 0;    // Type 1: the count after /Subrs
    TPDFMatrix Matrix{1, 0, 0, 1, 0, 0}; // font units -> 1000-unit em
};

struct TPDFType1Decoder::TRun {
    TPDFCharCommandList* Out = nullptr;
    const TFontDict* FD = nullptr;
    long Ops = 0;
    long Cost = 0;
    bool Overflow = false;
    bool Ended = false;
    bool SeacAllowed = true;

    // Operand stack, shared shape for both charstring types.
    static constexpr int kMaxStack = 256;
    double Stack[kMaxStack];
    int Top = 0;
    int StackLimit = kMaxStack;

    // Type 1 othersubr results and flex.
    std::vector<double> Results;
    bool InFlex = false;
    std::vector<double> FlexPoints;

    // Type 2.
    int Stems = 0;
    bool WidthDone = false;
    double Transient[32] = {};
    std::uint32_t Seed = 0x9E3779B9u;

    void Push(double v) {
        if (Top < StackLimit) Stack[Top++] = v;
    }
    double Pop() { return Top > 0 ? Stack[--Top] : 0.0; }
    // Counts one operator; false once the glyph is over its budget.
    bool Tick() {
        if (++Ops > PDFLimits().MaxCharstringOperators) Overflow = true;
        return !Overflow;
    }
    // Appends a command with the given operands.
    void Emit(TPDFCharCommand::Kind op, const double* args, int count);
    void ResetForPart() {
        Top = 0;
        Results.clear();
        InFlex = false;
        FlexPoints.clear();
        Stems = 0;
        WidthDone = false;
    }
};

// Big-endian reads inside data; false (and nothing read) past its end.
inline bool ReadU8(std::string_view d, std::size_t pos, std::uint32_t& v) {
    if (pos >= d.size()) return false;
    v = static_cast<std::uint8_t>(d[pos]);
    return true;
}
inline bool ReadU16(std::string_view d, std::size_t pos, std::uint32_t& v) {
    if (pos > d.size() || d.size() - pos < 2) return false;
    v = (std::uint32_t(std::uint8_t(d[pos])) << 8) | std::uint8_t(d[pos + 1]);
    return true;
}
inline bool ReadU32(std::string_view d, std::size_t pos, std::uint32_t& v) {
    if (pos > d.size() || d.size() - pos < 4) return false;
    v = (std::uint32_t(std::uint8_t(d[pos])) << 24) | (std::uint32_t(std::uint8_t(d[pos + 1])) << 16) |
        (std::uint32_t(std::uint8_t(d[pos + 2])) << 8) | std::uint8_t(d[pos + 3]);
    return true;
}

// Locale-free number text without exponent ("12", "-0.5", "0.00048828").
std::string CharNumberText(double v);
// The name StandardEncoding gives code (empty for none).
const std::string& StandardEncodingName(int code);

} // namespace corvane
