// A loaded (or new) PDF document: the whole file in memory, its cross-reference index,
// its object pool, its trailer and its encryption state.
//
// Objects are parsed lazily: the document keeps one TPDFIndObj per indirect object and
// parses (and decrypts) it the first time someone asks. The pool's OnResolve is the
// document's ResolveReference, so references anywhere resolve lazily. Every object
// belongs to the document's pool and lives until ResetDocument or destruction.
//
// An object whose loading needs itself (a /Length that refers to its own object, an
// object stream that contains itself) reads as null for the nested request.
#pragma once

#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class TPDFDocument;
class TPDFSecurityHandler;

// What the page layer keeps for a document (its page tree). The document owns it, so that it
// never outlives the document's objects; the page layer above makes it (PageTreeOf), and every
// load, reset and new blank document drops it.
class TPDFDocumentPages {
public:
    virtual ~TPDFDocumentPages() = default;
};

enum class LoadOutcome { Loaded, PasswordRefused, Unreadable };

// What the facade reports about a document's protection. Set up with the encryption during a
// load (all defaults for a document that is not encrypted, or that reads as not encrypted).
struct TPDFEncryptionFacts {
    int State = 0;                 // 0 not encrypted, 1 standard security handler, 2 another handler
    int KeyBits = 0;               // 40 to 128 for RC4, 128 for AES-128, 256 for AES-256
    int CipherKind = 0;            // 0 none, 1 RC4, 2 AES-128, 3 AES-256
    int Revision = 0;              // /R of the handler
    std::int32_t Permissions = 0;  // P (bits numbered from 1: 3 print, 4 modify, 5 copy, ...)
    bool UserPasswordSet = false;  // the empty password does not open the document
    bool OwnerPasswordSet = false; // the password given did not grant both user and owner access
    bool EncryptMetadata = true;
    bool OwnerAccess = false;      // the password given opened the document as owner
};

struct TPDFXRefEntry {
    std::uint32_t Number = 0;
    std::uint32_t Generation = 0;
    std::int64_t Offset = 0;
    bool InUse = true;
    std::uint32_t StreamNumber = 0; // object stream of a compressed object
    std::uint32_t StreamIndex = 0;
    bool Compressed = false;
};

class TPDFIndObj {
public:
    TPDFDocument* Document = nullptr;
    std::uint32_t Number = 0;
    std::uint32_t Generation = 0;
    bool Loaded = false;
    TPDFObject* Object = nullptr;
    std::int64_t Offset = 0;
    bool Decrypted = false;
    bool Compressed = false;
    std::uint32_t StreamNumber = 0;
    std::uint32_t StreamIndex = 0;
    bool Missing = false;
    bool Loading = false; // being parsed now: a nested request answers null
};

// The objects of a cross-reference table are allocated in one block per table (a large book
// lists tens of thousands); objects made later are allocated one by one. The holder's
// deleter knows which it holds.
struct TPDFIndObjRelease {
    bool Alone = true; // false: part of the document's block
    void operator()(TPDFIndObj* obj) const {
        if (Alone) delete obj;
    }
};
using TPDFIndObjHolder = std::unique_ptr<TPDFIndObj, TPDFIndObjRelease>;

// Decoded data and index of an object stream, cached on the stream.
class TPDFObjectStream : public TPDFStreamCache {
public:
    std::string Data;
    TPDFArray* Index = nullptr;
    std::int64_t First = 0;
    std::int64_t N = 0;
};

class TPDFDocument {
public:
    TPDFDocument();
    ~TPDFDocument();
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    // Loads the file bytes with a password. Never throws.
    LoadOutcome LoadDocument(std::string fileBytes, const TPDFWide& password);
    void ResetDocument();
    void NewBlankDocument();

    TPDFIndObj* ObjectByNumber(std::uint32_t number) const;
    TPDFObject* GetObject(TPDFIndObj* obj);
    // The object of number (any generation), or nullptr.
    TPDFObject* GetObjectByNumber(std::uint32_t number);
    TPDFObject* ResolveReference(const TPDFIndRef* ref);
    TPDFIndObj* MakeIndirect(TPDFObject* obj, bool rebuildIndex);

    TPDFDictionary* Catalog();
    TPDFDictionary* InfoDictionary();
    std::string InfoEntryBytes(std::string_view key);
    void SetInfoEntry(std::string_view key, const TPDFWide& text);
    TPDFDictionary* PageTreeRoot();
    TPDFArray* EnsureID();
    // (group reference or nullptr, visible) for each optional content group; event "Print" or "View".
    std::vector<std::pair<TPDFIndRef*, bool>> OptionalContentStates(std::string_view event);

    // Writes every object again as a new file with a cross-reference table, through write
    // (which returns false on an I/O error). Encrypted documents are written encrypted (AES
    // with fresh initialisation vectors) and stay decrypted in memory. False on any failure.
    bool WriteDocument(const std::function<bool(std::string_view)>& write);

    TPDFStructure& Pool() { return FPool; }
    TPDFDictionary* Trailer() const { return FTrailer; }
    const std::string& FileBytes() const { return FFile; }
    const std::string& Version() const { return FVersion; }
    bool FastView() const { return FFastView; }
    bool Repaired() const { return FRepaired; }
    std::int64_t StartXRef() const { return FStartXRef; }
    std::uint32_t HighestObjectNumber() const { return FHighest; }
    const std::vector<TPDFIndObjHolder>& Objects() const { return FObjects; }
    TPDFDiagnostics& Diagnostics() { return FDiagnostics; }

    // Encryption facts (valid after a load).
    bool IsEncrypted() const;
    bool OpensWithEmptyPassword() const { return FOpensWithEmpty; }
    // The security handler of an encrypted document (nullptr when not encrypted).
    TPDFSecurityHandler* Security() const { return FSecurity.get(); }
    const TPDFEncryptionFacts& EncryptionFacts() const { return FEncryptionFacts; }

    // The /Pages root found by the last load or new blank document (nullptr before, and after
    // a reset): where the page layer starts its tree.
    TPDFDictionary* LoadedPageTreeRoot() const { return FPageRoot; }
    TPDFDocumentPages* PageLayer() const { return FPageLayer.get(); }
    void SetPageLayer(std::unique_ptr<TPDFDocumentPages> layer) { FPageLayer = std::move(layer); }

private:
    LoadOutcome OpenLoaded(const TPDFWide& password);
    bool ReadStructure();
    void BuildObjectList();
    void RebuildIndex();
    void Repair();
    bool UsableRoot(const TPDFDictionary* trailer);
    void FindRepairedRoot(const std::vector<std::string>& trailerTexts);
    std::string CompressedObjectText(TPDFIndObj& obj);
    LoadOutcome SetUpEncryption(const TPDFWide& password);
    void DecryptObject(TPDFIndObj& obj);
    void DetectFastView();
    void ClearState();
    void SetPageTreeRoot(TPDFDictionary* root);

    std::string FFile;
    TPDFStructure FPool;
    TPDFDictionary* FTrailer = nullptr;
    std::vector<TPDFXRefEntry> FEntries;
    std::vector<std::int64_t> FSectionOffsets;
    std::vector<TPDFIndObjHolder> FObjects;
    std::unique_ptr<TPDFIndObj[]> FObjectBlock; // the table's objects, held by FObjects
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FIndex; // (number, position), sorted
    std::string FVersion;
    std::uint32_t FHighest = 0;
    std::int64_t FStartXRef = 0;
    bool FRepaired = false;
    bool FFastView = false;
    bool FOpensWithEmpty = false;
    int FLoadDepth = 0;
    struct TSecurityDeleter {
        void operator()(TPDFSecurityHandler* p) const;
    };
    std::unique_ptr<TPDFSecurityHandler, TSecurityDeleter> FSecurity;
    TPDFDictionary* FPageRoot = nullptr;
    std::unique_ptr<TPDFDocumentPages> FPageLayer;
    TPDFEncryptionFacts FEncryptionFacts; // filled by SetUpEncryption
    TPDFDiagnostics FDiagnostics;
};

// Days since 30 December 1899 with a fraction, for the current local time (the date
// text hashed into new file identifiers).
double CurrentDateAsDays();

} // namespace corvane
