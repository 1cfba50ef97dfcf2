// The content stream interpreter and its graphics state, and the page set-up that
// turns one page into drawing calls on a canvas.
//
// Contract:
// - One renderer per render request (it may render several pages; the caller runs
//   ReleasePageObjects before each further page). The caller sets the inputs
//   (PageDictionary, Resolution, CanvasMode, PageBoxIndex, Settings, the resolver and
//   stream hooks) and calls RenderPage; afterwards Bitmap(), OutputWidth, OutputHeight
//   and ErrorText hold the result.
// - RunContent interprets one content stream on a canvas under the renderer's CTM. It is
//   re-entered for forms, appearances, Type 3 glyphs and pattern cells; every re-entry
//   shares one render context that bounds the total nesting (PDFLimits().MaxRenderNesting)
//   and the operators run per page render (MaxOperatorsPerPage). Crossing either ends
//   the whole render: every content stream still running stops with the message.
// - Faults never leave RunContent: any std::exception ends that content stream and
//   becomes ErrorText ("Rendering exception: ", the message, CR LF, "Token position "
//   and the 1-based position of the last token read: the operator that failed, or the
//   operand that overflowed the stack). What was drawn stays drawn.
// - Numbers reaching the canvas are always finite: unreadable and overflowing operands
//   read as 0, a matrix step that would leave the finite range is ignored, and device
//   coordinates are kept within +-1e12.
// - Borrowed: the page dictionary and every object of the pool, the font collection, a
//   canvas handed to RunContent. Owned: the output bitmap, the colour manager and the
//   colour space objects (until ReleasePageObjects).
#pragma once

#include "canvas/VarnelPDFLibraryPicasso.h"
#include "canvas/VarnelPDFLibraryPostScriptCanvas.h"
#include "colour/VarnelPDFLibraryColorManagement.h"
#include "colour/VarnelPDFLibraryPattern.h"
#include "images/VarnelPDFLibraryImageDecoder.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryNumbers.h"
#include "objects/VarnelPDFLibraryStructure.h"
#include "platform/VarnelPDFLibraryBitmap.h"
#include "canvas/VarnelPDFLibraryGenericCanvas.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

// ---------------------------------------------------------------- tokens and operands

// Splits content text into tokens. There is no comment syntax ("%" is an ordinary
// character), strings and hexadecimal strings are single tokens, "<<" runs to the first
// ">>" without nesting, and "'", "[" and "]" stand alone. Tokens are views into the text,
// which must outlive them.
// Per byte of content: 1 white space, 2 ends an ordinary token (white space included),
// 4 starts a token that is not ordinary.
inline constexpr std::array<std::uint8_t, 256> kContentByteClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {0, 9, 10, 12, 13, 32}) t[c] = 1 | 2;
    for (unsigned char c : {'(', '/', '<', '[', ']'}) t[c] = 2;
    for (unsigned char c : {'(', '<', '[', ']', '\''}) t[c] |= 4;
    return t;
}();

class TPDFContentTokenizer {
public:
    explicit TPDFContentTokenizer(std::string_view text) : FText(text) {}

    // The next token, or an empty view at the end of the text. Ordinary tokens (numbers,
    // names, operators: nearly all) are read here; the rest out of line.
    std::string_view Next() {
        const char* const base = FText.data();
        const char* const e = base + FText.size();
        const char* p = base + FPos;
        while (p < e && (ByteClass(*p) & 1)) ++p;
        FTokenStart = static_cast<std::size_t>(p - base);
        FNumber = kNoNumber;
        if (p == e || (ByteClass(*p) & 4)) return NextSpecial(p);
        // Most operands are plain decimals: their value is gathered on the way, as the lenient
        // reader would give it (digits as an integer over a power of ten, up to 15 digits).
        const char* const start = p;
        const bool negative = *p == '-';
        p += negative;
        const char* const digitsStart = p;
        std::uint64_t digits = 0;
        while (p < e && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + static_cast<unsigned char>(*p++ - '0');
        const char* const wholeEnd = p;
        if (p < e && *p == '.') {
            ++p;
            while (p < e && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + static_cast<unsigned char>(*p++ - '0');
        }
        const char* const numberEnd = p;
        if (p == start) ++p; // the first byte belongs to the token whatever it is
        while (p < e && !(ByteClass(*p) & 2)) ++p;
        if (p == numberEnd) {
            const auto length = static_cast<std::size_t>(numberEnd - digitsStart);
            const bool point = numberEnd != wholeEnd;
            if (length > (point ? 1u : 0u) && length <= (point ? 16u : 15u)) {
                double v = static_cast<double>(digits);
                if (point) v /= kPowersOfTen[numberEnd - wholeEnd - 1];
                FNumber = negative ? -v : v;
            }
        }
        FPos = static_cast<std::size_t>(p - base);
        return std::string_view(start, static_cast<std::size_t>(p - start));
    }
    // The value of the token Next returned last when it is a plain decimal of up to 15
    // digits (what PDFLenientNumber gives for it); NaN for any other token.
    double Number() const { return FNumber; }
    // 0-based offset of the next character to read.
    std::size_t Offset() const { return FPos; }
    void SetOffset(std::size_t offset) { FPos = offset < FText.size() ? offset : FText.size(); }
    // 1-based position of the first character of the token Next returned last.
    std::size_t TokenPosition() const { return FTokenStart + 1; }
    std::string_view Text() const { return FText; }

private:
    static std::uint8_t ByteClass(char c) { return kContentByteClasses[static_cast<unsigned char>(c)]; }
    // The end of the text (an empty view), or the token that starts at p with one of ( < [ ] '.
    std::string_view NextSpecial(const char* p);

    static constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
    static constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

    std::string_view FText;
    std::size_t FPos = 0;
    std::size_t FTokenStart = 0;
    double FNumber = kNoNumber;
};

// The interpreter's name for the engine's one lenient number reader.
inline double PDFContentNumber(std::string_view text) { return PDFLenientNumber(text); }

// The operand stack of one content stream: token views, bounded by
// PDFLimits().MaxOperandStack (crossing it throws EPDFLimitExceeded).
class TPDFOperandStack {
public:
    // The bound is read once: limits are set before a render starts.
    TPDFOperandStack() : FLimit(PDFLimits().MaxOperandStack) { FItems.reserve(100); }

    // number: the token's value when the tokenizer read it (NaN: read when popped).
    void Push(std::string_view token, double number = std::numeric_limits<double>::quiet_NaN()) {
        if (token.empty()) return;
        if (FItems.size() >= FLimit) ThrowBound();
        FItems.push_back({token, number});
    }
    std::size_t Count() const { return FItems.size(); }
    bool Empty() const { return FItems.empty(); }
    // The top token, removed; "" when the stack is empty.
    std::string_view PopText();
    // The top token read as a number, removed; 0 when the stack is empty.
    double PopNumber() {
        if (FItems.empty()) return 0;
        const TItem top = FItems.back();
        FItems.pop_back();
        return top.Number == top.Number ? top.Number : PDFLenientNumber(top.Text);
    }
    // Rounded to nearest, ties to even (saturating).
    std::int32_t PopInteger();
    // The top n tokens in push order, removed; fewer when the stack holds fewer.
    std::vector<std::string_view> PopTop(std::size_t n);
    std::string_view At(std::size_t index) const { return FItems[index].Text; }
    void Clear() { FItems.clear(); }

private:
    struct TItem {
        std::string_view Text;
        double Number; // NaN when not read yet
    };
    [[noreturn]] void ThrowBound() const;

    std::vector<TItem> FItems;
    std::size_t FLimit;
};

// Operators the interpreter runs; every other token is pushed as an operand.
// clang-format off
enum class TPDFContentOp : std::uint8_t {
    None,
    q, Q, cm, w, J, j, M, d, ri, gs,
    m, l, c, v, y, h, re,
    S, s, f, F, fStar, B, BStar, b, bStar, n, W, WStar,
    CS, cs, SC, SCN, sc, scn, G, g, RG, rg, K, k,
    sh, BT, ET, Tc, Tw, Tz, TL, Ts, Tr, Tf, Td, TD, Tm, TStar,
    Tj, TJ, Quote, DoubleQuote, d1, BI, Do, BMC, BDC, EMC, ArrayStart,
};
// clang-format on

// The operator a token names, or None.
TPDFContentOp ContentOperatorOf(std::string_view token);

// ---------------------------------------------------------------- graphics state

class TPDFFontCollection;
class TPDFType3Rasterizer;
class TPDFVectorDocument;

// The bytes of a shown-string operand token: a literal "(...)" with its escapes, or a
// hexadecimal "<...>" (one of three bytes or more starting FE FF is UTF-16BE, turned into
// Windows-1252 bytes, '?' for characters outside it).
std::string ShownStringBytes(std::string_view token);

// The graphics state, copied as a whole by q and Q.
struct TPDFGraphicsState {
    double CurrentX = 110; // current point, in the coordinates given to the canvas
    double CurrentY = 700;
    std::int32_t FillRGB = 0; // 0x00BBGGRR
    std::string FillPostScript = "0 setgray";
    std::array<double, 4> FillCMYK{0, 0, 0, 0};
    TNPLPattern* FillPattern = nullptr; // not owned
    std::int32_t StrokeRGB = 0;
    std::string StrokePostScript = "0 setgray";
    std::string FillColorSpace = "DeviceGray"; // encoded names of the colour layer
    std::string StrokeColorSpace = "DeviceGray";
    TNPLPattern* StrokePattern = nullptr;
    std::string SeparationAlternate;
    double LineWidth = 1.0; // user space
    int LineCap = 0;
    int LineJoin = 0;
    double MiterLimit = 10.0;
    TPDFMatrix SavedCTM;
    TPDFMatrix TextMatrix;
    TPDFMatrix TextLineMatrix;
    double HorizontalScaling = 100;
    double FontSize = 12;
    std::string FontName; // "/F1" or "12 0 R"
    double Leading = 0;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double Rise = 0;
    int TextRenderMode = 0;
    double StrokeAlpha = 1.0;
    double FillAlpha = 1.0;
    std::uint8_t BlendMode = 0;
    int ClipStateId = 0; // the raster canvas's saved clip
    double DashPhase = 0;
    std::vector<double> DashArray;
};

// Blend mode number of an ExtGState /BM name; -1 for names that leave it unchanged.
int BlendModeOfName(std::string_view name);

// The area of a page that a render covers, in default user space.
struct TPDFPageArea {
    double X0 = 0, Y0 = 0, X1 = 612, Y1 = 792;
    double Width = 612, Height = 792; // unswapped; never 0
    int Rotation = 0;                 // 0, 90, 180 or 270
};

// What the printer path tells the page set-up (device pixels of the printer page).
struct TPDFPrinterPage {
    std::int32_t PrintableWidth = 0;
    std::int32_t PrintableHeight = 0;
    std::int32_t PhysicalWidth = 0;
    std::int32_t PhysicalHeight = 0;
    std::int32_t OffsetX = 0;
    std::int32_t OffsetY = 0;
    int Scaling = 1; // 0 none, 1 fit, 2 shrink only
    bool AutoRotateCenter = false;
    bool RotateCounterClockwise = false; // the rotate-direction option
    bool PreviewBitmap = false;          // drawing a preview bitmap instead of a printer page
    // The printer's open page, drawn on as vectors at the renderer's resolution (device
    // pixels); without it mode 4 draws into the owned bitmap of the printable size.
    TPDFVectorDocument* Document = nullptr;
};

// Optional content groups with their on flag, as the caller built them.
using TNPLOCGStateList = std::vector<std::pair<TPDFIndRef*, bool>>;

// Shared by every RunContent of one page render.
struct TPDFRenderContext {
    int Nesting = 0;             // RunContent calls running inside the outermost one
    std::uint64_t Operators = 0; // operators run since the outermost call began
    std::string StopReason;      // set when a bound was crossed: the render ends
    std::uint64_t PatternCellBytes = 0; // tiling cells drawn for this page, cells of cells included
    std::uint64_t GradientSamples = 0;  // shading samples kept for this page
};

class TPDFRenderer {
public:
    // Collaborators come from the caller, borrowed: fonts, the page tree's render fonts; images,
    // where decoded image XObjects are kept (a request's or a document's cache, kept across
    // pages). Without images the renderer keeps a cache of its own for one page at a time.
    explicit TPDFRenderer(TPDFFontCollection* fonts = nullptr, TPDFImageCollection* images = nullptr);
    virtual ~TPDFRenderer();
    TPDFRenderer(const TPDFRenderer&) = delete;
    TPDFRenderer& operator=(const TPDFRenderer&) = delete;

    // Inputs.
    double Resolution = 72;      // dots per inch; 0 (or less) counts as 1
    TPDFCanvasMode CanvasMode = TPDFCanvasMode::Bitmap;
    TPDFDictionary* PageDictionary = nullptr;
    int PageBoxIndex = 2; // 1 MediaBox, 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox
    TGDIPlusSettings Settings;
    TNPLOCGStateList OCGStates;
    TPDFPrinterPage PrinterPage; // mode 4
    // Mode 3: the PostScript page the content is written to (opened and closed by
    // RenderPage with the page area as bounding box). Without it mode 3 runs on an inert canvas.
    TPDFPostScriptCanvas* PostScriptTarget = nullptr;
    // References resolve through the pool when empty; the hooks run around each stream
    // read for the content (the document's decryption hooks).
    TPDFResolver Resolver;
    TPDFStreamHook BeforeStreamRead;
    TPDFStreamHook AfterStreamRead;
    // Progress in percent of the page content, called when it grows.
    std::function<void(int percent)> OnProgress;
    // Makes the canvas RenderPage draws on (tests record calls with it); the canvas is
    // attached to the output bitmap. Empty: a plain raster canvas.
    std::function<std::unique_ptr<TPDFPicasso>()> CanvasFactory;
    // Glyph masks of the pages drawn so far, for the next page's canvas.
    std::shared_ptr<TPDFPicasso::TGlyphMasks> PageGlyphMasks;
    // Mode 5: the canvas the page's text goes to (the text funnel), supplied by the caller and
    // borrowed. RenderPage runs the content on it in page space at 72 dots per inch; without
    // one the content runs on an inert canvas.
    TPDFGenericCanvas* TextCanvas = nullptr;
    // Set by a caller that left the page buffer white (every byte 0xFF) after the last page, as
    // the BMP writer does while writing a page out: the next page of the same size skips its
    // background fill. RenderPage clears it.
    bool PageBufferWhite = false;

    // State.
    TPDFMatrix CTM;
    TPDFMatrix BaseCTM; // the page's base transformation, remembered when its content starts
    TPDFGraphicsState PresetState;
    bool UsePresetState = false; // the next RunContent starts from PresetState
    // With the preset state: the next RunContent ignores colour operators (an uncoloured
    // tiling pattern's cell, drawn in the colour PresetState carries).
    bool PresetUncoloured = false;
    TPDFDictionary* FallbackResources = nullptr;
    bool DrawingAppearance = false;

    // Results.
    std::int32_t OutputWidth = 0;
    std::int32_t OutputHeight = 0;
    std::string ErrorText;
    std::string LastImageError; // the decoder's own words for the last "Error rendering image"
    TPDFPageArea Area;

    // Renders PageDictionary to the target of CanvasMode. Never throws but for
    // exceptions that are not std::exception.
    void RenderPage();
    // Interprets owner's content (a page dictionary, a stream, a string object; with
    // contentText, that text instead: Type 3 glyph procedures) on canvas.
    void RunContent(TPDFGenericCanvas& canvas, TPDFObject* owner, const std::string* contentText = nullptr);
    // The one place that frees what the renderer holds for the last page: the colour space
    // objects (and their handles), the decoded images of its own image cache, and every further
    // per-page list the renderer comes to own (patterns). A cache the caller supplied is the
    // caller's: its images stay for the next page. Callers run it before each further page of a
    // request; the destructor runs it. The page buffer (Bitmap) is kept for reuse.
    void ReleasePageObjects();

    // The pattern or shading a resource name (with its slash) names in the current
    // resources (/Pattern first, then /Shading), loaded once per page; nullptr when none.
    TNPLPattern* FindPattern(std::string_view name);
    const std::vector<std::unique_ptr<TNPLPattern>>& Patterns() const { return FPatterns; }
    // Draws a tiling pattern's cell with a second renderer: the pattern-space rectangle
    // from (x0, y0), cw x ch units, onto a w x h bitmap (top row first). uncolouredRGB >= 0
    // fixes every colour of the cell to that colour. The nesting bound, operator budget and
    // cell memory of this render carry into the second one.
    std::shared_ptr<TPDFBitmap> RenderPatternCell(TNPLPattern& pattern, double x0, double y0, double cw,
                                                  double ch, std::int32_t w, std::int32_t h,
                                                  std::int32_t uncolouredRGB);

    // The owned output of modes 0, 1, 2 (and 4 without a printer canvas): a 32-bit drawing
    // surface (AlphaIgnored), kept across pages.
    TPDFBitmap& Bitmap() { return FBitmap; }
    TPDFSimpleColorManager& ColorManager() { return FColorManager; }
    TPDFColorSpaceList& ColorSpaces() { return FColorSpaces; }
    TPDFFontCollection* Fonts() const { return FFonts; }
    const TPDFRenderContext& Context() const { return FContext; }
    // Decoded image XObjects: the caller's cache, or the renderer's own (emptied by
    // ReleasePageObjects).
    const TPDFImageCollection& ImageCache() const { return FImageCache; }
    // The settings that change decoded pixels, as the image cache's key variant.
    std::uint32_t ImageVariant() const;

    // Helpers shared with text, XObjects, colour and patterns.
    // A page attribute: the page's own entry, else its /Parent chain's (bounded, cycles end it).
    TPDFObject* InheritedEntry(TPDFDictionary* page, std::string_view key) const;
    TPDFObject* ResolveObject(TPDFObject* obj) const;
    // A user-space point through CTM (page coordinates untouched in EPS mode), kept finite.
    TPDFPoint DevicePoint(double x, double y) const;
    // The page area of PageDictionary for PageBoxIndex.
    TPDFPageArea ComputePageArea() const;

protected:
    class TRun; // one RunContent call

    // Hooks for the operators that later parts of the interpreter complete. The operands
    // are already popped. Each does nothing here.
    virtual void SelectFontFromState(TRun& run);
    // elements: the strings and adjustments of Tj (one), TJ (its array), ' and ".
    virtual void ShowText(TRun& run, const std::vector<std::string_view>& elements);
    virtual void DrawXObject(TRun& run, std::string_view operand);
    // Called with the tokenizer after "BI"; skips the inline image up to its "EI".
    virtual void DrawInlineImage(TRun& run);
    virtual void PaintShading(TRun& run, std::string_view operand);
    virtual void BeginMarkedContent(TRun& run, std::string_view tag, std::string_view properties);
    virtual void EndMarkedContent(TRun& run);
    // pass 1 before the page content, pass 0 after it.
    virtual void DrawPageAnnotations(TRun& run, int pass);

    // Text showing.
    void ShowTextRuns(TRun& run, TPDFTextRunTarget& target, const std::vector<std::string_view>& elements);
    void PaintTextPath(TRun& run, bool type3);
    void RunType3Glyph(TRun& run, TPDFType3Rasterizer& font, const std::string& glyphName, double originX,
                       double originY, const TPDFMatrix& glyphMatrix);

    // XObjects, optional content and annotations.
    bool GroupState(const TPDFIndRef& group, bool current) const;
    bool EvaluateMembership(TPDFDictionary* membership);
    bool OptionalContentVisible(TPDFObject* oc, bool current);
    // The rectangle becomes the clip (even-odd); upFirst goes up the left side first.
    void ClipToRectangle(TRun& run, double x1, double y1, double x2, double y2, bool upFirst = false);
    std::unique_ptr<TPDFImageDecoder> PrepareDecoder(TRun& run);
    void DrawAppearance(TRun& run, TPDFDictionary* annotation);
    void DrawLinkBorder(TRun& run, TPDFDictionary* annotation, const double rect[4]);

    // Ends the whole render (a bound was crossed): throws EPDFLimitExceeded.
    [[noreturn]] void StopRender(const std::string& reason);

    // The paint attributes of the current state, for path painting and text.
    void ApplyStrokeAttributes(TRun& run);
    void ApplyFillAttributes(TRun& run, std::uint8_t rule);
    // Hands pattern to the canvas as the fill brush, its pattern space mapped by base
    // (a tiling cell is drawn first when this use needs one).
    void UseFillPattern(TRun& run, TNPLPattern& pattern, const TPDFMatrix& base);
    // Mode 3: painting, stroke attributes and images written to the PostScript page.
    void PaintPostScript(TRun& run, TPDFContentOp op);
    void PostScriptStrokeAttributes(TRun& run);
    void DrawPostScriptImage(TRun& run, const TPDFImageDecoder& decoder, std::string_view key);
    double DeviceLineWidth(const TPDFGraphicsState& gs) const;

private:
    void SetUpBaseTransformation(std::int32_t w, std::int32_t h);
    void RenderPrinterPage(double areaHeight);
    std::string ContentOf(TPDFObject* owner, const std::string* contentText) const;
    // Decodes at most budget bytes: content that reaches it ends the render with a message.
    std::string ReadStream(TPDFStream* stream, const TPDFIndRef* reference, std::size_t budget = SIZE_MAX) const;
    TPDFDictionary* ResourcesOf(TPDFObject* owner, const std::string* contentText) const;
    void Execute(TRun& run, TPDFContentOp op);
    void ExecuteLoop(TRun& run);
    void ApplyExtGState(TRun& run, std::string_view operand);
    void Paint(TRun& run, TPDFContentOp op);
    void SetColour(TRun& run, TPDFContentOp op);
    void PrepareColourObjects();
    void PrepareTilingCell(TNPLPattern& pattern, const TPDFMatrix& base, std::int32_t colour);

    TPDFFontCollection* FFonts;
    TPDFBitmap FBitmap;
    TPDFSimpleColorManager FColorManager;
    TPDFColorSpaceList FColorSpaces;
    TPDFRenderContext FContext;
    TPDFDictionary* FResources = nullptr; // of the content stream running now
    TPDFImageCollection FOwnImageCache; // used when the caller supplies none
    TPDFImageCollection& FImageCache;
    std::vector<std::unique_ptr<TNPLPattern>> FPatterns;
    std::unordered_map<const TPDFDictionary*, TNPLPattern*> FPatternBySource;
    // Sources of the tiling patterns whose cells are being drawn around this renderer:
    // a cell that reaches one of them again gets no brush.
    std::vector<const TPDFDictionary*> FPatternChain;
    std::uint64_t FInlineImages = 0; // inline images drawn on EPS pages, for their keys
};

// The state of one RunContent call: its text, stacks, graphics state and flags.
class TPDFRenderer::TRun {
public:
    TRun(TPDFGenericCanvas& canvas, std::string text);
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    TPDFGenericCanvas& Canvas;
    TPDFPicasso* Raster; // the canvas as raster canvas; nullptr for others
    TPDFPostScriptCanvas* PostScript; // the canvas as PostScript page; nullptr for others
    std::uint8_t PostScriptClip = 0;  // W (1) or W* (2) waiting for the path's end
    TPDFObject* Owner = nullptr;
    TPDFDictionary* Resources = nullptr;
    const std::string Text; // the content text the tokens view
    TPDFContentTokenizer Tokens;
    TPDFOperandStack Stack;
    TPDFGraphicsState State;
    // The matrix in force when this content began: pattern space of the patterns it uses.
    TPDFMatrix PatternBase;
    std::vector<TPDFGraphicsState> SavedStates;
    std::size_t SavedBytes = 0; // held by SavedStates, bounded
    bool PathOpen = false;
    bool ContentVisible = true;
    bool UncolouredGlyph = false; // d1 seen: colour operators are ignored
    std::size_t ArrayCount = 0;   // elements of the last [ ... ]
    std::vector<bool> VisibilityStack;
    // Text runs: the /ActualText of the outermost marked-content span that has one stands for
    // the text shown inside it, handed over at its EMC as one run from where the span's first
    // text starts to where its last text ends. ActualTextDepth is the VisibilityStack size at
    // its BDC.
    struct TActualText {
        bool Active = false;
        bool Seen = false; // text was shown inside: the fields below are set
        std::size_t Depth = 0;
        std::u16string Text;
        TPDFMatrix Matrix; // of the span's first run
        double Height = 0, StartY = 0, StartX = 0, FontHeight = 0;
        std::string FontName;
        std::vector<double> Colour;
        double EndX = 0, EndY = 0; // page-space end of the span's last run
    } ActualText;
    double SubpathStartX = 0; // device point of the last m or re
    double SubpathStartY = 0;
    int ProgressSent = 0;
    // The last ICC profile an image decoder read, handed to the next one.
    std::string ICCData;
    std::int64_t ICCObject = -1;
};

} // namespace corvane
