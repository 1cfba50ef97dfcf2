/*
 * Keeps each font's glyph shapes in a bounded cache, sends an embedded font program to the
 * TrueType producer or to the Type 1 producer by its kind, and replays a shape onto a canvas's
 * current path through the origin translation and the glyph matrix.
 */
#include "fonts/VarnelPDFLibraryFontRasterizer.h"

#include "objects/VarnelPDFLibraryExtra.h"

namespace corvane {

const TPDFGenericShape* TPDFGlyphShapeCache::Find(const std::string& key) const {
    auto it = Shapes.find(key);
    return it == Shapes.end() ? nullptr : it->second.get();
}

const TPDFGenericShape* TPDFGlyphShapeCache::Store(const std::string& key, TPDFGenericShape shape) {
    // Only new keys reach this test. Below the cap, storing a key that is already present replaces
    // its shape through operator[], so a pointer to the old shape stops being valid.
    if (Shapes.size() >= static_cast<std::size_t>(PDFLimits().MaxGlyphShapesPerFont)) {
        Overflow = std::move(shape);
        return &Overflow;
    }
    auto& slot = Shapes[key];
    slot = std::make_unique<TPDFGenericShape>(std::move(shape));
    return slot.get();
}

std::unique_ptr<TPDFFontRasterizer> CreateEmbeddedProducer(TPDFFontProgram kind, std::string data,
                                                           long length1, long length2, long length3) {
    // Type1, CFF and OpenTypeCFF all go to the Type 1 producer, which is the only one that takes
    // the length values.
    if (kind == TPDFFontProgram::TrueType) return CreateTrueTypeProducer(std::move(data));
    return CreateType1Producer(kind, std::move(data), length1, length2, length3);
}

void DrawGlyphShape(TPDFGenericCanvas& canvas, const TPDFGenericShape& shape, double originX, double originY,
                    const TPDFMatrix& glyphMatrix) {
    TPDFMatrix m;
    const TPDFMatrix origin{1, 0, 0, 1, originX, originY};
    // m combines both steps, so DrawShape maps each point once. For example, origin (10, 0) with a
    // 2x scale moves (1, 0) to (11, 0) and then to (22, 0).
    ConcatMatrix(m, origin, glyphMatrix);
    DrawShape(canvas, shape, m);
}

} // namespace corvane
