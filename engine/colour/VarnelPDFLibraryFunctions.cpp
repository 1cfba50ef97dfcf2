/*
 * Builds and evaluates PDF functions of types 0, 2, 3 and 4 from a function dictionary or stream.
 * The base constructor resolves the object, decodes any stream data and reads Domain and Range,
 * which fix the input and output counts. CreateFunction walks a function tree with one shared
 * TPDFFunctionBuild that bounds its depth and total size and stops self-reference; a type 3
 * function builds its parts through that same state. Type 0 samples are unpacked on the first
 * Evaluate and interpolated across the grid. Type 4 text is compiled once into flat code with
 * relative jumps and run on a fixed-size stack. Arithmetic faults leave Evaluate as EPDFError.
 */
#include "colour/VarnelPDFLibraryFunctions.h"

#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvane {

// Shared state while one function tree is built: bounds nesting, total size and cycles.
struct TPDFFunctionBuild {
    // Number of type 3 functions currently being built above this point, compared against
    // MaxFunctionNesting.
    int Depth = 0;
    // Functions still allowed in the whole tree; each function that passes the checks takes one
    // before it is constructed.
    int Budget = 0;
    // Type 3 objects on the current build path; meeting one again, directly or through other
    // parts, yields nullptr.
    std::vector<const TPDFObject*> Visiting;
};

namespace {

// Declared ahead because the type 3 constructor builds its parts through it.
std::unique_ptr<TPDFFunction> CreateFunctionIn(TPDFObject* obj, const TPDFResolver* resolver,
                                               TPDFFunctionBuild& build);

// Without a usable resolver, falls back on PDFResolve. With one, follows at most 32 references, so
// a reference that resolves to itself ends in nullptr instead of looping.
TPDFObject* ResolveWith(TPDFObject* obj, const TPDFResolver* resolver) {
    if (!resolver || !*resolver) return PDFResolve(obj);
    for (int i = 0; i < 32 && obj; ++i) {
        auto* ref = PDFCast<TPDFIndRef>(obj);
        if (!ref) return obj;
        obj = (*resolver)(ref);
    }
    return PDFCast<TPDFIndRef>(obj) ? nullptr : obj;
}

// A stream function keeps its parameters in the stream's dictionary; a plain dictionary is used as
// is.
TPDFDictionary* DictionaryOf(TPDFObject* obj) {
    if (auto* s = PDFCast<TPDFStream>(obj)) return s->Dictionary();
    return PDFCast<TPDFDictionary>(obj);
}

// Saturates at UINT64_MAX instead of wrapping, so an oversized grid or address stays "too large"
// in later comparisons; Sample returns 0 for such an address.
std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
std::uint64_t SatAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Rounds and clamps to 1..MaxFunctionSteps, with a cap of at least 1: 0 gives 1, and 1e9 gives the
// cap.
int BoundedSteps(double v) {
    int cap = std::max(1, PDFLimits().MaxFunctionSteps);
    std::int32_t n = RoundToInt32(v);
    return std::clamp(n, 1, cap);
}

} // namespace

// ---------------------------------------------------------------- base

TPDFFunction::TPDFFunction(TPDFObject* functionObject, const TPDFResolver* resolver) {
    // The resolver is copied, so later Entry and NumberArray calls do not depend on the caller's
    // object.
    if (resolver) FResolver = *resolver;
    TPDFObject* obj = Resolve(functionObject);
    FDictionary = DictionaryOf(obj);
    // Only stream functions carry data; a dictionary function keeps FData empty.
    if (auto* s = PDFCast<TPDFStream>(obj)) FData = DecodeStream(*s, resolver);
    FDomain = NumberArray("Domain");
    FRange = NumberArray("Range");
    // Each input and output takes a min/max pair: Domain [0 1 0 1] gives 2 inputs, an odd trailing
    // number is dropped, and no Range gives 0 outputs.
    FInputCount = static_cast<int>(FDomain.size() / 2);
    FOutputCount = static_cast<int>(FRange.size() / 2);
}

TPDFObject* TPDFFunction::Resolve(TPDFObject* obj) const {
    // An empty resolver passes nullptr, which selects PDFResolve.
    return ResolveWith(obj, FResolver ? &FResolver : nullptr);
}

TPDFObject* TPDFFunction::Entry(std::string_view key) const {
    return FDictionary ? Resolve(FDictionary->GetValue(key, false)) : nullptr;
}

// Non-numeric items become 0 so that later items keep their positions.
TPDFDoubleArray TPDFFunction::NumberArray(std::string_view key) const {
    TPDFDoubleArray out;
    auto* a = PDFCast<TPDFArray>(Entry(key));
    if (!a) return out;
    out.reserve(static_cast<std::size_t>(a->Count()));
    for (int i = 0; i < a->Count(); ++i) {
        auto* n = PDFCast<TPDFNumeric>(Resolve(a->Item(i)));
        out.push_back(n ? n->Value() : 0);
    }
    return out;
}

double TPDFFunction::NumberEntry(std::string_view key, double def) const {
    auto* n = PDFCast<TPDFNumeric>(Entry(key));
    return n ? n->Value() : def;
}

// ---------------------------------------------------------------- type 0

TPDFType0Function::TPDFType0Function(TPDFObject* functionObject, const TPDFResolver* resolver)
    : TPDFFunction(functionObject, resolver) {
    FSize = NumberArray("Size");
    // A missing BitsPerSample reads as 0, which makes the function unusable further down.
    FBitsPerSample = RoundToInt32(NumberEntry("BitsPerSample", 0));
    FOrder = RoundToInt32(NumberEntry("Order", 1));
    // The step hint follows the sample count along the first input.
    if (!FSize.empty()) FStepHint = BoundedSteps(FSize[0]);

    const std::size_t m = static_cast<std::size_t>(FInputCount);
    const std::size_t n = static_cast<std::size_t>(FOutputCount);
    FGridSize.resize(m);
    // Grid size per input, rounded and at least 1; inputs without a Size entry get 1.
    for (std::size_t i = 0; i < m; ++i) {
        double s = i < FSize.size() ? FSize[i] : 1;
        std::int64_t g = RoundToInt64(s);
        FGridSize[i] = g < 1 ? 1 : static_cast<std::uint64_t>(g);
    }
    TPDFDoubleArray encode = NumberArray("Encode");
    FEncode.resize(2 * m);
    for (std::size_t i = 0; i < m; ++i) {
        // Encode defaults to 0 .. Size-1 per input: Size 5 gives [0 4].
        FEncode[2 * i] = 2 * i < encode.size() ? encode[2 * i] : 0;
        FEncode[2 * i + 1] = 2 * i + 1 < encode.size() ? encode[2 * i + 1] : static_cast<double>(FGridSize[i] - 1);
    }
    TPDFDoubleArray decode = NumberArray("Decode");
    FDecodeArray.resize(2 * n);
    // Decode defaults to Range, which has exactly 2n numbers because n comes from its length.
    for (std::size_t k = 0; k < 2 * n; ++k) FDecodeArray[k] = k < decode.size() ? decode[k] : FRange[k];

    FStride.resize(m);
    // Output components vary fastest, then the first input, and so on. With 3 outputs and Size [4
    // 5], the strides are 3 and 12, so output k at grid point (2,1) sits at 2*3 + 1*12 + k.
    std::uint64_t stride = n;
    for (std::size_t i = 0; i < m; ++i) {
        FStride[i] = stride;
        stride = SatMul(stride, FGridSize[i]);
    }
    // Each evaluation reads 2^inputs corners per output: refuse what cannot be bounded.
    const std::uint64_t maxReads = PDFLimits().MaxSampledCornerReads;
    // Besides the read bound, the bit depth must be 1..32 and fewer than 63 inputs keep the corner
    // shift in range.
    if (FBitsPerSample < 1 || FBitsPerSample > 32 || m >= 63 || SatMul(std::uint64_t(1) << m, n) > maxReads)
        FUsable = false;
    // Whole samples the data holds: 10 bytes at 12 bits give 6.
    if (FUsable) FSampleCount = static_cast<std::uint64_t>(FData.size()) * 8 / static_cast<unsigned>(FBitsPerSample);
    // Scratch sized once here so that Evaluate does not allocate per call.
    FLow.resize(m);
    FFraction.resize(m);
    FActive.reserve(m);
}

double TPDFType0Function::Sample(std::uint64_t index) const {
    // Unpacked samples first; UnpackSamples may stop short at MaxUnpackedSamples, and later
    // indexes are read from the raw bytes below.
    if (index < FSamples.size()) return FSamples[index];
    if (index >= FSampleCount) return 0;
    // Beyond the unpacked part: read the bits in place.
    const unsigned bits = static_cast<unsigned>(FBitsPerSample);
    // Samples are packed most significant bit first: sample i starts at bit i*bits of the data.
    std::uint64_t bitPos = index * bits;
    std::size_t byte = static_cast<std::size_t>(bitPos / 8);
    unsigned skip = static_cast<unsigned>(bitPos % 8);
    std::uint64_t acc = 0;
    unsigned have = 0;
    // Whole bytes are taken until the sample's last bit is in acc; skip is at most 7 and bits at
    // most 32, so at most 40 bits are held.
    while (have < skip + bits) {
        std::uint8_t b = byte < FData.size() ? static_cast<std::uint8_t>(FData[byte]) : 0;
        acc = (acc << 8) | b;
        have += 8;
        ++byte;
    }
    // Drops the bits after the sample. For 12 bits and index 1: bitPos 12, byte 1, skip 4; two
    // bytes give have 16, shift 0, and the mask keeps the low nibble of byte 1 followed by byte 2.
    acc >>= have - skip - bits;
    return static_cast<double>(acc & ((std::uint64_t(1) << bits) - 1));
}

void TPDFType0Function::UnpackSamples() {
    // Set first, so an unusable function is not tried again on every Evaluate.
    FUnpacked = true;
    if (!FUsable) return;
    // Samples the grid can address: the last stride times the last size, which is n times all the
    // sizes; with no inputs it is just n.
    std::uint64_t needed = FStride.empty() ? static_cast<std::uint64_t>(FOutputCount)
                                           : SatMul(FStride.back(), FGridSize.back());
    std::uint64_t count = std::min<std::uint64_t>({FSampleCount, needed, PDFLimits().MaxUnpackedSamples});
    FSamples.resize(static_cast<std::size_t>(count));
    const unsigned bits = static_cast<unsigned>(FBitsPerSample);
    const auto* data = reinterpret_cast<const std::uint8_t*>(FData.data());
    // Fast paths for 8 and 16 bits; count never exceeds FSampleCount, so these indexes stay inside
    // FData.
    if (bits == 8) {
        for (std::size_t i = 0; i < FSamples.size(); ++i) FSamples[i] = data[i];
        return;
    }
    if (bits == 16) {
        for (std::size_t i = 0; i < FSamples.size(); ++i) FSamples[i] = (data[2 * i] << 8) | data[2 * i + 1];
        return;
    }
    // General path: acc holds only the bits not yet used, so with 4 bits the byte 0xAB yields 0xA
    // and then 0xB.
    std::uint64_t acc = 0;
    unsigned have = 0;
    std::size_t byte = 0;
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    for (std::size_t i = 0; i < FSamples.size(); ++i) {
        while (have < bits) {
            acc = (acc << 8) | (byte < FData.size() ? data[byte] : 0);
            ++byte;
            have += 8;
        }
        have -= bits;
        FSamples[i] = static_cast<double>((acc >> have) & mask);
        acc &= (std::uint64_t(1) << have) - 1;
    }
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
    const std::size_t m = static_cast<std::size_t>(FInputCount);
    const std::size_t n = static_cast<std::size_t>(FOutputCount);
    outputs.resize(n);
    // An unusable function answers each output with its Decode minimum, clipped to Range.
    if (!FUsable) {
        for (std::size_t k = 0; k < n; ++k) outputs[k] = PDFClipValue(FDecodeArray[2 * k], FRange[2 * k], FRange[2 * k + 1]);
        return;
    }
    if (!FUnpacked) UnpackSamples();
    FActive.clear();
    std::uint64_t base = 0;
    for (std::size_t i = 0; i < m; ++i) {
        double lo = FDomain[2 * i], hi = FDomain[2 * i + 1];
        // The input is clipped to its domain and then mapped linearly onto Encode; a domain with
        // equal ends uses the Encode start.
        double x = PDFClipValue(i < inputs.size() ? inputs[i] : 0, lo, hi);
        double e = hi == lo ? FEncode[2 * i]
                            : FEncode[2 * i] + (FEncode[2 * i + 1] - FEncode[2 * i]) * (x - lo) / (hi - lo);
        const double top = static_cast<double>(FGridSize[i] - 1);
        // NaN and negatives become 0, and values past the last grid index are clipped to it.
        if (!(e > 0)) e = 0;
        if (e > top) e = top;
        // Cell index and fraction; only inputs with a nonzero fraction are interpolated, so an
        // input lying on a grid point adds no corners.
        double f0 = std::floor(e);
        FLow[i] = static_cast<std::uint64_t>(f0);
        FFraction[i] = e - f0;
        if (FFraction[i] > 0) FActive.push_back(static_cast<int>(i));
        // Address of the low corner for output 0.
        base = SatAdd(base, SatMul(FLow[i], FStride[i]));
    }
    // 2^active corners; active never exceeds m, and 2^m*n was bounded in the constructor.
    const std::size_t corners = std::size_t(1) << FActive.size();
    FCorners.resize(corners);
    const double maxValue = static_cast<double>((std::uint64_t(1) << FBitsPerSample) - 1);
    for (std::size_t k = 0; k < n; ++k) {
        // Bit j of the corner number selects the upper neighbour along the j-th active input.
        for (std::size_t c = 0; c < corners; ++c) {
            std::uint64_t addr = SatAdd(base, k);
            for (std::size_t j = 0; j < FActive.size(); ++j)
                if (c & (std::size_t(1) << j)) addr = SatAdd(addr, FStride[static_cast<std::size_t>(FActive[j])]);
            FCorners[c] = Sample(addr);
        }
        // Combine along the lowest input first, halving the corners each time.
        std::size_t size = corners;
        // Corners that differ in bit 0 are neighbours 2q and 2q+1; each pass merges them into the
        // lower half, so the next input moves down to bit 0. Two active inputs give 4 corners,
        // then 2, then 1.
        for (std::size_t j = 0; j < FActive.size(); ++j) {
            double t = FFraction[static_cast<std::size_t>(FActive[j])];
            size /= 2;
            for (std::size_t q = 0; q < size; ++q)
                FCorners[q] = FCorners[2 * q] + (FCorners[2 * q + 1] - FCorners[2 * q]) * t;
        }
        const double v = FCorners[0];
        double d0 = FDecodeArray[2 * k], d1 = FDecodeArray[2 * k + 1];
        // Scales the raw sample from 0..2^bits-1 onto Decode: at 8 bits with Decode [0 1], 51
        // gives 0.2.
        double out = d0 + (d1 - d0) * v / maxValue;
        outputs[k] = PDFClipValue(out, FRange[2 * k], FRange[2 * k + 1]);
    }
}

// ---------------------------------------------------------------- type 2

TPDFType2Function::TPDFType2Function(TPDFObject* functionObject, const TPDFResolver* resolver)
    : TPDFFunction(functionObject, resolver) {
    // C0 and C1 default to [0] and [1] only when the entry is not an array.
    FC0 = PDFCast<TPDFArray>(Entry("C0")) ? NumberArray("C0") : TPDFDoubleArray{0};
    FC1 = PDFCast<TPDFArray>(Entry("C1")) ? NumberArray("C1") : TPDFDoubleArray{1};
    FN = NumberEntry("N", 1);
    // Without Range, the output count follows C0.
    if (!Entry("Range")) FOutputCount = static_cast<int>(FC0.size());
}

void TPDFType2Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
    const double x = inputs.empty() ? 0 : inputs[0];
    double p;
    // N of 1 skips pow, so any input, negative ones included, passes without the checks below.
    if (FN == 1) {
        p = x;
    } else {
        if (x < 0 && FN != std::trunc(FN)) throw EPDFError("function: negative base with a fractional exponent");
        if (x == 0 && FN < 0) throw EPDFError("function: division by zero");
        p = std::pow(x, FN);
    }
    const std::size_t n = static_cast<std::size_t>(FOutputCount);
    outputs.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Missing coefficients count 0. C0 [0], C1 [1], N 2 and x 0.5 give 0.25.
        double c0 = k < FC0.size() ? FC0[k] : 0;
        double c1 = k < FC1.size() ? FC1[k] : 0;
        outputs[k] = c0 + p * (c1 - c0);
    }
}

// ---------------------------------------------------------------- type 3

TPDFType3Function::TPDFType3Function(TPDFObject* functionObject, const TPDFResolver* resolver,
                                     TPDFFunctionBuild& build)
    : TPDFFunction(functionObject, resolver) {
    FBounds = NumberArray("Bounds");
    // The domain end is added as the last bound, so k bounds make k+1 intervals: Domain [0 1] with
    // Bounds [0.5] gives [0,0.5] and [0.5,1].
    FBounds.push_back(FDomain.size() >= 2 ? FDomain[1] : 0);
    // Only an absent Encode gets [0 1] here; later pairs missing from a short array default in
    // Evaluate.
    FEncode = PDFCast<TPDFArray>(Entry("Encode")) ? NumberArray("Encode") : TPDFDoubleArray{0, 1};
    long steps = 2;
    if (auto* list = PDFCast<TPDFArray>(Entry("Functions"))) {
        // Parts beyond MaxFunctionParts are ignored.
        int count = std::min(list->Count(), std::max(0, PDFLimits().MaxFunctionParts));
        FFunctions.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // A part that cannot be built stays as nullptr in its slot, so part indexes still
            // match Bounds and Encode.
            FFunctions.push_back(CreateFunctionIn(list->Item(i), resolver, build));
            if (FFunctions.back()) steps += FFunctions.back()->StepHint();
            // The running step total is capped after every part, so it cannot grow without limit.
            steps = std::min<long>(steps, PDFLimits().MaxFunctionSteps);
        }
    }
    FStepHint = BoundedSteps(static_cast<double>(steps));
}

TPDFFunction* TPDFType3Function::SubFunction(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < FFunctions.size() ? FFunctions[i].get() : nullptr;
}

void TPDFType3Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
    // A missing domain gives the interval 0..0.
    const double d0 = FDomain.empty() ? 0 : FDomain[0];
    const double d1 = FDomain.size() >= 2 ? FDomain[1] : d0;
    // Clipping first: an input just past the domain still falls into the last interval.
    double x = PDFClipValue(inputs.empty() ? 0 : inputs[0], d0, d1);
    double lo = d0, hi = d0;
    std::size_t chosen = FBounds.size();
    // The first closed interval holding x wins, so a value on a bound goes to the lower one: 0.5
    // with Bounds [0.5] picks part 0. When none holds x, chosen stays past the end.
    for (std::size_t i = 0; i < FBounds.size(); ++i) {
        hi = FBounds[i];
        if (lo <= x && x <= hi) {
            chosen = i;
            break;
        }
        lo = hi;
    }
    TPDFFunction* sub = chosen < FFunctions.size() ? FFunctions[chosen].get() : nullptr;
    // No part for the interval leaves the outputs empty.
    if (!sub) {
        outputs.clear();
        return;
    }
    double e0 = 2 * chosen < FEncode.size() ? FEncode[2 * chosen] : 0;
    double e1 = 2 * chosen + 1 < FEncode.size() ? FEncode[2 * chosen + 1] : 1;
    // Maps x across the interval onto the part's Encode pair: interval [0.5,1], Encode [1 0] and x
    // 0.75 give 0.5.
    double e = hi == lo ? e0 : e0 + (e1 - e0) * (x - lo) / (hi - lo);
    // Only the first input is replaced; any other inputs pass on unchanged.
    FSubInputs.assign(inputs.begin(), inputs.end());
    if (FSubInputs.empty()) FSubInputs.push_back(e);
    else FSubInputs[0] = e;
    sub->Evaluate(FSubInputs, outputs);
}

// ---------------------------------------------------------------- type 4

namespace {

// opPush carries a Value; opJump and opJumpIfFalse carry a count of instructions to skip after the
// jump itself.
enum TCalcOp : std::uint8_t {
    opEnd, opPush, opJump, opJumpIfFalse,
    opAdd, opSub, opMul, opDiv, opIdiv, opMod, opNeg, opAbs, opCeiling, opFloor, opRound, opTruncate,
    opCvi, opCvr, opSqrt, opSin, opCos, opAtan, opExp, opLn, opLog,
    opEq, opNe, opGt, opGe, opLt, opLe, opAnd, opOr, opXor, opNot, opBitshift, opTrue, opFalse,
    opPop, opExch, opDup, opCopy, opIndex, opRoll,
};

struct TCalcName {
    std::string_view Name;
    TCalcOp Op;
};

constexpr TCalcName kCalcNames[] = {
    {"add", opAdd},       {"sub", opSub},     {"mul", opMul},       {"div", opDiv},
    {"idiv", opIdiv},     {"mod", opMod},     {"neg", opNeg},       {"abs", opAbs},
    {"ceiling", opCeiling}, {"floor", opFloor}, {"round", opRound}, {"truncate", opTruncate},
    {"cvi", opCvi},       {"cvr", opCvr},     {"sqrt", opSqrt},     {"sin", opSin},
    {"cos", opCos},       {"atan", opAtan},   {"exp", opExp},       {"ln", opLn},
    {"log", opLog},       {"eq", opEq},       {"ne", opNe},         {"gt", opGt},
    {"ge", opGe},         {"lt", opLt},       {"le", opLe},         {"and", opAnd},
    {"or", opOr},         {"xor", opXor},     {"not", opNot},       {"bitshift", opBitshift},
    {"true", opTrue},     {"false", opFalse}, {"pop", opPop},       {"exch", opExch},
    {"dup", opDup},       {"copy", opCopy},   {"index", opIndex},   {"roll", opRoll},
};

// Linear search of the table; an unknown name fails.
bool CalcOpOfName(std::string_view name, TCalcOp& op) {
    for (const auto& e : kCalcNames)
        if (e.Name == name) {
            op = e.Op;
            return true;
        }
    return false;
}

class TCalcTokens {
public:
    explicit TCalcTokens(std::string_view text) : Text(text) {}
    // Braces are tokens of their own; everything else is split at PDF white space and braces. An
    // empty view means the end of the text.
    std::string_view Next() {
        while (Pos < Text.size() && IsPDFWhite(static_cast<unsigned char>(Text[Pos]))) ++Pos;
        if (Pos >= Text.size()) return {};
        if (Text[Pos] == '{' || Text[Pos] == '}') return Text.substr(Pos++, 1);
        std::size_t start = Pos;
        while (Pos < Text.size() && !IsPDFWhite(static_cast<unsigned char>(Text[Pos])) && Text[Pos] != '{' &&
               Text[Pos] != '}')
            ++Pos;
        return Text.substr(start, Pos - start);
    }

private:
    std::string_view Text;
    std::size_t Pos = 0;
};

// Text: the end of the text was reached; Brace: a procedure's closing brace; Stopped: an unusable
// construct.
enum class TBlockEnd { Text, Brace, Stopped };

struct TCalcCompiler {
    TCalcTokens Tokens;
    std::size_t Emitted = 0; // instructions in all blocks, bounded
    std::size_t MaxInstructions;
    int MaxNesting;

    using TCode = std::vector<TPDFType4Function::TInstruction>;

    // Counts jumps as well as plain instructions against the limit.
    bool Room(std::size_t more) {
        if (Emitted + more > MaxInstructions) return false;
        Emitted += more;
        return true;
    }

    // Compiles until '}' (inside a procedure) or the end of the text. A construct that
    // cannot be completed stops everything; what was compiled before it stays.
    TBlockEnd Block(TCode& out, int depth) {
        for (;;) {
            std::string_view tok = Tokens.Next();
            if (tok.empty()) return TBlockEnd::Text;
            // A closing brace at depth 0 has no procedure to end, so compiling stops.
            if (tok == "}") return depth > 0 ? TBlockEnd::Brace : TBlockEnd::Stopped;
            if (tok == "{") {
                if (depth + 1 > MaxNesting) return TBlockEnd::Stopped;
                TCode first;
                // The first procedure must close properly before if or ifelse can be decided.
                if (Block(first, depth + 1) != TBlockEnd::Brace) return TBlockEnd::Stopped;
                std::string_view next = Tokens.Next();
                if (next == "if") {
                    if (!Room(1)) return TBlockEnd::Stopped;
                    // "{a b} if" becomes JumpIfFalse 2, a, b, so false skips the body.
                    out.push_back({opJumpIfFalse, static_cast<std::int32_t>(first.size()), 0});
                    out.insert(out.end(), first.begin(), first.end());
                    continue;
                }
                // Anything other than if or a second procedure after a procedure stops compiling.
                if (next != "{") return TBlockEnd::Stopped;
                if (depth + 1 > MaxNesting) return TBlockEnd::Stopped;
                TCode second;
                if (Block(second, depth + 1) != TBlockEnd::Brace) return TBlockEnd::Stopped;
                if (Tokens.Next() != "ifelse" || !Room(2)) return TBlockEnd::Stopped;
                // "{a} {b c} ifelse" becomes JumpIfFalse 2, a, Jump 2, b, c: false lands on b,
                // while true runs a and then jumps past c.
                out.push_back({opJumpIfFalse, static_cast<std::int32_t>(first.size() + 1), 0});
                out.insert(out.end(), first.begin(), first.end());
                out.push_back({opJump, static_cast<std::int32_t>(second.size()), 0});
                out.insert(out.end(), second.begin(), second.end());
                continue;
            }
            TPDFType4Function::TInstruction ins;
            // A token starting with a lowercase letter must be a known operator; any other token
            // is pushed as a number read by PDFLenientNumber.
            if (tok[0] >= 'a' && tok[0] <= 'z') {
                TCalcOp op;
                if (!CalcOpOfName(tok, op)) return TBlockEnd::Stopped;
                ins.Op = op;
            } else {
                ins.Op = opPush;
                ins.Value = PDFLenientNumber(tok);
            }
            if (!Room(1)) return TBlockEnd::Stopped;
            out.push_back(ins);
        }
    }
};

// Sine and cosine of degrees, exact at the quarter turns.
double SinDegrees(double deg) {
    // fmod keeps the sign, so negative angles are moved into 0..360 before the checks.
    double r = std::fmod(deg, 360.0);
    if (r < 0) r += 360.0;
    // Exact results at multiples of 90 degrees, so sin 180 is 0 rather than a small residue.
    if (r == 0 || r == 180) return 0;
    if (r == 90) return 1;
    if (r == 270) return -1;
    return std::sin(r * (std::numbers::pi / 180.0));
}

// cos x = sin(x + 90), which keeps the exact quarter turns: cos 90 goes through sin 180 and gives
// 0.
double CosDegrees(double deg) { return SinDegrees(deg + 90.0); }

} // namespace

TPDFType4Function::TPDFType4Function(TPDFObject* functionObject, const TPDFResolver* resolver)
    : TPDFFunction(functionObject, resolver) {
    // The usable depth plus the two spare slots Run relies on.
    FStack.resize(static_cast<std::size_t>(std::max(1, PDFLimits().MaxCalculatorStack)) + 2);
    Compile(FData);
    // The text is no longer needed once compiled; only FProgram is run.
    FData.clear();
    FData.shrink_to_fit();
}

void TPDFType4Function::Compile(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && IsPDFWhite(static_cast<unsigned char>(text[p]))) ++p;
    if (p < text.size() && text[p] == '{') text.remove_prefix(p + 1);
    std::size_t close = text.rfind('}');
    if (close != std::string_view::npos) text = text.substr(0, close);
    TCalcCompiler compiler{TCalcTokens(text), 0, static_cast<std::size_t>(std::max(1, PDFLimits().MaxCalculatorInstructions)),
                           std::max(0, PDFLimits().MaxCalculatorNesting)};
    // Only a compile that reaches the end of the text gets opEnd and FComplete; a stopped compile
    // keeps the code emitted before the stop.
    if (compiler.Block(FProgram, 0) == TBlockEnd::Text) {
        FProgram.push_back({opEnd, 0, 0});
        FComplete = true;
    }
}

void TPDFType4Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
    FTop = 0;
    FOverflow = false;
    // Inputs go on the stack in order; too many for the stack set FOverflow and skip the program.
    for (double v : inputs) {
        if (FTop + 2 == FStack.size()) {
            FOverflow = true;
            break;
        }
        FStack[FTop++] = v;
    }
    if (!FOverflow) Run();
    const std::size_t n = static_cast<std::size_t>(FOutputCount);
    outputs.resize(n);
    // Outputs come from the top down, so the deepest of the top n values is output 0: stack 0.2
    // 0.4 0.6 with n 2 gives [0.4 0.6]. Missing values read 0, and each is clipped to Range.
    for (std::size_t k = n; k-- > 0;) {
        double v = FTop > 0 ? FStack[--FTop] : 0;
        outputs[k] = PDFClipValue(v, FRange[2 * k], FRange[2 * k + 1]);
    }
}

void TPDFType4Function::Run() {
    double* s = FStack.data();
    // Two spare slots: no instruction but copy grows the stack by more than two, and the
    // bound is checked before every instruction.
    const std::size_t cap = FStack.size() - 2;
    std::size_t& top = FTop;
    // Popping an empty stack gives 0 instead of failing.
    auto pop = [&]() -> double { return top > 0 ? s[--top] : 0.0; };
    // Integer operators round their operands first.
    auto popInt = [&]() -> std::int64_t { return RoundToInt64(pop()); };
    const std::size_t size = FProgram.size();
    const TInstruction* code = FProgram.data();
    for (std::size_t pc = 0; pc < size; ++pc) {
        // Checked before every instruction, so no single push can pass the spare slots.
        if (top > cap) {
            FOverflow = true;
            return;
        }
        const TInstruction& ins = code[pc];
        switch (static_cast<TCalcOp>(ins.Op)) {
        case opEnd:
            return;
        case opPush:
            s[top++] = ins.Value;
            break;
        case opJump:
            pc += static_cast<std::size_t>(ins.Jump);
            break;
        case opJumpIfFalse:
            // After rounding half to even, only 1 is true: 0.6 is true, while 2 and 0 are false.
            if (RoundHalfEven(pop()) != 1) pc += static_cast<std::size_t>(ins.Jump);
            break;
        case opAdd: { double b = pop(), a = pop(); s[top++] = a + b; break; }
        case opSub: { double b = pop(), a = pop(); s[top++] = a - b; break; }
        case opMul: { double b = pop(), a = pop(); s[top++] = a * b; break; }
        case opDiv: {
            double b = pop(), a = pop();
            if (b == 0) throw EPDFError("calculator: division by zero");
            s[top++] = a / b;
            break;
        }
        case opIdiv:
        case opMod: {
            // Truncating division on the rounded operands: -7 idiv 2 gives -3 and -7 mod 2 gives
            // -1.
            std::int64_t b = popInt(), a = popInt();
            if (b == 0) throw EPDFError("calculator: division by zero");
            double r;
            // A divisor of -1 is handled apart, avoiding INT64_MIN / -1: idiv negates, with
            // INT64_MIN mapped to the largest int64, and mod gives 0.
            if (b == -1) r = ins.Op == opIdiv ? (a == INT64_MIN ? 9223372036854775807.0 : static_cast<double>(-a)) : 0.0;
            else r = static_cast<double>(ins.Op == opIdiv ? a / b : a % b);
            s[top++] = r;
            break;
        }
        case opNeg: { double a = pop(); s[top++] = -a; break; }
        case opAbs: { double a = pop(); s[top++] = std::fabs(a); break; }
        case opCeiling: { double a = pop(); s[top++] = std::ceil(a); break; }
        case opFloor: { double a = pop(); s[top++] = std::floor(a); break; }
        case opRound:
        // cvi rounds half to even like round: 2.5 gives 2.
        case opCvi: { double a = pop(); s[top++] = RoundHalfEven(a); break; }
        case opTruncate: { double a = pop(); s[top++] = std::trunc(a); break; }
        case opCvr: { double a = pop(); s[top++] = a; break; }
        case opSqrt: { double a = pop(); s[top++] = std::sqrt(a); break; }
        case opSin: { double a = pop(); s[top++] = SinDegrees(a); break; }
        case opCos: { double a = pop(); s[top++] = CosDegrees(a); break; }
        case opAtan: {
            double den = pop(), num = pop();
            // Angle in degrees from num and den, moved into [0,360): 0 -1 atan gives 180.
            double r = std::atan2(num, den) * (180.0 / std::numbers::pi);
            if (r < 0) r += 360.0;
            // Adding 360 to a tiny negative angle can round to exactly 360, which this folds back
            // to 0.
            if (r >= 360.0) r -= 360.0;
            s[top++] = r;
            break;
        }
        case opExp: {
            double e = pop(), b = pop();
            if (b < 0 && e != std::trunc(e)) throw EPDFError("calculator: negative base with a fractional exponent");
            if (b == 0 && e < 0) throw EPDFError("calculator: division by zero");
            s[top++] = std::pow(b, e);
            break;
        }
        case opLn:
        case opLog: {
            double a = pop();
            // The negated test also rejects NaN.
            if (!(a > 0)) throw EPDFError("calculator: logarithm of a non-positive number");
            s[top++] = ins.Op == opLn ? std::log(a) : std::log10(a);
            break;
        }
        // Comparisons push 1 or 0.
        case opEq: { double b = pop(), a = pop(); s[top++] = a == b; break; }
        case opNe: { double b = pop(), a = pop(); s[top++] = a != b; break; }
        case opGt: { double b = pop(), a = pop(); s[top++] = a > b; break; }
        case opGe: { double b = pop(), a = pop(); s[top++] = a >= b; break; }
        case opLt: { double b = pop(), a = pop(); s[top++] = a < b; break; }
        case opLe: { double b = pop(), a = pop(); s[top++] = a <= b; break; }
        // Bitwise work on rounded int64 values, so the booleans 1 and 0 combine as bits.
        case opAnd: { std::int64_t b = popInt(), a = popInt(); s[top++] = static_cast<double>(a & b); break; }
        case opOr: { std::int64_t b = popInt(), a = popInt(); s[top++] = static_cast<double>(a | b); break; }
        case opXor: { std::int64_t b = popInt(), a = popInt(); s[top++] = static_cast<double>(a ^ b); break; }
        case opNot: { std::int64_t a = popInt(); s[top++] = static_cast<double>(~a); break; }
        case opBitshift: {
            std::int64_t shift = popInt();
            // The value keeps only its low 32 bits. A left shift is read back as signed 32-bit and
            // a right shift is logical: 1 31 bitshift gives -2147483648, and -8 -1 bitshift gives
            // 2147483644. Shifts of 32 or more give 0.
            auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(popInt()));
            double r;
            if (shift >= 0) r = shift >= 32 ? 0.0 : static_cast<double>(static_cast<std::int32_t>(v << shift));
            else r = shift <= -32 ? 0.0 : static_cast<double>(v >> -shift);
            s[top++] = r;
            break;
        }
        case opTrue: s[top++] = 1; break;
        case opFalse: s[top++] = 0; break;
        case opPop: pop(); break;
        case opExch: {
            double b = pop(), a = pop();
            s[top++] = b;
            s[top++] = a;
            break;
        }
        case opDup: {
            double a = top > 0 ? s[top - 1] : 0.0;
            // dup on an empty stack pushes two zeros.
            if (top == 0) s[top++] = 0.0;
            s[top++] = a;
            break;
        }
        case opCopy: {
            std::int64_t n = popInt();
            if (n <= 0) break;
            // A count larger than the depth copies the whole stack; growth past the cap sets
            // FOverflow and stops the run.
            std::size_t count = std::min<std::size_t>(static_cast<std::uint64_t>(n), top);
            if (count > cap - top) {
                FOverflow = true;
                return;
            }
            std::copy(s + top - count, s + top, s + top);
            top += count;
            break;
        }
        case opIndex: {
            std::int64_t n = popInt();
            // 0 index copies the top; an index outside the stack pushes 0.
            s[top] = n >= 0 && static_cast<std::uint64_t>(n) < top ? s[top - 1 - static_cast<std::size_t>(n)] : 0.0;
            ++top;
            break;
        }
        case opRoll: {
            std::int64_t j = popInt(), n = popInt();
            if (n <= 0) break;
            std::size_t count = std::min<std::size_t>(static_cast<std::uint64_t>(n), top);
            if (count == 0) break;
            // The shift is reduced to 0..count-1, so a negative j rolls the other way: a b c with
            // 3 1 roll gives c a b.
            std::int64_t shift = j % static_cast<std::int64_t>(count);
            if (shift < 0) shift += static_cast<std::int64_t>(count);
            std::rotate(s + top - count, s + top - static_cast<std::size_t>(shift), s + top);
            break;
        }
        }
    }
    // Caught here too when the last instruction reached the spare slots.
    if (top > cap) FOverflow = true;
}

// ---------------------------------------------------------------- creation

namespace {

std::unique_ptr<TPDFFunction> CreateFunctionIn(TPDFObject* obj, const TPDFResolver* resolver,
                                               TPDFFunctionBuild& build) {
    // Anything that does not resolve to a dictionary or stream is not a function.
    obj = ResolveWith(obj, resolver);
    TPDFDictionary* dict = DictionaryOf(obj);
    if (!dict) return nullptr;
    auto* typeValue = PDFCast<TPDFNumeric>(ResolveWith(dict->GetValue("FunctionType", false), resolver));
    // FunctionType must be an integral number.
    if (!typeValue || typeValue->Value() != std::trunc(typeValue->Value())) return nullptr;
    const double type = typeValue->Value();
    if (type != 0 && type != 2 && type != 3 && type != 4) return nullptr;
    // A function listing itself, or trees too deep or too large, build no further.
    if (build.Budget <= 0 || build.Depth >= PDFLimits().MaxFunctionNesting) return nullptr;
    // Only type 3 objects are ever on the path, since only they have parts.
    if (std::find(build.Visiting.begin(), build.Visiting.end(), obj) != build.Visiting.end()) return nullptr;
    --build.Budget;
    // Leaf types have no parts, so they need neither the depth count nor the path.
    if (type == 0) return std::make_unique<TPDFType0Function>(obj, resolver);
    if (type == 2) return std::make_unique<TPDFType2Function>(obj, resolver);
    if (type == 4) return std::make_unique<TPDFType4Function>(obj, resolver);
    // The path entry is removed after the parts are built, so the same function may still appear
    // in sibling branches.
    build.Visiting.push_back(obj);
    ++build.Depth;
    auto f = std::make_unique<TPDFType3Function>(obj, resolver, build);
    --build.Depth;
    build.Visiting.pop_back();
    return f;
}

} // namespace

std::unique_ptr<TPDFFunction> CreateFunction(TPDFObject* functionObject, const TPDFResolver* resolver) {
    // A fresh state per call: depth 0, an empty path and MaxFunctionParts shared by the whole
    // tree.
    TPDFFunctionBuild build;
    build.Budget = PDFLimits().MaxFunctionParts;
    return CreateFunctionIn(functionObject, resolver, build);
}

} // namespace corvane
