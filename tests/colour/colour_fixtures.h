// Small builders for function and colour space fixtures.
#pragma once

#include "colour/VarnelPDFLibraryFunctions.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

// A pool whose references n 0 R resolve to the objects registered with Define.
struct TFixturePool {
    TPDFStructure Pool;
    std::map<std::uint32_t, TPDFObject*> Objects;

    TFixturePool() {
        Pool.OnResolve = [this](const TPDFIndRef*, std::uint32_t n, std::uint32_t) -> TPDFObject* {
            auto it = Objects.find(n);
            return it == Objects.end() ? nullptr : it->second;
        };
    }
    TPDFObject* Parse(const std::string& text) { return Pool.ParseObject(text); }
    TPDFDictionary* Dict(const std::string& text) { return PDFCast<TPDFDictionary>(Parse(text)); }
    TPDFArray* Array(const std::string& text) { return PDFCast<TPDFArray>(Parse(text)); }
    // A stream with the dictionary text and the bytes as they are (no filter).
    TPDFStream* Stream(const std::string& dictText, std::string bytes) {
        return Pool.NewStreamOf(Dict(dictText), std::move(bytes));
    }
    TPDFObject* Define(std::uint32_t number, TPDFObject* obj) {
        Objects[number] = obj;
        return obj;
    }
};

// Values packed most significant bit first, bits each.
inline std::string PackBits(const std::vector<std::uint64_t>& values, int bits) {
    std::string out;
    std::uint64_t acc = 0;
    int have = 0;
    for (std::uint64_t v : values) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++have == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                have = 0;
            }
        }
    }
    if (have > 0) out += static_cast<char>(acc << (8 - have));
    return out;
}

inline std::vector<double> Eval(TPDFFunction& f, std::vector<double> in) {
    std::vector<double> out;
    f.Evaluate(in, out);
    return out;
}

} // namespace corvane::testing
