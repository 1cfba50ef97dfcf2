// The library facade: the one object through which the viewer and the command line use the
// engine.
//
// Contract:
// - Construct one facade and keep it. It starts with a blank one-page US Letter document
//   selected (page 1 current), so every query has a document to answer for.
// - The facade owns every document it loaded; a failed load frees the new document and never
//   changes the selected document or page. Nothing removes a loaded document.
// - No exception crosses the facade: operations return 1 for success and 0 for failure (or a
//   value) and record a numeric last-error code, which the caller reads and resets with
//   TakeErrorCode straight after the call: 401 file missing, not a regular file or not
//   readable as PDF; 404 encrypted and the password refused; 999 a date that is not in its
//   full form. Loading and the document-level queries clear the code on entry.
// - Order the viewer relies on: OpenDocumentFile, TakeErrorCode, CountPages, ChooseUnits(2)
//   and ChoosePage(n) before MeasurePageWidth/MeasurePageHeight and before every render.
//   Units and origin belong to the document: set them again after every load.
// - MeasurePageWidth/MeasurePageHeight may answer 0 (a page whose /MediaBox has no width or
//   height): ask PageHasZeroSize before dividing by them.
// - Handles: an object of the handle table (documents, later fonts) is named by
//   0x58000000 + its index; CurrentDocumentHandle names the selected document.
// - Single-threaded: one facade is used by one thread.
#pragma once

// The facade's vocabulary for its callers, and all of the engine they see (the build gives
// the viewer these headers only): the engine's bounds and numeric helpers, the drawing
// settings, canvas modes and output formats, and the properties report built from the facade.
#include "VarnelPDFLibraryReport.h"
#include "canvas/VarnelPDFLibraryGDIPlus.h"
#include "objects/VarnelPDFLibraryBuffer.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "output/VarnelPDFLibraryOutputFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class TPDFDocument;
class TPDFFont;
class TPDFImageCollection;
class TPDFIndRef;
class TPDFPageTree;
class TNPLPrinter;
struct TPDFEncryptionFacts;
struct TPDFRenderRequest;
using TNPLOCGStateList = std::vector<std::pair<TPDFIndRef*, bool>>;

// Version text of the engine.
const char* EngineVersion();

// The product string written into new documents' Producer and Creator entries.
extern const char* const kLibraryProductString;

// Error codes of the facade.
enum : std::int32_t {
    kErrorNone = 0,
    kErrorFile = 401,      // file missing, or not readable as PDF
    kErrorPassword = 404,  // encrypted and the password does not open it
    kErrorStructure = 409, // the direct-access reader cannot read the file's structure
    kErrorDate = 999,      // a date item is not in the 23-character form
};

// ProtectionKind answers.
enum TPDFProtectionKind : int {
    kProtectionNone = 0,     // not encrypted
    kProtectionStandard = 1, // the standard security handler
    kProtectionOther = 2,    // another handler
};

// ProtectionDetail items and codes.
enum TPDFProtectionItem : int {
    kDetailSecurityMethod = 0,
    kDetailUserPassword = 1,
    kDetailOwnerPassword = 2,
    kDetailPrinting = 3,
    kDetailChanging = 4,
    kDetailCopying = 5,
    kDetailCommenting = 6,
    kDetailFillIn = 7,
    kDetailAccessibility = 8,
    kDetailAssembly = 9,
    kDetailLevel = 10,
    kDetailMetadataEncrypted = 11, // 3 when the metadata stream is encrypted too
    kDetailOwnerAccess = 12,       // 3 when the password given opened the document as owner
    kDetailOddKeyLength = 13,
};
enum TPDFProtectionCode : int {
    kCodeNone = 0,
    kCodeStandard = 1,
    kCodeNo = 2,
    kCodeYes = 3,
    kCodeFullyAllowed = 4,
    kCodeNotAllowed = 5,
    kCodeAllowed = 6,
    kCodeRC4_40 = 7,
    kCodeRC4_128 = 8,
    kCodeUnknownHandler = 9,
    kCodeLowResolution = 10,
    kCodeNotAvailable = 11,
    kCodeAES_128 = 12,
    kCodeAES_256 = 13,
    kCodeKeyBetween = 14,
    kCodeAES_256_R6 = 15,
};

inline constexpr std::int32_t kHandleBase = 0x58000000;
inline constexpr std::int32_t kHandleIndexMask = 0x07FFFFFF;

// Units the facade measures in (UnitScale: points to the unit).
inline constexpr double kUnitPoints = 1.0;
inline constexpr double kUnitMillimetres = 0.35277777777777778; // 25.4 / 72
inline constexpr double kUnitInches = 0.013888888888888889;     // 1 / 72

// Text-extraction options held by the facade and by each document.
struct TTextSettings {
    double WordGapFactor = 0.7;
    bool Switches[11] = {};
    bool AreaOn = false;
    double Area[4] = {0, 0, 0, 0};
    double HorizontalScale = 5.0;
    double VerticalScale = 8.0;
    // Our addition, off for the reader: runs that touch the line's last text join it whatever
    // their font, colour, size or rise (corvane text turns it on; see TPDFTextFunnelSettings).
    bool JoinTouchingRuns = false;
    // Also ours and off for the reader (corvane text turns them on; see
    // TPDFTextFunnelSettings and TPDFFontCollection::LigatureNamesAsLetters): text off the
    // MediaBox dropped, copies of a run drawn over it read once, ligature glyph names read
    // as their letters, words hyphenated across lines joined.
    bool DropOffPageText = false;
    bool DropDuplicateRuns = false;
    bool ExpandLigatures = false;
    bool JoinHyphenatedLines = false;
    // Values of text fields and combo boxes that nothing draws (no appearance stream).
    bool AddFieldValues = false;
};

// "D:" + local date and time + zone ("Z", or +hh'mm' / -hh'mm').
TPDFWide CurrentPDFDate();
// The same for a given instant: local fields and the offset east of UTC in minutes.
TPDFWide FormatPDFDate(int year, int month, int day, int hour, int minute, int second, int offsetMinutes);
// The date rule of ReadDocumentInfo: D: prefixed, completed to 23 characters, or empty with
// ok false when that is impossible. An empty value stays empty (ok true).
TPDFWide CompletePDFDate(const TPDFWide& value, bool& ok);
// ProtectionDetail for a document with these encryption facts.
int ProtectionDetailOf(const TPDFEncryptionFacts& facts, int item);

// One font the listed pages use (corvane fonts, in the manner of pdffonts).
struct TPDFFontListing {
    std::string Name;       // /BaseFont ("[none]" without one); the Type0 font's for a composite font
    std::string Type;       // "Type 1", "Type 1C", "Type 3", "TrueType", "CID Type 0C", "CID TrueType", ...
    std::string Encoding;   // "WinAnsi", "Custom", "Builtin", "Identity-H", ...
    bool Embedded = false;
    bool Subset = false;
    bool ToUnicode = false;
    std::string Substitute; // what stands in for a font that is not embedded
    std::uint32_t ObjectNumber = 0, Generation = 0; // 0 for a direct dictionary
};

// One printing destination (corvane printers, the print dialog).
struct TPDFPrinterListing {
    std::string Name;
    bool IsDefault = false;
    std::string State; // "idle", "printing", "stopped" or empty
    std::string Info;  // the destination's description
    std::string Location;
};
// A page picture for display: rows top first, R, G, B per pixel, each row padded to 4 bytes.
struct TPDFPicture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::size_t RowBytes = 0;
    std::vector<std::uint8_t> Pixels;
};
// The picture of a BMP as PaintPageToStream writes it, read by the engine's own BMP reader
// (uncompressed 1, 4, 8, 24 and 32 bits, rows bottom-up or top-down). False, picture
// unchanged, for a malformed BMP or one beyond the render pixel budget.
bool ReadBMPPicture(std::string_view bytes, TPDFPicture& picture);
// The resolution a render of a page width x height inches is scaled down to so that it stays
// within the render pixel budget (as the render itself does); resolution itself when it fits.
double RenderResolutionWithinBudget(double resolution, double widthInches, double heightInches);

class TNorraPDF {
public:
    TNorraPDF();
    virtual ~TNorraPDF();
    TNorraPDF(const TNorraPDF&) = delete;
    TNorraPDF& operator=(const TNorraPDF&) = delete;

    // --- documents and loading ---
    // Loads a file by wide name; the new document becomes the selected one. 1 loaded, 0
    // failed: 401 when there is no such file, it is not a regular file (a directory, a
    // FIFO) or is not readable as PDF; 404 when the password refuses; code 0 when the file
    // exists but cannot be read (permissions).
    int OpenDocumentFile(const TPDFWide& fileName, const TPDFWide& password);
    // The same from the bytes of a file (the stream's whole content).
    int OpenDocumentStream(std::string bytes, const TPDFWide& password);
    // The last error code, reset to 0.
    std::int32_t TakeErrorCode();
    // Selects a loaded document by handle; 0 when the handle names no listed document.
    int ChooseDocument(std::int32_t handle);
    std::int32_t CurrentDocumentHandle() const;
    int DocumentCount() const { return static_cast<int>(FDocuments.size()); }
    // The name the selected document was loaded from (empty for the blank one or a stream).
    TPDFWide DocumentFileName() const;

    // --- pages and units ---
    int CountPages();
    // 1 when page n is now current; an out-of-range n keeps the current page and gives 0.
    int ChoosePage(int n);
    int CurrentPageNumber() const;
    // 0 points, 1 millimetres, 2 inches; anything else means points. Always 1.
    int ChooseUnits(int units);
    // 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right; anything else means 0. Always 1.
    int ChooseOrigin(int origin);
    double UnitScale() const;
    int OriginCorner() const;
    // The current page's /MediaBox width and height in the chosen units (may be 0).
    double MeasurePageWidth();
    double MeasurePageHeight();
    // 1 when the current page's width or height is 0.
    int PageHasZeroSize();
    // A coordinate given to the facade, in points from the page's bottom-left corner.
    double XToPoints(double x);
    double YToPoints(double y);
    double LengthToPoints(double length) const;

    // --- document facts ---
    // 0 the PDF version; 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer,
    // 7 CreationDate, 8 ModDate. Dates are completed to their 23-character form; a date that
    // cannot be gives the empty string and code 999. Other items give the empty string.
    TPDFWide ReadDocumentInfo(int item);
    int IsFastView();
    // 0 not encrypted, 1 standard security handler, 2 another handler.
    int ProtectionKind();
    // Key length in bits (40, 128, 256 ...); 0 when not encrypted.
    int ProtectionKeyBits();
    // Item 0..13 (kDetail...) -> code 0..15 (kCode...).
    int ProtectionDetail(int item);
    // The fonts of pages first..last (clamped) of the selected document, each once, in the
    // order met: page resources, then forms, patterns, Type 3 glyph resources and annotation
    // appearances (nesting bounded, cycles skipped).
    std::vector<TPDFFontListing> ListPageFonts(int first, int last);

    // --- placing text and saving ---
    // Adds standard font index (0 Courier ... 4 Helvetica ... 13 ZapfDingbats) to the selected
    // document, selects it (registering it in the current page's /Font) and gives its handle;
    // 0 without a document or for another index.
    std::int32_t AddStandardFont(int index);
    // One line of text on the current page at (x, y) in the document's units and origin, with
    // the selected font (Helvetica when none) at TextSize. Always 1.
    int PlaceText(const TPDFWide& text, double x, double y);
    // Saves the selected document to fileName (its ModDate set to now): 1, or 0 when it could
    // not be written (an existing file is then left as it was).
    int WriteDocumentFile(const TPDFWide& fileName);
    double TextSize = 12;

    // --- settings read by the render, text and print operations ---
    int JpegQuality = 75;
    int PageBoxIndex = 2;
    double ResolutionFactor = 1.0;
    TTextSettings TextSettings;
    std::vector<std::string> PrintJobTitles;
    std::string RenderMessage; // message text of the last render or print

    // --- engine access for the facade's own operations (render, text, print) ---
    // The selected document's text settings (its text area among them).
    TTextSettings& SelectedTextSettings();
    TPDFDocument* SelectedDocument() const;
    TPDFPageTree* SelectedPageTree() const;
    // The selected document's decoded images, kept across its renders within a memory budget
    // (choosing another document frees them).
    TPDFImageCollection* SelectedImages() const;

    // --- handle table ---
    std::int32_t AddObjectHandle(TPDFDocument* document);
    TPDFDocument* DocumentOfHandle(std::int32_t handle) const;

protected:
    struct TDocumentEntry;
    TDocumentEntry* Selected() const { return FSelected; }
    void SetError(std::int32_t code) { FLastError = code; }

private:
    int LoadBytes(std::string bytes, const TPDFWide& password, const TPDFWide& fileName);
    void EnsureFont();
    void SelectFontOfEntry(TPDFFont* font);
    void CreateStartDocument();

    std::vector<std::unique_ptr<TDocumentEntry>> FDocuments;
    TDocumentEntry* FSelected = nullptr;
    std::int32_t FLastError = 0;
    struct THandle {
        enum class Kind { Document, Font } What;
        void* Object;
    };
    std::vector<THandle> FHandles;
};

// The class the viewer instantiates: the documents and pages of TNorraPDF plus rendering.
class TVarnelPDFLibrary1111 : public TNorraPDF {
public:
    TVarnelPDFLibrary1111() = default;

    // --- rendering ---
    // Appends page (clamped to the document) in format to stream at resolution dots per
    // inch; the current page stays current. 1, or 0 when the format cannot be written.
    int PaintPageToStream(int page, TPDFOutputFormat format, std::string& stream, double resolution);
    // Pages first..last (exchanged when reversed, clamped) into files named from pattern
    // ("%p" or the number before the extension). 1 when every file was written, else 0 with
    // the reason in RenderMessage.
    int PaintPagesToFile(int first, int last, const TPDFWide& pattern, TPDFOutputFormat format, double resolution);
    // Called before each page of PaintPagesToFile (progress).
    std::function<void(int page, int first, int last)> OnPageProgress;

    // Drawing options copied into every render.
    TGDIPlusSettings GdiPlusSettings;

    // --- text (kind 8: plain lines, CR LF after each block of text) ---
    // Limits ExtractSelectedPageText to a rectangle given in the document's units and origin:
    // 1 set; 2 cleared (width or height 0).
    int LimitTextArea(double left, double top, double width, double height);
    // Text of the selected document's current page, within the text area when one is set.
    // Kinds other than 8 give the empty string.
    TPDFWide ExtractSelectedPageText(int kind);
    // Text of page of a file read directly (not loaded). Codes: 401 the file cannot be opened
    // or reading it failed, 404 encrypted and the password refused, 409 its structure cannot be
    // read. A page that does not exist gives the empty string.
    TPDFWide ScanPageText(const TPDFWide& fileName, const TPDFWide& password, int kind, int page);
    // The same for pages first..last through one reader (the first page that does not exist ends it):
    // onPage receives each page's text. The number of pages given, or 0 with the code set.
    int ScanPagesText(const TPDFWide& fileName, const TPDFWide& password, int kind, int first, int last,
                      const std::function<void(int page, const TPDFWide& text)>& onPage);
    // The page count a file's page tree root states, read directly (0 with the code on failure).
    int ScanPageCount(const TPDFWide& fileName, const TPDFWide& password);

    // --- printing (CUPS destinations) ---
    // Appends title to PrintJobTitles and packs the print settings: scaling & 15 (1 fit, 2
    // shrink only, other none), 16 when rotation is not 0 (automatic rotation and centring),
    // 32 when rotation is -1 (turn by -90 degrees), and (number of titles + 449) x 256.
    std::int32_t PackPrintSettings(int scaling, int rotation, const TPDFWide& title);
    // Whether a destination of that name exists, without regard to case.
    bool PrinterIsKnown(const TPDFWide& printerName);
    // Prints pages first..last of the selected document on the named destination as one job of
    // copies copies; the current page stays current. 1 printed; 0 when the printer is unknown,
    // no page of the range exists or the job failed (RenderMessage says why).
    int SendPagesToPrinter(const TPDFWide& printerName, int first, std::int32_t settings, int last,
                           int copies = 1);
    // The "print to file" choice: pages first..last drawn exactly as SendPagesToPrinter draws
    // them, on paper of paperWidth x paperHeight points without margins, written as one PDF
    // to fileName (through a temporary file; nothing is left on failure). No destination is
    // needed. 1 written; 0 when no page of the range exists, the paper is not usable or the
    // file cannot be written (RenderMessage says why).
    int SendPagesToFile(const TPDFWide& fileName, int first, std::int32_t settings, int last, double paperWidth,
                        double paperHeight);
    // The destinations, the default one marked.
    std::vector<TPDFPrinterListing> InstalledPrinters();

private:
    TPDFRenderRequest MakeRequest(TPDFPageTree& tree, const TNPLOCGStateList& states, TPDFOutputFormat format,
                                  double resolution) const;
    // A print job on printer (a destination or a file) of the selected document's pages.
    int PrintSelectedPages(TNPLPrinter& printer, int first, std::int32_t settings, int last);
};

} // namespace corvane
