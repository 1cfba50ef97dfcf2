// LZW decoding (LZWDecode) with EarlyChange and the TIFF and PNG predictors.
#pragma once

#include "filters/VarnelPDFLibraryFlate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Predictor parameters of LZWDecode: the same fields and defaults as Flate's.
using TPDFLZWParms = TPDFFlateParms;

// One decoding run. Create, Run once, take the output. Never throws; corrupt codes end
// the run with what was decoded before them, and the output is capped (DecodedSizeCap).
class TPDFLZWDecompressor {
public:
    TPDFLZWDecompressor(std::string_view data, bool earlyChange, std::size_t maxOutput = SIZE_MAX);
    std::string Run();

private:
    static constexpr int kClearCode = 256;
    static constexpr int kEndCode = 257;
    static constexpr int kTableSize = 4096;

    // Next code, or -1 when fewer bits than the code width remain (an implied end code).
    int ReadCode();
    // Appends the string of code; false when the output cap stopped it.
    bool Emit(int code);
    void AddEntry(int prefix, std::uint8_t last);

    std::string_view FInput;
    std::size_t FBytePos = 0;
    std::uint32_t FBits = 0; // the low FBitCount bits are unread
    int FBitCount = 0;
    int FWidth = 9;
    int FNextCode = 258;
    bool FEarlyChange;
    std::size_t FCap;
    // Each entry is its prefix code plus one byte; lengths bound the walk back.
    std::array<std::uint16_t, kTableSize> FPrefix{};
    std::array<std::uint8_t, kTableSize> FLast{};
    std::array<std::uint8_t, kTableSize> FFirst{};
    std::array<std::uint16_t, kTableSize> FLength{};
    std::string FOut;
    std::size_t FOutLen = 0;
};

// LZW data -> bytes. earlyChange as /EarlyChange 1 (the default). With parms, Predictor 2
// (TIFF) and 10 and above (PNG) are undone as for Flate.
std::string DecodeLZW(std::string_view data, bool earlyChange = true, const TPDFLZWParms& parms = {},
                      std::size_t maxOutput = SIZE_MAX);

} // namespace corvane
