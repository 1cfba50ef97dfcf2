// The direct-access reader's info (encryption, catalog) and document (pages, content).
#include "document/VarnelPDFLibrarySmartAccess.h"

#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Resolves obj through any reference and returns the string's raw bytes. A missing value or a
// non-string gives an empty string, so absent encryption fields read as empty instead of failing.
std::string StringBytes(TPDFObject* obj) {
    auto* s = PDFCast<TPDFString>(PDFResolve(obj));
    return s ? s->Bytes() : std::string();
}

// Catalogs looked for among the objects of a file whose trailers name none.
constexpr std::size_t kMaxCatalogSearch = 100000;

} // namespace

// ---------------------------------------------------------------- info

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& reader, bool readCatalog, const TPDFWide& password)
    : FReader(reader), FVersion(reader.Version()), FPassword(password) {
    ReadEncryption();
    // Only in state 1 is the password checked here and the reader given a hook that decrypts
    // object streams. Other states leave the hook unset.
    if (FCrypt.EncryptionState() == 1) {
        FCrypt.CheckPasswords(password);
        // The hook captures this, so the info must outlive the reader's use of it. Object streams
        // are decrypted with generation 0.
        reader.OnDecryptObjectStream = [this](const TPDFStream& stream, std::uint32_t number) {
            return FCrypt.DecryptStreamData(number, 0, stream.Dictionary(), stream.RawData());
        };
    }
    // The catalog is read here only when asked for and when the file needs no password check
    // (state 0) or the password opened it. Otherwise SetPassword reads it later.
    if (readCatalog && (FCrypt.EncryptionState() == 0 || FCrypt.CanDecrypt())) ReadCatalogData();
}

void TSmartPDFInfo::ReadEncryption() {
    // For unencrypted files FCrypt and FEncryption keep their initial state.
    if (!FReader.IsEncrypted()) return;
    TPDFDictionary* encrypt = FReader.TrailerDictionary("Encrypt");
    TPDFIndRef* ref = FReader.TrailerReference("Encrypt");
    std::string firstID;
    // Only the first /ID string feeds the crypt setup. A missing or empty /ID array leaves firstID
    // empty.
    if (auto* id = PDFCast<TPDFArray>(PDFResolve(FReader.TrailerValue("ID"))); id && id->Count() > 0)
        firstID = StringBytes(id->Item(0));
    // An /Encrypt that does not read as a dictionary still marks the file encrypted: an empty
    // dictionary has no /V, which is state 2 and refuses every password.
    TPDFDictionary* setUp = encrypt ? encrypt : FReader.Pool().NewDictionary();
    // The /Encrypt object number is what DecryptedCopy later compares against so it never decrypts
    // that object. A direct /Encrypt passes 0.
    FCrypt.SetUp(setUp, firstID, ref ? ref->TargetNumber : 0);
    FEncryption.V = setUp->GetInteger("V", 0);
    FEncryption.R = setUp->GetInteger("R", 0);
    // The default key length depends on /V: 32 when V is 5, else 40. For example, a V 2 dictionary
    // without /Length records 40.
    FEncryption.Length = setUp->GetInteger("Length", FEncryption.V == 5 ? 32 : 40);
    FEncryption.O = StringBytes(setUp->GetValue("O"));
    FEncryption.U = StringBytes(setUp->GetValue("U"));
    FEncryption.OE = StringBytes(setUp->GetValue("OE"));
    FEncryption.UE = StringBytes(setUp->GetValue("UE"));
    FEncryption.Perms = StringBytes(setUp->GetValue("Perms"));
    // Permissions, the metadata flag and the cipher come from the crypt's parsed state, not the
    // raw dictionary. Any method other than RC4 is recorded as AES.
    FEncryption.P = FCrypt.Permissions();
    FEncryption.EncryptMetadata = FCrypt.EncryptMetadata();
    FEncryption.AES = FCrypt.CryptMethod() != TPDFCryptMethod::RC4;
}

// Unlike SetPassword, this neither stores the password nor rereads the catalog.
bool TSmartPDFInfo::TryPassword(const TPDFWide& password) {
    return FCrypt.CheckPasswords(password).Granted();
}

// Stores the password, checks it when the file is encrypted, and then rereads the catalog whatever
// the check gave.
void TSmartPDFInfo::SetPassword(const TPDFWide& password) {
    FPassword = password;
    if (FCrypt.EncryptionState() != 0) FCrypt.CheckPasswords(password);
    ReadCatalogData();
}

void TSmartPDFInfo::FindCatalog() {
    // Both outputs are reset first, so a search that finds nothing leaves them null.
    FCatalogRef = nullptr;
    FCatalog = nullptr;
    // The newest trailer whose /Root names a dictionary, as loading does.
    for (TPDFDictionary* trailer : FReader.Trailers()) {
        // The reference is kept only when /Root is indirect. A direct /Root dictionary leaves
        // FCatalogRef null.
        auto* ref = PDFCast<TPDFIndRef>(trailer->GetValue("Root", false));
        auto* dict = PDFCast<TPDFDictionary>(PDFResolve(trailer->GetValue("Root", false)));
        if (dict) {
            FCatalogRef = ref;
            FCatalog = dict;
            return;
        }
    }
    // Else the last catalog with /Pages among the objects.
    std::size_t looked = 0;
    // There is no break on a match: each later catalog overwrites the earlier one, so the last
    // match in InUseNumbers order wins. Scanning stops after kMaxCatalogSearch objects.
    for (std::uint32_t n : FReader.InUseNumbers()) {
        if (++looked > kMaxCatalogSearch) break;
        auto* dict = PDFCast<TPDFDictionary>(FReader.FetchObject(n));
        if (dict && dict->GetName("Type") == "Catalog" && dict->IndexOfKey("Pages") >= 0) {
            FCatalog = dict;
            const TSmartPDFEntry* e = FReader.Entry(n);
            // The generation is taken only from an 'n' entry. Any other entry kind gets 0.
            FCatalogRef = FReader.Pool().NewReference(n, e && e->Kind == 'n' ? e->Second : 0);
        }
    }
}

// All derived fields are cleared before searching, so a reread never keeps stale page or form
// data.
void TSmartPDFInfo::ReadCatalogData() {
    FindCatalog();
    FInfo = FReader.TrailerDictionary("Info");
    FPages = nullptr;
    FPagesRef = nullptr;
    FAcroForm = nullptr;
    FPageCount = 0;
    FFieldCount = 0;
    if (!FCatalog) {
        // With no catalog the reader is rebuilt and the read retried. The recursion ends once
        // RebuildOnce returns false.
        if (FReader.RebuildOnce()) ReadCatalogData();
        return;
    }
    FPagesRef = PDFCast<TPDFIndRef>(FCatalog->GetValue("Pages", false));
    FPages = FCatalog->GetDictionary("Pages");
    // A negative /Count is clamped to 0.
    if (FPages) FPageCount = std::max(0, FPages->GetInteger("Count", 0));
    FAcroForm = FCatalog->GetDictionary("AcroForm");
    if (FAcroForm) {
        // Only the top-level /Fields array is counted, not the kids of fields.
        if (TPDFArray* fields = FAcroForm->GetArray("Fields")) FFieldCount = fields->Count();
    }
    // A chain that reads but whose offsets miss the catalog or the page tree (the file was
    // edited around them): what /Pages names is no page-tree node (no /Kids) and no single
    // page (no /Contents). Rebuilt once from a scan, as loading does.
    if ((!FPages || (!FPages->GetArray("Kids") && FPages->IndexOfKey("Contents") < 0)) && FReader.RebuildOnce())
        ReadCatalogData();
}

// ---------------------------------------------------------------- document

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& reader, TSmartPDFInfo& info)
    : FReader(reader), FInfo(info) {
    // References anywhere in the reader's objects resolve the way the extraction reads them.
    FReader.OnResolveReference = [this](const TPDFIndRef* ref) { return Resolve(ref); };
    // Both hooks capture this and the destructor clears them. While this document lives,
    // references resolve through Resolve, which checks the overlay first and then decryption.
    FLocal.OnResolve = [this](const TPDFIndRef* ref, std::uint32_t, std::uint32_t) { return Resolve(ref); };
    // These are copies taken from info. WalkFromRoot may later replace FPages and FPagesRef with a
    // wrapping node without changing info.
    FCatalog = info.Catalog();
    FPagesRef = info.PagesReference();
    FPages = info.PagesRoot();
    if (FCatalog) FAcroForm = FCatalog->GetDictionary("AcroForm");
}

// Unhooks the reader and the local pool so no callback reaches a destroyed document.
TSmartPDFDocument::~TSmartPDFDocument() {
    FReader.OnResolveReference = nullptr;
    FLocal.OnResolve = nullptr;
}

TPDFObject* TSmartPDFDocument::DecryptedCopy(std::uint32_t number, std::uint32_t generation,
                                             TPDFObject* stored) {
    auto* stream = PDFCast<TPDFStream>(stored);
    // Non-streams, files that cannot be decrypted and objects stored in compressed entries come
    // back as stored. The compressed ones are covered by the object-stream hook that TSmartPDFInfo
    // installs.
    if (!stream || !FInfo.CanDecrypt() || FReader.IsCompressedEntry(number)) return stored;
    if (number == FInfo.Crypt().EncryptionObjectNumber()) return stored;
    // The cache is keyed by object number only, so each stream is decrypted at most once. Streams
    // that are not encrypted are cached as themselves.
    if (auto it = FDecrypted.find(number); it != FDecrypted.end()) return it->second;
    TPDFObject* copy = stored;
    if (FInfo.Crypt().StreamIsEncrypted(stream->Dictionary())) {
        std::string plain =
            FInfo.Crypt().DecryptStreamData(number, generation, stream->Dictionary(), stream->RawData());
        // The new stream reuses the original dictionary and carries the object and generation
        // numbers, so it still reads as that indirect object.
        TPDFStream* fresh = FReader.Pool().NewStreamOf(stream->Dictionary(), std::move(plain));
        fresh->IsIndirect = true;
        fresh->ObjNumber = number;
        fresh->GenNumber = generation;
        copy = fresh;
    }
    FDecrypted.emplace(number, copy);
    return copy;
}

TPDFObject* TSmartPDFDocument::Resolve(const TPDFIndRef* ref) {
    if (!ref) return nullptr;
    // Overlay objects win over fetched ones. Their numbers start at the reader's table length.
    if (auto it = FOverlay.find(ref->TargetNumber); it != FOverlay.end()) return it->second;
    TPDFObject* obj = FReader.FetchObject(ref->TargetNumber);
    if (!obj) return nullptr;
    return DecryptedCopy(ref->TargetNumber, ref->TargetGeneration, obj);
}

TPDFIndRef* TSmartPDFDocument::NewOverlay(TPDFObject* obj) {
    // Numbers start at the table length (at least 1) and go one past the highest overlay number.
    // FOverlay is ordered, so rbegin is the highest. Example: table length 50 gives 50, then 51.
    std::uint32_t number = std::max<std::uint32_t>(FReader.TableLength(), 1);
    if (!FOverlay.empty()) number = std::max(number, FOverlay.rbegin()->first + 1);
    FOverlay[number] = obj;
    return FLocal.NewReference(number, 0);
}

TPDFDictionary* TSmartPDFDocument::PageDictionary(const TPDFIndRef* page) {
    return PDFCast<TPDFDictionary>(Resolve(page));
}

// Gives the number of pages a kid adds to its parent. /Type decides first, then /Count, and a bare
// /Contents counts as one page. A missing kid, or a negative /Count, counts 0.
int TSmartPDFDocument::KidCount(TPDFDictionary* kid) {
    if (!kid) return 0;
    const std::string type = kid->GetName("Type");
    if (type == "Pages") return std::max(0, kid->GetInteger("Count", 0));
    if (type == "Page") return 1;
    if (kid->IndexOfKey("Count") >= 0) return std::max(0, kid->GetInteger("Count", 0));
    return kid->IndexOfKey("Contents") >= 0 ? 1 : 0;
}

TPDFIndRef* TSmartPDFDocument::PageReference(int n) {
    // Page numbers are 1-based.
    if (n < 1) return nullptr;
    // The next page after the last one asked for: its sibling in the same /Kids.
    if (FLastReference && n == FLastNumber + 1) {
        TPDFDictionary* last = PageDictionary(FLastReference);
        TPDFDictionary* parent = last ? last->GetDictionary("Parent") : nullptr;
        TPDFArray* kids = parent ? parent->GetArray("Kids") : nullptr;
        const int at = kids ? kids->IndexOfReference(FLastReference) : -1;
        if (at >= 0 && at + 1 < kids->Count()) {
            if (auto* next = PDFCast<TPDFIndRef>(kids->Item(at + 1))) {
                auto* dict = PageDictionary(next);
                if (dict && (dict->GetName("Type") == "Page" || dict->IndexOfKey("Contents") >= 0)) {
                    ++FShortcutHits;
                    FLastNumber = n;
                    // A fresh reference in the local pool is returned, not the /Kids item itself.
                    FLastReference = FLocal.NewReference(next->TargetNumber, next->TargetGeneration);
                    return FLastReference;
                }
            }
        }
    }
    TPDFIndRef* found = WalkFromRoot(n);
    if (found) {
        FLastNumber = n;
        FLastReference = found;
    }
    return found;
}

TPDFIndRef* TSmartPDFDocument::WalkFromRoot(int n) {
    if (!FPages) return nullptr;
    // The root is a page, not a node: there is no /Kids, but there is /Contents.
    if (!FPages->GetArray("Kids") && FPages->IndexOfKey("Contents") >= 0) {
        // The root is a single page: wrap it in a new page-tree node.
        if (n != 1) return nullptr;
        // The page keeps its own number when /Pages was indirect. A direct page gets an overlay
        // number.
        TPDFIndRef* self = FPagesRef
                               ? FLocal.NewReference(FPagesRef->TargetNumber, FPagesRef->TargetGeneration)
                               : NewOverlay(FPages);
        TPDFDictionary* node = FLocal.NewDictionary();
        node->SetValue("Type", FLocal.NewName("Pages"));
        node->SetValue("Kids",
                       FLocal.NewArrayOf({FLocal.NewReference(self->TargetNumber, self->TargetGeneration)}));
        node->SetValue("Count", FLocal.NewNumeric(1));
        TPDFIndRef* nodeRef = NewOverlay(node);
        // The catalog's /Pages is pointed at the new node, and FPages becomes that node, so a
        // later call finds /Kids and walks normally.
        if (FCatalog) FCatalog->SetValue("Pages", FReader.Pool().NewReference(nodeRef->TargetNumber, 0));
        FPages = node;
        FPagesRef = nodeRef;
        return self;
    }
    TPDFDictionary* node = FPages;
    // Kids are scanned in order, and the first whose running total reaches the target is taken.
    // Example: counts 3, 5, 2 with target 7: 3 is below 7, and 3+5=8 reaches it, so the second kid
    // is entered with target 7-3=4.
    std::int64_t target = n;
    std::unordered_set<const TPDFDictionary*> visited{node};
    for (int depth = 0; depth < PDFLimits().MaxPageTreeDepth; ++depth) {
        // FLastNode ends as the deepest node examined, even when the walk fails.
        FLastNode = node;
        TPDFArray* kids = node->GetArray("Kids");
        if (!kids) return nullptr;
        std::int64_t running = 0;
        TPDFIndRef* hit = nullptr;
        TPDFDictionary* hitDict = nullptr;
        std::int64_t hitCount = 0;
        for (int i = 0; i < kids->Count(); ++i) {
            auto* ref = PDFCast<TPDFIndRef>(kids->Item(i));
            // Direct kids are skipped and add nothing to the count.
            if (!ref) continue;
            TPDFDictionary* kid = PageDictionary(ref);
            const std::int64_t c = KidCount(kid);
            if (running + c >= target) {
                hit = ref;
                hitDict = kid;
                hitCount = c;
                break;
            }
            running += c;
        }
        // A target beyond the summed counts, or a chosen kid that is not a dictionary, gives null.
        if (!hit || !hitDict) return nullptr;
        const bool isNode = hitDict->GetName("Type") == "Pages" || hitDict->GetArray("Kids") != nullptr;
        if (!isNode) {
            // A leaf must land exactly on the target. A non-node kid claiming /Count 3 that is hit
            // at running+1 == target is accepted, but hit at running+3 it fails.
            if (running + hitCount != target) return nullptr;
            return FLocal.NewReference(hit->TargetNumber, hit->TargetGeneration);
        }
        // Into the node, counting from its first page; a node seen before ends the walk.
        if (!visited.insert(hitDict).second) return nullptr;
        target -= running;
        node = hitDict;
    }
    return nullptr;
}

// Climbs /Parent from the page until a dictionary holds the key, so values set on page-tree nodes
// are found. The nearest holder wins. Its value is followed through at most 32 reference hops; a
// longer chain gives null.
TPDFObject* TSmartPDFDocument::InheritedValue(TPDFDictionary* page, std::string_view key) {
    std::unordered_set<const TPDFDictionary*> seen;
    for (int depth = 0; page && depth <= PDFLimits().MaxPageTreeDepth; ++depth) {
        // A /Parent cycle ends the search with null.
        if (!seen.insert(page).second) return nullptr;
        if (page->IndexOfKey(key) >= 0) {
            TPDFObject* value = page->GetValue(key, false);
            for (int i = 0; i < 32; ++i) {
                auto* ref = PDFCast<TPDFIndRef>(value);
                if (!ref) return value;
                value = Resolve(ref);
            }
            return nullptr;
        }
        TPDFObject* parent = page->GetValue("Parent", false);
        auto* ref = PDFCast<TPDFIndRef>(parent);
        // A /Parent given directly as a dictionary is followed too.
        page = ref ? PDFCast<TPDFDictionary>(Resolve(ref)) : PDFCast<TPDFDictionary>(parent);
    }
    return nullptr;
}

TPDFObject* TSmartPDFDocument::InheritedValue(const TPDFIndRef* page, std::string_view key) {
    return InheritedValue(PageDictionary(page), key);
}

namespace {
// Gives the absolute side length of a rectangle array. A value that is not an array, a rectangle
// that does not read, or a non-finite result gives 0.
double BoxSide(TPDFObject* box, bool width) {
    auto* array = PDFCast<TPDFArray>(box);
    if (!array) return 0;
    TPDFRectangle rect(array);
    if (!rect.HasArray()) return 0;
    const double v = std::fabs(width ? rect.Width() : rect.Height());
    return std::isfinite(v) ? v : 0;
}
} // namespace

double TSmartPDFDocument::PageWidth(const TPDFIndRef* page) {
    // A page with no /MediaBox anywhere up its /Parent chain gets width 0, as does PageHeight.
    return BoxSide(InheritedValue(page, "MediaBox"), true);
}

double TSmartPDFDocument::PageHeight(const TPDFIndRef* page) {
    return BoxSide(InheritedValue(page, "MediaBox"), false);
}

// Concatenates the page's content streams in /Contents order, fetched into the caller's pool. Only
// references are followed, and an entry that is not a stream adds nothing.
std::string TSmartPDFDocument::PageContentBytes(const TPDFIndRef* page, TPDFStructure& pool) {
    TPDFDictionary* dict = PageDictionary(page);
    if (!dict) return {};
    std::vector<TPDFIndRef*> refs;
    TPDFObject* contents = dict->GetValue("Contents", false);
    if (auto* ref = PDFCast<TPDFIndRef>(contents)) {
        refs.push_back(ref);
    } else if (auto* array = PDFCast<TPDFArray>(contents)) {
        for (int i = 0; i < array->Count(); ++i)
            if (auto* r = PDFCast<TPDFIndRef>(array->Item(i))) refs.push_back(r);
    }
    const std::size_t bound = PDFLimits().MaxDecodedStreamBytes;
    std::string text;
    for (TPDFIndRef* ref : refs) {
        auto* stream = PDFCast<TPDFStream>(FReader.FetchObject(ref->TargetNumber, &pool));
        if (!stream) continue;
        TPDFStream* source = stream;
        // This applies the same conditions as DecryptedCopy, but the result is not cached.
        if (FInfo.CanDecrypt() && !FReader.IsCompressedEntry(ref->TargetNumber) &&
            FInfo.Crypt().StreamIsEncrypted(stream->Dictionary())) {
            // Into a separate stream: the fetched one keeps its stored bytes.
            source = pool.NewStreamOf(stream->Dictionary(),
                                      FInfo.Crypt().DecryptStreamData(ref->TargetNumber, ref->TargetGeneration,
                                                                      stream->Dictionary(), stream->RawData()));
        }
        // Each stream is decoded only as far as the page's remaining budget, so an array that
        // repeats a huge stream never holds more than the bound.
        const std::size_t left = bound - std::min(bound, text.size());
        TPDFDecodeEnd end = TPDFDecodeEnd::Complete;
        std::string data = DecodeStream(*source, nullptr, left, end);
        // Running out of memory is rethrown as bad_alloc. Reaching the budget throws
        // EPDFLimitExceeded for the whole page. Example: with a bound of 100 and 60 bytes already
        // gathered, the next stream may add 40.
        if (end == TPDFDecodeEnd::OutOfMemory) throw std::bad_alloc();
        if (end == TPDFDecodeEnd::LimitReached || data.size() > left)
            throw EPDFLimitExceeded("Page content exceeds " + std::to_string(bound) + " bytes");
        text += data;
    }
    return text;
}

} // namespace corvane
