/*
 * Tests the object layer: ParseObject and ParseObjectAt turn PDF syntax into typed objects held by
 * a TPDFStructure pool, and ToText writes them back. ParseObjectAt reports the bytes it consumed
 * through its last argument, so a caller can resume after one object, and failures come back as an
 * object of Null kind. The pool decides when Release or Remove really drops an object, and it
 * resolves references through its OnResolve hook. Saturating number helpers, compressed stream
 * content and PDF text conversion are covered too.
 */
#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;

namespace {

// Parses one object and writes it back, for round-trip checks.
std::string Text(TPDFStructure& pool, std::string_view src) { return pool.ParseObject(src)->ToText(); }

} // namespace

// A lone sign or two signs read as 0, and a second point ends the number ("12.5.3" is 12.5). An
// upper-case E starts an exponent, and values past 32 bits stay exact.
TEST(Numbers, ParsedForms) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {".5", 0.5},           {"5.", 5},     {"-.5", -0.5},           {"00012", 12}, {"123456789", 123456789},
        {"1E-5", 0.00001},     {"-", 0},      {"--5", 0},              {"12.5.3", 12.5},
        {"3.14159", 3.14159},  {"1E2", 100},  {"2147483648", 2147483648.0},
    };
    for (auto& c : cases) {
        TPDFStructure pool;
        auto* n = PDFCast<TPDFNumeric>(pool.ParseObject(c.text));
        ASSERT_NE(n, nullptr) << c.text;
        EXPECT_NEAR(n->Value(), c.value, 1e-12) << c.text;
    }
}

TEST(Numbers, NotNumbers) {
    TPDFStructure pool;
    std::size_t used = 99;
    // A leading plus is not a number: the result is Null and nothing is consumed.
    EXPECT_EQ(pool.ParseObjectAt("+5", 0, &used)->Kind(), TPDFKind::Null);
    EXPECT_EQ(used, 0u);
    // A lower-case e ends the number.
    auto* n = PDFCast<TPDFNumeric>(pool.ParseObjectAt("1e5", 0, &used));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Value(), 1);
    EXPECT_EQ(used, 1u);
}

TEST(Numbers, HugeAndExtremeValuesStayDefined) {
    TPDFStructure pool;
    // Four hundred nines overflow to infinity; AsInteger saturates it to INT32_MAX, and ToText
    // writes 0, so no "inf" reaches output.
    std::string many(400, '9');
    auto* big = PDFCast<TPDFNumeric>(pool.ParseObject(many));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(std::isinf(big->Value()));
    EXPECT_EQ(big->AsInteger(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(big->ToText(), "0"); // not finite: written as 0

    auto* e = PDFCast<TPDFNumeric>(pool.ParseObject("1E999"));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::isinf(e->Value()));
    // An exponent too small for a double gives 0, and an object number past 32 bits saturates to
    // 0xFFFFFFFF.
    auto* tiny = PDFCast<TPDFNumeric>(pool.ParseObject("1E-99999999999999999999"));
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->Value(), 0);

    auto* ref = PDFCast<TPDFIndRef>(pool.ParseObject("99999999999 0 R"));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->TargetNumber, 0xFFFFFFFFu);
}

TEST(Numbers, RoundingAndText) {
    TPDFStructure pool;
    // AsInteger rounds halves to even (2.5 to 2, 3.5 to 4, -2.5 to -2) and maps NaN to 0. ToText
    // keeps at most four decimals and trims zeros: 1/3 gives 0.3333, and -0.00004 gives 0 with no
    // minus sign.
    EXPECT_EQ(pool.NewNumeric(2.5)->AsInteger(), 2);
    EXPECT_EQ(pool.NewNumeric(3.5)->AsInteger(), 4);
    EXPECT_EQ(pool.NewNumeric(-2.5)->AsInteger(), -2);
    EXPECT_EQ(pool.NewNumeric(std::nan(""))->AsInteger(), 0);
    struct Case {
        double v;
        const char* text;
    } cases[] = {{3, "3"},       {2.50001, "2.5"}, {-0.00004, "0"}, {0.5, "0.5"},  {-0.25, "-0.25"},
                 {1.0 / 3, "0.3333"}, {12, "12"},  {-7, "-7"},      {0.00005, "0"}, {123456.78, "123456.78"}};
    for (auto& c : cases) EXPECT_EQ(pool.NewNumeric(c.v)->ToText(), c.text) << c.v;
}

TEST(Numbers, SaturatingConversions) {
    // Out-of-range values clamp to the target's limits and NaN goes to 0; 9.3e18 lies above
    // INT64_MAX (about 9.22e18). RoundToInt32 rounds halves to even, so 0.5 gives 0.
    EXPECT_EQ(SaturateCast<std::int32_t>(1e300), INT32_MAX);
    EXPECT_EQ(SaturateCast<std::int32_t>(-1e300), INT32_MIN);
    EXPECT_EQ(SaturateCast<std::int32_t>(std::nan("")), 0);
    EXPECT_EQ(SaturateCast<std::int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(SaturateCast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(RoundToInt32(0.5), 0);
    EXPECT_EQ(RoundToInt32(1.5), 2);
    EXPECT_EQ(CeilToInt32(100.2), 101);
}

TEST(Numbers, RoundHalfAwayIsTheLibrarysRounding) {
    // Ties, the largest double below one half (adding 0.5 to it would round up), both signs, and
    // values past 2^52 where the library call takes over.
    const double cases[] = {0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                            4503599627370495.5, 9007199254740993.0, -1e15 - 0.5, 1234.5678 * 64,
                            123.49999999, -7.5000001};
    for (double v : cases) EXPECT_EQ(RoundHalfAway(v), std::lround(v)) << v;
}

TEST(References, Framing) {
    TPDFStructure pool;
    std::size_t used = 0;
    auto* r = PDFCast<TPDFIndRef>(pool.ParseObjectAt("1 0 R", 0, &used));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->TargetNumber, 1u);
    // All five bytes of "1 0 R" are consumed; in "1 0 obj" only the 1 is, and resuming at used
    // reads the 0.
    EXPECT_EQ(used, 5u);
    // "1 0 obj" is the number 1; the next call finds 0.
    auto* n = PDFCast<TPDFNumeric>(pool.ParseObjectAt("1 0 obj", 0, &used));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(PDFCast<TPDFNumeric>(pool.ParseObjectAt("1 0 obj", used, &used))->Value(), 0);
    // A negative generation makes no reference, so only the 1 is read.
    EXPECT_NE(PDFCast<TPDFNumeric>(pool.ParseObject("1 -1 R")), nullptr);
    // Comments between the parts of a reference are white space.
    EXPECT_NE(PDFCast<TPDFIndRef>(pool.ParseObject("7 % c\n 0 % d\n R")), nullptr);
    EXPECT_EQ(Text(pool, "12 3 R"), "12 3 R");
}

TEST(Arrays, ReferencesReserveCapacity) {
    TPDFStructure pool;
    auto* a = PDFCast<TPDFArray>(pool.ParseObject("[1 0 R 2 0 R]"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Count(), 2);
    EXPECT_NE(PDFCast<TPDFIndRef>(a->Item(1)), nullptr);
    EXPECT_GE(a->Capacity(), 2u);
    EXPECT_EQ(a->Item(5), nullptr);
    EXPECT_EQ(a->Item(-1), nullptr);
}

TEST(Strings, LiteralEscapes) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"(a\\101\\)b)", "aA)b"},
        {"(a\\qb)", "a\\qb"},
        {"(line\r\nend)", "line\nend"},
        {"(cr\rend)", "cr\nend"},
        {"(a\\\r\nb)", "ab"},
        {"(a\\\nb)", "ab"},
        {"(\\0053)", std::string("\x05", 1) + "3"},
        {"(\\9)", "\x09"},
        {"(\\400)", std::string("\0", 1)},
        {"(nested (paren) ok)", "nested (paren) ok"},
        {"(\\b\\f\\n\\r\\t)", "\b\f\n\r\t"},
        {"()", ""},
    };
    // Octal escapes take at most three digits, so \0053 is byte 5 followed by "3", and \400 (256)
    // keeps only its low byte, 0. An unknown escape such as \q keeps both characters. A CR or CRLF
    // inside the text becomes LF, while a backslash before a line end drops both.
    for (auto& c : cases) {
        TPDFStructure pool;
        auto* s = PDFCast<TPDFString>(pool.ParseObject(c.text));
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_EQ(s->Bytes(), c.bytes) << c.text;
        EXPECT_EQ(s->IsHex, 0);
    }
    TPDFStructure pool;
    EXPECT_EQ(pool.ParseObject("(unbalanced")->Kind(), TPDFKind::Null);
}

TEST(Strings, Hex) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {{"<4 1 4>", "\x41\x40"}, {"<>", ""}, {"<00ff>", std::string("\0\xFF", 2)},
                 {"<4x1>", "\x41"},       {"<41", "A"}};
    // White space and non-hex characters are skipped, and a final odd digit is padded with 0, so
    // "<4 1 4>" gives 41 40; a missing ">" still gives the digits read.
    for (auto& c : cases) {
        TPDFStructure pool;
        auto* s = PDFCast<TPDFString>(pool.ParseObject(c.text));
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_EQ(s->Bytes(), c.bytes) << c.text;
        EXPECT_EQ(s->IsHex, 1);
    }
}

TEST(Names, HashEscapesAndDelimiters) {
    struct Case {
        const char* text;
        std::string name;
    } cases[] = {{"/A#42", "AB"}, {"/A#4", "A#4"}, {"/a}b", "a}b"}, {"/", ""}, {"/A#2", "A#2"}, {"/x(y", "x"}};
    // #42 decodes to B, and an escape with fewer than two hex digits stays as written. A brace
    // does not end a name but a parenthesis does.
    for (auto& c : cases) {
        TPDFStructure pool;
        auto* n = PDFCast<TPDFName>(pool.ParseObject(c.text));
        ASSERT_NE(n, nullptr) << c.text;
        EXPECT_EQ(n->Text(), c.name) << c.text;
    }
}

TEST(Keywords, NeedDelimiters) {
    TPDFStructure pool;
    // A keyword followed by a regular character is not a keyword: "truex" gives Null and consumes
    // nothing, while "true/" is true.
    EXPECT_EQ(pool.ParseObject("truex")->Kind(), TPDFKind::Null);
    std::size_t used = 0;
    pool.ParseObjectAt("truex", 0, &used);
    EXPECT_EQ(used, 0u);
    EXPECT_TRUE(PDFCast<TPDFBoolean>(pool.ParseObject("true/")));
    EXPECT_FALSE(PDFCast<TPDFBoolean>(pool.ParseObject("false"))->Value());
}

TEST(Dictionaries, RepeatedKeysAndCase) {
    TPDFStructure pool;
    auto* d = PDFCast<TPDFDictionary>(pool.ParseObject("<< /A 1 /B 3 /A 2 >>"));
    ASSERT_NE(d, nullptr);
    // A repeated key keeps one entry, in the first key's place, holding the last value; SetValue
    // also replaces in place. Keys are case-sensitive, so /type does not answer Type.
    EXPECT_EQ(d->Count(), 2);
    EXPECT_EQ(d->GetInteger("A", 0), 2);
    EXPECT_EQ(d->EntryAt(0).Key->Text(), "A");
    d->SetValue("B", pool.NewNumeric(9));
    EXPECT_EQ(d->EntryAt(1).Key->Text(), "B");
    EXPECT_EQ(d->GetInteger("B", 0), 9);
    auto* t = PDFCast<TPDFDictionary>(pool.ParseObject("<< /type /Page >>"));
    EXPECT_EQ(t->GetValue("Type"), nullptr);
    EXPECT_EQ(t->GetInteger("Type", 7), 7);
}

TEST(Dictionaries, StopsAtBadKeyOrValue) {
    TPDFStructure pool;
    // Parsing stops at a key that is not a name and keeps the entries before it; a key with no
    // value before ">>" is dropped.
    auto* d = PDFCast<TPDFDictionary>(pool.ParseObject("<< /A 1 2 3 /B 4 >>"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Count(), 1);
    d = PDFCast<TPDFDictionary>(pool.ParseObject("<< /A 1 /B >>"));
    EXPECT_EQ(d->Count(), 1);
}

TEST(Nesting, DeepInputGivesNullNotACrash) {
    // A hundred thousand levels of nesting give Null, while a hundred levels still parse as an
    // array.
    for (const char* open : {"[", "<< /K "}) {
        std::string deep;
        for (int i = 0; i < 100000; ++i) deep += open;
        TPDFStructure pool;
        EXPECT_EQ(pool.ParseObject(deep)->Kind(), TPDFKind::Null) << open;
    }
    TPDFStructure pool;
    std::string ok(100, '[');
    ok += std::string(100, ']');
    EXPECT_EQ(pool.ParseObject(ok)->Kind(), TPDFKind::Array);
}

TEST(ToText, EveryKind) {
    TPDFStructure pool;
    auto* name = pool.NewName(std::string("A B#", 4));
    // Names escape space and # as #20 and #23. Literal strings escape parentheses and backslashes,
    // hex strings use upper case, and dictionaries write one entry per line.
    EXPECT_EQ(name->ToText(), "/A#20B#23");
    EXPECT_EQ(pool.NewString("a(b)\\")->ToText(), "(a\\(b\\)\\\\)");
    EXPECT_EQ(pool.NewString(std::string("\0\xFF", 2), true)->ToText(), "<00FF>");
    EXPECT_EQ(pool.NewNull()->ToText(), "null");
    EXPECT_EQ(pool.NewBoolean(true)->ToText(), "true");
    EXPECT_EQ(pool.NewReference(12, 0)->ToText(), "12 0 R");
    EXPECT_EQ(pool.NewDictionary()->ToText(), "<<\n>>\n");
    EXPECT_EQ(Text(pool, "<< /A [1 2 /N] /B << /C (x) >> >>"), "<<\n/A [ 1 2 /N ]\n/B <<\n/C (x)\n>>\n>>\n");
    EXPECT_EQ(Text(pool, "[]"), "[ ]");
    auto* s = pool.NewStream("hello");
    EXPECT_EQ(s->ToText(), "<<\n/Length 5\n>>\nstream\nhello\nendstream");
    // Long arrays break lines.
    std::string longArray = "[";
    // Sixty entries force line breaks; writing the reparsed text must give the same text.
    for (int i = 0; i < 60; ++i) longArray += " 1000";
    longArray += "]";
    std::string t = Text(pool, longArray);
    EXPECT_NE(t.find('\n'), std::string::npos);
    EXPECT_EQ(Text(pool, t), t); // round trip is stable
}

TEST(Rectangle, NormalisesCorners) {
    TPDFStructure pool;
    // Corners are reordered so that Left is below Right and Bottom below Top; fewer than four
    // entries, or a non-number among them, leave no rectangle.
    TPDFRectangle r(PDFCast<TPDFArray>(pool.ParseObject("[612 792 0 0]")));
    ASSERT_TRUE(r.HasArray());
    EXPECT_EQ(r.Left(), 0);
    EXPECT_EQ(r.Bottom(), 0);
    EXPECT_EQ(r.Right(), 612);
    EXPECT_EQ(r.Top(), 792);
    EXPECT_EQ(r.Width(), 612);
    EXPECT_FALSE(TPDFRectangle(PDFCast<TPDFArray>(pool.ParseObject("[0 0 612]"))).HasArray());
    EXPECT_FALSE(TPDFRectangle(PDFCast<TPDFArray>(pool.ParseObject("[0 0 612 /x]"))).HasArray());
}

TEST(Pool, SharedNamesAreReused) {
    TPDFStructure pool;
    // Listed names such as Type come back as one shared object that Remove keeps; an unlisted name
    // gets a new object on each call.
    auto* a = pool.NewSharedName("Type");
    auto* b = pool.NewSharedName("Type");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->Shared);
    auto* c = pool.NewSharedName("Unlisted");
    auto* d = pool.NewSharedName("Unlisted");
    EXPECT_NE(c, d);
    pool.Remove(a);
    EXPECT_TRUE(pool.Contains(a)); // shared names are kept
    // Part of a listed name is not a listed name.
    EXPECT_FALSE(TPDFStructure::IsSharedNameText("Med"));
}

TEST(Pool, KeepRules) {
    TPDFStructure pool;
    auto* outer = PDFCast<TPDFDictionary>(pool.ParseObject("<< /Inner << /X 1 >> >>"));
    auto* inner = outer->GetDictionary("Inner");
    ASSERT_NE(inner, nullptr);
    // Release and Remove drop an object only when no container holds it. Dropping a container
    // leaves its children in the pool, and DeleteItem both detaches an item and drops it.
    inner->Release(); // still held by outer: kept
    EXPECT_TRUE(pool.Contains(inner));
    outer->Release(); // nothing holds outer: removed; its children stay
    EXPECT_FALSE(pool.Contains(outer));
    EXPECT_TRUE(pool.Contains(inner));
    // Once the holder is gone the child can go.
    pool.Remove(inner);
    EXPECT_FALSE(pool.Contains(inner));

    auto* arr = pool.NewArray();
    auto* n = pool.NewNumeric(1);
    arr->Append(n);
    pool.Remove(n);
    EXPECT_TRUE(pool.Contains(n));
    arr->DeleteItem(0); // dropped and removed
    EXPECT_FALSE(pool.Contains(n));

    // A value held by two containers stays while either holds it.
    auto* shared = pool.NewNumeric(5);
    auto* d1 = pool.NewDictionary();
    auto* d2 = pool.NewDictionary();
    d1->SetValue("V", shared);
    d2->SetValue("V", shared);
    d1->RemoveKey("V");
    pool.Remove(shared);
    EXPECT_TRUE(pool.Contains(shared));
}

TEST(Pool, CopyFromSharesOrReparses) {
    TPDFStructure a, b;
    auto* src = PDFCast<TPDFDictionary>(a.ParseObject("<< /K [1 2] >>"));
    auto* same = a.NewDictionary();
    // Within one pool CopyFrom shares the value objects. From another pool it makes the values
    // anew in the destination pool and marks the copy Changed.
    same->CopyFrom(src);
    EXPECT_EQ(same->GetValue("K"), src->GetValue("K"));
    auto* other = b.NewDictionary();
    other->CopyFrom(src);
    ASSERT_NE(other->GetArray("K"), nullptr);
    EXPECT_NE(other->GetValue("K"), src->GetValue("K"));
    EXPECT_EQ(other->GetValue("K")->Owner(), &b);
    EXPECT_TRUE(other->Changed);
}

TEST(Pool, ResolveThroughEvent) {
    TPDFStructure pool;
    auto* target = pool.NewNumeric(42);
    pool.OnResolve = [&](const TPDFIndRef*, std::uint32_t n, std::uint32_t) -> TPDFObject* {
        return n == 5 ? target : nullptr;
    };
    auto* d = PDFCast<TPDFDictionary>(pool.ParseObject("<< /A 5 0 R /B 6 0 R >>"));
    // GetInteger follows 5 0 R through OnResolve to 42. An unresolved 6 0 R reads as nullptr
    // unless resolution is turned off, in which case the reference itself is returned.
    EXPECT_EQ(d->GetInteger("A", 0), 42);
    EXPECT_EQ(d->GetValue("B"), nullptr);
    EXPECT_NE(d->GetValue("B", false), nullptr);
    // A reference that resolves to itself does not loop.
    TPDFStructure loop;
    TPDFIndRef* self = loop.NewReference(1, 0);
    loop.OnResolve = [&](const TPDFIndRef*, std::uint32_t, std::uint32_t) -> TPDFObject* { return self; };
    EXPECT_EQ(PDFResolve(self), nullptr);
}

TEST(Streams, SetContentCompressesAndLength) {
    TPDFStructure pool;
    auto* s = pool.NewStream("");
    // Filter becomes FlateDecode and Length the compressed size, with 1000 identical bytes
    // shrinking below 100; plain SetContent removes Filter and sets Length 5.
    SetCompressedContent(*s, std::string(1000, 'a'));
    EXPECT_EQ(s->Dictionary()->GetName("Filter"), "FlateDecode");
    EXPECT_EQ(s->Dictionary()->GetInteger("Length", -1), static_cast<int>(s->RawData().size()));
    EXPECT_LT(s->RawData().size(), 100u);
    s->SetContent("plain");
    EXPECT_EQ(s->Dictionary()->GetValue("Filter"), nullptr);
    EXPECT_EQ(s->Dictionary()->GetInteger("Length", -1), 5);
}

TEST(PDFText, Conversions) {
    // Text starting FE FF is read as big-endian UTF-16: a lone high surrogate becomes U+FFFD, and
    // a trailing odd byte is padded with zero (42 gives U+4200). Without a marker, each byte maps
    // through a single-byte table, and unmapped bytes give U+FFFD. Writing uses single bytes when
    // every character fits, and FE FF UTF-16 otherwise.
    EXPECT_EQ(PDFTextToWide(std::string("\xFE\xFF\x00\x41\xD8\x00", 6)), u"A\uFFFD");
    EXPECT_EQ(PDFTextToWide(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)), u"\U0001F600");
    EXPECT_EQ(PDFTextToWide(std::string("\xFE\xFF\x00\x41\x42", 5)), u"A\u4200");
    EXPECT_EQ(PDFTextToWide(std::string("\xFE\xFF\xFF\xFE", 4)), u"\uFFFD");
    EXPECT_EQ(PDFTextToWide(std::string("\xFF\xFE\x41\x00", 4)), u"A");
    EXPECT_EQ(PDFTextToWide("\x80\x7F\xA0\xAD\xE9\x18"), u"\u2022\uFFFD\u20AC\uFFFD\u00E9\u02D8");
    EXPECT_EQ(WideToPDFText(u"caf\u00E9 \u2022"), "caf\xE9 \x80");
    EXPECT_EQ(WideToPDFText(u"\u4E2D"), std::string("\xFE\xFF\x4E\x2D", 4));
    EXPECT_EQ(WideToPDFText(u""), "");
    for (int i = 0; i < 256; ++i) {
        std::string one(1, static_cast<char>(i));
        TPDFWide w = PDFTextToWide(one);
        if (w[0] != 0xFFFD) {
            EXPECT_EQ(WideToPDFText(w), one) << i;
        }
    }
}
