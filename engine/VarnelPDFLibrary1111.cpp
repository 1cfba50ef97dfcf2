/*
 * Implements a library object that holds a list of loaded documents, each in an entry with its own
 * units, origin corner, text settings, added fonts and decoded images, plus a table of integer
 * handles that map back to documents and fonts. One entry is selected at a time, and the page,
 * measuring, information, protection, text-placing and saving calls all act on that entry's
 * document and its page tree. Construction makes a blank start document; each successful load
 * appends an entry and selects it, and earlier entries stay open. Failures leave a code in
 * FLastError, which TakeErrorCode reads and clears. Free helpers build and complete PDF date
 * strings and turn encryption facts into protection answers.
 */
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "fonts/VarnelPDFLibraryStandardFont.h"
#include "images/VarnelPDFLibraryImageDecoder.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace corvane {

const char* EngineVersion() { return "0.1.0"; }

const char* const kLibraryProductString = "Varnel Norra PDF Library 11.11 (https://corvane.example/)";

// One per open document in FDocuments; the handle table keeps raw pointers to its Document and to
// the fonts in Fonts, so those pointers are valid only while the entry exists.
struct TNorraPDF::TDocumentEntry {
    std::unique_ptr<TPDFDocument> Document;
    // Factor from points to the caller's units: measurements multiply by it and incoming lengths
    // and coordinates divide by it.
    double UnitScale = kUnitPoints;
    // 0 takes coordinates as given; XToPoints and YToPoints measure y from the top for 1, x from
    // the right for 3, and both for 2.
    int OriginCorner = 0;
    TTextSettings TextSettings;
    TPDFWide FileName;
    // Fonts added for new text, and the one new text is drawn with.
    std::vector<std::unique_ptr<TPDFFont>> Fonts;
    // Points into Fonts or is null; EnsureFont adds a font when it is null.
    TPDFFont* SelectedFont = nullptr;
    // Images decoded by renders of this document (freed before the document).
    TPDFImageCollection Images;
};

// ---------------------------------------------------------------- dates

TPDFWide FormatPDFDate(int year, int month, int day, int hour, int minute, int second, int offsetMinutes) {
    char buf[64];
    // Fourteen zero-padded digits after "D:", year first and second last; the zone part is added
    // after.
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
    std::string s = buf;
    if (offsetMinutes == 0) {
        s += 'Z';
    } else {
        const int a = std::abs(offsetMinutes);
        // Hours and minutes of the offset come from its absolute value: -330 minutes gives
        // "-05'30'".
        std::snprintf(buf, sizeof buf, "%c%02d'%02d'", offsetMinutes > 0 ? '+' : '-', a / 60, a % 60);
        s += buf;
    }
    return Utf8ToWide(s);
}

TPDFWide CurrentPDFDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r and tm_gmtoff are POSIX and glibc features, so the local offset is taken from
    // the same broken-down time.
    localtime_r(&now, &local);
    // tm_gmtoff: seconds east of UTC, daylight saving included when in force.
    const int offset = static_cast<int>(local.tm_gmtoff / 60);
    return FormatPDFDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec, offset);
}

// An empty value gives an empty result with ok still true; a non-empty one is returned as a full
// 23-character date or, with ok false, as empty.
TPDFWide CompletePDFDate(const TPDFWide& value, bool& ok) {
    ok = true;
    if (value.empty()) return {};
    TPDFWide s = value;
    if (s.compare(0, 2, u"D:") != 0) s.insert(0, u"D:");
    static const TPDFWide kMask = u"0101000000-00'00'";
    // Pads a partial date with the tail of the 17-character mask so the total is 23: a value that
    // is "D:" plus a four-digit year (6 characters) gets the whole mask, month and day 01, time
    // zero and a zero offset.
    if (s.size() > 5 && s.size() < 23) s += kMask.substr(s.size() - 6);
    // Values of 5 characters or fewer after the prefix is added ("D:" alone, for instance), and
    // those longer than 23, fail.
    if (s.size() != 23) {
        ok = false;
        return {};
    }
    return s;
}

// ---------------------------------------------------------------- protection

int ProtectionDetailOf(const TPDFEncryptionFacts& f, int item) {
    // State 0 gives the answers for a file without encryption: no security method, no passwords,
    // and every permission allowed.
    if (f.State == 0) {
        switch (item) {
        case kDetailSecurityMethod:
        case kDetailOddKeyLength: return kCodeNone;
        case kDetailUserPassword:
        case kDetailOwnerPassword:
        case kDetailMetadataEncrypted:
        case kDetailOwnerAccess: return kCodeNo;
        case kDetailPrinting: return kCodeFullyAllowed;
        case kDetailChanging:
        case kDetailCopying:
        case kDetailCommenting:
        case kDetailFillIn:
        case kDetailAccessibility:
        case kDetailAssembly: return kCodeAllowed;
        default: return kCodeNotAvailable;
        }
    }
    if (f.State == 2) return kCodeUnknownHandler;
    if (f.State != 1) return kCodeNotAvailable;
    // Bits are numbered from 1 as in the permissions value: bit(3) tests the value 4.
    const auto bit = [&](int n) { return ((static_cast<std::uint32_t>(f.Permissions) >> (n - 1)) & 1u) != 0; };
    const int k = f.KeyBits;
    switch (item) {
    case kDetailSecurityMethod: return kCodeStandard;
    case kDetailUserPassword: return f.UserPasswordSet ? kCodeYes : kCodeNo;
    case kDetailOwnerPassword: return f.OwnerPasswordSet ? kCodeYes : kCodeNo;
    case kDetailPrinting:
        if (!bit(3)) return kCodeNotAllowed;
        // Permissions of 4 (only bit 3) give full printing with a 40-bit key but low-resolution
        // printing with a 128-bit key, because bit 12 is clear.
        return k == 40 || bit(12) ? kCodeFullyAllowed : kCodeLowResolution;
    case kDetailChanging: return bit(4) ? kCodeAllowed : kCodeNotAllowed;
    case kDetailCopying: return bit(5) ? kCodeAllowed : kCodeNotAllowed;
    case kDetailCommenting: return bit(6) ? kCodeAllowed : kCodeNotAllowed;
    // Bits 9 to 11 mean something from 128-bit keys on (AES-256 included).
    case kDetailFillIn: return k >= 128 && bit(9) ? kCodeAllowed : kCodeNotAllowed;
    case kDetailAccessibility: return k >= 128 && bit(10) ? kCodeAllowed : kCodeNotAllowed;
    case kDetailAssembly: return k >= 128 && bit(11) ? kCodeAllowed : kCodeNotAllowed;
    case kDetailLevel:
        if (k == 40) return kCodeRC4_40;
        if (k == 128) return f.CipherKind == 2 ? kCodeAES_128 : kCodeRC4_128;
        if (k == 256) return f.Revision == 6 ? kCodeAES_256_R6 : kCodeAES_256;
        // Key lengths strictly between 40 and 128 share one code; any other length, such as 64
        // above 128, is not available.
        return k > 40 && k < 128 ? kCodeKeyBetween : kCodeNotAvailable;
    case kDetailMetadataEncrypted: return f.EncryptMetadata ? kCodeYes : kCodeNo;
    case kDetailOwnerAccess: return f.OwnerAccess ? kCodeYes : kCodeNo;
    // Answers with the key length itself, not a code, and 0 when the length is 40, 128 or above.
    case kDetailOddKeyLength: return k > 40 && k < 128 ? k : 0;
    default: return kCodeNotAvailable;
    }
}

// ---------------------------------------------------------------- life

TNorraPDF::TNorraPDF() { CreateStartDocument(); }

TNorraPDF::~TNorraPDF() = default;

// Gives the library a selected document and page 1 from the start, with producer, creator and both
// dates set to the same current time.
void TNorraPDF::CreateStartDocument() {
    auto entry = std::make_unique<TDocumentEntry>();
    entry->Document = std::make_unique<TPDFDocument>();
    TPDFDocument& doc = *entry->Document;
    doc.NewBlankDocument();
    const TPDFWide product = Utf8ToWide(kLibraryProductString);
    const TPDFWide now = CurrentPDFDate();
    doc.SetInfoEntry("Producer", product);
    doc.SetInfoEntry("Creator", product);
    doc.SetInfoEntry("CreationDate", now);
    doc.SetInfoEntry("ModDate", now);
    TPDFDocument* raw = entry->Document.get();
    FDocuments.push_back(std::move(entry));
    ChooseDocument(AddObjectHandle(raw));
    ChoosePage(1);
}

// ---------------------------------------------------------------- handles

std::int32_t TNorraPDF::AddObjectHandle(TPDFDocument* document) {
    // A null document gives 0; a document already in the table gets its existing handle, and 0 is
    // also returned when the table has reached kHandleIndexMask entries.
    if (!document) return 0;
    for (std::size_t i = 0; i < FHandles.size(); ++i)
        if (FHandles[i].Object == document) return kHandleBase + static_cast<std::int32_t>(i);
    if (FHandles.size() >= static_cast<std::size_t>(kHandleIndexMask)) return 0;
    FHandles.push_back(THandle{THandle::Kind::Document, document});
    return kHandleBase + static_cast<std::int32_t>(FHandles.size() - 1);
}

TPDFDocument* TNorraPDF::DocumentOfHandle(std::int32_t handle) const {
    // A handle without all the kHandleBase bits, 0 included, is refused before its index is read.
    if ((handle & kHandleBase) != kHandleBase) return nullptr;
    const auto index = static_cast<std::size_t>(handle & kHandleIndexMask);
    // A font handle has a valid index too, so the kind check keeps it from being read as a
    // document.
    if (index >= FHandles.size() || FHandles[index].What != THandle::Kind::Document) return nullptr;
    return static_cast<TPDFDocument*>(FHandles[index].Object);
}

std::int32_t TNorraPDF::CurrentDocumentHandle() const {
    if (!FSelected) return 0;
    for (std::size_t i = 0; i < FHandles.size(); ++i)
        if (FHandles[i].Object == FSelected->Document.get()) return kHandleBase + static_cast<std::int32_t>(i);
    return 0;
}

// An unknown handle returns 0 and leaves the selection and its images as they were.
int TNorraPDF::ChooseDocument(std::int32_t handle) {
    TPDFDocument* doc = DocumentOfHandle(handle);
    if (!doc) return 0;
    for (auto& e : FDocuments) {
        if (e->Document.get() == doc) {
            // Only the selected document keeps decoded images: one budget, however many are open.
            if (FSelected && FSelected != e.get()) FSelected->Images.Clear();
            FSelected = e.get();
            return 1;
        }
    }
    return 0;
}

TPDFDocument* TNorraPDF::SelectedDocument() const { return FSelected ? FSelected->Document.get() : nullptr; }

TPDFImageCollection* TNorraPDF::SelectedImages() const { return FSelected ? &FSelected->Images : nullptr; }

TPDFPageTree* TNorraPDF::SelectedPageTree() const {
    TPDFDocument* doc = SelectedDocument();
    return doc ? PageTreeOf(*doc) : nullptr;
}

TPDFWide TNorraPDF::DocumentFileName() const { return FSelected ? FSelected->FileName : TPDFWide(); }

// ---------------------------------------------------------------- loading

std::int32_t TNorraPDF::TakeErrorCode() {
    // Reading the code clears it, so each failure is reported once.
    std::int32_t code = FLastError;
    FLastError = 0;
    return code;
}

int TNorraPDF::OpenDocumentFile(const TPDFWide& fileName, const TPDFWide& password) {
    // Cleared first, so a stale code from an earlier call never survives into this one.
    FLastError = kErrorNone;
    try {
        if (!FileExists(fileName)) {
            FLastError = kErrorFile;
            return 0;
        }
        // Only regular files: a directory cannot be read and a FIFO could block for ever.
        if (!IsRegularFile(fileName)) {
            FLastError = kErrorFile;
            return 0;
        }
        std::string bytes;
        if (!ReadWholeFile(fileName, bytes)) return 0; // exists but cannot be read: code stays 0
        return LoadBytes(std::move(bytes), password, fileName);
    } catch (...) {
        FLastError = kErrorFile;
        return 0;
    }
}

int TNorraPDF::OpenDocumentStream(std::string bytes, const TPDFWide& password) {
    FLastError = kErrorNone;
    try {
        return LoadBytes(std::move(bytes), password, TPDFWide());
    } catch (...) {
        FLastError = kErrorFile;
        return 0;
    }
}

// On any failure the new entry is dropped and the selection stays on the previous document; only a
// load that also yields a page tree is kept and selected.
int TNorraPDF::LoadBytes(std::string bytes, const TPDFWide& password, const TPDFWide& fileName) {
    auto entry = std::make_unique<TDocumentEntry>();
    entry->Document = std::make_unique<TPDFDocument>();
    switch (entry->Document->LoadDocument(std::move(bytes), password)) {
    case LoadOutcome::Loaded: break;
    case LoadOutcome::PasswordRefused: FLastError = kErrorPassword; return 0;
    case LoadOutcome::Unreadable: FLastError = kErrorFile; return 0;
    }
    // A document that parses but has no page tree is refused with the same code as an unreadable
    // file.
    if (!PageTreeOf(*entry->Document)) {
        FLastError = kErrorFile;
        return 0;
    }
    entry->FileName = fileName;
    TPDFDocument* raw = entry->Document.get();
    FDocuments.push_back(std::move(entry));
    ChooseDocument(AddObjectHandle(raw));
    return 1;
}

// ---------------------------------------------------------------- pages and units

int TNorraPDF::CountPages() {
    TPDFPageTree* tree = SelectedPageTree();
    return tree ? tree->PageCountOfTree() : 0;
}

int TNorraPDF::ChoosePage(int n) {
    TPDFPageTree* tree = SelectedPageTree();
    if (!tree) return 0;
    // LoadPage may replace the painter, so its text size is saved and put back; a size of 0 or
    // less is not carried over.
    const double textSize = tree->Painter().TextSize;
    tree->LoadPage(n);
    if (textSize > 0) tree->Painter().TextSize = textSize;
    // Returns 1 only when the tree really moved to page n; an out-of-range n returns 0.
    return tree->CurrentPageNumber() == n ? 1 : 0;
}

int TNorraPDF::CurrentPageNumber() const {
    TPDFPageTree* tree = SelectedPageTree();
    return tree ? tree->CurrentPageNumber() : 0;
}

int TNorraPDF::ChooseUnits(int units) {
    // Returns 1 even with nothing selected; any code other than 1 or 2 means points.
    if (!FSelected) return 1;
    switch (units) {
    case 1: FSelected->UnitScale = kUnitMillimetres; break;
    case 2: FSelected->UnitScale = kUnitInches; break;
    default: FSelected->UnitScale = kUnitPoints; break;
    }
    return 1;
}

int TNorraPDF::ChooseOrigin(int origin) {
    // An origin outside 0 to 3 falls back to 0.
    if (FSelected) FSelected->OriginCorner = origin >= 0 && origin <= 3 ? origin : 0;
    return 1;
}

double TNorraPDF::UnitScale() const { return FSelected ? FSelected->UnitScale : kUnitPoints; }

int TNorraPDF::OriginCorner() const { return FSelected ? FSelected->OriginCorner : 0; }

// Without a page tree a 612 by 792 point page is assumed, then converted to the chosen units.
double TNorraPDF::MeasurePageWidth() {
    TPDFPageTree* tree = SelectedPageTree();
    return (tree ? tree->PageWidthPoints() : 612.0) * UnitScale();
}

double TNorraPDF::MeasurePageHeight() {
    TPDFPageTree* tree = SelectedPageTree();
    return (tree ? tree->PageHeightPoints() : 792.0) * UnitScale();
}

int TNorraPDF::PageHasZeroSize() {
    TPDFPageTree* tree = SelectedPageTree();
    return tree && tree->PageSizeIsEmpty() ? 1 : 0;
}

// Needs a selected entry; construction selects the start document, so one is there unless
// selection was lost since.
TTextSettings& TNorraPDF::SelectedTextSettings() { return FSelected->TextSettings; }

double TNorraPDF::LengthToPoints(double length) const { return length / UnitScale(); }

double TNorraPDF::XToPoints(double x) {
    const double p = x / UnitScale();
    const int origin = OriginCorner();
    if (origin == 2 || origin == 3) {
        TPDFPageTree* tree = SelectedPageTree();
        return (tree ? tree->PageWidthPoints() : 612.0) - p;
    }
    return p;
}

// With origin 1 and points, y = 72 on a 792-point-high page becomes 720, counted from the bottom.
double TNorraPDF::YToPoints(double y) {
    const double p = y / UnitScale();
    const int origin = OriginCorner();
    if (origin == 1 || origin == 2) {
        TPDFPageTree* tree = SelectedPageTree();
        return (tree ? tree->PageHeightPoints() : 792.0) - p;
    }
    return p;
}

// ---------------------------------------------------------------- document facts

TPDFWide TNorraPDF::ReadDocumentInfo(int item) {
    FLastError = kErrorNone;
    TPDFDocument* doc = SelectedDocument();
    if (!doc) return {};
    try {
        // Item 0 is the PDF version and items 1 to 8 follow kKeys; items 7 and 8 are dates and get
        // completed.
        if (item == 0) return Utf8ToWide(doc->Version());
        static const char* const kKeys[] = {"Author",   "Title",    "Subject",      "Keywords",
                                            "Creator",  "Producer", "CreationDate", "ModDate"};
        if (item < 1 || item > 8) return {};
        TPDFWide value = PDFTextToWide(doc->InfoEntryBytes(kKeys[item - 1]));
        if (item < 7) return value;
        bool ok = true;
        TPDFWide date = CompletePDFDate(value, ok);
        // A date that cannot be completed returns empty and leaves kErrorDate for TakeErrorCode.
        if (!ok) FLastError = kErrorDate;
        return date;
    } catch (...) {
        return {};
    }
}

int TNorraPDF::IsFastView() {
    FLastError = kErrorNone;
    TPDFDocument* doc = SelectedDocument();
    return doc && doc->FastView() ? 1 : 0;
}

int TNorraPDF::ProtectionKind() {
    FLastError = kErrorNone;
    TPDFDocument* doc = SelectedDocument();
    if (!doc) return 0;
    const int state = doc->EncryptionFacts().State;
    // Only states 1 and 2 are reported; any other state reads as 0.
    return state == 1 || state == 2 ? state : 0;
}

int TNorraPDF::ProtectionKeyBits() {
    FLastError = kErrorNone;
    TPDFDocument* doc = SelectedDocument();
    return doc && doc->EncryptionFacts().State != 0 ? doc->EncryptionFacts().KeyBits : 0;
}

int TNorraPDF::ProtectionDetail(int item) {
    FLastError = kErrorNone;
    TPDFDocument* doc = SelectedDocument();
    if (!doc) return kCodeNotAvailable;
    return ProtectionDetailOf(doc->EncryptionFacts(), item);
}

// ---------------------------------------------------------------- placing text and saving

std::int32_t TNorraPDF::AddStandardFont(int index) {
    // Builds a standard font dictionary, stores it as an indirect object, gives it a free resource
    // name on the current page, registers a font handle and makes it the font for new text.
    // Returns 0 for an unknown index or when no document or page tree is selected.
    TDocumentEntry* entry = Selected();
    TPDFPageTree* tree = SelectedPageTree();
    const std::string base = StandardFontBaseName(index);
    if (!entry || !tree || base.empty()) return 0;
    TPDFDocument& doc = *entry->Document;
    auto font = std::make_unique<TPDFFont>();
    font->BaseFont = base;
    font->Dictionary = NewStandardFontDictionary(doc.Pool(), base);
    font->ObjectNumber = doc.MakeIndirect(font->Dictionary, true)->Number;
    // A resource name the page does not use yet.
    TPDFDictionary* resources = tree->PageResources();
    auto* used = resources ? PDFCast<TPDFDictionary>(resources->GetValue("Font")) : nullptr;
    // The search starts after the count of fonts already added: with two added it tries F3, then
    // F4 and on until the page's Font dictionary lacks the name.
    for (int n = static_cast<int>(entry->Fonts.size()) + 1;; ++n) {
        const std::string name = "F" + std::to_string(n);
        if (!used || !used->GetValue(name, false)) {
            font->ResourceName = name;
            break;
        }
    }
    TPDFFont* raw = font.get();
    entry->Fonts.push_back(std::move(font));
    FHandles.push_back(THandle{THandle::Kind::Font, raw});
    SelectFontOfEntry(raw);
    // Font handles share the table with document handles; DocumentOfHandle refuses them by their
    // kind.
    return kHandleBase + static_cast<std::int32_t>(FHandles.size() - 1);
}

void TNorraPDF::SelectFontOfEntry(TPDFFont* font) {
    TDocumentEntry* entry = Selected();
    TPDFPageTree* tree = SelectedPageTree();
    if (!entry || !tree || !font) return;
    entry->SelectedFont = font;
    // The font is referenced as generation 0 and entered in the current page's resources under its
    // resource name before the painter uses it.
    TPDFIndRef* ref = entry->Document->Pool().NewReference(font->ObjectNumber, 0);
    tree->AddFontResource(font->ResourceName, ref);
    tree->Painter().SetFont(font, TextSize);
}

void TNorraPDF::EnsureFont() {
    TDocumentEntry* entry = Selected();
    if (!entry) return;
    // With no font chosen or none added yet, a standard font is added and selected, which also
    // registers it on the page.
    if (!entry->SelectedFont || entry->Fonts.empty()) {
        AddStandardFont(4); // Helvetica
        return;
    }
    // The page may have changed since the font was chosen: register it there too.
    if (TPDFPageTree* tree = SelectedPageTree(); tree && !tree->Painter().Font())
        SelectFontOfEntry(entry->SelectedFont);
}

int TNorraPDF::PlaceText(const TPDFWide& text, double x, double y) {
    // Empty text, or no current page, returns 1 without drawing.
    if (text.empty()) return 1;
    EnsureFont();
    TPDFPageTree* tree = SelectedPageTree();
    if (!tree || !tree->CurrentPage()) return 1;
    // Coordinates go through the chosen units and origin corner before drawing.
    tree->Painter().WriteText(text, XToPoints(x), YToPoints(y));
    return 1;
}

int TNorraPDF::WriteDocumentFile(const TPDFWide& fileName) {
    TPDFDocument* doc = SelectedDocument();
    if (!doc) return 0;
    try {
        // ModDate is updated in the open document before writing, and stays updated even if the
        // write then fails.
        doc->SetInfoEntry("ModDate", CurrentPDFDate());
        // Written beside the target and renamed over it only when complete: a failed write
        // never destroys an existing file.
        TPDFAtomicFile file;
        if (!file.Open(fileName)) return 0;
        // The document is written in chunks through the callback; a false return from a chunk
        // write ends the save with 0.
        if (!doc->WriteDocument([&](std::string_view bytes) { return file.Write(bytes); })) return 0;
        return file.Commit() ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace corvane
