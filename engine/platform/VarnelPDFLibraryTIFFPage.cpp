/*
 * Encodes a bitmap as an in-memory TIFF and decodes bilevel TIFF images held in memory, reaching
 * libtiff only through the function pointers that Tiff binds on first use. Both entry points first
 * build a TQuietTiff, which loads the library and silences its handlers for the call, then open a
 * TIFF over a MemoryFile through the read, write, seek and size procedures. Encoding builds the
 * whole file in MemoryFile::Data before appending it to the caller's string; decoding reads from a
 * copy of the caller's bytes.
 */
#include "platform/VarnelPDFLibraryTIFFPage.h"

#include "platform/VarnelPDFLibrarySharedLibrary.h"

// Only the types and constants: the functions come from libtiff loaded on first use (TIFF
// output and the second fax route are rare; libtiff brings half a dozen codec libraries along).
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

struct TTIFFFunctions {
    decltype(&::TIFFClientOpen) ClientOpen = nullptr;
    decltype(&::TIFFClose) Close = nullptr;
    decltype(&::TIFFSetField) SetField = nullptr;
    decltype(&::TIFFGetField) GetField = nullptr;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted = nullptr;
    decltype(&::TIFFDefaultStripSize) DefaultStripSize = nullptr;
    decltype(&::TIFFScanlineSize) ScanlineSize = nullptr;
    decltype(&::TIFFReadScanline) ReadScanline = nullptr;
    decltype(&::TIFFWriteScanline) WriteScanline = nullptr;
    decltype(&::TIFFSetErrorHandler) SetErrorHandler = nullptr;
    decltype(&::TIFFSetWarningHandler) SetWarningHandler = nullptr;
};

// The loaded functions; nullptr (with the reason in error) when libtiff is not there.
const TTIFFFunctions* Tiff(std::string* error) {
    // Function-local statics: the binding lambda runs at most once per process, and after a
    // failure every call returns nullptr with the same reason.
    static TPDFSharedLibrary library("libtiff.so.6", "TIFF support (libtiff)");
    static TTIFFFunctions f;
    const bool loaded = library.Load(
        [](TPDFSharedLibrary& l) {
            // The chain stops at the first missing function, whose name Symbol keeps for the
            // error.
            return l.Bind(f.ClientOpen, "TIFFClientOpen") && l.Bind(f.Close, "TIFFClose") &&
                   l.Bind(f.SetField, "TIFFSetField") && l.Bind(f.GetField, "TIFFGetField") &&
                   l.Bind(f.GetFieldDefaulted, "TIFFGetFieldDefaulted") &&
                   l.Bind(f.DefaultStripSize, "TIFFDefaultStripSize") &&
                   l.Bind(f.ScanlineSize, "TIFFScanlineSize") && l.Bind(f.ReadScanline, "TIFFReadScanline") &&
                   l.Bind(f.WriteScanline, "TIFFWriteScanline") &&
                   l.Bind(f.SetErrorHandler, "TIFFSetErrorHandler") &&
                   l.Bind(f.SetWarningHandler, "TIFFSetWarningHandler");
        },
        error);
    return loaded ? &f : nullptr;
}

// A growable in-memory file for libtiff's client procedures.
struct MemoryFile {
    std::string Data;
    toff_t Pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    // At or past the end, and for a negative size, zero bytes are returned, which libtiff reads as
    // end of data.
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
    // Writing past the end grows Data; a gap left by seeking beyond the end is zero-filled by
    // resize.
    if (end > f->Data.size()) f->Data.resize(end);
    std::memcpy(f->Data.data() + f->Pos, buf, static_cast<std::size_t>(size));
    f->Pos = end;
    return size;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    // SEEK_SET and any other whence count from 0; the new offset is returned.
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
// Returning 0 says the file cannot be mapped, so every read goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

void SilentHandler(const char*, const char*, va_list) {}

// libtiff loaded, its messages silenced while this lives (its handlers are process-wide).
struct TQuietTiff {
    std::string Unavailable;
    // Members initialise in declaration order: Unavailable exists before Tiff writes into it, and
    // Lib is set before the handler members test it.
    const TTIFFFunctions* Lib = Tiff(&Unavailable);
    TIFFErrorHandler OldError = Lib ? Lib->SetErrorHandler(SilentHandler) : nullptr;
    TIFFErrorHandler OldWarning = Lib ? Lib->SetWarningHandler(SilentHandler) : nullptr;

    TQuietTiff() = default;
    TQuietTiff(const TQuietTiff&) = delete;
    TQuietTiff& operator=(const TQuietTiff&) = delete;
    ~TQuietTiff() {
        if (!Lib) return;
        Lib->SetErrorHandler(OldError);
        Lib->SetWarningHandler(OldWarning);
    }
};

} // namespace

bool WriteTIFFPage(const TPDFBitmap& bitmap, double resolution, std::string& out, std::string* error) {
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0) {
        if (error) *error = "TIFF: the image is empty";
        return false;
    }
    const TQuietTiff quiet;
    if (!quiet.Lib) {
        if (error) *error = "TIFF: " + quiet.Unavailable;
        return false;
    }
    const TTIFFFunctions& lib = *quiet.Lib;
    MemoryFile file;
    bool ok = false;
    if (TIFF* tif = lib.ClientOpen("page", "w", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc)) {
        lib.SetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
        lib.SetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
        // 8 bits by 3 samples is the RGB row layout filled below; the horizontal predictor stores
        // differences between neighbouring pixels, which LZW packs better on smooth images.
        lib.SetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        lib.SetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        lib.SetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        lib.SetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        lib.SetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        lib.SetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        lib.SetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // With 0, libtiff picks the rows per strip from the fields already set, so this comes
        // after them.
        lib.SetField(tif, TIFFTAG_ROWSPERSTRIP, lib.DefaultStripSize(tif, 0));
        if (resolution > 0 && std::isfinite(resolution)) {
            lib.SetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(resolution));
            lib.SetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(resolution));
            lib.SetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
        ok = true;
        for (std::int32_t y = 0; y < h && ok; ++y) {
            // For 24- and 32-bit rows the byte order is reversed: source bytes 10, 20, 30 become R
            // 30, G 20, B 10, and a 32-bit pixel's fourth byte is dropped. Other depths go through
            // PixelRGB, whose low byte is red.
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
            // Any result but 1 ends the loop with ok false.
            ok = lib.WriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
        }
        // Close flushes the last strip and writes the directory, so Data is complete only after
        // it.
        lib.Close(tif);
    }
    if (!ok || file.Data.empty()) {
        if (error) *error = "TIFF: the page could not be encoded";
        return false;
    }
    // Appended, not assigned; on failure out is left as it was.
    out += file.Data;
    return true;
}

bool DecodeBilevelTIFF(const std::string& tiff, std::uint64_t maxPixels, std::int32_t& width,
                       std::int32_t& height, std::vector<std::uint8_t>& rows, std::int32_t& rowsRead,
                       std::string* error) {
    width = height = rowsRead = 0;
    rows.clear();
    const TQuietTiff quiet;
    if (!quiet.Lib) {
        if (error) *error = "TIFF: " + quiet.Unavailable;
        return false;
    }
    const TTIFFFunctions& lib = *quiet.Lib;
    MemoryFile file;
    file.Data = tiff;
    std::string message;
    bool ok = false;
    // "m" keeps libtiff from mapping: the data is ours and read through the procedures.
    if (TIFF* tif = lib.ClientOpen("strip", "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc)) {
        std::uint32_t w = 0, h = 0;
        std::uint16_t bps = 1, spp = 1;
        lib.GetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        lib.GetField(tif, TIFFTAG_IMAGELENGTH, &h);
        // Absent tags give the TIFF defaults; width and height have none, so a missing one stays 0
        // and is refused below.
        lib.GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        lib.GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        if (w == 0 || h == 0 || bps != 1 || spp != 1) {
            message = "TIFF: not a bilevel image";
        } else if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu || std::uint64_t(w) * h > maxPixels) {
            message = "TIFF: the image is too large";
        } else {
            // Rounded up to whole bytes: a width of 10 takes 2 bytes per row.
            const std::size_t rowBytes = (std::size_t(w) + 7) / 8;
            const tmsize_t scan = lib.ScanlineSize(tif);
            // libtiff's scanline may be longer than the packed row, so the line buffer takes its
            // size and only rowBytes are copied.
            if (scan <= 0 || std::size_t(scan) < rowBytes) {
                message = "TIFF: unexpected row size";
            } else {
                std::vector<std::uint8_t> line(static_cast<std::size_t>(scan));
                // Zero-filled first, so rows after a damaged one stay 0 while rowsRead counts the
                // real ones.
                rows.assign(rowBytes * h, 0);
                width = static_cast<std::int32_t>(w);
                height = static_cast<std::int32_t>(h);
                ok = true;
                for (std::uint32_t y = 0; y < h; ++y) {
                    if (lib.ReadScanline(tif, line.data(), y, 0) != 1) {
                        ok = false;
                        message = "TIFF: damaged data in row " + std::to_string(y);
                        break;
                    }
                    std::memcpy(rows.data() + rowBytes * y, line.data(), rowBytes);
                    ++rowsRead;
                }
            }
        }
        lib.Close(tif);
    } else {
        message = "TIFF: not readable";
    }
    if (!ok && error) *error = message;
    return ok;
}

} // namespace corvane
