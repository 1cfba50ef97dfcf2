// The extraction road: a page's content runs through the interpreter onto the funnel in page
// space, with objects read through the direct-access document (decrypted copies for encrypted
// files). The interpreter's text showing is stood in for by a renderer that turns each shown
// string into one run of 6-point characters.
#include "document/VarnelPDFLibrarySmartAccess.h"
#include "render/VarnelPDFLibraryRenderer.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"
#include "text/VarnelPDFLibraryTextList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace corvane;
using corvane::testing::RunTool;
using corvane::testing::TPdfBuilder;

namespace {

class TStandInRenderer : public TPDFRenderer {
public:
    int Shown = 0;

protected:
    void ShowText(TRun& run, const std::vector<std::string_view>& elements) override {
        auto* funnel = dynamic_cast<TPDFTextFunnel*>(&run.Canvas);
        if (!funnel || elements.empty()) return;
        std::string_view token = elements.front();
        if (token.size() < 2) return;
        token = token.substr(1, token.size() - 2); // a literal string without its parentheses
        std::u16string text(token.begin(), token.end());
        std::vector<double> offsets;
        for (std::size_t i = 0; i < text.size(); ++i) offsets.push_back(6.0 * static_cast<double>(i));
        TPDFGraphicsState& gs = run.State;
        const double width = 6.0 * static_cast<double>(text.size());
        funnel->AddTextRun(gs.TextMatrix, text, offsets, 7, width, 0, 0, gs.FontSize, gs.FontName, {0});
        gs.TextMatrix.E += width; // the advance along the baseline
        ++Shown;
    }
};

const char kContent[] = "BT /F1 10 Tf 72 700 Td (Hello) Tj (world) Tj ET "
                        "q 2 0 0 2 0 0 cm BT /F1 10 Tf 72 600 Td (below) Tj ET Q";

std::string TextPdf() {
    TPdfBuilder b = TPdfBuilder::Minimal(kContent);
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /CropBox [50 50 300 300] "
             "/Contents 4 0 R /Resources << >> >>");
    return b.BuildTable();
}

std::u16string Extract(const std::string& path, const std::u16string& password, int* shown = nullptr) {
    TNorraPDFWideFileStream stream;
    if (!stream.OpenUtf8(path)) return u"<not opened>";
    TSmartPDFReader reader(stream);
    if (reader.Status() != 0) return u"<no structure>";
    TSmartPDFInfo info(reader, false, u"");
    info.SetPassword(password);
    TSmartPDFDocument document(reader, info);
    TPDFIndRef* page = document.PageReference(1);
    if (!page) return u"<no page>";
    TStandInRenderer renderer;
    renderer.Resolver = document.Resolver();
    TPDFTextFunnel funnel;
    RunTextExtraction(renderer, document.PageDictionary(page), funnel);
    if (shown) *shown = renderer.Shown;
    return funnel.WriteBlockLines();
}

} // namespace

TEST(TextExtraction, RunsArriveInPageSpaceWhateverTheRotationAndCropBox) {
    namespace fs = std::filesystem;
    const fs::path path =
        fs::temp_directory_path() / ("extract_plain_" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary) << TextPdf();
    int shown = 0;
    // "world" continues "Hello" on its baseline; "below" is on another line (and scaled by cm,
    // which the text matrix alone does not carry: the stand-in passes the text matrix only).
    EXPECT_EQ(Extract(path.string(), u"", &shown), u"Helloworld\r\nbelow\r\n");
    EXPECT_EQ(shown, 3);
    fs::remove(path);
}

TEST(TextExtraction, EncryptedContentIsReadThroughDecryptedCopies) {
    if (RunTool({"qpdf", "--version"}).ExitCode != 0) GTEST_SKIP() << "qpdf missing";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("extract_enc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "plain.pdf", std::ios::binary) << TextPdf();
    for (const char* bits : {"256", "128"}) {
        ASSERT_EQ(
            RunTool({"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", bits, "--",
                     "--object-streams=generate", (dir / "plain.pdf").string(), (dir / "enc.pdf").string()})
                .ExitCode,
            0);
        EXPECT_EQ(Extract((dir / "enc.pdf").string(), u"u"), u"Helloworld\r\nbelow\r\n") << bits;
        EXPECT_EQ(Extract((dir / "enc.pdf").string(), u"o"), u"Helloworld\r\nbelow\r\n") << bits;
    }
    fs::remove_all(dir);
}
