// Vector drawing into a page bitmap through Cairo: the raster canvas's drawing
// service. Nothing outside engine/platform sees Cairo; the canvas hands over whole
// paths in device pixels (y down) with plain records for pens, paints and images.
//
// Every request is checked before it reaches Cairo, so that no input can leave the
// Cairo context in its permanent error state (dash arrays, matrices, image sizes,
// non-finite numbers), and paths reaching far outside the surface are cut to a guard
// rectangle first so that the visible part is still drawn.
//
// Targets: a 32-bit drawing surface (TPDFBitmap with AlphaIgnored) is drawn into in place,
// its rows being Cairo's own RGB24 layout; a 24-bit bitmap is read when the painter is
// created and written back by Flush and when the painter is freed. Either way, leave the
// bitmap alone (no resizing) while the painter lives. The third target is the open page of
// a TPDFVectorDocument (the printer's page): drawn as vectors, never through a bitmap.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// [A B C D E F] maps (x, y) to (A x + C y + E, B x + D y + F).
struct TPDFDeviceMatrix {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

// A path in device pixels, kept as operations and their points.
class TPDFDevicePath {
public:
    enum TOp : std::uint8_t { OpMove, OpLine, OpCurve, OpClose };

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Close();
    void Clear();
    bool Empty() const { return Ops.empty(); }
    std::size_t PointCount() const { return Coords.size() / 2; }

    std::vector<TOp> Ops;
    std::vector<double> Coords; // x, y pairs: one per move or line, three per curve

    // visit(from, to, c) for each subpath: its operations [from, to), its coordinates from
    // index c.
    template <typename Visit> void ForEachSubpath(Visit&& visit) const {
        std::size_t i = 0, c = 0;
        const std::size_t n = Ops.size();
        while (i < n) {
            if (Ops[i] != OpMove) { // a path always starts with a move
                ++i;
                continue;
            }
            std::size_t j = i + 1, cj = c + 2;
            while (j < n && Ops[j] != OpMove) {
                if (Ops[j] == OpLine) cj += 2;
                if (Ops[j] == OpCurve) cj += 6;
                ++j;
            }
            visit(i, j, c);
            i = j;
            c = cj;
        }
    }

private:
    // A segment after Close starts a new subpath at the closed one's start.
    double StartX = 0, StartY = 0;
    bool AfterClose = false;
};

enum class TPDFFillRule : std::uint8_t { NonZero = 1, EvenOdd = 2 };
enum class TPDFAntialias : std::uint8_t { None, Gray, Best };
enum class TPDFImageFilter : std::uint8_t { Nearest, Bilinear, Good, Best };

struct TPDFStrokeStyle {
    double Width = 1; // device pixels
    int Cap = 0;      // 0 butt, 1 round, 2 projecting square
    int Join = 0;     // 0 miter, 1 round, 2 bevel
    double MiterLimit = 10;
    std::vector<double> Dashes; // device pixels; empty for solid
    double DashOffset = 0;
};

struct TPDFGradientStop {
    double Offset = 0;     // 0..1
    std::uint32_t Rgb = 0; // 0x00BBGGRR, opaque
};

// What fills an area.
struct TPDFPaint {
    enum class TKind : std::uint8_t { Solid, LinearGradient, Texture };
    TKind Kind = TKind::Solid;
    std::uint32_t Rgb = 0; // Solid: 0x00BBGGRR
    double Alpha = 1;      // Solid: 0..1
    // LinearGradient: axis in device pixels; repeats beyond both ends.
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    std::vector<TPDFGradientStop> Stops;
    // Texture: the bitmap repeated in both directions, placed by TextureToDevice.
    const TPDFBitmap* Texture = nullptr;
    std::shared_ptr<const TPDFBitmap> TextureOwner; // optional: held while the painter caches it
    TPDFDeviceMatrix TextureToDevice;
    TPDFImageFilter TextureFilter = TPDFImageFilter::Good;
};

struct TPDFImageDraw {
    TPDFDeviceMatrix ImageToDevice; // image pixels (0..width, 0..height, top row first) to device
    TPDFImageFilter Filter = TPDFImageFilter::Nearest;
    TPDFAntialias EdgeAntialias = TPDFAntialias::None;
    // Colours with every channel inside KeyLow..KeyHigh (0x00BBGGRR) are not drawn.
    bool ColorKey = false;
    std::uint32_t KeyLow = 0, KeyHigh = 0;
};

// A PDF document drawn page by page through painters: what a printer job sends. Pages
// may differ in size; a painter draws on the page open when it is created, and must be
// freed before the page ends.
class TPDFVectorDocument {
public:
    TPDFVectorDocument();
    ~TPDFVectorDocument();
    TPDFVectorDocument(const TPDFVectorDocument&) = delete;
    TPDFVectorDocument& operator=(const TPDFVectorDocument&) = delete;

    // Written into the document information when set before the first page.
    std::string Title;
    std::string Creator;

    // Ends the open page, if any, and opens one of width x height points. False when the
    // size is not usable (not finite, below 1 or above 14400 points) or Cairo refused.
    bool BeginPage(double width, double height);
    // Ends the open page; it stays in the document even when nothing was drawn on it.
    void EndPage();
    bool PageOpen() const { return Open; }
    int PageCount() const { return Pages; }
    double PageWidth() const { return Width; }
    double PageHeight() const { return Height; }
    // Ends the open page and completes the document: the PDF bytes, empty when nothing could
    // be written. The document takes no pages afterwards.
    std::string Finish();

private:
    friend class TPDFCairoPainter;
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
    bool Open = false;
    int Pages = 0;
    double Width = 0, Height = 0;
};

// The coverage of one filled outline (a glyph at one size and sub-pixel phase), made once
// by a painter and composited wherever the outline recurs, instead of filling it again.
// Placed by whole pixels: X0, Y0 is its top-left pixel relative to the origin it was made at.
class TPDFCoverageMask {
public:
    TPDFCoverageMask() = default;
    ~TPDFCoverageMask();
    TPDFCoverageMask(const TPDFCoverageMask&) = delete;
    TPDFCoverageMask& operator=(const TPDFCoverageMask&) = delete;

    int X0 = 0, Y0 = 0, Width = 0, Height = 0; // Width 0: covers no pixel
    std::size_t Bytes() const;

private:
    friend class TPDFCairoPainter;
    void* Surface = nullptr; // the painter's 8-bit alpha surface
    int Stride = 0;
};

// A coverage mask with its origin on whole pixel X, Y.
struct TPDFMaskPlacement {
    const TPDFCoverageMask* Mask = nullptr;
    int X = 0, Y = 0;
};

class TPDFCairoPainter {
public:
    // Widest or tallest coverage mask made, in pixels.
    static constexpr int MaxMaskSide = 256;

    // Coordinates beyond this distance from the origin are cut to the guard rectangle.
    static constexpr double GuardThreshold = 32768;
    // Widest stroke handed over, in pixels (wider ones cover the page anyway).
    static constexpr double MaxStrokeWidth = 32768;
    // Estimated dash count above which a dashed stroke is drawn solid.
    static constexpr double MaxDashCount = 2e6;

    // target: a 24-bit bitmap or a 32-bit drawing surface; an empty one gives a painter that
    // draws nothing.
    explicit TPDFCairoPainter(TPDFBitmap& target);
    // Draws on the open page of document in device pixels of resolution dots per inch whose
    // origin lies originX, originY pixels right of and below the page's top-left corner.
    // Without an open page (or with an unusable resolution) the painter draws nothing.
    TPDFCairoPainter(TPDFVectorDocument& document, double resolution, double originX, double originY);
    ~TPDFCairoPainter();
    TPDFCairoPainter(const TPDFCairoPainter&) = delete;
    TPDFCairoPainter& operator=(const TPDFCairoPainter&) = delete;

    // Completes the drawing and, for a 24-bit target, writes the pixels into it.
    void Flush();

    // Anti-aliasing of fills and strokes (clips are always hard-edged).
    void SetAntialias(TPDFAntialias mode) { Antialias = mode; }
    // Added to every coordinate (0.5 for a pixel grid with centres on integers).
    void SetPixelOffset(double dx, double dy);

    void Fill(const TPDFDevicePath& path, TPDFFillRule rule, const TPDFPaint& paint);
    void Stroke(const TPDFDevicePath& path, const TPDFStrokeStyle& style, std::uint32_t rgb, double alpha);
    void DrawImage(const TPDFBitmap& image, const TPDFImageDraw& how);
    // DrawImage of an image the caller gives up: a 32-bit one drawn at its own size on a
    // raster target is premultiplied in place and drawn from its own memory (no copy); its
    // pixels are then not what they were.
    void DrawImageInPlace(TPDFBitmap& image, const TPDFImageDraw& how);

    // True for a bitmap target: only those take coverage masks (a vector page keeps outlines).
    bool DrawsRaster() const;
    // The coverage of outline (device pixels around a whole-pixel origin) filled by rule with
    // the painter's anti-aliasing and pixel offset, as Fill would cover it. nullptr when the
    // painter draws vectors, or the outline is not finite or spans more than MaxMaskSide pixels.
    std::unique_ptr<TPDFCoverageMask> MakeCoverageMask(const TPDFDevicePath& outline, TPDFFillRule rule);
    // Paints rgb at alpha through mask, its origin on whole pixel x, y, within the clip.
    void FillCoverageMask(const TPDFCoverageMask& mask, int x, int y, std::uint32_t rgb, double alpha);
    // FillCoverageMask of each placement in turn, opaque: the glyphs of one text fill, with
    // the set-up done once.
    void FillCoverageMasks(const std::vector<TPDFMaskPlacement>& placements, std::uint32_t rgb);

    // Clip: intersections with paths, each one kept on a stack so that going back to
    // an earlier depth is cheap. Depth 0 is the whole surface.
    // With save clear the intersection joins the level below and leaves only with it.
    void PushClip(const TPDFDevicePath& path, TPDFFillRule rule, bool save = true);
    void PopClips(int count);
    int ClipDepth() const { return Depth; }
    // Bounds of the visible clip area in device pixels; false when empty.
    bool ClipBounds(double& x0, double& y0, double& x1, double& y1) const;

    // True while the Cairo context is usable (tests check it stays so).
    bool Healthy() const;

private:
    void DrawImageOf(const TPDFBitmap& image, TPDFBitmap* givenUp, const TPDFImageDraw& how);

    struct TImpl;
    std::unique_ptr<TImpl> Impl;
    TPDFAntialias Antialias = TPDFAntialias::Gray;
    int Depth = 0;
};

// Guard-rectangle cutting, exposed for tests: the part of path inside the rectangle
// with the same winding numbers there (fills), or the visible pieces as open
// subpaths with the path length skipped before each (strokes).
void CutPathForFill(const TPDFDevicePath& path, double x0, double y0, double x1, double y1,
                    TPDFDevicePath& out);
void CutPathForStroke(const TPDFDevicePath& path, double x0, double y0, double x1, double y1,
                      TPDFDevicePath& out, std::vector<double>& pieceStarts);

} // namespace corvane

namespace corvane {

// Decodes PNG bytes through Cairo's reader into a 32-bit bitmap (straight alpha).
// False when the bytes are not a PNG Cairo can read, or the image is beyond the
// bitmap bounds (checked from the header before anything is decoded).
bool DecodePNGBytes(std::string_view bytes, TPDFBitmap& out);

} // namespace corvane
