/*
 * Checks ReadIndirectObject, which reads the object with a given number and generation from text
 * at a byte offset and returns it with a Missing flag. The stream cases show that the data always
 * ends at endstream, whatever /Length says, and that Length is then set to the bytes found. The
 * header cases show how far from the offset the header may lie, and that both numbers and the obj
 * keyword must match.
 */
#include "objects/VarnelPDFLibraryStructure.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TPDFStream* StreamOf(TPDFStructure& pool, const std::string& text, std::int64_t offset = 0) {
    return PDFCast<TPDFStream>(pool.ReadIndirectObject(text, 4, 0, offset).Object);
}

} // namespace

TEST(StreamExtent, LengthRightWrongMissing) {
    struct Case {
        const char* name;
        std::string text;
        bool isStream;
        std::string data;
    } cases[] = {
        {"right", "4 0 obj << /Length 5 >> stream\r\nhello\r\nendstream endobj", true, "hello"},
        {"too long", "4 0 obj << /Length 50 >> stream\r\nhello\r\nendstream endobj", true, "hello"},
        {"too short", "4 0 obj << /Length 2 >> stream\nhello\nendstream endobj", true, "hello"},
        {"negative", "4 0 obj << /Length -3 >> stream\nhello\nendstream endobj", true, "hello"},
        // Missing, dangling or non-numeric lengths keep their data, as a wrong length does.
        {"missing", "4 0 obj << /Type /X >> stream\nhello\nendstream endobj", true, "hello"},
        {"not a number", "4 0 obj << /Length /Five >> stream\nhello\nendstream endobj", true, "hello"},
        {"dangling reference", "4 0 obj << /Length 77 0 R >> stream\r\nhello\r\nendstream endobj", true, "hello"},
        {"missing, no endstream", "4 0 obj << /Type /X >> stream\nhello endobj", false, ""},
        {"no line end", "4 0 obj << /Length 5 >> streamhello\nendstream endobj", false, ""},
        {"padding then LF", "4 0 obj << /Length 5 >> stream \t\nhello endstream endobj", true, "hello"},
        {"binary", std::string("4 0 obj << /Length 3 >> stream\n\0\r\n\nendstream endobj", 50), true,
         std::string("\0\r\n", 3)},
        {"endobj before endstream", "4 0 obj << /Length 99 >> stream\nhello endobj endstream", false, ""},
        {"no endstream", "4 0 obj << /Length 99 >> stream\nhello and more text here", false, ""},
    };
    // A wrong length neither cuts nor extends the data: "too long" (50) and "too short" (2) both
    // give the five bytes before endstream, and Length is then expected to be 5. Without a line
    // end after the stream keyword, or without endstream before endobj, no stream is made.
    for (auto& c : cases) {
        TPDFStructure pool;
        auto* s = StreamOf(pool, c.text);
        EXPECT_EQ(s != nullptr, c.isStream) << c.name;
        if (s && c.isStream) {
            EXPECT_EQ(s->RawData(), c.data) << c.name;
            EXPECT_EQ(s->Dictionary()->GetInteger("Length", -1), static_cast<int>(c.data.size())) << c.name;
            EXPECT_TRUE(s->IsIndirect);
            EXPECT_EQ(s->ObjNumber, 4u);
        }
        // A failed stream still comes back as its dictionary.
        if (!c.isStream) {
            auto* d = PDFCast<TPDFDictionary>(pool.ReadIndirectObject(c.text, 4, 0, 0).Object);
            EXPECT_NE(d, nullptr) << c.name;
        }
    }
}

// A referenced /Length goes through OnResolve: 9 0 R resolves to 5, and the data is read even with
// no line end before endstream.
TEST(StreamExtent, LengthThroughReference) {
    TPDFStructure pool;
    auto* len = pool.NewNumeric(5);
    pool.OnResolve = [&](const TPDFIndRef*, std::uint32_t n, std::uint32_t) -> TPDFObject* {
        return n == 9 ? len : nullptr;
    };
    auto* s = StreamOf(pool, "4 0 obj << /Length 9 0 R >> stream\nhelloendstream endobj");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->RawData(), "hello");
}

TEST(HeaderSearch, Window) {
    // Digits in the padding: a header read that starts inside it sees other numbers.
    const std::string pad = "9 9 9 9 9 9 9 9 9 9 ";
    const std::string obj = "4 0 obj (value) endobj";
    // The padding is 20 bytes, so the offset is 20 minus the shift. At shift 5 (offset 15) the
    // header is still found and at 6 it is not; 6 bytes before the offset (offset 26) it is found,
    // and 8 before it is not.
    struct Case {
        int shift; // header written this many bytes after the offset
        bool found;
    } cases[] = {{0, true}, {3, true}, {5, true}, {6, false}, {10, false}, {-6, true}, {-8, false}};
    for (auto& c : cases) {
        TPDFStructure pool;
        std::string text = pad + obj;
        std::int64_t offset = static_cast<std::int64_t>(pad.size()) - c.shift;
        auto r = pool.ReadIndirectObject(text, 4, 0, offset);
        EXPECT_EQ(!r.Missing, c.found) << c.shift;
        if (c.found) {
            auto* s = PDFCast<TPDFString>(r.Object);
            ASSERT_NE(s, nullptr) << c.shift;
            EXPECT_EQ(s->Bytes(), "value");
        } else {
            EXPECT_EQ(r.Object->Kind(), TPDFKind::Null);
        }
    }
}

// Both numbers must equal those asked for, and obj needs a delimiter after it, though "<<" counts
// as one. An offset past the text's end, or empty text, gives Missing.
TEST(HeaderSearch, NumbersMustMatch) {
    TPDFStructure pool;
    EXPECT_TRUE(pool.ReadIndirectObject("5 0 obj 1 endobj", 4, 0, 0).Missing);
    EXPECT_TRUE(pool.ReadIndirectObject("4 1 obj 1 endobj", 4, 0, 0).Missing);
    EXPECT_TRUE(pool.ReadIndirectObject("4 0 objx 1 endobj", 4, 0, 0).Missing);
    auto r = pool.ReadIndirectObject("4 0 obj<</A 1>>endobj", 4, 0, 0);
    EXPECT_FALSE(r.Missing);
    EXPECT_EQ(r.Object->Kind(), TPDFKind::Dictionary);
    EXPECT_TRUE(pool.ReadIndirectObject("4 0 obj 1", 4, 0, 1000).Missing);
    EXPECT_TRUE(pool.ReadIndirectObject("", 4, 0, 0).Missing);
}
