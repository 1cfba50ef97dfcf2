// Font collection and font records: a PDF font dictionary loaded once into what text
// showing and text extraction need (per-code widths, glyph keys, Unicode text, CMaps and
// CID data of composite fonts, metrics) plus the glyph producer that draws it.
//
// Contract:
// - A TPDFFontCollection belongs to one owner (the page tree holds one for rendering and one
//   for text extraction) and lives as long as the owner's document: every object it reads
//   belongs to that document's pool. Records are never evicted; pointers to records stay valid
//   for the collection's life.
// - Call order: set InstallFonts, Resolver and the stream hooks, then SelectFont (by reference)
//   or SelectDirectFont (a dictionary met inline) at each "Tf"; the code queries (SplitCodes,
//   GlyphKeyOfCode, WidthOfCode, UnicodeOfCode, DrawGlyphOfCode) answer for CurrentFont().
//   To restore the font after a Type 3 glyph procedure, keep the record pointer and call
//   ReselectRecord with it.
// - Every selection yields a record: a font dictionary that cannot be loaded (not a dictionary,
//   a Type0 without a usable descendant, a Type0 whose descendant is itself or another Type0)
//   gets its own empty record. Direct dictionaries are cached by object identity.
// - Hostile input: /W ranges, CMap ranges and ToUnicode ranges are kept as ranges and looked up
//   by binary search (a range over 2^32 codes costs one entry); usecmap chains stop after
//   PDFLimits().MaxUseCMapDepth parents; a collection loads at most
//   PDFLimits().MaxFontsPerCollection records (SelectFont then throws EPDFLimitExceeded).
//   Nothing else here throws.
// - Without producers (InstallFonts false, or a program no producer accepts) a record still has
//   complete widths, glyph keys and Unicode text; Rasterizer stays nullptr and drawing does nothing.
#pragma once

#include "fonts/VarnelPDFLibraryCMap.h"
#include "fonts/VarnelPDFLibraryFontConst.h"
#include "fonts/VarnelPDFLibraryFontRasterizer.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// One range read from a /ToUnicode CMap by the simple parser.
struct TPDFToUnicodeRange {
    std::uint16_t First = 0, Last = 0;
    std::vector<std::int32_t> Destination;
};

// CID widths from /DW and /W: a default and ranges, the first range naming a CID wins.
class TPDFCIDWidths {
public:
    std::int32_t Default = 1000;
    void AddRange(std::uint32_t first, std::uint32_t last, std::int32_t width);
    void Finish();
    // The width /W gives cid; false when /W does not name it.
    bool Find(std::uint32_t cid, std::int32_t& width) const;
    std::size_t RangeCount() const { return FRanges.size(); }

private:
    struct TRange {
        std::uint32_t First, Last;
        std::int32_t Width;
    };
    std::vector<TRange> FRanges;
    TPDFRangeIndex FIndex;
};

// One loaded simple or descendant font.
struct TPDFFontCollectionData {
    TPDFFontCollectionData();
    ~TPDFFontCollectionData();
    TPDFFontCollectionData(const TPDFFontCollectionData&) = delete;
    TPDFFontCollectionData& operator=(const TPDFFontCollectionData&) = delete;

    std::int32_t ObjectNumber = 0; // of the font dictionary reached by reference, else 0
    std::array<double, 256> Widths{};
    std::array<std::int32_t, 2> VerticalDefault{880, -1000};
    std::string FontName = "Arial";
    std::unique_ptr<TPDFFontRasterizer> Rasterizer;
    TPDFGlyphNames GlyphNames;
    bool IsComposite = false;
    std::unique_ptr<TPDFCIDWidths> CIDWidths; // nullptr for simple fonts
    double Ascent = 0, Descent = 0;
    std::array<std::int32_t, 4> FontBBox{0, 0, 0, 0}; // left, top, right, bottom
    std::array<std::u16string, 256> UnicodeText;
    std::vector<TPDFToUnicodeRange> ToUnicodeRanges;
    std::int32_t FirstChar = 0, LastChar = 0;
    // CID -> glyph index from a /CIDToGIDMap stream (owned), or for a substituted CJK font the
    // CID -> Unicode table of its character collection (process-wide). Indexed by CID.
    const std::vector<std::uint16_t>* CIDToGIDMap = nullptr;
    bool OwnsCIDToGIDMap = false;
    std::vector<std::uint16_t> OwnedCIDToGIDMap;
    // The CID -> Unicode table of a substituted CJK font's character collection, kept when
    // its own /CIDToGIDMap replaces it above (process-wide; nullptr for other fonts).
    const std::vector<std::uint16_t>* SubstituteCIDToUnicode = nullptr;
    bool HasEmbeddedCMap = false;
    std::int32_t CMapIndex = -1;
    std::unique_ptr<TVarnelPDFLibraryCMap> ToUnicodeCMap;
    bool SingleByteCodes = false;
    std::string EncodingCMapName;
    std::string CIDSystemInfo;
    bool IdentityCourierSubstitute = false;
    std::string Panose;
    bool IsEmbedded = false;
    bool IsSubset = false;
    std::string Subtype;

    // Our additions, for reports (corvane fonts) and the text code.
    std::string BaseFont;     // /BaseFont as written (the Type0's for a composite font)
    std::string FontType;     // "Type 1", "Type 1C", "TrueType", "CID Type 0C", "CID TrueType", "Type 3", ...
    std::string EncodingName; // base encoding name, "Custom", "Builtin" or the CMap name
    bool HasToUnicode = false;
    std::int32_t Flags = 0;                   // descriptor /Flags
    int StandardIndex = 0;                    // 1..14 when the standard-14 table supplied the metrics
    TPDFDictionary* FontDictionary = nullptr; // the dictionary loaded (the Type0 one for composites)
    TPDFDictionary* DescendantDictionary = nullptr;
    // Index of the first ToUnicode range containing a code (composite lookups).
    TPDFRangeIndex ToUnicodeIndex;
    // Unicode of each glyph index as an embedded TrueType program's own cmap gives it (0:
    // none), built on first need by FontUnicodeOfCID.
    mutable std::vector<std::uint32_t> GlyphUnicode;
    mutable bool GlyphUnicodeBuilt = false;
};

// Results of the simple /ToUnicode parser.
struct TPDFSimpleToUnicode {
    std::vector<TPDFToUnicodeRange> Ranges;
    bool SingleByte = false; // the first codespace range was written with two hexadecimal digits
};
TPDFSimpleToUnicode ParseSimpleToUnicode(std::string_view text);

class TPDFFontCollection {
public:
    TPDFFontCollection();
    ~TPDFFontCollection();
    TPDFFontCollection(const TPDFFontCollection&) = delete;
    TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

    bool InstallFonts = false;   // build glyph producers while loading
    bool TextFunnelMode = false; // keep /Differences names on symbolic TrueType fonts
    // Our addition, off unless a text tool asks: a code whose text comes from a ligature glyph
    // name ("fi", "ffl", "uniFB01") gets the letters ("fi") instead of the ligature
    // character; a ToUnicode map that names the ligature character still gives it. Applies to
    // fonts loaded after it is set.
    bool LigatureNamesAsLetters = false;
    bool DirectFonts = false;    // standard-14 fonts through the system-outline producer
    // Resolves references; empty: each reference's own pool (TPDFIndRef::Target).
    TPDFResolver Resolver;
    // Called around every read of a font stream reached through a reference.
    TPDFStreamHook BeforeStreamRead;
    TPDFStreamHook AfterStreamRead;

    // Selects (loading on first use) the font fontRef names; returns the current record.
    TPDFFontCollectionData* SelectFont(const TPDFIndRef* fontRef);
    // Selects a font dictionary met directly (cached by identity).
    TPDFFontCollectionData* SelectDirectFont(TPDFDictionary* fontDict);
    // A /Font resource value: a reference or a dictionary; nullptr for anything else.
    TPDFFontCollectionData* SelectFontObject(TPDFObject* font);
    // Makes the record loaded for objectNumber current; false (nothing changes) when none is.
    bool ReselectFont(std::int32_t objectNumber);
    // Makes a record of this collection current again (after a Type 3 glyph procedure).
    void ReselectRecord(TPDFFontCollectionData* record);
    TPDFFontCollectionData* CurrentFont() const { return FCurrent; }
    // No font current: a content stream starts without one, whatever the last one selected.
    void DeselectFont() { FCurrent = nullptr; }

    // Codes of a shown string: composite fonts split by SplitCodes, simple fonts one byte each.
    std::vector<std::uint32_t> CodesOfString(std::string_view bytes) const;
    // Codes of a string in the current composite font.
    std::vector<std::uint16_t> SplitCodes(std::string_view bytes) const;
    std::string GlyphKeyOfCode(std::uint32_t code) const;
    double WidthOfCode(std::uint32_t code) const;
    std::u16string UnicodeOfCode(std::uint32_t code) const;
    // Text of a CID of the current composite font as the font itself tells it, for codes its
    // ToUnicode does not map: the CID -> Unicode table of the Adobe character collection its
    // CIDSystemInfo names, else (embedded programs) the glyph's Unicode in the program's own
    // cmap or the glyph list value of its name. Empty when none of them knows the CID.
    std::u16string FontUnicodeOfCID(std::uint32_t cid) const;
    // Appends the outline of code's glyph in the current font to canvas's path (through
    // translate(originX, originY), then glyphMatrix). False when the font cannot draw.
    bool DrawGlyphOfCode(std::uint32_t code, double originX, double originY, const TPDFMatrix& glyphMatrix,
                         TPDFGenericCanvas& canvas) const;

    // CMaps.
    // -1 for an index out of range; else the CID the CMap (or its usecmap parents) gives code.
    std::int32_t CIDOfCode(std::int32_t cmapIndex, std::uint32_t code) const;
    // The CMap held under name, parsing text on first use; its index.
    std::int32_t AddCMap(const std::string& name, std::string_view text);
    // A predefined CMap by exact name (loaded once), its usecmap parents loaded too; -1 when unknown.
    std::int32_t LoadPredefinedCMap(const std::string& name);
    const TVarnelPDFLibraryCMap* CMap(std::int32_t index) const;
    std::size_t CMapCount() const { return FCMaps.size(); }

    std::size_t Count() const { return FRecords.size(); }
    TPDFFontCollectionData* Font(std::size_t i) const {
        return i < FRecords.size() ? FRecords[i].get() : nullptr;
    }

private:
    struct TLoad; // state of one LoadFont
    TPDFFontCollectionData* LoadFont(TPDFObject* fontObject, TPDFDictionary* parentType0,
                                     std::int32_t number);
    void LoadInto(TLoad& load);
    void LoadDescendant(TLoad& load, TPDFDictionary* descendant);
    void LoadEncodingCMap(TLoad& load, TPDFDictionary* parentType0);
    void LoadType1Family(TLoad& load);
    void LoadTrueTypeFamily(TLoad& load);
    void LoadStandard14(TLoad& load);
    void LoadFallbackProducer(TLoad& load);
    void LoadWidths(TLoad& load);
    void LoadToUnicode(TLoad& load, TPDFDictionary* dict);
    // UnicodeText of a code from its glyph name (LigatureNamesAsLetters applied).
    std::u16string TextOfGlyphName(std::string_view name) const;
    void SubstituteCJK(TLoad& load);
    void SubstituteAdobeIdentity(TLoad& load);
    std::int32_t LoadEmbeddedCMap(TPDFStream* stream, const TPDFIndRef* ref, int depth);
    std::int32_t LoadPredefinedCMapAt(const std::string& name, int depth);
    std::int32_t CIDOfCodeForFont(const TPDFFontCollectionData& font, std::uint32_t code) const;

    TPDFObject* Resolve(TPDFObject* obj) const;
    TPDFObject* Get(TPDFDictionary* dict, std::string_view key) const;
    // The decoded data of the stream under key (through the hooks), and whether there was one.
    bool ReadStreamEntry(TPDFDictionary* dict, std::string_view key, std::string& data,
                         TPDFStream** streamOut = nullptr) const;
    std::string ReadStream(TPDFStream* stream, const TPDFIndRef* ref) const;
    std::unique_ptr<TPDFFontRasterizer> Prepare(std::unique_ptr<TPDFFontRasterizer> producer) const;

    std::vector<std::unique_ptr<TPDFFontCollectionData>> FRecords;
    std::vector<std::pair<std::int32_t, TPDFFontCollectionData*>> FIndex; // by object number, sorted
    std::unordered_map<const TPDFObject*, TPDFFontCollectionData*> FDirect;
    std::vector<std::unique_ptr<TVarnelPDFLibraryCMap>> FCMaps;
    std::map<std::string, std::int32_t> FCMapByName;
    std::unordered_map<const TPDFObject*, std::int32_t> FCMapByStream;
    TPDFFontCollectionData* FCurrent = nullptr;
};

// The Type 3 producer (the Type 3 font code defines it): nullptr until it exists.
std::unique_ptr<TPDFFontRasterizer> CreateType3Producer(TPDFDictionary* font, const TPDFResolver& resolver);

} // namespace corvane
