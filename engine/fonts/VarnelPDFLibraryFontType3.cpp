/*
 * Serves a Type 3 font's glyph procedures to text showing as decoded content-stream text, looked
 * up by glyph name. The constructor reads only FontMatrix. The names under /CharProcs are
 * collected on the first call to CharProcOfName or ProcedureNames. Each procedure is decoded on
 * its first lookup, through Resolver and the optional BeforeStreamRead/AfterStreamRead hooks, and
 * then kept. Resolver and the hooks therefore have to be set before any lookup decodes a stream;
 * CreateType3Producer sets Resolver right after construction.
 */
#include "fonts/VarnelPDFLibraryFontType3.h"

#include "filters/VarnelPDFLibraryFilters.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <cmath>

namespace corvane {

namespace {

// Decoded procedures a font keeps; past this they are decoded again on each use.
constexpr std::size_t MaxKeptProcedureBytes = 64u << 20;

} // namespace

// An array of any length other than six is ignored entirely. Within a six-entry array, a
// non-numeric or non-finite entry leaves that coefficient at its identity default.
TPDFType3Rasterizer::TPDFType3Rasterizer(TPDFDictionary* fontDict) : FontDictionary(fontDict) {
    if (!fontDict) return;
    auto* m = PDFCast<TPDFArray>(fontDict->GetValue("FontMatrix"));
    if (m && m->Count() == 6) {
        double* slots[6] = {&FontMatrix.A, &FontMatrix.B, &FontMatrix.C, &FontMatrix.D, &FontMatrix.E, &FontMatrix.F};
        for (int i = 0; i < 6; ++i) {
            auto* n = PDFCast<TPDFNumeric>(m->Item(i));
            if (n && std::isfinite(n->Value())) *slots[i] = n->Value();
        }
    }
}

TPDFObject* TPDFType3Rasterizer::Resolve(TPDFObject* obj) const {
    // At most 32 reference hops are followed. A chain that still ends in a reference after that,
    // such as a cycle, yields nullptr rather than an unresolved reference.
    for (int hops = 0; hops < 32 && obj && obj->Kind() == TPDFKind::IndRef; ++hops) {
        auto* ref = static_cast<TPDFIndRef*>(obj);
        obj = Resolver ? Resolver(ref) : ref->Target();
    }
    return obj && obj->Kind() == TPDFKind::IndRef ? nullptr : obj;
}

// Names only: the procedures themselves are decoded when a glyph first needs them,
// after the collection has handed over the resolver and the stream hooks.
void TPDFType3Rasterizer::LoadProcedures() {
    // Set before the checks so that a font without a usable /CharProcs is scanned only once.
    FLoaded = true;
    if (!FontDictionary) return;
    auto* procs = PDFCast<TPDFDictionary>(Resolve(FontDictionary->GetValue("CharProcs", false)));
    if (!procs) return;
    for (int i = 0; i < procs->Count(); ++i) {
        const TPDFPair p = procs->EntryAt(i);
        if (!p.Key) continue;
        // A duplicate key keeps its first entry, because emplace does not replace an existing one.
        FProcs.emplace(p.Key->Text(), TProc{p.Value, false, {}});
    }
}

const std::string& TPDFType3Rasterizer::CharProcOfName(const std::string& glyphName) {
    static const std::string none;
    if (!FLoaded) LoadProcedures();
    auto it = FProcs.find(glyphName);
    if (it == FProcs.end()) return none;
    TProc& proc = it->second;
    if (proc.Decoded) return proc.Text;
    auto* ref = PDFCast<TPDFIndRef>(proc.Value);
    auto* stream = PDFCast<TPDFStream>(Resolve(proc.Value));
    std::string text;
    if (stream) {
        // The hooks wrap only procedures written as references; a direct stream is decoded without
        // them.
        if (ref && BeforeStreamRead) BeforeStreamRead(stream, ref);
        text = DecodeStream(*stream, Resolver ? &Resolver : nullptr);
        if (ref && AfterStreamRead) AfterStreamRead(stream, ref);
    }
    // Past the 64 MiB budget the text is not kept. It goes into a per-thread buffer that the next
    // over-budget call on the same thread overwrites, so the returned reference lasts only until
    // then.
    if (FDecodedBytes + text.size() > MaxKeptProcedureBytes) {
        static thread_local std::string transient;
        transient = std::move(text);
        return transient;
    }
    FDecodedBytes += text.size();
    proc.Text = std::move(text);
    proc.Decoded = true;
    return proc.Text;
}

// The names come out sorted because FProcs is a std::map.
std::vector<std::string> TPDFType3Rasterizer::ProcedureNames() {
    if (!FLoaded) LoadProcedures();
    std::vector<std::string> names;
    for (const auto& [name, proc] : FProcs) names.push_back(name);
    return names;
}

std::unique_ptr<TPDFFontRasterizer> CreateType3Producer(TPDFDictionary* font, const TPDFResolver& resolver) {
    if (!font) return nullptr;
    auto producer = std::make_unique<TPDFType3Rasterizer>(font);
    producer->Resolver = resolver;
    return producer;
}

} // namespace corvane
