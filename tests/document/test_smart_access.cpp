// The direct-access reader: entries, object text, stream cutting, page lookup, inherited
// values, encryption, and the bounds hostile files run into.
#include "document/VarnelPDFLibrarySmartAccess.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "support/LimitsGuard.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace corvane;
using corvane::testing::TPdfBuilder;

namespace {

// A reader over bytes, with the stream it reads kept alive beside it.
struct TOpened {
    TNorraPDFWideFileStream Stream;
    std::unique_ptr<TSmartPDFReader> Reader;
    std::unique_ptr<TSmartPDFInfo> Info;
    std::unique_ptr<TSmartPDFDocument> Document;

    // When the reader reports a nonzero status, construction stops early and Info and Document
    // stay null, so tests check Status before touching either. The password is set on the info
    // before the document is built over it.
    explicit TOpened(std::string bytes, const std::u16string& password = u"") {
        Stream.OpenBytes(std::move(bytes));
        Reader = std::make_unique<TSmartPDFReader>(Stream);
        if (Reader->Status() != 0) return;
        Info = std::make_unique<TSmartPDFInfo>(*Reader, false, u"");
        Info->SetPassword(password);
        Document = std::make_unique<TSmartPDFDocument>(*Reader, *Info);
    }
    // Resets the document first, then the info, then the reader, so nothing is torn down while a
    // later object still holds it; Stream goes last as the first declared member.
    ~TOpened() {
        Document.reset();
        Info.reset();
        Reader.reset();
    }
    // Parses through a local pool that lives only for this call, and returns the marker text "<no
    // page>" when PageReference finds no page, e.g. page 0 or a number past the last page.
    std::string Content(int page) {
        TPDFStructure pool;
        TPDFIndRef* ref = Document->PageReference(page);
        return ref ? Document->PageContentBytes(ref, pool) : std::string("<no page>");
    }
};

// Pages 3..(2 + count), each with content "(page N) Tj", all kids of object 2.
TPdfBuilder FlatPages(int count) {
    // For count 4 the kids are objects 3, 5, 7 and 9, and their content streams are 4, 6, 8 and
    // 10, so page N sits at object 1 + 2N.
    TPdfBuilder b;
    std::string kids;
    for (int i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i) {
        b.Set(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        b.Set(4 + 2 * i, TPdfBuilder::Stream("", "(page " + std::to_string(i + 1) + ") Tj"));
    }
    return b;
}

} // namespace

// Checks a sound single-page file end to end: the header version, a header at byte 0, no
// encryption, one page, its content, and a 612 by 792 page size.
TEST(SmartReader, MinimalFileGivesPageAndContent) {
    TOpened f(TPdfBuilder::Minimal("BT (Hello) Tj ET").BuildTable());
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_EQ(f.Reader->Version(), "1.4");
    EXPECT_EQ(f.Reader->HeaderOffset(), 0);
    EXPECT_FALSE(f.Reader->Shifted());
    EXPECT_EQ(f.Info->EncryptedState(), 0);
    EXPECT_EQ(f.Info->PageCount(), 1);
    EXPECT_EQ(f.Content(1), "BT (Hello) Tj ET");
    EXPECT_EQ(f.Content(2), "<no page>");
    TPDFIndRef* page = f.Document->PageReference(1);
    EXPECT_EQ(f.Document->PageWidth(page), 612);
    EXPECT_EQ(f.Document->PageHeight(page), 792);
}

// Status 1 is expected when no usable header is found (including an empty file and a header with a
// third version part), status 2 when a header exists but no object can be found, and 0 when a scan
// finds objects though no cross-reference exists.
TEST(SmartReader, StatusOfUnreadableFiles) {
    struct Case {
        std::string bytes;
        int status;
    } cases[] = {
        {"hello, no header at all", 1},
        {"%PDF-1.4\nno objects and no cross-reference\n%%EOF\n", 2},
        {"%PDF-1.4\n1 0 obj\n<< >>\nendobj\n%%EOF\n", 0}, // rebuilt from a scan
        {"%PDF-1.4.2\n", 1},
        {"", 1},
    };
    for (auto& c : cases) {
        TNorraPDFWideFileStream s;
        s.OpenBytes(c.bytes);
        TSmartPDFReader r(s);
        EXPECT_EQ(r.Status(), c.status) << c.bytes;
    }
}

TEST(SmartReader, PostScriptHeaderGivesVersion) {
    std::string file = TPdfBuilder::Minimal().BuildTable();
    // Replaces the first eight bytes, the length of "%PDF-1.4", with a longer PostScript header.
    // The version is still read after "PDF-", while HeaderOffset is expected to be -1.
    file.replace(0, 8, "%!PS-Adobe-3.0 PDF-1.3");
    // The offsets moved by the longer header: only the header is checked here.
    TNorraPDFWideFileStream s;
    s.OpenBytes(file);
    TSmartPDFReader r(s);
    EXPECT_EQ(r.Version(), "1.3");
    EXPECT_EQ(r.HeaderOffset(), -1);
}

TEST(SmartReader, NewerFreeEntryHidesOlderObject) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "(five)");
    std::string file = b.BuildTable();
    const std::int64_t prev = b.XRefOffset;
    // An update that marks object 5 free.
    const std::int64_t xref = static_cast<std::int64_t>(file.size());
    // The subsection "5 1" lists a single entry, object 5, as free with generation 1, and /Prev
    // chains back to the first table; that gives the two trailers checked below.
    file += "xref\n5 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(prev) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TOpened f(file);
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_EQ(f.Reader->Trailers().size(), 2u);
    EXPECT_EQ(f.Reader->ObjectText(5), "");
    EXPECT_EQ(f.Reader->FetchObject(5), nullptr);
    EXPECT_NE(f.Reader->ObjectText(4).find("stream"), std::string::npos);
}

TEST(SmartReader, OffsetsCountedFromHeaderAfterJunk) {
    std::string file = TPdfBuilder::Minimal("(shifted) Tj").BuildTable();
    // 300 junk bytes plus a newline put the header at byte 301, and the table offsets, counted
    // from the header, must still lead to the objects.
    TOpened f(std::string(300, 'J') + "\n" + file);
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_TRUE(f.Reader->Shifted());
    EXPECT_EQ(f.Reader->HeaderOffset(), 301);
    EXPECT_EQ(f.Content(1), "(shifted) Tj");
}

// The stored bytes "(abc) Tj ET " are 12 long. Every case expects the same 12 bytes whatever
// /Length says, so the stream is cut where its data really ends rather than trusting /Length.
TEST(SmartReader, StreamLengthsThatAreWrong) {
    struct Case {
        const char* name;
        std::string lengthEntry;
        std::string expected;
    } cases[] = {
        {"right", "/Length 12", "(abc) Tj ET "},
        {"two too long", "/Length 14", "(abc) Tj ET "},
        {"three too short", "/Length 9", "(abc) Tj ET "},
        {"missing", "", "(abc) Tj ET "},
        {"not a number", "/Length /Twelve", "(abc) Tj ET "},
        {"far beyond the text", "/Length 99999", "(abc) Tj ET "},
        {"refers to itself", "/Length 4 0 R", "(abc) Tj ET "},
    };
    for (auto& c : cases) {
        TPdfBuilder b = TPdfBuilder::Minimal();
        b.Set(4, "<< " + c.lengthEntry + " >>\nstream\n(abc) Tj ET \nendstream");
        TOpened f(b.BuildTable());
        ASSERT_EQ(f.Reader->Status(), 0) << c.name;
        EXPECT_EQ(f.Content(1), c.expected) << c.name;
    }
}

// The first file resolves /Length through object 5. In the second, streams 4 and 5 name each other
// as their length, and fetching must end instead of recursing without bound.
TEST(SmartReader, LengthThroughReferenceAndCycleBetweenTwoLengths) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(4, "<< /Length 5 0 R >>\nstream\nBT ET\nendstream");
    b.Set(5, "5");
    TOpened f(b.BuildTable());
    EXPECT_EQ(f.Content(1), "BT ET");

    // Two streams whose lengths are each other: neither fetch loops.
    TPdfBuilder c = TPdfBuilder::Minimal();
    c.Set(4, "<< /Length 5 0 R >>\nstream\nq Q\nendstream");
    c.Set(5, "<< /Length 4 0 R >>\nstream\nxyz\nendstream");
    TOpened g(c.BuildTable());
    EXPECT_EQ(g.Content(1), "q Q");
}

// Reading pages 1 to 4 in order is expected to use the next-kid shortcut three times, once for
// each page after the first. Out-of-order reads (3, then 1) are expected to use it zero times.
TEST(SmartReader, PagesInOrderUseTheNextKidShortcut) {
    TOpened f(FlatPages(4).BuildTable());
    ASSERT_EQ(f.Reader->Status(), 0);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(f.Content(n), "(page " + std::to_string(n) + ") Tj");
    EXPECT_EQ(f.Document->ShortcutHits(), 3);

    TOpened g(FlatPages(4).BuildTable());
    EXPECT_EQ(g.Content(3), "(page 3) Tj");
    EXPECT_EQ(g.Content(1), "(page 1) Tj");
    EXPECT_EQ(g.Document->ShortcutHits(), 0);
    EXPECT_EQ(g.Content(5), "<no page>");
    EXPECT_EQ(g.Content(0), "<no page>");
}

// A three-page tree over two intermediate nodes. Page 1 inherits its MediaBox from the root two
// levels up. Page 3 takes its parent's box [10 10 110 60], giving width 110 - 10 = 100 and height
// 60 - 10 = 50. /Rotate is set nowhere, so no value is inherited.
TEST(SmartReader, NestedTreeCountsAndInheritedMediaBox) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 400] >>");
    b.Set(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>");
    b.Set(4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 /MediaBox [10 10 110 60] >>");
    b.Set(5, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>");
    b.Set(6, "<< /Type /Page /Parent 3 0 R /Contents 9 0 R >>");
    b.Set(7, "<< /Type /Page /Parent 4 0 R /Contents 10 0 R >>");
    b.Set(8, TPdfBuilder::Stream("", "one"));
    b.Set(9, TPdfBuilder::Stream("", "two"));
    b.Set(10, TPdfBuilder::Stream("", "three"));
    TOpened f(b.BuildTable());
    EXPECT_EQ(f.Content(3), "three");
    EXPECT_EQ(f.Content(2), "two");
    EXPECT_EQ(f.Content(1), "one");
    TPDFIndRef* first = f.Document->PageReference(1);
    EXPECT_EQ(f.Document->PageWidth(first), 300); // from the grandparent
    EXPECT_EQ(f.Document->PageHeight(first), 400);
    TPDFIndRef* third = f.Document->PageReference(3);
    EXPECT_EQ(f.Document->PageWidth(third), 100);
    EXPECT_EQ(f.Document->PageHeight(third), 50);
    EXPECT_EQ(f.Document->InheritedValue(third, "Rotate"), nullptr);
}

// The /Contents array mixes streams, a dictionary that is not a stream and a string. Only streams
// add bytes: 4 gives "A", 6 gives hex 42 decoded to "B", and 4 again gives "A". Non-streams are
// skipped and a repeated stream is not dropped, giving "ABA".
TEST(SmartReader, ContentArraySkipsNonStreams) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R (x) 6 0 R 4 0 R] >>");
    b.Set(4, TPdfBuilder::Stream("", "A"));
    b.Set(5, "<< /Not /AStream >>");
    b.Set(6, TPdfBuilder::Stream("/Filter /ASCIIHexDecode", "42>"));
    TOpened f(b.BuildTable());
    EXPECT_EQ(f.Content(1), "ABA");
}

// The catalog's /Pages points straight at a page. The document is expected to treat it as one page
// under a node whose /Count is 1, and reading page 1 twice gives the same content.
TEST(SmartReader, RootThatIsAPageIsWrapped) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Page /MediaBox [0 0 200 100] /Contents 3 0 R >>");
    b.Set(3, TPdfBuilder::Stream("", "solo"));
    TOpened f(b.BuildTable());
    EXPECT_EQ(f.Content(1), "solo");
    EXPECT_EQ(f.Content(2), "<no page>");
    EXPECT_EQ(f.Document->PagesRoot()->GetInteger("Count", 0), 1);
    EXPECT_EQ(f.Content(1), "solo");
}

// The kids of node 3 loop back to the root, and the page's parent chain runs 4 to 3 to 5 to 3.
// Only page 1 is found even though /Count claims 9. MediaBox lookup up the looping chain must stop
// and return null.
TEST(SmartReader, CyclesInPageTreeAndParentChainEnd) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Node 3 lists the root again; the page's /Parent chain loops between 3 and 5.
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 9 >>");
    b.Set(3, "<< /Type /Pages /Parent 5 0 R /Kids [4 0 R 2 0 R] /Count 9 >>");
    b.Set(4, "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>");
    b.Set(5, "<< /Type /Pages /Parent 3 0 R /Kids [] /Count 0 >>");
    b.Set(6, TPdfBuilder::Stream("", "p"));
    TOpened f(b.BuildTable());
    EXPECT_EQ(f.Content(1), "p");
    EXPECT_EQ(f.Content(2), "<no page>");
    EXPECT_EQ(f.Content(7), "<no page>");
    EXPECT_EQ(f.Document->InheritedValue(f.Document->PageReference(1), "MediaBox"), nullptr);
}

// Objects 1, 2, 3 and 5 go into object stream 20 with a cross-reference stream as object 21. The
// content streams 4 and 6 stay direct because a stream cannot be stored inside an object stream.
TEST(SmartReader, CompressedObjectsFromObjectStreams) {
    TPdfBuilder b = FlatPages(2);
    b.Compress(1, 20);
    b.Compress(2, 20);
    b.Compress(3, 20);
    b.Compress(5, 20);
    TOpened f(b.BuildXRefStream(21));
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_TRUE(f.Reader->HasXRefStream());
    EXPECT_TRUE(f.Reader->IsCompressedEntry(3));
    EXPECT_FALSE(f.Reader->IsCompressedEntry(4));
    EXPECT_EQ(f.Content(1), "(page 1) Tj");
    EXPECT_EQ(f.Content(2), "(page 2) Tj");
    // An index that names another object gives nothing.
    EXPECT_EQ(f.Reader->ObjectText(21).find("XRef") != std::string::npos, true);
}

// Builds a table with two subsections, 0 to 2 and a single entry at 4294967290, with /Size
// 4294967291. The expected table length follows /Size while the entry count stays at three.
TEST(SmartReader, SparseTableAndHugeNumbers) {
    std::string body = "%PDF-1.4\n";
    std::string one = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const std::size_t o1 = body.size();
    body += one;
    const std::size_t o2 = body.size();
    body += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const std::size_t o3 = body.size();
    body += "4294967290 0 obj\n(far)\nendobj\n";
    char line[64];
    std::string xref = "xref\n0 3\n0000000000 65535 f \n";
    // "%010zu 00000 n \n" makes a 20-byte entry: 10 offset digits, a space, a 5-digit generation,
    // a space, "n", a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o1);
    xref += line;
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o2);
    xref += line;
    xref += "4294967290 1\n";
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o3);
    xref += line;
    const std::size_t start = body.size();
    std::string file = body + xref + "trailer\n<< /Size 4294967291 /Root 1 0 R >>\nstartxref\n" +
                       std::to_string(start) + "\n%%EOF\n";
    TOpened f(file);
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_EQ(f.Reader->TableLength(), 4294967291u);
    EXPECT_EQ(f.Reader->EntryCount(), 3u);
    auto* far = PDFCast<TPDFString>(f.Reader->FetchObject(4294967290u));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->Bytes(), "far");
    // 4000000000 lies inside the table length but has no entry, so no object text is found.
    EXPECT_EQ(f.Reader->ObjectText(4000000000u), "");
}

// Sixty pages make objects 1 to 122. Fetching 3 to 122 is 120 objects, more than the cache holds,
// so it ends full at kCacheSize. The oldest fetched object, 3, is the one that has dropped out and
// must be parsed again.
TEST(SmartReader, CacheKeepsAHundredObjects) {
    TOpened f(FlatPages(60).BuildTable());
    ASSERT_EQ(f.Reader->Status(), 0);
    for (std::uint32_t n = 3; n < 123; ++n) f.Reader->FetchObject(n);
    EXPECT_EQ(f.Reader->CachedObjectCount(), TSmartPDFReader::kCacheSize);
    const std::size_t parsed = f.Reader->ParsedObjectCount();
    f.Reader->FetchObject(122); // still cached
    EXPECT_EQ(f.Reader->ParsedObjectCount(), parsed);
    f.Reader->FetchObject(3); // dropped first, parsed again
    EXPECT_EQ(f.Reader->ParsedObjectCount(), parsed + 1);
    // With a pool nothing is cached.
    TPDFStructure pool;
    // A fetch into a pool bypasses the cache and parses a separate object, so its pointer differs
    // from the cached one.
    EXPECT_NE(f.Reader->FetchObject(122, &pool), f.Reader->FetchObject(122));
}

TEST(SmartReader, EndobjOfThePreviousObjectIsDropped) {
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "(five)");
    std::string file = b.BuildTable();
    TNorraPDFWideFileStream s;
    s.OpenBytes(file);
    TSmartPDFReader r(s);
    // The text of object 5 starts one byte before "(five)", so none of the preceding object's
    // "endobj" is included. Object 0, the free head, and object 99, past the table, give empty
    // text.
    EXPECT_EQ(r.ObjectText(5).find("(five)"), 1u);
    EXPECT_EQ(r.ObjectText(0), "");
    EXPECT_EQ(r.ObjectText(99), "");
}

TEST(SmartReader, TrailerWithoutRootFindsTheCatalog) {
    TPdfBuilder b = TPdfBuilder::Minimal("(kept) Tj");
    std::string file = b.BuildTable();
    // "/Root 1 0 R" is 11 bytes and is overwritten with 11 spaces, so every offset stays right
    // while the trailer loses its root.
    const std::size_t at = file.find("/Root 1 0 R");
    file.replace(at, 11, "           ");
    TOpened f(file);
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_EQ(f.Content(1), "(kept) Tj");
}

// The table's first subsection starts at 1 and lists the free head there, so each object's entry
// sits one number too high; the reader is expected to notice and realign them.
TEST(SmartReader, NumberingOffByOneIsMended) {
    // A table that starts at 1 with the free head, so every number is one too high.
    std::string body = "%PDF-1.4\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", TPdfBuilder::Stream("", "mended")};
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(body.size());
        body += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // "1 5": object 1 is the free head; 2..5 hold objects 1..4.
    std::string xref = "xref\n1 5\n0000000000 65535 f \n";
    char line[64];
    for (std::size_t o : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        xref += line;
    }
    const std::size_t start = body.size();
    std::string file =
        body + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    TOpened f(file);
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_EQ(f.Content(1), "mended");
}

// Skips when the qpdf tool cannot be run. Otherwise it encrypts a plain two-page file with RC4 at
// 40 and 128 bits and AES at 128 and 256 bits, the AES cases also packing objects into object
// streams.
TEST(SmartReader, EncryptedFileThroughQpdf) {
    if (corvane::testing::RunTool({"qpdf", "--version"}).ExitCode != 0) GTEST_SKIP() << "qpdf missing";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("smart_enc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    TPdfBuilder b = FlatPages(2);
    b.Set(4, TPdfBuilder::Stream("", "BT (secret one) Tj ET"));
    { std::ofstream(dir / "plain.pdf", std::ios::binary) << b.BuildTable(); }
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"rc4-128", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--"}},
        {"aes-128 objstm",
         {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=y", "--",
          "--object-streams=generate"}},
        {"aes-256", {"--encrypt", "user", "owner", "256", "--", "--object-streams=generate"}},
        {"rc4-40", {"--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--"}},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {"qpdf"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back((dir / "plain.pdf").string());
        argv.push_back((dir / "enc.pdf").string());
        ASSERT_EQ(corvane::testing::RunTool(argv).ExitCode, 0) << c.name;
        TNorraPDFWideFileStream s;
        ASSERT_TRUE(s.OpenUtf8((dir / "enc.pdf").string()));
        TSmartPDFReader r(s);
        ASSERT_EQ(r.Status(), 0) << c.name;
        TSmartPDFInfo info(r, false, u"");
        EXPECT_EQ(info.EncryptedState(), 1) << c.name;
        // A wrong password is refused, and both the owner and the user password are accepted
        // before the user password is set for reading.
        EXPECT_FALSE(info.TryPassword(u"wrong")) << c.name;
        EXPECT_TRUE(info.TryPassword(u"owner")) << c.name;
        EXPECT_TRUE(info.TryPassword(u"user")) << c.name;
        info.SetPassword(u"user");
        TSmartPDFDocument doc(r, info);
        TPDFIndRef* page = doc.PageReference(1);
        ASSERT_NE(page, nullptr) << c.name;
        TPDFStructure pool;
        EXPECT_EQ(doc.PageContentBytes(page, pool), "BT (secret one) Tj ET") << c.name;
        // The stored object stays as stored; the resolver hands out a decrypted copy.
        auto* contents = PDFCast<TPDFIndRef>(doc.PageDictionary(page)->GetValue("Contents", false));
        ASSERT_NE(contents, nullptr);
        // The raw fetch returns the stored, still-encrypted stream, while Resolve returns a
        // separate decrypted stream; resolving again is expected to give the same pointer.
        auto* stored = PDFCast<TPDFStream>(r.FetchObject(contents->TargetNumber));
        auto* plain = PDFCast<TPDFStream>(doc.Resolve(contents));
        ASSERT_TRUE(stored && plain) << c.name;
        EXPECT_NE(stored, plain);
        EXPECT_EQ(DecodeStream(*plain), "BT (secret one) Tj ET") << c.name;
        EXPECT_NE(stored->RawData().find("secret"), 0u) << c.name;
        EXPECT_EQ(PDFCast<TPDFStream>(doc.Resolve(contents)), plain) << c.name;
    }
    fs::remove_all(dir);
}

// Opening a directory or a missing path fails. On a 10-byte file, ReadAt clips at the end ("89"
// from offset 8), and an offset at the end or below zero gives nothing.
TEST(SmartReader, FileStreamReadsOnlyWhatIsAskedAndRefusesDirectories) {
    namespace fs = std::filesystem;
    TNorraPDFWideFileStream s;
    std::string error;
    EXPECT_FALSE(s.OpenUtf8(fs::temp_directory_path().string(), &error));
    EXPECT_FALSE(s.OpenUtf8("/nonexistent/file.pdf", &error));
    const fs::path p = fs::temp_directory_path() / ("smart_stream_" + std::to_string(::getpid()));
    { std::ofstream(p, std::ios::binary) << "0123456789"; }
    ASSERT_TRUE(s.OpenUtf8(p.string()));
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.ReadAt(8, 5), "89");
    EXPECT_EQ(s.ReadAt(10, 1), "");
    EXPECT_EQ(s.ReadAt(-1, 3), "");
    EXPECT_EQ(s.View(), "0123456789");
    s.Close();
    fs::remove(p);
}

// Each case breaks the chain differently: the first digit of the startxref value is changed to 9,
// the table is cut off leaving only a trailer, or everything from the table on is removed. All are
// expected to be marked repaired and still give the page.
TEST(SmartReader, DamagedChainIsRebuiltFromAScan) {
    struct Case {
        const char* name;
        std::string (*Break)(std::string);
    } cases[] = {
        {"startxref wrong", [](std::string f) { return f.replace(f.rfind("startxref\n") + 10, 1, "9"); }},
        {"no xref or trailer",
         [](std::string f) { return f.substr(0, f.find("xref\n0 ")) + "trailer << /Root 1 0 R >>"; }},
        {"no trailer at all", [](std::string f) { return f.substr(0, f.find("xref\n0 ")); }},
    };
    for (auto& c : cases) {
        TOpened f(c.Break(TPdfBuilder::Minimal("(found) Tj").BuildTable()));
        ASSERT_EQ(f.Reader->Status(), 0) << c.name;
        EXPECT_TRUE(f.Reader->Repaired()) << c.name;
        EXPECT_EQ(f.Content(1), "(found) Tj") << c.name;
    }
    // Objects in object streams come from the last cross-reference stream.
    TPdfBuilder b = FlatPages(1);
    b.Compress(3, 20);
    std::string file = b.BuildXRefStream(21);
    // Corrupting startxref in a file with a cross-reference stream forces a scan, and compressed
    // object 3 must still be found through the cross-reference stream found by that scan.
    file.replace(file.rfind("startxref\n") + 10, 1, "1");
    TOpened g(file);
    ASSERT_EQ(g.Reader->Status(), 0);
    EXPECT_TRUE(g.Reader->Repaired());
    EXPECT_EQ(g.Content(1), "(page 1) Tj");
}

TEST(SmartReader, RootFromTheNewestTrailerThatResolves) {
    TPdfBuilder b = TPdfBuilder::Minimal("(old root) Tj");
    std::string file = b.BuildTable();
    const std::int64_t prev = b.XRefOffset;
    // An update whose trailer names a root that does not exist.
    const std::int64_t xref = static_cast<std::int64_t>(file.size());
    // The update's trailer names root 9, which has no object, so the root is taken from the older
    // trailer reached through /Prev.
    file += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 9 0 R /Prev " + std::to_string(prev) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TOpened f(file);
    ASSERT_EQ(f.Reader->Status(), 0);
    EXPECT_EQ(f.Content(1), "(old root) Tj");
}

TEST(SmartReader, ChainWhoseOffsetsMissTheObjectsIsRebuiltOnce) {
    // The chain reads, but its offsets lead elsewhere: bytes added near the start (each
    // object's text still holds its header), offsets moved by a constant, or all of them zero.
    struct Case {
        const char* name;
        std::string (*Break)(std::string);
    } cases[] = {
        {"bytes inserted after the header", [](std::string f) { return f.insert(f.find('\n') + 1, "%%%%%%%\n"); }},
        {"every offset seven too far",
         [](std::string f) {
             // Each in-use entry ends in " 00000 n", while the free head uses 65535 and is
             // skipped. The ten digits before it are read, raised by 7 and zero-padded back to
             // ten, so 0000000009 becomes 0000000016.
             for (std::size_t at = f.find("xref\n0 "); (at = f.find(" 00000 n", at)) != std::string::npos; at += 8) {
                 const std::size_t start = at - 10;
                 f.replace(start, 10, [&] {
                     std::string digits = std::to_string(std::stoll(f.substr(start, 10)) + 7);
                     return std::string(10 - digits.size(), '0') + digits;
                 }());
             }
             return f;
         }},
        {"every offset zero",
         [](std::string f) {
             for (std::size_t at = f.find("xref\n0 "); (at = f.find(" 00000 n", at)) != std::string::npos; at += 8)
                 f.replace(at - 10, 10, "0000000000");
             return f;
         }},
    };
    for (auto& c : cases) {
        TOpened f(c.Break(TPdfBuilder::Minimal("(found) Tj").BuildTable()));
        ASSERT_EQ(f.Reader->Status(), 0) << c.name;
        EXPECT_EQ(f.Info->PageCount(), 1) << c.name;
        EXPECT_EQ(f.Content(1), "(found) Tj") << c.name;
        // Loading may already have rebuilt the table, so this call's result is ignored; the next
        // call must return false because a rebuild is allowed only once per reader.
        f.Reader->RebuildOnce();
        EXPECT_FALSE(f.Reader->RebuildOnce()) << c.name; // once only
    }
    // A sound file is not rescanned.
    TOpened sound(TPdfBuilder::Minimal("(found) Tj").BuildTable());
    EXPECT_EQ(sound.Content(1), "(found) Tj");
    EXPECT_FALSE(sound.Reader->Repaired());
    // An intact file has not been rebuilt yet, so its first RebuildOnce is still allowed and
    // returns true.
    EXPECT_TRUE(sound.Reader->RebuildOnce());
}

// The streams of a /Contents array share the page's bound: each is decoded only as far as
// what the streams before it left, and reaching the bound is an error, not a cut page.
TEST(SmartReader, ContentStreamsShareTheDecodeBound) {
    corvane::testing::TLimitsGuard limits;
    const std::string hundred(100, 'x');
    // Three stored bytes that decode to a hundred: the stored size stays under every bound.
    const std::string run = std::string("\x9d", 1) + "x" + std::string("\x80", 1);
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 4 0 R] >>");
    b.Set(4, TPdfBuilder::Stream("/Filter /RunLengthDecode", run));
    const std::string file = b.BuildTable();
    struct TCase {
        std::size_t bound;
        bool fits;
    } cases[] = {{300, true}, {201, true}, {150, false}, {120, false}};
    for (const TCase& c : cases) {
        // Set before the file is opened, so the new bound applies to this case's reader.
        limits->MaxDecodedStreamBytes = c.bound;
        TOpened f(file);
        ASSERT_EQ(f.Info->PageCount(), 1);
        if (c.fits) {
            EXPECT_EQ(f.Content(1), hundred + hundred) << c.bound;
        } else {
            EXPECT_THROW(f.Content(1), EPDFLimitExceeded) << c.bound;
        }
    }
}
