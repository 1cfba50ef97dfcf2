// The JBIG2 decoder's building blocks: byte reader, bitmaps, the MQ arithmetic decoder with its
// integer and symbol-ID procedures, Huffman tables, and the generic and refinement region
// decoding procedures. Internal to the JBIG2 decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::jbig2 {

// Bytes of one input; reads past the end give 0 and set Overrun.
class TStreamReader {
public:
    TStreamReader() = default;
    TStreamReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

    std::uint8_t ReadByte();
    std::uint32_t ReadBits(int n); // most significant first, n <= 32
    int ReadBit() { return int(ReadBits(1)); }
    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::int32_t ReadInt32() { return std::int32_t(ReadUInt32()); }
    void AlignToByte() {
        if (FBit != 7) {
            FBit = 7;
            ++FPos;
        }
    }
    void Skip(std::size_t n);
    bool AtEnd() const { return FPos >= FSize; }
    bool Overrun() const { return FOverrun; }
    std::size_t Position() const { return FPos; }
    void SetPosition(std::size_t pos) {
        FPos = pos;
        FBit = 7;
    }
    std::size_t Size() const { return FSize; }
    const std::uint8_t* Data() const { return FData; }

private:
    const std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FPos = 0;
    int FBit = 7;
    bool FOverrun = false;
};

// One byte per pixel, 1 black. Reads outside give 0, writes outside are dropped.
class TJBIG2Bitmap {
public:
    TJBIG2Bitmap() = default;
    TJBIG2Bitmap(std::int32_t w, std::int32_t h, std::uint8_t fill = 0);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::uint8_t Get(std::int32_t x, std::int32_t y) const {
        return (x >= 0 && y >= 0 && x < FWidth && y < FHeight) ? FPixels[std::size_t(y) * FWidth + x] : 0;
    }
    void Set(std::int32_t x, std::int32_t y, std::uint8_t v) {
        if (x >= 0 && y >= 0 && x < FWidth && y < FHeight) FPixels[std::size_t(y) * FWidth + x] = v;
    }
    std::uint8_t* Row(std::int32_t y) { return FPixels.data() + std::size_t(y) * FWidth; }
    const std::uint8_t* Row(std::int32_t y) const { return FPixels.data() + std::size_t(y) * FWidth; }
    void Fill(std::uint8_t v);
    // Rows added at the bottom (a page of unknown height growing).
    void Grow(std::int32_t height, std::uint8_t fill);
    // Draws src at (x, y) with a combination operator (0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE);
    // parts outside this bitmap are clipped.
    void Combine(const TJBIG2Bitmap& src, std::int32_t x, std::int32_t y, int op);
    TJBIG2Bitmap Crop(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
    const std::vector<std::uint8_t>& Pixels() const { return FPixels; }
    // The pixels moved out; the bitmap is left empty (0 x 0).
    std::vector<std::uint8_t> TakePixels() {
        FWidth = FHeight = 0;
        return std::move(FPixels);
    }

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::vector<std::uint8_t> FPixels;
};

// Context states: index into the probability table in bits 1.., the MPS in bit 0.
using TArithmeticDecoderStats = std::vector<std::uint8_t>;

// The MQ coder's probability states: Qe, the next state after an MPS and an LPS, and
// whether an LPS switches the MPS.
struct TMQState {
    std::uint16_t Qe;
    std::uint8_t NMPS, NLPS, Switch;
};
extern const TMQState kMQStates[47];

class TArithmeticDecoder {
public:
    // Starts decoding at the reader's position; the decoder then owns that reader's position.
    void Start(TStreamReader* reader);
    int DecodeBit(TArithmeticDecoderStats& stats, std::uint32_t context);
    // IAx of the integer procedure: false for out-of-band.
    bool DecodeInt(TArithmeticDecoderStats& stats, std::int32_t& value);
    std::uint32_t DecodeIAID(TArithmeticDecoderStats& stats, int codeLength);
    // The coder has been fed well past the end of its data or a marker in it: what it
    // decodes now is filler.
    bool Exhausted() const { return FPastEnd > 64; }

private:
    void ByteIn();
    std::uint8_t ByteAt(std::size_t pos) const;

    TStreamReader* FReader = nullptr;
    std::size_t FPos = 0;
    std::uint32_t FC = 0;
    std::uint32_t FA = 0;
    int FCT = 0;
    int FPastEnd = 0;
};

// One standard table (B.1 .. B.15) with prefix codes assigned.
struct THuffmanLine {
    int PrefixLength;
    int RangeLength;
    std::int32_t RangeLow;
    char Kind; // 'N' normal, 'L' lower range, 'U' upper range, 'O' out-of-band
    std::uint32_t Code = 0;
};

class THuffmanTable {
public:
    explicit THuffmanTable(std::vector<THuffmanLine> lines);
    // False for out-of-band, or when no code matches within 32 bits.
    bool Decode(TStreamReader& reader, std::int32_t& value) const;

private:
    std::vector<THuffmanLine> FLines; // sorted by prefix length
};

const THuffmanTable& StandardTable(int number); // 1..15

// The table a table segment defines, read from its data; nullptr when the data ends inside
// it, a range or prefix is longer than 32 bits, or it has more lines than any real table.
std::shared_ptr<THuffmanTable> ReadCustomTable(TStreamReader& reader);

// The generic region procedure's parameters.
struct TGenericParams {
    bool MMR = false;
    int Template = 0;
    bool TPGDON = false;
    std::int8_t ATX[4] = {3, -3, 2, -2};
    std::int8_t ATY[4] = {-1, -1, -2, -2};
    const TJBIG2Bitmap* Skip = nullptr; // pixels set here decode as 0
};

// Arithmetic generic region decoding into bitmap (cleared first).
void DecodeGenericRegion(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats, const TGenericParams& p,
                         TJBIG2Bitmap& bitmap);
// MMR generic region: reads T.6 data from reader's position to at most end; afterwards the
// reader stands after the data used (rounded up to a byte). False when the data is damaged
// (the rows decoded stay).
bool DecodeGenericMMR(TStreamReader& reader, std::size_t end, TJBIG2Bitmap& bitmap);

struct TRefinementParams {
    int Template = 0;
    bool TPGRON = false;
    const TJBIG2Bitmap* Reference = nullptr;
    std::int32_t DX = 0, DY = 0;
    std::int8_t ATX[2] = {-1, -1};
    std::int8_t ATY[2] = {-1, -1};
};

void DecodeRefinementRegion(TArithmeticDecoder& decoder, TArithmeticDecoderStats& stats,
                            const TRefinementParams& p, TJBIG2Bitmap& bitmap);

// Inline: the region decoders call it once per pixel.
inline int TArithmeticDecoder::DecodeBit(TArithmeticDecoderStats& stats, std::uint32_t context) {
    std::uint8_t& cx = stats[context];
    int index = cx >> 1;
    int mps = cx & 1;
    const TMQState& q = kMQStates[index];
    int d;
    FA -= q.Qe;
    if ((FC >> 16) < q.Qe) {
        // The lower sub-interval: LPS unless the interval left is the smaller one.
        if (FA < q.Qe) {
            d = mps;
            index = q.NMPS;
        } else {
            d = 1 - mps;
            if (q.Switch) mps = 1 - mps;
            index = q.NLPS;
        }
        FA = q.Qe;
    } else {
        FC -= std::uint32_t(q.Qe) << 16;
        if (FA & 0x8000) return mps;
        if (FA < q.Qe) {
            d = 1 - mps;
            if (q.Switch) mps = 1 - mps;
            index = q.NLPS;
        } else {
            d = mps;
            index = q.NMPS;
        }
    }
    cx = std::uint8_t(index << 1 | mps);
    do {
        if (FCT == 0) ByteIn();
        FA <<= 1;
        FC <<= 1;
        --FCT;
    } while ((FA & 0x8000) == 0);
    return d;
}

inline std::size_t GenericContexts(int templ) {
    return templ == 0 ? 1u << 16 : templ == 1 ? 1u << 13 : 1u << 10;
}
inline std::size_t RefinementContexts(int templ) {
    return templ == 0 ? 1u << 13 : 1u << 10;
}

} // namespace corvane::jbig2
