// Whether two renderings of one page show the same page: the one measure every page-pixel
// test and bench/compare use.
//
// Both images are grey. They agree when
// - their sizes are within 3% + 2 pixels of each other (a smaller difference is resampled away),
// - grey: reduced to a third by box averaging, at least 95% of the reduced pixels are within
//   32/255 of each other (colours, fills, placement at a coarse scale), and
// - ink: the dark pixels (below 160) of each image that have a dark pixel within one pixel in
//   the other, as the F1 of the two shares, are at least 0.85 (glyphs and thin lines, which
//   the grey measure alone lets go missing).
// A page agrees with the peers when it agrees with any one of them: they disagree among
// themselves on about a fifth of real pages.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvane::testing {

struct TGreyImage {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels; // rows top first, no padding

    TGreyImage() = default;
    TGreyImage(int w, int h, std::uint8_t value = 255)
        : Width(w), Height(h), Pixels(static_cast<std::size_t>(w) * h, value) {}
    bool Empty() const { return Width <= 0 || Height <= 0; }
    std::uint8_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    std::uint8_t& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

inline std::uint8_t GreyOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((77 * r + 151 * g + 28 * b + 128) >> 8);
}

inline TGreyImage GreyFromBitmap(const TPDFBitmap& bitmap) {
    TGreyImage out(bitmap.Width(), bitmap.Height());
    for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x) {
            const std::uint32_t c = bitmap.PixelRGB(x, y); // 0x00BBGGRR
            out.At(x, y) = GreyOf(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    return out;
}

struct TPageAgreementRule {
    double SizeShare = 0.03;
    int SizePixels = 2;
    int Reduction = 3;
    int GreyTolerance = 32;
    double GreyMinimum = 0.95;
    int DarkBelow = 160;
    int InkReach = 1;
    double InkMinimum = 0.85;
};

struct TPageAgreement {
    bool SizeAgrees = false;
    double Grey = 0; // share of reduced pixels within the tolerance
    double Ink = 0;  // F1 of the dark pixels matched in the other image
    int Width = 0, Height = 0, ReferenceWidth = 0, ReferenceHeight = 0;
    bool Agrees = false;

    std::string Text() const {
        char buf[160];
        if (!SizeAgrees)
            std::snprintf(buf, sizeof buf, "size %dx%d, reference %dx%d", Width, Height, ReferenceWidth,
                          ReferenceHeight);
        else
            std::snprintf(buf, sizeof buf, "grey %.3f ink %.3f%s", Grey, Ink, Agrees ? "" : " (disagrees)");
        return buf;
    }
};

namespace detail {

// The reference on the grid of ours: nearest pixel centres (sizes differ by a few pixels).
inline TGreyImage Resampled(const TGreyImage& from, int w, int h) {
    if (from.Width == w && from.Height == h) return from;
    TGreyImage out(w, h);
    for (int y = 0; y < h; ++y) {
        const int sy = std::min(from.Height - 1, static_cast<int>((y + 0.5) * from.Height / h));
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(from.Width - 1, static_cast<int>((x + 0.5) * from.Width / w));
            out.At(x, y) = from.At(sx, sy);
        }
    }
    return out;
}

// Box averages over factor x factor blocks; blocks cut by the edge average what they hold.
inline TGreyImage Reduced(const TGreyImage& in, int factor) {
    TGreyImage out((in.Width + factor - 1) / factor, (in.Height + factor - 1) / factor);
    for (int by = 0; by < out.Height; ++by)
        for (int bx = 0; bx < out.Width; ++bx) {
            int sum = 0, n = 0;
            for (int y = by * factor; y < std::min(in.Height, (by + 1) * factor); ++y)
                for (int x = bx * factor; x < std::min(in.Width, (bx + 1) * factor); ++x) {
                    sum += in.At(x, y);
                    ++n;
                }
            out.At(bx, by) = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    return out;
}

// Of the dark pixels of a, how many have a dark pixel of b within reach; and how many there are.
inline void MatchedInk(const TGreyImage& a, const TGreyImage& b, int darkBelow, int reach, std::size_t& matched,
                       std::size_t& total) {
    matched = total = 0;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
            if (a.At(x, y) >= darkBelow) continue;
            ++total;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.Width && v < b.Height && b.At(u, v) < darkBelow;
                }
            if (found) ++matched;
        }
}

} // namespace detail

inline TPageAgreement MeasurePageAgreement(const TGreyImage& ours, const TGreyImage& reference,
                                           const TPageAgreementRule& rule = {}) {
    TPageAgreement r;
    r.Width = ours.Width;
    r.Height = ours.Height;
    r.ReferenceWidth = reference.Width;
    r.ReferenceHeight = reference.Height;
    auto close = [&](int a, int b) { return std::abs(a - b) <= rule.SizeShare * std::max(a, b) + rule.SizePixels; };
    r.SizeAgrees = !ours.Empty() && !reference.Empty() && close(ours.Width, reference.Width) &&
                   close(ours.Height, reference.Height);
    if (!r.SizeAgrees) return r;
    const TGreyImage theirs = detail::Resampled(reference, ours.Width, ours.Height);

    const TGreyImage a = detail::Reduced(ours, rule.Reduction), b = detail::Reduced(theirs, rule.Reduction);
    std::size_t near = 0;
    for (std::size_t i = 0; i < a.Pixels.size(); ++i)
        if (std::abs(int(a.Pixels[i]) - int(b.Pixels[i])) <= rule.GreyTolerance) ++near;
    r.Grey = double(near) / double(a.Pixels.size());

    std::size_t oursMatched, oursInk, theirsMatched, theirsInk;
    detail::MatchedInk(ours, theirs, rule.DarkBelow, rule.InkReach, oursMatched, oursInk);
    detail::MatchedInk(theirs, ours, rule.DarkBelow, rule.InkReach, theirsMatched, theirsInk);
    if (oursInk == 0 && theirsInk == 0) {
        r.Ink = 1; // two blank pages
    } else {
        const double p = oursInk ? double(oursMatched) / oursInk : 0, q = theirsInk ? double(theirsMatched) / theirsInk : 0;
        r.Ink = p + q > 0 ? 2 * p * q / (p + q) : 0;
    }
    r.Agrees = r.Grey >= rule.GreyMinimum && r.Ink >= rule.InkMinimum;
    return r;
}

} // namespace corvane::testing
