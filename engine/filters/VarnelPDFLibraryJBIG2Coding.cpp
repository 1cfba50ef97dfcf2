#include "filters/VarnelPDFLibraryJBIG2Coding.h"

#include "filters/VarnelPDFLibraryCCITT.h"

#include <algorithm>
#include <cstring>

namespace corvane::jbig2 {

// ---------------------------------------------------------------- reader

std::uint8_t TStreamReader::ReadByte() {
    FBit = 7;
    if (FPos >= FSize) {
        FOverrun = true;
        FPos = FSize + 1;
        return 0;
    }
    return FData[FPos++];
}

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
    if (n > FSize - std::min(FPos, FSize)) {
        FOverrun = true;
        FPos = FSize;
        return;
    }
    FPos += n;
}

// ---------------------------------------------------------------- bitmaps

TJBIG2Bitmap::TJBIG2Bitmap(std::int32_t w, std::int32_t h, std::uint8_t fill)
    : FWidth(std::max(w, 0)), FHeight(std::max(h, 0)), FPixels(std::size_t(FWidth) * std::size_t(FHeight), fill) {}

void TJBIG2Bitmap::Fill(std::uint8_t v) {
    std::fill(FPixels.begin(), FPixels.end(), v);
}

void TJBIG2Bitmap::Grow(std::int32_t height, std::uint8_t fill) {
    if (height <= FHeight) return;
    FPixels.resize(std::size_t(FWidth) * std::size_t(height), fill);
    FHeight = height;
}

void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& src, std::int32_t x, std::int32_t y, int op) {
    if (op > 4) return;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + src.FWidth, FWidth);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + src.FHeight, FHeight);
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t yy = y0; yy < y1; ++yy) {
        const std::uint8_t* s = src.Row(std::int32_t(yy - y)) + (x0 - x);
        std::uint8_t* d = Row(std::int32_t(yy)) + x0;
        const std::int64_t n = x1 - x0;
        if (op == 4) {
            std::memcpy(d, s, std::size_t(n));
            continue;
        }
        // Eight pixels at a time, then the rest one by one.
        std::int64_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, d + i, 8);
            std::memcpy(&b, s + i, 8);
            switch (op) {
            case 0: a |= b; break;
            case 1: a &= b; break;
            case 2: a ^= b; break;
            default: a = (a ^ b) ^ 0x0101010101010101u; break;
            }
            std::memcpy(d + i, &a, 8);
        }
        for (; i < n; ++i) {
            switch (op) {
            case 0: d[i] |= s[i]; break;
            case 1: d[i] &= s[i]; break;
            case 2: d[i] ^= s[i]; break;
            default: d[i] = std::uint8_t((d[i] ^ s[i]) ^ 1); break;
            }
        }
    }
}

TJBIG2Bitmap TJBIG2Bitmap::Crop(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    TJBIG2Bitmap out(w, h);
    for (std::int32_t yy = 0; yy < out.FHeight; ++yy)
        for (std::int32_t xx = 0; xx < out.FWidth; ++xx) out.Row(yy)[xx] = Get(x + xx, y + yy);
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


// Past the data the coder sees 0xFF bytes, as after its closing marker.
std::uint8_t TArithmeticDecoder::ByteAt(std::size_t pos) const {
    return pos < FReader->Size() ? FReader->Data()[pos] : 0xFF;
}

void TArithmeticDecoder::Start(TStreamReader* reader) {
    FReader = reader;
    FPos = reader->Position();
    FPastEnd = 0;
    FC = std::uint32_t(ByteAt(FPos)) << 16;
    ByteIn();
    FC <<= 7;
    FCT -= 7;
    FA = 0x8000;
}

void TArithmeticDecoder::ByteIn() {
    // A marker ends the data as its end does: the coder stands still there, fed ones.
    const bool marker = ByteAt(FPos) == 0xFF && ByteAt(FPos + 1) > 0x8F;
    if (marker || FPos + 1 >= FReader->Size()) ++FPastEnd;
    if (ByteAt(FPos) == 0xFF) {
        if (marker) {
            FC += 0xFF00; // a marker: ones from here on
            FCT = 8;
        } else {
            ++FPos;
            FC += std::uint32_t(ByteAt(FPos)) << 9;
            FCT = 7;
        }
    } else {
        ++FPos;
        FC += std::uint32_t(ByteAt(FPos)) << 8;
        FCT = 8;
    }
    // The segment reader follows the coder so the caller can see how far it read.
    FReader->SetPosition(std::min(FPos, FReader->Size()));
}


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
    const int s = bit();
    std::int64_t v;
    if (!bit()) v = bits(2);
    else if (!bit()) v = bits(4) + 4;
    else if (!bit()) v = bits(6) + 20;
    else if (!bit()) v = bits(8) + 84;
    else if (!bit()) v = bits(12) + 340;
    else v = std::int64_t(bits(32)) + 4436;
    if (s && v == 0) return false;
    v = s ? -v : v;
    value = std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN + 1, INT32_MAX));
    return true;
}

std::uint32_t TArithmeticDecoder::DecodeIAID(TArithmeticDecoderStats& stats, int codeLength) {
    std::uint32_t prev = 1;
    for (int i = 0; i < codeLength; ++i) prev = prev << 1 | std::uint32_t(DecodeBit(stats, prev));
    return prev - (std::uint32_t(1) << codeLength);
}

// ---------------------------------------------------------------- Huffman tables

THuffmanTable::THuffmanTable(std::vector<THuffmanLine> lines) : FLines(std::move(lines)) {
    // Codes counted up per prefix length, shifted at each longer length; lines keep their order.
    int maxLength = 0;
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
    std::vector<THuffmanLine> used;
    for (const auto& l : FLines)
        if (l.PrefixLength > 0) used.push_back(l);
    std::stable_sort(used.begin(), used.end(),
                     [](const THuffmanLine& a, const THuffmanLine& b) { return a.PrefixLength < b.PrefixLength; });
    FLines = std::move(used);
}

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
        const std::int64_t v = l.Kind == 'L' ? std::int64_t(l.RangeLow) - offset : std::int64_t(l.RangeLow) + offset;
        value = std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN + 1, INT32_MAX));
        return true;
    }
    return false;
}

namespace {

using L = THuffmanLine;
constexpr int kBig = 32;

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

const THuffmanTable& StandardTable(int number) {
    static const std::vector<THuffmanTable> tables = [] {
        std::vector<THuffmanTable> t;
        for (int i = 1; i <= 15; ++i) t.emplace_back(StandardLines(i));
        return t;
    }();
    return tables[std::size_t(std::clamp(number, 1, 15) - 1)];
}

std::shared_ptr<THuffmanTable> ReadCustomTable(TStreamReader& r) {
    constexpr std::size_t kMaxLines = 1u << 16; // the standard tables have at most 22
    const std::uint8_t flags = r.ReadByte();
    const bool hasOutOfBand = flags & 1;
    const int prefixBits = ((flags >> 1) & 7) + 1;
    const int rangeBits = ((flags >> 4) & 7) + 1;
    const std::int32_t low = r.ReadInt32();
    const std::int32_t high = r.ReadInt32();
    if (r.Overrun()) return nullptr;
    std::vector<THuffmanLine> lines;
    auto prefix = [&]() { return int(r.ReadBits(prefixBits)); };
    for (std::int64_t current = low; current < high;) {
        const int length = prefix();
        const int range = int(r.ReadBits(rangeBits));
        if (r.Overrun() || range > 32 || length > 32 || lines.size() >= kMaxLines) return nullptr;
        lines.push_back({length, range, std::int32_t(current), 'N'});
        current += std::int64_t(1) << range;
    }
    // Below the lowest value a lower-range line counts down from low - 1 (kept representable).
    lines.push_back({prefix(), 32, low == INT32_MIN ? low : low - 1, 'L'});
    lines.push_back({prefix(), 32, high, 'U'});
    if (hasOutOfBand) lines.push_back({prefix(), 0, 0, 'O'});
    for (const THuffmanLine& l : lines)
        if (l.PrefixLength > 32) return nullptr;
    if (r.Overrun()) return nullptr;
    return std::make_shared<THuffmanTable>(std::move(lines));
}

// ---------------------------------------------------------------- generic region

namespace {

constexpr std::uint32_t kSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// The adaptive pixels where each template puts them by default: the context is then a run
// of pixels in each of the rows above, kept in shift registers instead of read one by one.
bool NominalAdaptivePixels(const TGenericParams& p) {
    static constexpr std::int8_t kX[4][4] = {{3, -3, 2, -2}, {3}, {2}, {2}};
    static constexpr std::int8_t kY[4][4] = {{-1, -1, -2, -2}, {-1}, {-1}, {-1}};
    const int t = p.Template & 3, n = t == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i)
        if (p.ATX[i] != kX[t][i] || p.ATY[i] != kY[t][i]) return false;
    return true;
}

void DecodeGenericNominal(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats, const TGenericParams& p,
                          TJBIG2Bitmap& bitmap) {
    // Per template: pixels of the current row (x-1 down), the row above from x+ahead1 down to
    // x-behind1 and the row two above from x+ahead2 down to x-behind2, and where each sits.
    struct TShape {
        int Current, Ahead1, Behind1, Shift1, Ahead2, Behind2, Shift2;
    };
    static constexpr TShape kShapes[4] = {
        {4, 3, 3, 4, 2, 2, 11}, {3, 3, 2, 3, 2, 1, 9}, {2, 2, 2, 2, 1, 1, 7}, {4, 2, 3, 4, -1, -1, 0}};
    const TShape& sh = kShapes[p.Template & 3];
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    constexpr std::int32_t kPad = 4; // zero pixels on each side of the copies of the rows above
    std::vector<std::uint8_t> above1(std::size_t(w) + 2 * kPad, 0), above2(above1.size(), 0);
    const std::uint32_t mask0 = (1u << sh.Current) - 1;
    const std::uint32_t mask1 = (1u << (sh.Ahead1 + sh.Behind1 + 1)) - 1;
    const std::uint32_t mask2 = sh.Ahead2 < 0 ? 0 : (1u << (sh.Ahead2 + sh.Behind2 + 1)) - 1;
    int ltp = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        if (p.TPGDON) {
            ltp ^= decoder.DecodeBit(stats, kSLTP[p.Template & 3]);
            if (ltp) {
                if (y > 0) std::memcpy(bitmap.Row(y), bitmap.Row(y - 1), std::size_t(w));
                continue;
            }
        }
        if (y >= 1) std::memcpy(above1.data() + kPad, bitmap.Row(y - 1), std::size_t(w));
        if (y >= 2) std::memcpy(above2.data() + kPad, bitmap.Row(y - 2), std::size_t(w));
        const std::uint8_t* a1 = above1.data() + kPad;
        const std::uint8_t* a2 = above2.data() + kPad;
        std::uint32_t c0 = 0, c1 = 0, c2 = 0;
        for (std::int32_t i = -sh.Behind1; i < sh.Ahead1; ++i) c1 = c1 << 1 | a1[i];
        for (std::int32_t i = -sh.Behind2; i < sh.Ahead2; ++i) c2 = c2 << 1 | a2[i];
        std::uint8_t* out = bitmap.Row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            c1 = (c1 << 1 | a1[x + sh.Ahead1]) & mask1;
            if (mask2) c2 = (c2 << 1 | a2[x + sh.Ahead2]) & mask2;
            const int pixel = decoder.DecodeBit(stats, c0 | c1 << sh.Shift1 | c2 << sh.Shift2);
            out[x] = std::uint8_t(pixel);
            c0 = (c0 << 1 | std::uint32_t(pixel)) & mask0;
        }
    }
}

} // namespace

void DecodeGenericRegion(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats, const TGenericParams& p,
                         TJBIG2Bitmap& bitmap) {
    bitmap.Fill(0);
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    if (stats.size() < GenericContexts(p.Template)) stats.assign(GenericContexts(p.Template), 0);
    if (!p.Skip && NominalAdaptivePixels(p)) {
        DecodeGenericNominal(decoder, stats, p, bitmap);
        return;
    }
    int ltp = 0;
    const std::int8_t* ax = p.ATX;
    const std::int8_t* ay = p.ATY;
    for (std::int32_t y = 0; y < h; ++y) {
        if (p.TPGDON) {
            ltp ^= decoder.DecodeBit(stats, kSLTP[p.Template & 3]);
            if (ltp) {
                if (y > 0) std::memcpy(bitmap.Row(y), bitmap.Row(y - 1), std::size_t(w));
                continue;
            }
        }
        const std::uint8_t* r0 = bitmap.Row(y);
        const std::uint8_t* r1 = y >= 1 ? bitmap.Row(y - 1) : nullptr;
        const std::uint8_t* r2 = y >= 2 ? bitmap.Row(y - 2) : nullptr;
        auto at = [w](const std::uint8_t* row, std::int32_t x) -> std::uint32_t {
            return (row && x >= 0 && x < w) ? row[x] : 0;
        };
        auto g = [&](std::int32_t x, std::int32_t yy) -> std::uint32_t { return bitmap.Get(x, yy); };
        std::uint8_t* out = bitmap.Row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            if (p.Skip && p.Skip->Get(x, y)) continue;
            std::uint32_t c;
            switch (p.Template) {
            case 0:
                c = at(r0, x - 1) | at(r0, x - 2) << 1 | at(r0, x - 3) << 2 | at(r0, x - 4) << 3 |
                    g(x + ax[0], y + ay[0]) << 4 | at(r1, x + 2) << 5 | at(r1, x + 1) << 6 | at(r1, x) << 7 |
                    at(r1, x - 1) << 8 | at(r1, x - 2) << 9 | g(x + ax[1], y + ay[1]) << 10 |
                    g(x + ax[2], y + ay[2]) << 11 | at(r2, x + 1) << 12 | at(r2, x) << 13 | at(r2, x - 1) << 14 |
                    g(x + ax[3], y + ay[3]) << 15;
                break;
            case 1:
                c = at(r0, x - 1) | at(r0, x - 2) << 1 | at(r0, x - 3) << 2 | g(x + ax[0], y + ay[0]) << 3 |
                    at(r1, x + 2) << 4 | at(r1, x + 1) << 5 | at(r1, x) << 6 | at(r1, x - 1) << 7 |
                    at(r1, x - 2) << 8 | at(r2, x + 2) << 9 | at(r2, x + 1) << 10 | at(r2, x) << 11 |
                    at(r2, x - 1) << 12;
                break;
            case 2:
                c = at(r0, x - 1) | at(r0, x - 2) << 1 | g(x + ax[0], y + ay[0]) << 2 | at(r1, x + 1) << 3 |
                    at(r1, x) << 4 | at(r1, x - 1) << 5 | at(r1, x - 2) << 6 | at(r2, x + 1) << 7 |
                    at(r2, x) << 8 | at(r2, x - 1) << 9;
                break;
            default:
                c = at(r0, x - 1) | at(r0, x - 2) << 1 | at(r0, x - 3) << 2 | at(r0, x - 4) << 3 |
                    g(x + ax[0], y + ay[0]) << 4 | at(r1, x + 1) << 5 | at(r1, x) << 6 | at(r1, x - 1) << 7 |
                    at(r1, x - 2) << 8 | at(r1, x - 3) << 9;
                break;
            }
            out[x] = std::uint8_t(decoder.DecodeBit(stats, c));
        }
    }
}

bool DecodeGenericMMR(TStreamReader& reader, std::size_t end, TJBIG2Bitmap& bitmap) {
    bitmap.Fill(0);
    const std::size_t start = std::min(reader.Position(), reader.Size());
    end = std::clamp(end, start, reader.Size());
    const std::string data(reinterpret_cast<const char*>(reader.Data()) + start, end - start);
    TNPLCCITTDecoder fax(bitmap.Width(), 1, false, false, 1, bitmap.Height());
    std::vector<std::uint8_t> bits;
    const bool ok = fax.DecodeGroup4(data, bits);
    const std::size_t rowBytes = fax.RowBytes();
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.Row(y);
        const std::uint8_t* src = bits.data() + rowBytes * std::size_t(y);
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) row[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
    }
    // An end-of-block after the rows belongs to this bitmap's data.
    std::uint64_t bit = fax.BitsConsumed();
    auto bitAt = [&](std::uint64_t b) { return b < std::uint64_t(data.size()) * 8 ? (std::uint8_t(data[b >> 3]) >> (7 - (b & 7))) & 1 : 0; };
    bool eofb = true;
    for (int i = 0; i < 24; ++i) eofb = eofb && bitAt(bit + std::uint64_t(i)) == ((i == 11 || i == 23) ? 1 : 0);
    if (eofb) bit += 24;
    reader.SetPosition(std::min<std::size_t>(start + std::size_t((bit + 7) / 8), end));
    return ok;
}

// ---------------------------------------------------------------- refinement region

void DecodeRefinementRegion(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats,
                            const TRefinementParams& p, TJBIG2Bitmap& bitmap) {
    bitmap.Fill(0);
    if (stats.size() < RefinementContexts(p.Template)) stats.assign(RefinementContexts(p.Template), 0);
    static const TJBIG2Bitmap kEmpty;
    const TJBIG2Bitmap& ref = p.Reference ? *p.Reference : kEmpty;
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    // Offsets this far put every reference pixel outside; clamped, x - dx cannot overflow.
    constexpr std::int32_t kFar = 1 << 30;
    const std::int32_t dx = std::clamp(p.DX, -kFar, kFar), dy = std::clamp(p.DY, -kFar, kFar);
    int ltp = 0;
    auto context = [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        auto g = [&](std::int32_t xx, std::int32_t yy) -> std::uint32_t { return bitmap.Get(xx, yy); };
        auto r = [&](std::int32_t xx, std::int32_t yy) -> std::uint32_t { return ref.Get(xx - dx, yy - dy); };
        if (p.Template == 0)
            return g(x - 1, y) | g(x + 1, y - 1) << 1 | g(x, y - 1) << 2 | g(x + p.ATX[0], y + p.ATY[0]) << 3 |
                   r(x + 1, y + 1) << 4 | r(x, y + 1) << 5 | r(x - 1, y + 1) << 6 | r(x + 1, y) << 7 |
                   r(x, y) << 8 | r(x - 1, y) << 9 | r(x + 1, y - 1) << 10 | r(x, y - 1) << 11 |
                   r(x + p.ATX[1], y + p.ATY[1]) << 12;
        return g(x - 1, y) | g(x + 1, y - 1) << 1 | g(x, y - 1) << 2 | g(x - 1, y - 1) << 3 | r(x + 1, y + 1) << 4 |
               r(x, y + 1) << 5 | r(x + 1, y) << 6 | r(x, y) << 7 | r(x - 1, y) << 8 | r(x, y - 1) << 9;
    };
    for (std::int32_t y = 0; y < h; ++y) {
        if (p.TPGRON) ltp ^= decoder.DecodeBit(stats, p.Template == 0 ? 0x0010 : 0x0008);
        std::uint8_t* out = bitmap.Row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            if (ltp) {
                // Typical prediction: a uniform 3x3 neighbourhood in the reference is copied.
                const std::uint8_t v = ref.Get(x - dx, y - dy);
                bool uniform = true;
                for (int j = -1; j <= 1 && uniform; ++j)
                    for (int i = -1; i <= 1 && uniform; ++i) uniform = ref.Get(x - dx + i, y - dy + j) == v;
                if (uniform) {
                    out[x] = v;
                    continue;
                }
            }
            out[x] = std::uint8_t(decoder.DecodeBit(stats, context(x, y)));
        }
    }
}

} // namespace corvane::jbig2
