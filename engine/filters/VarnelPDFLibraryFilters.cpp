#include "filters/VarnelPDFLibraryFilters.h"

#include "filters/VarnelPDFLibraryAscii85.h"
#include "filters/VarnelPDFLibraryFlate.h"
#include "filters/VarnelPDFLibraryLZW.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace corvane {

namespace {

struct TFilterStep {
    std::string Name;
    const TPDFDictionary* Parms = nullptr;
};

// Integer parameter value (resolved); a value that is not a number keeps def.
std::int32_t ParmInteger(const TPDFDictionary* parms, std::string_view key, std::int32_t def,
                         const TPDFResolver* resolver) {
    auto* num = PDFCast<TPDFNumeric>(PDFResolveWith(parms->GetValue(key, false), resolver));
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

// Full names of the abbreviations; the general pipeline knows only Fl, RL and A85, images
// all of them.
std::string FullFilterName(const std::string& name, bool imageNames) {
    static const std::pair<const char*, const char*> common[] = {
        {"Fl", "FlateDecode"}, {"RL", "RunLengthDecode"}, {"A85", "ASCII85Decode"}};
    static const std::pair<const char*, const char*> image[] = {{"AHx", "ASCIIHexDecode"},
                                                                {"LZW", "LZWDecode"},
                                                                {"CCF", "CCITTFaxDecode"},
                                                                {"DCT", "DCTDecode"},
                                                                {"JPEGDecode", "DCTDecode"}};
    for (auto& [a, b] : common)
        if (name == a) return b;
    if (imageNames)
        for (auto& [a, b] : image)
            if (name == a) return b;
    return name;
}

bool IsImageCodec(const std::string& name) {
    return name == "DCTDecode" || name == "JPXDecode" || name == "CCITTFaxDecode" || name == "JBIG2Decode";
}

// Bounds a chain: a longer one is no real file's.
constexpr int kMaxFilters = 32;

std::vector<TFilterStep> FilterChain(const TPDFDictionary* dict, const TPDFResolver* resolver, bool imageNames) {
    std::vector<TFilterStep> steps;
    TPDFObject* filter = PDFResolveWith(dict->GetValue("Filter", false), resolver);
    if (auto* name = PDFCast<TPDFName>(filter)) {
        steps.push_back({FullFilterName(name->Text(), imageNames), nullptr});
    } else if (auto* array = PDFCast<TPDFArray>(filter)) {
        for (int i = 0; i < array->Count() && i < kMaxFilters; ++i)
            if (auto* item = PDFCast<TPDFName>(PDFResolveWith(array->Item(i), resolver)))
                steps.push_back({FullFilterName(item->Text(), imageNames), nullptr});
    }
    if (steps.empty()) return steps;

    TPDFObject* parms = dict->IndexOfKey("DecodeParms") >= 0 ? dict->GetValue("DecodeParms", false)
                                                             : dict->GetValue("DP", false);
    parms = PDFResolveWith(parms, resolver);
    if (auto* one = PDFCast<TPDFDictionary>(parms)) {
        steps[0].Parms = one;
    } else if (auto* list = PDFCast<TPDFArray>(parms)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(list->Count()), steps.size());
        for (std::size_t i = 0; i < n; ++i)
            steps[i].Parms = PDFCast<TPDFDictionary>(PDFResolveWith(list->Item(static_cast<int>(i)), resolver));
    }
    return steps;
}

} // namespace

namespace {

// Runs in through steps, each output at most maxOutput bytes (limitReached: one came to the
// bound); with codec, stops at the first image codec and names it there. False when no filter
// changed the data (the caller keeps its own copy). expected: the size of the chain's result
// when the caller knows it (0: unknown), given to a Flate step that ends the chain.
bool RunChain(std::string_view in, const std::vector<TFilterStep>& steps, const TPDFResolver* resolver,
              TPDFCodecFilter* codec, std::string& data, std::size_t maxOutput = SIZE_MAX,
              bool* limitReached = nullptr, std::size_t expected = 0) {
    // The first filter reads the input in place; later ones read the previous output.
    bool decoded = false;
    const std::size_t cap = DecodedSizeCap(maxOutput);
    auto take = [&](std::string out) {
        data = std::move(out);
        in = data;
        decoded = true;
        if (limitReached && data.size() >= cap) *limitReached = true;
    };
    for (const TFilterStep& step : steps) {
        const std::string& f = step.Name;
        const std::size_t last = &step == &steps.back() ? expected : 0;
        if (f == "FlateDecode") {
            if (step.Parms) {
                const TPDFFlateParms p = PredictorParms(step.Parms, resolver);
                // PNG rows carry one more byte each.
                std::size_t inflated = last;
                if (p.Predictor >= 10 && last > 0) {
                    const std::uint64_t rowBits = std::uint64_t(std::clamp(p.Columns, 1, 1 << 24)) *
                                                  std::uint64_t(std::clamp(p.Colors, 1, 64)) *
                                                  std::uint64_t(std::clamp(p.BitsPerComponent, 1, 16));
                    const std::size_t rowBytes = std::size_t((rowBits + 7) / 8);
                    inflated = last + (last + rowBytes - 1) / rowBytes;
                }
                take(InflateBytes(in, maxOutput, inflated));
                // Undone apart from the inflation, so that an inflation cut at the bound is seen.
                if (p.Predictor >= 2) take(UndoPredictor(std::move(data), p, maxOutput));
            } else {
                take(InflateBytes(in, maxOutput, last));
            }
        } else if (f == "RunLengthDecode") {
            take(DecodeRunLength(in, maxOutput));
        } else if (f == "ASCII85Decode") {
            take(DecodeASCII85(in, maxOutput));
        } else if (f == "ASCIIHexDecode") {
            take(DecodeASCIIHex(in, maxOutput));
        } else if (f == "LZWDecode") {
            bool early = true;
            TPDFLZWParms p;
            if (step.Parms) {
                // A number other than 1 means 0; anything else keeps the default.
                auto* num =
                    PDFCast<TPDFNumeric>(PDFResolveWith(step.Parms->GetValue("EarlyChange", false), resolver));
                if (num) early = num->Value() == 1.0;
                p = PredictorParms(step.Parms, resolver);
            }
            take(DecodeLZW(in, early, p, maxOutput));
        } else if (codec && IsImageCodec(f)) {
            codec->Name = f;
            codec->Parms = step.Parms;
            break;
        }
        // Any other name (the codecs for DecodeStream, Crypt, unknown ones) leaves the data as it is.
    }
    return decoded;
}

} // namespace

std::string DecodeStream(const TPDFStream& stream, const TPDFResolver* resolver) {
    const TPDFDictionary* dict = stream.Dictionary();
    const std::string& raw = stream.RawData();
    if (!dict) return raw;
    std::vector<TFilterStep> steps;
    try {
        steps = FilterChain(dict, resolver, false);
    } catch (...) {
        // A resolver that throws (for instance on a damaged object) leaves the data undecoded.
        return raw;
    }
    if (steps.empty()) return raw;
    try {
        std::string data;
        // Separate returns: a conditional expression would copy the decoded data instead of moving it.
        if (RunChain(raw, steps, resolver, nullptr, data)) return data;
        return raw;
    } catch (...) {
        // Out of memory, or a resolver that throws while parameters are read.
        return {};
    }
}

std::string DecodeStream(const TPDFStream& stream, const TPDFResolver* resolver, std::size_t maxOutput,
                         TPDFDecodeEnd& end) {
    end = TPDFDecodeEnd::Complete;
    const TPDFDictionary* dict = stream.Dictionary();
    const std::string& raw = stream.RawData();
    std::vector<TFilterStep> steps;
    try {
        if (dict) steps = FilterChain(dict, resolver, false);
    } catch (...) {
        steps.clear();
    }
    try {
        bool limitReached = false;
        std::string data;
        if (!steps.empty() && RunChain(raw, steps, resolver, nullptr, data, maxOutput, &limitReached)) {
            if (limitReached) end = TPDFDecodeEnd::LimitReached;
            return data;
        }
        if (raw.size() >= DecodedSizeCap(maxOutput)) end = TPDFDecodeEnd::LimitReached;
        return raw;
    } catch (const std::bad_alloc&) {
        end = TPDFDecodeEnd::OutOfMemory;
        return {};
    } catch (...) {
        // A resolver that throws while parameters are read.
        return {};
    }
}

std::string DecodeToImageCodec(std::string data, const TPDFDictionary& dict, TPDFCodecFilter& codec,
                               const TPDFResolver* resolver, std::size_t expectedBytes) {
    codec = {};
    std::vector<TFilterStep> steps;
    try {
        steps = FilterChain(&dict, resolver, true);
    } catch (...) {
        return data;
    }
    if (steps.empty()) return data;
    try {
        std::string out;
        if (RunChain(data, steps, resolver, &codec, out, SIZE_MAX, nullptr, expectedBytes)) return out;
        return data;
    } catch (...) {
        codec = {};
        return {};
    }
}

void SetCompressedContent(TPDFStream& stream, const std::string& bytes) {
    stream.SetContent(DeflateBytes(bytes));
    if (TPDFDictionary* dict = stream.Dictionary())
        dict->SetValue("Filter", stream.Owner()->NewSharedName("FlateDecode"));
}

} // namespace corvane
