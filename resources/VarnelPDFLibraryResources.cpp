/*
 * Resolves resource names against the generated index with a linear scan, and inflates an entry's
 * slice of EmbeddedPack with zlib on every load. Nothing is cached here, so each call to
 * LoadEmbeddedResource decompresses again. An unknown name and a damaged entry give the same empty
 * string.
 */
#include "resources/VarnelPDFLibraryResources.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>

namespace corvane {

// Defined in the generated index.
struct TEmbeddedResourceEntry {
    const char* Name;
    // Offset and Packed locate the compressed bytes within EmbeddedPack; Size is the exact length
    // after inflation.
    std::size_t Offset, Packed, Size;
};
extern const unsigned char* const EmbeddedPack;
extern const TEmbeddedResourceEntry EmbeddedResourceTable[];
extern const std::size_t EmbeddedResourceCount;

namespace {

const TEmbeddedResourceEntry* FindEntry(std::string_view name) {
    for (std::size_t i = 0; i < EmbeddedResourceCount; ++i)
        if (name == EmbeddedResourceTable[i].Name) return &EmbeddedResourceTable[i];
    return nullptr;
}

} // namespace

std::string LoadEmbeddedResource(std::string_view name) {
    const TEmbeddedResourceEntry* e = FindEntry(name);
    if (!e) return {};
    std::string out(e->Size, '\0');
    uLongf size = static_cast<uLongf>(e->Size);
    // The buffer is sized to exactly Size. Any zlib error, or an inflated length that differs from
    // Size, returns empty, which callers cannot tell apart from a missing name.
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, EmbeddedPack + e->Offset,
                   static_cast<uLong>(e->Packed)) != Z_OK ||
        size != e->Size)
        return {};
    return out;
}

bool HasEmbeddedResource(std::string_view name) {
    return FindEntry(name) != nullptr;
}

std::vector<std::string> EmbeddedResourceNames() {
    std::vector<std::string> names;
    names.reserve(EmbeddedResourceCount);
    for (std::size_t i = 0; i < EmbeddedResourceCount; ++i) names.emplace_back(EmbeddedResourceTable[i].Name);
    return names;
}

} // namespace corvane
