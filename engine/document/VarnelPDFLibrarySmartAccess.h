// The direct-access reader: answers questions about a PDF file on disk without loading it as
// a document. It reads the cross-reference chain, then cuts single objects out of the file
// when they are asked for (one positioned read of the bytes between an object's offset and
// the next object's), keeping a small cache. Used for one job: the text of one page of a file.
//
// Three classes, created in this order and freed together (document, info, reader):
// - TSmartPDFReader: file access, entry table, trailers, object text and object fetching.
// - TSmartPDFInfo: version, encryption (TSmartPDFCrypt), catalog, Info, page tree root.
// - TSmartPDFDocument: page lookup, inherited values, page content, and the resolver the text
//   extraction reads objects through.
//
// Contract:
// - Ownership: every object handed out belongs to the reader's pool (or the pool passed to
//   FetchObject / PageContentBytes) and lives until the reader is freed. The stream must
//   outlive the reader.
// - Entries: the first entry heard for a number wins whatever its kind (a free entry in a
//   newer section hides an older in-use one). The table is sparse: an entry numbered near 2^32
//   costs one slot.
// - Objects are parsed in their stored form: nothing fetched by the reader is ever decrypted in
//   place. Decrypted stream data goes into separate objects (the document's resolver hands out
//   decrypted copies of encrypted streams; PageContentBytes decrypts into its own buffer).
// - Recursion through /Length or object streams asks for an object that is being fetched:
//   that inner request answers nullptr. Page-tree and /Parent walks stop at every repeated
//   node and after PDFLimits().MaxPageTreeDepth steps.
// - Nothing here throws on hostile input except through the limits (EPDFLimitExceeded) and
//   allocation failure; the facade turns any exception into its code 401.
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"
#include "platform/VarnelPDFLibraryFileStream.h"
#include "security/VarnelPDFLibraryEncrypt.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

struct TSmartPDFEntry {
    std::uint32_t Number = 0;
    char Kind = ' ';          // 'n' in use, 'c' in an object stream, 'f' free, ' ' unknown
    std::int64_t Offset = 0;  // 'n': file offset; 'c': the object stream's number
    std::uint32_t Second = 0; // 'n': generation; 'c': index within the object stream
};

class TSmartPDFReader {
public:
    // Reads the header and the cross-reference chain of stream (see Status).
    explicit TSmartPDFReader(TNorraPDFWideFileStream& stream);
    ~TSmartPDFReader();
    TSmartPDFReader(const TSmartPDFReader&) = delete;
    TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

    // 0 ready, 1 no valid header, 2 no usable cross-reference.
    int Status() const { return FStatus; }
    const std::string& Version() const { return FVersion; }
    // Offset of "%PDF-" in the file; -1 when only "%!PS-Adobe-" was found.
    std::int64_t HeaderOffset() const { return FHeaderOffset; }
    // Offsets of the chain are counted from "%PDF-".
    bool Shifted() const { return FShifted; }
    bool HasXRefStream() const { return FXRefStream; }
    // The chain could not be read and the entries come from a scan of the file's bytes.
    bool Repaired() const { return FRepaired; }
    // The main trailer has /Encrypt.
    bool IsEncrypted() const;
    // Rebuilds the entries from a scan of the file's bytes, as a chain that fails does: for a
    // chain that reads but whose offsets do not lead to the catalog or the page tree. Runs at
    // most once per reader and not after a scan already; false when it does not run or finds
    // no object.
    bool RebuildOnce();

    // One more than the highest object number recorded.
    std::uint32_t TableLength() const { return FTableLength; }
    // The entry of n, or nullptr when none was recorded.
    const TSmartPDFEntry* Entry(std::uint32_t n) const;
    bool IsCompressedEntry(std::uint32_t n) const;
    std::size_t EntryCount() const { return FEntries.size(); }
    // Every number with an 'n' or 'c' entry, ascending.
    std::vector<std::uint32_t> InUseNumbers() const;

    // The body text of object n (the bytes after "obj"), or empty.
    std::string ObjectText(std::uint32_t n);
    // Object n parsed (a stream when its data can be located). With a pool: parsed there and
    // not cached. Without: the reader's pool and its 100-object cache. nullptr when the object
    // is missing, free, unreadable or being fetched already.
    TPDFObject* FetchObject(std::uint32_t n, TPDFStructure* pool = nullptr);

    // Trailers, newest first; the first is the main trailer.
    const std::vector<TPDFDictionary*>& Trailers() const { return FTrailers; }
    // The value of key (resolved) from the first trailer that has it, when a dictionary.
    TPDFDictionary* TrailerDictionary(std::string_view key);
    // The value of key from the first trailer that has it, when a reference.
    TPDFIndRef* TrailerReference(std::string_view key);
    // The value of key (unresolved) from the first trailer that has it.
    TPDFObject* TrailerValue(std::string_view key) const;

    TPDFStructure& Pool() { return FPool; }
    TNorraPDFWideFileStream& Stream() { return FStream; }

    // Set by the info object of an encrypted file: the stored data of object stream number
    // (generation 0) decrypted, before it is decoded.
    std::function<std::string(const TPDFStream& stream, std::uint32_t number)> OnDecryptObjectStream;
    // How references in the reader's pool resolve (the document installs its own resolver);
    // by default FetchObject.
    std::function<TPDFObject*(const TPDFIndRef*)> OnResolveReference;

    // Cache sizes, for tests.
    std::size_t CachedObjectCount() const { return FCache.size(); }
    std::size_t ParsedObjectCount() const { return FParsed; }
    static constexpr std::size_t kCacheSize = 100;

private:
    struct TObjectStream {
        bool Valid = false;
        std::string Data;
        std::vector<std::int64_t> Items; // the /First header: number, offset pairs
        std::int64_t N = 0;
        std::int64_t First = 0;
    };

    void ReadHeader();
    bool ReadChain(std::string_view view);
    bool Rebuild(std::string_view file);
    void FixNumbering();
    std::string CompressedObjectText(std::uint32_t n, const TSmartPDFEntry& e);
    const TObjectStream& ObjectStream(std::uint32_t s);
    TPDFObject* ParseObjectText(const std::string& text, TPDFStructure& pool);

    TNorraPDFWideFileStream& FStream;
    TPDFStructure FPool;
    int FStatus = 2;
    std::string FVersion;
    std::int64_t FHeaderOffset = -1;
    bool FShifted = false;
    bool FXRefStream = false;
    bool FRepaired = false;
    bool FRebuiltOnce = false;
    std::unordered_map<std::uint32_t, TSmartPDFEntry> FEntries;
    std::uint32_t FTableLength = 0;
    std::vector<std::int64_t> FOffsets; // distinct 'n' offsets, sorted (TNPLSortedInt64List)
    std::vector<TPDFDictionary*> FTrailers;
    std::deque<std::pair<std::uint32_t, TPDFObject*>> FCache;
    std::unordered_map<std::uint32_t, TObjectStream> FObjectStreams;
    std::unordered_set<std::uint32_t> FInProgress;
    std::size_t FParsed = 0;
};

// Encryption values as read from /Encrypt (for reports and tests).
struct TSmartPDFEncryption {
    int Length = 0; // bits, or as the crypt filter wrote it
    int V = 0;
    int R = 0;
    std::string O, U, OE, UE, Perms;
    std::int32_t P = 0;
    bool EncryptMetadata = true;
    bool AES = false;
};

class TSmartPDFInfo {
public:
    // With readCatalog, the catalog data is read when access is possible (not encrypted, or the
    // password opens it).
    TSmartPDFInfo(TSmartPDFReader& reader, bool readCatalog, const TPDFWide& password);
    TSmartPDFInfo(const TSmartPDFInfo&) = delete;
    TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

    // True when the user or the owner check succeeds.
    bool TryPassword(const TPDFWide& password);
    // Remembers the password, tries it and reads the catalog data again.
    void SetPassword(const TPDFWide& password);
    void ReadCatalogData();

    const std::string& Version() const { return FVersion; }
    // 0 not encrypted, 1 encrypted with a nonzero /V, 2 /V zero or missing.
    int EncryptedState() const { return FCrypt.EncryptionState(); }
    bool CanDecrypt() const { return FCrypt.CanDecrypt(); }
    TSmartPDFCrypt& Crypt() { return FCrypt; }
    const TSmartPDFEncryption& Encryption() const { return FEncryption; }
    int PageCount() const { return FPageCount; }
    int FieldCount() const { return FFieldCount; }
    TPDFIndRef* CatalogReference() const { return FCatalogRef; }
    TPDFDictionary* Catalog() const { return FCatalog; }
    TPDFDictionary* InfoDictionary() const { return FInfo; }
    TPDFIndRef* PagesReference() const { return FPagesRef; }
    TPDFDictionary* PagesRoot() const { return FPages; }
    TPDFDictionary* AcroForm() const { return FAcroForm; }
    TSmartPDFReader& Reader() { return FReader; }

private:
    void ReadEncryption();
    void FindCatalog();

    TSmartPDFReader& FReader;
    std::string FVersion;
    TSmartPDFEncryption FEncryption;
    TSmartPDFCrypt FCrypt;
    TPDFWide FPassword;
    int FPageCount = 0;
    int FFieldCount = 0;
    TPDFIndRef* FCatalogRef = nullptr;
    TPDFDictionary* FCatalog = nullptr;
    TPDFDictionary* FInfo = nullptr;
    TPDFIndRef* FPagesRef = nullptr;
    TPDFDictionary* FPages = nullptr;
    TPDFDictionary* FAcroForm = nullptr;
};

class TSmartPDFDocument {
public:
    TSmartPDFDocument(TSmartPDFReader& reader, TSmartPDFInfo& info);
    ~TSmartPDFDocument();
    TSmartPDFDocument(const TSmartPDFDocument&) = delete;
    TSmartPDFDocument& operator=(const TSmartPDFDocument&) = delete;

    // The reference of page n (1-based), or nullptr.
    TPDFIndRef* PageReference(int n);
    // The dictionary a page reference names, or nullptr.
    TPDFDictionary* PageDictionary(const TPDFIndRef* page);
    // All content streams of the page decrypted, decoded and concatenated (bounded by
    // PDFLimits().MaxDecodedStreamBytes).
    std::string PageContentBytes(const TPDFIndRef* page, TPDFStructure& pool);
    // key from the page or the nearest /Parent that has it (resolved), or nullptr.
    TPDFObject* InheritedValue(const TPDFIndRef* page, std::string_view key);
    TPDFObject* InheritedValue(TPDFDictionary* page, std::string_view key);
    // Size of the inherited /MediaBox (0 without one).
    double PageWidth(const TPDFIndRef* page);
    double PageHeight(const TPDFIndRef* page);

    // How the text extraction reads objects: the overlay first, then the file; encrypted
    // streams come back as decrypted copies (the stored objects stay as they are).
    TPDFObject* Resolve(const TPDFIndRef* ref);
    TPDFResolver Resolver() {
        return [this](const TPDFIndRef* ref) { return Resolve(ref); };
    }

    TSmartPDFReader& Reader() { return FReader; }
    TSmartPDFInfo& Info() { return FInfo; }
    TPDFStructure& LocalPool() { return FLocal; }
    TPDFDictionary* Catalog() const { return FCatalog; }
    TPDFDictionary* PagesRoot() const { return FPages; }
    TPDFDictionary* AcroForm() const { return FAcroForm; }
    int LastPageNumber() const { return FLastNumber; }
    // Page lookups that used the next-kid shortcut (tests).
    int ShortcutHits() const { return FShortcutHits; }

private:
    static int KidCount(TPDFDictionary* kid);
    TPDFIndRef* WalkFromRoot(int n);
    TPDFIndRef* NewOverlay(TPDFObject* obj);
    TPDFObject* DecryptedCopy(std::uint32_t number, std::uint32_t generation, TPDFObject* stored);

    TSmartPDFReader& FReader;
    TSmartPDFInfo& FInfo;
    TPDFStructure FLocal;
    std::map<std::uint32_t, TPDFObject*> FOverlay;
    std::unordered_map<std::uint32_t, TPDFObject*> FDecrypted; // copies of encrypted streams
    TPDFDictionary* FCatalog = nullptr;
    TPDFIndRef* FPagesRef = nullptr;
    TPDFDictionary* FPages = nullptr;
    TPDFDictionary* FAcroForm = nullptr;
    int FLastNumber = 0;
    TPDFIndRef* FLastReference = nullptr;
    TPDFDictionary* FLastNode = nullptr;
    int FShortcutHits = 0;
};

} // namespace corvane
