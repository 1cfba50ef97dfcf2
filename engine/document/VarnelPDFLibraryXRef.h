// Cross-reference reader: finds the last cross-reference section of a file and walks
// the chain back through /Prev (and /XRefStm in hybrid files), reading tables and
// cross-reference streams. It builds nothing itself: it reports section offsets,
// entries and trailers through its three events, and answers whether the chain read.
//
// Offsets are 64-bit byte offsets into the file bytes given at construction, which must
// outlive the reader. A section offset is never read twice: met again while it is being read
// (a cycle in /Prev or /XRefStm) it fails that section instead of looping; met again after
// it was read (through another path) it answers its first result without new events.
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

class TPDFXRefReader {
public:
    explicit TPDFXRefReader(std::string_view file);

    // Offset of a section about to be read; its negation when reading it failed.
    std::function<void(std::int64_t offset)> OnSection;
    // kind: 'n' in use (second = generation), 'c' compressed (second = index in the
    // object stream, offset = the stream's object number), 'f' free, ' ' unknown type.
    std::function<void(std::uint32_t number, std::uint32_t second, char kind, std::int64_t offset)> OnEntry;
    // Trailer dictionary of each section, as PDF text.
    std::function<void(const std::string& dictionaryText)> OnTrailer;

    // The offset written after the last "startxref", or 0 when there is none.
    std::int64_t FindStartXRef();
    // Reads the section at offset and everything reachable from it.
    bool ReadSection(std::int64_t offset);
    // count bytes at offset, clamped to the file.
    std::string_view ReadBytes(std::int64_t count, std::int64_t offset) const;

    bool Hybrid = false;
    bool HasXRefStream = false;

private:
    bool ReadTable(std::size_t pos, int depth);
    bool ReadStream(std::size_t pos, int depth);
    bool ReadSectionAt(std::int64_t offset, int depth);
    bool ReadSectionOnce(std::int64_t offset, int depth);

    std::string_view File;
    TPDFStructure Pool;
    std::int64_t LastPrev = -1;
    std::unordered_set<std::int64_t> Active;              // sections being read now
    std::unordered_map<std::int64_t, bool> Done;          // sections read, and their result
};

} // namespace corvane
