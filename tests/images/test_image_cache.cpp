// The image cache: least-recently-used eviction within a byte budget, reduced decodes that
// answer only the uses they were made for, and images shared by pages decoded once per
// request or per document with the pixels of a fresh decode.
#include "ImageTestSupport.h"

#include "VarnelPDFLibrary1111.h"
#include "document/VarnelPDFLibraryDocument.h"
#include "images/VarnelPDFLibraryImageDecoder.h"
#include "output/VarnelPDFLibraryRenderDispatch.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A loaded decoder of a w x h 8-bit gray image.
std::unique_ptr<TPDFImageDecoder> GrayDecoder(TPDFStructure& pool, int w, int h) {
    auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(
        "<< /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
        " /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
    auto d = std::make_unique<TPDFImageDecoder>();
    d->LoadImage(pool.NewStreamOf(dict, std::string(std::size_t(w) * std::size_t(h), '\x40')));
    EXPECT_FALSE(d->Error) << d->ErrorMessage;
    return d;
}

TPDFImageCollection::TKey Key(std::uint32_t object) { return {object, 0, 0}; }

std::vector<std::uint32_t> Objects(const TPDFImageCollection& cache) {
    std::vector<std::uint32_t> out;
    for (const auto& k : cache.Keys()) out.push_back(k.Object);
    return out;
}

} // namespace

TEST(ImageCache, LeastRecentlyUsedEntriesGoFirst) {
    TPDFStructure pool;
    const std::uint64_t one = GrayDecoder(pool, 16, 16)->EncodedSize();
    ASSERT_GT(one, 0u);
    TPDFImageCollection cache(3 * one);
    for (std::uint32_t n : {1u, 2u, 3u}) EXPECT_TRUE(cache.Keep(Key(n), GrayDecoder(pool, 16, 16)));
    EXPECT_EQ(cache.Bytes(), 3 * one);
    ASSERT_NE(cache.Find(Key(1), 0, 0), nullptr); // 1 is now the most recent
    EXPECT_EQ(cache.Find(Key(9), 0, 0), nullptr);
    EXPECT_TRUE(cache.Keep(Key(4), GrayDecoder(pool, 16, 16)));
    EXPECT_EQ(Objects(cache), (std::vector<std::uint32_t>{4, 1, 3})); // 2 was the least recent
    EXPECT_EQ(cache.Statistics().Evicted, 1u);
    EXPECT_EQ(cache.Statistics().Lookups, 2u);
    EXPECT_EQ(cache.Statistics().Hits, 1u);

    // A smaller budget evicts from the old end; a key differing only in its variant is another entry.
    cache.SetBudget(2 * one);
    EXPECT_EQ(Objects(cache), (std::vector<std::uint32_t>{4, 1}));
    EXPECT_EQ(cache.Find({4, 0, 1}, 0, 0), nullptr);
    EXPECT_EQ(cache.Find({4, 1, 0}, 0, 0), nullptr);
    EXPECT_NE(cache.Find({4, 0, 0}, 0, 0), nullptr);
}

TEST(ImageCache, ABudgetSmallerThanTheImageKeepsNothing) {
    TPDFStructure pool;
    auto big = GrayDecoder(pool, 64, 64);
    TPDFImageCollection cache(big->EncodedSize() - 1);
    EXPECT_TRUE(cache.Keep(Key(1), GrayDecoder(pool, 4, 4)));
    EXPECT_FALSE(cache.Keep(Key(2), std::move(big)));
    // Nothing was evicted for an image that could never fit.
    EXPECT_EQ(Objects(cache), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(cache.Statistics().Refused, 1u);
    EXPECT_EQ(cache.Statistics().Evicted, 0u);

    TPDFImageCollection none(0);
    EXPECT_FALSE(none.Keep(Key(1), GrayDecoder(pool, 1, 1)));
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.Bytes(), 0u);
}

TEST(ImageCache, EntryCountIsBoundedToo) {
    TPDFStructure pool;
    TPDFImageCollection cache;
    const std::uint32_t n = TPDFImageCollection::MaxEntries + 2;
    for (std::uint32_t i = 1; i <= n; ++i) cache.Keep(Key(i), GrayDecoder(pool, 1, 1));
    EXPECT_EQ(cache.Count(), TPDFImageCollection::MaxEntries);
    EXPECT_EQ(cache.Find(Key(2), 0, 0), nullptr);
    EXPECT_NE(cache.Find(Key(3), 0, 0), nullptr);
    EXPECT_EQ(cache.Keys().front().Object, 3u);
}

TEST(ImageCache, AReducedDecodeAnswersOnlyUsesThatWouldReduceAlike) {
    // rgb.jpg is 16 x 8: a use of 4 x 2 pixels decodes at a quarter, 3 x 2 too, 16 x 8 in full.
    struct Case {
        double W, H;
        bool Quarter, Full;
    } cases[] = {{4, 2, true, false}, {3, 2, true, false}, {16, 8, false, true}, {0, 0, false, true},
                 {8, 4, false, false}};
    TPDFStructure pool;
    auto load = [&](double w, double h) {
        auto* dict = PDFCast<TPDFDictionary>(
            pool.ParseObject("<< /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                             "/Filter /DCTDecode >>"));
        auto d = std::make_unique<TPDFImageDecoder>();
        d->WantedWidth = w;
        d->WantedHeight = h;
        d->LoadImage(pool.NewStreamOf(dict, ImageFixture("rgb.jpg")));
        EXPECT_FALSE(d->Error) << d->ErrorMessage;
        return d;
    };
    auto quarter = load(4, 2), full = load(0, 0);
    ASSERT_EQ(quarter->Bitmap().Width(), 4);
    ASSERT_EQ(full->Bitmap().Width(), 16);
    for (const Case& c : cases) {
        EXPECT_EQ(quarter->Serves(c.W, c.H), c.Quarter) << c.W << " x " << c.H;
        EXPECT_EQ(full->Serves(c.W, c.H), c.Full) << c.W << " x " << c.H;
    }
}

namespace {

// Three pages drawing one JPEG image with a soft mask: large, small, large.
std::string SharedImageFile() {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const char* sizes[] = {"160 0 0 80", "8 0 0 4", "160 0 0 80"};
    for (int i = 0; i < 3; ++i) {
        b.Set(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(6 + i) +
                         " 0 R /Resources << /XObject << /Im 10 0 R >> >> >>");
        b.Set(6 + i, TPdfBuilder::Stream("", std::string("q ") + sizes[i] + " 10 10 cm /Im Do Q"));
    }
    b.Set(10, TPdfBuilder::Stream("/Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8 /Filter /DCTDecode /SMask 11 0 R",
                                  ImageFixture("rgb.jpg")));
    std::string ramp;
    for (int i = 0; i < 32; ++i) ramp += static_cast<char>(i * 8);
    b.Set(11, TPdfBuilder::Stream("/Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8",
                                  ramp));
    return b.BuildTable();
}

std::string RenderPage(TPDFDocument& doc, int page, TPDFImageCollection* images) {
    TPDFRenderRequest request;
    request.Tree = PageTreeOf(doc);
    request.Images = images;
    request.Resolution = 72;
    std::string stream, message;
    EXPECT_EQ(RenderPageToStream(request, page, stream, message), 1);
    EXPECT_EQ(message, "");
    return stream;
}

} // namespace

TEST(ImageCache, PagesSharingAnImageDecodeItOnceWithTheSamePixels) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(SharedImageFile(), u""), LoadOutcome::Loaded);
    TPDFImageCollection cache;
    for (int page : {1, 2, 3}) {
        const std::string fresh = RenderPage(doc, page, nullptr);
        EXPECT_EQ(RenderPage(doc, page, &cache), fresh) << "page " << page;
    }
    // The large decode serves pages 1 and 3; page 2's small use decodes at a reduced size of its
    // own, and finds the soft mask decoded.
    const TPDFImageCollection::TKey mask{11, 0, 0x100 | TPDFImageCollection::MaskVariantBit};
    const auto keys = cache.Keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), mask), 1);
    EXPECT_EQ(cache.Statistics().Kept, 3u);
    EXPECT_EQ(cache.Statistics().Hits, 2u);
    EXPECT_EQ(cache.Count(), 3u);
    // Drawn again from the cache, every page is the same once more.
    EXPECT_EQ(RenderPage(doc, 2, &cache), RenderPage(doc, 2, nullptr));
    EXPECT_EQ(cache.Statistics().Kept, 3u);
}

TEST(ImageCache, ASoftMaskSharedByTwoImagesIsDecodedOnce) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
             "/Resources << /XObject << /A 10 0 R /B 12 0 R >> >> >>");
    b.Set(4, TPdfBuilder::Stream("", "q 80 0 0 80 10 10 cm /A Do /B Do Q"));
    b.Set(10, TPdfBuilder::Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                  "/SMask 11 0 R",
                                  std::string("\xFF\x00\x00\x00\x00\xFF", 6)));
    b.Set(12, TPdfBuilder::Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                  "/SMask 11 0 R",
                                  std::string(1, '\0')));
    b.Set(11, TPdfBuilder::Stream("/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1",
                                  "\xA0\x50\xA0\x50"));
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(b.BuildTable(), u""), LoadOutcome::Loaded);
    TPDFImageCollection cache;
    const std::string fresh = RenderPage(doc, 1, nullptr);
    EXPECT_EQ(RenderPage(doc, 1, &cache), fresh);
    EXPECT_EQ(cache.Statistics().Kept, 3u); // two images and their one mask
    EXPECT_EQ(cache.Statistics().Hits, 1u); // the second image found the mask
}

TEST(ImageCache, TheFacadeKeepsADocumentsImagesAcrossItsRenders) {
    TVarnelPDFLibrary1111 lib;
    ASSERT_EQ(lib.OpenDocumentStream(SharedImageFile(), u""), 1);
    ASSERT_NE(lib.SelectedImages(), nullptr);
    std::string first, again;
    ASSERT_EQ(lib.PaintPageToStream(1, TPDFOutputFormat::BMP, first, 72), 1);
    ASSERT_EQ(lib.PaintPageToStream(3, TPDFOutputFormat::BMP, again, 72), 1);
    EXPECT_EQ(lib.SelectedImages()->Statistics().Kept, 2u); // the image and its mask
    EXPECT_EQ(lib.SelectedImages()->Statistics().Hits, 1u);
    EXPECT_EQ(first, again); // pages 1 and 3 draw the same

    // Another document selected: the first one's images are freed, one budget for all.
    const std::int32_t firstHandle = lib.CurrentDocumentHandle();
    ASSERT_EQ(lib.OpenDocumentStream(SharedImageFile(), u""), 1);
    ASSERT_EQ(lib.ChooseDocument(firstHandle), 1);
    EXPECT_EQ(lib.SelectedImages()->Count(), 0u);
    std::string third;
    ASSERT_EQ(lib.PaintPageToStream(1, TPDFOutputFormat::BMP, third, 72), 1);
    EXPECT_EQ(third, first);
    EXPECT_EQ(lib.SelectedImages()->Count(), 2u);
}
