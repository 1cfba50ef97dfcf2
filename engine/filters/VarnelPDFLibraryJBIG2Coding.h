// The JBIG2 decoder's building blocks: byte reader, bitmaps, the MQ arithmetic decoder with its
// integer and symbol-ID procedures, Huffman tables, and the generic and refinement region
// decoding procedures. Internal to the JBIG2 decoder.
#pragma once

#include <algorithm>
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

// Packed pixels, 8 to a byte with the leftmost in the top bit, 1 black; each row is Stride()
// bytes and the bits right of the width are kept 0 (context building reads them as the white
// outside). Reads outside give 0, writes outside are dropped.
class TJBIG2Bitmap {
public:
    TJBIG2Bitmap() = default;
    TJBIG2Bitmap(std::int32_t w, std::int32_t h, std::uint8_t fill = 0);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::size_t Stride() const { return FStride; }
    std::uint8_t Get(std::int32_t x, std::int32_t y) const {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
        return (FPixels[std::size_t(y) * FStride + std::size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void Set(std::int32_t x, std::int32_t y, std::uint8_t v) {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
        std::uint8_t& b = FPixels[std::size_t(y) * FStride + std::size_t(x >> 3)];
        const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
        b = v ? std::uint8_t(b | m) : std::uint8_t(b & ~m);
    }
    std::uint8_t* Row(std::int32_t y) { return FPixels.data() + std::size_t(y) * FStride; }
    const std::uint8_t* Row(std::int32_t y) const { return FPixels.data() + std::size_t(y) * FStride; }
    // The bits of a row's last byte that lie inside the width.
    std::uint8_t LastByteMask() const { return std::uint8_t(0xFF00 >> (((FWidth - 1) & 7) + 1)); }
    // Clears the bits right of the width in rows y0 .. y1 - 1 (after whole bytes were written).
    void ClearPadding(std::int32_t y0, std::int32_t y1);
    void Fill(std::uint8_t v);
    // Rows added at the bottom (a page of unknown height growing).
    void Grow(std::int32_t height, std::uint8_t fill);
    // Draws src at (x, y) with a combination operator (0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE);
    // parts outside this bitmap, and outside clip when given, are dropped.
    struct TClip {
        std::int32_t X0, Y0, X1, Y1; // X1, Y1 exclusive
    };
    void Combine(const TJBIG2Bitmap& src, std::int32_t x, std::int32_t y, int op, const TClip* clip = nullptr);
    TJBIG2Bitmap Crop(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
    // The packed rows (Stride() bytes each).
    const std::vector<std::uint8_t>& Pixels() const { return FPixels; }
    // The packed rows moved out; the bitmap is left empty (0 x 0).
    std::vector<std::uint8_t> TakePixels() {
        FWidth = FHeight = 0;
        FStride = 0;
        return std::move(FPixels);
    }

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::size_t FStride = 0;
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

// The MQ decoder's registers and its input. The region decoders copy them into a local for
// their loops, where they stay in machine registers (the context table and the bitmaps are
// bytes, and a byte store would otherwise force every member back to memory).
struct TMQRegisters {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Pos = 0;
    std::uint32_t C = 0;
    std::uint32_t A = 0;
    int CT = 0;
    int PastEnd = 0;

    // Past the data the coder sees 0xFF bytes, as after its closing marker.
    std::uint8_t ByteAt(std::size_t pos) const { return pos < Size ? Data[pos] : 0xFF; }
    inline void ByteIn();
    inline int DecodeBit(std::uint8_t* stats, std::uint32_t context);
};

class TArithmeticDecoder {
public:
    // Starts decoding at the reader's position; the decoder then owns that reader's position.
    void Start(TStreamReader* reader);
    int DecodeBit(TArithmeticDecoderStats& stats, std::uint32_t context) {
        const int d = FR.DecodeBit(stats.data(), context);
        SyncReader();
        return d;
    }
    // IAx of the integer procedure: false for out-of-band.
    bool DecodeInt(TArithmeticDecoderStats& stats, std::int32_t& value);
    std::uint32_t DecodeIAID(TArithmeticDecoderStats& stats, int codeLength);
    // The coder has been fed well past the end of its data or a marker in it: what it
    // decodes now is filler.
    bool Exhausted() const { return FR.PastEnd > 64; }

    // For the loops that keep the registers in a local: take them, and put them back after.
    const TMQRegisters& Registers() const { return FR; }
    void SetRegisters(const TMQRegisters& r) {
        FR = r;
        SyncReader();
    }

private:
    // The segment reader follows the coder so the caller can see how far it read.
    void SyncReader() {
        if (FReader) FReader->SetPosition(std::min(FR.Pos, FReader->Size()));
    }

    TStreamReader* FReader = nullptr;
    TMQRegisters FR;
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
inline void TMQRegisters::ByteIn() {
    // A marker ends the data as its end does: the coder stands still there, fed ones.
    const std::uint8_t b = ByteAt(Pos);
    const bool marker = b == 0xFF && ByteAt(Pos + 1) > 0x8F;
    if (marker || Pos + 1 >= Size) ++PastEnd;
    if (b == 0xFF) {
        if (marker) {
            C += 0xFF00; // a marker: ones from here on
            CT = 8;
        } else {
            ++Pos;
            C += std::uint32_t(ByteAt(Pos)) << 9;
            CT = 7;
        }
    } else {
        ++Pos;
        C += std::uint32_t(ByteAt(Pos)) << 8;
        CT = 8;
    }
}

inline int TMQRegisters::DecodeBit(std::uint8_t* stats, std::uint32_t context) {
    std::uint8_t& cx = stats[context];
    int index = cx >> 1;
    int mps = cx & 1;
    const TMQState& q = kMQStates[index];
    int d;
    A -= q.Qe;
    if ((C >> 16) < q.Qe) {
        // The lower sub-interval: LPS unless the interval left is the smaller one.
        if (A < q.Qe) {
            d = mps;
            index = q.NMPS;
        } else {
            d = 1 - mps;
            if (q.Switch) mps = 1 - mps;
            index = q.NLPS;
        }
        A = q.Qe;
    } else {
        C -= std::uint32_t(q.Qe) << 16;
        if (A & 0x8000) return mps;
        if (A < q.Qe) {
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
        if (CT == 0) ByteIn();
        A <<= 1;
        C <<= 1;
        --CT;
    } while ((A & 0x8000) == 0);
    return d;
}

inline std::size_t GenericContexts(int templ) {
    return templ == 0 ? 1u << 16 : templ == 1 ? 1u << 13 : 1u << 10;
}
inline std::size_t RefinementContexts(int templ) {
    return templ == 0 ? 1u << 13 : 1u << 10;
}

} // namespace corvane::jbig2
