/*
 * Turns the text runs of a page into merged blocks and writes them as lines. AddTextRun sets
 * non-finite inputs to 0 and maps the run into page space with its text matrix. It can then trim
 * off-page characters and drop repeated runs before it places the run. The run joins a block that
 * has its font, colour and matrix key (FindTarget), else, with JoinTouchingRuns, a stacked or
 * touched block of any key, else it starts a new block. FBlocks keeps creation order, FGroups and
 * FAllBlocks index blocks by the baseline y of their end, and MoveEnd keeps both indexes in step
 * whenever an end moves.
 */
#include "text/VarnelPDFLibraryTextFunnel.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <cmath>

namespace corvane {

namespace {

// NaN and infinities from the page become 0, so they never reach keys, distances or comparisons.
double Finite(double v) {
    return std::isfinite(v) ? v : 0;
}

TPDFPoint Map(const TPDFMatrix& m, double x, double y) {
    return {Finite(m.A * x + m.C * y + m.E), Finite(m.B * x + m.D * y + m.F)};
}

double Distance(TPDFPoint a, TPDFPoint b) {
    return Finite(std::hypot(a.X - b.X, a.Y - b.Y));
}

// Fixed 4 decimals whatever the locale.
void AppendFixed4(std::string& out, double v) {
    char buf[64];
    // Example: 1 gives "1.0000" and -0.5 gives "-0.5000", with no locale separator.
    auto r = std::to_chars(buf, buf + sizeof buf, Finite(v), std::chars_format::fixed, 4);
    out.append(buf, r.ptr);
}

// Letters that can end a word broken by a hyphen: Latin, Greek, Cyrillic and the like.
bool IsWordLetter(char16_t c) {
    // Besides ASCII letters, takes 0xC0 up to 0x1FFF, leaving out the multiplication and division
    // signs at 0xD7 and 0xF7.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c < 0x2000 && c != 0xD7 && c != 0xF7);
}

} // namespace

std::string TPDFTextFunnel::BlockKeyOf(const TPDFMatrix& tm) {
    std::string key;
    // Only the linear part a b c d goes in, with no separator, so runs at different positions
    // share a key. Identity gives "1.00000.00000.00001.0000", and matrices that differ below four
    // decimals match.
    for (double v : {tm.A, tm.B, tm.C, tm.D}) AppendFixed4(key, v);
    return key;
}

std::string TPDFTextFunnel::ColourKeyOf(const std::vector<double>& colour) {
    std::string key;
    for (std::size_t i = 0; i < colour.size(); ++i) {
        // Components are separated by one space; an empty colour gives an empty key.
        if (i) key += ' ';
        AppendFixed4(key, colour[i]);
    }
    return key;
}

void TPDFTextFunnel::SetTextArea(double left, double top, double width, double height) {
    FLeft = left;
    FTop = top;
    FRight = left + width;
    // PDF user space has y growing upward, so the bottom lies height below top.
    FBottom = top - height;
    FAreaOn = true;
}

void TPDFTextFunnel::ResetFunnel() {
    // Settings and the text area are left untouched; only per-page state is cleared.
    FBlocks.clear();
    FGroups.clear();
    FMergeAllowed = true;
    FLastBlock = -1;
    FAllBlocks.ByEndY.clear();
    FShown.clear();
    FShownNext = 0;
    FShownHashes.clear();
}

std::string TPDFTextFunnel::GroupKeyOf(const std::string& fontName, const std::string& colourKey,
                                       const std::string& blockKey) {
    std::string key = fontName;
    // The unit separator 0x1f keeps, for example, font "ab" with colour "c" apart from font "a"
    // with colour "bc".
    key += '\x1f';
    key += colourKey;
    key += '\x1f';
    key += blockKey;
    return key;
}

std::ptrdiff_t TPDFTextFunnel::TouchedBlock(TPDFPoint s, TPDFPoint dir, double fontHeight) const {
    // The block of the last kept run is tried before any index lookup.
    if (ContinuesBlock(FLastBlock, s, dir)) return FLastBlock;
    // The index is by baseline: only horizontal text is looked up in it.
    if (std::fabs(dir.Y) > 1e-3 || dir.X <= 0) return -1;
    // Blocks up to twice the run's size (a mark set smaller than its word) are looked at.
    const double reach = std::fabs(fontHeight);
    std::ptrdiff_t found = -1;
    // Scans ends with baseline within plus or minus |fontHeight|. For s.Y = 100 and size 10 that
    // is [90, 110]; of the matches the lowest index, the oldest block, wins whatever the map
    // order.
    for (auto it = FAllBlocks.ByEndY.lower_bound(s.Y - reach);
         it != FAllBlocks.ByEndY.end() && it->first <= s.Y + reach; ++it) {
        const auto i = static_cast<std::ptrdiff_t>(it->second);
        if ((found < 0 || i < found) && ContinuesBlock(i, s, dir)) found = i;
    }
    return found;
}

bool TPDFTextFunnel::ContinuesBlock(std::ptrdiff_t i, TPDFPoint s, TPDFPoint dir) const {
    if (i < 0 || static_cast<std::size_t>(i) >= FBlocks.size()) return false;
    const TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(i)];
    const TPDFPoint u = b.Direction;
    // The same writing direction (within about half a degree).
    if (u.X * dir.X + u.Y * dir.Y < 0.99995) return false;
    const double h = std::fabs(b.FontHeight);
    const double vx = s.X - b.End.X, vy = s.Y - b.End.Y;
    const double along = vx * u.X + vy * u.Y;
    // along is the offset from the block's end along its baseline and across the offset
    // perpendicular to it. For h = 10 the run must start within 1.5 along and 5 across.
    const double across = vx * u.Y - vy * u.X;
    return h > 0 && std::fabs(along) < 0.15 * h && std::fabs(across) < 0.5 * h;
}

bool TPDFTextFunnel::StacksOnLastBlock(TPDFPoint s, TPDFPoint dir) const {
    if (FLastBlock < 0 || static_cast<std::size_t>(FLastBlock) >= FBlocks.size()) return false;
    const TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(FLastBlock)];
    if (!b.Stacked || b.Direction.X * dir.X + b.Direction.Y * dir.Y < 0.99995) return false;
    const double h = std::fabs(b.FontHeight);
    const double vx = s.X - b.End.X, vy = s.Y - b.End.Y;
    const double along = vx * b.Direction.X + vy * b.Direction.Y;
    // down is positive when s lies below the block's end. For h = 12 and direction (1, 0), s must
    // be 6 to 18 units lower and within 1.2 of the end's x.
    const double down = vx * b.Direction.Y - vy * b.Direction.X;
    return h > 0 && std::fabs(along) < 0.1 * h && down > 0.5 * h && down < 1.5 * h;
}

void TPDFTextFunnel::DropCoveredSpaces(TPDFTextFunnelBlock& b, TPDFPoint s, TPDFPoint dir) {
    // Positions run along x: only text written left to right is looked at.
    if (dir.X < 0.99995 || b.Direction.X < 0.99995 || b.Positions.size() != b.Text.size()) return;
    const double slack = 0.01 * std::fabs(b.FontHeight);
    // k ends up as the length of the text without its trailing spaces.
    std::size_t k = b.Text.size();
    while (k > 0 && b.Text[k - 1] == u' ') --k;
    // A run starting further back than the last character collides with the word: another word.
    if (k == 0 || k == b.Text.size() || s.X < b.Positions[k - 1] - slack) return;
    // Pops from the end only the spaces that the run's start covers. Because size stays above k,
    // the word itself is never cut.
    while (b.Text.size() > k && b.Positions.back() >= s.X - slack) {
        b.Text.pop_back();
        b.Positions.pop_back();
    }
}

void TPDFTextFunnel::MoveEnd(TGroup& group, std::size_t block, double oldY, double newY) {
    // Several blocks can share an end y, so only the entry of this block is erased; if none
    // matches, the new entry is still added.
    auto range = group.ByEndY.equal_range(oldY);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == block) {
            group.ByEndY.erase(it);
            break;
        }
    }
    group.ByEndY.emplace(newY, block);
}

int TPDFTextFunnel::FindTarget(TGroup& group, TPDFPoint s, double fontHeight, bool& space) const {
    // At the default factor 0.7 the scale is 1. For fontHeight 10, near is 1 and gap is 10.
    const double scale = Settings.WordGapFactor / 0.7;
    const double near = fontHeight / 10;
    const double gap = fontHeight * scale;
    // Every block either pass can take ends within this distance of the run's baseline.
    const double reach = std::max({2.0, std::fabs(near), 0.0});
    std::vector<std::size_t> candidates;
    for (auto it = group.ByEndY.lower_bound(s.Y - reach);
         it != group.ByEndY.end() && it->first <= s.Y + reach; ++it)
        candidates.push_back(it->second);
    if (candidates.empty()) return -1;
    // Sorting by index makes creation order, not baseline order, decide between candidates.
    std::sort(candidates.begin(), candidates.end()); // creation order decides
    for (std::size_t i : candidates) {
        const TPDFTextFunnelBlock& b = FBlocks[i];
        double d = Distance(b.End, s);
        // A run starting strictly inside the block's x span on exactly its baseline counts as
        // touching it.
        if (b.Start.X < s.X && s.X < b.End.X && b.End.Y == s.Y) d = 0;
        // A negative fontHeight makes near negative, and then this pass accepts nothing.
        if (near > d) {
            space = false;
            return static_cast<int>(i);
        }
    }
    for (std::size_t i : candidates) {
        const TPDFTextFunnelBlock& b = FBlocks[i];
        const double d = Distance(b.End, s);
        if (std::fabs(b.End.Y - s.Y) < 2 && d < gap) {
            // Example with gap 10: a distance of 1 joins with no space, 4 joins with a space, and
            // 10 does not join.
            space = !(d < 0.15 * gap);
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool TPDFTextFunnel::SeenBefore(const std::u16string& text, TPDFPoint s, TPDFPoint dir, double fontHeight,
                                double length) {
    // Hashes are compared first and the texts only on a hash match.
    const std::size_t hash = std::hash<std::u16string>()(text);
    const double h = std::fabs(fontHeight);
    // Copies overlap by most of their length: a row of dots or dashes set apart is not one.
    const double reach = std::min(0.1 * h, 0.25 * std::fabs(length));
    for (std::size_t i = 0; i < FShownHashes.size(); ++i) {
        if (FShownHashes[i] != hash) continue;
        const TShown& p = FShown[i];
        if (p.Text != text) continue;
        if (p.Direction.X * dir.X + p.Direction.Y * dir.Y < 0.99995) continue;
        // Stored heights are absolute values, so the comparison uses h as well.
        if (std::fabs(p.FontHeight - h) > 0.1 * h) continue;
        const double vx = s.X - p.Start.X, vy = s.Y - p.Start.Y;
        const double along = vx * dir.X + vy * dir.Y;
        const double across = vx * dir.Y - vy * dir.X;
        if (std::fabs(along) < reach && std::fabs(across) < 0.2 * h) return true;
    }
    // The ring grows to kShownWindow entries, after which FShownNext wraps and each new run
    // overwrites the oldest. A run found as a copy is not stored.
    if (FShown.size() < kShownWindow) {
        FShown.emplace_back();
        FShownHashes.push_back(0);
    }
    FShownHashes[FShownNext] = hash;
    TShown& slot = FShown[FShownNext];
    FShownNext = (FShownNext + 1) % kShownWindow;
    slot.Text = text;
    slot.Start = s;
    slot.Direction = dir;
    slot.FontHeight = h;
    return false;
}

bool TPDFTextFunnel::HyphenContinues(std::size_t i) const {
    if (i + 1 >= FBlocks.size()) return false;
    const TPDFTextFunnelBlock& b = FBlocks[i];
    const TPDFTextFunnelBlock& n = FBlocks[i + 1];
    const std::u16string& t = b.Text;
    // The block must end in a letter followed by '-', and the next block must start with a letter.
    if (t.size() < 2 || t.back() != u'-' || !IsWordLetter(t[t.size() - 2])) return false;
    if (n.Text.empty() || !IsWordLetter(n.Text.front())) return false;
    const TPDFPoint u = b.Direction;
    if (u.X * n.Direction.X + u.Y * n.Direction.Y < 0.99995) return false;
    const double h = std::fabs(b.FontHeight);
    const double nh = std::fabs(n.FontHeight);
    // The next block's font height must be 0.7 to 1.4 times this one's.
    if (!(h > 0) || nh < 0.7 * h || nh > 1.4 * h) return false;
    const double vx = n.Start.X - b.End.X, vy = n.Start.Y - b.End.Y;
    const double along = vx * u.X + vy * u.Y;  // the next line starts left of the hyphen,
    const double across = vx * u.Y - vy * u.X; // one line or so further down
    // Example with h = 10: the next block starts 0 to 600 units back along the baseline and 5 to
    // 25 units below the hyphen's end.
    return along < 0 && along > -60 * h && across >= 0.5 * h && across <= 2.5 * h;
}

void TPDFTextFunnel::AddTextRun(const TPDFMatrix& tm, const std::u16string& shownText,
                                const std::vector<double>& shownOffsets, double height, double width,
                                double startY, double startX, double fontHeight, const std::string& fontName,
                                const std::vector<double>& fillColour) {
    height = Finite(height);
    width = Finite(width);
    startX = Finite(startX);
    startY = Finite(startY);
    fontHeight = Finite(fontHeight);
    // Offsets are used relative to the first one, so a run-space offset of o0 lands at startX.
    double o0 = shownOffsets.empty() ? 0 : Finite(shownOffsets.front());

    const TPDFPoint s0 = Map(tm, startX, startY);
    // Only the untrimmed start point is tested against the area.
    if (FAreaOn && !(FBottom <= s0.Y && s0.Y <= FTop && FLeft <= s0.X && s0.X <= FRight)) return;

    // The run as kept: the characters shown, or a copy when some are cut off.
    const std::u16string* textRef = &shownText;
    const std::vector<double>* offsetsRef = &shownOffsets;
    std::u16string ownText;
    std::vector<double> ownOffsets;
    // Run-space x where character j starts and ends.
    auto charStart = [&](std::size_t j) {
        // Characters without an offset fall back to startX.
        return startX + (j < offsetsRef->size() ? Finite((*offsetsRef)[j]) - o0 : 0);
    };
    auto charEnd = [&](std::size_t j) {
        // The last character, or one without a following offset, ends at startX + width.
        return j + 1 < textRef->size() && j + 1 < offsetsRef->size() ? charStart(j + 1) : startX + width;
    };

    if (Settings.DropOffPageText && !shownText.empty()) {
        const double* box = Settings.PageBox;
        // A character counts as inside when the page-space bounding box of its four cell corners
        // overlaps PageBox.
        auto inside = [&](std::size_t j) {
            const double x0 = charStart(j), x1 = charEnd(j);
            double l = 0, r = 0, b = 0, t = 0;
            bool first = true;
            for (TPDFPoint p : {Map(tm, x0, startY), Map(tm, x1, startY), Map(tm, x0, startY + height),
                                Map(tm, x1, startY + height)}) {
                l = first ? p.X : std::min(l, p.X);
                r = first ? p.X : std::max(r, p.X);
                b = first ? p.Y : std::min(b, p.Y);
                t = first ? p.Y : std::max(t, p.Y);
                first = false;
            }
            return r >= box[0] && l <= box[2] && t >= box[1] && b <= box[3];
        };
        const std::size_t n = shownText.size();
        std::size_t f = 0;
        while (f < n && !inside(f)) ++f;
        if (f == n) return;
        std::size_t l = n - 1;
        while (l > f && !inside(l)) --l;
        // Never between the two halves of a character beyond the BMP.
        if (f > 0 && (shownText[f] & 0xFC00) == 0xDC00) --f;
        if (l + 1 < n && (shownText[l] & 0xFC00) == 0xD800) ++l;
        // The offsets become absolute run-space starts, and o0 is set to the new startX so they
        // still read as relative. Example: offsets {0, 500, 1000} with f = 1 keep {500, 1000},
        // startX 500 and o0 500, giving 0 and 500.
        if (f > 0 || l + 1 < n) {
            const double newStart = charStart(f), newEnd = charEnd(l);
            ownText = shownText.substr(f, l - f + 1);
            for (std::size_t j = f; j <= l; ++j) ownOffsets.push_back(charStart(j));
            startX = newStart;
            width = newEnd - newStart;
            o0 = startX;
            textRef = &ownText;
            offsetsRef = &ownOffsets;
        }
    }

    const TPDFPoint s = Map(tm, startX, startY);
    TPDFPoint dir{1, 0};
    // The direction is the image of the run's x axis, normalised; a degenerate matrix keeps (1,
    // 0).
    if (const double n = std::hypot(Finite(tm.A), Finite(tm.B)); n > 0 && std::isfinite(n))
        dir = {Finite(tm.A) / n, Finite(tm.B) / n};
    if (Settings.DropDuplicateRuns &&
        SeenBefore(*textRef, s, dir, fontHeight, Distance(s, Map(tm, startX + width, startY))))
        return;

    const std::u16string& text = *textRef;
    const std::vector<double>& offsets = *offsetsRef;

    const std::string blockKey = BlockKeyOf(tm);
    const std::string colourKey = ColourKeyOf(fillColour);
    // operator[] makes an empty group the first time a key appears.
    TGroup& group = FGroups[GroupKeyOf(fontName, colourKey, blockKey)];

    int target = -1;
    bool space = false;
    // With merging off, target stays -1, and the stacked and touched paths below are skipped too,
    // so the run starts a new block.
    if (FMergeAllowed) target = FindTarget(group, s, fontHeight, space);

    TPDFPoint e = Map(tm, startX + width, startY);
    const TPDFPoint topRight = Map(tm, startX + width, startY + height);
    const TPDFPoint topLeft = Map(tm, startX, startY + height);
    const double a = Finite(tm.A);

    // A run that does not advance along its baseline (a glyph of a font written top to
    // bottom, shown on its own).
    const bool still = Distance(s, e) <= 0.01 * std::fabs(fontHeight);
    // The run's characters appended to block `index` of its group, whose end moves to the run's end.
    auto Extend = [&](TPDFTextFunnelBlock& b, TGroup& owner, int index) {
        for (std::size_t j = 0; j < text.size(); ++j) {
            const double o = j < offsets.size() ? Finite(offsets[j]) - o0 : 0;
            // Only the matrix's a scales offsets into page x, matching the left-to-right use of
            // Positions.
            b.Positions.push_back(s.X + o * a);
        }
        b.Text += text;
        // Stacked stays true only while every run added has not advanced.
        b.Stacked = b.Stacked && still;
        const double oldY = b.End.Y;
        b.End = e;
        b.TopRight = topRight;
        MoveEnd(owner, static_cast<std::size_t>(index), oldY, e.Y);
        // FAllBlocks holds blocks only under JoinTouchingRuns, the same condition as when a block
        // is added to it.
        if (Settings.JoinTouchingRuns) MoveEnd(FAllBlocks, static_cast<std::size_t>(index), oldY, e.Y);
    };

    if (target < 0 && FMergeAllowed && Settings.JoinTouchingRuns && still && StacksOnLastBlock(s, dir)) {
        TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(FLastBlock)];
        // The run's own key can differ, so the block is moved in the group of its own key.
        Extend(b, FGroups[GroupKeyOf(b.FontName, b.ColourKey, b.BlockKey)], static_cast<int>(FLastBlock));
        FMergeAllowed = true;
        return;
    }

    const std::ptrdiff_t touched =
        target < 0 && FMergeAllowed && Settings.JoinTouchingRuns ? TouchedBlock(s, dir, fontHeight) : -1;
    if (touched >= 0) {
        // Another font, colour, size or rise continuing a block: the block keeps its own
        // baseline, its end moves along it to the run's end.
        TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(touched)];
        const double along = (e.X - b.End.X) * b.Direction.X + (e.Y - b.End.Y) * b.Direction.Y;
        // The run's end is projected onto the block's baseline. With direction (1, 0) and end
        // (100, 200), a superscript ending at (108, 203) moves the end to (108, 200).
        e = {b.End.X + along * b.Direction.X, b.End.Y + along * b.Direction.Y};
        Extend(b, FGroups[GroupKeyOf(b.FontName, b.ColourKey, b.BlockKey)], static_cast<int>(touched));
        FMergeAllowed = true;
        return;
    }

    if (target >= 0) {
        TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(target)];
        if (space) {
            // The inserted space is placed at the block's current end x.
            b.Positions.push_back(b.End.X);
            b.Text += u' ';
        } else if (Settings.JoinTouchingRuns) {
            DropCoveredSpaces(b, s, dir);
        }
        Extend(b, group, target);
        FLastBlock = target;
    } else {
        TPDFTextFunnelBlock b;
        b.Start = s;
        b.End = e;
        b.TopRight = topRight;
        b.TopLeft = topLeft;
        b.Text = text;
        b.Positions.reserve(text.size());
        for (std::size_t j = 0; j < text.size(); ++j) {
            const double o = j < offsets.size() ? Finite(offsets[j]) - o0 : 0;
            b.Positions.push_back(s.X + o * a);
        }
        b.FontName = fontName;
        b.BlockKey = blockKey;
        b.ColourKey = colourKey;
        b.FontHeight = fontHeight;
        b.Colour = fillColour;
        b.Direction = dir;
        b.Stacked = still;
        FBlocks.push_back(std::move(b));
        // New blocks are indexed by the baseline of their end, where FindTarget looks them up.
        group.ByEndY.emplace(e.Y, FBlocks.size() - 1);
        if (Settings.JoinTouchingRuns) FAllBlocks.ByEndY.emplace(e.Y, FBlocks.size() - 1);
        FLastBlock = static_cast<std::ptrdiff_t>(FBlocks.size() - 1);
    }
    // A kept run turns merging back on for the next run.
    FMergeAllowed = true;
}

std::u16string TPDFTextFunnel::WriteBlockLines() const {
    std::u16string out;
    out.reserve(1024);
    for (std::size_t i = 0; i < FBlocks.size(); ++i) {
        const std::u16string& text = FBlocks[i].Text;
        const bool joined = Settings.JoinHyphenatedLines && HyphenContinues(i);
        // A joined block loses its trailing hyphen and gets no CR LF, so the next block's text
        // follows it directly.
        const std::size_t n = joined ? text.size() - 1 : text.size();
        for (std::size_t j = 0; j < n; ++j) {
            const char16_t c = text[j];
            // A CR inside a block would break its line, so it is written as a space, and '"' is
            // escaped as \".
            if (c == u'\r') {
                out += u' ';
            } else if (c == u'"') {
                out += u"\\\"";
            } else {
                out += c;
            }
        }
        if (!joined) out += u"\r\n";
    }
    out.shrink_to_fit();
    return out;
}

} // namespace corvane
