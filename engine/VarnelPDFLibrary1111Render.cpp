// The facade's rendering operations: clamp the pages, hand the work to the render
// dispatch, and leave the current page as it was.
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "output/VarnelPDFLibraryRenderDispatch.h"

#include <algorithm>

namespace corvane {

namespace {

// Runs work on the selected document; whatever it throws becomes the message and 0, and
// the current page is chosen again afterwards in every case.
template <typename Work>
int OnSelectedDocument(TVarnelPDFLibrary1111& pdf, const char* failure, Work work) {
    pdf.RenderMessage.clear();
    TPDFPageTree* tree = pdf.SelectedPageTree();
    TPDFDocument* doc = pdf.SelectedDocument();
    if (!tree || !doc) return 0;
    const int remembered = pdf.CurrentPageNumber();
    int result = 0;
    try {
        result = work(*tree, doc->OptionalContentStates("View"));
    } catch (const std::exception& e) {
        pdf.RenderMessage = e.what();
    } catch (...) {
        pdf.RenderMessage = failure;
    }
    pdf.ChoosePage(remembered);
    return result;
}

} // namespace

int TVarnelPDFLibrary1111::PaintPageToStream(int page, TPDFOutputFormat format, std::string& stream,
                                             double resolution) {
    return OnSelectedDocument(*this, "The page could not be rendered.",
                              [&](TPDFPageTree& tree, const TNPLOCGStateList& states) {
                                  page = std::clamp(page, 1, std::max(CountPages(), 1));
                                  TPDFRenderRequest request = MakeRequest(tree, states, format, resolution);
                                  request.PageBoxIndex = PageBoxIndex;
                                  return RenderPageToStream(request, page, stream, RenderMessage);
                              });
}

int TVarnelPDFLibrary1111::PaintPagesToFile(int first, int last, const TPDFWide& pattern, TPDFOutputFormat format,
                                            double resolution) {
    return OnSelectedDocument(*this, "The pages could not be rendered.",
                              [&](TPDFPageTree& tree, const TNPLOCGStateList& states) {
                                  if (last < first) std::swap(first, last);
                                  first = std::max(first, 1);
                                  last = std::min(last, CountPages());
                                  if (first > last) {
                                      RenderMessage = "The document has no pages.";
                                      return 0;
                                  }
                                  TPDFRenderRequest request = MakeRequest(tree, states, format, resolution);
                                  request.FilePattern = pattern;
                                  if (OnPageProgress) request.OnPage = [&](int p) { OnPageProgress(p, first, last); };
                                  return RenderPagesToFiles(request, first, last, RenderMessage);
                              });
}

TPDFRenderRequest TVarnelPDFLibrary1111::MakeRequest(TPDFPageTree& tree, const TNPLOCGStateList& states,
                                                     TPDFOutputFormat format, double resolution) const {
    TPDFRenderRequest request;
    request.Tree = &tree;
    request.Format = format;
    request.Resolution = resolution * ResolutionFactor;
    request.OCGStates = states;
    request.Settings = GdiPlusSettings;
    request.JpegQuality = JpegQuality;
    return request;
}

} // namespace corvane
