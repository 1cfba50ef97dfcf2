// The first pages of every corpus file render at 72 dots per inch without a crash or a
// hang, at the pixel size pdftoppm gives the same page.
#include "VarnelPDFLibrary1111.h"
#include "platform/VarnelPDFLibraryBitmap.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr int kPagesPerFile = 3;

// Width and height from the header of a binary PPM or PGM file.
bool PnmSize(const std::string& bytes, int& w, int& h) {
    return std::sscanf(bytes.c_str(), "P%*d %d %d", &w, &h) == 2;
}

} // namespace

TEST(Corpus, FirstPagesRenderAtPdftoppmSize) {
    auto files = ReadCorpusManifest(CORVANE_CORPUS_DIR);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CORVANE_CORPUS_DIR;
    const bool oracle = ToolAvailable("pdftoppm");
    auto tmp = std::filesystem::temp_directory_path() / ("corvane-render-" + std::to_string(::getpid()));
    std::size_t pages = 0, compared = 0, withMessage = 0;
    std::vector<std::string> mismatches;
    for (auto& f : files) {
        TVarnelPDFLibrary1111 pdf;
        std::string password = !f.UserPassword.empty() ? f.UserPassword : f.OwnerPassword;
        if (!pdf.OpenDocumentFile(Utf8ToWide(f.Path), Utf8ToWide(password))) continue;
        const int last = std::min(pdf.CountPages(), kPagesPerFile);
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(tmp);
        if (oracle && last >= 1) {
            std::vector<std::string> argv = {"pdftoppm", "-cropbox", "-r", "72", "-f", "1", "-l", std::to_string(last)};
            if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
            argv.insert(argv.end(), {f.Path, (tmp / "p").string()});
            RunTool(argv);
        }
        for (int page = 1; page <= last; ++page) {
            std::string bmp;
            ASSERT_EQ(pdf.PaintPageToStream(page, TPDFOutputFormat::BMP, bmp, 72), 1) << f.Name << " page " << page;
            ++pages;
            if (!pdf.RenderMessage.empty()) ++withMessage;
            TPDFBitmap bitmap;
            ASSERT_TRUE(TPDFBitmap::LoadFromBMP(bmp, bitmap)) << f.Name << " page " << page;
            // pdftoppm numbers its files with as many digits as the last page needs.
            std::string ppm;
            for (const char* fmt : {"%s-%d.ppm", "%s-%02d.ppm", "%s-%03d.ppm", "%s-%04d.ppm", "%s-%d.pgm"}) {
                char name[512];
                std::snprintf(name, sizeof name, fmt, (tmp / "p").string().c_str(), page);
                if (ReadWholeFileUtf8(name, ppm)) break;
            }
            int w = 0, h = 0;
            if (ppm.empty() || !PnmSize(ppm, w, h)) continue;
            ++compared;
            if (w == 1 && h == 1 && bitmap.Width() * bitmap.Height() > 1) {
                // pdftoppm writes 1 x 1 for pages it cannot create (a direct /Contents stream,
                // no /MediaBox); we draw them on the default Letter page.
                std::printf("  %s page %d: pdftoppm could not create the page\n", f.Name.c_str(), page);
                continue;
            }
            if (w != bitmap.Width() || h != bitmap.Height())
                mismatches.push_back(f.Name + " page " + std::to_string(page) + ": " + std::to_string(bitmap.Width()) +
                                     "x" + std::to_string(bitmap.Height()) + ", pdftoppm " + std::to_string(w) + "x" +
                                     std::to_string(h));
        }
    }
    std::filesystem::remove_all(tmp);
    std::printf("corpus render: %zu pages rendered (%zu with a message), %zu sizes compared, %zu differ\n", pages,
                withMessage, compared, mismatches.size());
    for (auto& m : mismatches) std::printf("  %s\n", m.c_str());
    EXPECT_TRUE(mismatches.empty());
}
