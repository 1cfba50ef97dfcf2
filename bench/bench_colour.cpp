// Function evaluation speed: shadings evaluate these per pixel.
#include "colour/VarnelPDFLibraryColorManagement.h"
#include "colour/VarnelPDFLibraryFunctions.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace corvane;

namespace {

// A typical tint transform: one tint to CMYK.
const char* kCalculatorProgram =
    "{ dup 0.2 mul exch dup 0.9 mul exch dup 0.5 gt { 0.1 mul } { 0 mul } ifelse exch dup 1 exch sub 0.3 mul "
    "exch pop }";

// Calls f a million times per benchmark iteration and sets every input to the same t, which steps
// through 1024 evenly spaced values in [0, 1]: i = 512 gives 512 / 1023 ≈ 0.5005, and i = 1024
// wraps back to 0. in and out are declared outside the loop and reused by every call.
void RunMillion(benchmark::State& state, TPDFFunction& f, std::size_t inputs) {
    TPDFDoubleArray in(inputs), out;
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            double t = (i % 1024) / 1023.0;
            for (auto& x : in) x = t;
            f.Evaluate(in, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // kIsIterationInvariantRate multiplies 1e6 by the iteration count and divides by the elapsed
    // time, which gives evaluations per second.
    state.counters["calls/s"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Type4MillionEvaluations(benchmark::State& state) {
    TPDFStructure pool;
    // The calculator program is the content of the Type 4 stream, so the dictionary needs only
    // Domain and Range, giving one input and four outputs.
    auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>"));
    auto f = CreateFunction(pool.NewStreamOf(dict, kCalculatorProgram));
    RunMillion(state, *f, 1);
}
BENCHMARK(BM_Type4MillionEvaluations)->Unit(benchmark::kMillisecond);

void BM_Type0MillionEvaluations(benchmark::State& state) {
    // 256 grid points, three 8-bit outputs: a sampled gradient.
    TPDFStructure pool;
    std::string samples;
    // Three bytes per grid point, one for each output: point 40 holds 40, 215 and 24 (280 mod
    // 256).
    for (int i = 0; i < 256; ++i) {
        samples += static_cast<char>(i);
        samples += static_cast<char>(255 - i);
        samples += static_cast<char>((i * 7) & 255);
    }
    auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [256] /BitsPerSample 8 >>"));
    auto f = CreateFunction(pool.NewStreamOf(dict, samples));
    RunMillion(state, *f, 1);
}
BENCHMARK(BM_Type0MillionEvaluations)->Unit(benchmark::kMillisecond);

void BM_Type0TwoInputsMillionEvaluations(benchmark::State& state) {
    // 16 x 16 grid, four 16-bit outputs: a DeviceN to CMYK table.
    TPDFStructure pool;
    std::string samples;
    // 1024 samples of two bytes each. With BitsPerSample 16 the first byte is the high one, so
    // sample 3 reads 3 × 256 + 93 = 861.
    for (int i = 0; i < 16 * 16 * 4; ++i) {
        samples += static_cast<char>(i & 255);
        samples += static_cast<char>((i * 31) & 255);
    }
    auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [16 16] /BitsPerSample 16 >>"));
    auto f = CreateFunction(pool.NewStreamOf(dict, samples));
    // Both inputs get the same t, so evaluation walks the diagonal of the 16 × 16 grid.
    RunMillion(state, *f, 2);
}
BENCHMARK(BM_Type0TwoInputsMillionEvaluations)->Unit(benchmark::kMillisecond);

void BM_SeparationMillionColours(benchmark::State& state) {
    TPDFStructure pool;
    TPDFSimpleColorManager manager;
    TPDFColorSpaceContext context;
    context.Manager = &manager;
    auto* array = PDFCast<TPDFArray>(pool.ParseObject(
        "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] "
        "/C0 [0 0 0 0] /C1 [0.1 0.9 0.2 0] /N 1 >>]"));
    TPDFSeparationColorSpace space;
    // The context must point at a manager before Parse. The Type 2 function interpolates from C0
    // to C1 with exponent 1.
    space.Parse(array, context);
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            ComputeSeparation(space, (i % 1024) / 1023.0, true);
            benchmark::DoNotOptimize(space.LastPacked);
        }
    }
    state.counters["calls/s"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SeparationMillionColours)->Unit(benchmark::kMillisecond);

} // namespace
