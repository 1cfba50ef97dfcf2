/*
 * Keeps a handle on a PDF page tree: it counts pages, finds page n by walking /Kids, and tracks
 * one current page whose content the painter edits. PageCountOfTree sizes FCache, which FindPage
 * fills and LoadPage reads before searching. LoadPage must run before MeasurePage, PageResources
 * or AddFontResource, since they act on FCurrentPage. NormaliseContents turns /Contents into an
 * array of streams that ends in a library-marked stream. Painter changes reach that stream through
 * the OnChange callback and StoreDrawing. PageBox and PageRotation read inherited page attributes
 * for any page dictionary, not only the current one.
 */
#include "filters/VarnelPDFLibraryFilters.h"
#include "pages/VarnelPDFLibraryPageTree.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace corvane {

namespace {

// US Letter size in points, used by MeasurePage when neither the page chain nor the root gives a
// /MediaBox.
constexpr double kLetterWidth = 612;
constexpr double kLetterHeight = 792;

// Only streams carrying this mark get painter content written back, and NormaliseContents reuses
// the last stream only when it has the mark.
bool IsLibraryStream(const TPDFStream* s) {
    return s && s->Dictionary() && s->Dictionary()->GetName(kLibraryStreamKey) == kLibraryStreamMark;
}

// An array of exactly four numbers as a normalised box.
bool ReadBox(const TPDFObject* obj, TPDFPageBox& out, const TPDFResolver* resolver) {
    // The result is written only after all four items pass, so a rejected box leaves out
    // unchanged. Example: [612 792 0 0] gives X1 0, X2 612, Y1 0, Y2 792.
    auto* a = PDFCast<TPDFArray>(obj);
    if (!a || a->Count() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        TPDFObject* item = a->Item(i);
        if (auto* ref = PDFCast<TPDFIndRef>(item)) item = resolver ? (*resolver)(ref) : PDFResolve(ref);
        auto* n = PDFCast<TPDFNumeric>(item);
        if (!n || !std::isfinite(n->Value())) return false;
        v[i] = n->Value();
    }
    out.X1 = std::min(v[0], v[2]);
    out.X2 = std::max(v[0], v[2]);
    out.Y1 = std::min(v[1], v[3]);
    out.Y2 = std::max(v[1], v[3]);
    return true;
}

// Taking the absolute value keeps reversed corners positive; NaN or infinity become 0, which
// PageSizeIsEmpty then reports as empty.
double FiniteSize(double v) {
    v = std::fabs(v);
    return std::isfinite(v) ? v : 0;
}

} // namespace

// ---------------------------------------------------------------- painter

// ---------------------------------------------------------------- tree

TPDFPageTree::TPDFPageTree(TPDFDocument* document, TPDFDictionary* root)
    : FDocument(document), FPool(document ? &document->Pool() : (root ? root->Owner() : nullptr)), FRoot(root) {
    // Without a pool, numbers written by the painter use 4 digits.
    FPainter.Precision = FPool ? FPool->NumberDigits : 4;
    // Fixed at creation, so that objects made later (library streams) do not move the count.
    if (FDocument)
        FPageBound = static_cast<std::int64_t>(FDocument->Objects().size()) + std::max(0, PDFLimits().MaxPageTreeMends);
    // Every painter change is stored into the drawing stream; LoadPage suspends the painter while
    // loading so the loaded text is not written back.
    FPainter.OnChange = [this](TPDFPainter& p) { StoreDrawing(p); };
    // Loading page 1 here gives a fresh tree a current page at once.
    if (FRoot) LoadPage(1);
}

TPDFPageTree::~TPDFPageTree() = default;

namespace {

// Each tree gets two separate collections, one for rendering and one for text, created on first
// use and owned by the tree.
std::unique_ptr<TPDFFontCollection> NewFontCollection() {
    auto fonts = std::make_unique<TPDFFontCollection>();
    fonts->InstallFonts = true; // references resolve through the document's pool
    return fonts;
}

} // namespace

TPDFFontCollection& TPDFPageTree::RenderFonts() {
    if (!FRenderFonts) FRenderFonts = NewFontCollection();
    return *FRenderFonts;
}

TPDFFontCollection& TPDFPageTree::TextFonts() {
    if (!FTextFonts) FTextFonts = NewFontCollection();
    return *FTextFonts;
}

// Reuses the document's page layer when it is a page tree. Otherwise it builds one from the loaded
// root and hands ownership to the document. Returns null when there is no root.
TPDFPageTree* PageTreeOf(TPDFDocument& document) {
    if (auto* tree = dynamic_cast<TPDFPageTree*>(document.PageLayer())) return tree;
    TPDFDictionary* root = document.LoadedPageTreeRoot();
    if (!root) return nullptr;
    auto tree = std::make_unique<TPDFPageTree>(&document, root);
    TPDFPageTree* raw = tree.get();
    document.SetPageLayer(std::move(tree));
    return raw;
}

// The root's /Count, clamped below at 0 and bounded by FPageBound, or 1 for a page root. Example:
// /Count 1000000 with 500 objects and MaxPageTreeMends 10 gives 510. Resizing FCache keeps
// existing entries and adds nulls.
int TPDFPageTree::PageCountOfTree() {
    std::int64_t count = 0;
    if (RootIsPage()) {
        count = 1;
    } else if (FRoot) {
        if (auto* n = PDFCast<TPDFNumeric>(FRoot->GetValue("Count", true))) count = std::max<std::int64_t>(0, n->AsInt64());
    }
    // Every page is an indirect object of its own: more pages than objects cannot exist.
    if (FDocument) count = std::min(count, FPageBound);
    count = std::min<std::int64_t>(count, INT32_MAX - 1);
    if (FCache.size() != static_cast<std::size_t>(count)) FCache.resize(static_cast<std::size_t>(count), nullptr);
    return static_cast<int>(count);
}

bool TPDFPageTree::RootIsPage() const {
    // A catalog whose /Pages names a page itself: a one-page document.
    return FRoot && FRoot->GetName("Type") == "Page" && FRoot->IndexOfKey("Kids") < 0;
}

// Follows /Parent upward and returns the first non-null value of the wanted kind. A value of
// another kind is passed over and the search goes on to the parent. A repeated node or more than
// limit + 1 nodes gives null.
TPDFObject* TPDFPageTree::InheritedAttribute(TPDFDictionary* node, std::string_view key, std::optional<TPDFKind> kind,
                                             const TPDFResolver* resolver) {
    auto resolve = [resolver](TPDFObject* obj) { return PDFResolveWith(obj, resolver); };
    // A short list is enough: the walk is bounded by the depth limit anyway.
    std::vector<const TPDFDictionary*> seen;
    const int limit = std::max(1, PDFLimits().MaxPageTreeDepth);
    for (int depth = 0; node && depth <= limit; ++depth) {
        if (std::find(seen.begin(), seen.end(), node) != seen.end()) return nullptr;
        seen.push_back(node);
        TPDFObject* v = resolve(node->GetValue(key, false));
        if (v && v->Kind() != TPDFKind::Null && (!kind || v->Kind() == *kind)) return v;
        node = PDFCast<TPDFDictionary>(resolve(node->GetValue("Parent", false)));
    }
    return nullptr;
}

// Needs FDocument and FPool; callers check FDocument before calling.
TPDFIndRef* TPDFPageTree::NewIndirect(TPDFObject* obj) {
    TPDFIndObj* ind = FDocument->MakeIndirect(obj, true);
    return FPool->NewReference(ind->Number, ind->Generation);
}

TPDFStream* TPDFPageTree::NewLibraryStream() {
    TPDFStream* s = FPool->NewStream("");
    s->Dictionary()->SetValue(kLibraryStreamKey, FPool->NewSharedName(kLibraryStreamMark));
    return s;
}

// Replaces an unresolvable kid with a blank Letter page, at most MaxPageTreeMends times per tree.
// /Parent is set only when the parent is indirect.
TPDFDictionary* TPDFPageTree::MendKid(TPDFArray* kids, int index, TPDFDictionary* parent) {
    if (!FDocument || FMends >= PDFLimits().MaxPageTreeMends) return nullptr;
    ++FMends;
    auto* page = FPool->NewDictionary();
    page->SetValue("Type", FPool->NewSharedName("Page"));
    if (parent && parent->IsIndirect) page->SetValue("Parent", FPool->NewReference(parent->ObjNumber, parent->GenNumber));
    page->SetValue("Resources", FPool->NewDictionary());
    page->SetValue("MediaBox", FPool->NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("CropBox", FPool->NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("Rotate", FPool->NewNumeric(0));
    kids->ReplaceItem(index, NewIndirect(page));
    FDocument->Diagnostics().Add(TPDFDiagnostic::Kind::Page, "page tree entry does not resolve: blank page put in");
    return page;
}

// Also sets FCurrentParent to the /Pages node the walk last entered, or the root. The flat path
// applies only when the root's /Kids length equals the page count.
TPDFDictionary* TPDFPageTree::Lookup(int n, TPDFIndRef** reference) {
    if (reference) *reference = nullptr;
    const int count = PageCountOfTree();
    if (n < 1 || n > count || !FRoot) return nullptr;
    FCurrentParent = FRoot;
    if (RootIsPage()) return FRoot;
    TPDFArray* kids = FRoot->GetArray("Kids");

    // Flat tree: the root's /Kids holds every page.
    if (kids && kids->Count() == count) {
        TPDFObject* item = kids->Item(n - 1);
        if (auto* d = PDFCast<TPDFDictionary>(PDFResolve(item))) {
            // An item that looks like neither a page nor a content holder falls through to the
            // full walk.
            if (d->GetName("Type") == "Page" || d->IndexOfKey("Contents") >= 0) {
                if (reference) *reference = PDFCast<TPDFIndRef>(item);
                return d;
            }
        }
    }

    // Walk: skip whole subtrees by their /Count, descend into the one that holds page n.
    // A loop, not recursion: a deep tree cannot overflow the stack; a node entered twice
    // (a cycle) or a descent beyond the depth limit ends the search with no page.
    std::unordered_set<const TPDFDictionary*> entered{FRoot};
    TPDFDictionary* parent = FRoot;
    std::int64_t counter = 0;
    int depth = 0;
    while (kids) {
        TPDFArray* descend = nullptr;
        for (int i = 0; i < kids->Count(); ++i) {
            auto* ref = PDFCast<TPDFIndRef>(kids->Item(i));
            // Direct kids are skipped without counting, so they take no page number.
            if (!ref) continue; // direct objects are not pages
            auto* d = PDFCast<TPDFDictionary>(PDFResolve(ref));
            if (!d) {
                // The blank page counts at once, so that page numbers do not shift between
                // this lookup and later ones (the cache keeps what this one finds).
                d = MendKid(kids, i, parent);
                if (!d) continue;
                ref = PDFCast<TPDFIndRef>(kids->Item(i));
            }
            std::string type = d->GetName("Type");
            // Without /Type, a node with /Kids is a /Pages node and any other one a page
            // (sloppy writers leave /Type out of page dictionaries).
            if (type.empty()) type = d->IndexOfKey("Kids") >= 0 ? "Pages" : "Page";
            if (type == "Pages") {
                std::int64_t sub = 0;
                if (auto* c = PDFCast<TPDFNumeric>(d->GetValue("Count", true))) sub = c->AsInt64();
                // Clamping keeps a huge or negative /Count from overflowing counter. Example:
                // counter 3, /Count 5: for n 7, candidate 8 is not below 7, so the walk descends;
                // for n 9 the subtree is skipped and counter becomes 8.
                std::int64_t candidate = counter + std::clamp<std::int64_t>(sub, -(INT64_C(1) << 40), INT64_C(1) << 40);
                if (candidate < n) {
                    counter = candidate;
                    continue;
                }
                TPDFArray* subKids = d->GetArray("Kids");
                // A /Pages node without /Kids whose count covers n is passed over uncounted, so
                // later siblings take its numbers.
                if (!subKids) continue;
                if (!entered.insert(d).second || ++depth > PDFLimits().MaxPageTreeDepth) {
                    if (FDocument)
                        FDocument->Diagnostics().Add(TPDFDiagnostic::Kind::Page,
                                                     depth > PDFLimits().MaxPageTreeDepth ? "page tree too deep"
                                                                                          : "page tree has a cycle",
                                                     -1, d->ObjNumber);
                    return nullptr;
                }
                parent = d;
                FCurrentParent = d;
                descend = subKids;
                break;
            }
            if (type == "Page") {
                if (counter + 1 == n) {
                    if (reference) *reference = ref;
                    return d;
                }
                ++counter;
            }
        }
        // When no child is entered, descend stays null and the loop ends with no page.
        kids = descend;
    }
    return nullptr;
}

// The result, null included, is cached, so LoadPage will not search again for a page found here.
TPDFDictionary* TPDFPageTree::FindPage(int n) {
    TPDFDictionary* page = Lookup(n, nullptr);
    if (n >= 1 && static_cast<std::size_t>(n) <= FCache.size()) FCache[static_cast<std::size_t>(n) - 1] = page;
    return page;
}

// Saving and restoring FCurrentParent keeps a reference query from changing the parent that Lookup
// sets.
TPDFIndRef* TPDFPageTree::PageReference(int n) {
    TPDFDictionary* parent = FCurrentParent;
    TPDFIndRef* ref = nullptr;
    Lookup(n, &ref);
    FCurrentParent = parent;
    return ref;
}

// Only a flat root /Kids is matched here, by object and generation number; any other shape is left
// to OnPageNumberOfObject, or 0 without it.
int TPDFPageTree::PageNumberOfObject(const TPDFIndRef* ref) {
    if (!ref) return 0;
    const int count = PageCountOfTree();
    TPDFArray* kids = FRoot ? FRoot->GetArray("Kids") : nullptr;
    if (kids && kids->Count() == count) {
        for (int i = 0; i < kids->Count(); ++i) {
            auto* k = PDFCast<TPDFIndRef>(kids->Item(i));
            if (k && k->TargetNumber == ref->TargetNumber && k->TargetGeneration == ref->TargetGeneration) return i + 1;
        }
    }
    return OnPageNumberOfObject ? OnPageNumberOfObject(ref) : 0;
}

// A number out of range falls back to FCurrentNumber; when that finds no page, the current page
// and its state stay as they were.
void TPDFPageTree::LoadPage(int n) {
    FSizeKnown = false;
    const int count = PageCountOfTree();
    // FSizeKnown is cleared before the lookup, so the size is measured again even when the page
    // does not change.
    if (n < 1 || n > count) n = FCurrentNumber;
    TPDFDictionary* page = nullptr;
    if (n >= 1 && static_cast<std::size_t>(n) <= FCache.size()) page = FCache[static_cast<std::size_t>(n) - 1];
    if (!page) page = FindPage(n);
    if (!page) return;

    FCurrentNumber = n;
    FCurrentPage = page;
    if (auto* annots = PDFCast<TPDFArray>(page->GetValue("Annots", true)))
        FAnnots.LoadAnnots(annots);
    else
        FAnnots.Clear();

    NormaliseContents(page);

    // The painter continues the last stream; reset and load it without storing anything back.
    std::string data;
    if (TPDFStream* last = DrawingStream()) data = DecodeStream(*last);
    FPainter.Suspended = true;
    FPainter.ResetWriter();
    FPainter.LoadContent(data);
    FPainter.Suspended = false;

    if (OnPageChange) OnPageChange(page);
}

// With a document, a single reference is wrapped in an array and a missing /Contents becomes an
// empty array. A library stream is appended unless the last stream has the mark and is within
// kMaxLibraryStreamBytes. Without a document, only an existing array is read.
void TPDFPageTree::NormaliseContents(TPDFDictionary* page) {
    FContents.clear();
    TPDFArray* list = nullptr;
    TPDFObject* raw = page->GetValue("Contents", false);
    if (auto* ref = PDFCast<TPDFIndRef>(raw)) {
        list = PDFCast<TPDFArray>(PDFResolve(ref));
        if (!list && FDocument) {
            list = FPool->NewArray();
            list->Append(raw);
            page->SetValue("Contents", list);
        }
    } else if (auto* a = PDFCast<TPDFArray>(raw)) {
        list = a;
    } else if (FDocument) {
        list = FPool->NewArray();
        page->SetValue("Contents", list);
    }
    if (!list) return;

    if (FDocument) {
        auto* last = PDFCast<TPDFStream>(list->ResolvedItem(list->Count() - 1));
        if (!IsLibraryStream(last) || last->RawData().size() > kMaxLibraryStreamBytes)
            list->Append(NewIndirect(NewLibraryStream()));
        // Elements that are not streams all point at one new empty stream.
        TPDFIndRef* empty = nullptr;
        for (int i = 0; i < list->Count(); ++i) {
            if (PDFCast<TPDFStream>(list->ResolvedItem(i))) continue;
            // One empty stream is made and shared by every non-stream element, so several bad
            // elements add a single object.
            if (!empty) empty = NewIndirect(FPool->NewStream(""));
            list->ReplaceItem(i, FPool->NewReference(empty->TargetNumber, empty->TargetGeneration));
        }
    }
    for (int i = 0; i < list->Count(); ++i)
        if (auto* s = PDFCast<TPDFStream>(list->ResolvedItem(i))) FContents.push_back(s);
}

// Only a stream carrying the library mark is overwritten, so the page's other content streams keep
// their data.
void TPDFPageTree::StoreDrawing(TPDFPainter& painter) {
    TPDFStream* s = DrawingStream();
    if (s && IsLibraryStream(s)) s->SetContent(painter.ContentText());
}

// Measured once per LoadPage. The inherited /MediaBox comes first, then the root's own, then
// Letter. Example: [0 0 595 842] gives 595 by 842.
void TPDFPageTree::MeasurePage() {
    if (FSizeKnown) return;
    FSizeKnown = true;
    FWidth = kLetterWidth;
    FHeight = kLetterHeight;
    if (!FCurrentPage) return;
    if (auto* box = PDFCast<TPDFArray>(InheritedAttribute(FCurrentPage, "MediaBox", TPDFKind::Array))) {
        FWidth = FiniteSize(box->NumberAt(2) - box->NumberAt(0));
        FHeight = FiniteSize(box->NumberAt(3) - box->NumberAt(1));
        return;
    }
    if (auto* rootBox = FRoot ? FRoot->GetArray("MediaBox") : nullptr) {
        FWidth = FiniteSize(rootBox->NumberAt(2) - rootBox->NumberAt(0));
        FHeight = FiniteSize(rootBox->NumberAt(3) - rootBox->NumberAt(1));
    }
    // Writing the size found onto the page means later lookups find an own /MediaBox.
    if (FPool) FCurrentPage->SetValue("MediaBox", FPool->NewRealArray({0, 0, FWidth, FHeight}));
}

double TPDFPageTree::PageWidthPoints() {
    MeasurePage();
    return FWidth;
}

double TPDFPageTree::PageHeightPoints() {
    MeasurePage();
    return FHeight;
}

bool TPDFPageTree::PageSizeIsEmpty() {
    MeasurePage();
    return !(FWidth > 0) || !(FHeight > 0);
}

// An own /Resources comes first, then an inherited one; only when neither exists is an empty
// dictionary put on the page.
TPDFDictionary* TPDFPageTree::PageResources() {
    if (!FCurrentPage) return nullptr;
    if (auto* own = PDFCast<TPDFDictionary>(FCurrentPage->GetValue("Resources", true))) return own;
    // Inherited from any ancestor: an empty dictionary on the page would hide them.
    if (auto* inherited = PDFCast<TPDFDictionary>(InheritedAttribute(FCurrentPage, "Resources", TPDFKind::Dictionary)))
        return inherited;
    if (!FPool) return nullptr;
    auto* fresh = FPool->NewDictionary();
    FCurrentPage->SetValue("Resources", fresh);
    return fresh;
}

// Adds the font reference, or repoints an entry that references another object; an existing entry
// that is not a reference is kept.
void TPDFPageTree::AddFontResource(std::string_view resourceName, const TPDFIndRef* font) {
    if (!font || resourceName.empty() || !FPool) return;
    TPDFDictionary* resources = PageResources();
    if (!resources) return;
    auto* fonts = PDFCast<TPDFDictionary>(resources->GetValue("Font", true));
    if (!fonts) {
        fonts = FPool->NewDictionary();
        resources->SetValue("Font", fonts);
    }
    TPDFObject* entry = fonts->GetValue(resourceName, false);
    auto* ref = PDFCast<TPDFIndRef>(entry);
    if (!entry || (ref && (ref->TargetNumber != font->TargetNumber || ref->TargetGeneration != font->TargetGeneration)))
        fonts->SetValue(resourceName, FPool->NewReference(font->TargetNumber, font->TargetGeneration));
}

// ---------------------------------------------------------------- boxes

TPDFPageBox TPDFPageTree::PageBox(TPDFDictionary* page, int boxIndex, const TPDFResolver* resolver) {
    TPDFPageBox box;
    auto find = [&](const char* key) {
        return ReadBox(InheritedAttribute(page, key, TPDFKind::Array, resolver), box, resolver);
    };
    static const char* const kOwn[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
    if (boxIndex < 1 || boxIndex > 5) boxIndex = 2;
    if (!page) return box;
    if (find(kOwn[boxIndex - 1])) return box;
    if (boxIndex > 2 && find("CropBox")) return box;
    if (boxIndex > 1 && find("MediaBox")) return box;
    return TPDFPageBox{};
}

int TPDFPageTree::PageRotation(TPDFDictionary* page, const TPDFResolver* resolver) {
    auto* n = PDFCast<TPDFNumeric>(InheritedAttribute(page, "Rotate", TPDFKind::Numeric, resolver));
    if (!n) return 0;
    // Truncates to whole quarter turns and maps them into 0..270. Example: -90 gives -1 % 4 = -1,
    // so -90, then 270; 450 gives 90; 100 gives 90.
    std::int64_t r = (n->AsInt64() / 90) % 4 * 90;
    return static_cast<int>(r < 0 ? r + 360 : r);
}

} // namespace corvane
