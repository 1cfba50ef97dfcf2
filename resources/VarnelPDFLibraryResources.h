// Embedded data compiled into the program (CMaps, CID-to-Unicode tables, glyph list,
// standard font metrics), stored zlib-compressed and looked up by name.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The decompressed bytes of the named resource, or empty when there is none.
std::string LoadEmbeddedResource(std::string_view name);

} // namespace corvane
