// Vector pages drawn by us and by the peers, compared with the page agreement measure:
// anti-aliased edges may differ, the placement, rotation, clip, strokes, dashes and colours
// may not. A page agrees when it agrees with pdftoppm or mutool.
#include "document/VarnelPDFLibraryDocument.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "render/VarnelPDFLibraryRenderer.h"
#include "support/Oracles.h"
#include "support/TestPages.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Our drawing of the page of a one-page file.
TPDFBitmap DrawOurs(const std::string& file, double resolution, std::string* error = nullptr) {
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadDocument(file, u""), LoadOutcome::Loaded);
    TPDFRenderer r;
    r.PageDictionary = PDFCast<TPDFDictionary>(doc.GetObjectByNumber(3));
    r.Resolution = resolution;
    r.RenderPage();
    if (error) *error = r.ErrorText;
    return r.Bitmap();
}

struct TPeerDrawing {
    TGreyImage Pdftoppm, Mutool;
    TPeerAgreement Compare(const TGreyImage& ours) const {
        return AgreementWithPeers(ours, {{TPeer::Pdftoppm, &Pdftoppm}, {TPeer::Mutool, &Mutool}});
    }
};

TPeerDrawing DrawPeers(const TTempDir& dir, const std::string& file, double resolution) {
    static int index = 0;
    const std::string path = dir / ("page" + std::to_string(index++) + ".pdf");
    EXPECT_TRUE(WriteFileAtomicallyUtf8(path, file));
    TPeerDrawing d;
    d.Pdftoppm = PeerPages(TPeer::Pdftoppm, path, 1, 1, resolution)[0];
    if (PeerAvailable(TPeer::Mutool)) d.Mutool = PeerPages(TPeer::Mutool, path, 1, 1, resolution)[0];
    return d;
}

} // namespace

TEST(PageOracle, VectorPagesMatchPdftoppm) {
    if (!PeerAvailable(TPeer::Pdftoppm)) GTEST_SKIP() << "pdftoppm is not installed";
    TTempDir dir("render-oracle");
    struct Case {
        const char* page;
        double resolution;
    } cases[] = {
        {"/MediaBox [0 0 300 200]", 72},
        {"/MediaBox [0 0 300 200] /Rotate 90", 72},
        {"/MediaBox [0 0 300 200] /Rotate 180", 50},
        {"/MediaBox [0 0 300 200] /Rotate 270", 72},
        // Sizes of whole pixels here: with a ceiling the bottom edge is anchored to the last row
        // while pdftoppm anchors the top, a shift below one pixel that shows on every edge.
        {"/MediaBox [0 0 300 200] /CropBox [50 20 248 164]", 100},
        {"/MediaBox [-40 -40 300 200] /Rotate -90", 72},
    };
    int compared = 0;
    for (const std::string& art : {FillArt(), StrokeArt()})
        for (const auto& c : cases) {
            const std::string file = OnePageFile(c.page, art);
            const TPeerDrawing peers = DrawPeers(dir, file, c.resolution);
            ASSERT_FALSE(peers.Pdftoppm.Empty()) << c.page;
            std::string error;
            const TPDFBitmap ours = DrawOurs(file, c.resolution, &error);
            EXPECT_EQ(error, "") << c.page;
            ASSERT_EQ(ours.Width(), peers.Pdftoppm.Width) << c.page;
            ASSERT_EQ(ours.Height(), peers.Pdftoppm.Height) << c.page;
            const TPeerAgreement a = peers.Compare(GreyFromBitmap(ours));
            EXPECT_TRUE(a.Agrees) << c.page << ": " << a.Text();
            ++compared;
        }
    EXPECT_EQ(compared, 12);
}

// The test above can fail: our drawing of each broken twin of a page disagrees with the
// peers' drawing of the real page.
TEST(PageOracle, BrokenPagesDisagree) {
    if (!PeerAvailable(TPeer::Pdftoppm)) GTEST_SKIP() << "pdftoppm is not installed";
    TTempDir dir("render-broken");
    const std::string page = "/MediaBox [0 0 300 200]";
    const struct {
        TArtFault fault;
        bool text;
    } cases[] = {{TArtFault::NoTriangle, false},
                 {TArtFault::NoDashes, false},
                 {TArtFault::Shifted, false},
                 {TArtFault::NoText, true}};
    for (const auto& c : cases) {
        const TPeerDrawing peers = DrawPeers(dir, OnePageFile(page, StrokeArt(TArtFault::None, c.text)), 72);
        ASSERT_FALSE(peers.Pdftoppm.Empty());
        if (!c.text) {
            const TPeerAgreement real = peers.Compare(GreyFromBitmap(DrawOurs(OnePageFile(page, StrokeArt()), 72)));
            EXPECT_TRUE(real.Agrees) << real.Text();
        }
        const TPeerAgreement broken =
            peers.Compare(GreyFromBitmap(DrawOurs(OnePageFile(page, StrokeArt(c.fault, c.text)), 72)));
        EXPECT_TRUE(broken.Compared);
        EXPECT_FALSE(broken.Agrees) << "fault " << int(c.fault) << ": " << broken.Text();
    }
}
