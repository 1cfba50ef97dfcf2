// The text and byte-run filters: ASCII85Decode, ASCIIHexDecode and RunLengthDecode.
//
// None of these throws; outputs are capped like every filter output (DecodedSizeCap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Base-85 text up to its "~>" marker. White space and characters outside "!".."u" are
// skipped ("z" stands for "!!!!!"); without the marker the result is empty. A group worth
// more than 2^32 - 1 gives four zero bytes; a final group of m characters gives m - 1 bytes.
std::string DecodeASCII85(std::string_view data, std::size_t maxOutput = SIZE_MAX);

// Pairs of hexadecimal digits. Only letters and digits count (">" and white space are
// skipped); an odd count gets a final "0"; a pair holding a letter G..Z gives 0.
std::string DecodeASCIIHex(std::string_view data, std::size_t maxOutput = SIZE_MAX);

// Length byte n: below 128 copies n + 1 bytes, 128 ends the data, above repeats the next
// byte 257 - n times. A run cut short by the end of the input keeps what there is.
std::string DecodeRunLength(std::string_view data, std::size_t maxOutput = SIZE_MAX);

} // namespace corvane
