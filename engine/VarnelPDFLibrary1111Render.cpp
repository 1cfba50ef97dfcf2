// The facade's rendering operations: clamp the pages, hand the work to the render
// dispatch, and leave the current page as it was.
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "output/VarnelPDFLibraryRenderDispatch.h"
#include "platform/VarnelPDFLibraryBitmap.h"

#include <algorithm>

namespace corvane {

namespace {

// Runs work on the selected document; whatever it throws becomes the message and 0, and
// the current page is chosen again afterwards in every case.
template <typename Work>
int OnSelectedDocument(TVarnelPDFLibrary1111& pdf, const char* failure, Work work) {
    // Clears the message before the checks. With no tree or document it returns 0 and leaves the
    // message empty, unlike the print path, which writes a message in that case.
    pdf.RenderMessage.clear();
    TPDFPageTree* tree = pdf.SelectedPageTree();
    TPDFDocument* doc = pdf.SelectedDocument();
    if (!tree || !doc) return 0;
    const int remembered = pdf.CurrentPageNumber();
    int result = 0;
    try {
        // Render work always gets the "View" optional content states. The print path asks for
        // "Print" instead.
        result = work(*tree, doc->OptionalContentStates("View"));
    } catch (const std::exception& e) {
        pdf.RenderMessage = e.what();
    } catch (...) {
        pdf.RenderMessage = failure;
    }
    // Runs after both catch blocks, so the remembered page is restored whether work returned,
    // threw a std::exception or threw anything else.
    pdf.ChoosePage(remembered);
    return result;
}

} // namespace

// Returns false and leaves picture untouched when loading fails or an exception occurs. On
// success, picture holds 24-bit rows of RowBytesFor(width, 24) bytes, with the colour bytes
// reversed from the loaded bitmap's order.
bool ReadBMPPicture(std::string_view bytes, TPDFPicture& picture) {
    TPDFBitmap bitmap;
    try {
        if (!TPDFBitmap::LoadFromBMP(bytes, bitmap)) return false;
        TPDFPicture out;
        out.Width = bitmap.Width();
        out.Height = bitmap.Height();
        out.RowBytes = TPDFBitmap::RowBytesFor(out.Width, 24);
        // Widens to size_t before multiplying, so a large row size times the height is not
        // computed in 32 bits.
        out.Pixels.resize(out.RowBytes * static_cast<std::size_t>(out.Height));
        for (std::int32_t y = 0; y < out.Height; ++y) {
            std::uint8_t* dst = out.Pixels.data() + static_cast<std::size_t>(y) * out.RowBytes;
            if (bitmap.BitsPerPixel() == 24) {
                const std::uint8_t* src = bitmap.ScanLine(y);
                for (std::int32_t x = 0; x < out.Width; ++x, src += 3, dst += 3) {
                    // 24-bit rows are copied with their byte order reversed: source bytes 2, 1, 0
                    // become destination bytes 0, 1, 2.
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            } else {
                // Palette and 32-bit pictures: colour through the bitmap (alpha is not shown).
                for (std::int32_t x = 0; x < out.Width; ++x, dst += 3) {
                    const std::uint32_t rgb = bitmap.PixelRGB(x, y); // 0x00BBGGRR
                    // With 0x00BBGGRR, the low byte is red, the next green and the third blue. Any
                    // fourth byte is dropped.
                    dst[0] = static_cast<std::uint8_t>(rgb);
                    dst[1] = static_cast<std::uint8_t>(rgb >> 8);
                    dst[2] = static_cast<std::uint8_t>(rgb >> 16);
                }
            }
        }
        picture = std::move(out);
        return true;
    } catch (const std::exception&) {
        return false; // out of memory
    }
}

// Converts inches to points at 72 per inch before fitting. An 8.5 x 11 inch page becomes 612 x 792
// points.
double RenderResolutionWithinBudget(double resolution, double widthInches, double heightInches) {
    return FitResolutionToBudget(widthInches * 72, heightInches * 72, resolution);
}

int TVarnelPDFLibrary1111::PaintPageToStream(int page, TPDFOutputFormat format, std::string& stream,
                                             double resolution) {
    return OnSelectedDocument(*this, "The page could not be rendered.",
                              [&](TPDFPageTree& tree, const TNPLOCGStateList& states) {
                                  // The max with 1 keeps the clamp range valid when the document
                                  // has no pages. Page 0 becomes 1, and page 99 of a 10-page
                                  // document becomes 10.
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
                                  // A reversed range is put in order and then trimmed to the
                                  // document. For example, 8..3 becomes 3..8, and 3..8 of a 5-page
                                  // document renders 3..5. A document with no pages makes last 0,
                                  // so first > last.
                                  if (last < first) std::swap(first, last);
                                  first = std::max(first, 1);
                                  last = std::min(last, CountPages());
                                  if (first > last) {
                                      RenderMessage = "The document has no pages.";
                                      return 0;
                                  }
                                  TPDFRenderRequest request = MakeRequest(tree, states, format, resolution);
                                  request.FilePattern = pattern;
                                  // Captures first and last by reference, so progress reports the
                                  // trimmed range, not the one the caller passed.
                                  if (OnPageProgress) request.OnPage = [&](int p) { OnPageProgress(p, first, last); };
                                  return RenderPagesToFiles(request, first, last, RenderMessage);
                              });
}

// Fills the fields shared by both render paths. PageBoxIndex and FilePattern are left to the
// caller.
TPDFRenderRequest TVarnelPDFLibrary1111::MakeRequest(TPDFPageTree& tree, const TNPLOCGStateList& states,
                                                     TPDFOutputFormat format, double resolution) const {
    TPDFRenderRequest request;
    request.Tree = &tree;
    request.Images = SelectedImages();
    request.Format = format;
    // The requested resolution is scaled by ResolutionFactor here, so callers pass it unscaled.
    request.Resolution = resolution * ResolutionFactor;
    request.OCGStates = states;
    request.Settings = GdiPlusSettings;
    request.JpegQuality = JpegQuality;
    return request;
}

} // namespace corvane
