// corvane show: one object of a file as PDF syntax, or a stream's raw or decoded bytes.
#include "CorvaneCommands.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::cli {
namespace {

// Reads up to ten digits into a 64-bit value and then checks the 32-bit range, so "4294967296"
// (ten digits, one past UINT32_MAX) is refused and does not wrap; signs and spaces are refused
// too.
bool ParseNumber(const std::string& s, std::uint32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > UINT32_MAX) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// Writes the bytes exactly as given, binary included, with no newline added.
void Write(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int RunShow(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    if (!ParseArgs(args, {"password"}, {"raw", "decoded"}, a, error)) {
        std::fprintf(stderr, "corvane show: %s\n", error.c_str());
        return ExitUsage;
    }
    // Takes FILE and OBJ with an optional GEN, and --raw and --decoded together are refused.
    if (a.Positional.size() < 2 || a.Positional.size() > 3 || (a.Has("raw") && a.Has("decoded"))) {
        std::fprintf(stderr, "usage: corvane show FILE OBJ [GEN] [--password P] [--raw|--decoded]\n"
                             "       corvane show FILE trailer\n");
        return ExitUsage;
    }
    const std::string& file = a.Positional[0];
    // The literal word "trailer" in the object slot selects the trailer, and any third argument is
    // then not parsed.
    const bool trailer = a.Positional[1] == "trailer";
    std::uint32_t number = 0, generation = 0;
    bool withGeneration = a.Positional.size() == 3;
    // The message names the OBJ argument even when it is the generation that failed to parse.
    if (!trailer && (!ParseNumber(a.Positional[1], number) ||
                     (withGeneration && !ParseNumber(a.Positional[2], generation)))) {
        std::fprintf(stderr, "corvane show: '%s' is not an object number\n", a.Positional[1].c_str());
        return ExitUsage;
    }
    std::string bytes;
    if (!ReadWholeFileUtf8(file, bytes, &error)) {
        std::fprintf(stderr, "corvane show: cannot open %s: 401 (%s)\n", file.c_str(), error.c_str());
        return ExitFailure;
    }
    TPDFDocument doc;
    // The file's bytes are moved into the loader, and each of the three load outcomes is handled:
    // only Loaded goes on.
    switch (doc.LoadDocument(std::move(bytes), Utf8ToWide(a.Get("password")))) {
    case LoadOutcome::Loaded: break;
    case LoadOutcome::PasswordRefused:
        std::fprintf(stderr, "corvane show: cannot open %s: 404 (encrypted, password refused)\n", file.c_str());
        return ExitFailure;
    case LoadOutcome::Unreadable:
        std::fprintf(stderr, "corvane show: cannot open %s: 401 (not readable as PDF)\n", file.c_str());
        return ExitFailure;
    }
    if (trailer) {
        // A document without a trailer prints "null" so the output is always valid PDF syntax.
        Write(doc.Trailer() ? doc.Trailer()->ToText() : std::string("null\n"));
        return ExitOk;
    }
    TPDFIndObj* ind = doc.ObjectByNumber(number);
    // The generation is compared only when GEN was given; without it, whatever generation the
    // object has is accepted.
    if (!ind || (withGeneration && ind->Generation != generation)) {
        std::fprintf(stderr, "corvane show: object %u %s not found in %s\n", number,
                     withGeneration ? std::to_string(generation).c_str() : "", file.c_str());
        return ExitFailure;
    }
    TPDFObject* obj = doc.GetObject(ind);
    if (ind->Missing) {
        std::fprintf(stderr, "corvane show: object %u is listed but missing from %s\n", number, file.c_str());
        return ExitFailure;
    }
    // PDFCast returns null for anything other than a stream, so --raw or --decoded on a dictionary
    // or number falls through to the PDF syntax branch below.
    auto* stream = PDFCast<TPDFStream>(obj);
    if (stream && a.Has("raw")) {
        Write(stream->RawData());
    } else if (stream && a.Has("decoded")) {
        Write(DecodeStream(*stream));
    } else {
        std::string text = obj ? obj->ToText() : std::string("null");
        // Makes the text output always end in a newline, without doubling one that is already
        // there.
        if (text.empty() || text.back() != '\n') text += '\n';
        Write(text);
    }
    return ExitOk;
}

TCommandRegistration reg({"show", "print one object, or a stream's raw or decoded bytes",
                          "Usage: corvane show FILE OBJ [GEN] [--password P] [--raw|--decoded]\n"
                          "       corvane show FILE trailer\n"
                          "Prints object OBJ of FILE as PDF syntax. For a stream, --raw writes its bytes as\n"
                          "stored in the file (after decryption) and --decoded its bytes after the filters.\n"
                          "Exit status: 0 ok, 1 the file did not load or the object is not there, 2 bad arguments.\n",
                          RunShow});

} // namespace
} // namespace corvane::cli
