// The facade's font listing: the fonts that pages use, read through a font collection that
// loads metrics and names only (no glyph producers).
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "fonts/VarnelPDFLibraryCMap.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "fonts/VarnelPDFLibraryFontSubstitution.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "pages/VarnelPDFLibraryPageTree.h"

#include <algorithm>
#include <set>

namespace corvane {

namespace {

// " (family style)" of the installed face that draws a font that is not embedded.
std::string InstalledFaceNote(const TPDFFontCollectionData& f) {
    // Composite (Type0) fonts get no note. For the rest, the collected font facts become a
    // substitution request, and an encoding CMap name adds the charset of its character
    // collection.
    if (f.Subtype == "Type0") return {};
    TPDFSubstituteRequest request;
    request.FontName = f.FontName;
    request.Flags = f.Flags;
    request.Panose = f.Panose;
    request.Subtype = f.Subtype;
    request.StandardIndex = f.StandardIndex;
    request.SymbolFace = f.FontName == "ZapfDingbats";
    request.AdobeIdentity = f.IdentityCourierSubstitute;
    if (!f.EncodingCMapName.empty()) request.Charset = CharacterCollection(f.EncodingCMapName, f.CIDSystemInfo).Charset;
    TPDFSubstituteFace face = SubstituteFaceOf(request);
    if (!face.Found) return " (nothing installed)";
    return " (" + face.Installed.Family + " " + face.Installed.Style + ")";
}

// Appends one listing per font into the caller's vector. One lister serves a whole page range, and
// its seen-sets persist across pages, so a font or resource dictionary shared by several pages is
// listed or walked only once.
class TFontLister {
public:
    explicit TFontLister(std::vector<TPDFFontListing>& out) : FOut(out) {}

    // Recursion stops past MaxRenderNesting. FResources admits each resource dictionary once,
    // which ends cycles between forms and skips dictionaries already walked for an earlier page.
    void Resources(TPDFObject* resourcesObject, int depth) {
        auto* resources = PDFCast<TPDFDictionary>(PDFResolve(resourcesObject));
        if (!resources || depth > PDFLimits().MaxRenderNesting || !FResources.insert(resources).second)
            return;
        if (auto* fonts = resources->GetDictionary("Font"))
            for (const TPDFPair& p : fonts->Entries()) Font(p.Value, depth);
        for (const char* key : {"XObject", "Pattern"}) {
            auto* dict = resources->GetDictionary(key);
            if (!dict) continue;
            for (const TPDFPair& p : dict->Entries()) {
                // An XObject or Pattern entry may be a stream (form, tiling pattern) or a plain
                // dictionary. Either way its own /Resources are walked one level deeper.
                auto* stream = PDFCast<TPDFStream>(PDFResolve(p.Value));
                TPDFDictionary* d =
                    stream ? stream->Dictionary() : PDFCast<TPDFDictionary>(PDFResolve(p.Value));
                if (d) Resources(d->GetValue("Resources"), depth + 1);
            }
        }
    }

    // The normal appearance of an annotation: the stream, or the one its /AS state names.
    void Appearance(TPDFObject* ap, const std::string& state) {
        // When /N is a dictionary of appearance states, the /AS name picks the stream; annotation
        // resources start at depth 1.
        TPDFObject* obj = PDFResolve(ap);
        if (auto* states = PDFCast<TPDFDictionary>(obj)) obj = PDFResolve(states->GetValue(state));
        if (auto* stream = PDFCast<TPDFStream>(obj))
            if (stream->Dictionary()) Resources(stream->Dictionary()->GetValue("Resources"), 1);
    }

private:
    // Only values that resolve to a dictionary are fonts here.
    void Font(TPDFObject* value, int depth) {
        auto* ref = PDFCast<TPDFIndRef>(value);
        auto* dict = PDFCast<TPDFDictionary>(PDFResolve(value));
        if (!dict) return;
        // Indirect fonts are deduplicated by object number alone (generation ignored), direct
        // dictionaries by their address.
        if (ref && !FSeen.insert(ref->TargetNumber).second) return;
        if (!ref && !FSeenDirect.insert(dict).second) return;
        TPDFFontCollectionData* f = FFonts.SelectFontObject(ref ? static_cast<TPDFObject*>(ref) : dict);
        if (!f) return;
        TPDFFontListing l;
        l.Name = f->BaseFont.empty() ? "[none]" : f->BaseFont;
        l.Type = f->FontType.empty() ? "unknown" : f->FontType;
        // A Type 3 font counts as embedded even without a font file.
        l.Embedded = f->IsEmbedded || f->Subtype == "Type3"; // glyph procedures are in the file
        // Subset means six uppercase letters then '+', with a name after it. "ABCDEF+Arial" (12
        // characters, '+' at index 6) is a subset; "ABCDEF+" alone, at 7 characters, is not.
        l.Subset =
            l.Name.size() > 7 && l.Name[6] == '+' &&
            std::all_of(l.Name.begin(), l.Name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
        l.ToUnicode = f->HasToUnicode;
        std::string enc = f->EncodingName;
        // A trailing "Encoding" is cut: "WinAnsiEncoding" (15 characters) becomes "WinAnsi". A
        // name that is exactly "Encoding" stays whole, as its size must exceed 8. An empty name
        // reads "Builtin".
        if (enc.size() > 8 && enc.compare(enc.size() - 8, 8, "Encoding") == 0) enc.resize(enc.size() - 8);
        l.Encoding = enc.empty() ? "Builtin" : enc;
        // Only fonts that are neither embedded nor Type 3 get a substitute. Standard index 14
        // takes the built-in dingbats name with no face note. Another standard index takes its
        // listed substitute, and any other font takes its own name; both then get the
        // installed-face note.
        if (!f->IsEmbedded && f->Subtype != "Type3") {
            if (f->StandardIndex == 14)
                l.Substitute = std::string(kBuiltInDingbatsName);
            else if (f->StandardIndex > 0)
                l.Substitute = StandardFont(f->StandardIndex).Substitute;
            else
                l.Substitute = f->FontName;
            if (f->StandardIndex != 14) l.Substitute += InstalledFaceNote(*f);
        }
        // A direct dictionary keeps object number and generation 0.
        if (ref) {
            l.ObjectNumber = ref->TargetNumber;
            l.Generation = ref->TargetGeneration;
        }
        FOut.push_back(std::move(l));
        // Type 3 glyph procedures may use fonts of their own.
        if (f->Subtype == "Type3" && f->FontDictionary)
            Resources(f->FontDictionary->GetValue("Resources"), depth + 1);
    }

    std::vector<TPDFFontListing>& FOut;
    TPDFFontCollection FFonts;
    std::set<std::uint32_t> FSeen;
    std::set<const TPDFObject*> FSeenDirect;
    std::set<const TPDFDictionary*> FResources;
};

} // namespace

// A reversed range is swapped and then clamped to 1..count. For example, first 9, last 3 with 5
// pages lists pages 3..5. An empty or missing page tree gives an empty list.
std::vector<TPDFFontListing> TNorraPDF::ListPageFonts(int first, int last) {
    std::vector<TPDFFontListing> out;
    TPDFPageTree* tree = SelectedPageTree();
    if (!tree) return out;
    int count = tree->PageCountOfTree();
    if (count <= 0) return out;
    if (first > last) std::swap(first, last);
    first = std::clamp(first, 1, count);
    last = std::clamp(last, 1, count);
    TFontLister lister(out);
    for (int n = first; n <= last; ++n) {
        TPDFDictionary* page = tree->FindPage(n);
        // A page number the tree cannot find is skipped, not an error.
        if (!page) continue;
        // Page resources may be inherited from an ancestor node of the page tree.
        lister.Resources(TPDFPageTree::InheritedAttribute(page, "Resources", TPDFKind::Dictionary), 0);
        if (auto* annots = PDFCast<TPDFArray>(PDFResolve(page->GetValue("Annots")))) {
            for (int i = 0; i < annots->Count(); ++i) {
                auto* annot = PDFCast<TPDFDictionary>(annots->ResolvedItem(i));
                auto* ap = annot ? annot->GetDictionary("AP") : nullptr;
                // Each annotation dictionary with an /AP has its normal (/N) appearance walked,
                // chosen by its /AS state.
                if (ap) lister.Appearance(ap->GetValue("N"), annot->GetName("AS"));
            }
        }
    }
    return out;
}

} // namespace corvane
