// The engine's error type, its named bounds against hostile input, and the
// in-memory diagnostics list.
//
// Rule: EPDFError (and anything else) may be thrown inside the engine to end a
// piece of work; the facade catches everything, so no exception crosses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

class EPDFError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bound of TPDFLimits was crossed: ends that piece of work with a message.
class EPDFLimitExceeded : public EPDFError {
public:
    using EPDFError::EPDFError;
};

// Bounds on what a file can make the engine do. Each one is a setting; the
// defaults are the starting values. Read through PDFLimits(); tests may change them.
struct TPDFLimits {
    std::size_t MaxDecodedStreamBytes = std::size_t(512) << 20; // one stream after its filters
    std::uint64_t MaxPixels = std::uint64_t(1) << 28;          // one image or rendered page
    std::int32_t MaxPixelsPerSide = 32767;
    int MaxSaveDepth = 4096;                                   // q nesting
    std::size_t MaxOperandStack = std::size_t(1) << 20;
    int MaxRenderNesting = 32;          // forms, glyph procedures, patterns, appearances per render
    std::uint64_t MaxOperatorsPerPage = 50'000'000;
    int MaxParseNesting = 512;          // arrays and dictionaries inside one object
    int MaxPageTreeDepth = 256;
    int MaxCalculatorStack = 1000;      // PostScript calculator operand stack
    int MaxCalculatorNesting = 100;
    std::size_t MaxClipPathPoints = std::size_t(1) << 22; // clip path points kept by one canvas
    int MaxCalculatorInstructions = 1 << 16;    // compiled calculator program
    int MaxFunctionNesting = 16;                // stitching functions inside each other
    int MaxFunctionParts = 4096;                // functions built for one function tree
    int MaxFunctionSteps = 65536;               // shading samples a function may ask for
    std::uint64_t MaxSampledCornerReads = 1 << 16;          // 2^inputs x outputs per sampled evaluation
    std::size_t MaxUnpackedSamples = std::size_t(1) << 22;  // sampled-function samples kept as doubles
    int MaxPageTreeMends = 64;          // blank pages made for broken /Kids entries per page tree
    std::size_t MaxDashElements = 1024;                     // dash array entries kept (every stroke copies them)
    std::size_t MaxSavedStateBytes = std::size_t(64) << 20; // graphics states saved by q in one content stream
    int MaxGlyphShapesPerFont = 65536;  // glyph outlines cached by one font's producer
    int MaxGlyphPoints = 65536;         // points of one TrueType glyph, components included
    int MaxCompositeDepth = 8;          // nesting of TrueType composite glyphs
    int MaxGlyphComponents = 4096;      // components one TrueType glyph gathers, nested ones included
    int MaxCharstringOperators = 65536; // operators run for one Type 1/CFF glyph, subroutines included
    int MaxGlyphCommands = 65536;       // outline commands of one glyph
    int MaxCharstringNesting = 20;      // Type 1 and Type 2 subroutine calls inside each other
    int MaxRepairTrailers = 64;         // trailer dictionaries a repair scan reads, from the end of the file
    std::size_t MaxCMapRanges = std::size_t(1) << 20;       // codespace, CID and BF ranges kept by one CMap
    int MaxUseCMapDepth = 8;                                // usecmap parents followed from one CMap
    std::size_t MaxFontsPerCollection = 65536;              // font records one collection loads
    std::uint64_t MaxPatternCellBytes = std::uint64_t(64) << 20; // tiling cell bitmaps of one page render
    std::int32_t MaxPatternCellSide = 3000;                 // pixels per side of one tiling cell
    std::uint64_t MaxGradientSamples = std::uint64_t(1) << 20; // shading samples kept by one page render
};

TPDFLimits& PDFLimits();

// A warning about the input, kept as data so callers and tests can inspect it.
struct TPDFDiagnostic {
    enum class Kind { Syntax, XRef, Repair, Stream, Security, Page, Content, Font, Image, Limit };
    Kind What = Kind::Syntax;
    std::int64_t Offset = -1;   // byte offset in the file, -1 when unknown
    std::uint32_t Object = 0;   // object number, 0 when unknown
    std::string Text;
};

// One line for a person: "repair: object table rebuilt from a scan (object 4, offset 1234)".
std::string DiagnosticLine(const TPDFDiagnostic& diagnostic);

class TPDFDiagnostics {
public:
    static constexpr std::size_t MaxKept = 1000;
    void Add(TPDFDiagnostic::Kind kind, std::string text, std::int64_t offset = -1, std::uint32_t object = 0);
    const std::vector<TPDFDiagnostic>& Items() const { return List; }
    std::size_t Dropped() const { return DroppedCount; }
    std::size_t CountOf(TPDFDiagnostic::Kind kind) const;
    void Clear() {
        List.clear();
        DroppedCount = 0;
    }

private:
    std::vector<TPDFDiagnostic> List;
    std::size_t DroppedCount = 0;
};

} // namespace corvane
