/*
 * Exercises page-tree lookup and page preparation on small documents built in memory. The areas
 * covered are finding the nth page by walking /Kids and skipping branches by /Count, mending
 * broken kid entries into blank pages within a limit, and stopping on cycles and excessive depth.
 * Further tests cover inherited attributes (/MediaBox, /Rotate, page boxes, /Resources), /Contents
 * preparation for drawing, and LoadPage. Each test builds a file through TTreeFile and queries the
 * tree that PageTreeOf returns. Lookups move the tree's current page and parent, so several tests
 * check state after an ordered sequence of calls. Tests that lower PDFLimits values hold a
 * TLimitGuard while they run.
 */
#include "support/LimitsGuard.h"
#include "document/VarnelPDFLibraryDocument.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

// A document whose catalog is object 1 and root /Pages object 2, with the given objects.
struct TTreeFile {
    TPDFDocument Doc;
    explicit TTreeFile(const std::map<int, std::string>& objects) {
        TPdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        for (auto& [n, body] : objects) b.Set(n, body);
        // A failed load is an EXPECT, not an ASSERT, so the test body still runs and reports its
        // own failures.
        EXPECT_EQ(Doc.LoadDocument(b.BuildTable(), u""), LoadOutcome::Loaded);
    }
    TPDFPageTree& Tree() { return *PageTreeOf(Doc); }
    // Object number of the page found for n, 0 when none.
    std::uint32_t PageNumberOf(int n) {
        // Page numbers are 1-based here: n = 1 gives the first page, and 0 or anything past the
        // last page gives null, which becomes 0.
        TPDFDictionary* d = Tree().FindPage(n);
        return d ? d->ObjNumber : 0;
    }
};

using TLimitGuard = corvane::testing::TLimitsGuard;

} // namespace

TEST(PageLookup, FlatTreeFindsKidsDirectly) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4, "<< /Type /Page /Parent 2 0 R >>"},
                 {5, "<< /Type /Page /Parent 2 0 R >>"}});
    EXPECT_EQ(f.Tree().PageCountOfTree(), 3);
    // In a flat tree page n is simply the nth kid: page 1 is object 3 and page 3 is object 5.
    EXPECT_EQ(f.PageNumberOf(1), 3u);
    EXPECT_EQ(f.PageNumberOf(3), 5u);
    // Out-of-range numbers on either side (0, and 4 against /Count 3) find nothing rather than
    // clamping.
    EXPECT_EQ(f.PageNumberOf(0), 0u);
    EXPECT_EQ(f.PageNumberOf(4), 0u);
    // When every page hangs directly under the root, the current parent after a lookup is the root
    // itself.
    EXPECT_EQ(f.Tree().CurrentParent(), f.Tree().Root());
    TPDFStructure& pool = f.Doc.Pool();
    // The reverse lookup matches both object and generation: 4 0 R is the second kid, giving 2,
    // while 4 1 R matches no kid and gives 0.
    EXPECT_EQ(f.Tree().PageNumberOfObject(pool.NewReference(4, 0)), 2);
    EXPECT_EQ(f.Tree().PageNumberOfObject(pool.NewReference(4, 1)), 0);
    ASSERT_NE(f.Tree().PageReference(2), nullptr);
    // PageReference returns the kid's indirect reference itself, so its target is the page's
    // object number.
    EXPECT_EQ(f.Tree().PageReference(2)->TargetNumber, 4u);
}

TEST(PageLookup, TwoLevelTreeSkipsBranchesByCount) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 >>"},
                 {3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>"},
                 {4, "<< /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 >>"}, // no /Type: a /Pages node
                 {5, "<< /Type /Page /Parent 3 0 R >>"},
                 {6, "<< /Type /Page /Parent 3 0 R >>"},
                 {7, "<< /Type /Page /Parent 3 0 R >>"},
                 {8, "<< /Type /Page /Parent 4 0 R >>"},
                 {9, "<< /Type /Page /Parent 4 0 R >>"}});
    // Page 4 lies past the whole first branch: its /Count 3 is skipped, leaving 4 - 3 = 1, the
    // first kid of node 4, which is object 8.
    EXPECT_EQ(f.PageNumberOf(4), 8u);
    // The walk leaves the /Pages node that holds the found page as the current parent. Node 4
    // qualifies even though it has no /Type, because it has /Kids.
    EXPECT_EQ(f.Tree().CurrentParent()->ObjNumber, 4u);
    // Page 5 is 5 - 3 = 2 in node 4, so its second kid, object 9.
    EXPECT_EQ(f.PageNumberOf(5), 9u);
    // Going back into the first branch after a lookup in the second still works: page 3 is the
    // third kid of node 3, object 7.
    EXPECT_EQ(f.PageNumberOf(3), 7u);
    EXPECT_EQ(f.Tree().PageReference(4)->TargetNumber, 8u);
}

TEST(PageLookup, DirectKidIsSkippedAndNotCounted) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R 4 0 R] /Count 2 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4, "<< /Type /Page /Parent 2 0 R >>"}});
    // The inline dictionary is not an indirect reference, so it is neither returned nor counted.
    // Page 1 is therefore object 3 and page 2 object 4, which agrees with /Count 2.
    EXPECT_EQ(f.PageNumberOf(1), 3u);
    EXPECT_EQ(f.PageNumberOf(2), 4u);
}

TEST(PageLookup, MissingKidBecomesBlankLetterPage) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R 40 0 R 4 0 R] /Count 3 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4, "<< /Type /Page /Parent 2 0 R >>"}});
    // Page 3 is looked up first: the walk passes the broken entry and mends it. The blank
    // page counts at once, so numbers stay the same for every later lookup.
    EXPECT_EQ(f.PageNumberOf(3), 4u);
    // The root's /Kids array, whose middle entry pointed at the missing object 40 before the walk.
    auto* kids = f.Tree().Root()->GetArray("Kids");
    ASSERT_NE(f.Tree().FindPage(2), nullptr);
    // The page found for 2 is exactly what the middle /Kids entry now resolves to, so the mend was
    // made in place in the array.
    EXPECT_EQ(f.Tree().FindPage(2), PDFCast<TPDFDictionary>(kids->ResolvedItem(1)));
    EXPECT_EQ(f.PageNumberOf(3), 4u);
    // The reference handed out for page 2 targets the blank page's object number, not the missing
    // object 40.
    EXPECT_EQ(f.Tree().PageReference(2)->TargetNumber, kids->ResolvedItem(1)->ObjNumber);
    auto* blank = PDFCast<TPDFDictionary>(kids->ResolvedItem(1));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetName("Type"), "Page");
    // A default of -1 would show up if /Rotate were absent, so 0 proves the blank page carries an
    // explicit /Rotate 0.
    EXPECT_EQ(blank->GetInteger("Rotate", -1), 0);
    // The blank page gets US Letter boxes, 612 by 792 points, for both /MediaBox and /CropBox.
    EXPECT_EQ(blank->GetValue("MediaBox")->ToText(), "[ 0 0 612 792 ]");
    EXPECT_EQ(blank->GetValue("CropBox")->ToText(), "[ 0 0 612 792 ]");
    // The blank page's /Parent leads back to the root, the node whose /Kids held the broken entry.
    EXPECT_EQ(PDFResolve(blank->GetValue("Parent", false)), f.Tree().Root());
    // One broken entry gives exactly one page diagnostic, even after three lookups passed over it.
    EXPECT_EQ(f.Doc.Diagnostics().CountOf(TPDFDiagnostic::Kind::Page), 1u);
}

TEST(PageLookup, BrokenOrUntypedOnlyPageIsFoundOnFirstLookup) {
    struct Case {
        const char* kid;
        bool mended;
    } cases[] = {
        {"42", true},                                      // not a dictionary: a blank page at once
        {"<< << /Type /Page >> >>", false},                // malformed: parses as an untyped dictionary
        {"<< /MediaBox [0 0 612 792] >>", false},          // no /Type, no /Kids: a page
        {"<< /Type /Annot /MediaBox [0 0 9 9] >>", false}, // another /Type: passed over
    };
    for (auto& c : cases) {
        TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, c.kid}});
        // Only the /Annot case has a different /Type, so it is the only kid not taken as a page.
        const bool other = std::string(c.kid).find("Annot") != std::string::npos;
        // No LoadPage call is made, so the expected 1 shows that the tree starts on the first page
        // it finds, and stays at 0 when it finds none.
        EXPECT_EQ(f.Tree().CurrentPageNumber(), other ? 0 : 1) << c.kid;
        // The width is 612 in all four cases: the mended blank page and the page with the explicit
        // box both have it, and the others fall back to it.
        EXPECT_DOUBLE_EQ(f.Tree().PageWidthPoints(), 612) << c.kid;
        // Only the non-dictionary kid is mended and logged. The malformed and untyped dictionaries
        // are used as pages as they stand.
        EXPECT_EQ(f.Doc.Diagnostics().CountOf(TPDFDiagnostic::Kind::Page), c.mended ? 1u : 0u) << c.kid;
    }
}

TEST(PageLookup, MendingIsBounded) {
    TLimitGuard guard;
    // Only two mends are allowed in this document.
    PDFLimits().MaxPageTreeMends = 2;
    // Five broken entries: two become pages, the rest are passed over.
    TTreeFile f({{2, "<< /Type /Pages /Kids [50 0 R 51 0 R 52 0 R 53 0 R 54 0 R 3 0 R] /Count 6 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R >>"}});
    // Page 2 exists, so both allowed mends produced pages.
    EXPECT_NE(f.Tree().FindPage(2), nullptr);
    // The two blank pages are pages 1 and 2, and the three broken entries beyond the limit are
    // skipped without counting. Object 3 is therefore page 3.
    EXPECT_EQ(f.PageNumberOf(3), 3u);
    // No page 4 exists, although /Count claims 6.
    EXPECT_EQ(f.PageNumberOf(4), 0u);
}

TEST(PageLookup, RootThatIsAPageIsTheOnlyPage) {
    TTreeFile f({{2, "<< /Type /Page /MediaBox [0 0 200 100] >>"}});
    EXPECT_EQ(f.Tree().PageCountOfTree(), 1);
    EXPECT_EQ(f.PageNumberOf(1), 2u);
    // A root that is itself a page gives exactly one page, so page 2 is out of range.
    EXPECT_EQ(f.PageNumberOf(2), 0u);
    EXPECT_EQ(f.Tree().CurrentPageNumber(), 1);
    // The width comes from the root page's own /MediaBox: 200 - 0.
    EXPECT_DOUBLE_EQ(f.Tree().PageWidthPoints(), 200);
}

TEST(PageLookup, CountRules) {
    struct Case {
        const char* count;
        int pages;
    } cases[] = {{"-5", 0}, {"/Two", 0}, {"2", 2}, {"2.4", 2}, {"2147483647", -1}, {"99999999999999", -1}};
    for (auto& c : cases) {
        // Four objects in the file: a /Count far beyond that cannot be real (-1: bounded by them).
        TTreeFile f({{2, std::string("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count ") + c.count + " >>"},
                     {3, "<< /Type /Page /Parent 2 0 R >>"},
                     {4, "<< /Type /Page /Parent 2 0 R >>"}});
        // The expected cap is the file's four objects plus MaxPageTreeMends, the most blank pages
        // mending could add.
        const int bound = 4 + PDFLimits().MaxPageTreeMends;
        EXPECT_EQ(f.Tree().PageCountOfTree(), c.pages < 0 ? bound : c.pages) << c.count;
        // Numbers beyond the real pages resolve to none.
        EXPECT_EQ(f.PageNumberOf(3), 0u) << c.count;
    }
}

TEST(PageLookup, CyclicKidsEndWithoutAPage) {
    // Node 3 lists itself: the walk must not loop.
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 3 >>"},
                 {3, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 3 >>"},
                 {4, "<< /Type /Page /Parent 3 0 R >>"}});
    // The walk enters node 3 and meets node 3 again as its first kid. It gives up without a page,
    // even though object 4 is a real page behind it.
    EXPECT_EQ(f.PageNumberOf(1), 0u);
    EXPECT_EQ(f.PageNumberOf(2), 0u);
    // The cycle must be reported at least once; the exact number of diagnostics is left open.
    EXPECT_GE(f.Doc.Diagnostics().CountOf(TPDFDiagnostic::Kind::Page), 1u);
}

TEST(PageLookup, DepthBeyondTheLimitEndsWithoutAPage) {
    TLimitGuard guard;
    PDFLimits().MaxPageTreeDepth = 8;
    // Builds depth /Pages nodes as objects 2 to depth + 1, each with the next object as its only
    // kid, and ends with a page at object 2 + depth.
    auto chain = [](int depth) {
        std::map<int, std::string> objects;
        for (int i = 0; i < depth; ++i)
            objects[2 + i] = "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>";
        objects[2 + depth] = "<< /Type /Page >>";
        return objects;
    };
    TTreeFile shallow(chain(8));
    // Eight levels are within the limit of 8, so page 1 is found at object 2 + 8 = 10.
    EXPECT_EQ(shallow.PageNumberOf(1), 10u);
    TTreeFile deep(chain(10));
    // Ten levels exceed the limit, so the lookup ends without a page instead of descending
    // further.
    EXPECT_EQ(deep.PageNumberOf(1), 0u);
}

TEST(PageLookup, MillionNestedNodesNeitherOverflowNorHang) {
    // The nodes are written once with a table; only the walked ones are parsed.
    const int depth = 1000000;
    std::string out = "%PDF-1.4\n";
    // One slot per object number, 0 to depth + 2. Slot 0 stays unused because object 0 is the
    // free-list head.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(depth) + 3, 0);
    offsets[1] = out.size();
    out += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    // Nodes 2 to depth + 1 each have one kid, n + 1, and no /Type. Node 2 names itself as /Parent,
    // and each later node names n - 1.
    for (int n = 2; n < depth + 2; ++n) {
        offsets[static_cast<std::size_t>(n)] = out.size();
        out += std::to_string(n) + " 0 obj<</Kids[" + std::to_string(n + 1) + " 0 R]/Count 1/Parent " +
               std::to_string(n == 2 ? 2 : n - 1) + " 0 R>>endobj\n";
    }
    offsets[static_cast<std::size_t>(depth) + 2] = out.size();
    // The only page is object depth + 2, under the deepest node.
    out += std::to_string(depth + 2) + " 0 obj<</Type/Page/Parent " + std::to_string(depth + 1) + " 0 R>>endobj\n";
    std::size_t xref = out.size();
    // A single subsection covering objects 0 to depth + 2, with object 0 written as the usual free
    // entry.
    out += "xref\n0 " + std::to_string(depth + 3) + "\n0000000000 65535 f \n";
    char line[32];
    for (int n = 1; n < depth + 3; ++n) {
        // Each entry is a 10-digit byte offset, generation 00000 and n, padded to the fixed
        // 20-byte width.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(n)]);
        out += line;
    }
    out += "trailer << /Size " + std::to_string(depth + 3) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(std::move(out), u""), LoadOutcome::Loaded);
    TPDFPageTree& tree = *PageTreeOf(doc);
    // The root's /Count 1 is taken as given; no counting walk of the million nodes happens.
    EXPECT_EQ(tree.PageCountOfTree(), 1);
    // The walk hits the depth limit long before the page, so page 1 is not found and no page
    // becomes current.
    EXPECT_EQ(tree.FindPage(1), nullptr);
    EXPECT_EQ(tree.CurrentPageNumber(), 0);
    // The deepest page's /Parent chain is a million long: the inherited lookup stops early.
    auto* page = PDFCast<TPDFDictionary>(doc.GetObjectByNumber(static_cast<std::uint32_t>(depth) + 2));
    ASSERT_NE(page, nullptr);
    // The upward /Parent walk must also stop early. It returns null here because no node it
    // reaches has a /MediaBox.
    EXPECT_EQ(TPDFPageTree::InheritedAttribute(page, "MediaBox"), nullptr);
}

TEST(PageAttributes, InheritedLookupStopsAtParentCycles) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                 {3, "<< /Type /Page /Parent 4 0 R >>"},
                 {4, "<< /Type /Pages /Parent 5 0 R /Rotate 90 >>"},
                 {5, "<< /Type /Pages /Parent 4 0 R >>"}});
    auto* page = f.Tree().FindPage(1);
    ASSERT_NE(page, nullptr);
    // Nodes 4 and 5 name each other as /Parent. With no /MediaBox anywhere, the search ends at the
    // cycle with null instead of looping.
    EXPECT_EQ(TPDFPageTree::InheritedAttribute(page, "MediaBox"), nullptr);
    // /Rotate 90 sits on the first ancestor, so it is found before the cycle is reached.
    EXPECT_EQ(TPDFPageTree::PageRotation(page), 90);
}

TEST(PageAttributes, InheritedMediaBoxAndRotate) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 /MediaBox [0 0 595 842] /Rotate 180 >>"},
                 {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate -90 >>"},
                 {4, "<< /Type /Page /Parent 3 0 R >>"},
                 {5, "<< /Type /Page /Parent 3 0 R /MediaBox [10 20 110 220] /Rotate 0 >>"}});
    TPDFPageTree& t = f.Tree();
    // Page 1 (object 4) has no entries of its own. /MediaBox comes from the root, 595 by 842.
    // /Rotate comes from the nearest ancestor, node 3: -90 reduces to 270, hiding the root's 180.
    t.LoadPage(1);
    EXPECT_DOUBLE_EQ(t.PageWidthPoints(), 595);
    EXPECT_DOUBLE_EQ(t.PageHeightPoints(), 842);
    EXPECT_EQ(TPDFPageTree::PageRotation(t.CurrentPage()), 270);
    // Page 2 has its own values: 110 - 10 = 100 wide, 220 - 20 = 200 high, and its /Rotate 0
    // overrides both ancestors.
    t.LoadPage(2);
    EXPECT_DOUBLE_EQ(t.PageWidthPoints(), 100);
    EXPECT_DOUBLE_EQ(t.PageHeightPoints(), 200);
    EXPECT_EQ(TPDFPageTree::PageRotation(t.CurrentPage()), 0);
}

TEST(PageAttributes, MediaBoxSizes) {
    struct Case {
        const char* box; // the page's /MediaBox entry, or empty
        double w, h;
        bool empty;
        const char* written; // the page's /MediaBox afterwards
    } cases[] = {
        {"", 612, 792, false, "[ 0 0 612 792 ]"},
        {"/MediaBox [612 792 0 0]", 612, 792, false, "[ 612 792 0 0 ]"},
        {"/MediaBox [0 0 (x) 100]", 0, 100, true, "[ 0 0 (x) 100 ]"},
        {"/MediaBox [5 5 5 300]", 0, 295, true, "[ 5 5 5 300 ]"},
        {"/MediaBox [0 0 200]", 200, 0, true, "[ 0 0 200 ]"},
    };
    // In the first case the page has no box, so the Letter default is used and written onto the
    // page. Reversed corners still measure 612 by 792 and are kept as written. A non-numeric
    // corner gives width 0. Equal x values (5 and 5) give width 0 and height 300 - 5 = 295. A
    // three-number box has no height. Any zero side makes the size empty.
    for (auto& c : cases) {
        TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, std::string("<< /Type /Page /Parent 2 0 R ") + c.box + " >>"}});
        TPDFPageTree& t = f.Tree();
        // ASSERT, so the size checks never run against a missing page.
        ASSERT_EQ(t.CurrentPageNumber(), 1) << c.box;
        EXPECT_DOUBLE_EQ(t.PageWidthPoints(), c.w) << c.box;
        EXPECT_DOUBLE_EQ(t.PageHeightPoints(), c.h) << c.box;
        EXPECT_EQ(t.PageSizeIsEmpty(), c.empty) << c.box;
        // An existing box, even a malformed one, is left exactly as written. Only an absent box
        // gets the default stored.
        EXPECT_EQ(t.CurrentPage()->GetValue("MediaBox")->ToText(), c.written) << c.box;
    }
}

TEST(PageAttributes, RootMediaBoxWhenTheChainHasNone) {
    // The page's /Parent does not lead to the root: the root's box still applies.
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>"},
                 {3, "<< /Type /Page >>"}});
    // The page has no /Parent, yet the root's 300 by 400 box is used.
    EXPECT_DOUBLE_EQ(f.Tree().PageWidthPoints(), 300);
    EXPECT_DOUBLE_EQ(f.Tree().PageHeightPoints(), 400);
    // The root's box is also copied onto the page.
    EXPECT_EQ(f.Tree().CurrentPage()->GetValue("MediaBox")->ToText(), "[ 0 0 300 400 ]");
}

TEST(PageAttributes, RotationReduction) {
    struct Case {
        const char* rotate;
        int expected;
    } cases[] = {{"90", 90}, {"-90", 270}, {"450", 90}, {"45", 0}, {"180", 180}, {"-180", 180},
                 {"/Ninety", 0}, {"270", 270}, {"1e30", 0}};
    for (auto& c : cases) {
        TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, std::string("<< /Type /Page /Parent 2 0 R /Rotate ") + c.rotate + " >>"}});
        EXPECT_EQ(TPDFPageTree::PageRotation(f.Tree().CurrentPage()), c.expected) << c.rotate;
    }
}

TEST(PageAttributes, PageBoxesAndFallbacks) {
    struct Case {
        const char* entries;
        int index;
        TPDFPageBox box;
    } cases[] = {
        {"/MediaBox [0 0 612 792] /CropBox [-10 -10 700 900]", 2, {-10, -10, 700, 900}},
        {"/MediaBox [0 0 612 792] /CropBox [300 400 10 20]", 2, {10, 20, 300, 400}},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 300 400]", 1, {0, 0, 612, 792}},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 300 400]", 4, {10, 20, 300, 400}},
        {"/MediaBox [0 0 612 792] /TrimBox [1 2 3 4]", 4, {1, 2, 3, 4}},
        {"/MediaBox [0 0 500 500] /ArtBox [1 2 3]", 5, {0, 0, 500, 500}},
        {"/MediaBox [0 0 500 500] /CropBox [1 2 3 /x]", 2, {0, 0, 500, 500}},
        {"", 2, {0, 0, 612, 792}},
        {"/MediaBox [300 300 300 700]", 2, {300, 300, 300, 700}},
        {"/MediaBox [0 0 100 100]", 9, {0, 0, 100, 100}},
    };
    for (auto& c : cases) {
        // The root's /CropBox 7 is not an array, so it never supplies a box to the page.
        TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /CropBox 7 >>"},
                     {3, std::string("<< /Type /Page /Parent 2 0 R ") + c.entries + " >>"}});
        TPDFPageBox b = TPDFPageTree::PageBox(f.Tree().CurrentPage(), c.index);
        EXPECT_DOUBLE_EQ(b.X1, c.box.X1) << c.entries;
        EXPECT_DOUBLE_EQ(b.Y1, c.box.Y1) << c.entries;
        EXPECT_DOUBLE_EQ(b.X2, c.box.X2) << c.entries;
        EXPECT_DOUBLE_EQ(b.Y2, c.box.Y2) << c.entries;
    }
}

TEST(PageAttributes, ResolverForObjectsOutsideADocument) {
    // A bare pool (as the direct-access reader has): references go through the given resolver.
    TPDFStructure pool;
    auto* parent = PDFCast<TPDFDictionary>(pool.ParseObject("<< /MediaBox 5 0 R /Rotate 90 >>"));
    auto* box = pool.ParseObject("[0 0 200 300]");
    auto* page = PDFCast<TPDFDictionary>(pool.ParseObject("<< /Parent 4 0 R >>"));
    // Stands in for a document's object table: 4 gives the parent dictionary, 5 gives the box
    // array, and anything else gives null.
    TPDFResolver resolver = [&](const TPDFIndRef* ref) -> TPDFObject* {
        return ref->TargetNumber == 4 ? static_cast<TPDFObject*>(parent) : ref->TargetNumber == 5 ? box : nullptr;
    };
    // Two references are followed through the resolver: /Parent 4 0 R, then the parent's /MediaBox
    // 5 0 R. The result is a box 200 by 300.
    TPDFPageBox b = TPDFPageTree::PageBox(page, 1, &resolver);
    EXPECT_DOUBLE_EQ(b.X2, 200);
    EXPECT_DOUBLE_EQ(b.Y2, 300);
    EXPECT_EQ(TPDFPageTree::PageRotation(page, &resolver), 90);
    // Without a resolver, /Parent 4 0 R cannot be followed, so no /Rotate is found and the result
    // is 0.
    EXPECT_EQ(TPDFPageTree::PageRotation(page), 0);
}

TEST(PageContents, SingleStreamGainsOneLibraryStream) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                 {4, TPdfBuilder::Stream("", "0 0 m 10 10 l S")}});
    TPDFPageTree& t = f.Tree();
    // A single /Contents reference is turned into an array.
    auto* contents = t.CurrentPage()->GetArray("Contents");
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->Count(), 2);
    // The page's own stream stays first and keeps its original reference.
    EXPECT_EQ(contents->Item(0)->ToText(), "4 0 R");
    auto* mine = PDFCast<TPDFStream>(contents->ResolvedItem(1));
    ASSERT_NE(mine, nullptr);
    // The appended stream carries the same /LC name that the library-stream test later in this
    // file starts with.
    EXPECT_EQ(mine->Dictionary()->GetName("LC"), "xLVN");
    EXPECT_EQ(t.ContentStreams().size(), 2u);
    // Drawing goes to the appended stream, not the page's own.
    EXPECT_EQ(t.DrawingStream(), mine);
    t.LoadPage(1);
    t.LoadPage(1);
    // Loading the same page twice adds no further stream, so the array still has two entries.
    EXPECT_EQ(contents->Count(), 2);
}

TEST(PageContents, BrokenContentsAreMended) {
    struct Case {
        const char* contents;
        int count; // /Contents length afterwards
    } cases[] = {
        {"", 1},
        {"/Contents 5 0 R", 2},            // a reference to an array of one stream
        {"/Contents [4 0 R 77 0 R]", 3},   // a missing element
        {"/Contents 4 0 R", 2},
        {"/Contents (junk)", 1},
    };
    for (auto& c : cases) {
        TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, std::string("<< /Type /Page /Parent 2 0 R ") + c.contents + " >>"},
                     {4, TPdfBuilder::Stream("", "q Q")},
                     {5, "[ 4 0 R ]"}});
        TPDFPageTree& t = f.Tree();
        auto* contents = t.CurrentPage()->GetArray("Contents");
        ASSERT_NE(contents, nullptr) << c.contents;
        EXPECT_EQ(contents->Count(), c.count) << c.contents;
        // Afterwards every entry is an indirect reference that resolves to a stream.
        for (int i = 0; i < contents->Count(); ++i) {
            EXPECT_NE(PDFCast<TPDFIndRef>(contents->Item(i)), nullptr) << c.contents;
            EXPECT_NE(PDFCast<TPDFStream>(contents->ResolvedItem(i)), nullptr) << c.contents;
        }
        EXPECT_EQ(t.ContentStreams().size(), static_cast<std::size_t>(c.count)) << c.contents;
    }
}

TEST(PageContents, PainterContinuesTheLibraryStream) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                 {4, TPdfBuilder::Stream("/LC /xLVN", "q 1 0 0 1 0 0 cm Q")}});
    TPDFPageTree& t = f.Tree();
    // The single reference is wrapped in an array, but no stream is added, because object 4
    // already carries the library's /LC marker.
    EXPECT_EQ(t.CurrentPage()->GetValue("Contents", false)->ToText(), "[ 4 0 R ]");
    // The painter starts from the existing stream's text, which gets a trailing space so later
    // operators stay separate.
    EXPECT_EQ(t.Painter().Buffer(), "q 1 0 0 1 0 0 cm Q ");
    // Loading stores nothing back.
    EXPECT_EQ(t.DrawingStream()->RawData(), "q 1 0 0 1 0 0 cm Q");
}

TEST(PageResources, OwnInheritedOrNew) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 /Resources << /Font << /F1 9 0 R >> >> >>"},
                 {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>"},
                 {4, "<< /Type /Page /Parent 3 0 R >>"},
                 {5, "<< /Type /Page /Parent 3 0 R /Resources << /XObject << >> >> >>"},
                 {9, "<< /Type /Font >>"}});
    TPDFPageTree& t = f.Tree();
    // The grandparent's resources are found, not hidden behind a new empty dictionary.
    EXPECT_EQ(t.PageResources(), f.Tree().Root()->GetDictionary("Resources"));
    // The inherited dictionary is returned as it is and not copied onto the page.
    EXPECT_EQ(t.CurrentPage()->GetValue("Resources"), nullptr);
    t.LoadPage(2);
    // Page 2 uses its own /Resources, which has /XObject but no /Font.
    EXPECT_NE(t.PageResources()->GetDictionary("XObject"), nullptr);
    // A /Font dictionary is created inside the page's own resources to hold F2.
    t.AddFontResource("F2", f.Doc.Pool().NewReference(9, 0));
    EXPECT_EQ(t.PageResources()->GetDictionary("Font")->GetValue("F2", false)->ToText(), "9 0 R");
    t.AddFontResource("F2", f.Doc.Pool().NewReference(10, 0));
    // Adding an existing name replaces its value, here 9 0 R by 10 0 R.
    EXPECT_EQ(t.PageResources()->GetDictionary("Font")->GetValue("F2", false)->ToText(), "10 0 R");
}

TEST(PageLoad, OutOfRangeKeepsTheCurrentPageAndHooksRun) {
    TTreeFile f({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Annots [] >>"},
                 {4, "<< /Type /Page /Parent 2 0 R /Annots 7 >>"}});
    TPDFPageTree& t = f.Tree();
    int changes = 0;
    // The hook is set after the tree has already loaded page 1, so that load is not counted.
    t.OnPageChange = [&](TPDFDictionary*) { ++changes; };
    // Page 1's /Annots [] is an array; page 2's /Annots 7 is not, so it gives null.
    EXPECT_NE(t.Annots().Annots(), nullptr);
    t.LoadPage(2);
    EXPECT_EQ(t.CurrentPageNumber(), 2);
    EXPECT_EQ(t.Annots().Annots(), nullptr);
    for (int n : {0, -1, 3, 1000}) {
        t.LoadPage(n);
        // Every refused number leaves page 2 current.
        EXPECT_EQ(t.CurrentPageNumber(), 2) << n;
    }
    // Five calls: one for LoadPage(2) and one for each of the four refused numbers, so the hook
    // runs even when the page does not change.
    EXPECT_EQ(changes, 5);
}

TEST(PageLoad, NoRootMeansNoPages) {
    TPDFPageTree tree(nullptr, nullptr);
    EXPECT_EQ(tree.PageCountOfTree(), 0);
    EXPECT_EQ(tree.FindPage(1), nullptr);
    tree.LoadPage(1);
    EXPECT_EQ(tree.CurrentPageNumber(), 0);
    // Without any page the width falls back to 612.
    EXPECT_DOUBLE_EQ(tree.PageWidthPoints(), 612);
    EXPECT_EQ(tree.PageResources(), nullptr);
}
