// The first page of every corpus file through the whole page set-up and interpreter on
// the raster canvas, at a low resolution: no crash, no hang, the size the page asks for.
#include "document/VarnelPDFLibraryDocument.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace corvane;

namespace {

struct TCorpusFile {
    std::string Name;
    std::string Password;
};

std::vector<TCorpusFile> CorpusFiles() {
    std::vector<TCorpusFile> files;
    std::ifstream manifest(std::string(CORVANE_CORPUS_DIR) + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line); // header
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
        if (fields.empty() || fields[0].size() < 5) continue;
        TCorpusFile file{fields[0], fields.size() > 7 ? fields[7] : ""};
        if (file.Password == "(empty)") file.Password.clear();
        files.push_back(file);
    }
    return files;
}

} // namespace

TEST(CorpusPages, FirstPagesRender) {
    const auto files = CorpusFiles();
    ASSERT_GT(files.size(), 100u);
    int rendered = 0, failed = 0;
    for (const auto& file : files) {
        std::string bytes;
        if (!ReadWholeFileUtf8(std::string(CORVANE_CORPUS_DIR) + "/" + file.Name, bytes)) continue;
        TPDFDocument doc;
        if (doc.LoadDocument(std::move(bytes), Utf8ToWide(file.Password)) != LoadOutcome::Loaded) continue;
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
        const TPDFPageArea a = r.ComputePageArea();
        const bool swapped = a.Rotation == 90 || a.Rotation == 270;
        EXPECT_EQ(r.Bitmap().Width(), r.OutputWidth) << file.Name;
        EXPECT_NEAR(r.OutputWidth, (swapped ? a.Height : a.Width) * 12 / 72, 1.0) << file.Name;
        EXPECT_NEAR(r.OutputHeight, (swapped ? a.Width : a.Height) * 12 / 72, 1.0) << file.Name;
    }
    EXPECT_GT(rendered, 250);
    // Content faults are rare in real files.
    EXPECT_LT(failed, rendered / 20) << failed << " of " << rendered;
}
