// The page tree of a document: page lookup by number, the page-dictionary cache, inherited
// page attributes, page boxes, and the per-page state that drawing appends to.
//
// Contract:
// - A tree belongs to its document (made by PageTreeOf, kept by the document) and never outlives it. Every
//   dictionary, array and stream it hands out belongs to the document's pool; callers never
//   free them. With no document (tests over a bare pool) nothing is mended and no object is
//   created.
// - Call order: construction loads page 1 when there is a root. LoadPage(n) makes a page
//   current; PageWidthPoints/PageHeightPoints, PageResources, ContentStreams, Painter and
//   Annots answer for the current page. FindPage looks a page up without changing it.
// - Nothing here throws or reports an error code. A page that cannot be found reads as
//   nullptr and callers treat it as absent; broken structures are mended in memory (a blank
//   US Letter page for a /Kids reference that does not resolve, a library stream for broken
//   /Contents, a default /MediaBox, empty /Resources; a root that is itself a page is a
//   one-page document; a kid without /Type and without /Kids is a page).
// - Hostile trees: every /Parent walk goes through InheritedAttribute, which stops at a
//   cycle and after PDFLimits().MaxPageTreeDepth steps; the /Kids walk is a loop (no
//   recursion), enters no node twice and gives up beyond the same depth. PageCountOfTree is
//   at most the number of indirect objects the document held when the tree was made (every
//   page is one) plus the blank pages it may mend, so a huge /Count never sizes the cache
//   beyond what the file can hold. At most PDFLimits().MaxPageTreeMends blank pages are made
//   per tree.
// - Sizes: PageWidthPoints/PageHeightPoints are finite and >= 0 but may be 0 (a zero-size
//   /MediaBox); check PageSizeIsEmpty() before dividing by them.
#pragma once

#include "document/VarnelPDFLibraryDocument.h"
#include "objects/VarnelPDFLibraryStructure.h"
#include "pages/VarnelPDFLibraryPainter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TPDFFontCollection;

// Content streams that the library creates for its own drawing carry /LC /xLVN.
inline constexpr std::string_view kLibraryStreamKey = "LC";
inline constexpr std::string_view kLibraryStreamMark = "xLVN";
// A library stream larger than this is not appended to; a new one is started.
inline constexpr std::size_t kMaxLibraryStreamBytes = 500000;


// The annotation list of the current page: its /Annots array or none, and a selected index.
class TPDFAnnots {
public:
    void LoadAnnots(TPDFArray* annots) {
        FAnnots = annots;
        Selected = -1;
    }
    void Clear() { LoadAnnots(nullptr); }
    TPDFArray* Annots() const { return FAnnots; }
    int Count() const { return FAnnots ? FAnnots->Count() : 0; }
    int Selected = -1;

private:
    TPDFArray* FAnnots = nullptr;
};

// A page box in points, normalised (X1 <= X2, Y1 <= Y2).
struct TPDFPageBox {
    double X1 = 0, Y1 = 0, X2 = 612, Y2 = 792;
    double Width() const { return X2 - X1; }
    double Height() const { return Y2 - Y1; }
};

class TPDFPageTree : public TPDFDocumentPages {
public:
    // root: the catalog's /Pages dictionary or nullptr (then the tree has 0 pages).
    TPDFPageTree(TPDFDocument* document, TPDFDictionary* root);
    ~TPDFPageTree() override;
    TPDFPageTree(const TPDFPageTree&) = delete;
    TPDFPageTree& operator=(const TPDFPageTree&) = delete;

    TPDFDocument* Document() const { return FDocument; }
    TPDFDictionary* Root() const { return FRoot; }

    // --- lookup ---
    // The root's /Count (0 when missing, not a number or negative; at most the number of
    // indirect objects of the document). The page cache is sized to it.
    int PageCountOfTree();
    // The page dictionary of page n (1-based), or nullptr. Sets the current parent.
    TPDFDictionary* FindPage(int n);
    // The indirect reference /Kids holds for page n (nullptr when none); the current lookup
    // state is kept.
    TPDFIndRef* PageReference(int n);
    // The page number of the page ref names, or 0 (the flat tree's /Kids, then the hook).
    int PageNumberOfObject(const TPDFIndRef* ref);

    // --- the current page ---
    // Makes page n current; an out-of-range n reloads the current page. Normalises the
    // page's /Contents so that it ends in a library stream and loads the painter from it.
    void LoadPage(int n);
    int CurrentPageNumber() const { return FCurrentNumber; }
    TPDFDictionary* CurrentPage() const { return FCurrentPage; }
    // The /Pages node whose /Kids held the last page found.
    TPDFDictionary* CurrentParent() const { return FCurrentParent; }
    // Width and height of the current page's /MediaBox in points (cached per LoadPage).
    // 612 x 792 without a page. May be 0; never negative, NaN or infinite.
    double PageWidthPoints();
    double PageHeightPoints();
    // True when the current page's width or height is 0: callers must not divide by them.
    bool PageSizeIsEmpty();
    // The current page's /Resources (inherited when the page has none; created empty when
    // there is none at all); nullptr only without a current page.
    TPDFDictionary* PageResources();
    // Puts font (by its indirect reference) under resourceName in the page's /Font.
    void AddFontResource(std::string_view resourceName, const TPDFIndRef* font);
    const std::vector<TPDFStream*>& ContentStreams() const { return FContents; }
    // The stream that drawing writes into (the last of ContentStreams), or nullptr.
    TPDFStream* DrawingStream() const { return FContents.empty() ? nullptr : FContents.back(); }
    TPDFPainter& Painter() { return FPainter; }
    TPDFAnnots& Annots() { return FAnnots; }

    // Told the new page dictionary after every LoadPage.
    std::function<void(TPDFDictionary*)> OnPageChange;
    // Answers the page number of an object when the flat /Kids does not.
    std::function<int(const TPDFIndRef*)> OnPageNumberOfObject;

    // --- attributes of any page dictionary ---
    // The first value of key on node and up its /Parent chain (references resolved); with
    // kind, the first value of that kind. Cycle-safe and bounded by MaxPageTreeDepth. Objects
    // outside a document's pool pass their resolver. Every /Parent walk should use this one.
    static TPDFObject* InheritedAttribute(TPDFDictionary* node, std::string_view key,
                                          std::optional<TPDFKind> kind = std::nullopt,
                                          const TPDFResolver* resolver = nullptr);
    // Box boxIndex (1 MediaBox, 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox) of page, inherited,
    // with the fallbacks CropBox -> MediaBox and Bleed/Trim/ArtBox -> CropBox -> MediaBox; only
    // arrays of four numbers count. [0 0 612 792] when nothing is found. Not cut to the
    // MediaBox; the box may have no width or height.
    static TPDFPageBox PageBox(TPDFDictionary* page, int boxIndex, const TPDFResolver* resolver = nullptr);
    // /Rotate (inherited; 0 when not a number) reduced to 0, 90, 180 or 270.
    static int PageRotation(TPDFDictionary* page, const TPDFResolver* resolver = nullptr);

    // The document's two font collections (made on first use, glyph producers on): one for
    // rendering and printing, one for text extraction. They live as long as the tree.
    TPDFFontCollection& RenderFonts();
    TPDFFontCollection& TextFonts();

private:
    bool RootIsPage() const;
    TPDFDictionary* Lookup(int n, TPDFIndRef** reference);
    TPDFDictionary* MendKid(TPDFArray* kids, int index, TPDFDictionary* parent);
    TPDFIndRef* NewIndirect(TPDFObject* obj);
    TPDFStream* NewLibraryStream();
    void NormaliseContents(TPDFDictionary* page);
    void MeasurePage();
    void StoreDrawing(TPDFPainter& painter);

    TPDFDocument* FDocument;
    TPDFStructure* FPool;
    TPDFDictionary* FRoot;
    TPDFDictionary* FCurrentParent = nullptr;
    TPDFDictionary* FCurrentPage = nullptr;
    int FCurrentNumber = 0;
    std::vector<TPDFDictionary*> FCache; // nullptr: not looked up yet, or not found
    std::vector<TPDFStream*> FContents;
    double FWidth = 0, FHeight = 0;
    bool FSizeKnown = false;
    int FMends = 0;
    std::int64_t FPageBound = INT32_MAX; // most pages the document can hold
    TPDFPainter FPainter;
    TPDFAnnots FAnnots;
    std::unique_ptr<TPDFFontCollection> FRenderFonts;
    std::unique_ptr<TPDFFontCollection> FTextFonts;
};

// The page tree of document, made from its /Pages root on first use; nullptr when the
// document has no root (before a load, after a reset).
TPDFPageTree* PageTreeOf(TPDFDocument& document);

} // namespace corvane
