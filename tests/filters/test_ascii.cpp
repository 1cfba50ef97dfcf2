/*
 * Checks the ASCII85, ASCIIHex and RunLength decoders against tables of input and expected bytes.
 * Each table row carries a name or its input, which is streamed into the failure message so a
 * failing EXPECT points at its case. An optional second argument to each decoder caps how many
 * bytes it returns, and the cap tests check that a cut in the middle of a group or run is honoured
 * exactly. ASCII85 is also compared with fixture files that an independent encoder wrote.
 */
#include "filters/VarnelPDFLibraryAscii85.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

// The edge rows pin the group rules: "87cURD" ends with one leftover character and yields only the
// four bytes of "87cUR", "Hell"; "87cURDZ" has a two-character last group and yields one more
// byte, "o"; and the test expects a group whose value exceeds 2^32 - 1, such as "uuuuu", to give
// four zero bytes rather than stop decoding.
TEST(ASCII85, Forms) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"four-character last group", "87cURD]j7BEbo7~>", "Hello world"},
        {"white space anywhere", " 87cU\nRD]j7\tBEbo7 \r\n~>", "Hello world"},
        {"z is four zero bytes", "z~>", std::string(4, '\0')},
        {"z between groups", "87cURzD]j7B~>", std::string("Hell") + std::string(4, '\0') + "o wo"},
        {"end marker split by white space", "87cURD]j7BEbo7~ \n>", "Hello world"},
        {"text after the marker is dropped", "87cUR~>D]j7B", "Hell"},
        {"no end marker", "87cURD]j7BEbo7", ""},
        {"only a tilde", "87cURD]j7BEbo7~", ""},
        {"empty with marker", "~>", ""},
        {"single leftover character", "87cURD~>", "Hell"},
        {"two-character last group", "87cURDZ~>", "Hello"},
        {"group above 2^32 - 1", "uuuuu87cUR~>", std::string(4, '\0') + "Hell"},
        {"characters outside the alphabet skipped", "87cU\x80R{}~>", "Hell"},
    };
    // The case name follows the comparison so that a failure names the row that broke.
    for (const auto& c : cases) EXPECT_EQ(DecodeASCII85(c.in), c.out) << c.name;
}

// Python's base64.a85encode as the encoder: 'z' groups, line wrapping, a partial last group.
TEST(ASCII85, MatchesIndependentEncoder) {
    const std::string expected = Fixture("a85_random.out");
    // Without this guard a missing fixture would read as empty and the comparison could pass if
    // the decoder also returned nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(DecodeASCII85(Fixture("a85_random.in")), expected);
}

// The cap counts output bytes. A cap of 6 cuts "Hello world" after the space, and a cap of 5 stops
// inside the second 'z' group, because eight 'z's would expand to 32 zero bytes.
TEST(ASCII85, CapTruncates) {
    EXPECT_EQ(DecodeASCII85("87cURD]j7BEbo7~>", 6), "Hello ");
    EXPECT_EQ(DecodeASCII85("zzzzzzzz~>", 5), std::string(5, '\0'));
}

// These cases expect an odd final digit to be padded with 0, so "6" gives 0x60, and expect white
// space between digits to be skipped. A character outside the hex digits counts as 0, so "4G"
// gives 0x00 and "zz" gives 0x00.
TEST(ASCIIHex, Forms) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"41 42> 43", "ABC"},
        {"616263>", "abc"},
        {"6", "\x60"},
        {"4 1\n4\t2", "AB"},
        {"zz41", std::string("\0A", 2)},
        {"4G42", std::string("\0B", 2)},
        {"", ""},
        {"<414243>", "ABC"},
        {"fF", "\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeASCIIHex(c.in), c.out) << c.in;
    // A cap of 2 returns "AB" even though the input holds three bytes.
    EXPECT_EQ(DecodeASCIIHex("414243", 2), "AB");
}

// A length byte n from 0 to 127 copies the next n + 1 bytes; n from 129 to 255 repeats the next
// byte 257 - n times; and 128 ends the data. For example, 0xFE is 254 and gives 3 copies of 'd',
// while 0x81 is 129 and gives 128 copies, the longest run. A literal or repeat that runs past the
// end keeps only the bytes that were read.
TEST(RunLength, Forms) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"literal, repeat, end",
         std::string("\x02"
                     "abc"
                     "\xFE"
                     "d"
                     "\x80",
                     7),
         "abcddd"},
        {"end marker stops",
         std::string("\x00"
                     "a"
                     "\x80"
                     "\x00"
                     "b",
                     5),
         "a"},
        {"literal past the end",
         std::string("\x05"
                     "ab",
                     3),
         "ab"},
        {"repeat without its byte",
         std::string("\x00"
                     "a"
                     "\xFD",
                     3),
         "a"},
        {"longest repeat",
         std::string("\x81"
                     "x",
                     2),
         std::string(128, 'x')},
        {"no end marker",
         std::string("\x01"
                     "ab"
                     "\xFF"
                     "c",
                     5),
         "abcc"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeRunLength(c.in), c.out) << c.name;
    // Two runs of 128 would give 256 bytes, but the cap of 130 keeps all 128 'x's and only 2 of
    // the 'y's.
    EXPECT_EQ(DecodeRunLength(std::string("\x81"
                                          "x"
                                          "\x81"
                                          "y",
                                          4),
                              130),
              std::string(128, 'x') + "yy");
}
