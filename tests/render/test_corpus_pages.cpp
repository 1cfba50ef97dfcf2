// The first page of every corpus file through the whole page set-up and interpreter on
// the raster canvas, at a low resolution: no crash, no hang, messages in the forms callers
// rely on. The pixels and the page size are compared with the peers in
// tests/corpus/test_corpus_render.cpp.
#include "document/VarnelPDFLibraryDocument.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "render/VarnelPDFLibraryRenderer.h"
#include "support/Corpus.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

TEST(CorpusPages, FirstPagesRender) {
    const auto files = ReadCorpusManifest();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    ASSERT_GE(files.size(), kCorpusMinimumFiles);
    int rendered = 0, failed = 0;
    for (const auto& file : files) {
        std::string bytes;
        ASSERT_TRUE(ReadWholeFileUtf8(file.Path, bytes)) << file.Name;
        TPDFDocument doc;
        if (doc.LoadDocument(std::move(bytes), Utf8ToWide(file.Password())) != LoadOutcome::Loaded) continue;
        TPDFDictionary* page = PageTreeOf(doc) ? PageTreeOf(doc)->FindPage(1) : nullptr;
        if (!page) continue;
        TPDFRenderer r;
        r.PageDictionary = page;
        r.Resolution = 12;
        r.RenderPage();
        ++rendered;
        if (!r.ErrorText.empty()) {
            // Images a codec cannot read are skipped and reported; the page is drawn.
            if (r.ErrorText != "Error rendering image") ++failed;
            // Every message has one of the forms callers rely on.
            EXPECT_TRUE(r.ErrorText.rfind("Rendering exception: ", 0) == 0 || r.ErrorText == "Error rendering image")
                << file.Name << ": " << r.ErrorText << " " << r.LastImageError;
            continue;
        }
        EXPECT_FALSE(r.Bitmap().Empty()) << file.Name;
    }
    EXPECT_GT(rendered, 250);
    // Content faults are rare in real files.
    EXPECT_LT(failed, rendered / 20) << failed << " of " << rendered;
}
