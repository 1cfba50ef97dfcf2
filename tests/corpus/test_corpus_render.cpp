// The first pages of every corpus file that opens, drawn at 72 dots per inch through the
// facade: no crash or hang, pdftoppm's pixel size, and the page agreement measure against
// pdftoppm and mutool (a page agrees when it agrees with either).
//
// The share of agreeing pages is printed: it grows as text, images and shadings arrive.
// pages_known_to_disagree.tsv lists the pages that do not agree yet, with the reason; any
// other page that disagrees is a regression and fails. A listed page that agrees is only
// reported (take it off the list). CORVANE_WRITE_DISAGREEMENTS=FILE writes today's list.
#include "VarnelPDFLibrary1111.h"
#include "platform/VarnelPDFLibraryBitmap.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/Oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr int kPagesPerFile = 3;  // drawn, sized and compared with the peers
constexpr int kComparedPages = 3;
constexpr double kResolution = 72;

std::string KnownListPath() { return std::string(CORVANE_SOURCE_DIR) + "/tests/corpus/pages_known_to_disagree.tsv"; }

// "file<TAB>page" -> reason.
std::map<std::string, std::string> ReadKnownDisagreements() {
    std::map<std::string, std::string> known;
    std::ifstream in(KnownListPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        known[line.substr(0, b)] = line.substr(b + 1);
    }
    return known;
}

// What the page holds that we do not draw yet, from the peers' view of it.
std::string LikelyReason(const TCorpusFile& f, int page) {
    std::vector<std::string> why;
    const std::string p = std::to_string(page);
    std::vector<std::string> text = {"pdftotext", "-f", p, "-l", p};
    std::vector<std::string> images = {"pdfimages", "-list", "-f", p, "-l", p};
    if (!f.Password().empty()) {
        for (auto* argv : {&text, &images}) argv->insert(argv->end(), {"-upw", f.Password(), "-opw", f.Password()});
    }
    text.insert(text.end(), {f.Path, "-"});
    images.push_back(f.Path);
    const TToolResult t = RunTool(text, false, 60);
    if (t.Output.find_first_not_of(" \n\f\r\t") != std::string::npos) why.push_back("text");
    const TToolResult i = RunTool(images, false, 60);
    if (std::count(i.Output.begin(), i.Output.end(), '\n') > 2) why.push_back("images");
    for (const char* tag : {"shading-pattern", "sh-operator", "image-jbig2", "transparency-group", "blend-mode"})
        if (f.HasFeature(tag)) why.push_back(tag);
    std::string s;
    for (auto& w : why) s += (s.empty() ? "" : ", ") + w;
    return s.empty() ? "other" : s;
}

} // namespace

TEST(Corpus, FirstPagesAgreeWithPeers) {
    const auto files = ReadCorpusManifest();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    ASSERT_GE(files.size(), kCorpusMinimumFiles);
    const bool pdftoppm = PeerAvailable(TPeer::Pdftoppm), mutool = PeerAvailable(TPeer::Mutool);
    if (!pdftoppm || !mutool) GTEST_SKIP() << "pdftoppm and mutool are needed: " << (pdftoppm ? "mutool" : "pdftoppm")
                                          << " is not installed";
    const char* writeTo = std::getenv("CORVANE_WRITE_DISAGREEMENTS");
    const auto known = ReadKnownDisagreements();
    if (!writeTo) {
        ASSERT_FALSE(known.empty()) << KnownListPath() << " is missing";
    }

    std::size_t opened = 0, pages = 0, withMessage = 0, sized = 0, compared = 0, agreeing = 0;
    std::vector<std::string> sizeMismatches, regressions, nowAgreeing, today;
    for (const auto& f : files) {
        TVarnelPDFLibrary1111 pdf;
        if (!pdf.OpenDocumentFile(Utf8ToWide(f.Path), Utf8ToWide(f.Password()))) continue;
        ++opened;
        const int last = std::min(pdf.CountPages(), kPagesPerFile);
        if (last < 1) continue;
        const auto poppler = PeerPages(TPeer::Pdftoppm, f.Path, 1, last, kResolution, f.Password());
        const auto mupdf = PeerPages(TPeer::Mutool, f.Path, 1, std::min(last, kComparedPages), kResolution, f.Password());
        for (int page = 1; page <= last; ++page) {
            const std::string where = f.Name + " page " + std::to_string(page);
            std::string bmp;
            ASSERT_EQ(pdf.PaintPageToStream(page, TPDFOutputFormat::BMP, bmp, kResolution), 1) << where;
            ++pages;
            if (!pdf.RenderMessage.empty()) ++withMessage;
            TPDFBitmap bitmap;
            ASSERT_TRUE(TPDFBitmap::LoadFromBMP(bmp, bitmap)) << where;

            const TGreyImage& theirs = poppler[static_cast<std::size_t>(page - 1)];
            if (!theirs.Empty()) {
                ++sized;
                if (theirs.Width == 1 && theirs.Height == 1 && bitmap.Width() * bitmap.Height() > 1) {
                    // pdftoppm writes 1 x 1 for pages it cannot create (a direct /Contents
                    // stream, no /MediaBox); we draw them on the default Letter page.
                    std::printf("  %s: pdftoppm could not create the page\n", where.c_str());
                } else if (theirs.Width != bitmap.Width() || theirs.Height != bitmap.Height()) {
                    sizeMismatches.push_back(where + ": " + std::to_string(bitmap.Width()) + "x" +
                                             std::to_string(bitmap.Height()) + ", pdftoppm " +
                                             std::to_string(theirs.Width) + "x" + std::to_string(theirs.Height));
                }
            }
            if (page > kComparedPages) continue;
            const TGreyImage ours = GreyFromBitmap(bitmap);
            const TPeerAgreement a =
                AgreementWithPeers(ours, {{TPeer::Pdftoppm, &theirs}, {TPeer::Mutool, &mupdf[page - 1]}});
            if (!a.Compared) continue;
            ++compared;
            const std::string key = f.Name + "\t" + std::to_string(page);
            const auto listed = known.find(key);
            if (a.Agrees) {
                ++agreeing;
                if (listed != known.end()) nowAgreeing.push_back(where + " (" + listed->second + ")");
                continue;
            }
            if (writeTo) today.push_back(key + "\t" + (listed != known.end() ? listed->second : LikelyReason(f, page)));
            if (listed == known.end()) regressions.push_back(where + ": " + a.Text());
        }
    }
    std::printf("corpus render: %zu files opened, %zu pages drawn (%zu with a message), %zu sizes compared with "
                "pdftoppm, %zu differ\n",
                opened, pages, withMessage, sized, sizeMismatches.size());
    std::printf("corpus render: %zu of %zu first pages agree with pdftoppm or mutool (%.1f%%); %zu known to "
                "disagree\n",
                agreeing, compared, compared ? 100.0 * agreeing / compared : 0.0, known.size());
    for (auto& m : sizeMismatches) std::printf("  size: %s\n", m.c_str());
    for (auto& n : nowAgreeing) std::printf("  now agrees, take it off the list: %s\n", n.c_str());
    if (writeTo) {
        std::ofstream out(writeTo);
        out << "# file\tpage\twhat it holds that is not drawn like the peers yet\n";
        for (auto& line : today) out << line << "\n";
    }

    EXPECT_GE(opened, 320u);
    EXPECT_GE(pages, 450u);
    EXPECT_GE(sized, 430u);
    EXPECT_GE(compared, 430u);
    EXPECT_TRUE(sizeMismatches.empty());
    std::string text;
    for (auto& r : regressions) text += "\n  " + r;
    EXPECT_TRUE(regressions.empty()) << regressions.size()
                                     << " pages that agreed with the peers no longer do (or are new):" << text;
}
