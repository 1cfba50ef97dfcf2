// JBIG2 images of the corpus (generic, symbol/text, with /JBIG2Globals) against poppler's
// pdfimages.
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "filters/VarnelPDFLibraryJBIG2.h"

#include "BilevelTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

TEST(JBIG2Corpus, ImagesMatchPdfimages) {
    if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages not installed";
    struct Case {
        const char* File;
        int Page;
        int Object;
        int Index;     // the image's number on its page in pdfimages' order
        bool Inverted; // pdfimages writes it inverted (a plain gray image)
    } cases[] = {
        {"pdfjs__bitmap-p32-eof.pdf", 1, 6, 0, true},
        {"pdfminer__contrib__pdf-with-jbig2.pdf", 1, 6, 0, false},
        {"ocrmypdf__jbig2_baddevicen.pdf", 1, 9, 0, false},
        {"ocrmypdf__linn.pdf", 1, 7, 0, true},
        {"pypdf__Seige_of_Vicksburg_Sample_OCR.pdf", 1, 49, 2, false},
        // Symbols aggregated from others: the aggregate's text region ends its strip with an
        // out-of-band code that the symbols after it depend on.
        {"pypdf__Seige_of_Vicksburg_Sample_OCR.pdf", 2, 5, 2, false},
    };
    for (const Case& c : cases) {
        const std::string path = CorpusPath(c.File);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadDocument(ReadFileBytes(path), u""), LoadOutcome::Loaded) << c.File;
        auto* stream = PDFCast<TPDFStream>(doc.GetObjectByNumber(std::uint32_t(c.Object)));
        ASSERT_NE(stream, nullptr) << c.File;
        std::string globals;
        TPDFObject* dp = stream->Dictionary()->GetValue("DecodeParms", false);
        if (auto* ref = PDFCast<TPDFIndRef>(dp)) dp = doc.ResolveReference(ref);
        if (auto* a = PDFCast<TPDFArray>(dp)) dp = a->Count() ? a->Item(a->Count() - 1) : nullptr;
        if (auto* d = PDFCast<TPDFDictionary>(dp)) {
            TPDFObject* g = d->GetValue("JBIG2Globals", false);
            if (auto* ref = PDFCast<TPDFIndRef>(g)) g = doc.ResolveReference(ref);
            if (auto* gs = PDFCast<TPDFStream>(g)) globals = DecodeStream(*gs);
        }
        auto num = [&](const char* key) {
            auto* n = PDFCast<TPDFNumeric>(stream->Dictionary()->GetValue(key, false));
            return n ? n->AsInteger() : 0;
        };
        TPDFBilevelImage img;
        ASSERT_TRUE(DecodeJBIG2Image(DecodeStream(*stream), globals, num("Width"), num("Height"), img)) << c.File;
        const TPBM pbm = PdfimagesImage(path, c.Page, c.Index);
        ASSERT_EQ(pbm.Width, img.Width) << c.File;
        ASSERT_EQ(pbm.Height, img.Height) << c.File;
        ASSERT_EQ(pbm.Bits.size(), img.Bits.size()) << c.File;
        EXPECT_EQ(DifferentPixels(img, pbm, c.Inverted), 0u) << c.File;
    }
}
