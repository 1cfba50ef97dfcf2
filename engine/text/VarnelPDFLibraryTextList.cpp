#include "text/VarnelPDFLibraryTextList.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "document/VarnelPDFLibrarySmartAccess.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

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

// The font size a /DA string sets ("/Helv 10 Tf 0 g"); 0 when none or automatic.
double DefaultAppearanceSize(const std::string& da) {
    const std::size_t tf = da.rfind("Tf");
    if (tf == std::string::npos) return 0;
    std::size_t end = tf;
    while (end > 0 && (da[end - 1] == ' ' || da[end - 1] == '\t' || da[end - 1] == '\r' || da[end - 1] == '\n')) --end;
    std::size_t start = end;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(da[start - 1])) || da[start - 1] == '.')) --start;
    if (start == end) return 0;
    const double size = std::strtod(da.substr(start, end - start).c_str(), nullptr);
    return std::isfinite(size) && size > 0 && size < 1000 ? size : 0;
}

// AddFieldValues: each widget of a text field or combo box without a normal appearance
// stream gives its value, line by line, as runs of the funnel inside its /Rect.
void AddFieldValueRuns(TPDFTextFunnel& funnel, TPDFDictionary* page, const TPDFResolver* resolver) {
    if (!funnel.Settings.AddFieldValues || !page) return;
    auto* annots = PDFCast<TPDFArray>(PDFResolveWith(page->GetValue("Annots", false), resolver));
    if (!annots) return;
    const int count = std::min(annots->Count(), 10000);
    for (int i = 0; i < count; ++i) {
        auto* w = PDFCast<TPDFDictionary>(PDFResolveWith(annots->Item(i), resolver));
        if (!w) continue;
        auto* subtype = PDFCast<TPDFName>(PDFResolveWith(w->GetValue("Subtype", false), resolver));
        if (!subtype || subtype->Text() != "Widget") continue;
        auto* flags = PDFCast<TPDFNumeric>(PDFResolveWith(w->GetValue("F", false), resolver));
        if (flags && (flags->AsInteger() & (2 | 32))) continue; // hidden, not for view
        // Drawn from its appearance stream already.
        if (auto* ap = PDFCast<TPDFDictionary>(PDFResolveWith(w->GetValue("AP", false), resolver)))
            if (PDFResolveWith(ap->GetValue("N", false), resolver)) continue;
        auto* type = PDFCast<TPDFName>(TPDFPageTree::InheritedAttribute(w, "FT", TPDFKind::Name, resolver));
        if (!type || (type->Text() != "Tx" && type->Text() != "Ch")) continue;
        auto* value = PDFCast<TPDFString>(TPDFPageTree::InheritedAttribute(w, "V", TPDFKind::String, resolver));
        auto* rect = PDFCast<TPDFArray>(PDFResolveWith(w->GetValue("Rect", false), resolver));
        if (!value || !rect || rect->Count() != 4) continue;
        double r[4];
        bool numbers = true;
        for (int k = 0; k < 4; ++k) {
            auto* n = PDFCast<TPDFNumeric>(PDFResolveWith(rect->Item(k), resolver));
            numbers = numbers && n && std::isfinite(n->Value());
            r[k] = numbers ? n->Value() : 0;
        }
        if (!numbers) continue;
        const double left = std::min(r[0], r[2]), bottom = std::min(r[1], r[3]);
        const double width = std::fabs(r[2] - r[0]), height = std::fabs(r[3] - r[1]);
        std::string da;
        if (auto* s = PDFCast<TPDFString>(TPDFPageTree::InheritedAttribute(w, "DA", TPDFKind::String, resolver)))
            da = s->Bytes();
        double size = DefaultAppearanceSize(da);
        if (size == 0) size = std::clamp(height * 0.7, 4.0, 12.0);
        const TPDFWide text = PDFTextToWide(value->Bytes());
        // One run per line, from the top of a multi-line field or centred in a one-line one.
        std::vector<std::u16string> lines(1);
        for (char16_t c : text) {
            if (c == u'\r' || c == u'\n') {
                if (!lines.back().empty()) lines.emplace_back();
            } else {
                lines.back() += c;
            }
        }
        double baseline = lines.size() > 1 ? bottom + height - 1.15 * size : bottom + (height - size) / 2 + 0.22 * size;
        for (const std::u16string& line : lines) {
            if (line.empty()) continue;
            std::vector<double> offsets(line.size());
            for (std::size_t k = 0; k < line.size(); ++k) offsets[k] = 500.0 * static_cast<double>(k);
            const TPDFMatrix tm{size / 1000, 0, 0, size / 1000, left + 2, baseline};
            funnel.SetMergeAllowed(false);
            funnel.AddTextRun(tm, line, offsets, 1000, std::min(500.0 * line.size(), width * 1000 / size), -220,
                              0, size, "field", {0, 0, 0});
            baseline -= 1.15 * size;
        }
    }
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
    AddFieldValueRuns(funnel, page, nullptr);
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
    AddFieldValueRuns(funnel, dict, &renderer.Resolver);
    return funnel.WriteBlockLines();
}

} // namespace corvane
