// Shadings and patterns prepared as brushes for the raster canvas.
//
// Contract:
// - One TNPLPattern per pattern or shading dictionary and page, owned by the renderer's
//   pattern list and freed by its ReleasePageObjects. LoadPattern reads the dictionary
//   once; nothing of the pool is kept but the source pointers (identity for reuse, and
//   the tiling cell's content stream, which the renderer draws later).
// - Brushes: BrushKind 1, an axial shading (ShadingType 2) sampled into GradientSamples
//   from its function; BrushKind 3, a tiling pattern (PatternType 1) whose cell the
//   renderer draws into CellImage (see TPDFRenderer::RenderPatternCell); BrushKind 0,
//   nothing to paint (any other shading type, colour space or function, and every
//   malformed entry).
// - Faults of the file (a tint or shading function failing to evaluate) leave
//   BrushKind 0; LoadPattern never throws an EPDFError.
// - Soft masks and transparency groups are not read here: they have no effect on drawing.
#pragma once

#include "canvas/VarnelPDFLibraryPicasso.h"
#include "colour/VarnelPDFLibraryColorManagement.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

// The pixel size of a tiling cell of cw x ch pattern units that the device shows at kx and
// ky pixels per unit: the device size, enlarged tenfold when both sides are under 10 pixels,
// at most PDFLimits().MaxPatternCellSide per side (both sides shrunk alike), and shrunk
// again to fit byteBudget at 4 bytes a pixel. False when no cell can be drawn.
bool ChooseCellPixels(double cw, double ch, double kx, double ky, std::uint64_t byteBudget, std::int32_t& w,
                      std::int32_t& h);

class TNPLPattern : public TPDFPatternBrush {
public:
    // Gradient samples are never more than this, whatever the function asks for.
    static constexpr int MaxGradientSamples = 1024;
    // Samples of a gradient whose function is not a straight line between two colours.
    static constexpr int CurvedGradientSamples = 256;
    // Colours an uncoloured tiling pattern keeps a cell for; the oldest goes first.
    static constexpr std::size_t MaxColourCells = 16;

    explicit TNPLPattern(const TPDFColorSpaceContext& context) : Context(context) {}

    // The pattern dictionary (of a tiling pattern stream: its dictionary) or the shading
    // dictionary: what identifies this pattern for reuse.
    TPDFDictionary* SourceDictionary = nullptr;
    TPDFStream* SourceStream = nullptr;       // a tiling pattern's content
    TPDFIndRef* SourceReference = nullptr;    // how the source was reached, when by reference

    int PatternType = 0;  // 1 tiling, 2 shading, 0 a bare shading dictionary (sh)
    int ShadingType = 0;  // of the shading read
    int PaintType = 1;    // tiling: 1 coloured, 2 uncoloured
    double ShadingDomain[2] = {0, 1};

    // Tiling: /BBox normalised (x1, y1, x2, y2) and the steps.
    double CellBox[4] = {0, 0, 0, 0};
    double StepX = 0, StepY = 0;

    // Fills a fresh pattern from its dictionary (for a tiling pattern, stream is the
    // pattern itself; reference how it was reached).
    void LoadPattern(TPDFDictionary* dictionary, TPDFStream* stream, TPDFIndRef* reference);

    // Tiling: whether a cell can be drawn at all (steps and box usable).
    bool TilingUsable() const;
    // Tiling cells already drawn: the coloured one (key -1) or one per colour.
    std::shared_ptr<const TPDFBitmap> FindCell(std::int32_t colourKey) const;
    void KeepCell(std::int32_t colourKey, std::shared_ptr<const TPDFBitmap> cell);
    std::size_t CellCount() const { return FCells.size(); }

private:
    void LoadShading(TPDFDictionary* shading);
    void LoadTiling(TPDFDictionary* dictionary);

    TPDFColorSpaceContext Context;
    std::vector<std::pair<std::int32_t, std::shared_ptr<const TPDFBitmap>>> FCells;
};

} // namespace corvane
