// Installed-font substitution: which installed face stands in for a font that is not
// embedded, and the system-outline producer that draws with it.
//
// Names are decided on the Windows face names a PDF's producer expected ("Arial",
// "Times New Roman", "MS Mincho", ...); each such name is then found on this machine
// through its metric twin or nearest family (Liberation, the URW base 35, Noto CJK)
// and fontconfig's matching. Nothing here runs until a font needs substituting: the
// family lists and font files are read on first use and shared by the whole process.
#pragma once

#include "fonts/VarnelPDFLibraryFontRasterizer.h"
#include "platform/VarnelPDFLibraryFontConfig.h"
#include "platform/VarnelPDFLibraryFreeType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// A face name with the style to draw it in.
struct TPDFSystemFontChoice {
    std::string Face;
    bool Bold = false;
    bool Italic = false;
};

// Descriptor flag bits the choice reads.
inline constexpr std::int32_t kFontFlagFixedPitch = 1;
inline constexpr std::int32_t kFontFlagSerif = 2;
inline constexpr std::int32_t kFontFlagSymbolic = 4;
inline constexpr std::int32_t kFontFlagScript = 8;
inline constexpr std::int32_t kFontFlagItalic = 64;

// The installed families of a character set (the Windows charset numbers: 0 Latin,
// 1 every set, 128 Japanese, 129 Korean, 134 simplified and 136 traditional Chinese),
// each as listed and, for the Windows faces with an installed twin, also under the
// Windows name. Sorted; computed once per character set.
const std::vector<std::string>& InstalledFamilies(int charset);

// The name of a PDF font reduced to a family and style: the "MT" marks and a subset prefix
// removed, the standard-14 names replaced by their Windows faces, "-Bold", "-Italic" and
// the like turned into the style, the remaining hyphens removed.
TPDFSystemFontChoice NormaliseSystemFontName(const std::string& fontName);

// The face and style for a Latin font: the normalised name matched against families,
// else "Arial", "Courier New" or "Times New Roman" by the descriptor flags.
TPDFSystemFontChoice MatchSystemFont(const std::string& fontName, std::int32_t flags,
                                     const std::vector<std::string>& families);
TPDFSystemFontChoice MatchSystemFont(const std::string& fontName, std::int32_t flags);

// The Windows CJK face for a CID font that is not embedded, by name ("begins with" tests),
// then the Panose bytes, then the flags. cidFontType2 picks the CIDFontType2 table.
std::string CJKFaceOfFont(const std::string& fontName, std::int32_t flags, const std::string& panose,
                          bool cidFontType2);

// The face a CJK font is drawn with: face when it is installed for charset (or under its
// native name), else the Latin matching of fontName when charset has installed families.
// Style from fontName's ",Bold", ",Italic" or ",BoldItalic" ending.
TPDFSystemFontChoice SelectCJKFace(int charset, const std::string& face, const std::string& fontName,
                                   std::int32_t flags = 0);

// The installed face a choice resolves to on this machine (the Windows face, then its twins,
// then fontconfig's own substitutions; CJK charsets ask for a face covering the language).
bool FindInstalledFace(const TPDFSystemFontChoice& choice, int charset, TPDFInstalledFace& face);

// What a font that is not embedded is drawn with.
struct TPDFSubstituteFace {
    TPDFSystemFontChoice Choice; // the Windows face and style decided on
    int Charset = 0;             // the character set it was chosen for
    bool Found = false;          // an installed face stands in
    TPDFInstalledFace Installed;
};
TPDFSubstituteFace SubstituteFaceOf(const TPDFSubstituteRequest& request);

// The system-outline producer: glyph outlines of an installed face through the platform's
// outline service, scaled to the 1000-unit em, unhinted, cached per glyph key.
//
// Keys: "GID:<n>" a glyph index, or with NumbersAreUnicode (CJK substitutes) a Unicode
// character, as is "CID:<n>"; for a symbolic font "CID:<n>" is a one-byte code found in
// the symbol subtable; "U+<hex>" through the Unicode subtable, then the glyph name of that
// Unicode value; "PS:<name>" by glyph name; any other key by glyph name, then by its glyph
// list Unicode value, and on the Symbol and dingbats faces by its code in the standard
// encodings read through that face's own encoding.
class TPDFSimpleTrueTypeRasterizer : public TPDFFontRasterizer {
public:
    enum class TFaceKind { Text, Symbol, Dingbats };

    // charset: the CJK character set of a substitute reading numbers as Unicode; characters its
    // face lacks are drawn from that set's default face.
    TPDFSimpleTrueTypeRasterizer(std::unique_ptr<TPDFOutlineFace> face, TFaceKind kind, bool numbersAreUnicode,
                                 int charset = 0);

    bool DrawGlyph(double originX, double originY, const std::string& glyphKey, const TPDFMatrix& glyphMatrix,
                   TPDFGenericCanvas& canvas) override;
    const TPDFGenericShape* GlyphShape(const std::string& glyphKey) override;
    void SetSymbolic(bool symbolic) override { FSymbolic = symbolic; }
    bool AdvanceOfGlyphName(const std::string& name, double& width) const override;

    // Style the face lacks, drawn by widening strokes and slanting.
    void SetSyntheticStyle(bool bold, bool italic);
    // The glyph a key resolves to, 0 for none.
    unsigned GlyphOfKey(const std::string& key);
    const TPDFOutlineFace& Face() const { return *FFace; }

private:
    TPDFOutlineFace* FallbackFace();

    std::unique_ptr<TPDFOutlineFace> FFace;
    TFaceKind FKind;
    bool FNumbersAreUnicode;
    int FCharset;
    std::unique_ptr<TPDFOutlineFace> FFallback;
    bool FFallbackOpened = false;
    bool FSymbolic = false;
    bool FBold = false, FItalic = false;
    TPDFGlyphShapeCache FShapes;
};

} // namespace corvane
