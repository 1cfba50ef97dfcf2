// CMaps: the code -> CID and code -> Unicode maps of composite fonts, their parser, the
// predefined CMaps carried as resources, and the CID -> Unicode tables of the four Adobe
// character collections.
//
// Contract:
// - A TVarnelPDFLibraryCMap is built by TVarnelPDFLibraryCMapParser (or SetIdentity) and is
//   read-only once Finish() has run; the font collection owns the CMaps it loads.
// - Ranges are kept as ranges. Lookups binary-search a flattened index in which each code
//   belongs to the first range (in insertion order) that contains it, so a range such as
//   <00000000> <FFFFFFFF> costs one entry, never one per code.
// - Hostile text: at most PDFLimits().MaxCMapRanges ranges are kept per CMap (the rest are
//   dropped); bfrange arrays stop at "]" or when their tokens run out; nothing here throws.
// - usecmap parents are resolved by the font collection, which bounds chains to
//   PDFLimits().MaxUseCMapDepth, so a CMap naming itself cannot loop.
// - The CID -> Unicode tables are process-wide, decompressed on first use and read-only
//   afterwards (safe to share between threads).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Disjoint sorted segments over a list of possibly overlapping ranges: each code maps to
// the first (or, with lastWins, the last) range in list order that contains it.
class TPDFRangeIndex {
public:
    struct TSegment {
        std::uint32_t Low = 0, High = 0;
        std::uint32_t Owner = 0; // index into the range list
    };
    // ranges: (low, high) pairs in list order; pairs with low > high are ignored.
    void Build(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges, bool lastWins = false);
    // The owning range index of code, or -1.
    std::int64_t Find(std::uint32_t code) const;
    bool Empty() const { return FSegments.empty(); }
    const std::vector<TSegment>& Segments() const { return FSegments; }

private:
    std::vector<TSegment> FSegments;
};

struct TVarnelPDFLibraryCMapCodespace {
    std::uint32_t Low = 0, High = 0;
    int Bytes = 0; // hexadecimal digits of the low end / 2
};

struct TVarnelPDFLibraryCIDRange {
    std::uint32_t Low = 0, High = 0;
    std::uint16_t FirstCID = 0;
};

struct TVarnelPDFLibraryBFRange {
    std::uint32_t Low = 0, High = 0;
    std::array<std::uint16_t, 4> Units{0, 0, 0, 0};
};

class TVarnelPDFLibraryCMap {
public:
    // CMap type values.
    static constexpr std::uint8_t kTypeUnset =
        0;                                      // no /CMapType: BF ranges (CID ranges when only those exist)
    static constexpr std::uint8_t kTypeBF = 1;  // /CMapType 2
    static constexpr std::uint8_t kTypeCID = 2; // /CMapType 0 or 1

    std::string Name;
    std::vector<TVarnelPDFLibraryCMapCodespace> CodespaceRanges;
    std::vector<TVarnelPDFLibraryCIDRange> CIDRanges;
    std::vector<TVarnelPDFLibraryBFRange> BFRanges;
    bool Identity = false;
    bool SingleByte = false; // some source code was written with two hexadecimal digits
    std::uint8_t CMapType = kTypeUnset;
    std::uint32_t CIDCount = 0;
    std::uint32_t BFCount = 0;
    std::int32_t UseCMapIndex = -1;
    std::string UseCMapName;
    bool Truncated = false; // ranges were dropped at MaxCMapRanges

    // Fills units with the result of code; returns the number of units (1 for a CID), or -1
    // when this CMap has no mapping (usecmap parents are the collection's business).
    int Lookup(std::uint32_t code, std::array<std::uint16_t, 4>& units) const;
    // The CID of code, or -1 (this CMap only).
    std::int32_t CIDOf(std::uint32_t code) const;
    // Whether lookups read the CID ranges (else the BF ranges).
    bool MapsCIDs() const;

    void AddCodespaceRange(std::uint32_t low, std::uint32_t high, int bytes = 2);
    void AddCIDRange(std::uint32_t low, std::uint32_t high, std::uint16_t cid);
    void AddBFRange(std::uint32_t low, std::uint32_t high, const std::array<std::uint16_t, 4>& units);
    void SetIdentity();
    // Builds the lookup indexes; the parser calls it. Adding ranges afterwards needs another call.
    void Finish();

private:
    bool RoomForRange();
    TPDFRangeIndex FCIDIndex;
    TPDFRangeIndex FBFIndex;
};

class TVarnelPDFLibraryCMapParser {
public:
    // A new CMap from CMap text; its usecmap name is whatever the text names.
    TVarnelPDFLibraryCMap Parse(std::string_view text);
};

// Adds delta to every character of a ToUnicode destination (units[0..count)), the way a range
// walks through its codes. A surrogate pair is one character: it moves as a whole, so that a
// range of mathematical letters does not step its high half into another block.
void OffsetUnicodeUnits(std::uint16_t* units, std::size_t count, std::uint32_t delta);

// The 165 predefined CMap names, in resource order.
const std::vector<std::string>& PredefinedCMapNames();
bool IsPredefinedCMapName(std::string_view name);
// The text of a predefined CMap (decompressed now; callers keep the parsed CMap), or empty.
std::string PredefinedCMapText(std::string_view name);

// CID -> Unicode table of code page 932 (Adobe-Japan1), 936 (GB1), 949 (Korea1) or 950 (CNS1);
// any other value gives the 932 table. Indexed by CID; 0 where a CID has no Unicode value.
const std::vector<std::uint16_t>& CIDToUnicodeTable(int codePage);
// The Unicode value of cid in a table, or 0.
std::uint16_t UnicodeOfCID(const std::vector<std::uint16_t>& table, std::uint32_t cid);
// For a CID that table gives no value: the character beyond the BMP that the collection of
// that code page (as CIDToUnicodeTable picks it) lists for it, or 0.
std::uint32_t AstralUnicodeOfCID(int codePage, std::uint32_t cid);

struct TPDFCharacterCollection {
    int Charset = 0;  // 0, 128 (Japanese), 134 (simplified Chinese), 129 (Korean), 136 (traditional Chinese)
    int CodePage = 0; // 0 when no table applies
    const std::vector<std::uint16_t>* Table = nullptr;
};
// The character set and CID -> Unicode table for a non-embedded CID font, from its encoding
// CMap name and its "Registry-Ordering-Supplement".
TPDFCharacterCollection CharacterCollection(std::string_view cmapName, std::string_view cidSystemInfo);

} // namespace corvane
