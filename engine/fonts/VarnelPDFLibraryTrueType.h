// TrueType parser and the glyph producer over it (embedded /FontFile2 programs, installed
// font files and the built-in dingbats font).
//
// Contract:
// - TPDFTrueTypeParser keeps the font data (shared, never copied) and the small tables it
//   reads at load (directory, head, maxp, loca, post names, cmap subtable positions, hhea,
//   hmtx advances, OS/2 and name fields). Glyph records are read from the data when asked
//   (GlyphRecord), so loading a font with tens of thousands of glyphs costs its loca table.
// - Every read of the data is bounds-checked: a table that lies partly outside the data is
//   read as far as it goes, a missing table keeps its defaults, a glyph whose offset is
//   outside the data is empty. Nothing here throws.
// - cmap subtables are looked up in place (format 4 by segment), never expanded into pairs.
// - Outlines: a glyph becomes a TPDFGenericShape in a 1000-unit em, y up (quadratic segments
//   kept as QuadCurveTo). Composite glyphs nest at most PDFLimits().MaxCompositeDepth deep;
//   one glyph may gather at most PDFLimits().MaxGlyphComponents components and
//   min(PDFLimits().MaxGlyphPoints, maxp's largest point count) points and make at most
//   PDFLimits().MaxGlyphCommands outline commands: past any bound the glyph is empty.
// - TPDFTrueTypeRasterizer2 caches one shape per glyph key (TPDFGlyphShapeCache, bounded) and
//   replays it through translate(origin) then glyphMatrix. It is used on one thread at a time.
#pragma once

#include "fonts/VarnelPDFLibraryFontRasterizer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

struct TPDFTrueTypeTable {
    std::string Tag; // four characters
    std::uint32_t Checksum = 0;
    std::uint32_t Offset = 0; // collection adjustment already subtracted
    std::uint32_t Length = 0;
};

// Component flags of composite glyphs.
enum : std::uint16_t {
    kTTArg1And2AreWords = 0x0001,
    kTTArgsAreXYValues = 0x0002,
    kTTWeHaveAScale = 0x0008,
    kTTMoreComponents = 0x0020,
    kTTWeHaveAnXAndYScale = 0x0040,
    kTTWeHaveATwoByTwo = 0x0080,
    kTTScaledComponentOffset = 0x0800,
};

struct TPDFTrueTypeComponent {
    std::uint16_t Flags = 0;
    std::uint16_t GlyphIndex = 0;
    std::int32_t Arg1 = 0, Arg2 = 0; // offsets, or point numbers without kTTArgsAreXYValues
    double XScale = 1, YScale = 1, Scale01 = 0, Scale10 = 0;
};

// One 'glyf' record. Simple glyphs fill EndPoints/Flags/X/Y (absolute coordinates),
// composite glyphs (NumberOfContours <= 0 with data) fill Components.
struct TPDFTrueTypeGlyph {
    std::int16_t NumberOfContours = 0;
    std::int16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::vector<std::uint16_t> EndPoints;
    std::vector<std::uint8_t> Flags; // bit 1: on-curve
    std::vector<std::int32_t> X, Y;
    std::vector<TPDFTrueTypeComponent> Components;
    bool Empty = true;     // no data (or unreadable)
    bool TooLarge = false; // more points than the font's bound allows
    bool IsComposite() const { return !Empty && NumberOfContours <= 0; }
};

// One cmap subtable, read in place. Formats 0, 4 and 6 map codes; others map nothing.
class TPDFTrueTypeEncoding {
public:
    std::uint16_t PlatformID = 0, EncodingID = 0, Format = 0;

    // The glyph the first (code, glyph) pair with this code gives; -1 when no pair has it.
    std::int32_t GlyphOfCode(std::uint32_t code) const;
    // The glyph of the first pair, in subtable order, whose code's low byte is lowByte and
    // whose glyph is not 0; -1 when none.
    std::int32_t GlyphOfLowByte(std::uint8_t lowByte) const;
    // Number of (code, glyph) pairs the subtable lists.
    std::size_t PairCount() const;
    // Visits the (code, glyph) pairs the subtable lists, in subtable order, until visit
    // returns false or budget pairs were visited (overlapping format 4 segments may list a
    // code more than once). Used to read text back from glyphs.
    void ForEachPair(const std::function<bool(std::uint32_t code, std::uint32_t glyph)>& visit,
                     std::size_t budget) const;

private:
    friend class TPDFTrueTypeParser;
    std::string_view Sub; // the subtable, clipped to the cmap table and the data
    std::uint16_t SegCount = 0;
    std::uint16_t FirstCode = 0, EntryCount = 0; // format 6
    // Format 4: each segment's start, end, delta and glyph for code (-1 outside the segment).
    std::uint16_t SegStart(std::size_t i) const;
    std::uint16_t SegEnd(std::size_t i) const;
    bool SegUsable(std::size_t i) const;
    std::int32_t SegGlyph(std::size_t i, std::uint32_t code) const;
};

class TPDFTrueTypeParser {
public:
    // Subtracted from every table offset (a member of a collection handed over alone).
    std::int32_t CollectionAdjustment = 0;

    // Parses data; face picks the member of a 'ttcf' collection. False (and the parser left
    // empty) when the data is not a TrueType/OpenType file.
    bool LoadFromData(std::shared_ptr<const std::string> data, int face = 0);
    bool LoadFromData(std::string data) { return LoadFromData(std::make_shared<const std::string>(std::move(data))); }
    bool Loaded() const { return FLoaded; }

    // Glyph slots that loca gives glyf records for; maxp's numGlyphs when there are none.
    int GlyphCount() const;
    // The record of glyph index (an empty one for an index out of range or unreadable data).
    TPDFTrueTypeGlyph GlyphRecord(int index) const;

    // The last subtable with that pair, or -1.
    int FindEncoding(std::uint16_t platformID, std::uint16_t encodingID) const;
    int EncodingCount() const { return static_cast<int>(FEncodings.size()); }
    // nullptr for an index out of range.
    const TPDFTrueTypeEncoding* Encoding(int index) const;

    // The last glyph whose 'post' name is name (case-sensitive), or -1.
    int GlyphIndexOfName(std::string_view name) const;
    int GlyphNameCount() const { return static_cast<int>(FGlyphNames.size()); }
    const std::string& GlyphName(int index) const;

    // 'hmtx' advance in 1/1000 em: past the table the last advance; 750 for a negative
    // index or without the table.
    std::int32_t Advance(int glyphIndex) const;
    std::uint32_t CFFOffset() const { return FCFFOffset; }
    const TPDFTrueTypeTable* FindTable(std::string_view tag) const;
    const std::vector<TPDFTrueTypeTable>& Tables() const { return FTables; }
    std::uint32_t Version() const { return FVersion; }

    // 'head' (unitsPerEm outside 16..16384 reads as 1000; 2048 without the table).
    int UnitsPerEm() const { return FUnitsPerEm; }
    std::int16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::uint16_t MacStyle = 0;
    std::int16_t IndexToLocFormat = 0, GlyphDataFormat = 0;
    // 'maxp'
    std::uint16_t NumGlyphs = 0;
    // Points one glyph may have, components included.
    int PointLimit() const { return FPointLimit; }
    // 'hhea', in 1/1000 em.
    std::int32_t Ascender = 0, Descender = 0, LineGap = 0, AdvanceWidthMax = 0;
    std::uint16_t NumberOfHMetrics = 0;
    // 'OS/2' (zero without the table) and 'name' (empty without).
    std::uint16_t WeightClass = 0, FSSelection = 0;
    std::int16_t TypoAscender = 0, TypoDescender = 0;
    std::string FamilyName, FullName, PostScriptName;

private:
    void ParseHead();
    void ParseMaxp();
    void ParseLoca();
    void ParsePost();
    void ParseCmap();
    void ParseHhea();
    void ParseHmtx();
    void ParseOS2();
    void ParseName();
    std::string_view TableData(std::string_view tag) const;
    void ReadGlyph(std::string_view bytes, TPDFTrueTypeGlyph& glyph) const;

    std::shared_ptr<const std::string> FData;
    bool FLoaded = false;
    std::uint32_t FVersion = 0;
    std::vector<TPDFTrueTypeTable> FTables;
    int FUnitsPerEm = 2048;
    int FPointLimit = 0;
    std::vector<std::uint32_t> FLoca; // GlyphCount + 1 offsets into 'glyf'
    std::vector<std::string> FGlyphNames;
    std::unordered_map<std::string_view, int> FGlyphOfName;
    std::vector<TPDFTrueTypeEncoding> FEncodings;
    std::vector<std::int32_t> FAdvances;
    std::uint32_t FCFFOffset = 0;
};

// The outline of glyph index in the 1000-unit em, y up; empty for an empty, unreadable or
// oversized glyph.
TPDFGenericShape TrueTypeGlyphShape(const TPDFTrueTypeParser& parser, int glyphIndex);

// Glyph keys: "GID:<n>" is glyph n; "U+<hex>" a Unicode value through the (3,1) cmap or the
// 'post' names; "PS:<name>" a 'post' name; "CID:<n>" in a symbolic font the code n through
// the (3,0), (1,0) and (3,1) subtables by low byte (so 0xF0nn and 0x00nn both match); any
// other key a glyph name, through the (3,1) cmap by its Unicode value, the (1,0) cmap by its
// MacRoman code, the 'post' names, and "uniXXXX"/dingbats names "a1".."a191" by Unicode.
class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer {
public:
    bool LoadFromData(std::shared_ptr<const std::string> data, int face = 0);
    bool LoadFromData(std::string data) { return LoadFromData(std::make_shared<const std::string>(std::move(data))); }

    bool DrawGlyph(double originX, double originY, const std::string& glyphKey, const TPDFMatrix& glyphMatrix,
                   TPDFGenericCanvas& canvas) override;
    const TPDFGenericShape* GlyphShape(const std::string& glyphKey) override;
    void SetSymbolic(bool symbolic) override { FSymbolic = symbolic; }
    bool HasCFFTable() const override { return FParser.CFFOffset() != 0; }
    bool IsOpenTypeCFF() const override { return HasCFFTable(); }
    bool AdvanceOfGlyphName(const std::string& name, double& width) const override;

    // The glyph index a key resolves to, -1 when none.
    int GlyphIndexOfKey(const std::string& glyphKey) const;
    bool Symbolic() const { return FSymbolic; }
    // Set for the built-in dingbats stand-in; it changes nothing in glyph lookup.
    bool Dingbats = false;
    const TPDFTrueTypeParser& Parser() const { return FParser; }
    std::size_t CachedShapes() const { return FShapes.Count(); }

private:
    bool FSymbolic = false;
    TPDFTrueTypeParser FParser;
    TPDFGlyphShapeCache FShapes;
};

// A producer over a TrueType file (face: the member of a collection). Type 1 data met under
// /FontFile2 ("%!" or a PFB segment) goes to the Type 1 producer. nullptr for data that is
// neither.
std::unique_ptr<TPDFFontRasterizer> CreateTrueTypeProducer(std::shared_ptr<const std::string> data, int face);

} // namespace corvane
