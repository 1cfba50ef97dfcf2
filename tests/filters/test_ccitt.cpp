// CCITT fax decoding against strips libtiff's tiffcp encoded (make_ccitt_fixtures.py), the
// image hand-off (polarity, size mismatches, damaged data) and the TIFF container route.
#include "filters/VarnelPDFLibraryCCITT.h"
#include "filters/VarnelPDFLibraryCCITTTIFF.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "platform/VarnelPDFLibraryTIFFPage.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace corvane;
using namespace corvane::testing;

namespace {

// This is the source image of a CCITT fixture. Rows are packed most significant bit first, and
// each row is padded to whole bytes; a width of 301, for example, gives 38 bytes per row.
struct TPattern {
    std::int32_t Width = 0, Height = 0;
    std::vector<std::uint8_t> Bits; // a set bit for black
    std::size_t RowBytes() const { return (std::size_t(Width) + 7) / 8; }
};

// The fixture file holds a text line "width height" followed by the packed rows. The byte count
// must equal RowBytes() * Height, or the fixture and its header disagree.
TPattern LoadPattern(const std::string& name) {
    TPattern p;
    const std::string text = Fixture("ccitt_" + name + ".bits");
    const std::size_t nl = text.find('\n');
    // EXPECT is used here rather than ASSERT because gtest's ASSERT macros only work in functions
    // that return void. On failure the function returns an empty pattern instead.
    EXPECT_NE(nl, std::string::npos) << name;
    if (nl == std::string::npos) return p;
    std::sscanf(text.substr(0, nl).c_str(), "%d %d", &p.Width, &p.Height);
    p.Bits.assign(text.begin() + std::ptrdiff_t(nl) + 1, text.end());
    EXPECT_EQ(p.Bits.size(), p.RowBytes() * std::size_t(p.Height)) << name;
    return p;
}

// Rows that differ between two buffers of equal geometry.
std::vector<int> DifferentRows(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                               std::size_t rowBytes) {
    std::vector<int> rows;
    // The loop runs to the end of the longer buffer, so rows that are missing from a short output
    // are reported as different. A row only counts as the same when both buffers hold the whole of
    // it.
    for (std::size_t y = 0; y * rowBytes < std::max(a.size(), b.size()); ++y) {
        const std::size_t at = y * rowBytes;
        const bool same = at + rowBytes <= a.size() && at + rowBytes <= b.size() &&
                          std::equal(a.begin() + std::ptrdiff_t(at), a.begin() + std::ptrdiff_t(at + rowBytes),
                                     b.begin() + std::ptrdiff_t(at));
        if (!same) rows.push_back(int(y));
    }
    return rows;
}

// K follows the sign convention of PDF /K. A negative value selects Group 4, zero selects
// one-dimensional Group 3, and a positive value selects mixed two-dimensional Group 3. Fill marks
// the fixtures whose strips were written with fill bits, and it is passed as the decoder's
// byte-align flag.
struct TCoding {
    const char* Name;
    int K;
    bool Fill;
};
const TCoding kCodings[] = {
    {"g31d", 0, false}, {"g31dfill", 0, true}, {"g32d", 2, false}, {"g32dfill", 2, true}, {"g4", -1, false}};

// The decoder is chosen by the sign of K, the same way kCodings assigns it.
bool RunDecoder(TNPLCCITTDecoder& d, int k, const std::string& data, std::vector<std::uint8_t>& out) {
    if (k < 0) return d.DecodeGroup4(data, out);
    if (k == 0) return d.DecodeGroup3OneD(data, out);
    return d.DecodeGroup3TwoD(data, out);
}

} // namespace

TEST(CCITT, CodeTablesArePrefixFree) {
    EXPECT_TRUE(CCITTCodeTablesArePrefixFree());
}

// Every coding libtiff writes, with fill bits announced or not, decodes to the source bits.
TEST(CCITT, LibtiffStripsDecodeToTheSource) {
    // Each of the two patterns is checked in all five codings, which gives ten fixture strips in
    // all.
    for (const char* pattern : {"blocks", "wide"}) {
        const TPattern src = LoadPattern(pattern);
        for (const TCoding& c : kCodings) {
            const std::string data = Fixture(std::string("ccitt_") + pattern + "_" + c.Name + ".in");
            ASSERT_FALSE(data.empty()) << pattern << " " << c.Name;
            // Fill strips are decoded both with and without alignment, so the test expects padded
            // rows to decode either way. Strips without fill run the same alignment twice.
            for (bool align : {c.Fill, false}) {
                // The fourth argument is the byte-align flag and the fifth is the bit order, as
                // the later tests vary them. The last argument is the row count.
                TNPLCCITTDecoder d(src.Width, 1, false, align, 1, src.Height);
                std::vector<std::uint8_t> out;
                EXPECT_TRUE(RunDecoder(d, c.K, data, out)) << pattern << " " << c.Name << " " << d.LastError();
                EXPECT_EQ(DifferentRows(out, src.Bits, src.RowBytes()), std::vector<int>())
                    << pattern << " " << c.Name << " align " << align;
            }
        }
    }
}

// The same data with its bytes bit-reversed reads with bit order 2; other orders fail.
TEST(CCITT, BitOrderTwoReadsReversedBytes) {
    const TPattern src = LoadPattern("blocks");
    std::string data = Fixture("ccitt_blocks_g4.in");
    // Each byte is mirrored, with bit i moving to bit 7 - i. For example, 0x01 becomes 0x80 and
    // 0xB0 (10110000) becomes 0x0D (00001101).
    for (char& ch : data) {
        unsigned b = std::uint8_t(ch), r = 0;
        for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
        ch = char(r);
    }
    TNPLCCITTDecoder d(src.Width, 1, false, false, 2, src.Height);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(d.DecodeGroup4(data, out));
    EXPECT_EQ(out, src.Bits);
    // Bit order 3 is rejected outright, and the expected message text is pinned exactly.
    TNPLCCITTDecoder bad(src.Width, 1, false, false, 3, src.Height);
    EXPECT_FALSE(bad.DecodeGroup4(data, out));
    EXPECT_EQ(bad.LastError(), "tag must be either 1 or 2.");
}

// Hand-made one-dimensional rows of 8 pixels: white 8 = 10011; white 0 + black 8 =
// 00110101 000101. Rows padded to bytes decode with EncodedByteAlign only.
TEST(CCITT, EncodedByteAlignRows) {
    const std::string aligned("\x98\x35\x14", 3);  // 10011000 00110101 000101(00)
    const std::string packed("\x99\xA8\xA0", 3);   // 10011 00110101 000101 (000)
    struct Case {
        const std::string* Data;
        bool Align;
        bool Ok;
    } cases[] = {{&aligned, true, true}, {&aligned, false, false}, {&packed, false, true}};
    for (const Case& c : cases) {
        // Each row is 8 pixels wide and there are 2 rows. One byte holds a row, so both the white
        // row and the black row fit one byte each.
        TNPLCCITTDecoder d(8, 1, false, c.Align, 1, 2);
        std::vector<std::uint8_t> out;
        EXPECT_EQ(d.DecodeGroup3OneD(*c.Data, out), c.Ok) << c.Align;
        if (c.Ok) {
            // The expected bytes are a white row 0x00 and a black row 0xFF, because a set bit
            // means black in the decoder's output.
            EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0xFF}));
        }
    }
}

TEST(CCITT, FirstTwoDimensionalRowFails) {
    // End-of-line, tag 0 (a 2-D row), V0 on an all-white reference.
    const std::string data("\x00\x10\x80", 3); // 000000000001 0 1
    TNPLCCITTDecoder d(16, 1, false, false, 1, 1);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(d.DecodeGroup3TwoD(data, out));
    EXPECT_EQ(d.LastError(), "First scanline must be 1D encoded.");
}

// Data cut short: the rows before the cut stay; the hand-off still gives an image.
TEST(CCITT, TruncatedDataKeepsTheRowsBefore) {
    const TPattern src = LoadPattern("blocks");
    for (const TCoding& c : kCodings) {
        std::string data = Fixture(std::string("ccitt_blocks_") + c.Name + ".in");
        // Half of each strip is kept, so decoding runs out of data part way down the image.
        data.resize(data.size() / 2);
        TNPLCCITTDecoder d(src.Width, 1, false, c.Fill, 1, src.Height);
        std::vector<std::uint8_t> out;
        EXPECT_FALSE(RunDecoder(d, c.K, data, out)) << c.Name;
        const std::vector<int> bad = DifferentRows(out, src.Bits, src.RowBytes());
        ASSERT_FALSE(bad.empty()) << c.Name;
        // The first wrong row must lie beyond a third of the height. This proves that the rows
        // decoded before the cut were kept rather than thrown away.
        EXPECT_GT(bad.front(), src.Height / 3) << c.Name;
        // RowsDecoded is at least the index of the first bad row, so it counts at least every row
        // that matched.
        EXPECT_GE(d.RowsDecoded(), bad.front()) << c.Name;
    }
}

// A damaged Group 3 row is skipped up to the next end-of-line code; every other row decodes.
TEST(CCITT, DamagedGroup3RowResynchronises) {
    const TPattern src = LoadPattern("blocks");
    std::string data = Fixture("ccitt_blocks_g31d.in");
    // Two bytes in the middle are overwritten with all ones, which damages one or two coded rows.
    for (std::size_t i = data.size() / 2; i < data.size() / 2 + 2; ++i) data[i] = char(0xFF);
    TPDFCCITTParms p;
    p.Columns = src.Width;
    p.EndOfLine = true;
    // With no damaged rows allowed, the decode reports failure. With 5 allowed it succeeds. In
    // both cases every row is still counted and only one or two rows differ from the source.
    for (int allowed : {0, 5}) {
        TNPLCCITTDecoder d(src.Width, 1, false, false, 1, src.Height);
        d.SetDamagedRowsBeforeError(allowed);
        std::vector<std::uint8_t> out;
        EXPECT_EQ(d.DecodeGroup3OneD(data, out), allowed > 0);
        const std::vector<int> bad = DifferentRows(out, src.Bits, src.RowBytes());
        EXPECT_GE(bad.size(), 1u);
        EXPECT_LE(bad.size(), 2u);
        EXPECT_EQ(d.RowsDecoded(), src.Height);
    }
}

// Polarity and size: /BlackIs1 keeps black as 1; /Columns wider than /Width is cropped,
// narrower is padded white; rows the data lacks are white.
TEST(CCITT, ImageHandOffGeometryAndPolarity) {
    const TPattern src = LoadPattern("blocks");
    const std::string data = Fixture("ccitt_blocks_g4.in");
    struct Case {
        std::int32_t Width, Height;
        bool BlackIs1;
    } cases[] = {{301, 97, true}, {301, 97, false}, {100, 97, true}, {400, 120, false}, {301, 30, true}};
    for (const Case& c : cases) {
        TPDFCCITTParms p;
        p.K = -1;
        p.Columns = src.Width;
        p.BlackIs1 = c.BlackIs1;
        TPDFBilevelImage img;
        std::string error;
        ASSERT_TRUE(DecodeCCITTImage(data, p, c.Width, c.Height, img, &error)) << error;
        ASSERT_EQ(img.Bits.size(), img.RowBytes * std::size_t(c.Height));
        int wrong = 0;
        for (std::int32_t y = 0; y < c.Height; ++y)
            for (std::int32_t x = 0; x < c.Width; ++x) {
                // A pixel outside the source pattern counts as white, which covers the padded
                // columns of the 400-wide case and the extra rows of the 120-high case.
                const bool black = x < src.Width && y < src.Height &&
                                   ((src.Bits[src.RowBytes() * y + x / 8] >> (7 - x % 8)) & 1);
                const bool bit = (img.Bits[img.RowBytes * y + x / 8] >> (7 - x % 8)) & 1;
                // The expected bit is black == BlackIs1. With BlackIs1 true a black pixel reads as
                // 1; with it false the whole image is inverted, so black reads as 0 and white
                // reads as 1.
                wrong += bit != (black == c.BlackIs1);
            }
        EXPECT_EQ(wrong, 0) << c.Width << "x" << c.Height << " " << c.BlackIs1;
    }
}

TEST(CCITT, HandOffRefusesSizesPastTheLimits) {
    TPDFCCITTParms p;
    // A /Columns of 1 << 30 is refused before any decoding, as are an image of 30000 by 30000 and
    // a width of 0.
    p.Columns = 1 << 30;
    TPDFBilevelImage img;
    EXPECT_FALSE(DecodeCCITTImage(std::string(100, '\x55'), p, 100, 100, img));
    p.Columns = 1728;
    EXPECT_FALSE(DecodeCCITTImage(std::string(100, '\x55'), p, 30000, 30000, img));
    EXPECT_FALSE(DecodeCCITTImage("", p, 0, 10, img));
}

// Garbage never makes a decoder write outside or stop early with an exception.
TEST(CCITT, RandomDataIsHandled) {
    // The fixed seed makes the 300 rounds repeat exactly from run to run.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string data(std::size_t(rng() % 400), '\0');
        for (char& ch : data) ch = char(rng());
        // Widths range from 1 to 300 and heights from 1 to 50. The k values -1, 0 and 3 cover
        // Group 4, one-dimensional and two-dimensional decoding.
        const std::int32_t w = std::int32_t(1 + rng() % 300), h = std::int32_t(1 + rng() % 50);
        for (int k : {-1, 0, 3}) {
            TNPLCCITTDecoder d(w, 1, false, rng() & 1, 1, h);
            std::vector<std::uint8_t> out;
            RunDecoder(d, k, data, out);
            // Whatever the data, the output is sized to the full image, RowBytes() times the
            // height, even when decoding fails.
            EXPECT_EQ(out.size(), d.RowBytes() * std::size_t(h));
        }
    }
}

TEST(CCITT, TIFFMakerLayout) {
    TPDFTIFFMaker maker;
    maker.ImageData.assign(1000, 'x');
    maker.Width = 10;
    maker.Height = 20;
    maker.Compression = 1;
    const std::string tiff = maker.Write();
    // This reads a 32-bit little-endian value at the given offset, matching the "II" byte order.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(tiff[at])) | std::uint32_t(std::uint8_t(tiff[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(tiff[at + 2])) << 16 | std::uint32_t(std::uint8_t(tiff[at + 3])) << 24;
    };
    // "II" marks a little-endian TIFF and 42 is its magic number. The image data follows at offset
    // 128, so its 1000 bytes end at 1128, and the first directory is expected at 1216.
    EXPECT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(u32(4), 1216u);
    EXPECT_EQ(tiff.substr(128, 1000), maker.ImageData);
    std::map<int, std::uint32_t> tags;
    for (const auto& e : maker.Entries()) tags[e.Tag] = e.Value;
    // Tags 282 and 283 are TIFF XResolution and YResolution. Their values are offsets to rationals
    // at 1152 and 1160, and the numerator of the X resolution is 96.
    EXPECT_EQ(tags[282], 1152u);
    EXPECT_EQ(tags[283], 1160u);
    EXPECT_EQ(u32(1152), 96u);
    // TIFF tag 259 is Compression. The maker's Compression value of 1 is written as 4, which is
    // CCITT T.6, and that coding comes with T6Options (tag 293) and no T4Options (tag 292).
    EXPECT_EQ(tags[259], 4u);
    EXPECT_EQ(tags.count(293), 1u);
    EXPECT_EQ(tags.count(292), 0u);
    maker.Compression = 5;
    maker.FillBits = true;
    maker.Write();
    tags.clear();
    for (const auto& e : maker.Entries()) tags[e.Tag] = e.Value;
    // A Compression value of 5 is written as TIFF Compression 3, which is CCITT T.4. The T4Options
    // value of 5 sets bit 0 (2-D coding) and bit 2 (fill bits), the latter coming from FillBits.
    EXPECT_EQ(tags[259], 3u);
    EXPECT_EQ(tags[292], 5u);
}

// The container route: libtiff reads each strip wrapped by the maker back to the source.
TEST(CCITT, TIFFContainerDecodesThroughLibtiff) {
    const TPattern src = LoadPattern("blocks");
    for (const TCoding& c : kCodings) {
        TPDFTIFFMaker maker;
        maker.ImageData = Fixture(std::string("ccitt_blocks_") + c.Name + ".in");
        maker.Width = std::uint32_t(src.Width);
        maker.Height = std::uint32_t(src.Height);
        // The maker's Compression code is chosen from K: Group 4 maps to 1, one-dimensional maps
        // to 4 and two-dimensional maps to 5. The layout test shows how codes 1 and 5 are written.
        maker.Compression = c.K < 0 ? 1 : (c.K == 0 ? 4 : 5);
        maker.FillBits = c.Fill;
        std::int32_t w = 0, h = 0, rows = 0;
        std::vector<std::uint8_t> bits;
        std::string error;
        ASSERT_TRUE(DecodeBilevelTIFF(maker.Write(), 1u << 20, w, h, bits, rows, &error)) << c.Name << error;
        EXPECT_EQ(w, src.Width);
        EXPECT_EQ(h, src.Height);
        EXPECT_EQ(bits, src.Bits) << c.Name;
    }
}
