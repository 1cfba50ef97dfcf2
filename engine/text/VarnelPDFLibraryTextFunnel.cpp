#include "text/VarnelPDFLibraryTextFunnel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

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
    auto r = std::to_chars(buf, buf + sizeof buf, Finite(v), std::chars_format::fixed, 4);
    out.append(buf, r.ptr);
}

} // namespace

std::string TPDFTextFunnel::BlockKeyOf(const TPDFMatrix& tm) {
    std::string key;
    for (double v : {tm.A, tm.B, tm.C, tm.D}) AppendFixed4(key, v);
    return key;
}

std::string TPDFTextFunnel::ColourKeyOf(const std::vector<double>& colour) {
    std::string key;
    for (std::size_t i = 0; i < colour.size(); ++i) {
        if (i) key += ' ';
        AppendFixed4(key, colour[i]);
    }
    return key;
}

void TPDFTextFunnel::SetTextArea(double left, double top, double width, double height) {
    FLeft = left;
    FTop = top;
    FRight = left + width;
    FBottom = top - height;
    FAreaOn = true;
}

void TPDFTextFunnel::ResetFunnel() {
    FBlocks.clear();
    FGroups.clear();
    FMergeAllowed = true;
    FLastBlock = -1;
}

std::string TPDFTextFunnel::GroupKeyOf(const std::string& fontName, const std::string& colourKey,
                                       const std::string& blockKey) {
    std::string key = fontName;
    key += '\x1f';
    key += colourKey;
    key += '\x1f';
    key += blockKey;
    return key;
}

bool TPDFTextFunnel::ContinuesLastBlock(TPDFPoint s, TPDFPoint dir) const {
    if (FLastBlock < 0 || static_cast<std::size_t>(FLastBlock) >= FBlocks.size()) return false;
    const TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(FLastBlock)];
    const TPDFPoint u = b.Direction;
    // The same writing direction (within about half a degree).
    if (u.X * dir.X + u.Y * dir.Y < 0.99995) return false;
    const double h = std::fabs(b.FontHeight);
    const double vx = s.X - b.End.X, vy = s.Y - b.End.Y;
    const double along = vx * u.X + vy * u.Y;
    const double across = vx * u.Y - vy * u.X;
    return h > 0 && std::fabs(along) < 0.15 * h && std::fabs(across) < 0.5 * h;
}

void TPDFTextFunnel::MoveEnd(TGroup& group, std::size_t block, double oldY, double newY) {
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
    std::sort(candidates.begin(), candidates.end()); // creation order decides
    for (std::size_t i : candidates) {
        const TPDFTextFunnelBlock& b = FBlocks[i];
        double d = Distance(b.End, s);
        if (b.Start.X < s.X && s.X < b.End.X && b.End.Y == s.Y) d = 0;
        if (near > d) {
            space = false;
            return static_cast<int>(i);
        }
    }
    for (std::size_t i : candidates) {
        const TPDFTextFunnelBlock& b = FBlocks[i];
        const double d = Distance(b.End, s);
        if (std::fabs(b.End.Y - s.Y) < 2 && d < gap) {
            space = !(d < 0.15 * gap);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TPDFTextFunnel::AddTextRun(const TPDFMatrix& tm, const std::u16string& text,
                                const std::vector<double>& offsets, double height, double width,
                                double startY, double startX, double fontHeight, const std::string& fontName,
                                const std::vector<double>& fillColour) {
    height = Finite(height);
    width = Finite(width);
    startX = Finite(startX);
    startY = Finite(startY);
    fontHeight = Finite(fontHeight);
    const double o0 = offsets.empty() ? 0 : Finite(offsets.front());

    const TPDFPoint s = Map(tm, startX, startY);
    if (FAreaOn && !(FBottom <= s.Y && s.Y <= FTop && FLeft <= s.X && s.X <= FRight)) return;

    const std::string blockKey = BlockKeyOf(tm);
    const std::string colourKey = ColourKeyOf(fillColour);
    TGroup& group = FGroups[GroupKeyOf(fontName, colourKey, blockKey)];

    int target = -1;
    bool space = false;
    if (FMergeAllowed) target = FindTarget(group, s, fontHeight, space);

    TPDFPoint e = Map(tm, startX + width, startY);
    const TPDFPoint topRight = Map(tm, startX + width, startY + height);
    const TPDFPoint topLeft = Map(tm, startX, startY + height);
    const double a = Finite(tm.A);
    TPDFPoint dir{1, 0};
    if (const double n = std::hypot(Finite(tm.A), Finite(tm.B)); n > 0 && std::isfinite(n))
        dir = {Finite(tm.A) / n, Finite(tm.B) / n};

    // The run's characters appended to block `index` of its group, whose end moves to the run's end.
    auto Extend = [&](TPDFTextFunnelBlock& b, TGroup& owner, int index) {
        for (std::size_t j = 0; j < text.size(); ++j) {
            const double o = j < offsets.size() ? Finite(offsets[j]) - o0 : 0;
            b.Positions.push_back(s.X + o * a);
        }
        b.Text += text;
        const double oldY = b.End.Y;
        b.End = e;
        b.TopRight = topRight;
        MoveEnd(owner, static_cast<std::size_t>(index), oldY, e.Y);
    };

    if (target < 0 && FMergeAllowed && Settings.JoinTouchingRuns && ContinuesLastBlock(s, dir)) {
        // Another font, colour, size or rise continuing the last block: the block keeps its
        // own baseline, its end moves along it to the run's end.
        TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(FLastBlock)];
        const double along = (e.X - b.End.X) * b.Direction.X + (e.Y - b.End.Y) * b.Direction.Y;
        e = {b.End.X + along * b.Direction.X, b.End.Y + along * b.Direction.Y};
        Extend(b, FGroups[GroupKeyOf(b.FontName, b.ColourKey, b.BlockKey)], FLastBlock);
        FMergeAllowed = true;
        return;
    }

    if (target >= 0) {
        TPDFTextFunnelBlock& b = FBlocks[static_cast<std::size_t>(target)];
        if (space) {
            b.Positions.push_back(b.End.X);
            b.Text += u' ';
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
        FBlocks.push_back(std::move(b));
        group.ByEndY.emplace(e.Y, FBlocks.size() - 1);
        FLastBlock = static_cast<std::ptrdiff_t>(FBlocks.size() - 1);
    }
    FMergeAllowed = true;
}

std::u16string TPDFTextFunnel::WriteBlockLines() const {
    std::u16string out;
    out.reserve(1024);
    for (const TPDFTextFunnelBlock& b : FBlocks) {
        for (char16_t c : b.Text) {
            if (c == u'\r') {
                out += u' ';
            } else if (c == u'"') {
                out += u"\\\"";
            } else {
                out += c;
            }
        }
        out += u"\r\n";
    }
    out.shrink_to_fit();
    return out;
}

} // namespace corvane
