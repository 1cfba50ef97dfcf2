/*
 * Checks the LZW decoder against fixtures from an independent encoder, the format's worked example
 * and streams built here by TCodePacker. TCodePacker writes each code at the width the decoder
 * will expect and tracks the table slot the decoder fills next. That lets tests hand-craft a full
 * table, codes with no previous string, and long runs that reach an output cap.
 */
#include "filters/VarnelPDFLibraryLZW.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Packs codes most significant bit first, widening them on the decoder's schedule.
class TCodePacker {
public:
    explicit TCodePacker(bool early) : FEarly(early) {}
    TCodePacker& Put(int code) {
        // FAcc keeps the unwritten bits in its low FBits; older bits shifted out of the 64 were
        // already emitted, since at most 7 plus 12 bits are ever pending.
        FAcc = (FAcc << FWidth) | static_cast<std::uint64_t>(code);
        FBits += FWidth;
        while (FBits >= 8) {
            FBits -= 8;
            FOut.push_back(static_cast<char>((FAcc >> FBits) & 0xFF));
        }
        // The clear code is written at the old width and then resets the schedule; the code after
        // it adds no table entry because there is no previous string.
        if (code == 256) {
            FWidth = 9;
            FNext = 258;
            FHavePrev = false;
            return *this;
        }
        // Each later code adds one entry at slot FNext until 4096 slots are used. With early,
        // filling slot 510 makes the next code 10 bits wide; without it, that happens after slot
        // 511.
        if (FHavePrev && FNext < 4096) {
            if (FNext == (1 << FWidth) - 1 - (FEarly ? 1 : 0) && FWidth < 12) ++FWidth;
            ++FNext;
        }
        FHavePrev = true;
        return *this;
    }
    TCodePacker& Put(int code, int times) {
        for (int i = 0; i < times; ++i) Put(code);
        return *this;
    }
    std::string Bytes() const {
        std::string s = FOut;
        // Pads the last partial byte with zero bits on the right without changing state, so Bytes
        // can be called more than once.
        if (FBits) s.push_back(static_cast<char>((FAcc << (8 - FBits)) & 0xFF));
        return s;
    }

private:
    bool FEarly;
    std::string FOut;
    std::uint64_t FAcc = 0;
    int FBits = 0;
    int FWidth = 9;
    int FNext = 258;
    bool FHavePrev = false;
};

} // namespace

// Streams written by an independent encoder (make_fixtures.py); qpdf decodes all but the
// last to the same bytes.
TEST(LZW, MatchesIndependentEncoder) {
    struct Case {
        const char* name;
        bool early;
    } cases[] = {
        {"lzw_early1", true},         {"lzw_early0", false},       {"lzw_early1_no_eod", true},
        {"lzw_early0_no_eod", false}, {"lzw_full_no_clear", true},
    };
    for (const auto& c : cases) {
        const std::string expected = Fixture(std::string(c.name) + ".out");
        // Rules out an empty or absent .out fixture before comparing.
        ASSERT_FALSE(expected.empty()) << c.name;
        EXPECT_EQ(DecodeLZW(Fixture(std::string(c.name) + ".in"), c.early), expected) << c.name;
        // The other EarlyChange misreads the widths.
        EXPECT_NE(DecodeLZW(Fixture(std::string(c.name) + ".in"), !c.early), expected) << c.name;
    }
}

TEST(LZW, ReferenceExample) {
    // The worked example of the format's documentation: 45 45 45 45 45 65 45 45 45 66.
    EXPECT_EQ(DecodeLZW(std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9)), "-----A---B");
}

TEST(LZW, TiffPredictorAfterDecoding) {
    TPDFLZWParms p;
    p.Predictor = 2;
    p.Colors = 3;
    p.Columns = 7;
    EXPECT_EQ(DecodeLZW(Fixture("lzw_tiff2_c3_b8_w7.in"), true, p), Fixture("lzw_tiff2_c3_b8_w7.out"));
}

TEST(LZW, FullTableIsReadNotOverwritten) {
    // 3900 codes 'a' fill the table ("aa" everywhere), then code 4095 many times: each must
    // stay "aa". Overwriting slot 4095 would lengthen it on every use.
    for (bool early : {true, false}) {
        // Slots 258 to 4095 are all "aa" after 3838 of the 3899 entries, so the remaining 'a'
        // codes and every 4095 meet a full table.
        TCodePacker codes(early);
        codes.Put(256).Put('a', 3900).Put(4095, 5000).Put(257);
        const std::string out = DecodeLZW(codes.Bytes(), early);
        EXPECT_EQ(out.size(), 3900u + 2 * 5000u) << early;
        EXPECT_EQ(out.find_first_not_of('a'), std::string::npos);
    }
}

TEST(LZW, CodesWithoutPreviousStringStop) {
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
    } cases[] = {
        {"unknown first code", TCodePacker(true).Put(256).Put(300).Put(301).Put('A').Put(257).Bytes(), ""},
        {"unknown code after clear", TCodePacker(true).Put('A').Put(256).Put(258).Put('B').Bytes(), "A"},
        {"double clear", TCodePacker(true).Put(256).Put(256).Put(258).Put('C').Bytes(), ""},
        {"code far beyond the table", TCodePacker(true).Put('A').Put('B').Put(400).Bytes(), "ABBB"},
        {"only a clear", TCodePacker(true).Put(256).Bytes(), ""},
        {"empty", "", ""},
    };
    // Decoding stops at a code with no string to build from and keeps what came before; "ABBB"
    // shows code 400 decoded as the previous string plus its first byte.
    for (const auto& c : cases) EXPECT_EQ(DecodeLZW(c.data, true), c.expected) << c.name;
}

TEST(LZW, OutputStopsAtTheCap) {
    TCodePacker codes(true);
    codes.Put(256).Put('a', 3900).Put(4095, 60000);
    TCapGuard cap(50000);
    const std::string out = DecodeLZW(codes.Bytes(), true);
    EXPECT_EQ(out.size(), 50000u);
    EXPECT_EQ(out.find_first_not_of('a'), std::string::npos);
    // A limit of 777 passed as the fourth argument cuts the output the same way.
    EXPECT_EQ(DecodeLZW(codes.Bytes(), true, {}, 777).size(), 777u);
}
