/*
 * Decodes a JPEG 2000 file, either a JP2 container or a bare codestream, through OpenJPEG into the
 * TJpeg2000Bitmap's own pixels. The codec reads from memory through the three callbacks over
 * TMemorySource. TCodec frees the codec, stream and image on every exit, so each failure can
 * simply throw EJpeg2000Error or EPDFLimitExceeded. LoadFromStream picks a resolution reduction
 * that keeps the output within PDFLimits and decodes. It then turns each component into 8-bit rows
 * and writes 8-bit gray, 24-bit B, G, R or 32-bit B, G, R, A pixels. ReduceFor chooses how many
 * halvings still cover a wanted size.
 */
#include "images/VarnelPDFLibraryJpeg2000Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <openjpeg.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

namespace {

struct TMemorySource {
    std::string_view Bytes;
    std::size_t Pos = 0;
    // Highest read position reached; skips and seeks do not move it, so it counts only bytes
    // actually read.
    std::size_t Furthest = 0;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* src = static_cast<TMemorySource*>(user);
    // (OPJ_SIZE_T)-1 tells OpenJPEG that the end of the data is reached.
    if (src->Pos >= src->Bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
    // A read near the end returns fewer bytes than asked: with 10 left and 64 asked, it returns
    // 10.
    const std::size_t k = std::min<std::size_t>(n, src->Bytes.size() - src->Pos);
    std::memcpy(buffer, src->Bytes.data() + src->Pos, k);
    src->Pos += k;
    src->Furthest = std::max(src->Furthest, src->Pos);
    return k;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T n, void* user) {
    auto* src = static_cast<TMemorySource*>(user);
    // Clamps the target to the data, so a skip past either end moves only as far as it can and
    // reports that distance.
    const std::int64_t target =
        std::clamp<std::int64_t>(std::int64_t(src->Pos) + n, 0, std::int64_t(src->Bytes.size()));
    const OPJ_OFF_T moved = target - std::int64_t(src->Pos);
    src->Pos = static_cast<std::size_t>(target);
    return moved;
}

OPJ_BOOL SeekBytes(OPJ_OFF_T n, void* user) {
    auto* src = static_cast<TMemorySource*>(user);
    // An absolute seek outside the data is refused rather than clamped.
    if (n < 0 || std::uint64_t(n) > src->Bytes.size()) return OPJ_FALSE;
    src->Pos = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}

// Keeps only the first error message, with trailing line breaks removed, for the exception text;
// later messages are dropped.
void KeepError(const char* msg, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (text->empty() && msg) {
        *text = msg;
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    }
}

void Ignore(const char*, void*) {}

// Owns OpenJPEG's three objects and frees them in reverse creation order when LoadFromStream
// leaves, whether by return or by throw.
struct TCodec {
    opj_codec_t* Codec = nullptr;
    opj_stream_t* Stream = nullptr;
    opj_image_t* Image = nullptr;
    ~TCodec() {
        if (Image) opj_image_destroy(Image);
        if (Stream) opj_stream_destroy(Stream);
        if (Codec) opj_destroy_codec(Codec);
    }
};

std::uint8_t ClampByte(double v) {
    // Rounds to the nearest integer and clamps, so sYCC results outside 0..255 saturate.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

int TJpeg2000Bitmap::ReduceFor(std::int32_t width, std::int32_t height, double wantedWidth,
                               double wantedHeight) {
    // A size that came through the page's matrices can miss a whole number by rounding: it
    // counts as that number.
    for (double* v : {&wantedWidth, &wantedHeight}) {
        const double whole = std::nearbyint(*v);
        if (std::fabs(*v - whole) <= 1e-9 * std::max(1.0, std::fabs(*v))) *v = whole;
    }
    // Each step tests the next halving, ceil(side / 2^(r + 1)), and stops once it would undershoot
    // the wanted size or drop below one pixel, after at most 30 halvings. Example: 4000 x 3000
    // with 900 x 700 wanted passes 2000 x 1500 and 1000 x 750, then 500 < 900 stops at r = 2.
    int r = 0;
    while (r < 30) {
        const double w = std::ceil(width / std::ldexp(1.0, r + 1));
        const double h = std::ceil(height / std::ldexp(1.0, r + 1));
        if (w < wantedWidth || h < wantedHeight || w < 1 || h < 1) break;
        ++r;
    }
    return r;
}

void TJpeg2000Bitmap::LoadFromStream(std::string_view bytes) {
    // Resets the results first, so a throw leaves an empty bitmap, zero components and no
    // reduction.
    SetSize(0, 0);
    ComponentCount = 0;
    HasAlpha = false;
    AppliedReduce = 0;
    Consumed = 0;
    static const unsigned char jp2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    static const unsigned char codestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
    OPJ_CODEC_FORMAT format;
    // The leading bytes choose the reader: a match with the first table means a JP2 container, a
    // match with the second a bare codestream; anything else is refused.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), jp2Signature, 8) == 0)
        format = OPJ_CODEC_JP2;
    else if (bytes.size() >= 4 && std::memcmp(bytes.data(), codestream, 4) == 0)
        format = OPJ_CODEC_J2K;
    else
        throw EJpeg2000Error("Unknown JPEG 2000 file type");

    std::string error;
    TMemorySource source{bytes, 0, 0};
    TCodec c;
    c.Codec = opj_create_decompress(format);
    if (!c.Codec) throw EJpeg2000Error("JPEG 2000 decoder not available");
    // Error text lands in error and is appended to the exceptions below; warnings and info
    // messages are silenced.
    opj_set_error_handler(c.Codec, KeepError, &error);
    opj_set_warning_handler(c.Codec, Ignore, nullptr);
    opj_set_info_handler(c.Codec, Ignore, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(c.Codec, &params)) throw EJpeg2000Error("JPEG 2000 decoder set-up failed");
    // A 64 KiB read buffer; OPJ_TRUE makes it an input stream.
    c.Stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (!c.Stream) throw EJpeg2000Error("JPEG 2000 stream not available");
    opj_stream_set_user_data(c.Stream, &source, nullptr);
    // The total length lets OpenJPEG seek within the data.
    opj_stream_set_user_data_length(c.Stream, bytes.size());
    opj_stream_set_read_function(c.Stream, ReadBytes);
    opj_stream_set_skip_function(c.Stream, SkipBytes);
    opj_stream_set_seek_function(c.Stream, SeekBytes);
    if (!opj_read_header(c.Stream, c.Codec, &c.Image) || !c.Image)
        throw EJpeg2000Error("JPEG 2000 header not readable" + (error.empty() ? "" : ": " + error));

    opj_image_t* img = c.Image;
    const TPDFLimits& lim = PDFLimits();
    // Refuses an empty canvas or more than 32 components before any sample memory is sized.
    if (img->numcomps == 0 || img->numcomps > 32 || img->x1 <= img->x0 || img->y1 <= img->y0)
        throw EJpeg2000Error("JPEG 2000 image has no usable components or size");
    // Precision 1..31 keeps 1 << prec within 64 bits below, and nonzero dx and dy keep the
    // divisions in sampleBytes defined.
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
        if (img->comps[i].prec < 1 || img->comps[i].prec > 31 || img->comps[i].dx == 0 ||
            img->comps[i].dy == 0)
            throw EJpeg2000Error("JPEG 2000 component precision or sampling not supported");
    const std::uint64_t fullW = img->x1 - img->x0;
    const std::uint64_t fullH = img->y1 - img->y0;

    // Resolution levels the file offers bound the reduction.
    int levels = 1;
    // The first tile component's resolution count stands for the whole file; without codestream
    // info, only reduction 0 is possible.
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(c.Codec)) {
        if (info->m_default_tile_info.tccp_info)
            levels = int(info->m_default_tile_info.tccp_info[0].numresolutions);
        opj_destroy_cstr_info(&info);
    }
    // Reduce is a request, bounded by the levels the file offers.
    int reduce = std::clamp(Reduce, 0, std::max(0, levels - 1));
    // Side length after r halvings, rounded up: 10001 at r = 2 is (10001 + 3) >> 2 = 2501.
    auto sideAt = [](std::uint64_t side, int r) { return (side + (std::uint64_t(1) << r) - 1) >> r; };
    // Sample memory the codec takes: 4 bytes per sample of every component.
    auto sampleBytes = [&](int r) {
        std::uint64_t total = 0;
        // Each component is sized by its own subsampling; dx = 2, for example, halves its width.
        for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
            total += sideAt((fullW + img->comps[i].dx - 1) / img->comps[i].dx, r) *
                     sideAt((fullH + img->comps[i].dy - 1) / img->comps[i].dy, r) * 4;
        return total;
    };
    // Raises the reduction while the samples or the output would cross a bound, as far as the
    // file's levels allow.
    while (reduce < levels - 1 && (sampleBytes(reduce) > lim.MaxDecodedStreamBytes ||
                                   sideAt(fullW, reduce) * sideAt(fullH, reduce) > lim.MaxPixels ||
                                   sideAt(fullW, reduce) > std::uint64_t(lim.MaxPixelsPerSide) ||
                                   sideAt(fullH, reduce) > std::uint64_t(lim.MaxPixelsPerSide)))
        ++reduce;
    const std::uint64_t outW = sideAt(fullW, reduce);
    const std::uint64_t outH = sideAt(fullH, reduce);
    // Still over a bound at the deepest level allowed, so the image is refused.
    if (outW > std::uint64_t(lim.MaxPixelsPerSide) || outH > std::uint64_t(lim.MaxPixelsPerSide) ||
        outW * outH > lim.MaxPixels || sampleBytes(reduce) > lim.MaxDecodedStreamBytes)
        throw EPDFLimitExceeded("JPEG 2000 image of " + std::to_string(fullW) + " x " +
                                std::to_string(fullH) + " pixels exceeds the image size bound");
    if (reduce > 0 && !opj_set_decoded_resolution_factor(c.Codec, OPJ_UINT32(reduce)))
        throw EJpeg2000Error("JPEG 2000 resolution not available");
    AppliedReduce = reduce;

    if (!opj_decode(c.Codec, c.Stream, img))
        throw EJpeg2000Error("JPEG 2000 decoding failed" + (error.empty() ? "" : ": " + error));
    opj_end_decompress(c.Codec, c.Stream);
    // Consumed reports the furthest byte read, not the stream length.
    Consumed = source.Furthest;
    ComponentCount = int(img->numcomps);
    // Every component must hold decoded samples before the planes index into them.
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
        if (!img->comps[i].data || img->comps[i].w == 0 || img->comps[i].h == 0)
            throw EJpeg2000Error("JPEG 2000 component without data");

    // Colour components in order, and the alpha channel when there is one.
    std::vector<int> colour;
    int alpha = -1;
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
        // The first component flagged as alpha becomes alpha; any later alpha-flagged component is
        // used neither as colour nor as alpha.
        if (img->comps[i].alpha && alpha < 0)
            alpha = int(i);
        else if (!img->comps[i].alpha)
            colour.push_back(int(i));
    }
    // Four or more colour components count as CMYK when the file says so or FourAreCMYK asks for
    // it.
    const bool cmyk = colour.size() >= 4 && (img->color_space == OPJ_CLRSPC_CMYK || FourAreCMYK);
    // An RGB image with a fourth component and no channel definitions: the fourth is alpha.
    if (alpha < 0 && !cmyk && colour.size() == 4) {
        alpha = colour.back();
        colour.pop_back();
    }
    if (alpha < 0 && colour.size() == 2 && !cmyk) {
        alpha = colour.back(); // gray and alpha
        colour.pop_back();
    }
    // Three or more non-CMYK colour components are read as RGB; components after the third are not
    // used.
    const bool rgb = colour.size() >= 3 && !cmyk;
    const bool sycc = rgb && img->color_space == OPJ_CLRSPC_SYCC;
    HasAlpha = alpha >= 0;
    // Alpha, with gray or colour, gives 32-bit B, G, R, A; otherwise colour gives 24 bits and gray
    // gives 8.
    const int bits = HasAlpha ? 32 : (rgb || cmyk ? 24 : 8);
    const auto w = static_cast<std::int32_t>(outW);
    const auto h = static_cast<std::int32_t>(outH);

    // Per component: sample index of every output column and row, and 8-bit conversion.
    struct TPlane {
        const OPJ_INT32* Data;
        std::uint32_t Width;
        std::vector<std::uint32_t> Columns;
        std::vector<std::uint32_t> Rows;
        // Signed samples are lifted by 2^(prec - 1) so that they run from 0 to Max, where Max is
        // 2^prec - 1.
        std::int64_t Offset;
        std::int64_t Max;
    };
    auto plane = [&](int index) {
        const opj_image_comp_t& comp = img->comps[index];
        TPlane p{comp.data,
                 comp.w,
                 {},
                 {},
                 comp.sgnd ? (std::int64_t(1) << (comp.prec - 1)) : 0,
                 (std::int64_t(1) << comp.prec) - 1};
        p.Columns.resize(std::size_t(w));
        p.Rows.resize(std::size_t(h));
        // Nearest-sample mapping for subsampled components: with comp.w 500 and outW 1000, column
        // 7 maps to sample 3; rows are mapped the same way.
        for (std::int32_t x = 0; x < w; ++x)
            p.Columns[std::size_t(x)] = std::uint32_t(std::uint64_t(x) * comp.w / outW);
        for (std::int32_t y = 0; y < h; ++y)
            p.Rows[std::size_t(y)] = std::uint32_t(std::uint64_t(y) * comp.h / outH);
        return p;
    };
    // One row of a plane as 8-bit values (the columns of a full-size plane read in order).
    auto rowOf = [w](const TPlane& p, std::int32_t y, std::uint8_t* out) {
        const OPJ_INT32* row = p.Data + std::size_t(p.Rows[std::size_t(y)]) * p.Width;
        const bool direct = p.Width == std::uint32_t(w); // then column x is sample x
        if (direct && p.Offset == 0 && p.Max == 255) { // 8-bit unsigned samples, most files
            std::int32_t x = 0;
#if defined(__SSE2__)
            // The two saturating packs clamp to 0..255 exactly as the loop below does.
            for (; x + 16 <= w; x += 16) {
                const auto* in = reinterpret_cast<const __m128i*>(row + x);
                const __m128i lo = _mm_packs_epi32(_mm_loadu_si128(in), _mm_loadu_si128(in + 1));
                const __m128i hi = _mm_packs_epi32(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
            }
#endif
            for (; x < w; ++x) out[x] = static_cast<std::uint8_t>(std::clamp(row[x], 0, 255));
            return;
        }
        for (std::int32_t x = 0; x < w; ++x) {
            std::int64_t v = std::int64_t(row[direct ? std::size_t(x) : p.Columns[std::size_t(x)]]) + p.Offset;
            // Other precisions are scaled to 0..255 with rounding: a 12-bit sample of 2048 gives
            // (2048 x 255 + 2047) / 4095 = 128.
            v = std::clamp<std::int64_t>(v, 0, p.Max);
            out[x] = p.Max == 255 ? static_cast<std::uint8_t>(v)
                                  : static_cast<std::uint8_t>((v * 255 + p.Max / 2) / p.Max);
        }
    };
    std::vector<TPlane> planes;
    const std::size_t used = cmyk ? 4 : (rgb ? 3 : 1);
    // colour is empty only when every component is flagged as alpha; component 0 is then read as
    // gray.
    for (std::size_t i = 0; i < used; ++i) planes.push_back(plane(colour.empty() ? 0 : colour[i]));
    std::unique_ptr<TPlane> alphaPlane;
    if (HasAlpha) alphaPlane = std::make_unique<TPlane>(plane(alpha));

    TPDFSimpleColorManager ownManager;
    // Uses the colour manager set on the bitmap, or a local simple one for this call.
    TPDFColorManager* manager = Manager ? Manager : &ownManager;
    Reshape(w, h, bits); // every pixel is written below
    const std::size_t rowUsed = std::size_t(w) * std::size_t(bits / 8);
    // One scratch row per colour component in use plus one for alpha; line has room for four
    // colour rows and the alpha row.
    std::vector<std::uint8_t> lines((used + 1) * std::size_t(w));
    std::uint8_t* line[5];
    for (std::size_t i = 0; i <= used; ++i) line[i] = lines.data() + i * std::size_t(w);
    std::uint8_t* alphaLine = line[used];
    const std::size_t step = std::size_t(bits / 8);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* dst = ScanLine(y);
        // Zeroes the row padding past the pixel bytes, which the loops below never write.
        std::memset(dst + rowUsed, 0, RowBytes() - rowUsed);
        for (std::size_t i = 0; i < used; ++i) rowOf(planes[i], y, line[i]);
        if (HasAlpha) rowOf(*alphaPlane, y, alphaLine);
        if (bits == 8) {
            // For 8-bit output, the gray row is copied as it is.
            std::memcpy(dst, line[0], std::size_t(w));
            continue;
        }
        // RGB with alpha takes the general loop below, because bits is then 32.
        if (rgb && !sycc && bits == 24) { // the common case in a loop of its own
            for (std::int32_t x = 0; x < w; ++x, dst += 3) {
                dst[0] = line[2][x];
                dst[1] = line[1][x];
                dst[2] = line[0][x];
            }
            continue;
        }
        for (std::int32_t x = 0; x < w; ++x, dst += step) {
            std::uint8_t r, g, b;
            if (cmyk) {
                double rr, gg, bb;
                // CMYK goes through the colour manager; PackRGB returns R in the low byte and B in
                // bits 16 to 23.
                manager->CMYKToRGB(line[0][x] / 255.0, line[1][x] / 255.0, line[2][x] / 255.0, line[3][x] / 255.0,
                                   rr, gg, bb);
                const auto packed = static_cast<std::uint32_t>(manager->PackRGB(rr, gg, bb));
                r = std::uint8_t(packed);
                g = std::uint8_t(packed >> 8);
                b = std::uint8_t(packed >> 16);
            } else if (rgb) {
                r = line[0][x];
                g = line[1][x];
                b = line[2][x];
                if (sycc) {
                    // Full-range YCbCr to RGB, with both chroma channels centred on 128.
                    const double Y = r, cb = g - 128.0, cr = b - 128.0;
                    r = ClampByte(Y + 1.402 * cr);
                    g = ClampByte(Y - 0.34414 * cb - 0.71414 * cr);
                    b = ClampByte(Y + 1.772 * cb);
                }
            } else {
                r = g = b = line[0][x];
            }
            dst[0] = b;
            dst[1] = g;
            dst[2] = r;
            // Alpha comes from its own row and follows the three colour bytes.
            if (bits == 32) dst[3] = alphaLine[x];
        }
    }
}

} // namespace corvane
