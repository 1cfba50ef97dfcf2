// Type 1, CFF and OpenType-CFF programs: load, then draw a spread of glyph keys.
// The first byte chooses the program kind and whether /Length values are given (taken
// from the next bytes); the rest is the program.
#include "fonts/VarnelPDFLibraryType1.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane;

namespace {

// Counts every point-producing path call so that two draws of one glyph can be compared. Painting,
// images and path boundaries are ignored.
class TNullCanvas : public TPDFGenericCanvas {
public:
    long Points = 0;
    void NewPath() override {}
    void MoveTo(double, double) override { ++Points; }
    void LineTo(double, double) override { ++Points; }
    void CurveTo(double, double, double, double, double, double) override { ++Points; }
    void QuadCurveTo(double, double, double, double) override { ++Points; }
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawImagePoints(const TPDFBitmap&, double, double, double, double, double, double) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Five header bytes (flags plus two 16-bit lengths) and at least two program bytes are needed.
    // Inputs over 256 KiB are skipped to keep runs short.
    if (size < 7 || size > (256u << 10)) return 0;
    const TPDFFontProgram kinds[] = {TPDFFontProgram::Type1, TPDFFontProgram::CFF, TPDFFontProgram::OpenTypeCFF,
                                     TPDFFontProgram::Type1};
    // The low two bits pick the kind, and 3 maps to Type1 again so every byte value indexes the
    // array. For example, 0x06 gives OpenTypeCFF, and its bit 4 makes the lengths be read.
    const TPDFFontProgram kind = kinds[data[0] & 3];
    long l1 = 0, l2 = 0;
    if (data[0] & 4) {
        // The lengths are big-endian 16-bit values: bytes 0x01 0x00 give 256. When bit 4 is clear,
        // the lengths stay 0 but bytes 1 to 4 are still left out of the program.
        l1 = (data[1] << 8) | data[2];
        l2 = (data[3] << 8) | data[4];
    }
    std::string program(reinterpret_cast<const char*>(data + 5), size - 5);
    auto producer = CreateType1Producer(kind, std::move(program), l1, l2, 0);
    if (!producer) return 0;
    auto* decoder = dynamic_cast<TPDFType1Decoder*>(producer.get());
    // Every producer this factory returns is expected to be a TPDFType1Decoder; the trap turns any
    // other type into a crash the fuzzer reports.
    if (!decoder) __builtin_trap();
    TNullCanvas canvas;
    std::array<std::string, 256> names;
    if (producer->BuiltInEncoding(names))
        for (int c = 0; c < 256; c += 7) producer->DrawGlyph(0, 0, names[c], TPDFMatrix{}, canvas);
    const int count = decoder->GlyphCount();
    // At most 64 glyphs, each reached three ways: by GID at 1/100 scale, by CID, and by its own
    // name.
    for (int g = 0; g < count && g < 64; ++g) {
        producer->DrawGlyph(0, 0, "GID:" + std::to_string(g), TPDFMatrix{0.01, 0, 0, 0.01, 0, 0}, canvas);
        producer->DrawGlyph(0, 0, "CID:" + std::to_string(g), TPDFMatrix{}, canvas);
        producer->DrawGlyph(0, 0, decoder->GlyphNameAt(g), TPDFMatrix{}, canvas);
    }
    // A cached shape replays the same outline.
    if (count > 0) {
        // Fresh canvases start at zero points, so the second draw of GID:0, which may come from
        // the cache, must add the same count.
        TNullCanvas a, b;
        producer->DrawGlyph(0, 0, "GID:0", TPDFMatrix{}, a);
        producer->DrawGlyph(0, 0, "GID:0", TPDFMatrix{}, b);
        if (a.Points != b.Points) __builtin_trap();
    }
    return 0;
}
