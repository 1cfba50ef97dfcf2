// JBIG2 segments built in the test: page information, MMR generic regions (their data a T.6
// strip libtiff wrote, see make_ccitt_fixtures.py), combination, clipping, striped pages,
// unknown data lengths, globals, damaged and hostile data.
#include "filters/VarnelPDFLibraryJBIG2.h"
#include "filters/VarnelPDFLibraryJBIG2Coding.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvane;
using namespace corvane::testing;

namespace {

std::string BE32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Segment(std::uint32_t number, int type, const std::string& data, std::vector<std::uint8_t> refs = {},
                    bool unknownLength = false) {
    std::string s = BE32(number) + char(type) + char(refs.size() << 5);
    for (std::uint8_t r : refs) s += char(r);
    s += char(1); // page 1
    s += BE32(unknownLength ? 0xFFFFFFFFu : std::uint32_t(data.size()));
    return s + data;
}

std::string PageInfo(std::uint32_t w, std::uint32_t h, int defaultPixel = 0, std::uint16_t striping = 0) {
    return BE32(w) + BE32(h) + BE32(0) + BE32(0) + char(defaultPixel << 2) + char(striping >> 8) + char(striping);
}

// An MMR generic region of the fax fixture "blocks" (301 x 97) at (x, y).
struct TBlocks {
    std::int32_t Width = 0, Height = 0;
    std::vector<std::uint8_t> Bits; // a set bit for black
    std::string MMR;
    int At(std::int32_t x, std::int32_t y) const {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
        return (Bits[std::size_t(y) * ((Width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    }
};

const TBlocks& Blocks() {
    static const TBlocks b = [] {
        TBlocks t;
        const std::string text = Fixture("ccitt_blocks.bits");
        const std::size_t nl = text.find('\n');
        std::sscanf(text.c_str(), "%d %d", &t.Width, &t.Height);
        t.Bits.assign(text.begin() + std::ptrdiff_t(nl) + 1, text.end());
        t.MMR = Fixture("ccitt_blocks_g4.in");
        return t;
    }();
    return b;
}

std::string GenericMMR(std::int32_t x, std::int32_t y, int op) {
    const TBlocks& b = Blocks();
    return BE32(std::uint32_t(b.Width)) + BE32(std::uint32_t(b.Height)) + BE32(std::uint32_t(x)) +
           BE32(std::uint32_t(y)) + char(op) + char(1) + b.MMR;
}

int PagePixel(const TNPLJBIG2Decoder& d, std::int32_t x, std::int32_t y) {
    return d.Pixels()[std::size_t(y) * std::size_t(d.Width()) + std::size_t(x)];
}

} // namespace

// The region lands at its position; parts right of and below the page, or left of and above
// it (negative positions), are clipped, not shifted.
TEST(JBIG2, GenericRegionIsPlacedAndClipped) {
    struct Case {
        std::int32_t X, Y;
    } cases[] = {{10, 5}, {200, 60}, {-40, -7}};
    for (const Case& c : cases) {
        const std::string data = Segment(0, 48, PageInfo(320, 110)) + Segment(1, 38, GenericMMR(c.X, c.Y, 0)) +
                                 Segment(2, 49, "");
        TNPLJBIG2Decoder d;
        ASSERT_TRUE(d.DecodeStream(data, ""));
        ASSERT_EQ(d.Width(), 320);
        ASSERT_EQ(d.Height(), 110);
        int wrong = 0;
        for (std::int32_t y = 0; y < 110; ++y)
            for (std::int32_t x = 0; x < 320; ++x) wrong += PagePixel(d, x, y) != Blocks().At(x - c.X, y - c.Y);
        EXPECT_EQ(wrong, 0) << c.X << "," << c.Y;
    }
}

TEST(JBIG2, CombinationOperators) {
    // Page default 1 (black): OR keeps black, AND copies, XOR inverts, XNOR copies, REPLACE copies.
    for (int op = 0; op <= 4; ++op) {
        const std::string data = Segment(0, 48, PageInfo(301, 97, 1)) + Segment(1, 38, GenericMMR(0, 0, op));
        TNPLJBIG2Decoder d;
        ASSERT_TRUE(d.DecodeStream(data, ""));
        int wrong = 0;
        for (std::int32_t y = 0; y < 97; ++y)
            for (std::int32_t x = 0; x < 301; ++x) {
                const int s = Blocks().At(x, y);
                const int want = op == 0 ? 1 : op == 1 ? s : op == 2 ? 1 - s : op == 3 ? s : s;
                wrong += PagePixel(d, x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << op;
    }
}

// A page of unknown height grows with each region below it; new rows take the default pixel.
TEST(JBIG2, StripedPageGrows) {
    const std::string data = Segment(0, 48, PageInfo(301, 0xFFFFFFFFu, 1, 0x8000 | 50)) +
                             Segment(1, 38, GenericMMR(0, 0, 4)) + Segment(2, 38, GenericMMR(0, 150, 4));
    TNPLJBIG2Decoder d;
    ASSERT_TRUE(d.DecodeStream(data, ""));
    EXPECT_EQ(d.Height(), 247);
    EXPECT_EQ(PagePixel(d, 5, 120), 1); // between the regions: the default pixel
    int wrong = 0;
    for (std::int32_t y = 0; y < 97; ++y)
        for (std::int32_t x = 0; x < 301; ++x)
            wrong += (PagePixel(d, x, y) != Blocks().At(x, y)) + (PagePixel(d, x, y + 150) != Blocks().At(x, y));
    EXPECT_EQ(wrong, 0);
}

// An immediate generic region of unknown length ends at its 00 00 marker and a row count; the
// next segment is read after it.
TEST(JBIG2, UnknownDataLengthFindsTheMarker) {
    ASSERT_EQ(Blocks().MMR.find(std::string("\0\0", 2)), std::string::npos);
    const std::string data = Segment(0, 48, PageInfo(320, 200)) +
                             Segment(1, 38, GenericMMR(0, 0, 0) + std::string("\0\0", 2) + BE32(97), {}, true) +
                             Segment(2, 38, GenericMMR(10, 100, 0));
    TNPLJBIG2Decoder d;
    ASSERT_TRUE(d.DecodeStream(data, ""));
    EXPECT_EQ(PagePixel(d, 0, 0), Blocks().At(0, 0));
    int wrong = 0;
    for (std::int32_t y = 100; y < 197; ++y)
        for (std::int32_t x = 10; x < 311; ++x) wrong += PagePixel(d, x, y) != Blocks().At(x - 10, y - 100);
    EXPECT_EQ(wrong, 0);
}

// Globals are read first: a page defined there receives the image data's region.
TEST(JBIG2, GlobalsAreReadFirst) {
    const std::string globals = Segment(0, 48, PageInfo(301, 97));
    const std::string data = Segment(1, 38, GenericMMR(0, 0, 0));
    TNPLJBIG2Decoder d;
    ASSERT_TRUE(d.DecodeStream(data, globals));
    EXPECT_EQ(d.Width(), 301);
    EXPECT_FALSE(d.DecodeStream(data, "")); // no page information without the globals
}

TEST(JBIG2, FailsWithoutPageOrData) {
    TNPLJBIG2Decoder d;
    EXPECT_FALSE(d.DecodeStream("", ""));
    EXPECT_FALSE(d.DecodeStream(Segment(1, 38, GenericMMR(0, 0, 0)), ""));
    EXPECT_FALSE(d.DecodeStream(Segment(0, 48, PageInfo(0, 10)), ""));
    std::vector<std::uint8_t> row;
    EXPECT_FALSE(d.PageRow(0, row));
}

// Data cut inside a region: the page comes back with what was decoded.
TEST(JBIG2, TruncatedRegionKeepsItsStart) {
    std::string data = Segment(0, 48, PageInfo(301, 97)) + Segment(1, 38, GenericMMR(0, 0, 0));
    data.resize(data.size() - Blocks().MMR.size() / 2);
    TNPLJBIG2Decoder d;
    ASSERT_TRUE(d.DecodeStream(data, ""));
    int wrong = 0;
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 0; x < 301; ++x) wrong += PagePixel(d, x, y) != Blocks().At(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(JBIG2, SizesPastTheLimitsAreRefused) {
    TNPLJBIG2Decoder d;
    EXPECT_FALSE(d.DecodeStream(Segment(0, 48, PageInfo(100000, 100000)), ""));
    // A region far larger than the page is not allocated.
    const std::string huge = BE32(30000) + BE32(30000) + BE32(0) + BE32(0) + char(0) + char(1) + Blocks().MMR;
    ASSERT_TRUE(d.DecodeStream(Segment(0, 48, PageInfo(10, 10)) + Segment(1, 38, huge), ""));
    TPDFBilevelImage img;
    EXPECT_FALSE(DecodeJBIG2Image(Segment(0, 48, PageInfo(10, 10)), "", 40000, 10, img));
}

// The hand-off crops or pads (white) to the image's size, black as 0.
TEST(JBIG2, ImageHandOff) {
    const std::string data = Segment(0, 48, PageInfo(301, 97)) + Segment(1, 38, GenericMMR(0, 0, 0));
    for (std::int32_t w : {301, 100, 400}) {
        TPDFBilevelImage img;
        ASSERT_TRUE(DecodeJBIG2Image(data, "", w, 120, img));
        int wrong = 0;
        for (std::int32_t y = 0; y < 120; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                const int bit = (img.Bits[img.RowBytes * std::size_t(y) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
                wrong += bit != 1 - Blocks().At(x, y);
            }
        // The bits right of the width are white too.
        if (w % 8)
            for (std::int32_t y = 0; y < 120; ++y) wrong += std::uint8_t(img.Bits[img.RowBytes * std::size_t(y + 1) - 1] | (0xFF00 >> (w % 8))) != 0xFF;
        EXPECT_EQ(wrong, 0) << w;
    }
}

// Random segments of every type: no crash, no hang, bounded memory.
TEST(JBIG2, RandomSegmentsAreHandled) {
    std::mt19937 rng(11);
    const int types[] = {0, 4, 6, 7, 16, 20, 22, 23, 36, 38, 39, 40, 42, 43, 48, 50, 53, 62};
    const std::uint64_t saved = PDFLimits().MaxPixels;
    PDFLimits().MaxPixels = std::uint64_t(1) << 22;
    for (int round = 0; round < 400; ++round) {
        std::string data = Segment(0, 48, PageInfo(1 + rng() % 500, 1 + rng() % 500, rng() & 1));
        const int n = 1 + int(rng() % 4);
        for (int i = 0; i < n; ++i) {
            std::string body(std::size_t(rng() % 200), '\0');
            for (char& ch : body) ch = char(rng() % 4 == 0 ? 0 : rng());
            // Small region sizes most of the time, so the decoders get to run.
            if (body.size() >= 17 && (rng() & 1)) {
                body.replace(0, 8, BE32(rng() % 300) + BE32(rng() % 300));
            }
            std::vector<std::uint8_t> refs;
            if (rng() & 1) refs.push_back(std::uint8_t(rng() % (i + 1)));
            data += Segment(std::uint32_t(i + 1), types[rng() % std::size(types)], body, refs);
        }
        TNPLJBIG2Decoder d;
        d.DecodeStream(data, "");
    }
    PDFLimits().MaxPixels = saved;
}

namespace {

// Bits written most significant first, from strings of '0' and '1'.
struct TBits {
    std::string Bytes;
    int Used = 8;
    TBits& operator<<(const char* bits) {
        for (const char* p = bits; *p; ++p) {
            if (*p == ' ') continue;
            if (Used == 8) {
                Bytes += '\0';
                Used = 0;
            }
            if (*p == '1') Bytes.back() = char(Bytes.back() | (0x80 >> Used));
            ++Used;
        }
        return *this;
    }
    TBits& Align() {
        Used = 8;
        return *this;
    }
    TBits& Raw(const std::string& bytes) {
        Align();
        Bytes += bytes;
        return *this;
    }
};

} // namespace

// A Huffman-coded symbol dictionary in the globals (one height class of two symbols in an
// uncompressed collective bitmap) and a Huffman-coded text region placing both: the codes are
// those the standard tables B.1, B.2, B.4, B.6, B.8 and B.11 give.
TEST(JBIG2, HuffmanSymbolsAndText) {
    TBits dict;
    dict.Raw(std::string("\x00\x01", 2) + BE32(2) + BE32(2));
    dict << "110"            // height class delta 3 (B.4)
         << "110" << "10"    // widths 2 and 3 (B.2)
         << "111111"         // out-of-band: the class ends
         << "0 0000";        // collective bitmap size 0: stored uncompressed (B.1)
    dict.Raw("\xA8\x50\xF8"); // rows 10 101 / 01 010 / 11 111
    dict << "0 0000" << "0 0010"; // export runs: none skipped, two exported (B.1)

    TBits text;
    text.Raw(BE32(10) + BE32(5) + BE32(0) + BE32(0) + char(0) + std::string("\x00\x11\x00\x00", 4) + BE32(2));
    text << "0000 0001";
    for (int i = 2; i < 35; ++i) text << "0000"; // run-code lengths: only code 1, one bit long
    text << "0" << "0";                          // both symbols get code length 1
    text.Align();
    text << "0"               // initial strip T: 1 (B.11), so STRIPT = -1
         << "100"             // strip delta T: 2, T = 1
         << "00 0000001"      // first S: 1 (B.6)
         << "0"               // symbol 0
         << "11010"           // S delta 2 (B.8)
         << "1";              // symbol 1

    const std::string globals = Segment(0, 0, dict.Bytes);
    const std::string data = Segment(1, 48, PageInfo(10, 5)) + Segment(2, 6, text.Bytes, {0});
    TNPLJBIG2Decoder d;
    ASSERT_TRUE(d.DecodeStream(data, globals));
    const char* want[5] = {"0000000000", "0100101000", "0010010000", "0110111000", "0000000000"};
    for (std::int32_t y = 0; y < 5; ++y) {
        std::string row;
        for (std::int32_t x = 0; x < 10; ++x) row += char('0' + PagePixel(d, x, y));
        EXPECT_EQ(row, want[y]) << y;
    }
    // Without the globals the text region has no symbols and places nothing.
    ASSERT_TRUE(d.DecodeStream(data, ""));
    EXPECT_EQ(std::count(d.Pixels().begin(), d.Pixels().end(), 1), 0);
}

namespace {

// A table segment's data: flags (out-of-band line, prefix and range field sizes), the value
// range, then the bits of the lines.
std::string Table(bool oob, int prefixBits, int rangeBits, std::int32_t low, std::int32_t high, const char* lines) {
    TBits t;
    t.Raw(char(int(oob) | (prefixBits - 1) << 1 | (rangeBits - 1) << 4) + BE32(std::uint32_t(low)) +
          BE32(std::uint32_t(high)));
    t << lines;
    return t.Bytes;
}

std::string PageRows(const TNPLJBIG2Decoder& d, std::int32_t y) {
    std::string row;
    for (std::int32_t x = 0; x < d.Width(); ++x) row += char('0' + PagePixel(d, x, y));
    return row;
}

} // namespace

// The page of HuffmanSymbolsAndText coded with user tables from table segments: the symbol
// dictionary's height and width tables, the text region's first-S, S-delta and T tables, each
// taken from the referred table segments in the order of the selections.
TEST(JBIG2, CustomHuffmanTables) {
    // Heights: "0" + 3 bits for 0..7 (lower and upper range "10", "11"); no out-of-band.
    const std::string heights = Table(false, 2, 3, 0, 8, "01 011" "10" "10");
    // "0" + 3 bits for 0..7, out-of-band "10" (lower "110", upper "111").
    const std::string small = Table(true, 2, 3, 0, 8, "01 011" "11" "11" "10");
    // "0" + 4 bits for 0..15, out-of-band "10".
    const std::string wide = Table(true, 2, 4, 0, 16, "01 0100" "11" "11" "10");

    TBits dict;
    dict.Raw(std::string("\x00\x3D", 2) + BE32(2) + BE32(2)); // Huffman, user height and width tables
    dict << "0 011"                   // height class delta 3
         << "0 010" << "0 001" << "10" // widths 2 and 3, then out-of-band
         << "0 0000";                  // collective bitmap size 0 (B.1)
    dict.Raw("\xA8\x50\xF8");
    dict << "0 0000" << "0 0010";

    TBits text;
    text.Raw(BE32(10) + BE32(5) + BE32(0) + BE32(0) + char(0) + std::string("\x00\x11\x00\x3F", 4) + BE32(2));
    text << "0000 0001";
    for (int i = 2; i < 35; ++i) text << "0000";
    text << "0" << "0";
    text.Align();
    text << "0 001"    // initial strip T 1 (the T table: small)
         << "0 010"    // strip delta T 2
         << "0 0001"   // first S 1 (the first-S table: wide)
         << "0"        // symbol 0
         << "0 010"    // S delta 2 (the S table: small)
         << "1";       // symbol 1

    const std::string globals = Segment(10, 53, heights) + Segment(11, 53, small) + Segment(12, 53, wide) +
                                Segment(0, 0, dict.Bytes, {10, 11});
    const std::string page = Segment(1, 48, PageInfo(10, 5));
    TNPLJBIG2Decoder d;
    ASSERT_TRUE(d.DecodeStream(page + Segment(2, 6, text.Bytes, {0, 12, 11, 11}), globals));
    const char* want[5] = {"0000000000", "0100101000", "0010010000", "0110111000", "0000000000"};
    for (std::int32_t y = 0; y < 5; ++y) EXPECT_EQ(PageRows(d, y), want[y]) << y;
    EXPECT_TRUE(d.Notes().empty()) << d.Notes().front();

    // Tables referred in another order give other values: the symbols land elsewhere or not at all.
    ASSERT_TRUE(d.DecodeStream(page + Segment(2, 6, text.Bytes, {0, 11, 12, 11}), globals));
    bool same = true;
    for (std::int32_t y = 0; y < 5; ++y) same = same && PageRows(d, y) == want[y];
    EXPECT_FALSE(same);

    // Missing and damaged tables: the region places nothing and says why.
    struct Case {
        const char* Name;
        std::string Globals;
        std::vector<std::uint8_t> TextRefs;
        const char* Note;
    } cases[] = {
        {"a selection without a table", globals, {0, 12, 11}, "a text region's Huffman table is missing"},
        {"table data cut short", Segment(10, 53, heights) + Segment(11, 53, small) + Segment(12, 53, wide.substr(0, 10)) +
             Segment(0, 0, dict.Bytes, {10, 11}), {0, 12, 11, 11}, "a table segment's data is damaged"},
        {"a range of 255 bits", Segment(10, 53, heights) + Segment(11, 53, small) +
             Segment(12, 53, Table(true, 8, 8, 0, 16, "00000001 11111111")) + Segment(0, 0, dict.Bytes, {10, 11}),
         {0, 12, 11, 11}, "a table segment's data is damaged"},
        {"four billion lines of no data", Segment(10, 53, heights) + Segment(11, 53, small) +
             Segment(12, 53, Table(true, 1, 1, INT32_MIN, INT32_MAX, "0 0 0 0")) + Segment(0, 0, dict.Bytes, {10, 11}),
         {0, 12, 11, 11}, "a table segment's data is damaged"},
        {"the dictionary's table missing", Segment(10, 53, heights) + Segment(0, 0, dict.Bytes, {10}), {0},
         "a symbol dictionary's Huffman table is missing"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(d.DecodeStream(page + Segment(2, 6, text.Bytes, c.TextRefs), c.Globals)) << c.Name;
        EXPECT_EQ(std::count(d.Pixels().begin(), d.Pixels().end(), 1), 0) << c.Name;
        EXPECT_NE(std::find(d.Notes().begin(), d.Notes().end(), c.Note), d.Notes().end()) << c.Name;
    }
}

// A marker inside arithmetic data ends it as the data's end does: the regions that loop until
// the coder is spent stop there (a text region of 2^24 instances behind an FF FF used to
// decode filler for minutes). Each decision here uses a fresh context, so each moves the coder
// on by one or two bits.
TEST(JBIG2, ArithmeticCoderIsSpentAtAMarker) {
    const std::string body(4000, '\x55');
    struct Case {
        const char* Name;
        std::string Data;
        bool Spent;
    } cases[] = {
        {"plain data", "\x12\x34" + body, false},
        {"a stuffed FF", "\x12\x34\xFF\x7F" + body, false},
        {"a marker", "\x12\x34\xFF\x90" + body, true},
        {"two FF", "\x12\x34\xFF\xFF" + body, true},
        {"short data", body.substr(0, 100), true},
    };
    for (const Case& c : cases) {
        jbig2::TStreamReader reader(reinterpret_cast<const std::uint8_t*>(c.Data.data()), c.Data.size());
        jbig2::TArithmeticDecoder coder;
        coder.Start(&reader);
        jbig2::TArithmeticDecoderStats stats(8192, 0);
        for (std::uint32_t i = 0; i < 8000; ++i) coder.DecodeBit(stats, i);
        EXPECT_EQ(coder.Exhausted(), c.Spent) << c.Name;
    }
}

// Refinement offsets far outside the reference (the text region's RDW/2 + RDX can reach the
// integer limits): every reference pixel reads as outside, as it does for a merely large
// offset, with no overflow on the way.
TEST(JBIG2, RefinementOffsetsFarOutside) {
    const jbig2::TJBIG2Bitmap reference(16, 16, 1);
    std::string data(200, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 37 + 11);
    auto refine = [&](std::int32_t dx, std::int32_t dy) {
        jbig2::TStreamReader reader(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        jbig2::TArithmeticDecoder coder;
        coder.Start(&reader);
        jbig2::TArithmeticDecoderStats stats;
        jbig2::TRefinementParams p;
        p.Reference = &reference;
        p.DX = dx;
        p.DY = dy;
        jbig2::TJBIG2Bitmap out(16, 16);
        jbig2::DecodeRefinementRegion(coder, stats, p, out);
        return out.Pixels();
    };
    const auto outside = refine(1 << 20, 0);
    EXPECT_NE(refine(0, 0), outside); // the reference matters where it overlaps
    const std::int32_t far[][2] = {{INT32_MAX, 0}, {INT32_MIN + 1, 0}, {0, INT32_MAX}, {-(1 << 30) - 5, INT32_MIN}};
    for (const auto& f : far) EXPECT_EQ(refine(f[0], f[1]), outside) << f[0] << " " << f[1];
}

namespace {

// The MQ encoder of T.88 Annex E, to make arithmetic data for known bitmaps.
struct TMQEncoder {
    std::vector<std::uint8_t> Out{0}; // Out[0] stands for the byte before the data
    std::uint32_t C = 0, A = 0x8000;
    int CT = 12;

    void Encode(jbig2::TArithmeticDecoderStats& stats, std::uint32_t cx, int d) {
        std::uint8_t& s = stats[cx];
        int index = s >> 1, mps = s & 1;
        const jbig2::TMQState& q = jbig2::kMQStates[index];
        A -= q.Qe;
        if (d == mps) {
            if (A & 0x8000) {
                C += q.Qe;
                return;
            }
            if (A < q.Qe) A = q.Qe;
            else C += q.Qe;
            index = q.NMPS;
        } else {
            if (A < q.Qe) C += q.Qe;
            else A = q.Qe;
            if (q.Switch) mps = 1 - mps;
            index = q.NLPS;
        }
        s = std::uint8_t(index << 1 | mps);
        do {
            A <<= 1;
            C <<= 1;
            if (--CT == 0) ByteOut();
        } while (!(A & 0x8000));
    }
    void ByteOut() {
        if (Out.back() == 0xFF) {
            Out.push_back(std::uint8_t(C >> 20));
            C &= 0xFFFFF;
            CT = 7;
            return;
        }
        if (C >= 0x8000000) {
            ++Out.back(); // the carry
            if (Out.back() == 0xFF) {
                C &= 0x7FFFFFF;
                Out.push_back(std::uint8_t(C >> 20));
                C &= 0xFFFFF;
                CT = 7;
                return;
            }
        }
        Out.push_back(std::uint8_t(C >> 19));
        C &= 0x7FFFF;
        CT = 8;
    }
    std::string Finish() {
        const std::uint32_t temp = C + A;
        C |= 0xFFFF;
        if (C >= temp) C -= 0x8000;
        C <<= CT;
        ByteOut();
        C <<= CT;
        ByteOut();
        if (Out.back() != 0xFF) Out.push_back(0xFF);
        Out.push_back(0xAC);
        return std::string(Out.begin() + 1, Out.end());
    }
};

// The generic templates' context pixels with the adaptive pixels in their default places,
// bit 0 first.
const std::vector<std::pair<int, int>>& TemplatePixels(int t) {
    static const std::vector<std::pair<int, int>> k[4] = {
        {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1},
         {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2}},
        {{-1, 0}, {-2, 0}, {-3, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {2, -2}, {1, -2},
         {0, -2}, {-1, -2}},
        {{-1, 0}, {-2, 0}, {2, -1}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}},
        {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {2, -1}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}}};
    return k[t];
}

// Arithmetic generic region data for a bitmap, with typical prediction when tpgdon.
std::string EncodeGeneric(const jbig2::TJBIG2Bitmap& b, int templ, bool tpgdon) {
    static const std::uint32_t kSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    TMQEncoder e;
    jbig2::TArithmeticDecoderStats stats(jbig2::GenericContexts(templ), 0);
    bool ltp = false;
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        if (tpgdon) {
            bool same = true;
            for (std::int32_t x = 0; x < b.Width() && same; ++x) same = b.Get(x, y) == b.Get(x, y - 1);
            e.Encode(stats, kSLTP[templ], same != ltp);
            ltp = same;
            if (same) continue;
        }
        for (std::int32_t x = 0; x < b.Width(); ++x) {
            std::uint32_t cx = 0;
            const auto& px = TemplatePixels(templ);
            for (std::size_t i = 0; i < px.size(); ++i) cx |= std::uint32_t(b.Get(x + px[i].first, y + px[i].second)) << i;
            e.Encode(stats, cx, b.Get(x, y));
        }
    }
    return e.Finish();
}

// Mostly white with black blocks, scattered dots, repeated rows and a black row.
jbig2::TJBIG2Bitmap Scene(std::int32_t w, std::int32_t h, std::mt19937& rng) {
    jbig2::TJBIG2Bitmap b(w, h);
    for (int blocks = 0; blocks < 6; ++blocks) {
        const std::int32_t x0 = std::int32_t(rng() % std::uint32_t(w)), y0 = std::int32_t(rng() % std::uint32_t(h));
        const std::int32_t bw = 1 + std::int32_t(rng() % 12), bh = 1 + std::int32_t(rng() % 6);
        for (std::int32_t y = y0; y < y0 + bh; ++y)
            for (std::int32_t x = x0; x < x0 + bw; ++x) b.Set(x, y, 1);
    }
    for (int dots = 0; dots < w * h / 60; ++dots)
        b.Set(std::int32_t(rng() % std::uint32_t(w)), std::int32_t(rng() % std::uint32_t(h)), 1);
    for (std::int32_t x = 0; x < w; ++x) {
        b.Set(x, h / 2, 1);
        b.Set(x, h / 2 + 1, 1);
    }
    return b;
}

} // namespace

// Bitmaps coded with each template, with and without typical prediction, decode to themselves
// by the fast procedure (default adaptive pixels) and by the pixel-by-pixel one (taken when a
// skip bitmap is given; an empty one skips nothing). Widths around the byte boundaries, and a
// wide sparse page whose white stretches span many bytes and interval renormalisations.
TEST(JBIG2, GenericRegionsDecodeTheirBitmaps) {
    std::mt19937 rng(5);
    struct Case {
        std::int32_t Width, Height;
    } cases[] = {{1, 9}, {3, 12}, {8, 12}, {9, 12}, {31, 20}, {64, 20}, {100, 30}, {517, 24}, {3000, 14}};
    for (const Case& c : cases)
        for (int templ = 0; templ < 4; ++templ)
            for (bool tpgdon : {false, true}) {
                const jbig2::TJBIG2Bitmap want = Scene(c.Width, c.Height, rng);
                const std::string data = EncodeGeneric(want, templ, tpgdon);
                const jbig2::TJBIG2Bitmap noSkip(c.Width, c.Height);
                for (const jbig2::TJBIG2Bitmap* skip : {static_cast<const jbig2::TJBIG2Bitmap*>(nullptr), &noSkip}) {
                    jbig2::TStreamReader reader(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
                    jbig2::TArithmeticDecoder coder;
                    coder.Start(&reader);
                    jbig2::TArithmeticDecoderStats stats(jbig2::GenericContexts(templ), 0);
                    jbig2::TGenericParams p;
                    p.Template = templ;
                    p.TPGDON = tpgdon;
                    if (templ != 0) {
                        p.ATX[0] = std::int8_t(templ == 1 ? 3 : 2);
                        p.ATY[0] = -1;
                    }
                    p.Skip = skip;
                    jbig2::TJBIG2Bitmap got(c.Width, c.Height, 1); // overwritten entirely
                    jbig2::DecodeGenericRegion(coder, stats, p, got);
                    EXPECT_EQ(got.Pixels(), want.Pixels())
                        << c.Width << "x" << c.Height << " template " << templ << " tpgdon " << tpgdon
                        << (skip ? " pixel by pixel" : " fast");
                }
            }
}

// Packed combination against pixel by pixel: every operator, source and destination widths
// around the byte boundaries, positions partly or wholly outside, with and without a clip.
TEST(JBIG2, CombineMatchesPixelByPixel) {
    std::mt19937 rng(3);
    auto random = [&](std::int32_t w, std::int32_t h) {
        jbig2::TJBIG2Bitmap b(w, h);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) b.Set(x, y, std::uint8_t(rng() & 1));
        return b;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::int32_t sw = 1 + std::int32_t(rng() % 70), sh = 1 + std::int32_t(rng() % 4);
        const std::int32_t dw = 1 + std::int32_t(rng() % 90), dh = 1 + std::int32_t(rng() % 5);
        const jbig2::TJBIG2Bitmap src = random(sw, sh);
        jbig2::TJBIG2Bitmap got = random(dw, dh);
        const std::int32_t x = std::int32_t(rng() % 180) - 80, y = std::int32_t(rng() % 12) - 5;
        const int op = int(rng() % 6);
        const bool clipped = rng() & 1;
        const jbig2::TJBIG2Bitmap::TClip clip{std::int32_t(rng() % 40), std::int32_t(rng() % 3),
                                              std::int32_t(rng() % 100), std::int32_t(rng() % 6)};
        jbig2::TJBIG2Bitmap want = got;
        for (std::int32_t yy = 0; yy < dh; ++yy)
            for (std::int32_t xx = 0; xx < dw; ++xx) {
                if (xx < x || yy < y || xx >= x + sw || yy >= y + sh || op > 4) continue;
                if (clipped && (xx < clip.X0 || yy < clip.Y0 || xx >= clip.X1 || yy >= clip.Y1)) continue;
                const int d = want.Get(xx, yy), s = src.Get(xx - x, yy - y);
                const int v = op == 0 ? d | s : op == 1 ? d & s : op == 2 ? d ^ s : op == 3 ? 1 - (d ^ s) : s;
                want.Set(xx, yy, std::uint8_t(v));
            }
        got.Combine(src, x, y, op, clipped ? &clip : nullptr);
        ASSERT_EQ(got.Pixels(), want.Pixels()) << "round " << round << " op " << op << " at " << x << "," << y;
    }
}

// Text regions drawn straight onto a page that is still blank there, and through a region
// bitmap otherwise, against a model: the region starts from its default pixel, the symbols go
// on with the region's operator (clipped to the region), the region onto the page with its
// own. The symbols and instances are those of HuffmanSymbolsAndText: a 2 x 3 symbol at (1, 1)
// and a 3 x 3 one at (4, 1) of the region.
TEST(JBIG2, TextRegionsOnThePage) {
    TBits dict;
    dict.Raw(std::string("\x00\x01", 2) + BE32(2) + BE32(2));
    dict << "110" << "110" << "10" << "111111" << "0 0000";
    dict.Raw("\xA8\x50\xF8");
    dict << "0 0000" << "0 0010";
    const std::string globals = Segment(0, 0, dict.Bytes);
    struct TRegion {
        std::int32_t W, H, X, Y;
        int PageOp, SymbolOp, Default;
    };
    auto text = [](const TRegion& g) {
        TBits t;
        const int flags = 0x11 | g.SymbolOp << 7 | g.Default << 9;
        t.Raw(BE32(std::uint32_t(g.W)) + BE32(std::uint32_t(g.H)) + BE32(std::uint32_t(g.X)) +
              BE32(std::uint32_t(g.Y)) + char(g.PageOp) + char(flags >> 8) + char(flags) + std::string("\x00\x00", 2) +
              BE32(2));
        t << "0000 0001";
        for (int i = 2; i < 35; ++i) t << "0000";
        t << "0" << "0";
        t.Align();
        t << "0" << "100" << "00 0000001" << "0" << "11010" << "1";
        return t.Bytes;
    };
    static const char* kSymbols[2][3] = {{"10", "01", "11"}, {"101", "010", "111"}};
    auto combine = [](int op, int d, int s) {
        return op == 0 ? d | s : op == 1 ? d & s : op == 2 ? d ^ s : op == 3 ? 1 - (d ^ s) : s;
    };
    struct Case {
        const char* Name;
        std::int32_t PageW, PageH;
        int PageDefault;
        std::vector<TRegion> Regions;
    } cases[] = {
        {"whole page", 10, 5, 0, {{10, 5, 0, 0, 0, 0, 0}}},
        {"region inside, symbols clipped by it", 12, 8, 0, {{5, 3, 3, 2, 0, 0, 0}}},
        {"region partly outside the page", 8, 4, 0, {{10, 5, -2, -1, 0, 0, 0}, {10, 5, 5, 2, 2, 0, 0}}},
        {"second region on rows already drawn", 10, 8, 0, {{10, 5, 0, 0, 0, 0, 0}, {10, 5, 1, 2, 2, 0, 0}}},
        {"second region below the first", 10, 12, 0, {{10, 5, 0, 0, 0, 0, 0}, {10, 5, 2, 6, 0, 2, 0}}},
        {"black page, AND", 10, 5, 1, {{10, 5, 0, 0, 1, 0, 1}}},
        {"black page, region default white", 10, 5, 1, {{10, 5, 0, 0, 1, 0, 0}}},
        {"white region pixels replacing", 10, 6, 1, {{8, 4, 1, 1, 4, 0, 0}}},
        {"symbols XNOR onto a black region", 10, 5, 0, {{10, 5, 0, 0, 0, 3, 1}}},
    };
    for (const Case& c : cases) {
        std::string data = Segment(1, 48, PageInfo(std::uint32_t(c.PageW), std::uint32_t(c.PageH), c.PageDefault));
        std::vector<int> want(std::size_t(c.PageW * c.PageH), c.PageDefault);
        std::uint32_t number = 2;
        for (const TRegion& g : c.Regions) {
            data += Segment(number++, 6, text(g), {0});
            std::vector<int> region(std::size_t(g.W * g.H), g.Default);
            const std::int32_t at[2] = {1, 4};
            for (int s = 0; s < 2; ++s)
                for (std::int32_t j = 0; j < 3; ++j)
                    for (std::int32_t i = 0; kSymbols[s][j][i]; ++i) {
                        const std::int32_t x = at[s] + i, y = 1 + j;
                        if (x < g.W && y < g.H) {
                            int& v = region[std::size_t(y * g.W + x)];
                            v = combine(g.SymbolOp, v, kSymbols[s][j][i] - '0');
                        }
                    }
            for (std::int32_t y = 0; y < g.H; ++y)
                for (std::int32_t x = 0; x < g.W; ++x) {
                    const std::int32_t px = g.X + x, py = g.Y + y;
                    if (px < 0 || py < 0 || px >= c.PageW || py >= c.PageH) continue;
                    int& v = want[std::size_t(py * c.PageW + px)];
                    v = combine(g.PageOp, v, region[std::size_t(y * g.W + x)]);
                }
        }
        TNPLJBIG2Decoder d;
        ASSERT_TRUE(d.DecodeStream(data, globals)) << c.Name;
        for (std::int32_t y = 0; y < c.PageH; ++y) {
            std::string got, expected;
            for (std::int32_t x = 0; x < c.PageW; ++x) {
                got += char('0' + PagePixel(d, x, y));
                expected += char('0' + want[std::size_t(y * c.PageW + x)]);
            }
            EXPECT_EQ(got, expected) << c.Name << ", row " << y;
        }
    }
}
