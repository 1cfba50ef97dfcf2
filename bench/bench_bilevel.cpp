// Decoding speed of the bilevel codecs on corpus images, in pixels per second: our fax
// decoder against libtiff's on the same strips (wrapped by TPDFTIFFMaker), and our JBIG2
// decoder against jbig2dec on a generic-region page and a symbol/text page. Compare the
// CPU column of the pairs: ours / theirs in time is the inverse of the speed ratio.
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryCCITT.h"
#include "filters/VarnelPDFLibraryCCITTTIFF.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "filters/VarnelPDFLibraryJBIG2.h"
#include "platform/VarnelPDFLibraryTIFFPage.h"

#include <benchmark/benchmark.h>

#ifdef CORVANE_HAVE_JBIG2DEC
#include <jbig2.h>
#endif

#include <fstream>
#include <sstream>

using namespace corvane;

namespace {

// Everything one benchmark needs from a corpus image: the stream's decoded bytes, its JBIG2
// globals if any, its CCITT parameters and the pixel size from the stream dictionary. Load leaves
// Data empty when it fails early, and every benchmark checks that before timing.
struct TImage {
    std::string Data, Globals;
    // Filled only when DecodeParms resolves to a dictionary; otherwise it keeps the defaults
    // TPDFCCITTParms is built with.
    TPDFCCITTParms Parms;
    std::int32_t Width = 0, Height = 0;
};

// Reads the whole corpus file into memory, parses it and takes indirect object number object as
// the image stream. Returns an image with empty Data if the document does not load or the object
// is not a stream.
TImage Load(const char* file, std::uint32_t object) {
    TImage img;
    std::ifstream f(std::string(CORVANE_CORPUS_DIR) + "/" + file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    TPDFDocument doc;
    if (doc.LoadDocument(s.str(), u"") != LoadOutcome::Loaded) return img;
    auto* stream = PDFCast<TPDFStream>(doc.GetObjectByNumber(object));
    if (!stream) return img;
    img.Data = DecodeStream(*stream);
    // Reads an integer entry, falling back to def when the dictionary is null or the key is absent
    // or not numeric; for example, a stream without /Height gives Height 0.
    auto num = [](TPDFDictionary* d, const char* key, std::int32_t def) {
        auto* n = d ? PDFCast<TPDFNumeric>(d->GetValue(key, false)) : nullptr;
        return n ? n->AsInteger() : def;
    };
    img.Width = num(stream->Dictionary(), "Width", 0);
    img.Height = num(stream->Dictionary(), "Height", 0);
    // DecodeParms may be written inline or as an indirect reference, so a reference is resolved
    // before the dictionary test; JBIG2Globals below is handled the same way.
    TPDFObject* dp = stream->Dictionary()->GetValue("DecodeParms", false);
    if (auto* ref = PDFCast<TPDFIndRef>(dp)) dp = doc.ResolveReference(ref);
    if (auto* d = PDFCast<TPDFDictionary>(dp)) {
        img.Parms.K = num(d, "K", 0);
        // 1728 is the default the PDF CCITTFaxDecode rules give for Columns, as 0 is for K.
        img.Parms.Columns = num(d, "Columns", 1728);
        auto* align = PDFCast<TPDFBoolean>(d->GetValue("EncodedByteAlign", false));
        img.Parms.EncodedByteAlign = align && align->Value();
        // Only JBIG2 images carry this key, so for fax images Globals stays empty.
        TPDFObject* g = d->GetValue("JBIG2Globals", false);
        if (auto* ref = PDFCast<TPDFIndRef>(g)) g = doc.ResolveReference(ref);
        if (auto* gs = PDFCast<TPDFStream>(g)) img.Globals = DecodeStream(*gs);
    }
    return img;
}

void Fax(benchmark::State& state, const char* file, std::uint32_t object, bool libtiff) {
    const TImage img = Load(file, object);
    // A load failure shows up as a skipped benchmark rather than as the timing of an empty input.
    if (img.Data.empty()) {
        state.SkipWithError("corpus image missing");
        return;
    }
    // The TIFF wrapper is built once, outside the timed loop, so libtiff's figure covers only
    // decoding the finished TIFF bytes.
    TPDFTIFFMaker maker;
    maker.ImageData = img.Data;
    maker.Width = std::uint32_t(img.Parms.Columns);
    maker.Height = std::uint32_t(img.Height);
    // Under the PDF rules K < 0 means pure two-dimensional (Group 4) coding, K == 0
    // one-dimensional and K > 0 mixed; each case selects the compression code handed to
    // TPDFTIFFMaker.
    maker.Compression = img.Parms.K < 0 ? 1 : (img.Parms.K == 0 ? 4 : 5);
    maker.FillBits = img.Parms.EncodedByteAlign;
    const std::string tiff = maker.Write();
    // Each iteration decodes the same strip: libtiff reads the TIFF built above, and ours reads
    // the raw stream with the parsed parameters.
    for (auto _ : state) {
        if (libtiff) {
            std::int32_t w, h, rows;
            std::vector<std::uint8_t> bits;
            benchmark::DoNotOptimize(DecodeBilevelTIFF(tiff, 1u << 30, w, h, bits, rows));
        } else {
            TPDFBilevelImage out;
            benchmark::DoNotOptimize(DecodeCCITTImage(img.Data, img.Parms, img.Width, img.Height, out));
        }
    }
    // kIsRate divides the counter by the elapsed seconds. A 2000 × 3000 image decoded 50 times in
    // 0.5 s gives 3e8 / 0.5 = 6e8 px/s. The pixel count comes from the dictionary's Width and
    // Height, so an image that lacks them reports 0.
    state.counters["px/s"] = benchmark::Counter(double(img.Width) * img.Height * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Our JBIG2 decoder on the stream and its globals. There is no wrapping step here, and the output
// bitmap is created afresh in each iteration.
void JBIG2(benchmark::State& state, const char* file, std::uint32_t object) {
    const TImage img = Load(file, object);
    if (img.Data.empty()) {
        state.SkipWithError("corpus image missing");
        return;
    }
    for (auto _ : state) {
        TPDFBilevelImage out;
        benchmark::DoNotOptimize(DecodeJBIG2Image(img.Data, img.Globals, img.Width, img.Height, out));
    }
    state.counters["px/s"] = benchmark::Counter(double(img.Width) * img.Height * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

#ifdef CORVANE_HAVE_JBIG2DEC
// An error callback that drops every message, so jbig2dec's diagnostics add no output time to the
// run.
void Quiet(void*, const char*, Jbig2Severity, uint32_t) {}

// The same stream and globals through jbig2dec, up to its page bitmap (1 bit per pixel).
void JBIG2dec(benchmark::State& state, const char* file, std::uint32_t object) {
    const TImage img = Load(file, object);
    if (img.Data.empty()) {
        state.SkipWithError("corpus image missing");
        return;
    }
    auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    for (auto _ : state) {
        // The globals are parsed inside the timed loop, once per page decode, just as
        // DecodeJBIG2Image is handed the raw globals on every call.
        Jbig2GlobalCtx* globals = nullptr;
        if (!img.Globals.empty()) {
            Jbig2Ctx* g = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, Quiet, nullptr);
            jbig2_data_in(g, bytes(img.Globals), img.Globals.size());
            // The context that read the globals becomes the global context. It is freed with
            // jbig2_global_ctx_free at the end of the iteration, not with jbig2_ctx_free.
            globals = jbig2_make_global_ctx(g);
        }
        // JBIG2_OPTIONS_EMBEDDED tells jbig2dec the data is an embedded stream with no file
        // header, which is how JBIG2 appears in PDF.
        Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, globals, Quiet, nullptr);
        jbig2_data_in(ctx, bytes(img.Data), img.Data.size());
        // Marks the page finished, so jbig2_page_out returns it even when the stream ends without
        // an end-of-page segment.
        jbig2_complete_page(ctx);
        Jbig2Image* page = jbig2_page_out(ctx);
        benchmark::DoNotOptimize(page);
        // The page is released before the context that owns it is freed, and that context is freed
        // before the globals it refers to.
        if (page) jbig2_release_page(ctx, page);
        jbig2_ctx_free(ctx);
        if (globals) jbig2_global_ctx_free(globals);
    }
    state.counters["px/s"] = benchmark::Counter(double(img.Width) * img.Height * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
#endif

} // namespace

// Each pair decodes the same object of the same file, once with our decoder and once with the
// reference library; the last argument of the Fax captures selects libtiff.
BENCHMARK_CAPTURE(Fax, G4_ours, "ocrmypdf__ccitt.pdf", 7, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fax, G4_libtiff, "ocrmypdf__ccitt.pdf", 7, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fax, G3_2D_ours, "gen__g3_2d__bzip2-manual-p5.pdf", 5, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fax, G3_2D_libtiff, "gen__g3_2d__bzip2-manual-p5.pdf", 5, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fax, G3_1D_ours, "gen__g3_1d__bzip2-manual-p5.pdf", 5, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fax, G3_1D_libtiff, "gen__g3_1d__bzip2-manual-p5.pdf", 5, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JBIG2, generic_ours, "ocrmypdf__linn.pdf", 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JBIG2, symbols_ours, "pdfminer__contrib__pdf-with-jbig2.pdf", 6)->Unit(benchmark::kMillisecond);
#ifdef CORVANE_HAVE_JBIG2DEC
// Registered only when jbig2dec is available, and set against the two runs of ours above on the
// same objects.
BENCHMARK_CAPTURE(JBIG2dec, generic_jbig2dec, "ocrmypdf__linn.pdf", 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JBIG2dec, symbols_jbig2dec, "pdfminer__contrib__pdf-with-jbig2.pdf", 6)->Unit(benchmark::kMillisecond);
#endif
