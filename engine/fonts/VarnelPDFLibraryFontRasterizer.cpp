#include "fonts/VarnelPDFLibraryFontRasterizer.h"

#include "objects/VarnelPDFLibraryExtra.h"

namespace corvane {

const TPDFGenericShape* TPDFGlyphShapeCache::Find(const std::string& key) const {
    auto it = Shapes.find(key);
    return it == Shapes.end() ? nullptr : it->second.get();
}

const TPDFGenericShape* TPDFGlyphShapeCache::Store(const std::string& key, TPDFGenericShape shape) {
    if (Shapes.size() >= static_cast<std::size_t>(PDFLimits().MaxGlyphShapesPerFont)) {
        Overflow = std::move(shape);
        return &Overflow;
    }
    auto& slot = Shapes[key];
    slot = std::make_unique<TPDFGenericShape>(std::move(shape));
    return slot.get();
}

void DrawGlyphShape(TPDFGenericCanvas& canvas, const TPDFGenericShape& shape, double originX, double originY,
                    const TPDFMatrix& glyphMatrix) {
    TPDFMatrix m;
    const TPDFMatrix origin{1, 0, 0, 1, originX, originY};
    ConcatMatrix(m, origin, glyphMatrix);
    DrawShape(canvas, shape, m);
}

} // namespace corvane
