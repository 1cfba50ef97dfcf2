#include "text/VarnelPDFLibraryTextList.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "document/VarnelPDFLibrarySmartAccess.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <algorithm>

namespace corvane {

namespace {

// DropOffPageText: the page's MediaBox (the CropBox, which a viewer shows, can be a small
// window onto a larger page whose text still belongs to it). A page whose box has no area
// keeps all its text.
void SetShownPageBox(TPDFTextFunnel& funnel, TPDFDictionary* page, const TPDFResolver* resolver) {
    if (!funnel.Settings.DropOffPageText || !page) return;
    const TPDFPageBox media = TPDFPageTree::PageBox(page, 1, resolver);
    if (!(media.Width() > 0 && media.Height() > 0)) {
        funnel.Settings.DropOffPageText = false;
        return;
    }
    const double box[4] = {media.X1, media.Y1, media.X2, media.Y2};
    std::copy(box, box + 4, funnel.Settings.PageBox);
}

} // namespace

std::string RunTextExtraction(TPDFRenderer& renderer, TPDFDictionary* page, TPDFTextFunnel& funnel) {
    funnel.ResetFunnel();
    if (!page) return {};
    // The funnel works in PDF user space: identity base transformation at 72 dots per inch,
    // no rotation or crop offset.
    renderer.CanvasMode = TPDFCanvasMode::TextFunnel;
    renderer.TextCanvas = &funnel;
    renderer.PageDictionary = page;
    renderer.RenderPage();
    renderer.TextCanvas = nullptr;
    std::string message = renderer.ErrorText;
    renderer.ReleasePageObjects();
    return message;
}

TPDFWide PageText(TPDFPageTree& tree, TPDFTextFunnel& funnel, TPDFFontCollection* fonts) {
    TPDFDictionary* page = tree.CurrentPage();
    if (!page) return {};
    std::unique_ptr<TPDFFontCollection> own;
    if (!fonts) {
        own = std::make_unique<TPDFFontCollection>();
        own->TextFunnelMode = true;
        fonts = own.get();
    }
    TPDFRenderer renderer(fonts);
    SetShownPageBox(funnel, page, nullptr);
    RunTextExtraction(renderer, page, funnel);
    return funnel.WriteBlockLines();
}

std::unique_ptr<TPDFFontCollection> CreateTextFonts(TSmartPDFDocument& document) {
    auto fonts = std::make_unique<TPDFFontCollection>();
    fonts->TextFunnelMode = true;
    fonts->InstallFonts = true;
    // Font streams come as decrypted copies through the document: no stream hooks needed.
    fonts->Resolver = document.Resolver();
    return fonts;
}

TPDFWide ExtractPageText(TSmartPDFDocument& document, const TPDFIndRef* page, int kind,
                         const TPDFTextFunnelSettings& settings, TPDFFontCollection* fonts) {
    if (kind != kTextKindLines || !page) return {};
    TPDFDictionary* dict = document.PageDictionary(page);
    if (!dict) return {};
    TPDFTextFunnel funnel;
    funnel.Settings = settings;
    funnel.Settings.PageWidth = document.PageWidth(page);
    funnel.Settings.PageHeight = document.PageHeight(page);
    std::unique_ptr<TPDFFontCollection> own;
    if (!fonts) {
        own = CreateTextFonts(document);
        fonts = own.get();
    }
    TPDFRenderer renderer(fonts);
    // Objects come through the document: encrypted streams arrive as decrypted copies.
    renderer.Resolver = document.Resolver();
    SetShownPageBox(funnel, dict, &renderer.Resolver);
    RunTextExtraction(renderer, dict, funnel);
    return funnel.WriteBlockLines();
}

} // namespace corvane
