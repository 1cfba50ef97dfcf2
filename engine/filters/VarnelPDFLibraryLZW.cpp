/*
 * Decodes LZWDecode data into bytes, up to a size cap. The constructor seeds codes 0..255 as
 * one-byte strings. Run pulls codes through ReadCode, resets the table on a clear code and stops
 * on the end code or at the end of input. For every other code it adds a table entry through
 * AddEntry, which also widens the code from 9 up to 12 bits. Emit then writes the code's string
 * into the growing FOut. DecodeLZW wraps one run and undoes a TIFF or PNG predictor afterwards.
 */
#include "filters/VarnelPDFLibraryLZW.h"

#include <algorithm>
#include <cstring>

namespace corvane {

TPDFLZWDecompressor::TPDFLZWDecompressor(std::string_view data, bool earlyChange, std::size_t maxOutput)
    : FInput(data), FEarlyChange(earlyChange), FCap(DecodedSizeCap(maxOutput)) {
    // Each root entry is a one-byte string with no prefix. The prefix value is never followed,
    // because a length of 1 ends the walk in Emit.
    for (int i = 0; i < 256; ++i) {
        FPrefix[i] = 0;
        FLast[i] = static_cast<std::uint8_t>(i);
        FFirst[i] = static_cast<std::uint8_t>(i);
        FLength[i] = 1;
    }
}

int TPDFLZWDecompressor::ReadCode() {
    // Whole bytes are fed into the bit buffer until a full code is there. The buffer needs at most
    // 11 + 8 bits, so 32 bits are enough, and older bits simply shift out.
    while (FBitCount < FWidth) {
        if (FBytePos >= FInput.size()) return -1;
        FBits = (FBits << 8) | static_cast<std::uint8_t>(FInput[FBytePos++]);
        FBitCount += 8;
    }
    FBitCount -= FWidth;
    return static_cast<int>((FBits >> FBitCount) & ((1u << FWidth) - 1));
}

bool TPDFLZWDecompressor::Emit(int code) {
    const std::size_t len = FLength[code];
    if (len == 0) return true;
    char tail[kTableSize + 1];
    // This compares against the space left instead of adding to FOutLen, so a cap near SIZE_MAX
    // cannot overflow the sum.
    const bool cut = len > FCap - FOutLen;
    char* end;
    if (cut) {
        end = tail + len;
    } else {
        if (FOut.size() - FOutLen < len) {
            // The buffer grows at least by doubling and never past the cap. For example, with size
            // 8192, FOutLen 8190 and len 5, it grows to 16384 when the cap allows.
            std::size_t want = std::max(FOut.size() * 2, FOutLen + len);
            FOut.resize(std::min(std::max<std::size_t>(want, 8192), FCap));
        }
        end = FOut.data() + FOutLen + len;
    }
    // Entries hold their last byte; walk the prefixes back to the first one.
    int k = code;
    // The string is written from its end backwards, so the last byte of each prefix lands in front
    // of the bytes already placed.
    for (std::size_t i = 0; i < len; ++i) {
        *--end = static_cast<char>(FLast[k]);
        k = FPrefix[k];
    }
    // The whole string was built in tail, and only the first room bytes are kept. The output then
    // ends exactly at the cap, and false stops the run.
    if (cut) {
        const std::size_t room = FCap - FOutLen;
        if (FOut.size() < FCap) FOut.resize(FCap);
        std::memcpy(FOut.data() + FOutLen, tail, room);
        FOutLen += room;
        return false;
    }
    FOutLen += len;
    return true;
}

void TPDFLZWDecompressor::AddEntry(int prefix, std::uint8_t last) {
    const int slot = FNextCode;
    // Past 4096 entries the width stays at 12, and codes keep decoding from the fixed table.
    if (slot >= kTableSize) return; // full: later codes only read the table
    FPrefix[slot] = static_cast<std::uint16_t>(prefix);
    FLast[slot] = last;
    FFirst[slot] = FFirst[prefix];
    FLength[slot] = static_cast<std::uint16_t>(FLength[prefix] + 1);
    // Without early change the width rises when slot 511 (or 1023, 2047) is filled. With early
    // change it rises one slot sooner, at 510.
    if (slot == (1 << FWidth) - 1 - (FEarlyChange ? 1 : 0) && FWidth < 12) ++FWidth;
    ++FNextCode;
}

std::string TPDFLZWDecompressor::Run() {
    // The first guess is three times the input, at least 8192 bytes and never above the cap. Emit
    // grows the buffer when needed.
    FOut.resize(std::min<std::size_t>(std::max<std::size_t>(FInput.size() * 3, 8192), FCap));
    int prev = -1; // none: at the start and right after a clear code
    for (;;) {
        const int code = ReadCode();
        if (code < 0 || code == kEndCode) break;
        if (code == kClearCode) {
            FWidth = 9;
            FNextCode = 258;
            prev = -1;
            continue;
        }
        if (code < FNextCode) {
            // The new entry is the previous string plus the first byte of the current one. That
            // byte comes from FFirst without walking the prefixes.
            if (prev >= 0) AddEntry(prev, FFirst[code]);
            if (!Emit(code)) break;
            prev = code;
        } else {
            // A code not yet in the table: the previous string plus its own first byte.
            // Without a previous string the data is corrupt.
            if (prev < 0 || FNextCode >= kTableSize) break;
            const int slot = FNextCode;
            // The new slot's first byte equals prev's first byte, so the slot can be both added
            // and emitted in the same step.
            AddEntry(prev, FFirst[prev]);
            if (!Emit(slot)) break;
            prev = slot;
        }
    }
    // Trims the preallocated slack so only the decoded bytes remain.
    FOut.resize(FOutLen);
    return std::move(FOut);
}

std::string DecodeLZW(std::string_view data, bool earlyChange, const TPDFLZWParms& parms,
                      std::size_t maxOutput) {
    TPDFLZWDecompressor lzw(data, earlyChange, maxOutput);
    std::string out = lzw.Run();
    // The predictor is undone on the decoded bytes under the same maxOutput. Other predictor
    // values leave the output as decoded.
    if (parms.Predictor == 2 || parms.Predictor >= 10) return UndoPredictor(std::move(out), parms, maxOutput);
    return out;
}

} // namespace corvane
