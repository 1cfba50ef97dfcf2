// CMap and ToUnicode text on arbitrary bytes: both parsers, then lookups of codes taken from
// the first bytes and from the ends of every range the text declared (at most 256 KiB).
#include "fonts/VarnelPDFLibraryCMap.h"
#include "fonts/VarnelPDFLibraryFont.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane;

// Inputs over 256 KiB (1 << 18 bytes) are skipped; no other size is refused, so empty text still
// reaches both parsers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 18)) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(text);
    std::array<std::uint16_t, 4> units{};
    // The results of CIDOf and Lookup are thrown away: the probe only looks for crashes and
    // sanitizer reports, and units gives Lookup a fixed four-slot output.
    auto probe = [&cmap, &units](std::uint32_t code) {
        (void)cmap.CIDOf(code);
        (void)cmap.Lookup(code, units);
    };
    // Up to 16 codes are read big-endian from the first 64 bytes, so the bytes 01 02 03 04 give
    // 0x01020304.
    for (std::size_t i = 0; i + 4 <= size && i < 64; i += 4)
        probe(static_cast<std::uint32_t>(data[i]) << 24 | data[i + 1] << 16 | data[i + 2] << 8 | data[i + 3]);
    // Each declared range is probed at both ends and one past its high end, where lookups cross
    // from inside to outside.
    for (const auto& r : cmap.CIDRanges) probe(r.Low), probe(r.High), probe(r.High + 1);
    for (const auto& r : cmap.BFRanges) probe(r.Low), probe(r.High), probe(r.High + 1);
    for (std::uint32_t code : {0u, 0x20u, 0xFFu, 0xFFFFu, 0xFFFFFFFFu}) probe(code);

    TPDFSimpleToUnicode simple = ParseSimpleToUnicode(text);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (const auto& r : simple.Ranges) spans.emplace_back(r.First, r.Last);
    TPDFRangeIndex index;
    // The size's parity picks Build's second argument, so both settings get exercised.
    index.Build(spans, size % 2 == 0);
    for (const auto& r : simple.Ranges) {
        // Reversed ranges are left out of the check.
        if (r.First > r.Last) continue;
        // Find on a range's last code must return an index into Ranges, since spans was built in
        // the same order; a negative or too-large index traps.
        std::int64_t owner = index.Find(r.Last);
        if (owner < 0 || static_cast<std::size_t>(owner) >= simple.Ranges.size()) __builtin_trap();
    }
    return 0;
}
