#include "filters/VarnelPDFLibraryFlate.h"

#include "objects/VarnelPDFLibraryExtra.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace corvane {

namespace {

// zlib counts in uInt; larger spans go through in pieces.
constexpr std::size_t kMaxZlibChunk = std::size_t(1) << 30;

// Hands zlib the next piece of input once it has used the last.
void FeedInput(z_stream& z, const Bytef*& in, std::size_t& inLeft) {
    if (z.avail_in != 0 || inLeft == 0) return;
    const std::size_t n = std::min(inLeft, kMaxZlibChunk);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    in += n;
    inLeft -= n;
}

std::uint8_t* Bytes(std::string& s) {
    return reinterpret_cast<std::uint8_t*>(s.data());
}

// Hands zlib the next piece of input (when it has used up the last) and the free room of
// out after done, each at most kMaxZlibChunk (zlib counts in 32 bits); answers the room.
std::size_t NextChunks(z_stream& z, const Bytef*& in, std::size_t& inLeft, std::string& out, std::size_t done) {
    if (z.avail_in == 0 && inLeft > 0) {
        std::size_t n = std::min(inLeft, kMaxZlibChunk);
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        in += n;
        inLeft -= n;
    }
    const std::size_t room = std::min(out.size() - done, kMaxZlibChunk);
    z.next_out = Bytes(out) + done;
    z.avail_out = static_cast<uInt>(room);
    return room;
}

// Appends from to to, a megabyte at a time, handing the whole pages of from that are copied back
// to the system as it goes: the caller frees from right after, and the two are not resident at
// once (for a large content stream, megabytes at the page's peak). from's bytes are not to be
// read afterwards (released pages read as zeros).
void AppendReleasing(std::string& to, std::string& from) {
    constexpr std::size_t Step = std::size_t(1) << 20;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uintptr_t page = pageSize > 0 ? static_cast<std::uintptr_t>(pageSize) : 4096;
    const auto base = reinterpret_cast<std::uintptr_t>(from.data());
    std::uintptr_t released = (base + page - 1) / page * page; // the allocator's own words lie before
    for (std::size_t at = 0; at < from.size();) {
        const std::size_t n = std::min(Step, from.size() - at);
        to.append(from.data() + at, n);
        at += n;
        const std::uintptr_t end = (base + at) / page * page; // never the page of the final zero byte
        if (end > released && ::madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED) == 0)
            released = end;
    }
}

} // namespace

std::size_t DecodedSizeCap(std::size_t maxOutput) {
    return std::min(maxOutput, PDFLimits().MaxDecodedStreamBytes);
}

namespace {

// windowBits as inflateInit2 takes it: 15 for the zlib format, -15 for raw deflate data.
// headerRejected: nothing came out because the data did not start as that format says.
std::string InflateAs(std::string_view data, std::size_t maxOutput, int windowBits, bool& headerRejected,
                      std::size_t expected) {
    headerRejected = false;
    const std::size_t cap = DecodedSizeCap(maxOutput);
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return {};

    // First guess: four times the input (typical content streams inflate by three to
    // five), at least 8192. Past it the output goes on in pieces, each as large as all before
    // it (a bomb costs amortised linear time), joined once at the end: growing one buffer by
    // doubling held the old and the new buffer, three times the first guess, while copying,
    // and kept the doubled buffer after.
    std::size_t first = data.size() <= SIZE_MAX / 4 ? data.size() * 4 : data.size();
    if (first < 8192) first = 8192;
    // A size the caller expects, one byte over so that the stream's end is read without
    // growing; never more than deflate's largest ratio (about 1032 to 1) allows the input,
    // so a claimed size cannot make a small stream take much memory.
    constexpr std::size_t MaxRatio = 1040;
    if (expected > 0 && expected < SIZE_MAX && data.size() <= (SIZE_MAX - 64) / MaxRatio)
        first = std::max<std::size_t>(std::min(expected + 1, data.size() * MaxRatio + 64), 64);
    std::string out;
    out.resize(std::min(first, cap));

    struct TPiece {
        std::unique_ptr<char[]> Bytes;
        std::size_t Used = 0;
    };
    std::vector<TPiece> pieces; // past out, not zero-filled: only what inflates is touched
    char* window = out.data();
    std::size_t windowSize = out.size();
    std::size_t windowDone = 0;

    const auto* in = reinterpret_cast<const Bytef*>(data.data());
    std::size_t inLeft = data.size();
    std::size_t done = 0;
    bool failed = false;
    for (;;) {
        if (windowDone == windowSize) {
            if (done >= cap) break; // cap reached: keep what fits
            const std::size_t next = std::min(std::max<std::size_t>(done, 65536), cap - done);
            pieces.push_back({std::unique_ptr<char[]>(new char[next]), 0});
            window = pieces.back().Bytes.get();
            windowSize = next;
            windowDone = 0;
        }
        FeedInput(z, in, inLeft);
        const std::size_t room = std::min(windowSize - windowDone, kMaxZlibChunk);
        z.next_out = reinterpret_cast<Bytef*>(window + windowDone);
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = room - z.avail_out;
        windowDone += produced;
        done += produced;
        if (!pieces.empty()) pieces.back().Used = windowDone;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) {
            // No progress was possible: either the input ran out (truncated stream) or
            // the output is full, which the top of the loop handles.
            if (z.avail_out == 0) continue;
            if (z.avail_in == 0 && inLeft > 0) continue;
            break;
        }
        if (rc == Z_DATA_ERROR && done == 0 && z.total_in <= 2) headerRejected = true;
        // A data error keeps what came before it; at the very end that is a bad checksum
        // after all the data.
        if (rc == Z_STREAM_END || rc == Z_NEED_DICT || rc == Z_DATA_ERROR) break;
        failed = true; // stream, memory or version error
        break;
    }
    inflateEnd(&z);
    if (failed) return {};
    if (pieces.empty()) {
        out.resize(done);
        return out;
    }
    std::string joined;
    joined.reserve(done);
    AppendReleasing(joined, out);
    std::string().swap(out);
    for (TPiece& piece : pieces) {
        joined.append(piece.Bytes.get(), piece.Used);
        piece.Bytes.reset();
    }
    return joined;
}

} // namespace

std::string InflateBytes(std::string_view data, std::size_t maxOutput, std::size_t expected) {
    bool headerRejected = false;
    if (expected > 0 && data.size() > 2) {
        // Image samples: a well-formed zlib header without a preset dictionary is stepped over
        // and the deflate data inflated raw, which skips the Adler-32 sum of megabytes of
        // samples. What comes out is the same: a bad sum only ever ended the data where it was.
        const auto cmf = static_cast<unsigned char>(data[0]), flg = static_cast<unsigned char>(data[1]);
        if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0)
            return InflateAs(data.substr(2), maxOutput, -MAX_WBITS, headerRejected, expected);
    }
    std::string out = InflateAs(data, maxOutput, MAX_WBITS, headerRejected, expected);
    // Some writers store raw deflate data without the zlib header.
    if (headerRejected) out = InflateAs(data, maxOutput, -MAX_WBITS, headerRejected, expected);
    return out;
}

namespace {

// One inflation into out; headerRejected as for InflateAs. Answers the bytes written.
std::size_t InflateIntoAs(std::string_view data, std::uint8_t* out, std::size_t size, int windowBits,
                          bool& headerRejected) {
    headerRejected = false;
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return 0;
    const auto* in = reinterpret_cast<const Bytef*>(data.data());
    std::size_t inLeft = data.size();
    std::size_t done = 0;
    while (done < size) {
        FeedInput(z, in, inLeft);
        const std::size_t room = std::min(size - done, kMaxZlibChunk);
        z.next_out = out + done;
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        done += room - z.avail_out;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && (z.avail_out == 0 || (z.avail_in == 0 && inLeft > 0))) continue;
        if (rc == Z_DATA_ERROR && done == 0 && z.total_in <= 2) headerRejected = true;
        if (rc != Z_STREAM_END && rc != Z_NEED_DICT && rc != Z_DATA_ERROR && rc != Z_BUF_ERROR)
            done = 0; // stream, memory or version error: nothing, as InflateBytes
        break;
    }
    inflateEnd(&z);
    return done;
}

} // namespace

std::size_t InflateInto(std::string_view data, std::uint8_t* out, std::size_t size) {
    size = DecodedSizeCap(size);
    bool headerRejected = false;
    if (data.size() > 2) {
        // As InflateBytes for samples: past a well-formed zlib header the data inflates raw.
        const auto cmf = static_cast<unsigned char>(data[0]), flg = static_cast<unsigned char>(data[1]);
        if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0)
            return InflateIntoAs(data.substr(2), out, size, -MAX_WBITS, headerRejected);
    }
    const std::size_t done = InflateIntoAs(data, out, size, MAX_WBITS, headerRejected);
    if (headerRejected) return InflateIntoAs(data, out, size, -MAX_WBITS, headerRejected);
    return done;
}

std::uint32_t Crc32(std::string_view data, std::uint32_t crc) {
    uLong value = crc;
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t piece = std::min<std::size_t>(data.size() - done, kMaxZlibChunk);
        value = crc32(value, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<std::uint32_t>(value);
}

std::string DeflateBytes(std::string_view data, int level) {
    z_stream z{};
    if (level < -1 || level > 9) level = Z_DEFAULT_COMPRESSION;
    if (deflateInit(&z, level) != Z_OK) return {};
    std::string out;
    const auto* in = reinterpret_cast<const Bytef*>(data.data());
    std::size_t inLeft = data.size();
    std::size_t done = 0;
    const std::size_t bound =
        data.size() < kMaxZlibChunk ? deflateBound(&z, static_cast<uLong>(data.size())) : 0;
    out.resize(std::max<std::size_t>(bound, 4096));
    int rc = Z_OK;
    for (;;) {
        if (done == out.size()) out.resize(out.size() * 2);
        const std::size_t room = NextChunks(z, in, inLeft, out, done);
        rc = deflate(&z, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        done += room - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    out.resize(done);
    return out;
}

namespace {

struct TPredictorShape {
    std::size_t Colors = 1;
    std::size_t Bpc = 8;
    std::size_t Columns = 1;
    std::size_t Bpp = 1;      // whole bytes per pixel, at least 1
    std::size_t RowBytes = 0; // R
    bool RowTooLong = false;  // R does not fit in size_t
};

TPredictorShape ShapeOf(const TPDFFlateParms& p) {
    TPredictorShape s;
    // Zero or negative values would divide by zero or size buffers negatively.
    s.Colors = p.Colors >= 1 ? static_cast<std::size_t>(p.Colors) : 1;
    const int bpc = p.BitsPerComponent;
    s.Bpc = (bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16) ? static_cast<std::size_t>(bpc) : 8;
    const std::size_t columns = p.Columns >= 1 ? static_cast<std::size_t>(p.Columns) : 1;
    s.Columns = columns;
    const std::size_t pixelBits = s.Colors * s.Bpc; // below 2^36
    s.Bpp = std::max<std::size_t>(1, (pixelBits + 7) / 8);
    std::size_t rowBits = 0;
    if (__builtin_mul_overflow(pixelBits, columns, &rowBits) || rowBits > SIZE_MAX - 7) {
        s.RowTooLong = true;
        s.RowBytes = SIZE_MAX;
    } else {
        s.RowBytes = (rowBits + 7) / 8;
    }
    return s;
}

std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// One PNG row in place; prev is the decoded row above or nullptr for the first row.
void UndoPngRow(int type, std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
    switch (type) {
    case 1:
        for (std::size_t i = bpp; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - bpp]);
        break;
    case 2:
        if (prev)
            for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned left = i >= bpp ? cur[i - bpp] : 0;
            const unsigned up = prev ? prev[i] : 0;
            cur[i] = static_cast<std::uint8_t>(cur[i] + ((left + up) >> 1));
        }
        break;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const int left = i >= bpp ? cur[i - bpp] : 0;
            const int up = prev ? prev[i] : 0;
            const int upLeft = prev && i >= bpp ? prev[i - bpp] : 0;
            cur[i] = static_cast<std::uint8_t>(cur[i] + Paeth(left, up, upLeft));
        }
        break;
    default: // 0 and unknown types: as they are
        break;
    }
}

// TIFF horizontal differencing, one row of n bytes (possibly cut short by the cap).
void UndoTiffRow(std::uint8_t* row, std::size_t n, const TPredictorShape& s, std::vector<unsigned>& running) {
    const std::size_t colors = s.Colors;
    if (s.Bpc == 8) {
        for (std::size_t i = colors; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
        return;
    }
    if (s.Bpc == 16) {
        const std::size_t samples = n / 2;
        for (std::size_t i = colors; i < samples; ++i) {
            const unsigned left = (unsigned(row[2 * (i - colors)]) << 8) | row[2 * (i - colors) + 1];
            const unsigned here = (unsigned(row[2 * i]) << 8) | row[2 * i + 1];
            const unsigned v = (here + left) & 0xFFFF;
            row[2 * i] = static_cast<std::uint8_t>(v >> 8);
            row[2 * i + 1] = static_cast<std::uint8_t>(v);
        }
        return;
    }
    // 1, 2 or 4 bits, packed most significant first.
    const std::size_t bpc = s.Bpc;
    const unsigned mask = (1u << bpc) - 1;
    // Padding bits at the end of the row are not samples.
    const std::size_t samples = std::min(n * 8 / bpc, s.Colors * s.Columns);
    const std::size_t kept = std::min(colors, samples);
    running.assign(kept, 0);
    std::size_t c = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t bit = i * bpc;
        const std::size_t byte = bit / 8;
        const unsigned shift = static_cast<unsigned>(8 - bpc - bit % 8);
        const unsigned v = ((row[byte] >> shift) + running[c]) & mask;
        row[byte] = static_cast<std::uint8_t>((row[byte] & ~(mask << shift)) | (v << shift));
        running[c] = v;
        if (++c == kept) c = 0;
    }
}

} // namespace

std::string UndoPredictor(std::string data, const TPDFFlateParms& parms, std::size_t maxOutput) {
    const std::size_t cap = DecodedSizeCap(maxOutput);
    if (parms.Predictor < 2 || data.empty()) {
        if (data.size() > cap) data.resize(cap);
        return data;
    }
    const TPredictorShape s = ShapeOf(parms);
    const bool png = parms.Predictor >= 10;
    const std::size_t rowBytes = s.RowBytes;
    const std::size_t stride = png ? (rowBytes == SIZE_MAX ? SIZE_MAX : rowBytes + 1) : rowBytes;
    const std::size_t rows = data.size() / stride + (data.size() % stride ? 1 : 0);
    // The short last row is completed with zeros, unless what is missing is more than all
    // the data: a row far longer than the stream (a hostile /Columns) would otherwise turn
    // a few bytes into the whole decoded-size bound. Then the row keeps what it has.
    const std::size_t tag = png ? 1 : 0;
    const std::size_t lastAvail = data.size() - (rows - 1) * stride - tag; // bytes of the last row present
    const std::size_t shortfall = rowBytes - std::min(rowBytes, lastAvail);
    std::size_t total = 0;
    if (shortfall > data.size()) {
        total = (rows - 1) * rowBytes + lastAvail; // below data.size()
    } else if (s.RowTooLong || __builtin_mul_overflow(rows, rowBytes, &total)) {
        total = SIZE_MAX;
    }
    const std::size_t outSize = std::min(total, cap);

    if (!png) {
        // Rows carry no tag byte: work in place, the short last row completed with zeros.
        data.resize(outSize);
        if (parms.Predictor == 2) {
            std::vector<unsigned> running;
            auto* p = reinterpret_cast<std::uint8_t*>(data.data());
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t start = r * rowBytes;
                if (start >= outSize) break;
                UndoTiffRow(p + start, std::min(rowBytes, outSize - start), s, running);
            }
        }
        return data;
    }

    // In place: row r moves down from r * (R + 1) + 1 to r * R, so it only overwrites bytes
    // already read, and the row above is decoded before it is needed. Only a short last row
    // completed with zeros can make the output longer than the data.
    const std::size_t inSize = data.size();
    if (outSize > inSize) data.resize(outSize);
    auto* p = reinterpret_cast<std::uint8_t*>(data.data());
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t outStart = r * rowBytes;
        if (outStart >= outSize) break;
        const std::size_t n = std::min(rowBytes, outSize - outStart);
        const std::size_t inStart = r * stride;
        const std::size_t avail = inSize - inStart; // at least 1: rows counts only started rows
        const int type = p[inStart];
        const std::size_t copied = std::min(n, avail - 1);
        std::memmove(p + outStart, p + inStart + 1, copied);
        if (copied < n) std::memset(p + outStart + copied, 0, n - copied);
        UndoPngRow(type, p + outStart, r ? p + outStart - rowBytes : nullptr, n, s.Bpp);
    }
    data.resize(outSize);
    return data;
}

std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms, std::size_t maxOutput) {
    return UndoPredictor(InflateBytes(data, maxOutput), parms, maxOutput);
}

} // namespace corvane
