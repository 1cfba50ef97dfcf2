#include "filters/VarnelPDFLibraryFilters.h"

#include "filters/VarnelPDFLibraryAscii85.h"
#include "filters/VarnelPDFLibraryFlate.h"
#include "filters/VarnelPDFLibraryLZW.h"

#include <utility>
#include <vector>

namespace corvane {

namespace {

// Follows references through the given resolver or, without one, the pool's.
TPDFObject* ResolveWith(TPDFObject* obj, const TPDFResolver* resolver) {
    if (!resolver || !*resolver) return PDFResolve(obj);
    for (int i = 0; i < 32 && obj; ++i) {
        auto* ref = PDFCast<TPDFIndRef>(obj);
        if (!ref) return obj;
        obj = (*resolver)(ref);
    }
    return PDFCast<TPDFIndRef>(obj) ? nullptr : obj;
}

struct TFilterStep {
    std::string Name;
    const TPDFDictionary* Parms = nullptr;
};

// Integer parameter value (resolved); a value that is not a number keeps def.
std::int32_t ParmInteger(const TPDFDictionary* parms, std::string_view key, std::int32_t def,
                         const TPDFResolver* resolver) {
    auto* num = PDFCast<TPDFNumeric>(ResolveWith(parms->GetValue(key, false), resolver));
    return num ? num->AsInteger() : def;
}

TPDFFlateParms PredictorParms(const TPDFDictionary* parms, const TPDFResolver* resolver) {
    TPDFFlateParms p;
    p.Predictor = ParmInteger(parms, "Predictor", 1, resolver);
    p.Colors = ParmInteger(parms, "Colors", 1, resolver);
    p.BitsPerComponent = ParmInteger(parms, "BitsPerComponent", 8, resolver);
    p.Columns = ParmInteger(parms, "Columns", 1, resolver);
    return p;
}

std::vector<TFilterStep> FilterChain(const TPDFDictionary* dict, const TPDFResolver* resolver) {
    std::vector<TFilterStep> steps;
    TPDFObject* filter = ResolveWith(dict->GetValue("Filter", false), resolver);
    if (auto* name = PDFCast<TPDFName>(filter)) {
        steps.push_back({name->Text(), nullptr});
    } else if (auto* array = PDFCast<TPDFArray>(filter)) {
        for (int i = 0; i < array->Count(); ++i)
            if (auto* item = PDFCast<TPDFName>(ResolveWith(array->Item(i), resolver)))
                steps.push_back({item->Text(), nullptr});
    }
    if (steps.empty()) return steps;

    TPDFObject* parms = dict->IndexOfKey("DecodeParms") >= 0 ? dict->GetValue("DecodeParms", false)
                                                             : dict->GetValue("DP", false);
    parms = ResolveWith(parms, resolver);
    if (auto* one = PDFCast<TPDFDictionary>(parms)) {
        steps[0].Parms = one;
    } else if (auto* list = PDFCast<TPDFArray>(parms)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(list->Count()), steps.size());
        for (std::size_t i = 0; i < n; ++i)
            steps[i].Parms = PDFCast<TPDFDictionary>(ResolveWith(list->Item(static_cast<int>(i)), resolver));
    }
    return steps;
}

} // namespace

std::string DecodeStream(const TPDFStream& stream, const TPDFResolver* resolver) {
    const TPDFDictionary* dict = stream.Dictionary();
    const std::string& raw = stream.RawData();
    if (!dict) return raw;
    std::vector<TFilterStep> steps;
    try {
        steps = FilterChain(dict, resolver);
    } catch (...) {
        // A resolver that throws (for instance on a damaged object) leaves the data undecoded.
        return raw;
    }
    if (steps.empty()) return raw;

    // The first filter reads the raw bytes in place; later ones read the previous output.
    std::string data;
    std::string_view in = raw;
    bool decoded = false;
    auto take = [&](std::string out) {
        data = std::move(out);
        in = data;
        decoded = true;
    };
    try {
        for (const TFilterStep& step : steps) {
            const std::string& f = step.Name;
            if (f == "FlateDecode" || f == "Fl") {
                if (step.Parms) {
                    const TPDFFlateParms p = PredictorParms(step.Parms, resolver);
                    take(p.Predictor < 2 ? InflateBytes(in) : InflateWithPredictor(in, p));
                } else {
                    take(InflateBytes(in));
                }
            } else if (f == "RunLengthDecode" || f == "RL") {
                take(DecodeRunLength(in));
            } else if (f == "ASCII85Decode" || f == "A85") {
                take(DecodeASCII85(in));
            } else if (f == "ASCIIHexDecode") {
                take(DecodeASCIIHex(in));
            } else if (f == "LZWDecode") {
                bool early = true;
                TPDFLZWParms p;
                if (step.Parms) {
                    // A number other than 1 means 0; anything else keeps the default.
                    auto* num = PDFCast<TPDFNumeric>(
                        ResolveWith(step.Parms->GetValue("EarlyChange", false), resolver));
                    if (num) early = num->Value() == 1.0;
                    p = PredictorParms(step.Parms, resolver);
                }
                take(DecodeLZW(in, early, p));
            }
            // Any other name (DCT, JPX, CCITT, JBIG2, Crypt ...) leaves the data as it is.
        }
    } catch (...) {
        // Out of memory, or a resolver that throws while parameters are read.
        return {};
    }
    return decoded ? data : raw;
}

void SetCompressedContent(TPDFStream& stream, const std::string& bytes) {
    stream.SetContent(DeflateBytes(bytes));
    if (TPDFDictionary* dict = stream.Dictionary())
        dict->SetValue("Filter", stream.Owner()->NewSharedName("FlateDecode"));
}

} // namespace corvane
