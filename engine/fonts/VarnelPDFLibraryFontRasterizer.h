// Glyph producers: the abstract TPDFFontRasterizer that the font collection hands
// glyph keys to, and the per-font glyph-shape cache the producers share.
//
// Contract. A producer is created by the font collection for one font record, loaded
// once, and owned by that record. DrawGlyph appends the outline of one glyph to the
// canvas's current path (MoveTo/LineTo/CurveTo/QuadCurveTo/ClosePath only: it never
// starts or paints a path). Outlines are built in glyph space, 1000 units per em,
// y up, and mapped through translate(originX, originY) followed by glyphMatrix.
// A key that names no glyph draws nothing; the return value says whether the font
// could produce glyphs at all.
//
// Glyph keys: "GID:<decimal>", "CID:<decimal>", "U+<hex>", "PS:<name>" or a glyph
// name (each producer's header says how it reads them).
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"
#include "canvas/VarnelPDFLibraryGenericCanvas.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace corvane {

// Called with a stream and the reference it was reached through, around each read
// of a font program (the owner's decryption layer).
using TPDFStreamHook = std::function<void(TPDFStream*, const TPDFIndRef*)>;

class TPDFFontRasterizer {
public:
    virtual ~TPDFFontRasterizer() = default;

    // Virtual slots, in this order.
    virtual bool DrawGlyph(double originX, double originY, const std::string& glyphKey,
                           const TPDFMatrix& glyphMatrix, TPDFGenericCanvas& canvas) = 0;
    // Divisor the text-showing code applies to widths (1.0 for most producers).
    virtual double WidthScale() const { return 1.0; }
    // Called before a string is drawn on canvas; nothing by default.
    virtual void AttachCanvas(TPDFGenericCanvas* canvas) { (void)canvas; }

    // The outline of glyphKey in the 1000-unit em (y up), building and caching it when
    // the producer caches shapes; nullptr for producers that do not (system outlines)
    // or when the font has no glyphs. Borrowed: lives as long as the producer.
    virtual const TPDFGenericShape* GlyphShape(const std::string& glyphKey) {
        (void)glyphKey;
        return nullptr;
    }

    // Queries of the font collection.
    // The program's own encoding (Type 1 /Encoding, CFF encoding); false when it has none.
    virtual bool BuiltInEncoding(std::array<std::string, 256>& names) const {
        (void)names;
        return false;
    }
    // TrueType: the descriptor's Symbolic flag; symbolic fonts read "CID:<code>" keys.
    virtual void SetSymbolic(bool symbolic) { (void)symbolic; }
    // TrueType data that holds a 'CFF ' table (the collection then asks for OpenTypeCFF).
    virtual bool HasCFFTable() const { return false; }
    // Advance of the glyph that the 'post' names call name, in 1/1000 em; false when unknown.
    virtual bool AdvanceOfGlyphName(const std::string& name, double& width) const {
        (void)name;
        (void)width;
        return false;
    }
    // Installed-font data that is CFF-flavoured OpenType.
    virtual bool IsOpenTypeCFF() const { return false; }

    // Copied from the collection when it creates the producer.
    TPDFResolver Resolver;
    TPDFStreamHook BeforeStreamRead;
    TPDFStreamHook AfterStreamRead;
    // Set by text showing before each string.
    std::int32_t RenderingMode = 0;
};

enum class TPDFFontProgram { Type1, CFF, OpenTypeCFF, TrueType };

// A producer over an embedded program (FontFile = Type1, FontFile3 = CFF or OpenTypeCFF, FontFile2 =
// TrueType, whose data may turn out to be a Type 1 program or hold a CFF table). data is the decoded
// stream; for Type1, the /Length1, /Length2 and /Length3 values cut it (0 when absent). nullptr when the
// program is unusable.
std::unique_ptr<TPDFFontRasterizer> CreateEmbeddedProducer(TPDFFontProgram kind, std::string data,
                                                           long length1 = 0, long length2 = 0,
                                                           long length3 = 0);

// What the font collection knows of a font that is not embedded.
struct TPDFSubstituteRequest {
    std::string FontName;     // after the collection's renames ("Arial,Bold", "CourierNew", ...)
    std::int32_t Flags = 0;   // descriptor /Flags (0 without descriptor)
    std::string Panose;       // raw /Style /Panose bytes
    int Charset = 0;          // 0, or 128/134/129/136 for a CJK font
    std::string Subtype;      // "Type1", "TrueType", "CIDFontType0", "CIDFontType2", ...
    int StandardIndex = 0;    // 1..14 when the standard-14 lookup found the font
    bool DirectFonts = false; // the system-outline producer is wanted
    bool SymbolFace = false;  // a ZapfDingbats font with a descriptor: draw with the dingbats face
    bool AdobeIdentity = false; // a CID font of the Adobe-Identity ordering: the face is FontName
};

// Installed-font substitution and the system-font producers; nullptr when nothing usable is installed.
// Defined in VarnelPDFLibraryFontSubstitution.cpp.
std::unique_ptr<TPDFFontRasterizer> CreateSubstituteProducer(const TPDFSubstituteRequest& request);

// The embedded-program producers CreateEmbeddedProducer hands each kind to; nullptr when the
// program is unusable. TrueType (FontFile2 data, which may turn out to be a Type 1 program) in
// VarnelPDFLibraryTrueType.cpp; Type 1, CFF and OpenType-CFF in VarnelPDFLibraryType1.cpp.
std::unique_ptr<TPDFFontRasterizer> CreateTrueTypeProducer(std::string data);
std::unique_ptr<TPDFFontRasterizer> CreateType1Producer(TPDFFontProgram kind, std::string data, long length1,
                                                        long length2, long length3);

// Glyph shapes of one font, keyed by glyph key (case-sensitive). Bounded: past
// PDFLimits().MaxGlyphShapesPerFont distinct keys, further shapes are built each
// time and not kept, so a hostile string of distinct keys cannot grow memory.
class TPDFGlyphShapeCache {
public:
    // The cached shape for key, or nullptr.
    const TPDFGenericShape* Find(const std::string& key) const;
    // Stores shape under key (when room is left) and returns the stored or passed shape.
    // The returned pointer is valid until the next Store when the cache was full.
    const TPDFGenericShape* Store(const std::string& key, TPDFGenericShape shape);
    std::size_t Count() const { return Shapes.size(); }

private:
    std::unordered_map<std::string, std::unique_ptr<TPDFGenericShape>> Shapes;
    TPDFGenericShape Overflow;
};

// Replays shape onto canvas's current path through translate(originX, originY)
// followed by glyphMatrix (points first move by the origin, then the matrix).
void DrawGlyphShape(TPDFGenericCanvas& canvas, const TPDFGenericShape& shape, double originX, double originY,
                    const TPDFMatrix& glyphMatrix);

} // namespace corvane
