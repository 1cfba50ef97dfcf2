/*
 * Tests the cross-reference reader. A TPDFXRefReader is built over a whole file held in a string.
 * FindStartXRef gives the offset written after the startxref marker, and ReadSection reads from
 * that offset through a table or stream and any /Prev chain. The reader reports only through three
 * callbacks that must be set before ReadSection: OnSection for each section offset, OnEntry for
 * each entry and OnTrailer for each trailer text. Read collects these into a TCollected, so each
 * test can check which entry won, how many sections were visited and whether reading succeeded.
 */
#include "document/VarnelPDFLibraryXRef.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

// Holds what one reading reported. In the /Prev test the newest section's entry for object 4 is
// the one kept, because try_emplace ignores any later entry for a number already present.
struct TCollected {
    std::map<std::uint32_t, std::pair<char, std::int64_t>> First; // first entry heard per number
    // Offsets in the order OnSection fired; its size is the number of sections walked along /Prev.
    std::vector<std::int64_t> Sections;
    std::vector<std::string> Trailers;
    bool Ok = false;
};

// The callbacks are wired first because ReadSection reports nothing else; Ok is ReadSection's own
// result for the chain starting at the startxref offset.
TCollected Read(const std::string& file) {
    TCollected c;
    TPDFXRefReader r(file);
    r.OnSection = [&](std::int64_t o) { c.Sections.push_back(o); };
    r.OnEntry = [&](std::uint32_t n, std::uint32_t, char kind, std::int64_t off) {
        // Free ('f') entries are dropped, so a free head or a deleted object cannot take a
        // number's slot in First before a live entry for it arrives.
        if (kind == 'n' || kind == 'c') c.First.try_emplace(n, kind, off);
    };
    r.OnTrailer = [&](const std::string& t) { c.Trailers.push_back(t); };
    c.Ok = r.ReadSection(r.FindStartXRef());
    return c;
}

} // namespace

// A comment on the number's own line or a missing or cut %%EOF still gives 1234, and surrounding
// spaces are trimmed. A comment line before %%EOF, no marker, or a number without the marker all
// give 0.
TEST(StartXRef, MarkerAndLines) {
    struct Case {
        const char* tail;
        std::int64_t expected;
    } cases[] = {
        {"startxref\n1234\n%%EOF\n", 1234},
        {"startxref\n1234\n%%EOF", 1234},
        {"startxref\n1234\n%%EO", 1234},
        {"startxref\r\n1234 % comment\r\n%%EOF\r\n", 1234},
        {"startxref\n1234\n% comment\n%%EOF\n", 0},
        {"startxref\n  77  \n%%EOF\n", 77},
        {"no marker here\n", 0},
        {"1234\n%%EOF\n", 0},
    };
    for (auto& c : cases) {
        // The tail starts at offset 9 + 3000 = 3009, far from the start of the file. The offsets
        // need not point at a real table, since only FindStartXRef is called.
        std::string file = std::string("%PDF-1.4\n") + std::string(3000, ' ') + c.tail;
        TPDFXRefReader r(file);
        EXPECT_EQ(r.FindStartXRef(), c.expected) << c.tail;
    }
}

TEST(XRefTable, HeaderOneMeaningZeroAndShortEntries) {
    // The header "%PDF-1.4\n" is 9 bytes, so "1 0 obj" starts at offset 9, and the whole body is
    // 30 bytes.
    std::string body = "%PDF-1.4\n1 0 obj\n(one)\nendobj\n";
    std::string xref = "xref\n1 3\n0000000000 65535 f\n0000000009 00000 n\n0000000009 00000 n\ntrailer\n<< /Size 3 >>\n";
    // startxref is body.size(), 30 here, which is exactly where the "xref" keyword begins.
    std::string file = body + xref + "startxref\n" + std::to_string(body.size()) + "\n%%EOF\n";
    auto c = Read(file);
    ASSERT_TRUE(c.Ok);
    // "1 3" with the free head first is read as objects 0 to 2; the 19-byte entries read alike.
    EXPECT_EQ(c.First.count(1), 1u);
    EXPECT_EQ(c.First.count(2), 1u);
    EXPECT_EQ(c.First.count(3), 0u);
    // Offset 9 is the length of the header line, where object 1 begins.
    EXPECT_EQ(c.First[1].second, 9);
}

TEST(XRefTable, PrevChainNewestWins) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    std::string base = b.BuildTable();
    // XRefOffset is read after BuildTable, so it holds the base table's offset that the update's
    // /Prev must name.
    std::int64_t firstXRef = b.XRefOffset;
    // Incremental update rewriting object 4.
    std::string update = "4 0 obj\n(new)\nendobj\n";
    // The new object 4 starts where the base file ends.
    std::int64_t off = static_cast<std::int64_t>(base.size());
    std::string file = base + update;
    std::int64_t xref2 = static_cast<std::int64_t>(file.size());
    char entry[32];
    // %010lld pads the offset to 10 digits; with " 00000 n \n" each entry is 20 bytes.
    std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(off));
    file += std::string("xref\n4 1\n") + entry + "trailer\n<< /Size 5 /Root 1 0 R /Prev " +
            std::to_string(firstXRef) + " >>\nstartxref\n" + std::to_string(xref2) + "\n%%EOF\n";
    auto c = Read(file);
    ASSERT_TRUE(c.Ok);
    // Both sections and both trailers are reported, and First[4] holds the update's offset because
    // the update section's entry was heard first.
    EXPECT_EQ(c.First[4].second, off);
    EXPECT_EQ(c.Trailers.size(), 2u);
    EXPECT_EQ(c.Sections.size(), 2u);
}

TEST(XRefTable, CyclesFailWithoutLooping) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    // /Prev pointing at its own section.
    std::string file = b.BuildTable();
    std::string self = file;
    // The 11 replaced characters are "/Root 1 0 R", which is rewritten with a /Prev naming the
    // section's own offset; ReadSection has to return false rather than loop.
    self.replace(self.find("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + std::to_string(b.XRefOffset));
    EXPECT_FALSE(Read(self).Ok);
    // Two sections pointing at each other.
    std::string base = b.BuildTable();
    std::int64_t x1 = static_cast<std::int64_t>(base.size());
    // The first added section's /Prev is an 8-character placeholder, because its target, the
    // second section's offset, is known only after this text is appended.
    std::string two = base + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 5 /Prev XXXXXXXX >>\n";
    std::int64_t x2 = static_cast<std::int64_t>(two.size());
    two += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 5 /Prev " + std::to_string(x1) + " >>\nstartxref\n" +
           std::to_string(x2) + "\n%%EOF\n";
    std::string px = std::to_string(x2);
    // Padding with spaces to the placeholder's 8 characters keeps the length unchanged, so x1 and
    // x2 still point at their sections after the replace.
    px.resize(8, ' ');
    two.replace(two.find("XXXXXXXX"), 8, px);
    EXPECT_FALSE(Read(two).Ok);
}

// The test passes only if the trailer text given to OnTrailer still contains /After 7, which
// follows more than 5000 bytes of nested dictionaries and a long string.
TEST(XRefTable, LongTrailerIsReadWhole) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    std::string filler = "/Filler << /Inner << /X 1 >> >> /Big (" + std::string(5000, 'x') + ")";
    auto c = Read(b.BuildTable(filler + " /After 7"));
    ASSERT_TRUE(c.Ok);
    ASSERT_EQ(c.Trailers.size(), 1u);
    EXPECT_NE(c.Trailers[0].find("/After 7"), std::string::npos);
}

TEST(XRefStream, EntriesAndHybrid) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "(compressed)");
    b.Compress(5, 6);
    auto c = Read(b.BuildXRefStream(7));
    ASSERT_TRUE(c.Ok);
    // Object 5 is expected as kind 'c' with 6 in its offset field, the value given as Compress's
    // second argument, while object 4 stays an ordinary 'n' entry.
    EXPECT_EQ(c.First[5].first, 'c');
    EXPECT_EQ(c.First[5].second, 6);
    EXPECT_EQ(c.First[4].first, 'n');
}

TEST(XRefStream, ZeroWidthsAndHugeCountsStayBounded) {
    // Zero widths, a 4000000000 count in /Index and a /Size of 999999999999 all have to leave
    // reading successful and report at most one entry, rather than follow the declared counts.
    for (const char* w : {"/W [0 0 0]", "/W [1 4 2] /Index [0 4000000000]", "/W [1 4 2] /Size 999999999999"}) {
        std::string body = "%PDF-1.5\n";
        // off is 9, so startxref names the xref stream object that follows the header.
        std::int64_t off = static_cast<std::int64_t>(body.size());
        body += std::string("1 0 obj\n<< /Type /XRef /Size 3000000000 ") + w +
                " /Length 7 >>\nstream\n\x01\x00\x00\x00\x09\x00\x00\nendstream\nendobj\n";
        body += "startxref\n" + std::to_string(off) + "\n%%EOF\n";
        auto c = Read(body);
        EXPECT_TRUE(c.Ok) << w;
        EXPECT_LE(c.First.size(), 1u) << w;
    }
}
