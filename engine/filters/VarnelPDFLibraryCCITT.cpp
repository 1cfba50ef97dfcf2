/*
 * Decodes CCITT fax data (Group 3 one- and two-dimensional, and Group 4) into packed one-bit rows.
 * The code tables are built once, on first use, from the T.4 bit strings into lookup arrays
 * indexed directly by the next 12, 13 or 7 bits, and a 64-bit buffer feeds those lookups. Each row
 * is painted into the output while its colour changes are collected; FinishRow makes them the
 * reference that the next two-dimensional row is read against. DecodeCCITTImage picks the coding
 * from K, falls back to a TIFF strip read by libtiff when its own decoder fails, and copies the
 * result into the requested width and polarity.
 */
#include "filters/VarnelPDFLibraryCCITT.h"

#include "filters/VarnelPDFLibraryCCITTTIFF.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "platform/VarnelPDFLibraryTIFFPage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane {

namespace {

// Both markers are negative, so they never clash with a run length, and ReadRun's total is never
// negative.
constexpr int kEndOfLine = -2;
constexpr int kInvalid = -1;

struct TCodeEntry {
    std::int16_t Run = kInvalid; // run length, kEndOfLine, or kInvalid
    // Length 0 marks bit patterns that begin no code.
    std::uint8_t Length = 0;     // bits of the code
};

struct TCode {
    const char* Bits;
    int Run;
};

// T.4 terminating codes for runs 0..63, in run order.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes for 64, 128, ... 1728.
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Extended make-up codes for 1792, 1856, ... 2560, shared by both colours.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr const char* kEndOfLineCode = "000000000001";

// Two-dimensional mode codes.
enum TMode : std::int16_t { Pass, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3, Extension };
constexpr TCode kModes[] = {{"0001", Pass},  {"001", Horizontal}, {"1", V0},          {"011", VR1},
                            {"000011", VR2}, {"0000011", VR3},    {"010", VL1},        {"000010", VL2},
                            {"0000010", VL3}, {"0000001", Extension}};

template <std::size_t Bits>
struct TCodeTable {
    // One entry per possible Bits-bit lookahead, so a single array index decodes any code of up to
    // Bits bits.
    std::array<TCodeEntry, std::size_t(1) << Bits> Entries{};
    bool Clash = false;

    // A code of len bits fills every entry whose top len bits equal it: white "0111" (run 2) has
    // value 7 and fills 2^8 = 256 entries, from 7 << 8 = 1792 to 2047. An entry already written
    // means one code is a prefix of another, and Clash records it.
    void Add(const char* code, int run) {
        const int len = int(std::strlen(code));
        std::uint32_t value = 0;
        for (int i = 0; i < len; ++i) value = value << 1 | std::uint32_t(code[i] == '1');
        const std::uint32_t first = value << (Bits - len);
        const std::uint32_t count = std::uint32_t(1) << (Bits - len);
        for (std::uint32_t i = 0; i < count; ++i) {
            TCodeEntry& e = Entries[first + i];
            if (e.Length) Clash = true;
            e.Run = std::int16_t(run);
            e.Length = std::uint8_t(len);
        }
    }
};

struct TTables {
    TCodeTable<12> White; // longest white code: 12 bits
    TCodeTable<13> Black; // longest black code: 13 bits
    TCodeTable<7> Modes;

    TTables() {
        for (int i = 0; i < 64; ++i) {
            White.Add(kWhiteTerminating[i], i);
            Black.Add(kBlackTerminating[i], i);
        }
        for (int i = 0; i < 27; ++i) {
            // Make-up code i stands for 64 * (i + 1), so the last of the 27 is 1728.
            White.Add(kWhiteMakeUp[i], 64 * (i + 1));
            Black.Add(kBlackMakeUp[i], 64 * (i + 1));
        }
        for (int i = 0; i < 13; ++i) {
            // Extended make-up code i stands for 1792 + 64 * i, up to 2560, and goes into both
            // colour tables.
            White.Add(kExtendedMakeUp[i], 1792 + 64 * i);
            Black.Add(kExtendedMakeUp[i], 1792 + 64 * i);
        }
        White.Add(kEndOfLineCode, kEndOfLine);
        Black.Add(kEndOfLineCode, kEndOfLine);
        // Each mode's Run holds its TMode value, which DecodeRow2D switches on.
        for (const TCode& m : kModes) Modes.Add(m.Bits, m.Run);
    }
};

const TTables& Tables() {
    // Built on the first call; the language guarantees a function-local static is initialised
    // once, even with concurrent callers.
    static const TTables tables;
    return tables;
}

// Mirrors the bits of a byte by swapping nibbles, then bit pairs, then single bits: 0x01 becomes
// 0x80.
std::uint8_t Reverse(std::uint8_t b) {
    b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

bool CCITTCodeTablesArePrefixFree() {
    const TTables& t = Tables();
    // True only when no entry of any table was written twice while the tables were built.
    return !t.White.Clash && !t.Black.Clash && !t.Modes.Clash;
}

// Negative sizes become 0, and FRowBytes rounds the width up to whole bytes, e.g. 10 columns take
// 2.
TNPLCCITTDecoder::TNPLCCITTDecoder(std::int32_t width, std::int32_t bitsPerComponent, bool fillBits,
                                   bool encodedByteAlign, int bitOrder, std::int32_t height)
    : FWidth(std::max<std::int32_t>(width, 0)), FHeight(std::max<std::int32_t>(height, 0)),
      FBitsPerComponent(bitsPerComponent), FFillBits(fillBits), FEncodedByteAlign(encodedByteAlign),
      FBitOrder(bitOrder), FRowBytes((std::size_t(FWidth) + 7) / 8) {}

void TNPLCCITTDecoder::StartReading(const std::string& data) {
    // Bit order 2 keeps the first bit of each byte in its low bit; a reversed copy lets the reader
    // always take bits from the high end. FData points either into data or into that copy.
    if (FBitOrder == 2) {
        FReversed.resize(data.size());
        for (std::size_t i = 0; i < data.size(); ++i) FReversed[i] = char(Reverse(std::uint8_t(data[i])));
        FData = reinterpret_cast<const std::uint8_t*>(FReversed.data());
    } else {
        FData = reinterpret_cast<const std::uint8_t*>(data.data());
    }
    FSize = data.size();
    FDataBits = std::uint64_t(FSize) * 8;
    FPos = 0;
    FBuf = 0;
    FBits = 0;
}

// The bit reader and the run writers run once per code: kept inline in the decoding loops.
#define CORVANE_HOT [[gnu::always_inline]] inline

CORVANE_HOT std::uint32_t TNPLCCITTDecoder::Peek(int n) {
    // FBuf holds FBits unread bits aligned to its top; a refill happens only when fewer than n
    // remain, and the result is the top n bits.
    if (FBits < n) {
        if (FPos + 8 <= FSize) {
            // Whole bytes at once while the data lasts.
            const int bytes = (64 - FBits) >> 3;
            for (int i = 0; i < bytes; ++i) FBuf |= std::uint64_t(FData[FPos + std::size_t(i)]) << (56 - FBits - 8 * i);
            FPos += std::size_t(bytes);
            FBits += 8 * bytes;
        }
        // Near the end, bytes go in one at a time and bytes past the data read as 0, while FPos
        // still advances past FSize.
        while (FBits <= 56) {
            const std::uint64_t b = FPos < FSize ? FData[FPos] : 0;
            ++FPos;
            FBuf |= b << (56 - FBits);
            FBits += 8;
        }
    }
    return std::uint32_t(FBuf >> (64 - n));
}

CORVANE_HOT void TNPLCCITTDecoder::Skip(int n) {
    if (n <= FBits) { // the usual case: the bits were peeked already
        FBuf = n >= 64 ? 0 : FBuf << n;
        FBits -= n;
        return;
    }
    // More bits than are buffered: consume them in steps, refilling through Peek whenever the
    // buffer empties.
    while (n > 0) {
        if (FBits == 0) Peek(1);
        const int step = std::min(n, FBits);
        FBuf = step >= 64 ? 0 : FBuf << step;
        FBits -= step;
        n -= step;
    }
}

// Zero bits ahead, counted up to limit (and never past the data's end).
void TNPLCCITTDecoder::SeekBit(std::uint64_t pos) {
    // Moves the reader to an absolute bit: drops the buffer, goes to the byte holding it and skips
    // the remaining 0..7 bits.
    FPos = std::size_t(pos >> 3);
    FBuf = 0;
    FBits = 0;
    Skip(int(pos & 7));
}

int TNPLCCITTDecoder::CountZeros(int limit) {
    int zeros = 0;
    std::uint64_t pos = BitPosition();
    // Reads the data bytes directly instead of the buffer, so counting never moves the reader.
    while (zeros < limit && pos + zeros < FDataBits) {
        const std::uint64_t p = pos + zeros;
        if ((FData[p >> 3] >> (7 - (p & 7))) & 1) break;
        ++zeros;
    }
    return zeros;
}

// An end-of-line code at the reading position, with any number of fill zeros before it:
// consumed and true; otherwise nothing moves.
bool TNPLCCITTDecoder::SkipEndOfLine() {
    const std::uint64_t left = BitPosition() < FDataBits ? FDataBits - BitPosition() : 0;
    const int zeros = CountZeros(int(std::min<std::uint64_t>(left, 1u << 30)));
    // At least 11 zeros followed by a 1 inside the data: e.g. 15 zeros then a 1 are four fill bits
    // and an end-of-line, and 16 bits are consumed.
    if (zeros < 11 || std::uint64_t(zeros) >= left) return false;
    Skip(zeros + 1);
    return true;
}

// Resynchronises after a damaged row: moves to just past the next end-of-line code.
bool TNPLCCITTDecoder::SeekEndOfLine() {
    while (!PastEnd()) {
        if (SkipEndOfLine()) return true;
        // No end-of-line here: skip a run of up to 64 zeros and the bit after it, then try again.
        const int zeros = CountZeros(64);
        Skip(zeros + 1);
    }
    return false;
}

CORVANE_HOT int TNPLCCITTDecoder::ReadRun(bool black) {
    const TTables& t = Tables();
    int total = 0;
    for (;;) {
        const TCodeEntry& e = black ? t.Black.Entries[Peek(13)] : t.White.Entries[Peek(12)];
        // No code matches the next bits.
        if (e.Length == 0) return kInvalid;
        if (e.Run == kEndOfLine) return kEndOfLine; // left for the row start to consume
        Skip(e.Length);
        // Make-up codes add to the total and the loop goes on until a terminating code below 64;
        // e.g. white make-up 1792 then terminating 8 gives 1800. The total is held at 2^30.
        total = std::min(total + int(e.Run), 1 << 30);
        if (e.Run < 64) return total;
        if (PastEnd()) return kInvalid;
    }
}

CORVANE_HOT void TNPLCCITTDecoder::FillBlack(std::int32_t from, std::int32_t to) {
    from = std::max(from, 0);
    to = std::min(to, FWidth);
    if (from >= to) return;
    // Example: from 3, to 13 gives first 0, last 1, head 0x1F and tail 0xF8, covering pixels
    // 3..12.
    std::int32_t first = from >> 3, last = (to - 1) >> 3;
    const std::uint8_t head = std::uint8_t(0xFF >> (from & 7));
    const std::uint8_t tail = std::uint8_t(0xFF << (7 - ((to - 1) & 7)));
    // With black as a 0 bit the same masks clear bits instead of setting them, as Prepare fills
    // rows with white.
    if (FBlackIsZero) {
        if (first == last) {
            FRow[first] &= std::uint8_t(~(head & tail));
            return;
        }
        FRow[first] &= std::uint8_t(~head);
        if (last - first > 1) std::memset(FRow + first + 1, 0x00, std::size_t(last - first - 1));
        FRow[last] &= std::uint8_t(~tail);
        return;
    }
    if (first == last) {
        FRow[first] |= head & tail;
        return;
    }
    FRow[first] |= head;
    if (last - first > 1) std::memset(FRow + first + 1, 0xFF, std::size_t(last - first - 1));
    FRow[last] |= tail;
}

// Records a colour change at pos. Two changes at one place cancel, so the list stays
// strictly increasing and never holds more than width entries.
CORVANE_HOT bool TNPLCCITTDecoder::RecordChange(std::int32_t pos) {
    // Changes at or past the width are dropped; the row's end is implied.
    if (pos >= FWidth) return true;
    if (FCurCount > 0 && FCur[FCurCount - 1] >= pos) {
        if (FCur[FCurCount - 1] > pos) return false; // going backwards: damaged data
        --FCurCount;
        return true;
    }
    FCur[FCurCount++] = pos;
    return true;
}

TNPLCCITTDecoder::TRowResult TNPLCCITTDecoder::DecodeRow1D() {
    FCurCount = 0;
    std::int32_t a0 = 0;
    bool black = false;
    // One-dimensional rows alternate runs, starting with white.
    while (a0 < FWidth) {
        const int run = ReadRun(black);
        if (run == kEndOfLine) return TRowResult::EndOfLine;
        if (run == kInvalid) return PastEnd() ? TRowResult::EndOfData : TRowResult::Invalid;
        // a1 is clamped to the width so painting stays inside the row; the overrun check comes
        // after the painting, so the part that fits is kept.
        const std::int32_t a1 = std::int32_t(std::min<std::int64_t>(std::int64_t(a0) + run, FWidth));
        if (black) FillBlack(a0, a1);
        RecordChange(a1);
        // A run past the row's end means the data is out of step (or damaged).
        if (std::int64_t(a0) + run > FWidth) return TRowResult::Invalid;
        a0 = a1;
        black = !black;
    }
    return TRowResult::Done;
}

TNPLCCITTDecoder::TRowResult TNPLCCITTDecoder::DecodeRow2D(bool group4) {
    const TTables& t = Tables();
    FCurCount = 0;
    // a0 starts at -1, an imaginary white pixel before the row, so b1 can be a change at column 0.
    std::int32_t a0 = -1;
    int colour = 0; // 0 white, 1 black: the colour of a0
    std::int32_t i = 0; // index of b1 in the reference row
    const std::int32_t* ref = FRef.data();
    while (a0 < FWidth) {
        // b1: the first change right of a0 towards the opposite colour (even entries turn black).
        if (i > 0) --i;
        while (ref[i] <= a0 || (i & 1) != colour) ++i;
        const std::int32_t b1 = ref[i];
        const std::int32_t b2 = ref[i + 1];
        const std::int32_t start = std::max(a0, 0);
        // Modes are looked up with 7 bits, the length of the longest mode code.
        const TCodeEntry& e = t.Modes.Entries[Peek(7)];
        if (e.Length == 0) {
            // The twelve bits 000000000001 are an end-of-line code.
            if (Peek(12) == 1) return TRowResult::EndOfLine;
            return PastEnd() ? TRowResult::EndOfData : TRowResult::Invalid;
        }
        Skip(e.Length);
        switch (e.Run) {
        case Pass:
            // Pass: the colour stays and a0 jumps to b2; i moves past b1 and b2.
            if (colour) FillBlack(start, b2);
            a0 = b2;
            i += 2;
            break;
        case Horizontal: {
            // Horizontal: a run in a0's colour, then one in the other, leaving the colour at a2
            // unchanged.
            const int r1 = ReadRun(colour == 1);
            if (r1 < 0) return r1 == kEndOfLine ? TRowResult::EndOfLine : TRowResult::Invalid;
            const int r2 = ReadRun(colour == 0);
            if (r2 < 0) return r2 == kEndOfLine ? TRowResult::EndOfLine : TRowResult::Invalid;
            const std::int32_t a1 = std::int32_t(std::min<std::int64_t>(std::int64_t(start) + r1, FWidth));
            const std::int32_t a2 = std::int32_t(std::min<std::int64_t>(std::int64_t(a1) + r2, FWidth));
            if (colour) FillBlack(start, a1);
            else FillBlack(a1, a2);
            RecordChange(a1);
            RecordChange(a2);
            if (std::int64_t(start) + r1 + r2 > FWidth) return TRowResult::Invalid;
            a0 = a2;
            break;
        }
        case Extension: {
            // Only uncompressed mode (extension 111) exists: literal pixels until an exit code.
            const std::uint32_t ext = Peek(3);
            Skip(3);
            if (!group4 || ext != 7) return TRowResult::Invalid;
            std::int32_t x = start;
            auto put = [&](int pixel) {
                if (x >= FWidth) return;
                if (pixel != colour) {
                    RecordChange(x);
                    colour = pixel;
                }
                if (pixel) FillBlack(x, x + 1);
                ++x;
            };
            for (;;) {
                if (PastEnd()) return TRowResult::EndOfData;
                // Each code is counted by its leading zeros: "0001" is three white pixels and a
                // black one.
                const int zeros = CountZeros(11);
                if (zeros <= 4) { // zeros white pixels and a black one
                    Skip(zeros + 1);
                    for (int k = 0; k < zeros; ++k) put(0);
                    put(1);
                } else if (zeros == 5) { // five white pixels
                    Skip(6);
                    for (int k = 0; k < 5; ++k) put(0);
                } else if (zeros <= 10) { // exit after zeros - 6 white pixels; T gives the next colour
                    Skip(zeros + 1);
                    for (int k = 0; k < zeros - 6; ++k) put(0);
                    const int next = int(Peek(1));
                    Skip(1);
                    if (next != colour) {
                        RecordChange(x);
                        colour = next;
                    }
                    break;
                } else {
                    return TRowResult::Invalid;
                }
            }
            a0 = x;
            i = 0; // the literals moved a0 freely: look for b1 from the row's start
            continue;
        }
        default: {
            // Indexed by TMode: V0 (2) gives 0, VR1..VR3 (3..5) give 1..3, VL1..VL3 (6..8) give
            // -1..-3; e.g. b1 = 10 with VL2 gives a1 = 8.
            static constexpr int kDelta[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
            const std::int32_t a1 = std::min(b1 + kDelta[e.Run], FWidth);
            // A vertical code landing left of a0, or a change that would go backwards, is damaged
            // data.
            if (a1 < start) return TRowResult::Invalid;
            if (colour) FillBlack(start, a1);
            if (!RecordChange(a1)) return TRowResult::Invalid;
            a0 = a1;
            colour ^= 1;
            break;
        }
        }
    }
    return TRowResult::Done;
}

// The row just decoded becomes the reference of the next one.
void TNPLCCITTDecoder::FinishRow() {
    FRef.swap(FCur);
    FRefCount = FCurCount;
    // Three FWidth entries past the last change end the b1 search and give b2 a value.
    FRef[FRefCount] = FRef[FRefCount + 1] = FRef[FRefCount + 2] = FWidth;
}

bool TNPLCCITTDecoder::Prepare(std::vector<std::uint8_t>& out) {
    FRowsDecoded = 0;
    FDamagedRows = 0;
    FLastError.clear();
    // Rows start white: all 1 bits when black is 0, all 0 bits otherwise. Both change lists get
    // width + 4 entries so the three end entries fit after a row with a change at every column.
    out.assign(FRowBytes * std::size_t(FHeight), FBlackIsZero ? 0xFF : 0x00);
    FRef.assign(std::size_t(FWidth) + 4, FWidth);
    FCur.assign(std::size_t(FWidth) + 4, FWidth);
    FRefCount = FCurCount = 0;
    // The buffers are set up before these checks, so a failed call still leaves a white image of
    // the right size.
    if (FBitOrder != 1 && FBitOrder != 2) return Fail("tag must be either 1 or 2.");
    if (FWidth <= 0) return Fail("The image has no columns.");
    return true;
}

bool TNPLCCITTDecoder::Fail(const std::string& message) {
    // Only the first message of a decode is kept.
    if (FLastError.empty()) FLastError = message;
    return false;
}

bool TNPLCCITTDecoder::DecodeGroup3OneD(const std::string& data, std::vector<std::uint8_t>& out) {
    return DecodeGroup3(data, out, false);
}

bool TNPLCCITTDecoder::DecodeGroup3TwoD(const std::string& data, std::vector<std::uint8_t>& out) {
    return DecodeGroup3(data, out, true);
}

bool TNPLCCITTDecoder::DecodeGroup3(const std::string& data, std::vector<std::uint8_t>& out, bool twoD) {
    if (!Prepare(out)) return false;
    StartReading(data);
    for (std::int32_t y = 0; y < FHeight; ++y) {
        if (PastEnd()) return Fail("The data ends before the last row.");
        FRow = out.data() + FRowBytes * std::size_t(y);
        // End-of-line codes between rows are optional; fill zeros may precede them.
        if (SkipEndOfLine()) {
            // A second end-of-line right away (after the tag bit in 2-D data) is the return to
            // control: the image ends there.
            const bool again = twoD ? (Peek(13) & 0xFFF) == 1 : Peek(12) == 1;
            // Without /EndOfBlock the doubled end-of-line does not end the image, and the row is
            // read on.
            if (again && FEndOfBlock) return FDamagedRows <= FDamagedRowsAllowed;
        } else if (FEncodedByteAlign) {
            AlignToByte();
        }
        bool oneD = true;
        if (twoD) {
            // The tag bit after the optional end-of-line: 1 for a one-dimensional row, 0 for a
            // two-dimensional one.
            oneD = Peek(1) == 1;
            Skip(1);
            if (y == 0 && !oneD) {
                // The first row has no reference: it is read against a white one, as damaged.
                Fail("First scanline must be 1D encoded.");
                ++FDamagedRows;
            }
        }
        const TRowResult r = oneD ? DecodeRow1D() : DecodeRow2D(false);
        ++FRowsDecoded;
        if (r == TRowResult::Done) {
            FinishRow();
            continue;
        }
        // A damaged or short row: keep what it has and pick up at the next end-of-line code.
        ++FDamagedRows;
        // The damaged row still becomes the reference, so later two-dimensional rows are read
        // against what it holds.
        FinishRow();
        if (r == TRowResult::EndOfData) return Fail("The data ends inside a row.");
        if (r == TRowResult::Invalid) {
            Fail(twoD && !oneD ? "Invalid code encountered while decoding 2D group 3 compressed data."
                               : "Invalid code encountered.");
            if (!SeekEndOfLine()) return false;
            // SeekEndOfLine consumed the code; stepping back 12 bits lets the next row's
            // SkipEndOfLine find it again.
            SeekBit(BitPosition() - 12); // the next row start reads the code again
        } else {
            // An EndOfLine result leaves the code unread, so the next row starts at it.
            Fail(oneD ? "EOL code word encountered in White run." : "EOL code word encountered in Black run.");
        }
    }
    // Damaged rows within the allowance are accepted, and the error text is cleared.
    if (FDamagedRows > FDamagedRowsAllowed) return false;
    FLastError.clear();
    return true;
}

bool TNPLCCITTDecoder::DecodeGroup4(const std::string& data, std::vector<std::uint8_t>& out) {
    if (!Prepare(out)) return false;
    StartReading(data);
    for (std::int32_t y = 0; y < FHeight; ++y) {
        if (FEncodedByteAlign) AlignToByte();
        FRow = out.data() + FRowBytes * std::size_t(y);
        // Group 4 has no end-of-line codes between rows.
        if (Peek(12) == 1) {
            // An end-of-line code here starts the end-of-block: the image ends.
            Skip(12);
            // A single end-of-line without /EndOfBlock is skipped and the row after it is read.
            if (FEndOfBlock || Peek(12) == 1) return FRowsDecoded > 0 ? true : Fail("The data holds no row.");
        }
        const TRowResult r = DecodeRow2D(true);
        ++FRowsDecoded;
        // Finished even on failure, since the row's painted pixels stay in out.
        FinishRow();
        if (r == TRowResult::Done) continue;
        if (r == TRowResult::EndOfData) return Fail("The data ends before the last row.");
        if (r == TRowResult::EndOfLine) return Fail("An end-of-line code inside a row.");
        return Fail("Invalid code encountered while decoding 2D group 4 compressed data.");
    }
    return true;
}

bool DecodeCCITTImage(const std::string& data, const TPDFCCITTParms& parms, std::int32_t width,
                      std::int32_t height, TPDFBilevelImage& out, std::string* error) {
    out = TPDFBilevelImage();
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    const TPDFLimits& limits = PDFLimits();
    // /Columns missing or not positive means 1728.
    const std::int32_t columns = parms.Columns > 0 ? parms.Columns : 1728;
    if (width <= 0 || height <= 0) return fail("the image has no pixels");
    if (width > limits.MaxPixelsPerSide || height > limits.MaxPixelsPerSide || columns > limits.MaxPixelsPerSide)
        return fail("the image is too large");
    // The wider of the two widths sets the pixel count, computed in 64 bits so the product cannot
    // overflow.
    if (std::uint64_t(std::max(width, columns)) * std::uint64_t(height) > limits.MaxPixels)
        return fail("the image is too large");
    std::int32_t rows = height;
    // Only rows within both /Rows and the given height are decoded; the rest of the output stays
    // white.
    if (parms.Rows > 0 && parms.Rows < rows) rows = parms.Rows;

    TNPLCCITTDecoder decoder(columns, 1, false, parms.EncodedByteAlign, 1, rows);
    decoder.SetDamagedRowsBeforeError(parms.DamagedRowsBeforeError);
    decoder.SetEndOfBlock(parms.EndOfBlock);
    // Our rows come in the output's polarity (a 0 bit black unless /BlackIs1); libtiff's
    // have a set bit for black.
    decoder.SetBlackIsZero(!parms.BlackIs1);
    // flip is the output's white byte; XOR with it turns libtiff's set-bit-black rows into the
    // output's polarity when black is 0.
    const std::uint8_t flip = parms.BlackIs1 ? 0x00 : 0xFF;
    std::uint8_t srcFlip = 0x00;
    std::vector<std::uint8_t> bits;
    bool ok;
    if (parms.K < 0) ok = decoder.DecodeGroup4(data, bits);
    else if (parms.K == 0) ok = decoder.DecodeGroup3OneD(data, bits);
    else ok = decoder.DecodeGroup3TwoD(data, bits);
    std::size_t srcRowBytes = decoder.RowBytes();
    std::int32_t srcWidth = columns;
    std::string message = decoder.LastError();

    if (!ok) {
        // The second route: the same data in a TIFF strip, read by libtiff.
        TPDFTIFFMaker maker;
        maker.ImageData = data;
        maker.Width = columns;
        maker.Height = rows;
        maker.Compression = parms.K < 0 ? 1 : (parms.K == 0 ? 4 : 5);
        maker.FillBits = parms.EncodedByteAlign;
        maker.HorizontalResolution = maker.VerticalResolution = 0;
        std::int32_t tw = 0, th = 0, tiffRows = 0;
        std::vector<std::uint8_t> tiffBits;
        std::string tiffError;
        const bool tiffOk = DecodeBilevelTIFF(maker.Write(), limits.MaxPixels, tw, th, tiffBits, tiffRows, &tiffError);
        // The TIFF result replaces ours only at the same size; otherwise our partial rows are kept
        // when there are any, and the call returns true with the message in error.
        if (tiffOk && tw == columns && th == rows) {
            bits.swap(tiffBits);
            srcRowBytes = (std::size_t(tw) + 7) / 8;
            srcFlip = flip;
            ok = true;
        } else if (decoder.RowsDecoded() == 0) {
            return fail(message.empty() ? tiffError : message);
        }
    }

    out.Width = width;
    out.Height = height;
    out.RowBytes = (std::size_t(width) + 7) / 8;
    if (srcRowBytes == out.RowBytes && bits.size() == out.RowBytes * std::size_t(height) && !srcFlip) {
        // Our rows are the output's rows (pad bits and columns past /Columns white).
        out.Bits.swap(bits);
        if (error) *error = ok ? std::string() : message;
        return true;
    }
    out.Bits.assign(out.RowBytes * std::size_t(height), flip);
    const std::size_t copy = std::min(out.RowBytes, srcRowBytes);
    // Rows are copied only as far as the decoded buffer holds them; e.g. 3 bytes per row and 30
    // bytes give at most 10.
    const std::int32_t copyRows = std::min<std::int32_t>(rows, std::int32_t(bits.size() / std::max<std::size_t>(srcRowBytes, 1)));
    for (std::int32_t y = 0; y < copyRows; ++y) {
        std::uint8_t* dst = out.Bits.data() + out.RowBytes * std::size_t(y);
        const std::uint8_t* src = bits.data() + srcRowBytes * std::size_t(y);
        for (std::size_t i = 0; i < copy; ++i) dst[i] = std::uint8_t(src[i] ^ srcFlip);
        // Columns past the decoded width are white.
        if (srcWidth < width && (srcWidth & 7)) {
            const std::size_t last = std::size_t(srcWidth) >> 3;
            // Example: srcWidth 10 with width 16 gives last byte 1 and keep 0xC0, so the two
            // decoded pixels stay and the other six become white.
            const std::uint8_t keep = std::uint8_t(0xFF << (8 - (srcWidth & 7)));
            dst[last] = std::uint8_t((dst[last] & keep) | (flip & ~keep));
        }
    }
    if (error) *error = ok ? std::string() : message;
    return true;
}

} // namespace corvane
