// The text funnel: the drawing target of a text-extraction render. It draws nothing; every
// piece of text the interpreter shows arrives as a text run, runs that continue each other are
// merged into blocks, and the blocks are written as plain text, one line per block, in the
// order the blocks were first made (no sorting by position).
//
// Contract:
// - Call order per page: ResetFunnel, settings and SetTextArea, then AddTextRun (and
//   SetMergeAllowed) for every run, then WriteBlockLines.
// - Runs in page space: a run-space point (x, y) maps to (a x + c y + e, b x + d y + f) with
//   the run's text matrix. Non-finite numbers read as 0.
// - Merging: a run joins the first block, in creation order, that has its font, colour and
//   block key and that it continues (touching or overlapping the block's end: no space; close
//   on the same baseline: one space). Candidate blocks are found through an index by key and
//   by the baseline of their end, so a page of many runs is not quadratic; the order among
//   candidates is still creation order.
// - An area, when set, keeps only runs whose start point lies inside it (a kept run is kept
//   whole).
#pragma once

#include "canvas/VarnelPDFLibraryGenericCanvas.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

// Options copied from the facade's or the document's text settings before a run.
struct TPDFTextFunnelSettings {
    double WordGapFactor = 0.7; // join distances scale with factor / 0.7
    double PageWidth = 612;     // points
    double PageHeight = 792;
    int OriginCorner = 0;
    double UnitScale = 1;
    double HorizontalScale = 5.0; // kept for output kinds this system does not write
    double VerticalScale = 8.0;
    // Our addition (off by default, as the reader's settings have it): a run that no block of its
    // font, colour and key takes, but that starts where the last run's block (else any block)
    // ends (within 0.15
    // of that block's font height along its baseline, within half of it across: a superscript,
    // a footnote mark, a full stop or comma set in another font) joins that block without a
    // space, so that a word set in two fonts stays one word. A run that joins a block by
    // starting over its trailing spaces takes their place.
    bool JoinTouchingRuns = false;
    // Further additions for reading pages as a text tool does, all off for the reader:
    // characters whose box lies wholly outside PageBox (left, bottom, right, top in user
    // space: the page's MediaBox) are dropped: a run loses its leading and
    // trailing ones, a run without any inside is dropped whole.
    bool DropOffPageText = false;
    double PageBox[4] = {0, 0, 0, 0};
    // A run whose text one of the last 64 runs kept showed at the same place, in the same
    // direction and size (start within a tenth of its font height, and a quarter of its
    // length, along the baseline, a fifth of its font height across): fake bold and shadows
    // drawn as copies a fraction of a point apart, read once.
    bool DropDuplicateRuns = false;
    // A line that ends in a letter and a hyphen and whose next block starts the next line
    // below it (left of the hyphen, half a line to two and a half lines lower) is written
    // joined to that block without the hyphen: a word broken across lines reads whole.
    bool JoinHyphenatedLines = false;
    // Read by the page-text entry points, not the funnel: the values of text fields and combo
    // boxes that have no appearance stream (nothing draws them) are added as runs in their
    // rectangles after the page's own text.
    bool AddFieldValues = false;
};

struct TPDFTextFunnelBlock {
    TPDFPoint Start;    // first run's start (baseline, left)
    TPDFPoint End;      // last run's end (baseline, right)
    TPDFPoint TopRight; // last run's top right
    TPDFPoint TopLeft;  // first run's top left
    std::u16string Text;
    std::vector<double> Positions; // page-space x of each character, inserted spaces included
    std::string FontName;
    std::string BlockKey;  // first run's text matrix a b c d, 4 decimals each, concatenated
    std::string ColourKey; // first run's fill colour as text
    double FontHeight = 0;
    std::vector<double> Colour;
    TPDFPoint Direction{1, 0}; // first run's baseline direction in page space (unit length)
    bool Stacked = false;      // every run so far ended where it started (JoinTouchingRuns)
};

class TPDFTextFunnel : public TPDFGenericCanvas, public TPDFTextRunTarget {
public:
    TPDFTextFunnelSettings Settings;

    // One run of text. offsets: one per character, along the run's x axis (run space);
    // height and width, startY and startX in run space.
    void AddTextRun(const TPDFMatrix& tm, const std::u16string& text, const std::vector<double>& offsets,
                    double height, double width, double startY, double startX, double fontHeight,
                    const std::string& fontName, const std::vector<double>& fillColour) override;
    // Off: the next run starts a new block. Every run that is kept turns it on again.
    void SetMergeAllowed(bool allowed) override { FMergeAllowed = allowed; }
    bool MergeAllowed() const { return FMergeAllowed; }
    // Keeps runs starting in [left, left + width] x [top - height, top] (PDF user space).
    void SetTextArea(double left, double top, double width, double height);
    void ClearTextArea() { FAreaOn = false; }
    bool AreaOn() const { return FAreaOn; }
    // Drops every block (the start of each page).
    void ResetFunnel();
    // Kind 8: each block's text (CR as space, '"' as '\"') and CR LF.
    std::u16string WriteBlockLines() const;

    const std::vector<TPDFTextFunnelBlock>& Blocks() const { return FBlocks; }

    // The text form of a fill colour (the colour key).
    static std::string ColourKeyOf(const std::vector<double>& colour);
    // The block key of a text matrix.
    static std::string BlockKeyOf(const TPDFMatrix& tm);

    // Nothing is drawn.
    void NewPath() override {}
    void MoveTo(double, double) override {}
    void LineTo(double, double) override {}
    void CurveTo(double, double, double, double, double, double) override {}
    void QuadCurveTo(double, double, double, double) override {}
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawImagePoints(const TPDFBitmap&, double, double, double, double, double, double) override {}

private:
    // Blocks of one font, colour and block key, by the baseline of their end.
    struct TGroup {
        std::multimap<double, std::size_t> ByEndY;
    };
    int FindTarget(TGroup& group, TPDFPoint s, double fontHeight, bool& space) const;
    void MoveEnd(TGroup& group, std::size_t block, double oldY, double newY);
    // JoinTouchingRuns: a run that starts over the block's trailing spaces, or inside its
    // last character, takes the place of the spaces it covers: a word shown piece by piece,
    // each piece with a space after it that the next piece is drawn over, reads whole.
    void DropCoveredSpaces(TPDFTextFunnelBlock& b, TPDFPoint s, TPDFPoint dir);
    // JoinTouchingRuns: whether a run that does not advance, starting at s, goes on the last
    // block, whose runs did not advance either, one line below its end: the glyphs of a word
    // written top to bottom, each shown on a line of its own.
    bool StacksOnLastBlock(TPDFPoint s, TPDFPoint dir) const;
    // JoinTouchingRuns: whether a run starting at s in direction dir continues block i.
    bool ContinuesBlock(std::ptrdiff_t i, TPDFPoint s, TPDFPoint dir) const;
    // JoinTouchingRuns: the block the run continues: the last block, else the first in
    // creation order whose end it touches (text drawn after other lines, such as a footnote
    // mark set afterwards); -1 for none.
    std::ptrdiff_t TouchedBlock(TPDFPoint s, TPDFPoint dir, double fontHeight) const;
    static std::string GroupKeyOf(const std::string& fontName, const std::string& colourKey,
                                  const std::string& blockKey);
    // DropDuplicateRuns: whether this text, length long in page space, was shown at s in
    // direction dir before; if not it is remembered.
    bool SeenBefore(const std::u16string& text, TPDFPoint s, TPDFPoint dir, double fontHeight, double length);
    // JoinHyphenatedLines: whether block i ends in a hyphenated word that block i + 1 goes on.
    bool HyphenContinues(std::size_t i) const;

    std::vector<TPDFTextFunnelBlock> FBlocks;
    std::unordered_map<std::string, TGroup> FGroups;
    TGroup FAllBlocks; // every block by its end's baseline (JoinTouchingRuns)
    bool FMergeAllowed = true;
    std::ptrdiff_t FLastBlock = -1; // the block the last kept run went into
    // DropDuplicateRuns: the last runs kept, in a ring (copies of fake bold or a shadow follow
    // their original closely; a window keeps the test cheap on pages of many runs). The
    // hashes of their texts sit apart so that a lookup scans one small array.
    struct TShown {
        std::u16string Text;
        TPDFPoint Start, Direction;
        double FontHeight = 0;
    };
    static constexpr std::size_t kShownWindow = 64;
    std::vector<TShown> FShown;
    std::vector<std::size_t> FShownHashes;
    std::size_t FShownNext = 0;
    bool FAreaOn = false;
    double FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
};

} // namespace corvane
