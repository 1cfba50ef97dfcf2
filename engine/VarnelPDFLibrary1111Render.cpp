// The facade's rendering operations: clamp the pages, hand the work to the render
// dispatch, and leave the current page as it was.
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "pages/VarnelPDFLibraryPageTreeRender.h"

#include <algorithm>

namespace corvane {

int TVarnelPDFLibrary1111::PaintPageToStream(int page, int format, std::string& stream, double resolution) {
    RenderMessage.clear();
    TPDFPageTree* tree = SelectedPageTree();
    TPDFDocument* doc = SelectedDocument();
    if (!tree || !doc) return 0;
    const int remembered = CurrentPageNumber();
    int result = 0;
    try {
        const int count = CountPages();
        page = std::clamp(page, 1, std::max(count, 1));
        result = RenderPageToStream(*tree, page, format, doc->OptionalContentStates("View"), PageBoxIndex,
                                    RenderMessage, stream, GdiPlusSettings, JpegQuality,
                                    resolution * ResolutionFactor);
    } catch (const std::exception& e) {
        RenderMessage = e.what();
        result = 0;
    } catch (...) {
        RenderMessage = "The page could not be rendered.";
        result = 0;
    }
    ChoosePage(remembered);
    return result;
}

int TVarnelPDFLibrary1111::PaintPagesToFile(int first, int last, const TPDFWide& pattern, int format,
                                            double resolution) {
    RenderMessage.clear();
    TPDFPageTree* tree = SelectedPageTree();
    TPDFDocument* doc = SelectedDocument();
    if (!tree || !doc) return 0;
    const int remembered = CurrentPageNumber();
    int result = 0;
    try {
        if (last < first) std::swap(first, last);
        first = std::max(first, 1);
        last = std::min(last, CountPages());
        std::function<void(int)> progress;
        if (OnPageProgress) progress = [&](int p) { OnPageProgress(p, first, last); };
        result = first > last ? 0
                              : RenderPagesToFiles(*tree, first, last, doc->OptionalContentStates("View"),
                                                   RenderMessage, 0xFFFFFF, false, GdiPlusSettings, pattern,
                                                   JpegQuality, format, resolution * ResolutionFactor, progress);
        if (first > last) RenderMessage = "The document has no pages.";
    } catch (const std::exception& e) {
        RenderMessage = e.what();
        result = 0;
    } catch (...) {
        RenderMessage = "The pages could not be rendered.";
        result = 0;
    }
    ChoosePage(remembered);
    return result;
}

} // namespace corvane
