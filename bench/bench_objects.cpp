// Parser throughput on large arrays and dictionaries, and pool removal cost.
#include "objects/VarnelPDFLibraryStructure.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace corvane;

// 200 000 groups, each an integer followed by either a real or, for every third i, the reference 7
// 0 R, then a name and a literal string. i = 0 gives 0 7 0 R /Name0 (text 0), so the parser must
// look past two numbers to tell a reference from plain numbers.
static std::string BigArray() {
    std::string s = "[";
    for (int i = 0; i < 200000; ++i) {
        s += std::to_string(i % 997);
        s += i % 3 ? " 12.375 " : " 7 0 R ";
        s += "/Name";
        s += std::to_string(i % 17);
        s += " (text ";
        s += std::to_string(i);
        s += ") ";
    }
    s += "]";
    return s;
}

static std::string BigDictionary() {
    std::string s = "<<";
    for (int i = 0; i < 100000; ++i) {
        // 100 000 keys, each holding a nested dictionary with a name, an array and a number, for
        // example /K0 << /Type /Annot /Rect [0 0 612 792] /N 0 >>.
        s += " /K" + std::to_string(i) + " << /Type /Annot /Rect [0 0 612 792] /N " + std::to_string(i) + " >>";
    }
    s += " >>";
    return s;
}

static void BM_ParseArray(benchmark::State& state) {
    std::string text = BigArray();
    for (auto _ : state) {
        // A fresh pool per iteration, so every parse starts from an empty pool and the pool's
        // destruction is timed as well.
        TPDFStructure pool;
        benchmark::DoNotOptimize(pool.ParseObject(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseArray)->Unit(benchmark::kMillisecond);

static void BM_ParseDictionary(benchmark::State& state) {
    std::string text = BigDictionary();
    for (auto _ : state) {
        TPDFStructure pool;
        benchmark::DoNotOptimize(pool.ParseObject(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDictionary)->Unit(benchmark::kMillisecond);

// Removing 100 000 objects from a pool of a million.
static void BM_Remove(benchmark::State& state) {
    for (auto _ : state) {
        TPDFStructure pool;
        std::vector<TPDFObject*> objects;
        objects.reserve(1000000);
        auto* holder = pool.NewArray();
        for (int i = 0; i < 1000000; ++i) {
            auto* n = pool.NewNumeric(i);
            objects.push_back(n);
            if (i % 2) holder->Append(n); // half are held and must be kept
        }
        // Only the removals are timed; building the million objects falls outside the manual time.
        auto t0 = std::chrono::steady_clock::now();
        // Every tenth index is even, and only odd indices are in holder, so all 100 000 removed
        // objects are ones that are not held.
        for (int i = 0; i < 1000000; i += 10) pool.Remove(objects[i]);
        benchmark::DoNotOptimize(pool.LiveCount());
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
// Fixed at three iterations because each iteration builds a million objects.
BENCHMARK(BM_Remove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
