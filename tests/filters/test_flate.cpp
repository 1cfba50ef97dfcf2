#include "filters/VarnelPDFLibraryFlate.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>

using namespace corvane;
using namespace corvane::testing;

namespace {

// zlib's own compressor: the independent encoder for these tests.
std::string ZlibCompress(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string SampleText(std::size_t size) {
    std::mt19937 rng(7);
    static const char* words[] = {"BT ",    "/F1 12 Tf ", "72 712 Td ", "(Hello world) Tj ",      "ET\n",
                                  "0.5 g ", "q ",         "Q\n",        "100 200 m 300 400 l S\n"};
    std::string s;
    while (s.size() < size) {
        s += words[rng() % 9];
        s += std::to_string(rng() % 1000);
        s += ' ';
    }
    s.resize(size);
    return s;
}

TPDFFlateParms Parms(int predictor, int colors, int bpc, int columns) {
    TPDFFlateParms p;
    p.Predictor = predictor;
    p.Colors = colors;
    p.BitsPerComponent = bpc;
    p.Columns = columns;
    return p;
}

} // namespace

TEST(Inflate, RoundTripsZlibStreams) {
    std::mt19937 rng(3);
    std::string noise(70000, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    const std::string inputs[] = {"", "x", SampleText(100), SampleText(3 << 20), noise};
    for (const auto& in : inputs)
        for (int level : {0, 1, 6, 9})
            EXPECT_EQ(InflateBytes(ZlibCompress(in, level)), in) << in.size() << " " << level;
}

TEST(Inflate, OutputManyTimesTheInputComesOutWhole) {
    // Past the first guess of the output's size the data goes on in pieces joined at the end,
    // the first buffer's pages released while they are copied: every byte must survive that,
    // across several megabytes and at both ends.
    std::string text;
    for (int n = 0; text.size() < (std::size_t(6) << 20); ++n)
        text += "q 1 0 0 1 " + std::to_string(n % 5000) + " 0 cm 0 0 m 10 10 l S Q\n";
    text += "end";
    const std::string z = ZlibCompress(text, 9);
    ASSERT_LT(z.size() * 8, text.size());
    EXPECT_EQ(InflateBytes(z), text);
}

TEST(Inflate, CorruptTailKeepsDecodedHead) {
    const std::string text = SampleText(200000);
    const std::string z = ZlibCompress(text);
    // Truncated: whatever comes out is the start of the text, and most of the half sent.
    const std::string half = InflateBytes(z.substr(0, z.size() / 2));
    EXPECT_EQ(text.compare(0, half.size(), half), 0);
    EXPECT_GT(half.size(), text.size() * 2 / 5);
    // Last 10 bytes replaced by garbage: the bytes before the damage come out intact (the
    // damaged codes themselves may still have produced a few wrong bytes).
    std::string damaged = z;
    for (std::size_t i = damaged.size() - 10; i < damaged.size(); ++i) damaged[i] = '\xA5';
    const std::string most = InflateBytes(damaged);
    const std::size_t good = text.size() * 9 / 10;
    ASSERT_GT(most.size(), good);
    EXPECT_EQ(most.compare(0, good, text, 0, good), 0);
}

TEST(Inflate, RawDeflateAndBadChecksumKeepTheirData) {
    // Data without the zlib header (some writers store raw deflate) is inflated raw; a
    // stream whose checksum is wrong keeps everything before it.
    const std::string text = SampleText(5000);
    EXPECT_EQ(InflateBytes(RawDeflate(text)), text);
    EXPECT_EQ(InflateBytes(RawDeflate("")), "");
    std::string badSum = ZlibCompress(text);
    badSum.replace(badSum.size() - 4, 4, "\x01\x02\x03\x04");
    EXPECT_EQ(InflateBytes(badSum), text);
    EXPECT_EQ(InflateWithPredictor(RawDeflate(text), TPDFFlateParms{}), text);
}

TEST(Inflate, GarbageOrPresetDictionaryGivesEmpty) {
    EXPECT_EQ(InflateBytes("garbage that is no zlib stream"), "");
    // A zlib header asking for a preset dictionary (FDICT set, checksum valid).
    EXPECT_EQ(InflateBytes(std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8)), "");
}

TEST(Inflate, BombStopsAtTheCap) {
    const std::string zeros(8 << 20, '\0');
    const std::string bomb = ZlibCompress(zeros, 9);
    {
        TCapGuard cap(1 << 20);
        const std::string out = InflateBytes(bomb);
        EXPECT_EQ(out.size(), std::size_t(1) << 20);
        EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
        // The cap holds through the predictor path as well.
        EXPECT_LE(InflateWithPredictor(bomb, Parms(12, 1, 8, 100)).size(), std::size_t(1) << 20);
    }
    EXPECT_EQ(InflateBytes(bomb, 1000).size(), 1000u);
    EXPECT_EQ(InflateBytes(bomb).size(), zeros.size());
}

TEST(Inflate, IntoCallersMemoryAsInflateBytesReadsIt) {
    // Every kind of input InflateBytes takes, into a buffer of a given size: the same bytes as
    // far as they go, and nothing written past the buffer.
    const std::string text = SampleText(70000);
    std::string badSum = ZlibCompress(text);
    badSum.replace(badSum.size() - 4, 4, "\x01\x02\x03\x04");
    const std::string zlib = ZlibCompress(text);
    struct Case {
        const char* name;
        std::string input;
        std::size_t size;
    } cases[] = {
        {"zlib, exact size", zlib, text.size()},
        {"zlib, larger buffer", zlib, text.size() + 100},
        {"zlib, smaller buffer", zlib, 1000},
        {"raw deflate", RawDeflate(text), text.size()},
        {"bad checksum", badSum, text.size()},
        {"truncated", zlib.substr(0, zlib.size() / 2), text.size()},
        {"garbage", "garbage that is no zlib stream", 100},
        {"preset dictionary", std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8), 100},
    };
    for (const Case& c : cases) {
        std::string buffer(c.size + 16, '\x5A');
        const std::size_t got = InflateInto(c.input, reinterpret_cast<std::uint8_t*>(buffer.data()), c.size);
        const std::string want = InflateBytes(c.input).substr(0, c.size);
        EXPECT_EQ(got, want.size()) << c.name;
        EXPECT_EQ(buffer.substr(0, got), want) << c.name;
        EXPECT_EQ(buffer.find_first_not_of('\x5A', c.size), std::string::npos) << c.name << ": past the buffer";
    }
}

TEST(Deflate, ZlibInflatesWhatWeWrite) {
    for (const std::string& in : {std::string(), SampleText(1), SampleText(300000)}) {
        const std::string z = DeflateBytes(in);
        ASSERT_FALSE(z.empty());
        std::string back(in.size() + 1, '\0');
        uLongf size = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size,
                             reinterpret_cast<const Bytef*>(z.data()), static_cast<uLong>(z.size())),
                  Z_OK);
        back.resize(size);
        EXPECT_EQ(back, in);
        EXPECT_EQ(FlateCompress(in), z);
    }
    // The default level: the same bytes zlib's compress gives.
    EXPECT_EQ(DeflateBytes(SampleText(50000)), ZlibCompress(SampleText(50000)));
}

// Rows encoded by an independent encoder (tests/filters/make_fixtures.py, Python + zlib).
TEST(Predictors, MatchIndependentEncoder) {
    std::ifstream list(FixturePath("predictors.txt"));
    ASSERT_TRUE(list) << FixturePath("predictors.txt");
    std::string name;
    int predictor, colors, bpc, columns, count = 0;
    while (list >> name >> predictor >> colors >> bpc >> columns) {
        const std::string in = Fixture(name + ".in");
        const std::string expected = Fixture(name + ".out");
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(InflateWithPredictor(in, Parms(predictor, colors, bpc, columns)), expected) << name;
        ++count;
    }
    EXPECT_EQ(count, 19);
}

TEST(Predictors, UpRowsGiveColumnSums) {
    // Four columns, three rows tagged 2 (Up).
    const std::string rows("\x02\x01\x02\x03\x04"
                           "\x02\x01\x01\x01\x01"
                           "\x02\x0A\x0A\x0A\xFF",
                           15);
    EXPECT_EQ(InflateWithPredictor(ZlibCompress(rows), Parms(12, 1, 8, 4)),
              std::string("\x01\x02\x03\x04\x02\x03\x04\x05\x0C\x0D\x0E\x04", 12));
}

TEST(Predictors, SixteenBitTiffCarriesIntoHighByte) {
    // 0x00FF then a difference of 1 is 0x0100, not 0x0000.
    const std::string row("\x00\xFF\x00\x01\xFF\xFF", 6);
    EXPECT_EQ(UndoPredictor(row, Parms(2, 1, 16, 3)), std::string("\x00\xFF\x01\x00\x00\xFF", 6));
    // Two colours: each sample adds the one two samples back.
    const std::string rgb("\x10\x00\x20\x00\x00\x01\xFF\xFF", 8);
    EXPECT_EQ(UndoPredictor(rgb, Parms(2, 2, 16, 2)), std::string("\x10\x00\x20\x00\x10\x01\x1F\xFF", 8));
}

TEST(Predictors, ShortLastRowIsCompletedWithZeros) {
    // Two full rows of 3 and one byte of a third (tag 0 then nothing).
    const std::string rows("\x00\x01\x02\x03\x00\x04\x05\x06\x00", 9);
    EXPECT_EQ(UndoPredictor(rows, Parms(10, 1, 8, 3)),
              std::string("\x01\x02\x03\x04\x05\x06\x00\x00\x00", 9));
    EXPECT_EQ(UndoPredictor("\x01\x02\x03\x04\x05", Parms(2, 1, 8, 3)),
              std::string("\x01\x03\x06\x04\x09\x09", 6));
    // Other predictors below 10 only complete the row.
    EXPECT_EQ(UndoPredictor("abcde", Parms(5, 1, 8, 3)), std::string("abcde\0", 6));
}

TEST(Predictors, SenselessParametersTakeDefaults) {
    const std::string rows = std::string("\x01\x05\x05\x05\x05", 5) + std::string("\x02\x01\x01\x01\x01", 5);
    struct Case {
        int colors, bpc, columns;
        TPDFFlateParms same; // what the values read as
    } cases[] = {
        {0, 8, 4, Parms(12, 1, 8, 4)}, {-3, 8, 4, Parms(12, 1, 8, 4)},  {1, 0, 4, Parms(12, 1, 8, 4)},
        {1, 3, 4, Parms(12, 1, 8, 4)}, {1, -16, 4, Parms(12, 1, 8, 4)}, {1, 32, 4, Parms(12, 1, 8, 4)},
        {1, 8, 0, Parms(12, 1, 8, 1)}, {1, 8, -7, Parms(12, 1, 8, 1)},  {0, 0, 0, Parms(12, 1, 8, 1)},
    };
    for (int predictor : {2, 12}) {
        for (const auto& c : cases) {
            TPDFFlateParms expected = c.same;
            expected.Predictor = predictor;
            EXPECT_EQ(UndoPredictor(rows, Parms(predictor, c.colors, c.bpc, c.columns)),
                      UndoPredictor(rows, expected))
                << predictor << " " << c.colors << " " << c.bpc << " " << c.columns;
        }
    }
}

TEST(Predictors, RowsLongerThanTheDataAreNotPadded) {
    // A few bytes with an absurd /Columns must not grow into the decoded-size bound.
    const std::string rows("\x02\x01\x02\x03", 4);
    for (auto p :
         {Parms(12, 1, 8, INT32_MAX), Parms(2, INT32_MAX, 16, INT32_MAX), Parms(15, 32, 16, INT32_MAX),
          Parms(2, INT32_MAX, 1, 3), Parms(2, 3, 4, INT32_MAX), Parms(12, 1, 8, 100)}) {
        const std::string out = UndoPredictor(rows, p);
        EXPECT_LE(out.size(), rows.size());
        EXPECT_GE(out.size(), 3u);
    }
    // Missing no more than the data holds: completed.
    EXPECT_EQ(UndoPredictor(rows, Parms(12, 1, 8, 6)), std::string("\x01\x02\x03\x00\x00\x00", 6));
    EXPECT_EQ(UndoPredictor(rows, Parms(12, 1, 8, 8)).size(), 3u);
}
