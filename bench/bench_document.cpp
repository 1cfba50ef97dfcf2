// Loading the largest corpus file and resolving every object, against `qpdf --check`
// on the same file in the same run.
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

using namespace corvane;

// Both benchmarks in this file use this path, so the two figures cover the same file.
static const std::string kLargest = std::string(CORVANE_CORPUS_DIR) + "/deb-octave-doc__octave.pdf";

static void BM_LoadAndResolveAll(benchmark::State& state) {
    std::string bytes;
    if (!ReadWholeFileUtf8(kLargest, bytes)) {
        state.SkipWithError("corpus file missing");
        return;
    }
    std::size_t objects = 0;
    for (auto _ : state) {
        TPDFDocument doc;
        // The load outcome is ignored, and objects keeps the count from the last iteration. Every
        // object is resolved and every stream is also decoded, so the timing includes filter
        // decoding.
        doc.LoadDocument(bytes, u"");
        objects = doc.Objects().size();
        for (auto& o : doc.Objects()) {
            TPDFObject* obj = doc.GetObject(o.get());
            if (auto* s = PDFCast<TPDFStream>(obj)) benchmark::DoNotOptimize(DecodeStream(*s));
        }
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadAndResolveAll)->Unit(benchmark::kMillisecond);

static void BM_QpdfCheck(benchmark::State& state) {
    // Output goes to /dev/null so that printing is not counted, and the path is quoted for the
    // shell.
    std::string cmd = "qpdf --check '" + kLargest + "' >/dev/null 2>&1";
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(cmd.c_str());
        auto t1 = std::chrono::steady_clock::now();
        // system returns -1 when no shell could be started, and a shell exits with 127 when the
        // command is not found, so either result skips the benchmark.
        if (rc == -1 || WEXITSTATUS(rc) == 127) {
            state.SkipWithError("qpdf not installed");
            return;
        }
        // UseManualTime makes this wall-clock span around the child process the reported time,
        // because the benchmark's own CPU time would miss the child's work.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_QpdfCheck)->Unit(benchmark::kMillisecond)->UseManualTime();
