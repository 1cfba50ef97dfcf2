// PostScript calculator functions on arbitrary programs: compile, then evaluate at a few inputs.
// The first byte chooses the input and output counts; the rest is the program text.
#include "colour/VarnelPDFLibraryFunctions.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const int inputs = data[0] & 3;
    const int outputs = 1 + ((data[0] >> 2) & 3);
    std::string program(reinterpret_cast<const char*>(data + 1), size - 1);
    TPDFStructure pool;
    std::string dict = "<< /FunctionType 4 /Domain [";
    for (int i = 0; i < inputs; ++i) dict += " -10 10";
    dict += "] /Range [";
    for (int i = 0; i < outputs; ++i) dict += " -1000 1000";
    dict += "] >>";
    auto* stream = pool.NewStreamOf(PDFCast<TPDFDictionary>(pool.ParseObject(dict)), program);
    auto f = CreateFunction(stream);
    if (!f) __builtin_trap();
    TPDFDoubleArray in(static_cast<std::size_t>(inputs)), out;
    const double samples[] = {0, 1, -1, 0.5, 7.25};
    for (double v : samples) {
        for (auto& x : in) x = v;
        try {
            f->Evaluate(in, out);
        } catch (const EPDFError&) {
            continue; // arithmetic faults are reported this way
        }
        if (out.size() != static_cast<std::size_t>(outputs)) __builtin_trap();
        for (double o : out)
            if (!(o >= -1000 && o <= 1000)) __builtin_trap(); // clipped to the range, never NaN
    }
    return 0;
}
