// Decoding speed of the Flate, LZW and ASCII85 filters, with zlib's own inflate on the same
// data as the yardstick for Flate, and the repair scan over a real and a hostile file.
//
// Figures are bytes of decoded output per second (bytes scanned for the repair scan).
#include "document/VarnelPDFLibraryRebuild.h"
#include "filters/VarnelPDFLibraryAscii85.h"
#include "filters/VarnelPDFLibraryFlate.h"
#include "filters/VarnelPDFLibraryLZW.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

using namespace corvane;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Content-stream-like text with some binary runs, deterministic.
std::string SampleText(std::size_t size) {
    // A fixed seed makes every run and every benchmark compress and decode the same bytes. About
    // one word in ten is preceded by 1 to 6 random bytes. Each word is followed by a number below
    // 1000 and a space, and resize cuts the last token so the result is exactly size bytes.
    std::mt19937 rng(11);
    static const char* words[] = {"BT ",        "/F1 9.96 Tf ", "72 712 Td ", "[(Hel)20(lo)-333(w)10(orld)]TJ ",
                                  "ET\n",       "0.5 g ",       "q ",         "Q\n",
                                  "1 0 0 1 ",   "cm ",          "re f\n",     "100 200 m 300 400 l S\n"};
    std::string s;
    while (s.size() < size) {
        if (rng() % 10 == 0)
            for (int k = rng() % 6; k >= 0; --k) s += static_cast<char>(rng());
        s += words[rng() % 12];
        s += std::to_string(rng() % 1000);
        s += ' ';
    }
    s.resize(size);
    return s;
}

std::string Zlib(const std::string& data) {
    // compressBound gives the worst-case output size. compress2 overwrites size with the actual
    // length, and resize keeps only that much.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

// zlib's inflate into a buffer already of the right size: the best zlib can do.
std::size_t ZlibInflate(const std::string& z, std::string& out) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // With the whole input present and an output buffer large enough, a single inflate call with
    // Z_FINISH decodes everything, and total_out is the count actually written.
    inflate(&s, Z_FINISH);
    const std::size_t n = s.total_out;
    inflateEnd(&s);
    return n;
}

// A plain LZW encoder (EarlyChange 1, clear when full) to make test data.
std::string LzwEncode(const std::string& data) {
    std::string out;
    std::uint64_t acc = 0;
    // acc holds the pending bits, most significant first. Codes 256 (clear) and 257 (end of data)
    // are reserved, so new entries start at 258 with 9-bit codes.
    int bits = 0, width = 9, next = 258;
    auto put = [&](int code) {
        acc = (acc << width) | static_cast<std::uint64_t>(code);
        bits += width;
        while (bits >= 8) {
            bits -= 8;
            // Emits each complete byte from the top of the pending bits; the older bits above
            // position bits are not needed again.
            out.push_back(static_cast<char>(acc >> bits));
        }
    };
    std::unordered_map<std::uint32_t, int> table; // (prefix code << 8 | byte) -> code
    put(256);
    int w = -1;
    for (unsigned char c : data) {
        if (w < 0) {
            w = c;
            continue;
        }
        // w is at most 4095, so the key fits in 20 bits.
        const std::uint32_t key = (static_cast<std::uint32_t>(w) << 8) | c;
        auto it = table.find(key);
        if (it != table.end()) {
            w = it->second;
            continue;
        }
        put(w);
        table[key] = next;
        // EarlyChange 1 means the width grows one code before the table fills it. When code 511 is
        // assigned, next + 1 == 512, so every code after it is written in 10 bits.
        if (next + 1 == (1 << width) && width < 12) ++width;
        ++next;
        // After code 4095 the table is full, so a clear is written at 12 bits and encoding
        // restarts at 9 bits with an empty table.
        if (next == 4096) {
            put(256);
            table.clear();
            next = 258;
            width = 9;
        }
        w = c;
    }
    if (w >= 0) put(w);
    // On reading the final code the decoder adds one more entry than the encoder has, so EOD has
    // to be written at the width that entry leads to: with next == 510 and width 9 it goes out in
    // 10 bits. Right after a clear (next == 258) the decoder adds no entry.
    if (next > 258 && next + 2 == (1 << width) && width < 12) ++width;
    put(257);
    // Pads the last partial byte with zero bits on the right.
    if (bits) out.push_back(static_cast<char>(acc << (8 - bits)));
    return out;
}

std::string Ascii85Encode(const std::string& data) {
    std::string out;
    std::size_t i = 0;
    // Each 4-byte group, read big-endian, becomes five base-85 digits offset from '!', most
    // significant first. An all-zero group becomes the single character 'z'.
    for (; i + 4 <= data.size(); i += 4) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(data[i + k]);
        if (v == 0) {
            out += 'z';
            continue;
        }
        char g[5];
        for (int k = 4; k >= 0; --k) {
            g[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(g, 5);
        // Breaks the line once the output has just crossed a multiple of 80: after 16
        // five-character groups the size is 80, so a newline follows. 'z' groups skip this check.
        if (out.size() % 80 < 5) out += '\n';
    }
    if (i < data.size()) {
        std::uint32_t v = 0;
        // The 1 to 3 leftover bytes are padded with zeros and produce m + 1 digits, so 2 bytes
        // give 3.
        const std::size_t m = data.size() - i;
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | (k < m ? static_cast<unsigned char>(data[i + k]) : 0);
        char g[5];
        for (int k = 4; k >= 0; --k) {
            g[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(g, m + 1);
    }
    return out + "~>";
}

const std::string& Text() {
    // 16 MiB (16 << 20 = 16 777 216 bytes), built on first use and shared by every benchmark that
    // reads the text.
    static const std::string t = SampleText(16 << 20);
    return t;
}
const std::string& TextZ() {
    static const std::string z = Zlib(Text());
    return z;
}

// Every FlateDecode stream of a long real manual, as the producer wrote it.
struct TRealStreams {
    std::vector<std::string> Raw;
    // The decoded length of each stream, in the same order as Raw; the zlib benchmark sizes its
    // output buffer from it.
    std::vector<std::size_t> Decoded;
    std::size_t Total = 0;
};
const TRealStreams& RealStreams() {
    static const TRealStreams r = [] {
        TRealStreams r;
        const std::string file = ReadFile(std::string(CORVANE_CORPUS_DIR) + "/deb-octave-doc__octave.pdf");
        TNPLRawAnalyser scan(file);
        scan.AnalyseFile();
        TPDFStructure pool;
        for (const auto& f : scan.Found()) {
            // Entries with a negative number are skipped. Only streams whose Filter name is
            // FlateDecode and that have no DecodeParms are kept, so no predictor is involved, and
            // streams that inflate to nothing are dropped.
            if (f.Number < 0) continue;
            auto* s = PDFCast<TPDFStream>(
                pool.ReadIndirectObject(file, static_cast<std::uint32_t>(f.Number), 0, f.Offset).Object);
            if (!s || s->Dictionary()->GetName("Filter") != "FlateDecode" || s->Dictionary()->GetValue("DecodeParms"))
                continue;
            const std::string out = InflateBytes(s->RawData());
            if (out.empty()) continue;
            r.Raw.push_back(s->RawData());
            r.Decoded.push_back(out.size());
            r.Total += out.size();
        }
        return r;
    }();
    return r;
}

void CheckEqual(const std::string& a, const std::string& b, const char* what) {
    // Runs before timing, so a decoder that no longer round-trips throws instead of reporting a
    // speed.
    if (a != b) throw std::runtime_error(std::string("round trip failed: ") + what);
}

} // namespace

static void BM_Flate_Ours_Text16M(benchmark::State& state) {
    CheckEqual(InflateBytes(TextZ()), Text(), "flate");
    for (auto _ : state) benchmark::DoNotOptimize(InflateBytes(TextZ()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_Flate_Ours_Text16M)->Unit(benchmark::kMillisecond);

static void BM_Flate_Zlib_Text16M(benchmark::State& state) {
    for (auto _ : state) {
        // The output string is allocated and zero-filled inside the timed loop, once per decode.
        std::string out(Text().size(), '\0');
        benchmark::DoNotOptimize(ZlibInflate(TextZ(), out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_Flate_Zlib_Text16M)->Unit(benchmark::kMillisecond);

static void BM_Flate_Ours_OctaveStreams(benchmark::State& state) {
    const auto& r = RealStreams();
    for (auto _ : state)
        for (const auto& raw : r.Raw) benchmark::DoNotOptimize(InflateBytes(raw));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.Total));
    state.counters["streams"] = static_cast<double>(r.Raw.size());
}
BENCHMARK(BM_Flate_Ours_OctaveStreams)->Unit(benchmark::kMillisecond);

static void BM_Flate_Zlib_OctaveStreams(benchmark::State& state) {
    const auto& r = RealStreams();
    for (auto _ : state)
        for (std::size_t i = 0; i < r.Raw.size(); ++i) {
            std::string out(r.Decoded[i], '\0');
            benchmark::DoNotOptimize(ZlibInflate(r.Raw[i], out));
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.Total));
}
BENCHMARK(BM_Flate_Zlib_OctaveStreams)->Unit(benchmark::kMillisecond);

static void BM_LZW_Text16M(benchmark::State& state) {
    static const std::string lzw = LzwEncode(Text());
    CheckEqual(DecodeLZW(lzw), Text(), "lzw");
    for (auto _ : state) benchmark::DoNotOptimize(DecodeLZW(lzw));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_LZW_Text16M)->Unit(benchmark::kMillisecond);

static void BM_ASCII85_Text16M(benchmark::State& state) {
    static const std::string a85 = Ascii85Encode(Text());
    CheckEqual(DecodeASCII85(a85), Text(), "ascii85");
    for (auto _ : state) benchmark::DoNotOptimize(DecodeASCII85(a85));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_ASCII85_Text16M)->Unit(benchmark::kMillisecond);

static void BM_PNGPredictor_Up_16M(benchmark::State& state) {
    TPDFFlateParms p;
    // Under the PDF predictor rules, 12 is PNG Up. Each row is one filter-type byte plus Colors ×
    // Columns = 3000 data bytes at 8 bits per component, 3001 bytes in all.
    p.Predictor = 12;
    p.Colors = 3;
    p.Columns = 1000;
    std::string rows = Text();
    // Sets the tag byte of each row to 2 (Up), at offsets 0, 3001, 6002 and so on. That gives
    // about 5591 rows in 16 MiB, with the rest of the text serving as row data.
    for (std::size_t i = 0; i < rows.size(); i += 3001) rows[i] = 2;
    for (auto _ : state) benchmark::DoNotOptimize(UndoPredictor(rows, p));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_PNGPredictor_Up_16M)->Unit(benchmark::kMillisecond);

static void BM_RepairScan_Octave(benchmark::State& state) {
    static const std::string file = ReadFile(std::string(CORVANE_CORPUS_DIR) + "/deb-octave-doc__octave.pdf");
    for (auto _ : state) {
        // A new analyser is created per iteration, so every pass scans from the start of the file.
        TNPLRawAnalyser scan(file);
        scan.AnalyseFile();
        benchmark::DoNotOptimize(scan.FoundCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_RepairScan_Octave)->Unit(benchmark::kMillisecond);

static void BM_RepairScan_Hostile100M(benchmark::State& state) {
    static const std::string file = [] {
        std::string s = "%PDF-1.4\n";
        s.reserve(100 << 20);
        while (s.size() < (100u << 20)) s += "1 0 obj\n";
        return s;
    }();
    for (auto _ : state) {
        TNPLRawAnalyser scan(file);
        scan.AnalyseFile();
        benchmark::DoNotOptimize(scan.FoundCount());
        // Set in each iteration, so the value from the last one is reported.
        state.counters["headers"] = scan.FoundCount();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_RepairScan_Hostile100M)->Unit(benchmark::kMillisecond);
