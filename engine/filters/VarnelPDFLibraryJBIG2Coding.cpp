/*
 * Provides the building blocks for JBIG2 decoding: a big-endian bit and byte reader over a buffer,
 * packed one-bit bitmaps (rows most significant bit first) with clipped raster combination, the MQ
 * arithmetic decoder's start-up and its integer and IAID procedures, Huffman tables (the standard
 * ones and ones read from segment data), and the generic and refinement region decoders. Reads
 * past the buffer return zeros and set an overrun flag instead of touching memory outside it.
 * Region decoders take a decoder already started on a reader and a stats vector of context bytes,
 * which they enlarge only when it is too small, so a caller passing the same stats keeps its
 * contexts. MMR regions go through the CCITT Group 4 decoder and move the reader past the bytes
 * used.
 */
#include "filters/VarnelPDFLibraryJBIG2Coding.h"

#include "filters/VarnelPDFLibraryCCITT.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane::jbig2 {

// ---------------------------------------------------------------- reader

std::uint8_t TStreamReader::ReadByte() {
    // Any byte read realigns the bit cursor to the top bit, so a half-read byte is dropped. Past
    // the end the read returns 0, sets the overrun flag and parks the position one past the size,
    // which later reads also treat as past the end.
    FBit = 7;
    if (FPos >= FSize) {
        FOverrun = true;
        FPos = FSize + 1;
        return 0;
    }
    return FData[FPos++];
}

// Bits come most significant first from bit FBit of the current byte, and after bit 0 the position
// steps to the next byte. Example: at a fresh byte 0xA0, ReadBits(3) gives 1, 0, 1 = 5 and leaves
// FBit at 4. Past the end each bit reads 0 and sets the overrun flag, and this loop only advances
// a position that is at most the size.
std::uint32_t TStreamReader::ReadBits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int bit = 0;
        if (FPos >= FSize) {
            FOverrun = true;
        } else {
            bit = (FData[FPos] >> FBit) & 1;
        }
        if (FBit == 0) {
            FBit = 7;
            if (FPos <= FSize) ++FPos;
        } else {
            --FBit;
        }
        v = v << 1 | std::uint32_t(bit);
    }
    return v;
}

// Big-endian: the first byte is the high half. Both reads go through ReadByte, so the value starts
// on a byte boundary whatever bits were read before.
std::uint16_t TStreamReader::ReadUInt16() {
    const std::uint16_t hi = ReadByte();
    return std::uint16_t(hi << 8 | ReadByte());
}

std::uint32_t TStreamReader::ReadUInt32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | ReadByte();
    return v;
}

void TStreamReader::Skip(std::size_t n) {
    FBit = 7;
    // After an overrun the position can be size + 1, hence the min when counting the bytes left.
    // Skipping more than remain sets the overrun flag and stops at the end instead of moving
    // partway.
    if (n > FSize - std::min(FPos, FSize)) {
        FOverrun = true;
        FPos = FSize;
        return;
    }
    FPos += n;
}

// ---------------------------------------------------------------- bitmaps

TJBIG2Bitmap::TJBIG2Bitmap(std::int32_t w, std::int32_t h, std::uint8_t fill)
    : FWidth(std::max(w, 0)), FHeight(std::max(h, 0)), FStride((std::size_t(FWidth) + 7) / 8),
      FPixels(FStride * std::size_t(FHeight), fill ? 0xFF : 0x00) {
    // A filled bitmap gets 0xFF in every byte, including the bits of each row's last byte beyond
    // the width, so those are masked again; an unfilled one is already zero. Negative sizes become
    // 0, which gives stride 0 and no bytes.
    if (fill) ClearPadding(0, FHeight);
}

void TJBIG2Bitmap::ClearPadding(std::int32_t y0, std::int32_t y1) {
    // A width that is a multiple of 8 leaves no partial last byte to mask, and stride 0 leaves no
    // byte at all. The row range is clamped to the bitmap.
    if ((FWidth & 7) == 0 || FStride == 0) return;
    const std::uint8_t mask = LastByteMask();
    for (std::int32_t y = std::max(y0, 0); y < std::min(y1, FHeight); ++y) Row(y)[FStride - 1] &= mask;
}

void TJBIG2Bitmap::Fill(std::uint8_t v) {
    std::fill(FPixels.begin(), FPixels.end(), v ? 0xFF : 0x00);
    if (v) ClearPadding(0, FHeight);
}

// Only grows: a height at or below the current one is ignored. Existing rows keep their bytes
// because resize appends, and only the new rows get the fill and the last-byte mask.
void TJBIG2Bitmap::Grow(std::int32_t height, std::uint8_t fill) {
    if (height <= FHeight) return;
    const std::int32_t old = FHeight;
    FPixels.resize(FStride * std::size_t(height), fill ? 0xFF : 0x00);
    FHeight = height;
    if (fill) ClearPadding(old, FHeight);
}

namespace {

// One operator on whole bytes; m selects the bits that change.
template <int Op>
inline std::uint8_t Apply(std::uint8_t d, std::uint8_t s, std::uint8_t m) {
    // Op 0 is OR, 1 AND, 2 XOR, 3 XNOR, and any other value replaces with the source.
    std::uint8_t r;
    if constexpr (Op == 0) r = d | s;
    else if constexpr (Op == 1) r = d & s;
    else if constexpr (Op == 2) r = d ^ s;
    else if constexpr (Op == 3) r = std::uint8_t(~(d ^ s));
    else r = s;
    // Bits outside m keep the destination, so edge bytes shared with pixels outside the span are
    // merged, not overwritten.
    return std::uint8_t((d & ~m) | (r & m));
}

// Rows of n pixels from src (starting at bit sx of each row) onto dst (starting at bit dx).
template <int Op>
void CombineRows(std::uint8_t* dst, std::size_t dstStride, std::int64_t dx, const std::uint8_t* src,
                 std::size_t srcStride, std::int64_t sx, std::int64_t n, std::int64_t rows) {
    // Destination bytes first to last hold the n pixels starting at bit dx; the masks keep pixels
    // from dx on in the first byte and up to dx + n - 1 in the last. Example: dx = 3, n = 10 gives
    // first 0, last 1, firstMask 0x1F and lastMask 0xF8 (pixels 8 to 12).
    const std::size_t first = std::size_t(dx >> 3), last = std::size_t((dx + n - 1) >> 3);
    const std::uint8_t firstMask = std::uint8_t(0xFF >> (dx & 7));
    const std::uint8_t lastMask = std::uint8_t(0xFF00 >> (((dx + n - 1) & 7) + 1));
    // Source bit of the first destination byte's top bit: sx - (dx & 7), maybe before the row.
    const std::int64_t s0 = sx - (dx & 7);
    // For a negative s0 the mask and the arithmetic shift still give a remainder 0..7 and a floor
    // byte index: s0 = -3 gives shift 5 and sByte -1.
    const int shift = int(s0 & 7); // left shift of the source bytes
    const std::int64_t sByte = s0 >> 3; // may be -1
    const std::size_t count = last - first + 1;
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::uint8_t* s = src + std::size_t(row) * srcStride;
        std::uint8_t* d = dst + std::size_t(row) * dstStride + first;
        // Source bytes outside the row read as 0; this covers byte -1 and the byte after the row's
        // end that the window pulls in.
        auto at = [&](std::int64_t i) -> std::uint32_t {
            return (i >= 0 && i < std::int64_t(srcStride)) ? s[i] : 0;
        };
        // When source and destination bits line up, each destination byte takes the source byte at
        // the same offset and the edge masks drop bits outside the span.
        if (shift == 0 && sByte >= 0) {
            // Aligned: bytes as they are.
            const std::uint8_t* sp = s + sByte;
            if (count == 1) {
                d[0] = Apply<Op>(d[0], sp[0], std::uint8_t(firstMask & lastMask));
                continue;
            }
            d[0] = Apply<Op>(d[0], sp[0], firstMask);
            for (std::size_t i = 1; i + 1 < count; ++i) d[i] = Apply<Op>(d[i], sp[i], 0xFF);
            d[count - 1] = Apply<Op>(d[count - 1], sp[count - 1], lastMask);
            continue;
        }
        // Unaligned: the window holds two consecutive source bytes and each destination byte is
        // the 8 bits starting shift bits into the first. Example: sx = 0, dx = 3 gives shift 5;
        // the window is 0 then source byte 0, and shifting right by 3 puts source pixel 0 at pixel
        // 3 of the destination byte.
        std::uint32_t window = at(sByte);
        for (std::size_t i = 0; i < count; ++i) {
            window = window << 8 | at(sByte + std::int64_t(i) + 1);
            const std::uint8_t v = std::uint8_t(window >> (8 - shift));
            std::uint8_t m = 0xFF;
            if (i == 0) m &= firstMask;
            if (i + 1 == count) m &= lastMask;
            d[i] = Apply<Op>(d[i], v, m);
        }
    }
}

} // namespace

// Draws src with its top-left corner at (x, y) using op, over the overlap of src, this bitmap and
// clip (X1 and Y1 exclusive), worked out in 64 bits so x + width cannot overflow. Example: a 5 x 5
// src at (-2, 1) on a 10 x 10 bitmap covers columns 0..2 from source columns 2..4 (sx 2, n 3).
void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& src, std::int32_t x, std::int32_t y, int op, const TClip* clip) {
    // An unknown operator leaves the bitmap unchanged.
    if (op > 4 || op < 0) return;
    std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + src.FWidth, FWidth);
    std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + src.FHeight, FHeight);
    if (clip) {
        x0 = std::max<std::int64_t>(x0, clip->X0);
        y0 = std::max<std::int64_t>(y0, clip->Y0);
        x1 = std::min<std::int64_t>(x1, clip->X1);
        y1 = std::min<std::int64_t>(y1, clip->Y1);
    }
    // No overlap means nothing to draw, and Row is then never asked for a row outside either
    // bitmap.
    if (x0 >= x1 || y0 >= y1) return;
    std::uint8_t* d = Row(std::int32_t(y0));
    const std::uint8_t* s = src.Row(std::int32_t(y0 - y));
    const std::int64_t sx = x0 - x, n = x1 - x0, rows = y1 - y0;
    switch (op) {
    case 0: CombineRows<0>(d, FStride, x0, s, src.FStride, sx, n, rows); break;
    case 1: CombineRows<1>(d, FStride, x0, s, src.FStride, sx, n, rows); break;
    case 2: CombineRows<2>(d, FStride, x0, s, src.FStride, sx, n, rows); break;
    case 3: CombineRows<3>(d, FStride, x0, s, src.FStride, sx, n, rows); break;
    default: CombineRows<4>(d, FStride, x0, s, src.FStride, sx, n, rows); break;
    }
}

// The w x h window at (x, y) is made by drawing this bitmap into a new one at (-x, -y) with the
// replace operator.
TJBIG2Bitmap TJBIG2Bitmap::Crop(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    TJBIG2Bitmap out(w, h);
    // Pixels outside this bitmap stay 0; positions far outside clip to nothing.
    const std::int64_t ox = -std::int64_t(x), oy = -std::int64_t(y);
    // The test keeps the negated offsets inside the int32 range Combine takes and skips the draw
    // when the window cannot overlap this bitmap, as when x is at or beyond its width.
    if (ox > -std::int64_t(FWidth) && ox < out.FWidth && oy > -std::int64_t(FHeight) && oy < out.FHeight)
        out.Combine(*this, std::int32_t(ox), std::int32_t(oy), 4);
    return out;
}

// ---------------------------------------------------------------- MQ decoder

const TMQState kMQStates[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};


// Loads the reader's buffer and position into the registers and runs the coder's start-up: the
// first byte goes into the top of C, ByteIn fetches the next, C shifts by 7 with CT reduced to
// match, and A starts at 0x8000.
void TArithmeticDecoder::Start(TStreamReader* reader) {
    FReader = reader;
    FR = TMQRegisters();
    FR.Data = reader->Data();
    FR.Size = reader->Size();
    FR.Pos = reader->Position();
    FR.C = std::uint32_t(FR.ByteAt(FR.Pos)) << 16;
    FR.ByteIn();
    FR.C <<= 7;
    FR.CT -= 7;
    FR.A = 0x8000;
    SyncReader();
}

// The context is the bits decoded so far behind a leading 1; once it reaches 256 it keeps the last
// 8 bits with bit 8 set, so it always stays below 512.
bool TArithmeticDecoder::DecodeInt(TArithmeticDecoderStats& stats, std::int32_t& value) {
    std::uint32_t prev = 1;
    auto bit = [&]() {
        const int d = DecodeBit(stats, prev);
        prev = prev < 256 ? (prev << 1 | std::uint32_t(d)) : (((prev << 1 | std::uint32_t(d)) & 511) | 256);
        return d;
    };
    auto bits = [&](int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | std::uint32_t(bit());
        return v;
    };
    // The sign comes first, then up to five prefix bits choose the width: 0 gives 0..3, 10 gives
    // 4..19, 110 gives 20..83, 1110 gives 84..339, 11110 gives 340..4435 and 11111 a 32-bit value
    // plus 4436. Example: bits 1, 1, 0, then 0011 give 3 + 4 = 7, negated to -7.
    const int s = bit();
    std::int64_t v;
    if (!bit()) v = bits(2);
    else if (!bit()) v = bits(4) + 4;
    else if (!bit()) v = bits(6) + 20;
    else if (!bit()) v = bits(8) + 84;
    else if (!bit()) v = bits(12) + 340;
    else v = std::int64_t(bits(32)) + 4436;
    // Negative zero is the out-of-band result: false, with value left as it was.
    if (s && v == 0) return false;
    v = s ? -v : v;
    // The 32-bit case can pass the int32 range, so the value is clamped, with the low end at
    // INT32_MIN + 1 so its negation is representable.
    value = std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN + 1, INT32_MAX));
    return true;
}

// Reads codeLength bits, each with the bits before it behind a leading 1 as context, then removes
// that leading 1. Example: codeLength 3 and bits 1, 0, 1 leave prev at 0b1101 = 13, giving 13 - 8
// = 5.
std::uint32_t TArithmeticDecoder::DecodeIAID(TArithmeticDecoderStats& stats, int codeLength) {
    std::uint32_t prev = 1;
    for (int i = 0; i < codeLength; ++i) prev = prev << 1 | std::uint32_t(DecodeBit(stats, prev));
    return prev - (std::uint32_t(1) << codeLength);
}

// ---------------------------------------------------------------- Huffman tables

THuffmanTable::THuffmanTable(std::vector<THuffmanLine> lines) : FLines(std::move(lines)) {
    // Codes counted up per prefix length, shifted at each longer length; lines keep their order.
    int maxLength = 0;
    // Each length's first code is the previous length's first code plus that length's count,
    // shifted left once. Example with lengths 1, 2, 3, 3: length 1 starts at 0, length 2 at (0 +
    // 1) << 1 = 2 (10), length 3 at (2 + 1) << 1 = 6, giving 110 and 111. Length 0 gets no code
    // and count[0] stays 0.
    for (const auto& l : FLines) maxLength = std::max(maxLength, l.PrefixLength);
    std::vector<int> count(std::size_t(maxLength) + 2, 0);
    for (const auto& l : FLines)
        if (l.PrefixLength > 0) ++count[std::size_t(l.PrefixLength)];
    std::uint32_t first = 0;
    for (int len = 1; len <= maxLength; ++len) {
        first = (first + std::uint32_t(count[std::size_t(len - 1)])) << 1;
        std::uint32_t code = first;
        for (auto& l : FLines)
            if (l.PrefixLength == len) l.Code = code++;
    }
    // Lines without a prefix are dropped and the rest ordered by length, stably so lines of one
    // length keep their code order; Decode relies on this order to read the code a bit at a time.
    std::vector<THuffmanLine> used;
    for (const auto& l : FLines)
        if (l.PrefixLength > 0) used.push_back(l);
    std::stable_sort(used.begin(), used.end(),
                     [](const THuffmanLine& a, const THuffmanLine& b) { return a.PrefixLength < b.PrefixLength; });
    FLines = std::move(used);
}

// The code grows one bit at a time only as far as the next line's length needs, so the first
// matching line wins. An out-of-band line gives false, as does a code matching no line, after its
// bits are read. Example with table 1: prefix 10 matches the second line and range bits 00000101
// give 16 + 5 = 21.
bool THuffmanTable::Decode(TStreamReader& reader, std::int32_t& value) const {
    std::uint32_t code = 0;
    int length = 0;
    for (const THuffmanLine& l : FLines) {
        while (length < l.PrefixLength) {
            code = code << 1 | std::uint32_t(reader.ReadBit());
            ++length;
        }
        if (l.Code != code) continue;
        if (l.Kind == 'O') return false;
        const std::int64_t offset = l.RangeLength ? std::int64_t(reader.ReadBits(l.RangeLength)) : 0;
        // A lower-range line counts down from its low value and the others up; the sum is taken in
        // 64 bits because a 32-bit offset on a large low value can pass the int32 range before the
        // clamp.
        const std::int64_t v = l.Kind == 'L' ? std::int64_t(l.RangeLow) - offset : std::int64_t(l.RangeLow) + offset;
        value = std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN + 1, INT32_MAX));
        return true;
    }
    return false;
}

namespace {

using L = THuffmanLine;
// The range width of the open-ended lower and upper lines, so their offset is a full 32-bit read.
constexpr int kBig = 32;

// Lines of the fifteen standard tables as {prefix length, range length, range low, kind}: N a
// normal line, L the lower range counting down, U the upper range, O out-of-band. Any number not
// matched by a case gives table 15.
std::vector<THuffmanLine> StandardLines(int n) {
    switch (n) {
    case 1: return {{1, 4, 0, 'N'}, {2, 8, 16, 'N'}, {3, 16, 272, 'N'}, {3, kBig, 65808, 'U'}};
    case 2:
        return {{1, 0, 0, 'N'}, {2, 0, 1, 'N'}, {3, 0, 2, 'N'}, {4, 3, 3, 'N'}, {5, 6, 11, 'N'},
                {6, kBig, 75, 'U'}, {6, 0, 0, 'O'}};
    case 3:
        return {{8, 8, -256, 'N'}, {1, 0, 0, 'N'}, {2, 0, 1, 'N'}, {3, 0, 2, 'N'}, {4, 3, 3, 'N'},
                {5, 6, 11, 'N'}, {8, kBig, -257, 'L'}, {7, kBig, 75, 'U'}, {6, 0, 0, 'O'}};
    case 4:
        return {{1, 0, 1, 'N'}, {2, 0, 2, 'N'}, {3, 0, 3, 'N'}, {4, 3, 4, 'N'}, {5, 6, 12, 'N'},
                {5, kBig, 76, 'U'}};
    case 5:
        return {{7, 8, -255, 'N'}, {1, 0, 1, 'N'}, {2, 0, 2, 'N'}, {3, 0, 3, 'N'}, {4, 3, 4, 'N'},
                {5, 6, 12, 'N'}, {7, kBig, -256, 'L'}, {6, kBig, 76, 'U'}};
    case 6:
        return {{5, 10, -2048, 'N'}, {4, 9, -1024, 'N'}, {4, 8, -512, 'N'}, {4, 7, -256, 'N'}, {5, 6, -128, 'N'},
                {5, 5, -64, 'N'},    {4, 5, -32, 'N'},   {2, 7, 0, 'N'},     {3, 7, 128, 'N'},  {3, 8, 256, 'N'},
                {4, 9, 512, 'N'},    {4, 10, 1024, 'N'}, {6, kBig, -2049, 'L'}, {6, kBig, 2048, 'U'}};
    case 7:
        return {{4, 9, -1024, 'N'}, {3, 8, -512, 'N'}, {4, 7, -256, 'N'}, {5, 6, -128, 'N'}, {5, 5, -64, 'N'},
                {4, 5, -32, 'N'},   {4, 5, 0, 'N'},    {5, 5, 32, 'N'},   {5, 6, 64, 'N'},   {4, 7, 128, 'N'},
                {3, 8, 256, 'N'},   {3, 9, 512, 'N'},  {3, 10, 1024, 'N'}, {5, kBig, -1025, 'L'}, {5, kBig, 2048, 'U'}};
    case 8:
        return {{8, 3, -15, 'N'}, {9, 1, -7, 'N'},  {8, 1, -5, 'N'},   {9, 0, -3, 'N'},   {7, 0, -2, 'N'},
                {4, 0, -1, 'N'},  {2, 1, 0, 'N'},   {5, 0, 2, 'N'},    {6, 0, 3, 'N'},    {3, 4, 4, 'N'},
                {6, 1, 20, 'N'},  {4, 4, 22, 'N'},  {4, 5, 38, 'N'},   {5, 6, 70, 'N'},   {5, 7, 134, 'N'},
                {6, 7, 262, 'N'}, {7, 8, 390, 'N'}, {6, 10, 646, 'N'}, {9, kBig, -16, 'L'}, {9, kBig, 1670, 'U'},
                {2, 0, 0, 'O'}};
    case 9:
        return {{8, 4, -31, 'N'},   {9, 2, -15, 'N'},  {8, 2, -11, 'N'},   {9, 1, -7, 'N'},   {7, 1, -5, 'N'},
                {4, 1, -3, 'N'},    {3, 1, -1, 'N'},   {3, 1, 1, 'N'},     {5, 1, 3, 'N'},    {6, 1, 5, 'N'},
                {3, 5, 7, 'N'},     {6, 2, 39, 'N'},   {4, 5, 43, 'N'},    {4, 6, 75, 'N'},   {5, 7, 139, 'N'},
                {5, 8, 267, 'N'},   {6, 8, 523, 'N'},  {7, 9, 779, 'N'},   {6, 11, 1291, 'N'}, {9, kBig, -32, 'L'},
                {9, kBig, 3339, 'U'}, {2, 0, 0, 'O'}};
    case 10:
        return {{7, 4, -21, 'N'},   {8, 0, -5, 'N'},   {7, 0, -4, 'N'},    {5, 0, -3, 'N'},   {2, 2, -2, 'N'},
                {5, 0, 2, 'N'},     {6, 0, 3, 'N'},    {7, 0, 4, 'N'},     {8, 0, 5, 'N'},    {2, 6, 6, 'N'},
                {5, 5, 70, 'N'},    {6, 5, 102, 'N'},  {6, 6, 134, 'N'},   {6, 7, 198, 'N'},  {6, 8, 326, 'N'},
                {6, 9, 582, 'N'},   {6, 10, 1094, 'N'}, {7, 11, 2118, 'N'}, {8, kBig, -22, 'L'}, {8, kBig, 4166, 'U'},
                {2, 0, 0, 'O'}};
    case 11:
        return {{1, 0, 1, 'N'},  {2, 1, 2, 'N'},  {4, 0, 4, 'N'},  {4, 1, 5, 'N'},  {5, 1, 7, 'N'},
                {5, 2, 9, 'N'},  {6, 2, 13, 'N'}, {7, 2, 17, 'N'}, {7, 3, 21, 'N'}, {7, 4, 29, 'N'},
                {7, 5, 45, 'N'}, {7, 6, 77, 'N'}, {7, kBig, 141, 'U'}};
    case 12:
        return {{1, 0, 1, 'N'},  {2, 0, 2, 'N'},  {3, 1, 3, 'N'},  {5, 0, 5, 'N'},  {5, 1, 6, 'N'},
                {6, 1, 8, 'N'},  {7, 0, 10, 'N'}, {7, 1, 11, 'N'}, {7, 2, 13, 'N'}, {7, 3, 17, 'N'},
                {7, 4, 25, 'N'}, {8, 5, 41, 'N'}, {8, kBig, 73, 'U'}};
    case 13:
        return {{1, 0, 1, 'N'},  {3, 0, 2, 'N'},  {4, 0, 3, 'N'},  {5, 0, 4, 'N'},  {4, 1, 5, 'N'},
                {3, 3, 7, 'N'},  {6, 1, 15, 'N'}, {6, 2, 17, 'N'}, {6, 3, 21, 'N'}, {6, 4, 29, 'N'},
                {6, 5, 45, 'N'}, {7, 6, 77, 'N'}, {7, kBig, 141, 'U'}};
    case 14: return {{3, 0, -2, 'N'}, {3, 0, -1, 'N'}, {1, 0, 0, 'N'}, {3, 0, 1, 'N'}, {3, 0, 2, 'N'}};
    default:
        return {{7, 4, -24, 'N'}, {6, 2, -8, 'N'}, {5, 1, -4, 'N'}, {4, 0, -2, 'N'}, {3, 0, -1, 'N'},
                {1, 0, 0, 'N'},   {3, 0, 1, 'N'},  {4, 0, 2, 'N'},  {5, 1, 3, 'N'},  {6, 2, 5, 'N'},
                {7, 4, 9, 'N'},   {7, kBig, -25, 'L'}, {7, kBig, 25, 'U'}};
    }
}

} // namespace

// The tables are built on first use in a function-local static, which C++ initialises once even
// with concurrent callers; numbers are clamped to 1..15, so 0 gives table 1 and 20 gives table 15.
const THuffmanTable& StandardTable(int number) {
    static const std::vector<THuffmanTable> tables = [] {
        std::vector<THuffmanTable> t;
        for (int i = 1; i <= 15; ++i) t.emplace_back(StandardLines(i));
        return t;
    }();
    return tables[std::size_t(std::clamp(number, 1, 15) - 1)];
}

// Reads a table from segment data: a flags byte, the low and high values, one prefix and range
// pair per line until the lines cover low up to high, then the prefixes of the lower, upper and,
// when flagged, out-of-band lines. Gives null on overrun or an out-of-range length.
std::shared_ptr<THuffmanTable> ReadCustomTable(TStreamReader& r) {
    constexpr std::size_t kMaxLines = 1u << 16; // the standard tables have at most 22
    // Bit 0 asks for an out-of-band line; bits 1-3 and 4-6 hold the prefix and range field widths
    // less one, so each field is 1 to 8 bits wide.
    const std::uint8_t flags = r.ReadByte();
    const bool hasOutOfBand = flags & 1;
    const int prefixBits = ((flags >> 1) & 7) + 1;
    const int rangeBits = ((flags >> 4) & 7) + 1;
    const std::int32_t low = r.ReadInt32();
    const std::int32_t high = r.ReadInt32();
    if (r.Overrun()) return nullptr;
    std::vector<THuffmanLine> lines;
    auto prefix = [&]() { return int(r.ReadBits(prefixBits)); };
    // Each line covers 2^range values from current, so the loop always advances, by 1 at range 0.
    // Example: low 0, high 10, ranges 3 then 1 give lines at 0 (8 values) and 8 (2 values), and
    // current reaches 10. With high at or below low there is no normal line.
    for (std::int64_t current = low; current < high;) {
        const int length = prefix();
        const int range = int(r.ReadBits(rangeBits));
        // A range over 32 exceeds the decoder's 32-bit offset read and a length over 32 its code;
        // the line cap bounds the loop on damaged data.
        if (r.Overrun() || range > 32 || length > 32 || lines.size() >= kMaxLines) return nullptr;
        lines.push_back({length, range, std::int32_t(current), 'N'});
        current += std::int64_t(1) << range;
    }
    // Below the lowest value a lower-range line counts down from low - 1 (kept representable).
    lines.push_back({prefix(), 32, low == INT32_MIN ? low : low - 1, 'L'});
    lines.push_back({prefix(), 32, high, 'U'});
    if (hasOutOfBand) lines.push_back({prefix(), 0, 0, 'O'});
    // The last three prefixes were read after the loop's checks, so every length is checked again
    // here.
    for (const THuffmanLine& l : lines)
        if (l.PrefixLength > 32) return nullptr;
    if (r.Overrun()) return nullptr;
    return std::make_shared<THuffmanTable>(std::move(lines));
}

// ---------------------------------------------------------------- generic region

namespace {

// The context for each row's typical-prediction flag, one per template.
constexpr std::uint32_t kSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// The adaptive pixels where each template puts them by default: the context is then a run
// of pixels in each of the rows above, taken from the packed rows a byte at a time.
bool NominalAdaptivePixels(const TGenericParams& p) {
    // Template 0 has four adaptive pixels and the others one; only those are compared, with the
    // template taken as its low two bits.
    static constexpr std::int8_t kX[4][4] = {{3, -3, 2, -2}, {3}, {2}, {2}};
    static constexpr std::int8_t kY[4][4] = {{-1, -1, -2, -2}, {-1}, {-1}, {-1}};
    const int t = p.Template & 3, n = t == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i)
        if (p.ATX[i] != kX[t][i] || p.ATY[i] != kY[t][i]) return false;
    return true;
}

// Per template: pixels of the current row (x-1 down), the row above from x+ahead1 down to
// x-behind1 and the row two above from x+ahead2 down to x-behind2, and where each sits.
struct TShape {
    // Current is the count of current-row pixels in the context; Shift1 and Shift2 are the context
    // bits taking pixels x + Ahead1 and x + Ahead2 of the two rows above, with pixels further left
    // in higher bits. Ahead2 of -1 marks template 3, which has no second row.
    int Current, Ahead1, Behind1, Shift1, Ahead2, Behind2, Shift2;
};
// Example, template 0: bits 0-3 are x-1..x-4 of the current row, bits 4-10 are x+3..x-3 of the row
// above and bits 11-15 are x+2..x-2 of the row two above, where the general context puts them when
// the adaptive pixels are nominal.
constexpr TShape kShapes[4] = {
    {4, 3, 3, 4, 2, 2, 11}, {3, 3, 2, 3, 2, 1, 9}, {2, 2, 2, 2, 1, 1, 7}, {4, 2, 3, 4, -1, -1, 0}};

// The first set pixel of a packed row at or after pixel from, or limit when there is none
// before it.
std::int64_t NextSetPixel(const std::uint8_t* row, std::size_t stride, std::int64_t from, std::int64_t limit) {
    // A null row, as for rows above the region, has no set pixel, and a start before the row
    // counts from pixel 0.
    if (!row) return limit;
    if (from < 0) from = 0;
    std::size_t i = std::size_t(from >> 3);
    if (i >= stride) return limit;
    // Bits before from are masked out of its first byte; then whole bytes are tested, eight at a
    // time while eight remain, then singly.
    std::uint32_t v = row[i] & (0xFFu >> (from & 7));
    if (!v) {
        ++i;
        for (; i + 8 <= stride; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + i, 8);
            if (word) break;
        }
        for (; i < stride && !row[i]; ++i) {
        }
        if (i >= stride) return limit;
        v = row[i];
    }
    // The top set bit of the found byte is its leftmost set pixel, and the result is capped at
    // limit.
    return std::min<std::int64_t>(limit, std::int64_t(i) * 8 + std::countl_zero(std::uint8_t(v)));
}

// Decodes a generic region with nominal adaptive pixels a byte at a time: the context comes from
// c0, the last Current pixels of this row, and from windows over the packed rows above rather than
// per-pixel lookups. It works on a copy of the coder's registers and stores them back at the end.
template <int T>
void DecodeGenericNominal(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats, bool tpgdon,
                          TJBIG2Bitmap& bitmap) {
    constexpr TShape sh = kShapes[T];
    constexpr std::uint32_t mask0 = (1u << sh.Current) - 1;
    // mask1 keeps Ahead1 + Behind1 + 1 pixels of the row above; mask2 does the same for the row
    // two above and is 0 when the template has no such row.
    constexpr std::uint32_t mask1 = (1u << (sh.Ahead1 + sh.Behind1 + 1)) - 1;
    constexpr std::uint32_t mask2 = sh.Ahead2 < 0 ? 0 : (1u << (sh.Ahead2 + sh.Behind2 + 1)) - 1;
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    const std::size_t stride = bitmap.Stride();
    std::uint8_t* st = stats.data();
    TMQRegisters q = decoder.Registers();
    // The prediction state toggles with each decoded flag and carries from row to row.
    int ltp = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* out = bitmap.Row(y);
        if (tpgdon) {
            ltp ^= q.DecodeBit(st, kSLTP[T]);
            if (ltp) {
                // The row repeats the one above; above the first, white.
                if (stride == 0) continue; // no pixels (a symbol 0 wide), only the decisions
                // This path writes every row itself, so a predicted first row is cleared here
                // rather than by an earlier fill.
                if (y > 0) std::memcpy(out, out - stride, stride);
                else std::memset(out, 0, stride);
                continue;
            }
        }
        // Rows above the region are null, which byteOf and NextSetPixel read as white.
        const std::uint8_t* r1 = y >= 1 ? out - stride : nullptr;
        const std::uint8_t* r2 = (y >= 2 && mask2) ? out - 2 * stride : nullptr;
        // Windows of 24 pixels of the rows above: the bytes before, at and after byte b, the
        // pixel 8b + j at bit 15 - j.
        auto byteOf = [stride](const std::uint8_t* row, std::size_t i) -> std::uint32_t {
            return (row && i < stride) ? row[i] : 0;
        };
        // At byte 0 there is no byte b - 1, so bytes 0 and 1 fill bits 15..0; the shift at the end
        // of each byte keeps bytes b - 1, b and b + 1 in bits 23..0.
        std::uint32_t w1 = byteOf(r1, 0) << 8 | byteOf(r1, 1);
        std::uint32_t w2 = byteOf(r2, 0) << 8 | byteOf(r2, 1);
        std::uint32_t c0 = 0;
        // Pixels before quietEnd have white rows above them (as far as the context reaches).
        std::int64_t quietEnd = 0;
        bool afterRun = false;
        std::size_t b = 0;
        while (b < stride) {
            int n = int(std::min<std::int64_t>(8, std::int64_t(w) - std::int64_t(b) * 8));
            std::uint32_t byte = 0;
            int k = 0;
            while (k < n) {
                // Shifting right by 15 - k - Ahead1 puts pixel x + Ahead1 at bit 0 and the pixels
                // to its left above it, down to x - Behind1; the mask keeps those and the shift
                // places them. Behind1 is at most 3, so no bit above 18 of the 24-bit window is
                // used.
                std::uint32_t ctx = c0 | ((w1 >> (15 - k - sh.Ahead1)) & mask1) << sh.Shift1;
                if constexpr (mask2 != 0) ctx |= ((w2 >> (15 - k - sh.Ahead2)) & mask2) << sh.Shift2;
                // Taken only when the whole context is 0, the previous pixel did not end a
                // stretch, and context 0's state byte has its low bit clear.
                if (ctx == 0 && !afterRun && !(st[0] & 1)) {
                    // A white run in white surroundings: while the coder's interval stays large
                    // and its code value high, each pixel is the more probable white with no
                    // change of state, so a stretch of them is one subtraction.
                    const std::int64_t x = std::int64_t(b) * 8 + k;
                    // quietEnd is kept until x reaches it. A set pixel at p in the row above first
                    // enters the context of pixel p - Ahead1, so quiet pixels end there, and
                    // likewise for the row two above; a missing row gives w + 8, and the result is
                    // capped at the width.
                    if (x >= quietEnd) {
                        quietEnd = std::min<std::int64_t>(NextSetPixel(r1, stride, x - sh.Behind1, w + 8) - sh.Ahead1,
                                                          NextSetPixel(r2, stride, x - sh.Behind2, w + 8) - sh.Ahead2);
                        quietEnd = std::min<std::int64_t>(quietEnd, w);
                    }
                    const std::uint32_t qe = kMQStates[st[0] >> 1].Qe;
                    std::uint32_t m = std::uint32_t(quietEnd - x);
                    // m is cut so m * qe fits in both A - 0x8000 and C's top half: A stays at or
                    // above 0x8000 and C's top half never goes below zero through the stretch.
                    // Example: A 0xE000, C's top half 0x9000 and qe 0x0100 give room 0x6000, up to
                    // 96 pixels at once.
                    const std::uint32_t room = std::min(q.A - 0x8000u, q.C >> 16);
                    if (std::uint64_t(m) * qe > room) m = room / qe;
                    afterRun = true; // the pixel after the stretch takes the full procedure
                    // With m at 0 the pixel falls through to the normal decode below, so each pass
                    // of the loop still consumes a pixel.
                    if (m > 0) {
                        // c0 needs no update: a zero context means it was 0, and the skipped
                        // pixels are white.
                        q.A -= m * qe;
                        q.C -= (m * qe) << 16;
                        const std::int64_t next = x + m;
                        const std::size_t nb = std::size_t(next >> 3);
                        // Leaving byte b stores the byte built so far, zero-fills any whole bytes
                        // skipped, and reloads both windows around the new byte, since the
                        // end-of-byte shift only advances one byte.
                        if (nb != b) {
                            out[b] = std::uint8_t(byte);
                            if (nb > b + 1) std::memset(out + b + 1, 0, std::min(nb, stride) - b - 1);
                            b = nb;
                            if (b >= stride) break;
                            byte = 0;
                            w1 = byteOf(r1, b - 1) << 16 | byteOf(r1, b) << 8 | byteOf(r1, b + 1);
                            if constexpr (mask2 != 0) w2 = byteOf(r2, b - 1) << 16 | byteOf(r2, b) << 8 | byteOf(r2, b + 1);
                            n = int(std::min<std::int64_t>(8, std::int64_t(w) - std::int64_t(b) * 8));
                        }
                        // Decoding resumes at the stretch's end within its byte, with n recomputed
                        // for a short last byte.
                        k = int(next & 7);
                        continue;
                    }
                }
                afterRun = false;
                const std::uint32_t pixel = std::uint32_t(q.DecodeBit(st, ctx));
                // c0 keeps the last Current pixels with the newest at bit 0, matching context bits
                // 0 upward from x - 1.
                c0 = (c0 << 1 | pixel) & mask0;
                // Pixel k goes to bit 7 - k; bits past the width are never set, so the last byte's
                // padding stays clear.
                byte |= pixel << (7 - k);
                ++k;
            }
            // A stretch that ran to the end of the row has already written its bytes.
            if (b >= stride) break;
            out[b] = std::uint8_t(byte);
            // Slides the windows one byte: byte b + 2 enters at the bottom so the next byte has
            // its neighbours on both sides.
            w1 = w1 << 8 | byteOf(r1, b + 2);
            if constexpr (mask2 != 0) w2 = w2 << 8 | byteOf(r2, b + 2);
            ++b;
        }
    }
    decoder.SetRegisters(q);
}

} // namespace

// Without a skip bitmap and with nominal adaptive pixels the byte-wise path decodes the region;
// otherwise each pixel's context is gathered with Get, and pixels whose skip bit is set stay white
// and take no decoding step.
void DecodeGenericRegion(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats, const TGenericParams& p,
                         TJBIG2Bitmap& bitmap) {
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    // Contexts are reset only when stats is too small for the template; a large enough stats is
    // used as it stands.
    if (stats.size() < GenericContexts(p.Template)) stats.assign(GenericContexts(p.Template), 0);
    if (!p.Skip && NominalAdaptivePixels(p)) {
        // Every byte of every row is written: no clearing first.
        switch (p.Template & 3) {
        case 0: DecodeGenericNominal<0>(decoder, stats, p.TPGDON, bitmap); break;
        case 1: DecodeGenericNominal<1>(decoder, stats, p.TPGDON, bitmap); break;
        case 2: DecodeGenericNominal<2>(decoder, stats, p.TPGDON, bitmap); break;
        default: DecodeGenericNominal<3>(decoder, stats, p.TPGDON, bitmap); break;
        }
        return;
    }
    // This path only ever sets black pixels, so the bitmap is cleared first, which also leaves a
    // predicted first row white.
    bitmap.Fill(0);
    int ltp = 0;
    const std::int8_t* ax = p.ATX;
    const std::int8_t* ay = p.ATY;
    const std::size_t stride = bitmap.Stride();
    for (std::int32_t y = 0; y < h; ++y) {
        if (p.TPGDON) {
            ltp ^= decoder.DecodeBit(stats, kSLTP[p.Template & 3]);
            if (ltp) {
                if (y > 0 && stride > 0) std::memcpy(bitmap.Row(y), bitmap.Row(y - 1), stride);
                continue;
            }
        }
        auto g = [&](std::int32_t x, std::int32_t yy) -> std::uint32_t { return bitmap.Get(x, yy); };
        for (std::int32_t x = 0; x < w; ++x) {
            if (p.Skip && p.Skip->Get(x, y)) continue;
            std::uint32_t c;
            // The switch takes the template as given, so any value other than 0, 1 or 2 uses the
            // template 3 context, while the prediction context above uses the low two bits.
            switch (p.Template) {
            case 0:
                c = g(x - 1, y) | g(x - 2, y) << 1 | g(x - 3, y) << 2 | g(x - 4, y) << 3 |
                    g(x + ax[0], y + ay[0]) << 4 | g(x + 2, y - 1) << 5 | g(x + 1, y - 1) << 6 | g(x, y - 1) << 7 |
                    g(x - 1, y - 1) << 8 | g(x - 2, y - 1) << 9 | g(x + ax[1], y + ay[1]) << 10 |
                    g(x + ax[2], y + ay[2]) << 11 | g(x + 1, y - 2) << 12 | g(x, y - 2) << 13 |
                    g(x - 1, y - 2) << 14 | g(x + ax[3], y + ay[3]) << 15;
                break;
            case 1:
                c = g(x - 1, y) | g(x - 2, y) << 1 | g(x - 3, y) << 2 | g(x + ax[0], y + ay[0]) << 3 |
                    g(x + 2, y - 1) << 4 | g(x + 1, y - 1) << 5 | g(x, y - 1) << 6 | g(x - 1, y - 1) << 7 |
                    g(x - 2, y - 1) << 8 | g(x + 2, y - 2) << 9 | g(x + 1, y - 2) << 10 | g(x, y - 2) << 11 |
                    g(x - 1, y - 2) << 12;
                break;
            case 2:
                c = g(x - 1, y) | g(x - 2, y) << 1 | g(x + ax[0], y + ay[0]) << 2 | g(x + 1, y - 1) << 3 |
                    g(x, y - 1) << 4 | g(x - 1, y - 1) << 5 | g(x - 2, y - 1) << 6 | g(x + 1, y - 2) << 7 |
                    g(x, y - 2) << 8 | g(x - 1, y - 2) << 9;
                break;
            default:
                c = g(x - 1, y) | g(x - 2, y) << 1 | g(x - 3, y) << 2 | g(x - 4, y) << 3 |
                    g(x + ax[0], y + ay[0]) << 4 | g(x + 1, y - 1) << 5 | g(x, y - 1) << 6 | g(x - 1, y - 1) << 7 |
                    g(x - 2, y - 1) << 8 | g(x - 3, y - 1) << 9;
                break;
            }
            if (decoder.DecodeBit(stats, c)) bitmap.Set(x, y, 1);
        }
    }
}

// Decodes an MMR bitmap from the reader's position up to end, clamped to the data, then moves the
// reader past the bytes used; the result is the fax decoder's, and rows it did not deliver are
// left white.
bool DecodeGenericMMR(TStreamReader& reader, std::size_t end, TJBIG2Bitmap& bitmap) {
    const std::size_t start = std::min(reader.Position(), reader.Size());
    end = std::clamp(end, start, reader.Size());
    const std::string data(reinterpret_cast<const char*>(reader.Data()) + start, end - start);
    TNPLCCITTDecoder fax(bitmap.Width(), 1, false, false, 1, bitmap.Height());
    std::vector<std::uint8_t> bits;
    const bool ok = fax.DecodeGroup4(data, bits);
    // The fax rows are packed as ours are (a set bit for black).
    const std::size_t rowBytes = std::min(fax.RowBytes(), bitmap.Stride());
    for (std::int32_t y = 0; y < bitmap.Height() && rowBytes > 0; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        const std::size_t at = fax.RowBytes() * std::size_t(y);
        if (at + rowBytes <= bits.size()) std::memcpy(row, bits.data() + at, rowBytes);
        else std::memset(row, 0, bitmap.Stride());
    }
    bitmap.ClearPadding(0, bitmap.Height());
    // An end-of-block after the rows belongs to this bitmap's data.
    std::uint64_t bit = fax.BitsConsumed();
    auto bitAt = [&](std::uint64_t b) { return b < std::uint64_t(data.size()) * 8 ? (std::uint8_t(data[b >> 3]) >> (7 - (b & 7))) & 1 : 0; };
    bool eofb = true;
    // The end-of-block is 24 bits with only bits 11 and 23 (from 0) set; bits past the data read
    // 0, so a truncated pattern never matches.
    for (int i = 0; i < 24; ++i) eofb = eofb && bitAt(bit + std::uint64_t(i)) == ((i == 11 || i == 23) ? 1 : 0);
    if (eofb) bit += 24;
    // Consumed bits round up to whole bytes. Example: 100 bits and no end-of-block move the reader
    // 13 bytes past start, never past end.
    reader.SetPosition(std::min<std::size_t>(start + std::size_t((bit + 7) / 8), end));
    return ok;
}

// ---------------------------------------------------------------- refinement region

void DecodeRefinementRegion(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats,
                            const TRefinementParams& p, TJBIG2Bitmap& bitmap) {
    // Each pixel's context mixes pixels already decoded here with reference pixels offset by (DX,
    // DY); the bitmap starts white and only black pixels are set.
    bitmap.Fill(0);
    if (stats.size() < RefinementContexts(p.Template)) stats.assign(RefinementContexts(p.Template), 0);
    // Without a reference the context reads a default-constructed bitmap.
    static const TJBIG2Bitmap kEmpty;
    const TJBIG2Bitmap& ref = p.Reference ? *p.Reference : kEmpty;
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    // Offsets this far put every reference pixel outside; clamped, x - dx cannot overflow.
    constexpr std::int32_t kFar = 1 << 30;
    // Example: DX of INT32_MIN becomes -2^30, so x - dx is at most w + 2^30 and stays in range.
    const std::int32_t dx = std::clamp(p.DX, -kFar, kFar), dy = std::clamp(p.DY, -kFar, kFar);
    int ltp = 0;
    auto context = [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        auto g = [&](std::int32_t xx, std::int32_t yy) -> std::uint32_t { return bitmap.Get(xx, yy); };
        auto r = [&](std::int32_t xx, std::int32_t yy) -> std::uint32_t { return ref.Get(xx - dx, yy - dy); };
        // Template 0 uses 13 bits with two adaptive pixels; any other template value takes the
        // 10-bit context.
        if (p.Template == 0)
            return g(x - 1, y) | g(x + 1, y - 1) << 1 | g(x, y - 1) << 2 | g(x + p.ATX[0], y + p.ATY[0]) << 3 |
                   r(x + 1, y + 1) << 4 | r(x, y + 1) << 5 | r(x - 1, y + 1) << 6 | r(x + 1, y) << 7 |
                   r(x, y) << 8 | r(x - 1, y) << 9 | r(x + 1, y - 1) << 10 | r(x, y - 1) << 11 |
                   r(x + p.ATX[1], y + p.ATY[1]) << 12;
        return g(x - 1, y) | g(x + 1, y - 1) << 1 | g(x, y - 1) << 2 | g(x - 1, y - 1) << 3 | r(x + 1, y + 1) << 4 |
               r(x, y + 1) << 5 | r(x + 1, y) << 6 | r(x, y) << 7 | r(x - 1, y) << 8 | r(x, y - 1) << 9;
    };
    for (std::int32_t y = 0; y < h; ++y) {
        // The flag toggles prediction for this row and the rows after it until toggled again.
        if (p.TPGRON) ltp ^= decoder.DecodeBit(stats, p.Template == 0 ? 0x0010 : 0x0008);
        for (std::int32_t x = 0; x < w; ++x) {
            // While prediction is on, the uniformity test and copy use no coder decisions; only
            // non-uniform pixels are decoded.
            if (ltp) {
                // Typical prediction: a uniform 3x3 neighbourhood in the reference is copied.
                const std::uint8_t v = ref.Get(x - dx, y - dy);
                bool uniform = true;
                for (int j = -1; j <= 1 && uniform; ++j)
                    for (int i = -1; i <= 1 && uniform; ++i) uniform = ref.Get(x - dx + i, y - dy + j) == v;
                if (uniform) {
                    if (v) bitmap.Set(x, y, 1);
                    continue;
                }
            }
            if (decoder.DecodeBit(stats, context(x, y))) bitmap.Set(x, y, 1);
        }
    }
}

} // namespace corvane::jbig2
