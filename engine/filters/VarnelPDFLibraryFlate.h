// Flate (zlib) compression and decompression.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// zlib stream of data at the default level.
std::string FlateCompress(std::string_view data);

} // namespace corvane
