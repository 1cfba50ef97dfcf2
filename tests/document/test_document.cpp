/*
 * Loads small files built by TPdfBuilder through TPDFDocument::LoadDocument and checks how
 * headers, classic tables, cross-reference streams, object streams, self-references, generations,
 * linearization and optional content are read. Most tests start from TPdfBuilder::Minimal, replace
 * or add objects with Set, move some into an object stream with Compress, then build with
 * BuildTable or BuildXRefStream. Several tests edit the built bytes to plant one fault before
 * loading. The helpers below load with an empty default password and read a string object by
 * number.
 */
#include "document/VarnelPDFLibraryDocument.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

// The file is taken by value so it can be moved into LoadDocument.
LoadOutcome Load(TPDFDocument& doc, std::string file, const TPDFWide& password = u"") {
    return doc.LoadDocument(std::move(file), password);
}

std::string StringOf(TPDFDocument& doc, std::uint32_t n) {
    auto* s = PDFCast<TPDFString>(doc.GetObjectByNumber(n));
    return s ? s->Bytes() : std::string("<none>");
}

} // namespace

TEST(Load, MinimalTableAndXRefStream) {
    // The same checks run on the classic-table build and on a build whose cross-reference stream
    // is object 5, so both reading paths must give the same document.
    for (bool stream : {false, true}) {
        TPdfBuilder b = TPdfBuilder::Minimal();
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, stream ? b.BuildXRefStream(5) : b.BuildTable()), LoadOutcome::Loaded);
        EXPECT_EQ(doc.Version(), "1.4");
        // Neither build needs repair, so Repaired must stay false.
        EXPECT_FALSE(doc.Repaired());
        ASSERT_NE(doc.PageTreeRoot(), nullptr);
        EXPECT_EQ(doc.PageTreeRoot()->GetInteger("Count", 0), 1);
        auto* content = PDFCast<TPDFStream>(doc.GetObjectByNumber(4));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->RawData(), "0 0 m 100 100 l S");
        // The trailer keeps its keys, minus the chain's own.
        EXPECT_EQ(doc.Trailer()->GetValue("Prev", false), nullptr);
        // /W belongs to a cross-reference stream's own dictionary, so it must not show up in the
        // trailer either.
        EXPECT_EQ(doc.Trailer()->GetValue("W", false), nullptr);
    }
}

TEST(Load, HeaderRules) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    std::string good = b.BuildTable();
    // Each case edits the good build: "two dots" swaps its first eight bytes, the "%PDF-1.4"
    // header, for "%PDF-1.4.2", and "no header" drops its first nine bytes; leading junk is
    // skipped, the other three are unreadable.
    struct Case {
        const char* name;
        std::string file;
        LoadOutcome outcome;
    } cases[] = {
        {"junk before header", std::string(100, 'j') + good, LoadOutcome::Loaded},
        {"two dots", "%PDF-1.4.2" + good.substr(8), LoadOutcome::Unreadable},
        {"no header", good.substr(9), LoadOutcome::Unreadable},
        {"empty", "", LoadOutcome::Unreadable},
    };
    for (auto& c : cases) {
        TPDFDocument doc;
        EXPECT_EQ(Load(doc, c.file), c.outcome) << c.name;
    }
    // A PostScript first line that holds "PDF-1.3" after "%!PS-Adobe-3.0" still loads, and the
    // version is read from it.
    TPdfBuilder ps = TPdfBuilder::Minimal();
    ps.Header = "%!PS-Adobe-3.0 PDF-1.3\n";
    TPDFDocument doc;
    EXPECT_EQ(Load(doc, ps.BuildTable()), LoadOutcome::Loaded);
    EXPECT_EQ(doc.Version(), "1.3");
}

TEST(Load, ObjectStreamsAndTheirFaults) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "(five)");
    b.Set(7, "(seven)");
    // Objects 5 and 7 go into object stream 6; the cross-reference stream built below is object 8.
    b.Compress(5, 6);
    b.Compress(7, 6);
    std::string file = b.BuildXRefStream(8);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, file), LoadOutcome::Loaded);
    EXPECT_EQ(StringOf(doc, 5), "five");
    EXPECT_EQ(StringOf(doc, 7), "seven");

    // The index of the object stream names another number: the object reads as null.
    std::string wrong = file;
    // "5 0 7 " is the start of the object stream's index, where object 5 sits at offset 0 and
    // object 7 is named next; writing 9 over the 5 makes the index name object 9 instead.
    std::size_t at = wrong.find("5 0 7 ");
    ASSERT_NE(at, std::string::npos);
    wrong[at] = '9';
    TPDFDocument doc2;
    ASSERT_EQ(Load(doc2, wrong), LoadOutcome::Loaded);
    // The index no longer lists 5, so it reads as null, while 7 is still found through its own
    // index pair.
    EXPECT_EQ(doc2.GetObjectByNumber(5)->Kind(), TPDFKind::Null);
    EXPECT_EQ(StringOf(doc2, 7), "seven");
}

TEST(Load, SelfReferencesDoNotRecurse) {
    // A stream whose /Length is its own object, and an object stream containing itself.
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "<< /Length 5 0 R >>\nstream\nhello\nendstream");
    b.Set(6, "(in six)");
    // Object 6 is put into object stream 6, which is itself; loading must not recurse, and 6 reads
    // as null.
    b.Compress(6, 6);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.BuildXRefStream(8)), LoadOutcome::Loaded);
    // The nested request for /Length answers null: the data is found by "endstream".
    auto* five = PDFCast<TPDFStream>(doc.GetObjectByNumber(5));
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->RawData(), "hello");
    EXPECT_EQ(doc.GetObjectByNumber(6)->Kind(), TPDFKind::Null);
}

TEST(Load, GenerationsAreNotCompared) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(12, "(twelve)");
    // The reference names generation 5, while the table writes object 12 with generation 00000,
    // yet it still resolves to "twelve": lookup goes by number alone.
    b.Set(13, "<< /R 12 5 R >>");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.BuildTable()), LoadOutcome::Loaded);
    auto* d = PDFCast<TPDFDictionary>(doc.GetObjectByNumber(13));
    ASSERT_NE(d, nullptr);
    auto* s = PDFCast<TPDFString>(d->GetValue("R"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Bytes(), "twelve");
}

TEST(Load, WrongPagesTypeFindsLastPagesNode) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    // The catalog's /Pages names object 3 rather than the minimal build's Pages node, yet the root
    // found is object 2.
    b.Set(1, "<< /Type /Catalog /Pages 3 0 R >>");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.BuildTable()), LoadOutcome::Loaded);
    EXPECT_EQ(doc.PageTreeRoot()->ObjNumber, 2u);
}

TEST(Load, MissingObjectsReadAsNull) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "(five)");
    std::string file = b.BuildTable();
    // Point entry 5 at object 1.
    char e5[32], e1[32];
    // A table entry is 18 bytes (ten-digit offset, space, five-digit generation, space, n), so
    // replacing 18 bytes swaps entry 5's offset for object 1's.
    std::snprintf(e5, sizeof e5, "%010lld 00000 n", static_cast<long long>(b.Offsets[5]));
    std::snprintf(e1, sizeof e1, "%010lld 00000 n", static_cast<long long>(b.Offsets[1]));
    file.replace(file.find(e5), 18, e1);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, file), LoadOutcome::Loaded);
    // Entry 5 now leads to an object with another number: 5 reads as a null object and its record
    // is marked Missing, while 99, never in the table, has no record at all.
    EXPECT_EQ(doc.GetObjectByNumber(5)->Kind(), TPDFKind::Null);
    EXPECT_TRUE(doc.ObjectByNumber(5)->Missing);
    EXPECT_EQ(doc.ObjectByNumber(99), nullptr);
}

TEST(Load, EqualOffsetsListLowerNumberFirst) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "(five)");
    b.Set(6, "(six)");
    std::string file = b.BuildTable();
    // Entry 6 points at object 5's offset.
    char e5[32];
    std::snprintf(e5, sizeof e5, "%010lld 00000 n", static_cast<long long>(b.Offsets[5]));
    char e6[32];
    std::snprintf(e6, sizeof e6, "%010lld 00000 n", static_cast<long long>(b.Offsets[6]));
    // Entry 6 now carries object 5's offset; Objects() lists both records at that offset, the
    // lower number first.
    file.replace(file.find(e6), 18, e5);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, file), LoadOutcome::Loaded);
    std::vector<std::uint32_t> order;
    for (auto& o : doc.Objects())
        if (o->Offset == b.Offsets[5]) order.push_back(o->Number);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 6}));
}

TEST(Load, FastViewDictionaryIsEmptied) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    TPdfBuilder lin;
    // lin starts as a copy of b; object 1 then becomes a linearization dictionary and the catalog
    // moves to object 9.
    lin = b;
    lin.Set(1, "<< /Linearized 1 /L 1000 >>");
    lin.Set(9, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string file = lin.BuildTable();
    // "/Root 1 0 R" is 11 bytes; pointing the trailer at 9 leaves object 1 as the linearization
    // dictionary only.
    file.replace(file.find("/Root 1 0 R"), 11, "/Root 9 0 R");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, file), LoadOutcome::Loaded);
    EXPECT_TRUE(doc.FastView());
    // Once loaded, FastView is reported and the linearization dictionary has no keys left.
    EXPECT_EQ(PDFCast<TPDFDictionary>(doc.GetObjectByNumber(1))->Count(), 0);
}

TEST(Document, BlankDocument) {
    TPDFDocument doc;
    doc.NewBlankDocument();
    EXPECT_EQ(doc.Version(), "1.4");
    auto* root = doc.PageTreeRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetInteger("Count", 0), 1);
    auto* kids = root->GetArray("Kids");
    ASSERT_NE(kids, nullptr);
    auto* page = PDFCast<TPDFDictionary>(kids->ResolvedItem(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetText("MediaBox"), "[ 0 0 612 792 ]");
    auto* id = doc.Trailer()->GetArray("ID");
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->Count(), 2);
    // Both /ID entries must be the same 16-byte string.
    EXPECT_EQ(id->Item(0), id->Item(1));
    EXPECT_EQ(PDFCast<TPDFString>(id->Item(0))->Bytes().size(), 16u);
    // The title given in UTF-16 with é comes back as the single byte 0xE9, four bytes in all.
    doc.SetInfoEntry("Title", u"Caf\u00e9");
    EXPECT_EQ(doc.InfoEntryBytes("Title"), "Caf\xE9");
}

TEST(Document, OptionalContentStates) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R 7 0 R] /D << /OFF [6 0 R 7 0 R] "
             "/AS [<< /Event /Print /OCGs [8 0 R] >>] >> >> >>");
    b.Set(5, "<< /Type /OCG /Name (a) >>");
    b.Set(6, "<< /Type /OCG /Name (b) >>");
    b.Set(7, "<< /Type /OCG /Name (c) >>");
    b.Set(8, "<< /Type /OCG /Name (c) >>");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.BuildTable()), LoadOutcome::Loaded);
    // One pair per /OCGs entry, in /OCGs order, with the on state second; the default /OFF turns
    // off 6 and 7, the second and third.
    auto view = doc.OptionalContentStates("View");
    ASSERT_EQ(view.size(), 3u);
    EXPECT_TRUE(view[0].second);
    EXPECT_FALSE(view[1].second);
    EXPECT_FALSE(view[2].second);
    auto print = doc.OptionalContentStates("Print");
    // The Print /AS names object 8, which is not in /OCGs but has the same /Name as 7, and the
    // third Print state, that of 7, reads on.
    EXPECT_TRUE(print[2].second); // shown by the usage application
}
