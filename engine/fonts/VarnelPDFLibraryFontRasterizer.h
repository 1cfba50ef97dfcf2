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
#include "render/VarnelPDFLibraryGenericCanvas.h"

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

    // Copied from the collection when it creates the producer.
    TPDFResolver Resolver;
    TPDFStreamHook BeforeStreamRead;
    TPDFStreamHook AfterStreamRead;
    // Set by text showing before each string.
    std::int32_t RenderingMode = 0;
};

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
