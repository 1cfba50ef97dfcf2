// PDF functions: sampled (type 0), exponential (2), stitching (3) and PostScript calculator (4).
//
// Contract:
// - CreateFunction builds a function from a dictionary or stream (references are followed
//   through the given resolver, or the pool's OnResolve when it is null). It returns nullptr
//   for an unknown /FunctionType or an object that is neither a dictionary nor a stream. The
//   caller owns the result. The function copies what it needs at construction (stream data
//   is decoded then); it keeps no pointer into the pool afterwards.
// - Evaluate(inputs, outputs) resizes outputs to the number of values this evaluation yields.
//   That is OutputCount() for types 0, 2 and 4; a stitching function yields what its chosen
//   sub-function yields (possibly nothing). Callers read outputs.size(), never OutputCount(),
//   to know how many values they may read. Missing inputs count as 0.
// - Evaluate throws EPDFError on arithmetic faults (division by zero, logarithm of a
//   non-positive number, a negative base with a non-integer exponent); the content stream
//   that asked ends there. Everything else a hostile file can do gives a defined result:
//   calculator stack and nesting, sampled grid sizes, missing data, self-referencing
//   stitching functions are bounded through PDFLimits().
// - A function is used by one thread; Evaluate is not const (samples are unpacked lazily
//   and the calculator keeps its stack between calls).
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"
#include "objects/VarnelPDFLibraryNumbers.h" // PDFLenientNumber reads calculator tokens
#include "objects/VarnelPDFLibraryStructure.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using TPDFDoubleArray = TNPLDoubleArray;

// v := lo unless v > lo; then v := hi when v >= hi (NaN gives lo).
inline double PDFClipValue(double v, double lo, double hi) {
    if (!(v > lo)) v = lo;
    if (v >= hi) v = hi;
    return v;
}

class TPDFFunction {
public:
    TPDFFunction(TPDFObject* functionObject, const TPDFResolver* resolver);
    virtual ~TPDFFunction() = default;
    TPDFFunction(const TPDFFunction&) = delete;
    TPDFFunction& operator=(const TPDFFunction&) = delete;

    virtual void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) = 0;

    int InputCount() const { return FInputCount; }
    int OutputCount() const { return FOutputCount; }
    // Samples a shading should take along this function (bounded by PDFLimits().MaxFunctionSteps).
    int StepHint() const { return FStepHint; }
    const TPDFDoubleArray& Domain() const { return FDomain; }
    const TPDFDoubleArray& Range() const { return FRange; }

protected:
    // Follows references through the resolver (or the pool), bounded.
    TPDFObject* Resolve(TPDFObject* obj) const;
    TPDFObject* Entry(std::string_view key) const;
    // An array entry as numbers (non-numbers count as 0); empty when missing or not an array.
    TPDFDoubleArray NumberArray(std::string_view key) const;
    double NumberEntry(std::string_view key, double def) const;

    TPDFDictionary* FDictionary = nullptr; // valid during construction only
    TPDFResolver FResolver;
    std::string FData; // decoded stream data (empty for a dictionary)
    TPDFDoubleArray FDomain;
    TPDFDoubleArray FRange;
    int FInputCount = 0;
    int FOutputCount = 0;
    int FStepHint = 2;
};

class TPDFType0Function final : public TPDFFunction {
public:
    TPDFType0Function(TPDFObject* functionObject, const TPDFResolver* resolver);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    const TPDFDoubleArray& Size() const { return FSize; }
    int BitsPerSample() const { return FBitsPerSample; }
    int Order() const { return FOrder; }
    const TPDFDoubleArray& Encode() const { return FEncode; }
    const TPDFDoubleArray& Decode() const { return FDecodeArray; }

private:
    void UnpackSamples();
    double Sample(std::uint64_t index) const;

    TPDFDoubleArray FSize;
    int FBitsPerSample = 0;
    int FOrder = 1;
    TPDFDoubleArray FEncode;
    TPDFDoubleArray FDecodeArray;
    std::vector<double> FSamples; // the first samples of the data, as doubles
    bool FUnpacked = false;
    bool FUsable = true;             // false: every sample reads as 0
    std::uint64_t FSampleCount = 0;  // samples present in the data
    std::vector<std::uint64_t> FGridSize;   // per input, at least 1
    std::vector<std::uint64_t> FStride;     // per input, samples between neighbours (saturating)
    std::vector<double> FCorners;           // scratch: corner values of one output
    std::vector<std::uint64_t> FLow;        // scratch: per input floor position
    std::vector<double> FFraction;          // scratch: per input fraction
    std::vector<int> FActive;               // scratch: inputs that interpolate
};

class TPDFType2Function final : public TPDFFunction {
public:
    TPDFType2Function(TPDFObject* functionObject, const TPDFResolver* resolver);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    const TPDFDoubleArray& C0() const { return FC0; }
    const TPDFDoubleArray& C1() const { return FC1; }
    double N() const { return FN; }

private:
    TPDFDoubleArray FC0;
    TPDFDoubleArray FC1;
    double FN = 1;
};

struct TPDFFunctionBuild;

class TPDFType3Function final : public TPDFFunction {
public:
    TPDFType3Function(TPDFObject* functionObject, const TPDFResolver* resolver, TPDFFunctionBuild& build);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    const TPDFDoubleArray& Bounds() const { return FBounds; }
    const TPDFDoubleArray& Encode() const { return FEncode; }
    int FunctionCount() const { return static_cast<int>(FFunctions.size()); }
    // Sub-function i, nullptr when it could not be built.
    TPDFFunction* SubFunction(int i) const;

private:
    TPDFDoubleArray FBounds;
    TPDFDoubleArray FEncode;
    std::vector<std::unique_ptr<TPDFFunction>> FFunctions;
    TPDFDoubleArray FSubInputs; // scratch
};

class TPDFType4Function final : public TPDFFunction {
public:
    TPDFType4Function(TPDFObject* functionObject, const TPDFResolver* resolver);
    void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

    // Compiled instructions, the end marker included when compilation completed.
    std::size_t InstructionCount() const { return FProgram.size(); }
    bool CompiledToEnd() const { return FComplete; }
    // Whether the last evaluation stopped at the stack bound.
    bool StackOverflowed() const { return FOverflow; }

    struct TInstruction {
        std::uint8_t Op = 0;
        std::int32_t Jump = 0; // relative target of jumps
        double Value = 0;      // pushed number
    };

private:
    void Compile(std::string_view text);
    void Run();

    std::vector<TInstruction> FProgram;
    bool FComplete = false;
    bool FOverflow = false;
    std::vector<double> FStack; // fixed capacity: PDFLimits().MaxCalculatorStack
    std::size_t FTop = 0;
};

// Builds the function of a dictionary or stream; nullptr when there is none.
std::unique_ptr<TPDFFunction> CreateFunction(TPDFObject* functionObject, const TPDFResolver* resolver = nullptr);

} // namespace corvane
