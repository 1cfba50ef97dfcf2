// System glyph outlines: the stand-in for the system's glyph-outline service, over
// FreeType's outline decomposition. Unhinted outlines in font units times a scale, y up.
//
// A face reads font data it shares with its owner (the installed-font file cache): the
// data must stay unchanged while the face lives, which the shared pointer guarantees.
// One face is used by one thread at a time; creating and freeing faces is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

// Receives the contours of one glyph.
class TPDFOutlineSink {
public:
    virtual ~TPDFOutlineSink() = default;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void QuadTo(double xc, double yc, double x, double y) = 0;
    virtual void CubicTo(double x1, double y1, double x2, double y2, double x, double y) = 0;
    virtual void Close() = 0;
};

class TPDFOutlineFace {
public:
    // nullptr when FreeType cannot open face index of data.
    static std::unique_ptr<TPDFOutlineFace> Open(std::shared_ptr<const std::string> data, int index);
    ~TPDFOutlineFace();
    TPDFOutlineFace(const TPDFOutlineFace&) = delete;
    TPDFOutlineFace& operator=(const TPDFOutlineFace&) = delete;

    int GlyphCount() const;
    // The em in font units (1000 when the face gives none or an absurd value).
    int UnitsPerEm() const;
    // "TrueType", "CFF", "Type 1", ...
    std::string Format() const;
    std::string PostScriptName() const;
    bool HasGlyphNames() const;
    bool Bold() const;
    bool Italic() const;

    // Glyph lookups; 0 means none (glyph 0 is .notdef).
    unsigned GlyphOfName(const std::string& name) const;
    unsigned GlyphOfUnicode(std::uint32_t unicode);
    // A one-byte code of a symbol font: the Microsoft symbol subtable (0xF000 + code or the
    // code itself, then any code whose low byte is code), then the Macintosh Roman subtable,
    // then the Unicode subtable, each by low byte.
    unsigned GlyphOfSymbolCode(std::uint8_t code);
    // A one-byte code in the font program's own encoding (Type 1 and CFF).
    unsigned GlyphOfBuiltInCode(std::uint8_t code);

    // The outline of glyph with every coordinate times scale; emboldenUnits widens strokes by that
    // many font units (synthetic bold). False when the glyph cannot be loaded or has no outline.
    bool Outline(unsigned glyph, double scale, double emboldenUnits, TPDFOutlineSink& sink);
    // Horizontal advance in font units.
    bool Advance(unsigned glyph, double& advance);

private:
    TPDFOutlineFace() = default;
    bool SelectCharmap(int encoding);

    struct TFace;
    std::unique_ptr<TFace> FFace;
    std::shared_ptr<const std::string> FData;
};

} // namespace corvane
