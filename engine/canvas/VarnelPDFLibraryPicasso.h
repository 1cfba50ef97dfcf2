// The raster canvas: draws paths, clips, images and pattern fills into a 24-bit page
// bitmap. The drawing itself is done by the platform's Cairo painter; this class keeps
// the drawing state the interpreter sets, turns PDF pens, clips and brushes into
// painter requests, and keeps the clip snapshots that q and Q save and restore.
//
// Use: create, AttachGdiPlus (bitmap, settings), set state, draw, then Flush or free
// the canvas: the bitmap receives the drawn pixels then. AttachVectorPage draws on a
// printer's page instead, as vectors. Until a target is attached
// (BackEnd 0) every operation only keeps state.
//
// Where the result differs from the original Windows graphics service, Cairo's (which
// is what PDF means) is taken; each case is noted where it is decided.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"
#include "canvas/VarnelPDFLibraryGDIPlus.h"
#include "canvas/VarnelPDFLibraryGenericCanvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TPDFCairoPainter;
class TPDFVectorDocument;
class TPDFDevicePath;
struct TPDFPaint;
struct TPDFMaskPlacement;

struct TPDFGradientSample {
    double R = 0, G = 0, B = 0; // nominally 0..1
};

// What a pattern offers the canvas for a brush. The pattern objects of the colour
// layer derive from this and fill it in; the canvas only reads it.
class TPDFPatternBrush {
public:
    enum : std::uint8_t { BrushNone = 0, BrushAxial = 1, BrushTiling = 3 };
    virtual ~TPDFPatternBrush() = default;

    std::uint8_t BrushKind = BrushNone;
    TPDFMatrix PatternTransform;
    // Axial: x0, y0, x1, y1 in pattern space; PatternTransform then the canvas's
    // UserMatrix place them on the device. Samples spread evenly from the first point.
    double AxisPoints[4] = {0, 0, 0, 0};
    std::vector<TPDFGradientSample> GradientSamples;
    // Tiling: the rendered cell, repeated. Its placement is PatternTransform with f
    // replaced by AreaHeight - f (when AreaHeight > 0), after a scale by CellScale.
    // With UseCellToPattern set, cell pixels are mapped by CellToPattern into pattern
    // space instead, and from there like the axis: PatternTransform, then UserMatrix
    // (right at every resolution, rotation and matrix).
    std::shared_ptr<const TPDFBitmap> CellImage;
    double CellScale = 1;
    bool UseCellToPattern = false;
    TPDFMatrix CellToPattern;
};

// Decodes encoded image bytes (JPEG and the like) into a bitmap; false when it cannot.
using TPDFEncodedImageReader = std::function<bool(std::string_view bytes, TPDFBitmap& out)>;

class TPDFPicasso : public TPDFGenericCanvas {
public:
    enum : std::uint8_t { BackEndNone = 0, BackEndGdi = 1, BackEndGdiPlus = 2 };

    TPDFPicasso();
    ~TPDFPicasso() override;
    TPDFPicasso(const TPDFPicasso&) = delete;
    TPDFPicasso& operator=(const TPDFPicasso&) = delete;

    // Draws into target from now on, through Cairo in place of GDI+; BackEnd becomes 2.
    // A 32-bit drawing surface (AlphaIgnored: how pages are rendered) is drawn into in
    // place; a 24-bit bitmap is read now and written by Flush and when the canvas is
    // freed. Either must outlive the canvas. A bitmap of another kind gives BackEnd 0.
    virtual void AttachGdiPlus(TPDFBitmap& target, const TGDIPlusSettings& settings);
    // Draws on the open page of document from now on, as vectors (the printer's page):
    // device pixels of resolution dots per inch, with the origin originX, originY pixels
    // into the page. The document must keep that page open while the canvas lives.
    virtual void AttachVectorPage(TPDFVectorDocument& document, double resolution, double originX,
                                  double originY, const TGDIPlusSettings& settings);
    // Writes what was drawn into the attached bitmap.
    void Flush();
    // Glyph masks outlive the page: the canvas of the next page of a render takes over the
    // store of the last (a document's glyphs recur on every page). A canvas takes a store only
    // when it would make the same masks: a raster target, the same anti-aliasing and pixel
    // offset. Call after attaching, before drawing.
    struct TGlyphMasks;
    std::shared_ptr<TGlyphMasks> GlyphMaskStore() const { return GlyphMasks; }
    void TakeGlyphMaskStore(std::shared_ptr<TGlyphMasks> store);
    // False once the drawing service has stopped drawing (tests check it never does).
    bool BackEndHealthy() const;

    // The generic canvas.
    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadCurveTo(double xc, double yc, double x, double y) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawImagePoints(const TPDFBitmap& bitmap, double x0, double y0, double x1, double y1, double x2,
                         double y2) override;
    void DrawImagePointsTaking(TPDFBitmap& bitmap, double x0, double y0, double x1, double y1, double x2,
                               double y2) override;
    void SetMatrix(const TPDFMatrix& m) override;
    TPDFMatrix GetMatrix() const override;
    // Appends the outline as the other path calls do, and notes the glyph: a path made of
    // glyphs alone, filled plainly (opaque solid colour, no clip to take from it), is drawn
    // from coverage masks kept per glyph, size and quarter-pixel position.
    void AppendShape(const TPDFGenericShape& shape, const TPDFMatrix& m) override;

    // Drawing state (colours 0x00BBGGRR; alphas 0..1; widths in device pixels).
    virtual void SetFillColor(std::int32_t rgb);                    // also drops the fill pattern
    virtual void SetStrokeColor(std::int32_t rgb);                  // also drops the stroke pattern
    virtual void SetFillPattern(const TPDFPatternBrush* pattern);   // not owned
    virtual void SetStrokePattern(const TPDFPatternBrush* pattern); // recorded; strokes stay plain
    virtual void SetFillAlpha(double alpha);
    virtual void SetStrokeAlpha(double alpha);
    virtual void SetPenWidth(double width);
    virtual void SetPenCap(int cap);   // 0 butt, 1 round, 2 projecting square
    virtual void SetPenJoin(int join); // 0 miter, 1 round, 2 bevel
    virtual void SetPenMiterLimit(double limit);
    // Dashes and offset in multiples of the pen width.
    virtual void SetPenDashes(const std::vector<float>& dashes, double offset);
    virtual void SetBlendMode(std::uint8_t mode); // recorded only
    virtual void SetFillRule(std::uint8_t rule);  // 1 non-zero winding, 2 even-odd
    virtual void SetAreaHeight(double height);
    virtual void SetCollectPathPoints(bool on);

    // Clipping: W (1) or W* (2) makes the current path a clip when it is painted or
    // ended; the clip is always intersected with the one in force.
    virtual void SetClipPending(std::uint8_t rule);
    // Ends the path without painting; applies a pending clip when ClipOnEndPath is
    // set and the path stayed within +-100000 device units.
    virtual void EndPathNoPaint();
    // Identifier of the clip in force (0: no clip) for a later RestoreClip. Restores
    // may come in any order; an unknown identifier is ignored.
    virtual int SaveClip();
    virtual void RestoreClip(int id);
    // Paints the fill pattern (or the fill colour) over the whole visible clip area.
    virtual void FillClipWithPattern();

    // Images. Encoded streams are decoded first: BMP by the bitmap itself, PNG by the
    // platform, other formats (JPEG) by OnDecodeImage when the owner sets it; a stream
    // that cannot be decoded is skipped. Images are drawn with the image quality
    // modes: by default nearest-neighbour sampling and hard edges.
    virtual void DrawImageStream(std::string_view stream, double x0, double y0, double x1, double y1,
                                 double x2, double y2);
    // Colours in keyLow..keyHigh (0x00BBGGRR, per channel) are transparent; the image
    // is drawn from its source rectangle 0, 0, width, height.
    virtual void DrawImageStreamKeyed(std::string_view stream, std::int32_t width, std::int32_t height,
                                      std::uint32_t keyLow, std::uint32_t keyHigh, double x0, double y0,
                                      double x1, double y1, double x2, double y2);
    virtual void DrawBitmapKeyed(const TPDFBitmap& bitmap, std::uint32_t keyLow, std::uint32_t keyHigh,
                                 double x0, double y0, double x1, double y1, double x2, double y2);
    virtual void DrawBitmapRect(const TPDFBitmap& bitmap, double x, double y, double width, double height);
    // frame selects a frame of multi-frame images (ignored: the formats handed over
    // have one); useColorManagement is recorded for the decoder.
    virtual void DrawImageStreamRect(std::string_view stream, bool useColorManagement, int frame, double x,
                                     double y, double width, double height);
    TPDFEncodedImageReader OnDecodeImage;

    // State, readable by the interpreter and tests.
    double CurrentPointX = 0;
    double CurrentPointY = 0;
    TGDIPlusSettings Settings;
    std::int32_t FillRGB = 0;
    std::int32_t StrokeRGB = 0;
    double PenWidth = 1;
    int PenCap = 0;
    int PenJoin = 0;
    double PenMiterLimit = 10;
    std::vector<float> PenDashes;
    double PenDashOffset = 0;
    std::uint8_t BackEnd = BackEndNone;
    double StrokeAlpha = 1;
    double FillAlpha = 1;
    std::uint8_t BlendMode = 0;
    std::uint8_t FillRule = 1;
    bool ClipPending = false;
    std::uint8_t ClipRule = 1; // rule of the pending clip: W and W* keep their own rule
    bool ClipDirty = false;
    const TPDFPatternBrush* FillPattern = nullptr;
    const TPDFPatternBrush* StrokePattern = nullptr;
    double AreaHeight = 0;
    TPDFMatrix UserMatrix = TPDFMatrix::Zero();
    bool PathUsableAsClip = true;
    bool CollectPathPoints = false;
    bool PrinterTakesCompressedImages = false; // no printer pass-through: images are always drawn

    // Points a path may reach and still become a clip on EndPathNoPaint.
    static constexpr double ClipUsableRange = 100000;

    // The stroke width actually drawn: ThinLinePixels for pens of 1 pixel or less,
    // one pixel for a zero width, and never below half a pixel.
    double EffectiveStrokeWidth() const;

protected:
    // The path under construction, in device pixels.
    const TPDFDevicePath& Path() {
        AppendDeferredGlyphs();
        return *CurrentPath;
    }

private:
    struct TClipNode;
    struct TPlacedGlyph {
        std::uint32_t Mask; // entry of GlyphMasks
        int X, Y;           // whole-pixel origin
        TPDFMatrix M;       // the outline's own matrix, for appending it after all
    };
    bool NoteGlyph(const TPDFGenericShape& shape, const TPDFMatrix& m);
    bool FillGlyphMasks();
    void AppendDeferredGlyphs();
    void Detach(const TGDIPlusSettings& settings);
    void Paint(bool fill, bool stroke);
    void ApplyPendingClip();
    void IntersectClip(std::uint8_t rule);
    void MoveClipTo(int node);
    void ApplyVectorQuality();
    void ApplyImageQuality();
    void DrawBitmapOnPoints(const TPDFBitmap& bitmap, bool keyed, std::uint32_t keyLow, std::uint32_t keyHigh,
                            double x0, double y0, double x1, double y1, double x2, double y2,
                            TPDFBitmap* givenUp = nullptr);
    bool DecodeStream(std::string_view stream, TPDFBitmap& out);
    bool MakeFillPaint(TPDFPaint& paint) const;
    void TrackPoint(double x, double y);
    void ResetPath();
    void AddMove(double x, double y);
    void AddCurve(double x1, double y1, double x2, double y2, double x3, double y3);

    TPDFBitmap* Target = nullptr;
    std::unique_ptr<TPDFCairoPainter> Painter;
    std::unique_ptr<TPDFDevicePath> CurrentPath;
    bool PathOpen = false;
    double SubpathStartX = 0;
    double SubpathStartY = 0;
    bool HasCurrentPoint = false;
    std::size_t PathPoints = 0;
    // Glyphs the current path is made of, while it holds nothing else (GlyphPathOps then
    // counts all its operations; npos once anything else joined). While GlyphsDeferred their
    // outlines are not in the path yet: they join it only when something needs the outlines.
    std::shared_ptr<TGlyphMasks> GlyphMasks;
    std::vector<TPlacedGlyph> PathGlyphs;
    std::vector<TPDFMaskPlacement> MaskPlacements; // scratch of FillGlyphMasks
    std::size_t GlyphPathOps = 0;
    bool GlyphsDeferred = false;

    // Clip snapshots: every intersection is a node whose parent is the clip it was
    // made in; saved identifiers name nodes (0 is the unclipped page).
    std::vector<TClipNode> ClipNodes;
    std::vector<int> SavedClipNodes; // identifier - 1 -> node
    int CurrentClipNode = -1;        // -1: no clip
    int CurrentClipId = 0;           // identifier of CurrentClipNode, -1 when not saved yet
    std::size_t ClipPointsKept = 0;
};

} // namespace corvane
