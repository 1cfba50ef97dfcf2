#include "platform/VarnelPDFLibraryTIFFPage.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

// A growable in-memory file for libtiff's client procedures.
struct MemoryFile {
    std::string Data;
    toff_t Pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0 || f->Pos >= f->Data.size()) return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), f->Data.size() - f->Pos);
    std::memcpy(buf, f->Data.data() + f->Pos, n);
    f->Pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0) return -1;
    std::size_t end = f->Pos + static_cast<std::size_t>(size);
    if (end > f->Data.size()) f->Data.resize(end);
    std::memcpy(f->Data.data() + f->Pos, buf, static_cast<std::size_t>(size));
    f->Pos = end;
    return size;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->Pos : (whence == SEEK_END ? f->Data.size() : 0);
    f->Pos = base + off;
    return f->Pos;
}

int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->Data.size();
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

void SilentHandler(const char*, const char*, va_list) {}

} // namespace

bool WriteTIFFPage(const TPDFBitmap& bitmap, double resolution, std::string& out, std::string* error) {
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0) {
        if (error) *error = "TIFF: the image is empty";
        return false;
    }
    TIFFErrorHandler oldError = TIFFSetErrorHandler(SilentHandler);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(SilentHandler);
    MemoryFile file;
    bool ok = false;
    if (TIFF* tif = TIFFClientOpen("page", "w", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc)) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        if (resolution > 0 && std::isfinite(resolution)) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(resolution));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(resolution));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
        ok = true;
        for (std::int32_t y = 0; y < h && ok; ++y) {
            if (bitmap.BitsPerPixel() == 24 || bitmap.BitsPerPixel() == 32) {
                const std::size_t step = static_cast<std::size_t>(bitmap.BitsPerPixel() / 8);
                const std::uint8_t* src = bitmap.ScanLine(y);
                for (std::int32_t x = 0; x < w; ++x) {
                    row[3 * x] = src[step * x + 2];
                    row[3 * x + 1] = src[step * x + 1];
                    row[3 * x + 2] = src[step * x];
                }
            } else {
                for (std::int32_t x = 0; x < w; ++x) {
                    std::uint32_t c = bitmap.PixelRGB(x, y);
                    row[3 * x] = c & 0xFF;
                    row[3 * x + 1] = (c >> 8) & 0xFF;
                    row[3 * x + 2] = (c >> 16) & 0xFF;
                }
            }
            ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
        }
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    if (!ok || file.Data.empty()) {
        if (error) *error = "TIFF: the page could not be encoded";
        return false;
    }
    out += file.Data;
    return true;
}

bool DecodeBilevelTIFF(const std::string& tiff, std::uint64_t maxPixels, std::int32_t& width,
                       std::int32_t& height, std::vector<std::uint8_t>& rows, std::int32_t& rowsRead,
                       std::string* error) {
    width = height = rowsRead = 0;
    rows.clear();
    TIFFErrorHandler oldError = TIFFSetErrorHandler(SilentHandler);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(SilentHandler);
    MemoryFile file;
    file.Data = tiff;
    std::string message;
    bool ok = false;
    // "m" keeps libtiff from mapping: the data is ours and read through the procedures.
    if (TIFF* tif = TIFFClientOpen("strip", "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc)) {
        std::uint32_t w = 0, h = 0;
        std::uint16_t bps = 1, spp = 1;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        if (w == 0 || h == 0 || bps != 1 || spp != 1) {
            message = "TIFF: not a bilevel image";
        } else if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu || std::uint64_t(w) * h > maxPixels) {
            message = "TIFF: the image is too large";
        } else {
            const std::size_t rowBytes = (std::size_t(w) + 7) / 8;
            const tmsize_t scan = TIFFScanlineSize(tif);
            if (scan <= 0 || std::size_t(scan) < rowBytes) {
                message = "TIFF: unexpected row size";
            } else {
                std::vector<std::uint8_t> line(static_cast<std::size_t>(scan));
                rows.assign(rowBytes * h, 0);
                width = static_cast<std::int32_t>(w);
                height = static_cast<std::int32_t>(h);
                ok = true;
                for (std::uint32_t y = 0; y < h; ++y) {
                    if (TIFFReadScanline(tif, line.data(), y, 0) != 1) {
                        ok = false;
                        message = "TIFF: damaged data in row " + std::to_string(y);
                        break;
                    }
                    std::memcpy(rows.data() + rowBytes * y, line.data(), rowBytes);
                    ++rowsRead;
                }
            }
        }
        TIFFClose(tif);
    } else {
        message = "TIFF: not readable";
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    if (!ok && error) *error = message;
    return ok;
}

} // namespace corvane
