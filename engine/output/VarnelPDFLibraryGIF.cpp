/*
 * Turns a page bitmap into a GIF87a file. An octree quantizer reduces the colours to at most 256
 * leaves and averages them into a palette. A cached nearest-colour lookup then maps every pixel to
 * a palette index, and an LZW encoder packs the indices into length-prefixed sub-blocks.
 * TPDFGIFWriter::SetBitmap must run before Write, which lays out the header, image descriptor and
 * local colour table around the compressed data.
 */
#include "output/VarnelPDFLibraryGIF.h"

#include <cstdlib>

namespace corvane {

// ---------------------------------------------------------------- colour lookup

TFastColorLookup::TFastColorLookup(const std::array<TGIFPaletteEntry, 256>& palette, int count)
    : Entries(palette), Count(count < 1 ? 1 : (count > 256 ? 256 : count)), Cells(32768, -1) {
    // Seeds each cell that holds an exact palette colour with that entry; when two entries share a
    // cell, the lower index keeps it. Count has already been clamped to 1..256.
    for (int i = 0; i < Count; ++i) {
        const auto& e = Entries[static_cast<std::size_t>(i)];
        // The cell keeps the top five bits of each channel: red 200, green 100, blue 50 give (25
        // << 10) | (12 << 5) | 6 = 25990.
        std::size_t cell = (std::size_t(e.Red >> 3) << 10) | (std::size_t(e.Green >> 3) << 5) | (e.Blue >> 3);
        if (Cells[cell] < 0) Cells[cell] = static_cast<std::int16_t>(i);
    }
}

// A cell still at -1 is filled by a linear search for the smallest sum of channel differences,
// with ties going to the lower index. The answer is cached, so every later colour in the same cell
// gets the index found for the first one.
std::uint8_t TFastColorLookup::IndexOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::size_t cell = (std::size_t(r >> 3) << 10) | (std::size_t(g >> 3) << 5) | (b >> 3);
    if (Cells[cell] < 0) {
        int best = 0;
        int bestDistance = 1 << 30;
        for (int i = 0; i < Count; ++i) {
            const auto& e = Entries[static_cast<std::size_t>(i)];
            int d = std::abs(int(r) - e.Red) + std::abs(int(g) - e.Green) + std::abs(int(b) - e.Blue);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        Cells[cell] = static_cast<std::int16_t>(best);
    }
    return static_cast<std::uint8_t>(Cells[cell]);
}

// ---------------------------------------------------------------- quantizer

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : Root(std::make_unique<TOctreeNode>()), MaxColors(maxColors), ColorBits(colorBits > 8 ? 8 : colorBits) {}

TColorQuantizer::~TColorQuantizer() {
    // Deep trees free iteratively enough: depth is at most 9.
}

// Walks down one level per bit, most significant first, creating missing children. The walk stops
// early at a node that Reduce has turned into a leaf, so later colours merge into it. At level 0,
// red 200, green 100, blue 50 have top bits 1, 0, 0 and take child 4.
void TColorQuantizer::AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    TOctreeNode* node = Root.get();
    for (int level = 0; level < ColorBits && !node->Leaf; ++level) {
        int shift = 7 - level;
        int index = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
        auto& child = node->Children[static_cast<std::size_t>(index)];
        if (!child) {
            child = std::make_unique<TOctreeNode>();
            // Nodes at depth ColorBits are leaves and are counted. Shallower new nodes are pushed
            // onto the reducible list of their own depth, so the root is never on any list.
            if (level + 1 == ColorBits) {
                child->Leaf = true;
                ++Leaves;
            } else {
                child->NextReducible = Reducible[static_cast<std::size_t>(level + 1)];
                Reducible[static_cast<std::size_t>(level + 1)] = child.get();
            }
        }
        node = child.get();
    }
    ++node->PixelCount;
    node->RedSum += r;
    node->GreenSum += g;
    node->BlueSum += b;
}

// Takes the most recently added node from the deepest non-empty reducible list, folds its
// children's counts and sums into it, and makes it a leaf. Merging three leaves leaves one, so
// Leaves drops by children - 1, here 2.
void TColorQuantizer::Reduce() {
    int level = 7;
    while (level > 0 && !Reducible[static_cast<std::size_t>(level)]) --level;
    TOctreeNode* node = Reducible[static_cast<std::size_t>(level)];
    // Only index 0 can be empty here, and no node is ever listed there, so nothing is reduced.
    if (!node) return;
    Reducible[static_cast<std::size_t>(level)] = node->NextReducible;
    int children = 0;
    for (auto& child : node->Children) {
        if (!child) continue;
        node->PixelCount += child->PixelCount;
        node->RedSum += child->RedSum;
        node->GreenSum += child->GreenSum;
        node->BlueSum += child->BlueSum;
        child.reset();
        ++children;
    }
    node->Leaf = true;
    Leaves -= children - 1;
}

// Numbers the leaves that hold pixels in depth-first child order and gives each the average colour
// of its pixels; a leaf met after index 255 gets no entry.
void TColorQuantizer::BuildPalette(TOctreeNode* node, int& next) {
    if (!node) return;
    if (node->Leaf) {
        if (next < 256 && node->PixelCount > 0) {
            auto& e = Entries[static_cast<std::size_t>(next)];
            e.Red = static_cast<std::uint8_t>(node->RedSum / node->PixelCount);
            e.Green = static_cast<std::uint8_t>(node->GreenSum / node->PixelCount);
            e.Blue = static_cast<std::uint8_t>(node->BlueSum / node->PixelCount);
            node->PaletteIndex = next++;
        }
        return;
    }
    for (auto& child : node->Children) BuildPalette(child.get(), next);
}

// The first pass builds the tree and reduces after each row, so the leaf count is back to
// MaxColors before the next row starts. The second pass does not reuse the leaves: each pixel goes
// through the nearest-colour lookup over all 256 entries. The low byte of PixelRGB is taken as
// red, and the palette is stored the same way.
TPDFBitmap TColorQuantizer::Quantize(const TPDFBitmap& source) {
    const std::int32_t w = source.Width(), h = source.Height();
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t c = source.PixelRGB(x, y);
            AddColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
        while (Leaves > MaxColors) Reduce();
    }
    // Entries past the leaves stay black: they still take part in the nearest search.
    Entries.fill({});
    int next = 0;
    BuildPalette(Root.get(), next);

    // out has the same size as source, with one index byte per pixel.
    TPDFBitmap out(w, h, 8);
    for (std::size_t i = 0; i < 256; ++i)
        out.Palette[i] = std::uint32_t(Entries[i].Red) | (std::uint32_t(Entries[i].Green) << 8) |
                         (std::uint32_t(Entries[i].Blue) << 16);
    TFastColorLookup lookup(Entries, 256);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* dst = out.ScanLine(y);
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t c = source.PixelRGB(x, y);
            dst[x] = lookup.IndexOf(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    return out;
}

// ---------------------------------------------------------------- LZW

namespace {

// Open-addressing map from an LZW key (prefix code * 256 + next byte) to a code. Each cell packs
// the key above the low 12 bits that hold the code. All ones marks an empty cell, which no stored
// cell can equal because codes stay at or below 4094.
class THashTable {
public:
    static constexpr int Size = 8009;
    THashTable() : Cells(Size, 0xFFFFFFFFu) {}
    void Clear() { std::fill(Cells.begin(), Cells.end(), 0xFFFFFFFFu); }
    // The code stored for key, or -1.
    int Find(std::uint32_t key) const {
        int index = Index(key);
        while (true) {
            std::uint32_t v = Cells[static_cast<std::size_t>(index)];
            if (v == 0xFFFFFFFFu) return -1;
            if ((v >> 12) == key) return static_cast<int>(v & 0xFFF);
            index = Step(index);
        }
    }
    void Insert(std::uint32_t key, int code) {
        int index = Index(key);
        while (Cells[static_cast<std::size_t>(index)] != 0xFFFFFFFFu) index = Step(index);
        Cells[static_cast<std::size_t>(index)] = (key << 12) | static_cast<std::uint32_t>(code);
    }

private:
    static int Index(std::uint32_t key) { return static_cast<int>((key ^ (key >> 4)) % Size); }
    // Probing doubles the index modulo Size: 100 goes to 200, 5000 goes to 1991, and 0 goes to
    // 8008.
    static int Step(int index) {
        int next = index - (index == 0 ? 1 : Size - index);
        return next < 0 ? next + Size : next;
    }
    std::vector<std::uint32_t> Cells;
};

// Cuts bytes into GIF data sub-blocks of at most 255.
class TGIFStream {
public:
    explicit TGIFStream(std::string& out) : Out(out) {}
    // A full block of 255 bytes goes out at once; Flush writes any remainder with its length byte
    // first.
    void Put(std::uint8_t b) {
        Block[Count++] = static_cast<char>(b);
        if (Count == 255) Flush();
    }
    void Flush() {
        if (Count == 0) return;
        Out.push_back(static_cast<char>(Count));
        Out.append(Block, static_cast<std::size_t>(Count));
        Count = 0;
    }

private:
    std::string& Out;
    char Block[255];
    int Count = 0;
};

} // namespace

// Emits codes least significant bit first: a clear code at the start, another after each full
// table, and an end code last. With no pixels, only the clear and end codes are written.
void TGIFEncoder::Compress(std::string& out, int bitsPerPixel, const std::uint8_t* pixels,
                           std::size_t count) {
    // The minimum code size byte is at least 2. For 8-bit pixels the clear code is 256 and the end
    // code 257, the first new string gets 258, and codes start at 9 bits.
    if (bitsPerPixel < 2) bitsPerPixel = 2;
    out.push_back(static_cast<char>(bitsPerPixel));
    const int clearCode = 1 << bitsPerPixel;
    const int endCode = clearCode + 1;
    int bits = bitsPerPixel + 1;
    int maxCode = (1 << bits) - 1;
    int nextCode = clearCode + 2;
    THashTable table;
    TGIFStream stream(out);
    std::uint32_t bucket = 0;
    int bucketBits = 0;

    // The width check runs after a code is written, against the code about to be assigned. At 9
    // bits, the first code emitted while nextCode is 512 is still 9 bits wide, and the codes after
    // it are 10. The clear code goes out at the old width and then resets it; the width never
    // exceeds 12.
    auto emit = [&](int code) {
        bucket |= static_cast<std::uint32_t>(code) << bucketBits;
        bucketBits += bits;
        while (bucketBits >= 8) {
            stream.Put(static_cast<std::uint8_t>(bucket & 0xFF));
            bucket >>= 8;
            bucketBits -= 8;
        }
        if (code == clearCode) {
            bits = bitsPerPixel + 1;
            maxCode = (1 << bits) - 1;
        } else if (nextCode > maxCode) {
            ++bits;
            maxCode = bits >= 12 ? 4096 : (1 << bits) - 1;
            if (bits > 12) bits = 12;
        }
    };
    // The table is emptied and nextCode reset before the clear code is emitted, so emit sees the
    // reset state.
    auto clear = [&] {
        table.Clear();
        nextCode = clearCode + 2;
        emit(clearCode);
    };

    clear();
    if (count > 0) {
        int prefix = pixels[0];
        // prefix is the code of the longest string matched so far. A hit extends it. A miss emits
        // it, starts again from the byte and adds the extended string, unless the last usable code
        // 4094 is already taken; in that case the table is cleared instead.
        for (std::size_t i = 1; i < count; ++i) {
            int k = pixels[i];
            std::uint32_t key = static_cast<std::uint32_t>(prefix) * 256u + static_cast<std::uint32_t>(k);
            int code = table.Find(key);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            emit(prefix);
            prefix = k;
            if (nextCode > 4094) {
                clear();
            } else {
                table.Insert(key, nextCode++);
            }
        }
        emit(prefix);
    }
    emit(endCode);
    // Leftover bits go out in one last byte padded with zeros, and the zero-length block then ends
    // the data.
    if (bucketBits > 0) stream.Put(static_cast<std::uint8_t>(bucket & 0xFF));
    stream.Flush();
    out.push_back('\0');
}

// ---------------------------------------------------------------- writer

void TPDFGIFWriter::SetBitmap(const TPDFBitmap& bitmap) {
    // Keeps the indexed image and a copy of its palette; Write reads only these two.
    TColorQuantizer quantizer(256, 8);
    Image = quantizer.Quantize(bitmap);
    Entries = quantizer.Palette();
}

// Sizes go into 16-bit fields, hence the limit. The file is built apart and appended to out only
// on success, so a refused page leaves out unchanged.
bool TPDFGIFWriter::Write(std::string& out, std::string* error) const {
    const std::int32_t w = Image.Width(), h = Image.Height();
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) {
        if (error)
            *error = w <= 0 || h <= 0 ? "GIF: the image is empty"
                                      : "GIF: the page is larger than 65535 pixels on a side; "
                                        "choose a lower resolution";
        return false;
    }
    std::string file = "GIF87a";
    auto put16 = [&](int v) {
        file.push_back(static_cast<char>(v & 0xFF));
        file.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    put16(w);
    put16(h);
    // The packed field sets no global colour table. The later 0x87 sets the local-table flag with
    // size field 7, so 2^(7+1) = 256 entries, and all 256 entries are always written.
    file.push_back(0x70);
    file.push_back(0);
    file.push_back(0);
    file.push_back(0x2C);
    put16(0);
    put16(0);
    put16(w);
    put16(h);
    file.push_back(static_cast<char>(0x87));
    for (const auto& e : Entries) {
        file.push_back(static_cast<char>(e.Red));
        file.push_back(static_cast<char>(e.Green));
        file.push_back(static_cast<char>(e.Blue));
    }
    // Rows are copied out of ScanLine one at a time, so any row padding in the bitmap is dropped
    // before compression.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = Image.ScanLine(y);
        std::copy(row, row + w, pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    // Minimum code size 8 matches the 256-entry table; 0x3B then ends the file.
    TGIFEncoder().Compress(file, 8, pixels.data(), pixels.size());
    file.push_back(0x3B);
    out += file;
    return true;
}

} // namespace corvane
