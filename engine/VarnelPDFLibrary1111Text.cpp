// The facade's text operations: the text area, the current page's text, and a page's text
// read straight from a file through the direct-access reader.
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibrarySmartAccess.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryFileStream.h"
#include "text/VarnelPDFLibraryTextFunnel.h"
#include "text/VarnelPDFLibraryTextList.h"

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

// Copies only the text settings that both extraction paths share. Page size, origin corner, unit
// scale and text area are set by the caller when needed.
TPDFTextFunnelSettings FunnelSettings(const TTextSettings& text) {
    TPDFTextFunnelSettings s;
    s.WordGapFactor = text.WordGapFactor;
    s.HorizontalScale = text.HorizontalScale;
    s.VerticalScale = text.VerticalScale;
    s.JoinTouchingRuns = text.JoinTouchingRuns;
    s.DropOffPageText = text.DropOffPageText;
    s.DropDuplicateRuns = text.DropDuplicateRuns;
    s.JoinHyphenatedLines = text.JoinHyphenatedLines;
    s.AddFieldValues = text.AddFieldValues;
    return s;
}

// Reader, info and document of one direct-access call, freed together (document first).
struct TDirectFile {
    // Declared first, so it is destroyed after every member below, which are read through it.
    TNorraPDFWideFileStream Stream;
    std::unique_ptr<TSmartPDFReader> Reader;
    std::unique_ptr<TSmartPDFInfo> Info;
    std::unique_ptr<TSmartPDFDocument> Document;
    std::unique_ptr<TPDFFontCollection> Fonts; // read through Document, kept across its pages
    // Releases the members so that each one goes before what it reads through: fonts before
    // document, document before info and reader.
    ~TDirectFile() {
        Fonts.reset();
        Document.reset();
        Info.reset();
        Reader.reset();
    }

    // 0 ready, or the facade's code.
    std::int32_t Open(const TPDFWide& fileName, const TPDFWide& password) {
        // Each failing step returns that step's error code and leaves the later members null. The
        // caller checks the code before touching Document or Fonts.
        if (!Stream.Open(fileName)) return kErrorFile;
        Reader = std::make_unique<TSmartPDFReader>(Stream);
        if (Reader->Status() != 0) return kErrorStructure;
        Info = std::make_unique<TSmartPDFInfo>(*Reader, false, TPDFWide());
        const int state = Info->EncryptedState();
        // State 1 needs a password that TryPassword accepts, and state 2 always fails with
        // kErrorPassword. Any other state goes on, and SetPassword is still called with whatever
        // password was given.
        if ((state == 1 && !Info->TryPassword(password)) || state == 2) return kErrorPassword;
        Info->SetPassword(password);
        Document = std::make_unique<TSmartPDFDocument>(*Reader, *Info);
        Fonts = CreateTextFonts(*Document);
        return kErrorNone;
    }
};

} // namespace

// A zero width or height turns the area off and returns 2. Otherwise the area is stored in points,
// and the call returns 1. Left and top go through the X and Y conversions, which take the origin
// into account, and width and height go through the length conversion.
int TVarnelPDFLibrary1111::LimitTextArea(double left, double top, double width, double height) {
    TTextSettings& text = SelectedTextSettings();
    if (width == 0 || height == 0) {
        text.AreaOn = false;
        return 2;
    }
    text.AreaOn = true;
    text.Area[0] = XToPoints(left);
    text.Area[1] = YToPoints(top);
    text.Area[2] = LengthToPoints(width);
    text.Area[3] = LengthToPoints(height);
    return 1;
}

// Only kTextKindLines produces text; any other kind returns an empty string. Any exception also
// returns an empty string, and the error code stays at kErrorNone.
TPDFWide TVarnelPDFLibrary1111::ExtractSelectedPageText(int kind) {
    SetError(kErrorNone);
    if (kind != kTextKindLines) return {};
    TPDFPageTree* tree = SelectedPageTree();
    if (!tree) return {};
    try {
        const TTextSettings& text = SelectedTextSettings();
        TPDFTextFunnel funnel;
        funnel.Settings = FunnelSettings(text);
        funnel.Settings.PageWidth = tree->PageWidthPoints();
        funnel.Settings.PageHeight = tree->PageHeightPoints();
        funnel.Settings.OriginCorner = OriginCorner();
        funnel.Settings.UnitScale = UnitScale();
        if (text.AreaOn) funnel.SetTextArea(text.Area[0], text.Area[1], text.Area[2], text.Area[3]);
        // Fonts loaded from here on (a collection that read none yet: all of them).
        tree->TextFonts().LigatureNamesAsLetters = text.ExpandLigatures;
        return PageText(*tree, funnel, &tree->TextFonts());
    } catch (...) {
        return {};
    }
}

TPDFWide TVarnelPDFLibrary1111::ScanPageText(const TPDFWide& fileName, const TPDFWide& password, int kind,
                                             int page) {
    TPDFWide result;
    // The range is page..page, and the last reported text is kept. A page that does not exist
    // leaves the result empty, and any error code comes from ScanPagesText.
    ScanPagesText(fileName, password, kind, page, page, [&](int, const TPDFWide& text) { result = text; });
    return result;
}

int TVarnelPDFLibrary1111::ScanPagesText(const TPDFWide& fileName, const TPDFWide& password, int kind,
                                         int first, int last,
                                         const std::function<void(int page, const TPDFWide& text)>& onPage) {
    SetError(kErrorNone);
    try {
        TDirectFile file;
        if (std::int32_t code = file.Open(fileName, password)) {
            SetError(code);
            return 0;
        }
        // Uses the facade's TextSettings, not the selected document's, and sets no page size or
        // text area for the funnel.
        const TPDFTextFunnelSettings settings = FunnelSettings(TextSettings);
        file.Fonts->LigatureNamesAsLetters = TextSettings.ExpandLigatures;
        int given = 0;
        // The page >= 1 test means a first page below 1 yields nothing. For example, first 0
        // returns 0 without reading any page.
        for (int page = first; page <= last && page >= 1; ++page) {
            // Past the last page nothing further is found: a stated count far beyond the
            // tree ends here rather than looking up every number.
            TPDFIndRef* ref = file.Document->PageReference(page);
            if (!ref) break;
            TPDFWide text = ExtractPageText(*file.Document, ref, kind, settings, file.Fonts.get());
            if (onPage) onPage(page, text);
            ++given;
            // Stops before ++page would overflow past INT32_MAX.
            if (page == INT32_MAX) break;
        }
        return given;
    } catch (...) {
        SetError(kErrorFile);
        return 0;
    }
}

// Opens the file just to count its pages. It returns 0 with the open's code, or with kErrorFile on
// an exception. TDirectFile releases everything on return.
int TVarnelPDFLibrary1111::ScanPageCount(const TPDFWide& fileName, const TPDFWide& password) {
    SetError(kErrorNone);
    try {
        TDirectFile file;
        if (std::int32_t code = file.Open(fileName, password)) {
            SetError(code);
            return 0;
        }
        // Every page is an object: a stated count beyond the file's objects is not believed.
        return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(file.Info->PageCount()),
                                                      file.Reader->EntryCount()));
    } catch (...) {
        SetError(kErrorFile);
        return 0;
    }
}

} // namespace corvane
