/*
 * Wraps libjpeg for TPDFJPEGImage. LoadFromStream keeps the compressed bytes and reads only the
 * header. Decode reads the header again and then the body, and Encode compresses a 24-bit bitmap
 * when no compressed bytes are kept. Each libjpeg pass (ReadHeader, DecodeBody, EncodeBody) runs
 * in its own function, which arms setjmp first. A fatal libjpeg error or too many scans jumps back
 * there and comes out as a false return; the caller then destroys the libjpeg object and throws
 * EJPEGError with the formatted message. State that a jump could skip lives in a heap-allocated
 * job object owned by the caller, not in locals of the jumped frames.
 */
#include "images/VarnelPDFLibraryJPEG.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace corvane {

namespace {

// libjpeg reports fatal errors here; we jump back to the frame that armed setjmp. Only
// trivially destructible locals may live in the frames that jump skips.
struct TJpegErrorManager {
    // Must stay the first member: libjpeg holds its address as cinfo->err, and the handlers cast
    // that pointer back to the whole struct.
    jpeg_error_mgr Public;
    // Target set by the setjmp of whichever pass is running; it goes stale when that function
    // returns, so every pass arms it again.
    std::jmp_buf Jump;
    // Text of the last fatal error, read after the jump; the job value-initialises it, so a
    // failure without a message leaves it empty.
    char Message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process. It formats the message into
// Message and jumps with value 1, so the armed setjmp returns nonzero and its function returns
// false.
void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
}

// Drops libjpeg's diagnostic output instead of writing it to stderr.
void QuietOutput(j_common_ptr) {}

// Warnings (corrupt or truncated data) are not fatal: libjpeg fills what is missing.
void EmitMessage(j_common_ptr cinfo, int level) {
    // A negative level is a warning and only its count is kept; zero and positive levels are trace
    // messages and are ignored.
    if (level < 0) ++cinfo->err->num_warnings;
}

// Everything one decode needs, allocated on the heap by the caller: its vectors are destroyed
// normally even after a longjmp leaves DecodeBody, and Created tells whether
// jpeg_destroy_decompress is due.
struct TDecodeJob {
    jpeg_decompress_struct Info{};
    TJpegErrorManager Error{};
    jpeg_progress_mgr Progress{};
    bool Created = false;
    bool TooManyScans = false;
    // Holds up to 16 rows of C, M, Y, K bytes before they are converted into the bitmap's B, G, R
    // rows.
    std::vector<std::uint8_t> Scratch; // one batch of 4-component rows
    std::vector<std::uint32_t> CacheKey, CacheValue; // CMYK colours converted, by hashed slot
    std::vector<std::uint8_t> CacheUsed;
};

// Progress monitor called by libjpeg during input. Once input_scan_number passes MaxJpegScans, it
// writes its own message and jumps with value 2, which ends the decode like any fatal error.
void ScanProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > TPDFJPEGImage::MaxJpegScans) {
        auto* err = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
        std::snprintf(err->Message, sizeof err->Message, "JPEG has more than %d scans",
                      TPDFJPEGImage::MaxJpegScans);
        std::longjmp(err->Jump, 2);
    }
}

// Routes every libjpeg error path to the handlers above; it must run before ReadHeader, because
// jpeg_create_decompress can already raise errors.
void ArmErrors(TDecodeJob& job) {
    job.Info.err = jpeg_std_error(&job.Error.Public);
    job.Error.Public.error_exit = ErrorExit;
    job.Error.Public.output_message = QuietOutput;
    job.Error.Public.emit_message = EmitMessage;
}

// A size that came through the page's matrices can miss a whole number by rounding (216 pt
// at 150 dpi is 450.00000000000006 pixels): it counts as that number.
double WholeIfNear(double v) {
    // With v = 450.00000000000006 the difference is about 6e-14, under 1e-9 x 450, so 450 is
    // returned; 450.4 is left as it is.
    const double whole = std::nearbyint(v);
    return std::fabs(v - whole) <= 1e-9 * std::max(1.0, std::fabs(v)) ? whole : v;
}

// Refuses a zero size or one over the bounds before any pixel memory is taken; w * h is formed in
// 64 bits, and the throw is a C++ exception that leaves through the caller normally.
void CheckSize(std::uint64_t w, std::uint64_t h) {
    const TPDFLimits& lim = PDFLimits();
    if (w == 0 || h == 0 || w > std::uint64_t(lim.MaxPixelsPerSide) ||
        h > std::uint64_t(lim.MaxPixelsPerSide) || w * h > lim.MaxPixels)
        throw EPDFLimitExceeded("JPEG image of " + std::to_string(w) + " x " + std::to_string(h) +
                                " pixels exceeds the image size bound");
}

// Reads the header only. Returns false after a libjpeg error.
bool ReadHeader(TDecodeJob& job, std::string_view bytes) {
    // Comes back here with a nonzero value after a libjpeg fatal error; Created may then be true
    // or false, and the caller destroys the object only when it is true.
    if (setjmp(job.Error.Jump)) return false;
    jpeg_create_decompress(&job.Info);
    job.Created = true;
    // Caps the memory libjpeg's own manager may allocate at the decoded-stream bound.
    job.Info.mem->max_memory_to_use = static_cast<long>(PDFLimits().MaxDecodedStreamBytes);
    job.Progress.progress_monitor = ScanProgress;
    job.Info.progress = &job.Progress;
    // The source only borrows these bytes, so they must stay alive until the job is destroyed;
    // callers pass FData for that reason.
    jpeg_mem_src(&job.Info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // Keeps up to 256 bytes of each APP14 marker read with the header.
    jpeg_save_markers(&job.Info, JPEG_APP0 + 14, 256);
    // TRUE requires an image, so a stream holding only tables is an error rather than a header.
    return jpeg_read_header(&job.Info, TRUE) == JPEG_HEADER_OK;
}

// Decode settings taken from TPDFJPEGImage's properties; Scale 0..3 gives output at 1/1, 1/2, 1/4
// or 1/8 size.
struct TDecodeRequest {
    int Scale = 0;
    bool Smoothing = true;
    bool Gray = false;
    bool Quantise = false;
    bool Fast = false;
    bool Inverted = false;
    TPDFColorManager* Manager = nullptr;
};

// Decodes into out after ReadHeader succeeded. Returns false after a libjpeg error; C++
// exceptions (limits, memory) leave only from our own code, never from inside libjpeg.
bool DecodeBody(TDecodeJob& job, const TDecodeRequest& rq, TPDFBitmap& out) {
    // A fresh setjmp is needed because ReadHeader's frame has returned, so its jump target is no
    // longer valid.
    if (setjmp(job.Error.Jump)) return false;
    jpeg_decompress_struct& ci = job.Info;
    ci.scale_num = 1;
    ci.scale_denom = 1u << std::clamp(rq.Scale, 0, 3);
    ci.do_fancy_upsampling = rq.Smoothing ? TRUE : FALSE;
    // Any four-component file, CMYK or YCCK, is decoded by libjpeg to CMYK and converted here
    // through the colour manager, whatever Gray or Quantise ask for.
    const bool four =
        ci.num_components == 4 || ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
    if (four) {
        ci.out_color_space = JCS_CMYK;
    } else if (rq.Gray || ci.jpeg_color_space == JCS_GRAYSCALE) {
        ci.out_color_space = JCS_GRAYSCALE;
    } else if (rq.Quantise) {
        ci.out_color_space = JCS_RGB;
        ci.quantize_colors = TRUE;
        ci.desired_number_of_colors = 236;
    } else {
        // Rows are written straight in the bitmap's B, G, R memory order, so no swap pass follows.
        ci.out_color_space = JCS_EXT_BGR;
    }
    // BestSpeed uses the faster, less accurate integer DCT and, when quantising, a one-pass
    // ordered dither.
    if (rq.Fast) {
        ci.dct_method = JDCT_IFAST;
        ci.two_pass_quantize = FALSE;
        ci.dither_mode = JDITHER_ORDERED;
    }
    jpeg_calc_output_dimensions(&ci);
    // Checks the scaled size. Decode has already checked the full size, so an image over the bound
    // is refused even when its scaled output would fit.
    CheckSize(ci.output_width, ci.output_height);
    const bool quantised = ci.quantize_colors != FALSE;
    const int bits = ci.out_color_space == JCS_GRAYSCALE || quantised ? 8 : 24;
    out.SetSize(static_cast<std::int32_t>(ci.output_width), static_cast<std::int32_t>(ci.output_height),
                bits);
    // Four-component rows go to scratch first because a bitmap row has 3 bytes per pixel, not 4.
    if (four) job.Scratch.resize(std::size_t(ci.output_width) * 4 * 16);

    jpeg_start_decompress(&ci);
    if (quantised) {
        // Palette entries are packed as R | G << 8 | B << 16; at most 256 are copied, whatever
        // count libjpeg reports.
        for (int i = 0; i < ci.actual_number_of_colors && i < 256; ++i)
            out.Palette[std::size_t(i)] = std::uint32_t(ci.colormap[0][i]) |
                                          (std::uint32_t(ci.colormap[1][i]) << 8) |
                                          (std::uint32_t(ci.colormap[2][i]) << 16);
    }
    // Colour conversion of CMYK runs per pixel; photos repeat colours, so remember many. The
    // tables belong to the job: a longjmp out of libjpeg must not skip their destructors.
    constexpr int CacheBits = 16;
    if (four) {
        job.CacheKey.resize(std::size_t(1) << CacheBits);
        job.CacheValue.resize(std::size_t(1) << CacheBits);
        // CacheUsed marks the filled slots; without it, a zeroed key table would match a sample
        // whose four bytes are all zero.
        job.CacheUsed.assign(std::size_t(1) << CacheBits, 0);
    }
    std::uint32_t* cacheKey = job.CacheKey.data();
    std::uint32_t* cacheValue = job.CacheValue.data();
    std::uint8_t* cacheUsed = job.CacheUsed.data();
    JSAMPROW rows[16];
    while (ci.output_scanline < ci.output_height) {
        const std::uint32_t first = ci.output_scanline;
        // Reads at most 16 rows per call, matching rows[] and the scratch size; a 40-row output
        // reads 16, 16, then 8.
        const std::uint32_t batch = std::min<std::uint32_t>(16, ci.output_height - first);
        for (std::uint32_t i = 0; i < batch; ++i)
            rows[i] = four ? job.Scratch.data() + std::size_t(i) * ci.output_width * 4
                           : out.ScanLine(static_cast<std::int32_t>(first + i));
        const JDIMENSION got = jpeg_read_scanlines(&ci, rows, batch);
        if (got == 0) break; // suspended on missing data: what is decoded stays
        // Other colour spaces were already written straight into the bitmap rows.
        if (!four) continue;
        for (std::uint32_t i = 0; i < got; ++i) {
            const std::uint8_t* src = rows[i];
            std::uint8_t* dst = out.ScanLine(static_cast<std::int32_t>(first + i));
            for (std::uint32_t x = 0; x < ci.output_width; ++x, src += 4, dst += 3) {
                std::uint32_t key;
                // The four C, M, Y, K bytes together form the cache key as one 32-bit value.
                std::memcpy(&key, src, 4);
                // Multiplicative hash: the top CacheBits bits of the product pick one of 65536
                // slots. A colliding colour overwrites the slot, so a hit is always an exact key
                // match.
                const std::size_t slot = (key * 2654435761u) >> (32 - CacheBits);
                std::uint32_t bgr;
                if (cacheUsed[slot] && cacheKey[slot] == key) {
                    bgr = cacheValue[slot];
                } else {
                    double v[4];
                    // With Inverted set, each sample is read as 1 - s / 255, so a stored byte of 0
                    // becomes full ink.
                    for (int c = 0; c < 4; ++c) v[c] = rq.Inverted ? 1.0 - src[c] / 255.0 : src[c] / 255.0;
                    double r, g, b;
                    rq.Manager->CMYKToRGB(v[0], v[1], v[2], v[3], r, g, b);
                    bgr = static_cast<std::uint32_t>(rq.Manager->PackRGB(r, g, b));
                    cacheUsed[slot] = 1;
                    cacheKey[slot] = key;
                    cacheValue[slot] = bgr;
                }
                // PackRGB holds R in the low byte and B in bits 16 to 23; the bitmap wants B, G,
                // R, hence the reversed shifts.
                dst[0] = static_cast<std::uint8_t>(bgr >> 16);
                dst[1] = static_cast<std::uint8_t>(bgr >> 8);
                dst[2] = static_cast<std::uint8_t>(bgr);
            }
        }
    }
    // Also reached after a short read; rows past the break are left as SetSize made them.
    return true;
}

// Encoder counterpart of TDecodeJob. jpeg_mem_dest's manager fills Buffer and Size, and the caller
// frees Buffer with std::free.
struct TEncodeJob {
    jpeg_compress_struct Info{};
    TJpegErrorManager Error{};
    bool Created = false;
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
};

bool EncodeBody(TEncodeJob& job, const TPDFBitmap& bgr, int quality, int density, bool gray) {
    if (setjmp(job.Error.Jump)) return false;
    jpeg_create_compress(&job.Info);
    job.Created = true;
    jpeg_mem_dest(&job.Info, &job.Buffer, &job.Size);
    jpeg_compress_struct& ci = job.Info;
    ci.image_width = static_cast<JDIMENSION>(bgr.Width());
    ci.image_height = static_cast<JDIMENSION>(bgr.Height());
    ci.input_components = 3;
    // JCS_EXT_BGR is a libjpeg-turbo extension that lets the bitmap rows go in without reordering.
    ci.in_color_space = JCS_EXT_BGR; // rows in the bitmap's own order
    jpeg_set_defaults(&ci);
    // Density unit 1 is dots per inch in the JFIF header; the value is clamped to the 16-bit field
    // and is at least 1.
    ci.density_unit = 1;
    ci.X_density = static_cast<UINT16>(std::clamp(density, 1, 65535));
    ci.Y_density = ci.X_density;
    jpeg_set_quality(&ci, std::clamp(quality, 0, 100), TRUE);
    // Set after jpeg_set_defaults, this stores the file as one gray component, which libjpeg
    // derives from the B, G, R input rows.
    if (gray) jpeg_set_colorspace(&ci, JCS_GRAYSCALE);
    jpeg_start_compress(&ci, TRUE);
    while (ci.next_scanline < ci.image_height) {
        // libjpeg takes non-const row pointers but only reads the rows when compressing.
        JSAMPROW row = const_cast<JSAMPROW>(bgr.ScanLine(static_cast<std::int32_t>(ci.next_scanline)));
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    return true;
}

} // namespace

// A private simple colour manager is the default until SetColorManager supplies another.
TPDFJPEGImage::TPDFJPEGImage() : FOwnManager(std::make_unique<TPDFSimpleColorManager>()) {
    FManager = FOwnManager.get();
}

TPDFJPEGImage::~TPDFJPEGImage() = default;

void TPDFJPEGImage::SetColorManager(TPDFColorManager* manager) {
    // A null manager is ignored and the current one stays.
    if (manager) FManager = manager;
}

bool TPDFJPEGImage::LoadFromStream(std::string_view bytes) {
    FBitmap.SetSize(0, 0);
    FDecoded = false;
    // The bytes are copied into FData, which outlives every job that reads from it, since
    // jpeg_mem_src only borrows them.
    FData.assign(bytes.data(), bytes.size());
    FWidth = FHeight = FComponents = 0;
    FAdobe = false;
    auto job = std::make_unique<TDecodeJob>();
    ArmErrors(*job);
    const bool ok = ReadHeader(*job, FData);
    if (ok) {
        FWidth = static_cast<std::int32_t>(job->Info.image_width);
        FHeight = static_cast<std::int32_t>(job->Info.image_height);
        FComponents = job->Info.num_components;
        FAdobe = job->Info.saw_Adobe_marker != FALSE;
        ProgressiveEncoding = job->Info.progressive_mode != FALSE;
        // GrayScale only ever turns on here: a gray file sets it, and a colour file leaves
        // whatever the caller set.
        GrayScale = GrayScale || job->Info.jpeg_color_space == JCS_GRAYSCALE;
    }
    // The object is destroyed only when jpeg_create_decompress ran; a failure inside that call
    // leaves Created false.
    if (job->Created) jpeg_destroy_decompress(&job->Info);
    return ok;
}

void TPDFJPEGImage::Decode() {
    if (FDecoded) return;
    if (FData.empty()) throw EJPEGError("No JPEG data");
    auto job = std::make_unique<TDecodeJob>();
    ArmErrors(*job);
    std::string message;
    bool ok = false;
    try {
        ok = ReadHeader(*job, FData);
        if (ok) {
            // Checks the full header size before any scaled output is asked for.
            CheckSize(job->Info.image_width, job->Info.image_height);
            TDecodeRequest rq;
            rq.Scale = Scale;
            rq.Smoothing = Smoothing;
            rq.Gray = GrayScale;
            rq.Quantise = PixelFormat == TJPEGPixelFormat::Bit8;
            rq.Fast = Performance == TJPEGPerformance::BestSpeed;
            // Example: with Inverted set, FollowAdobeMarker on and no Adobe marker, samples are
            // read as stored; with FollowAdobeMarker off, every four-component file is inverted.
            rq.Inverted = Inverted && (!FollowAdobeMarker || job->Info.saw_Adobe_marker);
            rq.Manager = FManager;
            ok = DecodeBody(*job, rq, FBitmap);
        }
        if (!ok) message = job->Error.Message;
    } catch (...) {
        if (job->Created) jpeg_destroy_decompress(&job->Info);
        FBitmap.SetSize(0, 0);
        throw;
    }
    if (job->Created) jpeg_destroy_decompress(&job->Info);
    if (!ok) {
        FBitmap.SetSize(0, 0);
        // Message is empty when jpeg_read_header returned without a fatal error, so the header
        // text is used.
        throw EJPEGError(message.empty() ? "JPEG header not readable" : "JPEG error: " + message);
    }
    FDecoded = true;
}

const TPDFBitmap& TPDFJPEGImage::DecodeInverted() {
    // Clearing FDecoded makes Decode run again instead of returning the kept bitmap.
    FDecoded = false;
    FBitmap.SetSize(0, 0);
    Inverted = true;
    Decode();
    return FBitmap;
}

const TPDFBitmap& TPDFJPEGImage::Bitmap() {
    if (!FDecoded && !FData.empty()) Decode();
    return FBitmap;
}

TPDFBitmap TPDFJPEGImage::TakeBitmap() {
    Bitmap();
    // Marks the bitmap as gone, so a later Bitmap() decodes again from the kept bytes.
    FDecoded = false;
    return std::move(FBitmap);
}

void TPDFJPEGImage::Assign(const TPDFBitmap& bitmap) {
    // Dropping the compressed bytes makes SaveToStream encode this bitmap instead of returning the
    // old file.
    FData.clear();
    FBitmap = bitmap;
    FDecoded = true;
    FWidth = bitmap.Width();
    FHeight = bitmap.Height();
    FComponents = 3;
    FAdobe = false;
}

std::string TPDFJPEGImage::Encode() const {
    // The encoder takes 24-bit B, G, R rows; other depths go through their palette.
    TPDFBitmap converted;
    const TPDFBitmap* src = &FBitmap;
    // Palette and 1-bit bitmaps are expanded pixel by pixel through PixelRGB.
    if (FBitmap.BitsPerPixel() != 24) {
        converted.SetSize(FBitmap.Width(), FBitmap.Height(), 24);
        for (std::int32_t y = 0; y < FBitmap.Height(); ++y)
            for (std::int32_t x = 0; x < FBitmap.Width(); ++x)
                converted.SetPixelRGB(x, y, FBitmap.PixelRGB(x, y));
        src = &converted;
    }
    auto job = std::make_unique<TEncodeJob>();
    job->Info.err = jpeg_std_error(&job->Error.Public);
    job->Error.Public.error_exit = ErrorExit;
    job->Error.Public.output_message = QuietOutput;
    const bool ok = EncodeBody(*job, *src, Quality, Density, GrayScale);
    std::string out;
    // Only a completed encode is copied; after a jump out of libjpeg, Buffer is still freed but
    // its contents are not used.
    if (ok && job->Buffer) out.assign(reinterpret_cast<const char*>(job->Buffer), job->Size);
    const std::string message = job->Error.Message;
    if (job->Created) jpeg_destroy_compress(&job->Info);
    // jpeg_mem_dest's buffer is freed after the compressor is destroyed, on success and failure
    // alike.
    std::free(job->Buffer);
    if (!ok) throw EJPEGError("JPEG encoding failed: " + message);
    return out;
}

std::string TPDFJPEGImage::SaveToStream() {
    // Kept bytes go out unchanged, so Quality and Density apply only to a bitmap set by Assign.
    if (!FData.empty()) return FData;
    if (FBitmap.Empty()) throw EJPEGError("No image to encode");
    return Encode();
}

int TPDFJPEGImage::ScaleFor(std::int32_t width, std::int32_t height, double wantedWidth,
                            double wantedHeight) {
    // Rounding lets 450.00000000000006 count as 450, so a 900-pixel side still reaches scale 1:
    // ceil(900 / 2) = 450 is not below 450.
    wantedWidth = WholeIfNear(wantedWidth);
    wantedHeight = WholeIfNear(wantedHeight);
    int scale = 0;
    while (scale < 3) {
        // Tests the next halving, since 2 << scale is 2^(scale + 1). Example: width 1000 with 300
        // wanted gives 500 >= 300, so scale becomes 1; a quarter gives 250 < 300, so it stops at
        // 1.
        const double w = std::ceil(width / double(2 << scale));
        const double h = std::ceil(height / double(2 << scale));
        if (w < wantedWidth || h < wantedHeight) break;
        ++scale;
    }
    return scale;
}

} // namespace corvane
