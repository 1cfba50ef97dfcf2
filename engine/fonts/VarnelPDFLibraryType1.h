// Type 1 and CFF glyph producer.
//
// TPDFType1Decoder reads one PostScript-outline program: a Type 1 font (PFB segments, or
// clear text + eexec part + trailer, cut by the /Length values or found by "eexec"), a bare
// or CID-keyed CFF font, or CFF-flavoured OpenType (the 'CFF ' table of an sfnt). Font
// dictionaries (the Type 1 clear text, each CFF DICT) are rewritten as PDF object syntax and
// read back through the object parser. A glyph's charstring (Type 1 or Type 2) is run into a
// list of drawing commands in one vocabulary (TPDFCharCommand, text form "rlineto(10,20)"),
// and the commands are then turned into a shape in the 1000-unit em: the program's
// FontMatrix (per font dictionary for CID-keyed CFF) is applied, so WidthScale() is 1.
//
// Glyph keys: a glyph name; "PS:<name>"; "CID:<n>" (the charset's CIDs of a CID-keyed
// font); "GID:<n>" (first as "CID:<n>", then as the glyph index); "U+<hex>" (the glyph whose
// name the glyph list gives that Unicode value, then the Latin and Symbol names of it). A key
// that names no glyph gives an empty shape.
//
// Bounds (PDFLimits): subroutine calls nest at most MaxCharstringNesting deep; one glyph
// runs at most MaxCharstringOperators operators and emits at most MaxGlyphCommands
// commands (subroutines and seac parts included), past which its shape is empty; seac
// parts run with seac disabled; Type 1 /Subrs indexes at or past the declared count are
// ignored; the Type 2 operand stack (48) and transient array (32) keep their sizes. Every
// read of the program is bounds-checked.
#pragma once

#include "fonts/VarnelPDFLibraryFontRasterizer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// One drawing command of a charstring run: the operator and its operands.
struct TPDFCharCommand {
    enum Kind : std::uint8_t {
        hsbw, sbw, rmoveto, hmoveto, vmoveto, rlineto, hlineto, vlineto, rrcurveto, vhcurveto,
        hvcurveto, rcurveline, rlinecurve, vvcurveto, hhcurveto, closepath, endchar, flex, t2flex,
        setcurrentpoint, seac, hstem, vstem, hstem3, vstem3, hstemhm, vstemhm, hintmask, cntrmask,
        dotsection, unknown
    };
    Kind Op = unknown;
    std::uint32_t First = 0; // into TPDFCharCommandList::Args
    std::uint16_t Count = 0;
};

struct TPDFCharCommandList {
    std::vector<TPDFCharCommand> Commands;
    std::vector<double> Args;
    // One command per line, "name(a,b,...)"; unknown operators as "Unknown: <byte>".
    std::string Text() const;
};

class TPDFType1Decoder : public TPDFFontRasterizer {
public:
    TPDFType1Decoder();
    ~TPDFType1Decoder() override;

    bool DrawGlyph(double originX, double originY, const std::string& glyphKey, const TPDFMatrix& glyphMatrix,
                   TPDFGenericCanvas& canvas) override;
    // Shapes already carry the FontMatrix: 1.
    double WidthScale() const override { return 1.0; }
    const TPDFGenericShape* GlyphShape(const std::string& glyphKey) override;
    bool BuiltInEncoding(std::array<std::string, 256>& names) const override;
    bool IsOpenTypeCFF() const override { return FOpenType; }

    // Type 1 loading. LoadPFB: segments 128,type,length(LE32) until type 3. LoadFontFileStream:
    // the three parts cut by /Length1..3 (true only when they fit exactly). LoadType1Program:
    // PFB, then the lengths when given, else the part boundary found at "eexec" and the trailer
    // at the 512 zeros before "cleartomark". Then ParseClearText and ParsePrivate.
    bool LoadPFB(std::string_view data);
    bool LoadFontFileStream(std::string_view data, long length1, long length2, long length3);
    bool LoadType1Program(std::string_view data, long length1 = 0, long length2 = 0, long length3 = 0);
    bool ParseClearText();
    // True when /CharStrings was found.
    bool ParsePrivate();

    // CFF (bare, CID-keyed) or OpenType data whose 'CFF ' table is read.
    bool LoadCFF(std::string_view data);

    // The program's own encoding (StandardEncoding until the program sets one).
    const std::array<std::string, 256>& OwnEncoding() const { return FEncoding; }
    // FontMatrix[0] x 1000 as the program gives it (1 when absent or 0).
    double FontMatrixScale() const { return FMatrixScale; }
    bool IsCIDKeyed() const { return FCIDKeyed; }
    int CharstringType() const { return FCharstringType; }
    int GlyphCount() const { return static_cast<int>(FCharStrings.size()); }
    const std::string& GlyphNameAt(int index) const;
    const std::vector<double>& FontBBox() const { return FBBox; }
    int LenIV() const { return FLenIV; }
    int SubrCount() const;

    // Runs the charstring of glyphKey into cmds; false when the key names no glyph.
    bool RunGlyph(const std::string& glyphKey, TPDFCharCommandList& cmds);
    // The shape of glyphKey built from scratch (no cache); endchar tells whether the
    // charstring reached endchar.
    TPDFGenericShape BuildGlyphShape(const std::string& glyphKey, bool* endchar = nullptr);

    struct TFontDict; // per font dictionary (CFF FDArray entry, or the only one)
    struct TRun;      // state of one glyph's charstring run

private:
    int GlyphIndexOfKey(const std::string& key) const;
    int GlyphIndexOfName(std::string_view name) const;
    bool RunGlyphIndex(int gid, TPDFCharCommandList& cmds, bool& endchar);
    void RunType1(TRun& run, std::string_view code, int depth);
    void RunType2(TRun& run, std::string_view code, int depth);
    bool BuildShape(const TPDFCharCommandList& cmds, const TPDFMatrix& fontMatrix, TPDFGenericShape& shape) const;

    std::unique_ptr<TPDFStructure> FStore;
    TPDFDictionary* FFontDict = nullptr;
    std::string FClearText, FEncrypted, FTrailer;
    std::string FData; // the CFF program while it is read
    std::string FRD = "RD", FND = "ND", FNP = "NP";
    int FLenIV = 4;
    std::vector<std::string> FGlyphNames;
    std::vector<std::string> FCharStrings; // Type 1: decrypted; CFF: as stored
    std::unordered_map<std::string, int> FNameIndex;
    mutable std::unordered_map<std::uint32_t, int> FUnicodeIndex; // built on the first "U+" key
    mutable bool FUnicodeIndexBuilt = false;
    std::vector<std::unique_ptr<TFontDict>> FFontDicts; // [0] for non-CID fonts
    std::vector<std::uint8_t> FFDSelect;                 // font dictionary per glyph (CID-keyed)
    std::vector<std::string> FGlobalSubrs;
    bool FCIDKeyed = false;
    bool FOpenType = false;
    bool FHasEncoding = true;
    int FCharstringType = 1;
    std::array<std::string, 256> FEncoding;
    std::vector<double> FBBox;
    std::vector<double> FWeightVector; // multiple-master blend weights
    double FMatrixScale = 1.0;
    TPDFMatrix FFontMatrix{0.001, 0, 0, 0.001, 0, 0};
    TPDFGlyphShapeCache FCache;
};

// The CFF standard strings (SID 0..390); empty for a SID outside them.
std::string_view CFFStandardString(int sid);

} // namespace corvane
