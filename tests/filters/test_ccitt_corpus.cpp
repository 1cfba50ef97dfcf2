// Fax images of the corpus decoded by the image hand-off against poppler's pdfimages, which
// writes each 1-bit image as a PBM (1 = black).
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryCCITT.h"
#include "filters/VarnelPDFLibraryFilters.h"

#include "BilevelTestSupport.h"

#include <gtest/gtest.h>


using namespace corvane;
using namespace corvane::testing;

namespace {

// Entries that are missing or not numbers keep the defaults used below: K 0, Columns 1728,
// EndOfBlock true, and BlackIs1 false.
TPDFCCITTParms ParmsOf(TPDFDocument& doc, TPDFStream* stream) {
    TPDFCCITTParms p;
    TPDFObject* dp = stream->Dictionary()->GetValue("DecodeParms", false);
    // Only one level of reference is followed here, for the DecodeParms entry itself.
    if (auto* ref = PDFCast<TPDFIndRef>(dp)) dp = doc.ResolveReference(ref);
    // With an array, the last entry is taken as the parameters of the CCITT filter. An empty array
    // leaves the defaults in place.
    if (auto* a = PDFCast<TPDFArray>(dp)) dp = a->Count() ? a->Item(a->Count() - 1) : nullptr;
    auto* d = PDFCast<TPDFDictionary>(dp);
    if (!d) return p;
    auto num = [&](const char* key, std::int32_t def) {
        auto* n = PDFCast<TPDFNumeric>(d->GetValue(key, false));
        return n ? n->AsInteger() : def;
    };
    auto flag = [&](const char* key, bool def) {
        auto* b = PDFCast<TPDFBoolean>(d->GetValue(key, false));
        return b ? b->Value() : def;
    };
    p.K = num("K", 0);
    p.Columns = num("Columns", 1728);
    p.Rows = num("Rows", 0);
    p.EncodedByteAlign = flag("EncodedByteAlign", false);
    p.BlackIs1 = flag("BlackIs1", false);
    p.EndOfBlock = flag("EndOfBlock", true);
    return p;
}

// This returns 0 when the key is missing or is not a number. DecodeCCITTImage then refuses the
// width of 0, as the hand-off limits test expects.
std::int32_t IntOf(TPDFStream* stream, const char* key) {
    auto* n = PDFCast<TPDFNumeric>(stream->Dictionary()->GetValue(key, false));
    return n ? n->AsInteger() : 0;
}

} // namespace

TEST(CCITTCorpus, ImagesMatchPdfimages) {
    if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages not installed";
    struct Case {
        const char* File;
        int Page;
        int Object;
    } cases[] = {
        {"gen__g3_1d__bzip2-manual-p5.pdf", 1, 5},
        {"gen__g3_2d__bzip2-manual-p5.pdf", 1, 5},
        {"gen__g3_2d_fill__bzip2-manual-p5.pdf", 1, 5},
        {"gen__im_g4__tex-photo.pdf", 1, 8},
        {"gen__im_fax__tex-photo.pdf", 1, 8},
        {"ocrmypdf__ccitt.pdf", 1, 7},
        {"samplefiles__007-imagemagick-images__imagemagick-CCITTFaxDecode.pdf", 1, 8},
        {"pdfjs__issue1985.pdf", 1, 14},
        {"pdfminer__encryption__encrypted_doc_no_id.pdf", 2, 11},
        {"pypdf__indirect-rotation.pdf", 1, 9},
    };
    for (const Case& c : cases) {
        const std::string path = CorpusPath(c.File);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadDocument(ReadFileBytes(path), u""), LoadOutcome::Loaded) << c.File;
        // Object is the number of the image stream within the file, and Page is the page that
        // pdfimages is asked to extract.
        auto* stream = PDFCast<TPDFStream>(doc.GetObjectByNumber(std::uint32_t(c.Object)));
        ASSERT_NE(stream, nullptr) << c.File;
        TPDFBilevelImage img;
        std::string error;
        ASSERT_TRUE(DecodeCCITTImage(DecodeStream(*stream), ParmsOf(doc, stream), IntOf(stream, "Width"),
                                     IntOf(stream, "Height"), img, &error))
            << c.File << " " << error;
        // A decode that succeeds must also leave no message, so damaged-row warnings would count
        // as a failure here.
        EXPECT_EQ(error, "") << c.File;

        // Index 0 is the first image that pdfimages writes for the requested page.
        const TPBM pbm = PdfimagesImage(path, c.Page, 0);
        ASSERT_EQ(pbm.Width, img.Width) << c.File;
        ASSERT_EQ(pbm.Height, img.Height) << c.File;
        ASSERT_EQ(pbm.Bits.size(), img.Bits.size()) << c.File;
        // Any boolean ImageMask entry marks a stencil, whose samples pdfimages writes without
        // inversion.
        const bool mask = PDFCast<TPDFBoolean>(stream->Dictionary()->GetValue("ImageMask", false)) != nullptr;
        EXPECT_EQ(DifferentPixels(img, pbm, !mask), 0u) << c.File;
    }
}
