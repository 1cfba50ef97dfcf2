// Flate (zlib) decoding and encoding, and the PNG and TIFF predictors.
//
// None of these operations throws. Corrupt input gives what was decoded before the
// fault. Every output is capped at maxOutput and at PDFLimits().MaxDecodedStreamBytes,
// whichever is smaller; reaching the cap truncates the output like a corrupt stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Predictor parameters of FlateDecode (and LZWDecode). Values that make no sense
// (Colors or Columns below 1, BitsPerComponent other than 1, 2, 4, 8, 16) are read as
// their defaults when the predictor runs.
struct TPDFFlateParms {
    std::int32_t Predictor = 1;
    std::int32_t Colors = 1;
    std::int32_t BitsPerComponent = 8;
    std::int32_t Columns = 1;
};

// zlib-format stream -> bytes; data without the zlib header is inflated as raw deflate. A
// data error (a bad checksum included) or truncated input keeps what was inflated before it;
// zlib's own failures (memory, version, stream state) give empty output. expected: the size
// the caller knows the result should have (an image's samples), 0 when unknown; the output
// buffer starts at that size (within what the input could inflate to), so a large result is
// not copied as it grows.
std::string InflateBytes(std::string_view data, std::size_t maxOutput = SIZE_MAX, std::size_t expected = 0);

// InflateBytes into the caller's memory: at most size bytes (and the engine's bound) written
// to out, nothing past them; answers how many. For image samples of a known size, inflated
// where they are kept instead of into a buffer that is then copied. Raw deflate data and
// faults are read as InflateBytes reads them (what came before a fault stays).
std::size_t InflateInto(std::string_view data, std::uint8_t* out, std::size_t size);
// InflateBytes followed by UndoPredictor.
std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms,
                                 std::size_t maxOutput = SIZE_MAX);

// Undoes the prediction of decoded rows: Predictor 2 is TIFF horizontal differencing
// (1, 2, 4, 8 and 16 bits per component), 10 and above are PNG rows (each led by its
// filter-type byte, which is dropped). Predictor 1 returns the data unchanged; other
// values below 10 only complete the short last row. A short last row is completed
// with zeros, unless it lacks more bytes than the whole data holds (a row far longer than
// the stream): then it keeps only the bytes present.
std::string UndoPredictor(std::string data, const TPDFFlateParms& parms, std::size_t maxOutput = SIZE_MAX);

// zlib-format stream of data at a zlib level (-1: zlib's default); empty on failure.
std::string DeflateBytes(std::string_view data, int level = -1);

// CRC-32 (ISO 3309, as PNG and zlib use it) of data, continuing from crc.
std::uint32_t Crc32(std::string_view data, std::uint32_t crc = 0);

// The older name of DeflateBytes.
inline std::string FlateCompress(std::string_view data) {
    return DeflateBytes(data);
}

// The effective cap on one decoded output: the smaller of maxOutput and the engine's bound.
std::size_t DecodedSizeCap(std::size_t maxOutput = SIZE_MAX);

} // namespace corvane
