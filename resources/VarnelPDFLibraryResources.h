// Embedded data compiled into the program (CMaps, CID-to-Unicode tables, glyph lists,
// standard font metrics), stored zlib-compressed and looked up by name.
//
// Names: "cmap/<CMap name>" (the 165 predefined CMaps), "cid2uni/932" (936, 949, 950: 16-bit
// little-endian Unicode values indexed by CID), "agl/glyphlist", "agl/zapfdingbats",
// "afm/<standard font name>". Nothing is decompressed until asked for; callers keep what
// they decompress (each table has one process-wide owner in the font layer).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The decompressed bytes of the named resource (exact, case-sensitive), or empty when there
// is none.
std::string LoadEmbeddedResource(std::string_view name);
bool HasEmbeddedResource(std::string_view name);
// Every resource name, in pack order.
std::vector<std::string> EmbeddedResourceNames();

} // namespace corvane
