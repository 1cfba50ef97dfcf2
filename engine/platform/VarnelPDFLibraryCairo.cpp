#include "platform/VarnelPDFLibraryCairo.h"
#include "platform/VarnelPDFLibraryCoverage.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

namespace {

struct TPt {
    double X, Y;
};

} // namespace

// ---------------------------------------------------------------- painter

struct TPDFVectorDocument::TImpl {
    cairo_surface_t* Surface = nullptr;
    std::string Bytes;
    bool Finished = false;
};

struct TPDFCairoPainter::TImpl {
    TPDFBitmap* Target = nullptr; // a 24-bit target: copied in at creation and out by Flush
    bool Direct = false;          // the surface draws straight into the target's rows
    bool Raster = false;          // a bitmap target (not a vector page)
    cairo_surface_t* Surface = nullptr;
    cairo_t* Cr = nullptr;
    int W = 0, H = 0;
    // The guard rectangle's origin: a vector page's device origin is inside the page.
    double GuardX = 0, GuardY = 0;
    double OffX = 0, OffY = 0;
    TPDFDevicePath Scratch;
    std::vector<double> PieceStarts;
    std::vector<TPt> StrokePoints; // a stroke's subpath, flattened
    TPDFSampledCoverage Coverage;  // strokes drawn without Cairo
    // The last texture converted, by identity (textures are immutable pattern cells).
    const TPDFBitmap* TextureKey = nullptr;
    // Keeps the cached texture's bitmap alive, so that its address cannot come back as
    // another bitmap's while it is the cache key.
    std::shared_ptr<const TPDFBitmap> TextureHeld;
    std::int32_t TextureW = 0, TextureH = 0;
    cairo_surface_t* TextureSurface = nullptr;
    // The clip as whole-pixel boxes, for masks composited without Cairo; known while
    // ClipBoxesKnown, and ClipIsBoxes says whether it is such boxes at all.
    bool ClipBoxesKnown = false;
    bool ClipIsBoxes = false;
    std::vector<std::array<int, 4>> ClipBoxes; // x0, y0, x1, y1

    bool Usable() const { return Cr && cairo_status(Cr) == CAIRO_STATUS_SUCCESS; }
    // The clip as whole-pixel boxes, or nullptr when it is not such boxes.
    const std::vector<std::array<int, 4>>* BoxClip();
};

namespace {

cairo_antialias_t ToCairo(TPDFAntialias a) {
    switch (a) {
    case TPDFAntialias::None:
        return CAIRO_ANTIALIAS_NONE;
    case TPDFAntialias::Best:
        return CAIRO_ANTIALIAS_BEST;
    default:
        return CAIRO_ANTIALIAS_GRAY;
    }
}

cairo_filter_t ToCairo(TPDFImageFilter f) {
    switch (f) {
    case TPDFImageFilter::Nearest:
        return CAIRO_FILTER_NEAREST;
    case TPDFImageFilter::Bilinear:
        return CAIRO_FILTER_BILINEAR;
    case TPDFImageFilter::Best:
        return CAIRO_FILTER_BEST;
    default:
        return CAIRO_FILTER_GOOD;
    }
}

bool Finite6(const TPDFDeviceMatrix& m) {
    return std::isfinite(m.A) && std::isfinite(m.B) && std::isfinite(m.C) && std::isfinite(m.D) &&
           std::isfinite(m.E) && std::isfinite(m.F);
}

bool PathFinite(const TPDFDevicePath& p) {
    for (double v : p.Coords)
        if (!std::isfinite(v)) return false;
    return true;
}

void PathBox(const TPDFDevicePath& p, double& x0, double& y0, double& x1, double& y1) {
    x0 = y0 = HUGE_VAL;
    x1 = y1 = -HUGE_VAL;
    for (std::size_t i = 0; i + 1 < p.Coords.size(); i += 2) {
        x0 = std::min(x0, p.Coords[i]);
        x1 = std::max(x1, p.Coords[i]);
        y0 = std::min(y0, p.Coords[i + 1]);
        y1 = std::max(y1, p.Coords[i + 1]);
    }
}

void Append(cairo_t* cr, const TPDFDevicePath& p, double ox, double oy) {
    const double* v = p.Coords.data();
    for (TPDFDevicePath::TOp op : p.Ops) {
        switch (op) {
        case TPDFDevicePath::OpMove:
            cairo_move_to(cr, v[0] + ox, v[1] + oy);
            v += 2;
            break;
        case TPDFDevicePath::OpLine:
            cairo_line_to(cr, v[0] + ox, v[1] + oy);
            v += 2;
            break;
        case TPDFDevicePath::OpCurve:
            cairo_curve_to(cr, v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy, v[4] + ox, v[5] + oy);
            v += 6;
            break;
        case TPDFDevicePath::OpClose:
            cairo_close_path(cr);
            break;
        }
    }
}

void SetRgb(cairo_t* cr, std::uint32_t rgb, double alpha) {
    cairo_set_source_rgba(cr, (rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0,
                          ClampDouble(alpha, 0, 1));
}

std::uint8_t Premultiply(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

bool KeyMatch(std::uint32_t rgb, std::uint32_t lo, std::uint32_t hi) {
    for (int s = 0; s < 24; s += 8) {
        const std::uint32_t c = (rgb >> s) & 0xFF;
        if (c < ((lo >> s) & 0xFF) || c > ((hi >> s) & 0xFF)) return false;
    }
    return true;
}

// Whether pixman reads the colour (0x00BBGGRR) back unchanged from a 5-6-5 bit pixel, which
// it widens by repeating each channel's top bits.
bool Exact565(std::uint32_t c) {
    const std::uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    auto widen = [](std::uint32_t v, int bits) { return ((v >> (8 - bits)) << (8 - bits)) | (v >> bits); };
    return widen(r, 5) == r && widen(g, 6) == g && widen(b, 5) == b;
}

std::uint16_t To565(std::uint32_t c) {
    return static_cast<std::uint16_t>(((c & 0xF8) << 8) | ((c >> 5) & 0x7E0) | ((c >> 19) & 0x1F));
}

// A Cairo surface holding image, every stepX-th column and stepY-th row (averaged
// over the step when average is set). nullptr when Cairo cannot make one.
cairo_surface_t* SurfaceOf(const TPDFBitmap& image, int stepX, int stepY, bool average, bool keyed,
                           std::uint32_t lo, std::uint32_t hi) {
    const int w = (image.Width() + stepX - 1) / stepX, h = (image.Height() + stepY - 1) / stepY;
    const bool alpha = keyed || (image.BitsPerPixel() == 32 && !image.AlphaIgnored());
    // A 1-bit image in two colours that 16 bits hold exactly (black and white scans) takes half
    // the memory: pixman reads the same colours back.
    const std::uint32_t colour0 = image.Palette.empty() ? 0 : image.Palette[0];
    const std::uint32_t colour1 = image.Palette.size() < 2 ? 0 : image.Palette[1];
    const bool narrow = image.BitsPerPixel() == 1 && !keyed && !(average && !(stepX == 1 && stepY == 1)) &&
                        Exact565(colour0) && Exact565(colour1);
    cairo_surface_t* s = cairo_image_surface_create(
        alpha ? CAIRO_FORMAT_ARGB32 : narrow ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int bits = image.BitsPerPixel();
    const bool plain = stepX == 1 && stepY == 1;
    if (narrow) {
        // Eight pixels of a byte of samples at once.
        std::uint16_t eight[256][8];
        const std::uint16_t two[2] = {To565(colour0), To565(colour1)};
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k) eight[v][k] = two[(v >> (7 - k)) & 1];
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<std::uint16_t*>(data + static_cast<std::size_t>(y) * stride);
            const std::uint8_t* row = image.ScanLine(y * stepY);
            int x = 0;
            if (stepX == 1)
                for (; x + 8 <= w; x += 8) std::memcpy(dst + x, eight[row[x >> 3]], sizeof eight[0]);
            for (; x < w; ++x) {
                const std::size_t sx = static_cast<std::size_t>(x) * stepX;
                dst[x] = two[(row[sx >> 3] >> (7 - (sx & 7))) & 1];
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }
    if ((bits == 1 || bits == 8) && !keyed && !(average && !plain)) {
        // Palette images (scans, gray photos): opaque colours converted once, rows read a byte
        // at a time; the same pixels as the general loop below.
        std::uint32_t lut[256];
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t c = i < image.Palette.size() ? image.Palette[i] : 0;
            lut[i] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            const std::uint8_t* row = image.ScanLine(y * stepY);
            if (bits == 8) {
                for (int x = 0; x < w; ++x) dst[x] = lut[row[static_cast<std::size_t>(x) * stepX]];
            } else if (stepX == 1) {
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    const std::uint8_t b = row[x >> 3];
                    if (b == 0x00 || b == 0xFF) {
                        std::fill_n(dst + x, 8, lut[b & 1]);
                    } else {
                        for (int k = 0; k < 8; ++k) dst[x + k] = lut[(b >> (7 - k)) & 1];
                    }
                }
                for (; x < w; ++x) dst[x] = lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
            } else {
                for (int x = 0; x < w; ++x) {
                    const std::size_t sx = static_cast<std::size_t>(x) * stepX;
                    dst[x] = lut[(row[sx >> 3] >> (7 - (sx & 7))) & 1];
                }
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }
    if ((bits == 24 || bits == 32) && !keyed && !(average && !plain)) {
        // Direct colours: opaque pixels copied, alpha premultiplied only where it is partial.
        const bool withAlpha = bits == 32 && !image.AlphaIgnored();
        const std::size_t bytes = static_cast<std::size_t>(bits / 8);
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            const std::uint8_t* row = image.ScanLine(y * stepY);
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * stepX * bytes;
                const std::uint32_t a = withAlpha ? p[3] : 255;
                if (a == 255) {
                    dst[x] = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
                } else if (a == 0) {
                    dst[x] = 0;
                } else {
                    const auto c = static_cast<std::uint8_t>(a);
                    dst[x] = (a << 24) | (std::uint32_t(Premultiply(p[2], c)) << 16) |
                             (std::uint32_t(Premultiply(p[1], c)) << 8) | Premultiply(p[0], c);
                }
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        const std::uint8_t* row = image.ScanLine(y * stepY);
        for (int x = 0; x < w; ++x) {
            std::uint32_t r, g, b, a = 255;
            const int sx = x * stepX;
            if (bits == 24 && plain) {
                const std::uint8_t* p = row + static_cast<std::size_t>(sx) * 3;
                b = p[0];
                g = p[1];
                r = p[2];
            } else if (average && !plain) {
                std::uint64_t sr = 0, sg = 0, sb = 0, sa = 0, n = 0;
                for (int yy = y * stepY; yy < std::min(image.Height(), (y + 1) * stepY); ++yy)
                    for (int xx = sx; xx < std::min(image.Width(), sx + stepX); ++xx) {
                        const std::uint32_t c = image.PixelRGB(xx, yy);
                        const std::uint32_t ca = image.PixelAlpha(xx, yy);
                        sr += (c & 0xFF) * ca;
                        sg += ((c >> 8) & 0xFF) * ca;
                        sb += ((c >> 16) & 0xFF) * ca;
                        sa += ca;
                        ++n;
                    }
                a = static_cast<std::uint32_t>((sa + n / 2) / n);
                r = sa ? static_cast<std::uint32_t>((sr + sa / 2) / sa) : 0;
                g = sa ? static_cast<std::uint32_t>((sg + sa / 2) / sa) : 0;
                b = sa ? static_cast<std::uint32_t>((sb + sa / 2) / sa) : 0;
            } else {
                // Read from the row: 1-bit scans and merged image masks are the large ones.
                std::uint32_t c;
                if (bits == 32) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(sx) * 4;
                    c = p[2] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
                    a = image.AlphaIgnored() ? 255 : p[3];
                } else if (bits == 24) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(sx) * 3;
                    c = p[2] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
                } else if (bits == 1 || bits == 8) {
                    const std::uint32_t index = bits == 8 ? row[sx] : (row[sx >> 3] >> (7 - (sx & 7))) & 1;
                    c = index < image.Palette.size() ? image.Palette[index] : 0;
                } else {
                    c = image.PixelRGB(sx, y * stepY);
                    a = image.PixelAlpha(sx, y * stepY);
                }
                r = c & 0xFF;
                g = (c >> 8) & 0xFF;
                b = (c >> 16) & 0xFF;
            }
            if (keyed && KeyMatch(r | (g << 8) | (b << 16), lo, hi)) a = 0;
            if (alpha && a != 255) {
                r = Premultiply(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(a));
                g = Premultiply(static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(a));
                b = Premultiply(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a));
            }
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// A 32-bit straight-alpha image turned into Cairo's premultiplied pixels where it lies (the
// same values SurfaceOf gives) and wrapped as a surface; nullptr when its layout is not Cairo's.
cairo_surface_t* SurfaceInPlace(TPDFBitmap& image) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    const int w = image.Width(), h = image.Height();
    if (image.BitsPerPixel() != 32 || image.AlphaIgnored() || image.Empty() ||
        image.RowBytes() != static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w)))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(image.ScanLine(0), CAIRO_FORMAT_ARGB32, w, h,
                                                             static_cast<int>(image.RowBytes()));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr; // the pixels are still the caller's
    }
    cairo_surface_flush(s);
    auto one = [](std::uint8_t* p) {
        const std::uint8_t a = p[3];
        if (a == 255) return; // B, G, R, A is already an opaque pixel's memory order
        if (a == 0) {
            std::memset(p, 0, 4);
        } else {
            p[0] = Premultiply(p[0], a);
            p[1] = Premultiply(p[1], a);
            p[2] = Premultiply(p[2], a);
        }
    };
#if defined(__SSE2__)
    // Masked images are mostly wholly opaque or wholly clear: sixteen, then four pixels are
    // looked at together, and only a group with partial alpha is taken one pixel at a time.
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](std::uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a = _mm_and_si128(v, alphaBits);
        const __m128i opaque = _mm_cmpeq_epi32(a, alphaBits);
        const int kept = _mm_movemask_epi8(opaque);
        if (kept == 0xFFFF) return;
        // Every alpha 0 or 255: the clear pixels become zero, the opaque ones stay.
        if ((kept | _mm_movemask_epi8(_mm_cmpeq_epi32(a, zero))) == 0xFFFF)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_and_si128(v, opaque));
        else
            for (int i = 0; i < 4; ++i) one(p + 4 * i);
    };
#endif
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = image.ScanLine(y);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= w; x += 16, p += 64) {
            auto* q = reinterpret_cast<__m128i*>(p);
            const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1);
            const __m128i v2 = _mm_loadu_si128(q + 2), v3 = _mm_loadu_si128(q + 3);
            const __m128i all = _mm_and_si128(_mm_and_si128(v0, v1), _mm_and_si128(v2, v3));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alphaBits), alphaBits)) == 0xFFFF) continue;
            const __m128i any = _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, alphaBits), zero)) == 0xFFFF) {
                for (int i = 0; i < 4; ++i) _mm_storeu_si128(q + i, zero);
                continue;
            }
            for (int i = 0; i < 4; ++i) four(p + 16 * i);
        }
        for (; x + 4 <= w; x += 4, p += 16) four(p);
#endif
        for (; x < w; ++x, p += 4) one(p);
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Cairo hands pattern matrices to pixman in 16.16 fixed point: entries beyond this
// make the context fail, so such draws are skipped (they are invisibly thin anyway).
constexpr double MaxPatternScale = 16384;

bool PatternMatrixSafe(const cairo_matrix_t& m) {
    return std::fabs(m.xx) < MaxPatternScale && std::fabs(m.yx) < MaxPatternScale &&
           std::fabs(m.xy) < MaxPatternScale && std::fabs(m.yy) < MaxPatternScale;
}

// Sets a pattern as source only when Cairo accepted it.
bool UsePattern(cairo_t* cr, cairo_pattern_t* p) {
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) return false;
    cairo_set_source(cr, p);
    return true;
}

} // namespace

TPDFCairoPainter::TPDFCairoPainter(TPDFBitmap& target) : Impl(std::make_unique<TImpl>()) {
    if (target.Empty()) return;
    const bool direct = target.BitsPerPixel() == 32 && target.AlphaIgnored();
    if (target.BitsPerPixel() != 24 && !direct)
        throw EPDFError("the page bitmap must have 24 bits per pixel, or be a 32-bit drawing surface");
    Impl->W = target.Width();
    Impl->H = target.Height();
    if (direct) {
        // Cairo's RGB24 is the surface's own layout (B, G, R, unused): no copy either way.
        const int stride = static_cast<int>(target.RowBytes());
        if (stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, Impl->W) || stride % 4 != 0)
            throw EPDFError("cannot make a drawing surface");
        Impl->Surface = cairo_image_surface_create_for_data(target.ScanLine(0), CAIRO_FORMAT_RGB24, Impl->W,
                                                            Impl->H, stride);
    } else {
        Impl->Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Impl->W, Impl->H);
    }
    if (cairo_surface_status(Impl->Surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(Impl->Surface);
        Impl->Surface = nullptr;
        throw EPDFError("cannot make a drawing surface");
    }
    if (!direct) {
        Impl->Target = &target;
        cairo_surface_flush(Impl->Surface);
        unsigned char* data = cairo_image_surface_get_data(Impl->Surface);
        const int stride = cairo_image_surface_get_stride(Impl->Surface);
        for (int y = 0; y < Impl->H; ++y) {
            const std::uint8_t* src = target.ScanLine(y);
            auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < Impl->W; ++x, src += 3)
                dst[x] = 0xFF000000u | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
        }
        cairo_surface_mark_dirty(Impl->Surface);
    }
    Impl->Direct = direct;
    Impl->Raster = true;
    Impl->Cr = cairo_create(Impl->Surface);
    cairo_set_tolerance(Impl->Cr, 0.1);
}

TPDFCairoPainter::TPDFCairoPainter(TPDFVectorDocument& document, double resolution, double originX,
                                   double originY)
    : Impl(std::make_unique<TImpl>()) {
    TPDFVectorDocument::TImpl* doc = document.Impl.get();
    if (!document.PageOpen() || !doc->Surface || !std::isfinite(resolution) || resolution < 1 ||
        resolution > 10000 || !std::isfinite(originX) || !std::isfinite(originY))
        return;
    const double s = resolution / 72;
    Impl->W = static_cast<int>(std::min(std::ceil(document.PageWidth() * s), 1e9));
    Impl->H = static_cast<int>(std::min(std::ceil(document.PageHeight() * s), 1e9));
    originX = ClampDouble(originX, -Impl->W, Impl->W);
    originY = ClampDouble(originY, -Impl->H, Impl->H);
    Impl->GuardX = -originX;
    Impl->GuardY = -originY;
    Impl->Surface = cairo_surface_reference(doc->Surface);
    Impl->Cr = cairo_create(Impl->Surface);
    // Device pixels on a page measured in points.
    cairo_scale(Impl->Cr, 1 / s, 1 / s);
    cairo_translate(Impl->Cr, originX, originY);
    cairo_set_tolerance(Impl->Cr, 0.1);
}

TPDFCairoPainter::~TPDFCairoPainter() {
    Flush();
    if (Impl->TextureSurface) cairo_surface_destroy(Impl->TextureSurface);
    if (Impl->Cr) cairo_destroy(Impl->Cr);
    if (Impl->Surface) cairo_surface_destroy(Impl->Surface);
}

void TPDFCairoPainter::Flush() {
    if (!Impl->Surface) return;
    cairo_surface_flush(Impl->Surface);
    if (!Impl->Target) return; // drawn in place
    const unsigned char* data = cairo_image_surface_get_data(Impl->Surface);
    const int stride = cairo_image_surface_get_stride(Impl->Surface);
    for (int y = 0; y < Impl->H; ++y) {
        std::uint8_t* dst = Impl->Target->ScanLine(y);
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < Impl->W; ++x, dst += 3) {
            const std::uint32_t v = src[x];
            dst[0] = static_cast<std::uint8_t>(v);
            dst[1] = static_cast<std::uint8_t>(v >> 8);
            dst[2] = static_cast<std::uint8_t>(v >> 16);
        }
    }
}

// ---------------------------------------------------------------- vector document

namespace {

cairo_status_t WriteToString(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::string*>(closure);
    try {
        bytes->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Past this a page is not paper (200 inches).
constexpr double MaxPagePoints = 14400;

} // namespace

TPDFVectorDocument::TPDFVectorDocument() : Impl(std::make_unique<TImpl>()) {}

TPDFVectorDocument::~TPDFVectorDocument() {
    if (Impl->Surface) cairo_surface_destroy(Impl->Surface);
}

bool TPDFVectorDocument::BeginPage(double width, double height) {
    if (Impl->Finished || !std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
        width > MaxPagePoints || height > MaxPagePoints)
        return false;
    if (!Impl->Surface) {
        cairo_surface_t* s = cairo_pdf_surface_create_for_stream(WriteToString, &Impl->Bytes, width, height);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return false;
        }
        if (!Title.empty()) cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, Title.c_str());
        if (!Creator.empty()) cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATOR, Creator.c_str());
        Impl->Surface = s;
    } else {
        EndPage();
        // Before anything is drawn on the new page.
        cairo_pdf_surface_set_size(Impl->Surface, width, height);
    }
    if (cairo_surface_status(Impl->Surface) != CAIRO_STATUS_SUCCESS) return false;
    Open = true;
    ++Pages;
    Width = width;
    Height = height;
    return true;
}

void TPDFVectorDocument::EndPage() {
    if (!Open) return;
    Open = false;
    cairo_surface_show_page(Impl->Surface);
}

std::string TPDFVectorDocument::Finish() {
    if (Impl->Finished || !Impl->Surface) return {};
    EndPage();
    Impl->Finished = true;
    cairo_surface_finish(Impl->Surface);
    const bool ok = cairo_surface_status(Impl->Surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(Impl->Surface);
    Impl->Surface = nullptr;
    std::string bytes = std::move(Impl->Bytes);
    Impl->Bytes.clear();
    return ok ? bytes : std::string();
}

bool TPDFCairoPainter::Healthy() const {
    return !Impl->Cr || Impl->Usable();
}

void TPDFCairoPainter::SetPixelOffset(double dx, double dy) {
    Impl->OffX = ClampDouble(FiniteOr(dx, 0), -1, 1);
    Impl->OffY = ClampDouble(FiniteOr(dy, 0), -1, 1);
}

namespace {

// FreeType's anti-aliasing rasterizer fills small outlines far faster than a Cairo context
// made for each one; its coverage is the exact area, where Cairo samples a fine grid.
struct TMaskRasterizer {
    std::mutex Lock;
    FT_Library Library = nullptr;
    std::vector<FT_Vector> Points;
    std::vector<char> Tags;
    std::vector<short> Contours;

    TMaskRasterizer() {
        if (FT_Init_FreeType(&Library) != 0) Library = nullptr;
    }
    ~TMaskRasterizer() {
        if (Library) FT_Done_FreeType(Library);
    }
};

TMaskRasterizer& MaskRasterizer() {
    static TMaskRasterizer rasterizer;
    return rasterizer;
}

// The path to hand to Cairo: the path itself, or its part inside the guard rectangle
// when it reaches far off the surface. nullptr when nothing remains.
const TPDFDevicePath* Guarded(const TPDFDevicePath& path, double gx, double gy, int w, int h, double margin,
                              bool forStroke, TPDFDevicePath& scratch, std::vector<double>& pieceStarts,
                              bool& cut) {
    cut = false;
    if (path.Empty() || !PathFinite(path)) return nullptr;
    double x0, y0, x1, y1;
    PathBox(path, x0, y0, x1, y1);
    const double t = TPDFCairoPainter::GuardThreshold;
    if (x0 >= -t && y0 >= -t && x1 <= t && y1 <= t) return &path;
    cut = true;
    if (forStroke)
        CutPathForStroke(path, gx - margin, gy - margin, gx + w + margin, gy + h + margin, scratch,
                         pieceStarts);
    else
        CutPathForFill(path, gx - margin, gy - margin, gx + w + margin, gy + h + margin, scratch);
    return scratch.Empty() ? nullptr : &scratch;
}

constexpr double FillMargin = 64;

// The clip in force as whole-pixel boxes; false when it is not (a path, fractional edges).
bool ClipAsBoxes(cairo_t* cr, int w, int h, std::vector<std::array<int, 4>>& boxes) {
    boxes.clear();
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    bool ok = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles <= 16;
    for (int i = 0; ok && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        const double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
        const double x1 = std::min(r.x + r.width, static_cast<double>(w));
        const double y1 = std::min(r.y + r.height, static_cast<double>(h));
        if (x0 != std::floor(x0) || y0 != std::floor(y0) || x1 != std::floor(x1) || y1 != std::floor(y1)) {
            ok = (x1 <= x0 || y1 <= y0) && std::isfinite(x0 + y0 + x1 + y1); // fractions outside the surface
            if (!ok) break;
        }
        if (x1 > x0 && y1 > y0)
            boxes.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)});
    }
    cairo_rectangle_list_destroy(list);
    return ok;
}

// a * b / 255, rounded as pixman rounds it.
inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// ---------------------------------------------------------------- direct spans
//
// Plain paints (an opaque solid colour, anti-aliased, within whole-pixel clip boxes) are
// rasterized without Cairo and composited straight into the page: a Cairo fill or stroke
// costs microseconds of set-up each, which pages of many small paths (maps, charts) pay
// tens of thousands of times. The compositing is Cairo's own for such paints (colour x
// coverage + pixel x (1 - coverage), rounded as pixman rounds). Fills go to FreeType, whose
// coverage is the exact area where Cairo samples fifteen rows per pixel; strokes, whose
// pieces overlap where segments are short or turn sharply (an area rasterizer adds the
// overlaps up), go to TPDFSampledCoverage, which samples as Cairo does.

// FreeType outlines count their points in a short.
constexpr std::size_t MaxDirectPoints = 32000;
// Curves of strokes are flattened to this distance, as the page's Cairo context is.
constexpr double StrokeTolerance = 0.1;
// Wider strokes go to Cairo: their joins and caps show, and they are few.
constexpr double MaxDirectStrokeWidth = 4;
// Rows FreeType's rasterizer takes at a time, and the outline points it may read in all.
constexpr double DirectBandRows = 32;
constexpr double MaxDirectWork = 65536;

// An outline in FreeType's 26.6 device pixels (y down as given: the covered area does not
// depend on the orientation), built contour by contour.
struct TDirectOutline {
    std::vector<FT_Vector>& Points;
    std::vector<char>& Tags;
    std::vector<short>& Contours;
    double Dx, Dy;

    bool Full() const { return Points.size() >= MaxDirectPoints; }
    void Add(double x, double y, char tag) {
        Points.push_back({static_cast<FT_Pos>(std::lrint((x + Dx) * 64)),
                          static_cast<FT_Pos>(std::lrint((y + Dy) * 64))});
        Tags.push_back(tag);
    }
    void EndContour() {
        if (!Points.empty() && (Contours.empty() || Contours.back() + 1 < static_cast<int>(Points.size())))
            Contours.push_back(static_cast<short>(Points.size() - 1));
    }
};

// Appends fill's subpaths as contours; false when there are too many points.
bool OutlineForFill(const TPDFDevicePath& path, TDirectOutline& out) {
    const double* v = path.Coords.data();
    for (TPDFDevicePath::TOp op : path.Ops) {
        switch (op) {
        case TPDFDevicePath::OpMove:
            out.EndContour();
            out.Add(v[0], v[1], FT_CURVE_TAG_ON);
            v += 2;
            break;
        case TPDFDevicePath::OpLine:
            out.Add(v[0], v[1], FT_CURVE_TAG_ON);
            v += 2;
            break;
        case TPDFDevicePath::OpCurve:
            out.Add(v[0], v[1], FT_CURVE_TAG_CUBIC);
            out.Add(v[2], v[3], FT_CURVE_TAG_CUBIC);
            out.Add(v[4], v[5], FT_CURVE_TAG_ON);
            v += 6;
            break;
        case TPDFDevicePath::OpClose:
            break; // a fill closes every contour
        }
        if (out.Full()) return false;
    }
    out.EndContour();
    return true;
}

// Flattens a cubic into points appended to pts (not p0): subdivided until the control
// points lie within tolerance of the chord.
void FlattenCubic(TPt p0, TPt p1, TPt p2, TPt p3, int depth, std::vector<TPt>& pts) {
    const double ux = 3 * p1.X - 2 * p0.X - p3.X, uy = 3 * p1.Y - 2 * p0.Y - p3.Y;
    const double vx = 3 * p2.X - p0.X - 2 * p3.X, vy = 3 * p2.Y - p0.Y - 2 * p3.Y;
    const double err = std::max(ux * ux, vx * vx) + std::max(uy * uy, vy * vy);
    if (depth >= 16 || err <= 16 * StrokeTolerance * StrokeTolerance) {
        pts.push_back(p3);
        return;
    }
    auto mid = [](TPt a, TPt b) { return TPt{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
    const TPt a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    const TPt ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    FlattenCubic(p0, a, ab, m, depth + 1, pts);
    FlattenCubic(m, bc, c, p3, depth + 1, pts);
}

// A disc of radius r around c as a polygon within StrokeTolerance of the circle, handed to
// polygon(points, count).
template <typename Polygon> void Disc(TPt c, double r, Polygon&& polygon) {
    int n = 8;
    if (r > StrokeTolerance) n = std::max(n, static_cast<int>(std::ceil(M_PI / std::acos(1 - StrokeTolerance / r))));
    n = std::min(n, 64);
    std::array<TPt, 64> p;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        p[static_cast<std::size_t>(i)] = {c.X + r * std::cos(t), c.Y + r * std::sin(t)};
    }
    polygon(p.data(), n);
}

// Edges of one stroke's outline at most (2 MB of them), and crossings of them with sample
// rows: larger strokes are Cairo's.
constexpr std::size_t MaxStrokeEdges = 1 << 16;
constexpr std::size_t MaxStrokeCrossings = 1 << 20;

// The outline of a solid stroke as edges of a rasterizer that covers each point once
// however many contours wind around it. Per subpath: the two sides at half the width, each
// turn joined on its outer side as Cairo joins (a miter, a bevel where the miter would pass
// the limit) and on its inner side through the corner point, so that the outline winds as
// the segments' quads, the join wedges and the caps would together (round joins and caps
// are arcs on the outer side, as Cairo's). The sides cross where segments are shorter than
// the pen is wide, which the union absorbs. The left side runs forwards and the right one
// backwards: one contour around an open subpath (with its caps), two rings around a closed
// one. False when the outline is too large.
bool StrokeOutline(const TPDFDevicePath& path, const TPDFStrokeStyle& style, double width, double miter,
                   TPDFSampledCoverage& out, double ox, double oy, std::vector<TPt>& pts) {
    const double h = width / 2;
    // The points are taken with the pixel offset added.
    auto edge = [&out](TPt a, TPt b) { out.Edge(a.X, a.Y, b.X, b.Y); };
    auto polygon = [&](const TPt* p, int n) { // turned as the sides of a stroke turn
        double area = 0;
        for (int i = 0; i < n; ++i) {
            const TPt& a = p[i];
            const TPt& b = p[(i + 1) % n];
            area += a.X * b.Y - b.X * a.Y;
        }
        if (area == 0) return;
        for (int i = 0; i < n; ++i) {
            const TPt& a = p[i];
            const TPt& b = p[(i + 1) % n];
            if (area > 0)
                edge(a, b);
            else
                edge(b, a);
        }
    };
    // Round joins and caps: arcs of steps within StrokeTolerance of the circle.
    int discSteps = 8;
    if (h > StrokeTolerance)
        discSteps = std::max(discSteps, static_cast<int>(std::ceil(M_PI / std::acos(1 - StrokeTolerance / h))));
    discSteps = std::min(discSteps, 64);
    const double arcStep = 2 * M_PI / discSteps;
    // Edges along the arc around c from c + u, turning by angle a, to end (forwards, or all
    // reversed for the right side).
    auto arc = [&](TPt c, TPt u, double a, TPt end, bool forwards) {
        const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(a) / arcStep)));
        const double ca = std::cos(a / steps), sa = std::sin(a / steps);
        TPt p{c.X + u.X, c.Y + u.Y};
        for (int j = 1; j <= steps; ++j) {
            u = {u.X * ca - u.Y * sa, u.X * sa + u.Y * ca};
            const TPt q = j == steps ? end : TPt{c.X + u.X, c.Y + u.Y};
            if (forwards)
                edge(p, q);
            else
                edge(q, p);
            p = q;
        }
    };
    bool ok = true;
    path.ForEachSubpath([&](std::size_t from, std::size_t to, std::size_t c) {
        if (!ok) return;
        const double* v = path.Coords.data() + c;
        pts.clear();
        pts.push_back({v[0] + ox, v[1] + oy});
        v += 2;
        bool closed = false;
        for (std::size_t k = from + 1; k < to; ++k) {
            switch (path.Ops[k]) {
            case TPDFDevicePath::OpLine: {
                // Segments of no length turn nothing and draw nothing.
                const TPt p{v[0] + ox, v[1] + oy};
                if (p.X != pts.back().X || p.Y != pts.back().Y) pts.push_back(p);
                v += 2;
                break;
            }
            case TPDFDevicePath::OpCurve:
                FlattenCubic(pts.back(), {v[0] + ox, v[1] + oy}, {v[2] + ox, v[3] + oy}, {v[4] + ox, v[5] + oy}, 0,
                             pts);
                v += 6;
                break;
            case TPDFDevicePath::OpClose:
                closed = true;
                break;
            default:
                break;
            }
        }
        std::size_t n = 1;
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (pts[i].X != pts[n - 1].X || pts[i].Y != pts[n - 1].Y) pts[n++] = pts[i];
        if (closed && n > 1 && pts[n - 1].X == pts[0].X && pts[n - 1].Y == pts[0].Y) --n;
        if (n < 2) {
            // A subpath of no length: a dot for round caps, nothing for others (as Cairo
            // draws it) or for a lone move.
            if (to - from >= 2 && style.Cap == 1) Disc(pts[0], h, polygon);
            return;
        }
        const std::size_t segments = closed ? n : n - 1;
        // Edges a segment adds at most: two sides, two on each side of a join, or an arc.
        const std::size_t perSegment = 4 + (style.Join == 1 ? static_cast<std::size_t>(discSteps) / 2 + 1 : 2);
        if (out.Edges() + segments * perSegment + 2 * static_cast<std::size_t>(discSteps) > MaxStrokeEdges) {
            ok = false;
            return;
        }
        auto dir = [&](std::size_t i) { // unit direction of segment i
            const TPt a = pts[i], b = pts[i + 1 < n ? i + 1 : 0];
            const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::sqrt(dx * dx + dy * dy);
            return TPt{dx / len, dy / len};
        };
        // The left side is offset by (d.Y, -d.X) * h, the right one by the opposite; l and r
        // are where each has got to.
        const TPt d0 = dir(0);
        TPt d = d0;
        const TPt l0{pts[0].X + d.Y * h, pts[0].Y - d.X * h}, r0{pts[0].X - d.Y * h, pts[0].Y + d.X * h};
        TPt l = l0, r = r0;
        for (std::size_t i = 0; i < segments; ++i) {
            const TPt b = pts[i + 1 < n ? i + 1 : 0];
            const TPt lb{b.X + d.Y * h, b.Y - d.X * h}, rb{b.X - d.Y * h, b.Y + d.X * h};
            edge(l, lb);
            edge(rb, r);
            l = lb;
            r = rb;
            if (!closed && i + 1 == segments) break;
            const TPt e = dir(i + 1 < n ? i + 1 : 0);
            const double cross = d.X * e.Y - d.Y * e.X, dot = d.X * e.X + d.Y * e.Y;
            const TPt nd{d.Y * h, -d.X * h}, ne{e.Y * h, -e.X * h};
            d = e;
            if (cross == 0 && dot > 0) continue; // straight on
            // The left side is outside a turn of positive cross product (or a turn back).
            const double s = cross >= 0 ? 1 : -1;
            const TPt next{b.X + s * ne.X, b.Y + s * ne.Y}, inner{b.X - s * ne.X, b.Y - s * ne.Y};
            TPt& o = s > 0 ? l : r;
            if (style.Join == 0 && 2 <= miter * miter * (1 + dot)) {
                const double k = s / (1 + dot); // the offset lines meet at the miter tip
                const TPt tip{b.X + k * (nd.X + ne.X), b.Y + k * (nd.Y + ne.Y)};
                if (s > 0) {
                    edge(o, tip);
                    edge(tip, next);
                } else {
                    edge(tip, o);
                    edge(next, tip);
                }
            } else if (style.Join == 1) {
                arc(b, {s * nd.X, s * nd.Y}, std::atan2(cross, dot), next, s > 0);
            } else if (s > 0) {
                edge(o, next);
            } else {
                edge(next, o);
            }
            o = next;
            if (s > 0) { // the inner side through the corner
                edge(b, r);
                edge(inner, b);
                r = inner;
            } else {
                edge(l, b);
                edge(b, inner);
                l = inner;
            }
        }
        if (closed) { // the two rings close
            edge(l, l0);
            edge(r0, r);
        } else {
            const TPt first = pts[0], last = pts[n - 1], d1 = dir(n - 2);
            if (style.Cap == 1) { // half circles beyond the ends
                arc(first, {r0.X - first.X, r0.Y - first.Y}, M_PI, l0, true);
                arc(last, {l.X - last.X, l.Y - last.Y}, M_PI, r, true);
            } else if (style.Cap == 2) { // half squares beyond the ends
                const TPt ls{l0.X - d0.X * h, l0.Y - d0.Y * h}, rs{r0.X - d0.X * h, r0.Y - d0.Y * h};
                const TPt le{l.X + d1.X * h, l.Y + d1.Y * h}, re{r.X + d1.X * h, r.Y + d1.Y * h};
                edge(r0, rs);
                edge(rs, ls);
                edge(ls, l0);
                edge(l, le);
                edge(le, re);
                edge(re, r);
            } else {
                edge(r0, l0);
                edge(l, r);
            }
        }
    });
    return ok;
}

struct TSpanTarget {
    unsigned char* Data;
    int Stride;
    const std::vector<std::array<int, 4>>* Boxes;
    std::uint32_t R, G, B, Solid;
    int Y0 = INT_MAX, Y1 = INT_MIN; // rows touched
};

// pixel blended with the target's colour at coverage a (1..254), as pixman blends it.
inline std::uint32_t Blend(const TSpanTarget& t, std::uint32_t d, std::uint32_t a) {
    const std::uint32_t na = 255 - a;
    return 0xFF000000u | ((Mul255(t.R, a) + Mul255((d >> 16) & 0xFF, na)) << 16) |
           ((Mul255(t.G, a) + Mul255((d >> 8) & 0xFF, na)) << 8) | (Mul255(t.B, a) + Mul255(d & 0xFF, na));
}

void CompositeSpans(int y, int count, const FT_Span* spans, void* user) {
    auto& t = *static_cast<TSpanTarget*>(user);
    auto* row = reinterpret_cast<std::uint32_t*>(t.Data + static_cast<std::size_t>(y) * t.Stride);
    bool touched = false;
    for (const std::array<int, 4>& box : *t.Boxes) {
        if (y < box[1] || y >= box[3]) continue;
        for (int i = 0; i < count; ++i) {
            const int x0 = std::max<int>(spans[i].x, box[0]);
            const int x1 = std::min<int>(spans[i].x + spans[i].len, box[2]);
            const std::uint32_t a = spans[i].coverage;
            if (x0 >= x1 || a == 0) continue;
            touched = true;
            if (a == 255) {
                std::fill(row + x0, row + x1, t.Solid);
                continue;
            }
            for (int x = x0; x < x1; ++x) row[x] = Blend(t, row[x], a);
        }
    }
    if (touched) {
        t.Y0 = std::min(t.Y0, y);
        t.Y1 = std::max(t.Y1, y + 1);
    }
}

// A TPDFSampledCoverage row into the target, within its boxes.
void CompositeRow(void* user, int y, int from, int to, const std::uint8_t* coverage) {
    auto& t = *static_cast<TSpanTarget*>(user);
    auto* row = reinterpret_cast<std::uint32_t*>(t.Data + static_cast<std::size_t>(y) * t.Stride);
    for (const std::array<int, 4>& box : *t.Boxes) {
        if (y < box[1] || y >= box[3]) continue;
        const int x1 = std::min(to, box[2]);
        for (int x = std::max(from, box[0]); x < x1; ++x) {
            const std::uint32_t a = coverage[x - from];
            if (a == 255)
                row[x] = t.Solid;
            else if (a != 0)
                row[x] = Blend(t, row[x], a);
        }
    }
    t.Y0 = std::min(t.Y0, y);
    t.Y1 = std::max(t.Y1, y + 1);
}

// Rasterizes the outline build makes in coverage (a callable filling it; false when it
// cannot) into surface within boxes, in the opaque colour rgb. False, having drawn
// nothing, when the paint is left to Cairo.
template <typename Build>
bool PaintSampled(cairo_surface_t* surface, TPDFSampledCoverage& coverage,
                  const std::vector<std::array<int, 4>>& boxes, std::uint32_t rgb, Build&& build) {
    coverage.Clear();
    if (!build(coverage)) return false;
    if (boxes.empty() || coverage.Edges() == 0) return true; // nothing shows
    int cx0 = INT_MAX, cy0 = INT_MAX, cx1 = INT_MIN, cy1 = INT_MIN;
    for (const std::array<int, 4>& b : boxes) {
        cx0 = std::min(cx0, b[0]);
        cy0 = std::min(cy0, b[1]);
        cx1 = std::max(cx1, b[2]);
        cy1 = std::max(cy1, b[3]);
    }
    cairo_surface_flush(surface);
    TSpanTarget target{cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), &boxes,
                       rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, 0};
    target.Solid = 0xFF000000u | (target.R << 16) | (target.G << 8) | target.B;
    if (!coverage.Render(cx0, cy0, cx1, cy1, MaxStrokeCrossings, CompositeRow, &target)) return false;
    if (target.Y1 > target.Y0)
        cairo_surface_mark_dirty_rectangle(surface, cx0, target.Y0, cx1 - cx0, target.Y1 - target.Y0);
    return true;
}

// Rasterizes the outline build makes (a callable filling a TDirectOutline; false when it
// cannot) into surface within boxes, in the opaque colour rgb. False, having drawn nothing,
// when the paint is left to Cairo.
template <typename Build>
bool PaintDirect(cairo_surface_t* surface, double offX, double offY, const std::vector<std::array<int, 4>>& boxes,
                 TPDFFillRule rule, std::uint32_t rgb, Build&& build) {
    TMaskRasterizer& r = MaskRasterizer();
    std::lock_guard<std::mutex> hold(r.Lock);
    if (!r.Library) return false;
    r.Points.clear();
    r.Tags.clear();
    r.Contours.clear();
    TDirectOutline out{r.Points, r.Tags, r.Contours, offX, offY};
    if (!build(out) || r.Points.size() > MaxDirectPoints) return false;
    if (r.Points.empty() || boxes.empty()) return true; // nothing shows
    FT_Pos left = r.Points[0].x, right = left, top = r.Points[0].y, bottom = top;
    for (const FT_Vector& v : r.Points) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    // FreeType goes through the whole outline again for every few rows it covers: tall
    // outlines of many points are Cairo's.
    const double bands = std::ceil(static_cast<double>(bottom - top) / (64.0 * DirectBandRows)) + 1;
    if (bands * static_cast<double>(r.Points.size()) > MaxDirectWork) return false;
    // The rows and columns to rasterize: the outline's box within the clip's (FreeType
    // would otherwise visit every row of the clip box).
    FT_BBox clip{(left >> 6) - 1, (top >> 6) - 1, (right >> 6) + 2, (bottom >> 6) + 2};
    FT_Pos cx0 = INT_MAX, cy0 = INT_MAX, cx1 = INT_MIN, cy1 = INT_MIN;
    for (const std::array<int, 4>& b : boxes) {
        cx0 = std::min<FT_Pos>(cx0, b[0]);
        cy0 = std::min<FT_Pos>(cy0, b[1]);
        cx1 = std::max<FT_Pos>(cx1, b[2]);
        cy1 = std::max<FT_Pos>(cy1, b[3]);
    }
    clip.xMin = std::max(clip.xMin, cx0);
    clip.yMin = std::max(clip.yMin, cy0);
    clip.xMax = std::min(clip.xMax, cx1);
    clip.yMax = std::min(clip.yMax, cy1);
    if (clip.xMin >= clip.xMax || clip.yMin >= clip.yMax) return true; // wholly clipped away
    FT_Outline o{};
    o.n_points = static_cast<short>(r.Points.size());
    o.n_contours = static_cast<short>(r.Contours.size());
    o.points = r.Points.data();
    o.tags = r.Tags.data();
    o.contours = r.Contours.data();
    o.flags = rule == TPDFFillRule::EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
    cairo_surface_flush(surface);
    TSpanTarget target{cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), &boxes,
                       rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, 0};
    target.Solid = 0xFF000000u | (target.R << 16) | (target.G << 8) | target.B;
    FT_Raster_Params params{};
    params.source = &o;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = CompositeSpans;
    params.user = &target;
    params.clip_box = clip;
    const bool ok = FT_Outline_Render(r.Library, &o, &params) == 0;
    const bool touched = target.Y1 > target.Y0;
    if (touched)
        cairo_surface_mark_dirty_rectangle(surface, static_cast<int>(clip.xMin), target.Y0,
                                           static_cast<int>(clip.xMax - clip.xMin), target.Y1 - target.Y0);
    return ok || touched; // a failure after drawing must not draw twice
}

} // namespace

const std::vector<std::array<int, 4>>* TPDFCairoPainter::TImpl::BoxClip() {
    if (!ClipBoxesKnown) {
        ClipIsBoxes = ClipAsBoxes(Cr, W, H, ClipBoxes);
        ClipBoxesKnown = true;
    }
    return ClipIsBoxes ? &ClipBoxes : nullptr;
}

void TPDFCairoPainter::Fill(const TPDFDevicePath& path, TPDFFillRule rule, const TPDFPaint& paint) {
    if (!Impl->Usable()) return;
    cairo_t* cr = Impl->Cr;
    cairo_pattern_t* pattern = nullptr;
    switch (paint.Kind) {
    case TPDFPaint::TKind::Solid:
        if (!(paint.Alpha > 0)) return;
        SetRgb(cr, paint.Rgb, paint.Alpha);
        break;
    case TPDFPaint::TKind::LinearGradient: {
        const double ax = paint.X0 + Impl->OffX, ay = paint.Y0 + Impl->OffY;
        const double bx = paint.X1 + Impl->OffX, by = paint.Y1 + Impl->OffY;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
        if (paint.Stops.empty() || (ax == bx && ay == by)) return; // a degenerate axis paints nothing
        // Far-off or vast axes are beyond pixman's fixed point: such gradients are skipped.
        if (std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}) > 1e7) return;
        if (std::hypot(bx - ax, by - ay) < 1e-3) return;
        pattern = cairo_pattern_create_linear(ax, ay, bx, by);
        for (const TPDFGradientStop& s : paint.Stops)
            cairo_pattern_add_color_stop_rgb(pattern, ClampDouble(s.Offset, 0, 1), (s.Rgb & 0xFF) / 255.0,
                                             ((s.Rgb >> 8) & 0xFF) / 255.0, ((s.Rgb >> 16) & 0xFF) / 255.0);
        // Beyond the axis the gradient repeats, as the original brush tiles.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        break;
    }
    case TPDFPaint::TKind::Texture: {
        const TPDFBitmap* tex = paint.Texture;
        if (!tex || tex->Empty() || !Finite6(paint.TextureToDevice)) return;
        cairo_matrix_t m;
        const TPDFDeviceMatrix& t = paint.TextureToDevice;
        cairo_matrix_init(&m, t.A, t.B, t.C, t.D, t.E + Impl->OffX, t.F + Impl->OffY);
        if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS || !PatternMatrixSafe(m)) return;
        if (Impl->TextureKey != tex || Impl->TextureW != tex->Width() || Impl->TextureH != tex->Height()) {
            if (Impl->TextureSurface) cairo_surface_destroy(Impl->TextureSurface);
            Impl->TextureSurface = SurfaceOf(*tex, 1, 1, false, false, 0, 0);
            Impl->TextureKey = Impl->TextureSurface ? tex : nullptr;
            Impl->TextureHeld = paint.TextureOwner;
            Impl->TextureW = tex->Width();
            Impl->TextureH = tex->Height();
        }
        if (!Impl->TextureSurface) return;
        pattern = cairo_pattern_create_for_surface(Impl->TextureSurface);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, ToCairo(paint.TextureFilter));
        break;
    }
    }
    bool cut;
    const TPDFDevicePath* p = Guarded(path, Impl->GuardX, Impl->GuardY, Impl->W, Impl->H, FillMargin, false,
                                      Impl->Scratch, Impl->PieceStarts, cut);
    if (p && !pattern && paint.Alpha >= 1 && Impl->Raster && Antialias == TPDFAntialias::Gray) {
        const auto* boxes = Impl->BoxClip();
        if (boxes && PaintDirect(Impl->Surface, Impl->OffX, Impl->OffY, *boxes, rule, paint.Rgb,
                                 [p](TDirectOutline& out) { return OutlineForFill(*p, out); }))
            return;
    }
    if (p && (!pattern || UsePattern(cr, pattern))) {
        cairo_new_path(cr);
        Append(cr, *p, Impl->OffX, Impl->OffY);
        cairo_set_fill_rule(cr, rule == TPDFFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                              : CAIRO_FILL_RULE_WINDING);
        cairo_set_antialias(cr, ToCairo(Antialias));
        cairo_fill(cr);
    }
    if (pattern) {
        cairo_set_source_rgb(cr, 0, 0, 0); // let go of the pattern and its surface
        cairo_pattern_destroy(pattern);
    }
}

void TPDFCairoPainter::Stroke(const TPDFDevicePath& path, const TPDFStrokeStyle& style, std::uint32_t rgb,
                              double alpha) {
    if (!Impl->Usable() || !(alpha > 0)) return;
    cairo_t* cr = Impl->Cr;
    const double width = ClampDouble(FiniteOr(style.Width, 1), 0, MaxStrokeWidth);
    if (width <= 0) return;
    double miter = FiniteOr(style.MiterLimit, 10);
    if (miter < 1) miter = 1;
    // Reach of the pen beyond the path: a cut made this far out stays unseen.
    double reach = width / 2 * (style.Join == 0 ? std::max(std::min(miter, 10.0), M_SQRT2) : M_SQRT2);
    const double margin = std::min(FillMargin + reach, GuardThreshold);
    bool cut;
    const TPDFDevicePath* p = Guarded(path, Impl->GuardX, Impl->GuardY, Impl->W, Impl->H, margin, true,
                                      Impl->Scratch, Impl->PieceStarts, cut);
    if (!p) return;

    // Dashes Cairo would refuse (negative, not finite, all zero) draw the line solid.
    std::vector<double> dashes;
    double period = 0;
    for (double d : style.Dashes) {
        if (!std::isfinite(d) || d < 0) {
            period = 0;
            break;
        }
        dashes.push_back(d);
        period += d;
    }
    if (dashes.size() != style.Dashes.size() || !(period > 0) || !std::isfinite(period)) dashes.clear();
    double offset = FiniteOr(style.DashOffset, 0);
    if (!dashes.empty()) {
        // So many dashes that the stroke would take for ever: they blur into a line anyway.
        double length = 0;
        const double* v = p->Coords.data();
        double cx = 0, cy = 0;
        for (TPDFDevicePath::TOp op : p->Ops) {
            if (op == TPDFDevicePath::OpMove) {
                cx = v[0];
                cy = v[1];
                v += 2;
            } else if (op == TPDFDevicePath::OpLine) {
                length += std::hypot(v[0] - cx, v[1] - cy);
                cx = v[0];
                cy = v[1];
                v += 2;
            } else if (op == TPDFDevicePath::OpCurve) {
                length += std::hypot(v[0] - cx, v[1] - cy) + std::hypot(v[2] - v[0], v[3] - v[1]) +
                          std::hypot(v[4] - v[2], v[5] - v[3]);
                cx = v[4];
                cy = v[5];
                v += 6;
            }
        }
        if (length / period * static_cast<double>(dashes.size()) > MaxDashCount) dashes.clear();
        offset = std::fmod(offset, period);
    }

    if (dashes.empty() && alpha >= 1 && width <= MaxDirectStrokeWidth && Impl->Raster &&
        Antialias == TPDFAntialias::Gray) {
        const auto* boxes = Impl->BoxClip();
        if (boxes && PaintSampled(Impl->Surface, Impl->Coverage, *boxes, rgb, [&](TPDFSampledCoverage& out) {
                return StrokeOutline(*p, style, width, miter, out, Impl->OffX, Impl->OffY, Impl->StrokePoints);
            }))
            return;
    }
    cairo_new_path(cr);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, style.Cap == 1   ? CAIRO_LINE_CAP_ROUND
                           : style.Cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                            : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, style.Join == 1   ? CAIRO_LINE_JOIN_ROUND
                            : style.Join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                              : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, miter);
    cairo_set_antialias(cr, ToCairo(Antialias));
    if (cut && !dashes.empty() && Impl->PieceStarts.size() > 1) {
        // Each visible piece keeps the dash phase it had in the whole path; the pieces
        // are stroked one by one into a group so that overlaps do not blend twice.
        cairo_push_group(cr);
        SetRgb(cr, rgb, 1);
        std::size_t piece = 0;
        const double* v = p->Coords.data();
        for (std::size_t i = 0; i < p->Ops.size(); ++i) {
            const TPDFDevicePath::TOp op = p->Ops[i];
            if (op == TPDFDevicePath::OpMove) {
                if (i > 0) cairo_stroke(cr);
                const double phase = std::fmod(
                    offset + Impl->PieceStarts[std::min(piece, Impl->PieceStarts.size() - 1)], period);
                ++piece;
                cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), phase);
                cairo_move_to(cr, v[0] + Impl->OffX, v[1] + Impl->OffY);
                v += 2;
            } else if (op == TPDFDevicePath::OpLine) {
                cairo_line_to(cr, v[0] + Impl->OffX, v[1] + Impl->OffY);
                v += 2;
            } else if (op == TPDFDevicePath::OpCurve) {
                cairo_curve_to(cr, v[0] + Impl->OffX, v[1] + Impl->OffY, v[2] + Impl->OffX, v[3] + Impl->OffY,
                               v[4] + Impl->OffX, v[5] + Impl->OffY);
                v += 6;
            } else {
                cairo_close_path(cr);
            }
        }
        cairo_stroke(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, ClampDouble(alpha, 0, 1));
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_dash(cr, nullptr, 0, 0);
        return;
    }
    if (!dashes.empty()) {
        if (cut && !Impl->PieceStarts.empty()) offset = std::fmod(offset + Impl->PieceStarts[0], period);
        cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), offset);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    SetRgb(cr, rgb, alpha);
    Append(cr, *p, Impl->OffX, Impl->OffY);
    cairo_stroke(cr);
}

void TPDFCairoPainter::DrawImage(const TPDFBitmap& image, const TPDFImageDraw& how) {
    DrawImageOf(image, nullptr, how);
}

void TPDFCairoPainter::DrawImageInPlace(TPDFBitmap& image, const TPDFImageDraw& how) {
    DrawImageOf(image, &image, how);
}

void TPDFCairoPainter::DrawImageOf(const TPDFBitmap& image, TPDFBitmap* givenUp, const TPDFImageDraw& how) {
    if (!Impl->Usable() || image.Empty() || !Finite6(how.ImageToDevice)) return;
    const TPDFDeviceMatrix& m = how.ImageToDevice;
    const double w = image.Width(), h = image.Height();
    const double x0 = m.E, y0 = m.F, x1 = m.A * w + m.E, y1 = m.B * w + m.F;
    const double x2 = m.C * h + m.E, y2 = m.D * h + m.F, x3 = x1 + x2 - x0, y3 = y1 + y2 - y0;
    if (!std::isfinite(x3) || !std::isfinite(y3)) return;
    const double gx = Impl->GuardX, gy = Impl->GuardY;
    if (std::max({x0, x1, x2, x3}) < gx || std::min({x0, x1, x2, x3}) > gx + Impl->W ||
        std::max({y0, y1, y2, y3}) < gy || std::min({y0, y1, y2, y3}) > gy + Impl->H)
        return; // wholly off the surface
    const double det = m.A * m.D - m.B * m.C;
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) return;

    // A large image drawn small is thinned first: Cairo's sampling would see every
    // pixel anyway, and the converted copy stays bounded.
    int stepX = 1, stepY = 1;
    const double footW = std::hypot(x1 - x0, y1 - y0), footH = std::hypot(x2 - x0, y2 - y0);
    constexpr double ThinAbove = 1 << 22; // pixels
    if (w * h > ThinAbove) {
        stepX = std::max(1, static_cast<int>(std::floor(w / std::max(2 * footW, 1.0))));
        stepY = std::max(1, static_cast<int>(std::floor(h / std::max(2 * footH, 1.0))));
    }
    cairo_matrix_t pm;
    cairo_matrix_init(&pm, m.A * stepX, m.B * stepX, m.C * stepY, m.D * stepY, m.E + Impl->OffX,
                      m.F + Impl->OffY);
    if (cairo_matrix_invert(&pm) != CAIRO_STATUS_SUCCESS || !PatternMatrixSafe(pm)) return;

    // A raster target composites at once; a vector one may keep the source until its page ends.
    cairo_surface_t* surface = givenUp && stepX == 1 && stepY == 1 && !how.ColorKey && Impl->Raster
                                   ? SurfaceInPlace(*givenUp)
                                   : nullptr;
    if (!surface)
        surface = SurfaceOf(image, stepX, stepY, how.Filter != TPDFImageFilter::Nearest, how.ColorKey,
                            how.KeyLow, how.KeyHigh);
    if (!surface) return;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_matrix(pattern, &pm);
    // Edge pixels are repeated outward so that the parallelogram's border is the
    // image's own colour, not a blend with transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, ToCairo(how.Filter));

    TPDFDevicePath quad;
    quad.MoveTo(x0, y0);
    quad.LineTo(x1, y1);
    quad.LineTo(x3, y3);
    quad.LineTo(x2, y2);
    quad.Close();
    bool cut;
    const TPDFDevicePath* p = Guarded(quad, Impl->GuardX, Impl->GuardY, Impl->W, Impl->H, FillMargin, false,
                                      Impl->Scratch, Impl->PieceStarts, cut);
    cairo_t* cr = Impl->Cr;
    if (p && UsePattern(cr, pattern)) {
        cairo_new_path(cr);
        Append(cr, *p, Impl->OffX, Impl->OffY);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_antialias(cr, ToCairo(how.EdgeAntialias));
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

// ---------------------------------------------------------------- coverage masks

TPDFCoverageMask::~TPDFCoverageMask() {
    if (Surface) cairo_surface_destroy(static_cast<cairo_surface_t*>(Surface));
}

std::size_t TPDFCoverageMask::Bytes() const {
    // Cairo's and pixman's records around the pixels weigh about as much as a small glyph's.
    constexpr std::size_t Overhead = 512;
    return sizeof(*this) + Overhead + static_cast<std::size_t>(Stride) * static_cast<std::size_t>(Height);
}

bool TPDFCairoPainter::DrawsRaster() const {
    return Impl->Raster;
}

namespace {

// Fills outline (moved by dx, dy; y down) into the 8-bit rows of data, h rows of stride bytes.
// False when FreeType cannot (too many points, no library): the caller fills through Cairo.
bool RasterizeMask(const TPDFDevicePath& outline, double dx, double dy, TPDFFillRule rule, unsigned char* data,
                   int w, int h, int stride) {
    TMaskRasterizer& r = MaskRasterizer();
    std::lock_guard<std::mutex> hold(r.Lock);
    if (!r.Library || outline.PointCount() + 1 > static_cast<std::size_t>(SHRT_MAX)) return false;
    // Every point of the outline becomes one of FreeType's: sized once, written in place.
    const std::size_t count = outline.PointCount();
    std::size_t used = 0;
    for (TPDFDevicePath::TOp op : outline.Ops)
        used += op == TPDFDevicePath::OpCurve ? 3 : op == TPDFDevicePath::OpClose ? 0 : 1;
    if (used != count) return false; // operations and points disagree: not a path we made
    r.Points.resize(count);
    r.Tags.resize(count);
    r.Contours.clear();
    std::size_t n = 0;
    // 26.6 fixed point, y up from the bottom row.
    auto add = [&](double x, double y, char tag) {
        r.Points[n] = {static_cast<FT_Pos>(RoundHalfAway((x + dx) * 64)),
                       static_cast<FT_Pos>(RoundHalfAway((h - (y + dy)) * 64))};
        r.Tags[n++] = tag;
    };
    auto endContour = [&] {
        if (n > 0 && (r.Contours.empty() || r.Contours.back() + 1 < static_cast<int>(n)))
            r.Contours.push_back(static_cast<short>(n - 1));
    };
    const double* v = outline.Coords.data();
    for (TPDFDevicePath::TOp op : outline.Ops) {
        switch (op) {
        case TPDFDevicePath::OpMove:
            endContour();
            add(v[0], v[1], FT_CURVE_TAG_ON);
            v += 2;
            break;
        case TPDFDevicePath::OpLine:
            add(v[0], v[1], FT_CURVE_TAG_ON);
            v += 2;
            break;
        case TPDFDevicePath::OpCurve:
            add(v[0], v[1], FT_CURVE_TAG_CUBIC);
            add(v[2], v[3], FT_CURVE_TAG_CUBIC);
            add(v[4], v[5], FT_CURVE_TAG_ON);
            v += 6;
            break;
        case TPDFDevicePath::OpClose:
            break; // contours are closed anyway, as a fill closes subpaths
        }
    }
    endContour();
    // A lone move makes a contour of one point, which covers nothing.
    FT_Outline o{};
    o.n_points = static_cast<short>(n);
    o.n_contours = static_cast<short>(r.Contours.size());
    o.points = r.Points.data();
    o.tags = r.Tags.data();
    o.contours = r.Contours.data();
    o.flags = FT_OUTLINE_HIGH_PRECISION | (rule == TPDFFillRule::EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0);
    FT_Bitmap target{};
    target.rows = static_cast<unsigned>(h);
    target.width = static_cast<unsigned>(w);
    target.pitch = stride;
    target.buffer = data;
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &target;
    params.source = &o;
    params.flags = FT_RASTER_FLAG_AA;
    return FT_Outline_Render(r.Library, &o, &params) == 0;
}

} // namespace

std::unique_ptr<TPDFCoverageMask> TPDFCairoPainter::MakeCoverageMask(const TPDFDevicePath& outline,
                                                                     TPDFFillRule rule) {
    if (!Impl->Raster || !Impl->Usable() || !PathFinite(outline)) return nullptr;
    auto mask = std::make_unique<TPDFCoverageMask>();
    if (outline.Empty()) return mask;
    double x0, y0, x1, y1;
    PathBox(outline, x0, y0, x1, y1);
    // Only pixels the outline's control box touches can be covered.
    x0 = std::floor(x0 + Impl->OffX);
    y0 = std::floor(y0 + Impl->OffY);
    x1 = std::ceil(x1 + Impl->OffX);
    y1 = std::ceil(y1 + Impl->OffY);
    if (!(x1 - x0 <= MaxMaskSide && y1 - y0 <= MaxMaskSide) || std::fabs(x0) > 1e6 || std::fabs(y0) > 1e6)
        return nullptr;
    const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    if (w <= 0 || h <= 0) return mask;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    bool ok = Antialias != TPDFAntialias::None &&
              RasterizeMask(outline, Impl->OffX - x0, Impl->OffY - y0, rule, cairo_image_surface_get_data(surface), w,
                            h, stride);
    if (ok) {
        cairo_surface_mark_dirty(surface);
    } else {
        // Hard edges sample pixel centres, as Cairo's own fills do.
        std::memset(cairo_image_surface_get_data(surface), 0, static_cast<std::size_t>(stride) * h);
        cairo_surface_mark_dirty(surface);
        cairo_t* cr = cairo_create(surface);
        cairo_set_tolerance(cr, 0.1); // as the page's own context flattens curves
        cairo_set_antialias(cr, ToCairo(Antialias));
        cairo_set_fill_rule(cr, rule == TPDFFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        Append(cr, outline, Impl->OffX - x0, Impl->OffY - y0);
        cairo_fill(cr);
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    if (!ok || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // FillCoverageMask reads whole groups of bytes: the padding of each row covers nothing.
    if (stride > w) {
        unsigned char* rows = cairo_image_surface_get_data(surface);
        for (int y = 0; y < h; ++y)
            std::memset(rows + static_cast<std::size_t>(y) * stride + w, 0, stride - w);
    }
    mask->Surface = surface;
    mask->Stride = stride;
    mask->X0 = static_cast<int>(x0);
    mask->Y0 = static_cast<int>(y0);
    mask->Width = w;
    mask->Height = h;
    return mask;
}

namespace {

// Paints count pixels of row in the opaque colour r, g, b through the coverage bytes cov:
// per channel colour x a + pixel x (255 - a), each product rounded as Mul255; the top byte
// becomes 0xFF where a > 0 and stays where a = 0. room (>= count) pixels of row may be
// rewritten (those past count keep their value), and readable bytes of cov past count are zero
// up to covRoom. Black (r = g = b = 0), the usual text colour, has a shorter way.
template <bool Black>
void BlendCoverageRow(std::uint32_t* row, const unsigned char* cov, int count, int room, int covRoom,
                      std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const std::uint32_t solid = 0xFF000000u | (r << 16) | (g << 8) | b;
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: a zero coverage gives back the pixel exactly,
    // so a short tail is blended as a group too where the row has room.
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour =
        _mm_set_epi16(0, static_cast<short>(r), static_cast<short>(g), static_cast<short>(b), 0,
                      static_cast<short>(r), static_cast<short>(g), static_cast<short>(b));
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80), by257 = _mm_set1_epi16(257);
    const __m128i topByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // ((t >> 8) + t) >> 8 equals (t * 257) >> 16 for every 16-bit t.
    auto mul255 = [half, by257](__m128i x, __m128i y) {
        return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(x, y), half), by257);
    };
    const int groups = std::min(room, count + 3) & ~3;
    for (; i < groups; i += 4) {
        std::uint32_t a4 = 0;
        if (i + 4 <= covRoom) {
            std::memcpy(&a4, cov + i, 4);
        } else {
            for (int k = 0; i + k < count; ++k) a4 |= static_cast<std::uint32_t>(cov[i + k]) << (8 * k);
        }
        if (a4 == 0) continue;
        auto* p = reinterpret_cast<__m128i*>(row + i);
        if (a4 == 0xFFFFFFFFu) {
            _mm_storeu_si128(p, _mm_set1_epi32(static_cast<int>(solid)));
            continue;
        }
        const __m128i d = _mm_loadu_si128(p);
        __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
        a = _mm_unpacklo_epi8(a, a);
        a = _mm_unpacklo_epi16(a, a); // each pixel's coverage in its four bytes
        // The top byte comes out as the pixel's own; covered pixels get 0xFF.
        const __m128i covered = _mm_andnot_si128(_mm_cmpeq_epi32(a, zero), topByte);
        const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
        __m128i lo, hi;
        if constexpr (Black) {
            // Black over white is 255 - a in every channel.
            const __m128i ones = _mm_cmpeq_epi8(zero, zero);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(d, topByte), ones)) == 0xFFFF) {
                const __m128i inverse = _mm_andnot_si128(topByte, _mm_xor_si128(a, ones));
                _mm_storeu_si128(p, _mm_or_si128(_mm_or_si128(inverse, _mm_and_si128(d, topByte)), covered));
                continue;
            }
            lo = mul255(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLo));
            hi = mul255(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHi));
        } else {
            lo = _mm_add_epi16(mul255(colour, aLo),
                               mul255(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLo)));
            hi = _mm_add_epi16(mul255(colour, aHi),
                               mul255(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHi)));
        }
        _mm_storeu_si128(p, _mm_or_si128(_mm_packus_epi16(lo, hi), covered));
    }
#else
    (void)room;
    (void)covRoom;
#endif
    for (; i < count; ++i) {
        const std::uint32_t a = cov[i];
        if (a == 0) continue;
        if (a == 255) {
            row[i] = solid;
            continue;
        }
        const std::uint32_t d = row[i], na = 255 - a;
        row[i] = 0xFF000000u | ((Mul255(r, a) + Mul255((d >> 16) & 0xFF, na)) << 16) |
                 ((Mul255(g, a) + Mul255((d >> 8) & 0xFF, na)) << 8) | (Mul255(b, a) + Mul255(d & 0xFF, na));
    }
}

// An opaque colour through mask (its top-left pixel on left, top) within whole-pixel clip
// boxes: what Cairo's own compositing computes per channel (colour x coverage + pixel x (1 -
// coverage)), without its set-up per call. data, stride: the page surface's pixels.
void CompositeCoverageMask(unsigned char* data, int stride, const std::vector<std::array<int, 4>>& boxes,
                           const unsigned char* coverage, int maskStride, int width, int height,
                           long long left, long long top, std::uint32_t rgb) {
    const std::uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    for (const std::array<int, 4>& box : boxes) {
        const int bx0 = static_cast<int>(std::max<long long>(left, box[0]));
        const int by0 = static_cast<int>(std::max<long long>(top, box[1]));
        const int bx1 = static_cast<int>(std::min<long long>(left + width, box[2]));
        const int by1 = static_cast<int>(std::min<long long>(top + height, box[3]));
        if (bx0 >= bx1) continue;
        // Pixels past the box but inside the surface may be rewritten with their own value; the
        // mask's rows are zero past its width.
        const int room = stride / 4 - bx0;
        const int covRoom = bx1 == left + width ? maskStride - static_cast<int>(bx0 - left) : bx1 - bx0;
        for (int py = by0; py < by1; ++py) {
            const unsigned char* m =
                coverage + static_cast<std::size_t>(py - top) * maskStride + (bx0 - left);
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(py) * stride) + bx0;
            if ((rgb & 0xFFFFFF) == 0)
                BlendCoverageRow<true>(row, m, bx1 - bx0, room, covRoom, 0, 0, 0);
            else
                BlendCoverageRow<false>(row, m, bx1 - bx0, room, covRoom, r, g, b);
        }
    }
}

} // namespace

void TPDFCairoPainter::FillCoverageMask(const TPDFCoverageMask& mask, int x, int y, std::uint32_t rgb,
                                        double alpha) {
    if (!Impl->Raster || !Impl->Usable() || !mask.Surface || mask.Width <= 0 || !(alpha > 0)) return;
    const long long left = static_cast<long long>(x) + mask.X0, top = static_cast<long long>(y) + mask.Y0;
    if (left >= Impl->W || top >= Impl->H || left + mask.Width <= 0 || top + mask.Height <= 0) return;
    cairo_t* cr = Impl->Cr;
    if (alpha < 1 || !Impl->BoxClip()) {
        SetRgb(cr, rgb, alpha);
        cairo_mask_surface(cr, static_cast<cairo_surface_t*>(mask.Surface), static_cast<double>(left),
                           static_cast<double>(top));
        return;
    }
    cairo_surface_flush(Impl->Surface);
    CompositeCoverageMask(cairo_image_surface_get_data(Impl->Surface),
                          cairo_image_surface_get_stride(Impl->Surface), Impl->ClipBoxes,
                          cairo_image_surface_get_data(static_cast<cairo_surface_t*>(mask.Surface)),
                          mask.Stride, mask.Width, mask.Height, left, top, rgb);
    cairo_surface_mark_dirty_rectangle(Impl->Surface, static_cast<int>(std::max<long long>(left, 0)),
                                       static_cast<int>(std::max<long long>(top, 0)), mask.Width,
                                       mask.Height);
}

void TPDFCairoPainter::FillCoverageMasks(const std::vector<TPDFMaskPlacement>& placements,
                                         std::uint32_t rgb) {
    if (!Impl->Raster || !Impl->Usable()) return;
    if (!Impl->BoxClip()) {
        for (const TPDFMaskPlacement& p : placements)
            if (p.Mask) FillCoverageMask(*p.Mask, p.X, p.Y, rgb, 1);
        return;
    }
    cairo_surface_flush(Impl->Surface);
    unsigned char* data = cairo_image_surface_get_data(Impl->Surface);
    const int stride = cairo_image_surface_get_stride(Impl->Surface);
    long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN; // pixels touched
    for (const TPDFMaskPlacement& p : placements) {
        const TPDFCoverageMask* mask = p.Mask;
        if (!mask || !mask->Surface || mask->Width <= 0) continue;
        const long long left = static_cast<long long>(p.X) + mask->X0,
                        top = static_cast<long long>(p.Y) + mask->Y0;
        if (left >= Impl->W || top >= Impl->H || left + mask->Width <= 0 || top + mask->Height <= 0) continue;
        CompositeCoverageMask(data, stride, Impl->ClipBoxes,
                              cairo_image_surface_get_data(static_cast<cairo_surface_t*>(mask->Surface)),
                              mask->Stride, mask->Width, mask->Height, left, top, rgb);
        x0 = std::min(x0, std::max<long long>(left, 0));
        y0 = std::min(y0, std::max<long long>(top, 0));
        x1 = std::max(x1, std::min<long long>(left + mask->Width, Impl->W));
        y1 = std::max(y1, std::min<long long>(top + mask->Height, Impl->H));
    }
    if (x0 < x1 && y0 < y1)
        cairo_surface_mark_dirty_rectangle(Impl->Surface, static_cast<int>(x0), static_cast<int>(y0),
                                           static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

void TPDFCairoPainter::PushClip(const TPDFDevicePath& path, TPDFFillRule rule, bool save) {
    if (!Impl->Cr) return;
    Impl->ClipBoxesKnown = false;
    cairo_t* cr = Impl->Cr;
    if (save) {
        cairo_save(cr);
        ++Depth;
    }
    if (!Impl->Usable()) return;
    bool cut;
    const TPDFDevicePath* p = Guarded(path, Impl->GuardX, Impl->GuardY, Impl->W, Impl->H, FillMargin, false,
                                      Impl->Scratch, Impl->PieceStarts, cut);
    cairo_new_path(cr);
    if (p) Append(cr, *p, Impl->OffX, Impl->OffY); // an empty path clips everything away
    cairo_set_fill_rule(cr,
                        rule == TPDFFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Hard clip edges, as the original clip regions have.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
}

void TPDFCairoPainter::PopClips(int count) {
    if (!Impl->Cr) return;
    Impl->ClipBoxesKnown = false;
    for (; count > 0 && Depth > 0; --count, --Depth) cairo_restore(Impl->Cr);
}

bool TPDFCairoPainter::ClipBounds(double& x0, double& y0, double& x1, double& y1) const {
    if (!Impl->Usable()) return false;
    cairo_clip_extents(Impl->Cr, &x0, &y0, &x1, &y1);
    x0 -= Impl->OffX;
    x1 -= Impl->OffX;
    y0 -= Impl->OffY;
    y1 -= Impl->OffY;
    return x1 > x0 && y1 > y0;
}

} // namespace corvane

namespace corvane {

namespace {

struct TPngSource {
    std::string_view Bytes;
    std::size_t Pos = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
    auto* src = static_cast<TPngSource*>(closure);
    if (src->Bytes.size() - src->Pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, src->Bytes.data() + src->Pos, length);
    src->Pos += length;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool DecodePNGBytes(std::string_view bytes, TPDFBitmap& out) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 33 || bytes.substr(0, 8) != std::string_view(signature, 8) ||
        bytes.substr(12, 4) != "IHDR")
        return false;
    auto be32 = [&bytes](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
        return v;
    };
    const std::uint32_t w = be32(16), h = be32(20);
    const auto& limits = PDFLimits();
    if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(limits.MaxPixelsPerSide) ||
        h > static_cast<std::uint32_t>(limits.MaxPixelsPerSide) || std::uint64_t(w) * h > limits.MaxPixels)
        return false;
    TPngSource src{bytes, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &src);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    const int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    bool ok = data && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24);
    if (ok) {
        TPDFBitmap bmp(sw, sh, 32);
        for (int y = 0; y < sh; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            std::uint8_t* dst = bmp.ScanLine(y);
            for (int x = 0; x < sw; ++x, dst += 4) {
                const std::uint32_t v = row[x];
                const std::uint32_t a = format == CAIRO_FORMAT_ARGB32 ? v >> 24 : 255;
                auto un = [a](std::uint32_t c) {
                    return static_cast<std::uint8_t>(
                        a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
                };
                dst[0] = un(v & 0xFF);
                dst[1] = un((v >> 8) & 0xFF);
                dst[2] = un((v >> 16) & 0xFF);
                dst[3] = static_cast<std::uint8_t>(a);
            }
        }
        out = std::move(bmp);
    }
    cairo_surface_destroy(s);
    return ok;
}

} // namespace corvane
