/*
 * Turns an outline's edges into 8-bit coverage rows by counting nonzero-winding crossings on
 * SubRows sample rows per pixel row. Render first finds the sample rows the edges reach inside the
 * clip, and refuses outlines with more crossings than maxCrossings. It then counts crossings per
 * sample row and writes each edge's crossing x values into per-row slots. Each row's crossings are
 * sorted and its covered spans summed into Cells and Deltas. Each finished pixel row goes to the
 * sink from its leftmost touched pixel. The work buffers persist between calls and are grown only
 * when too small, and Cells and Deltas are left zero after every row.
 */
#include "platform/VarnelPDFLibraryCoverage.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace corvane {

namespace {

// Crossings sorted at a time at most (a band of rows), so that a tall outline of many
// edges needs no buffer of all its crossings.
constexpr std::size_t BandCrossings = 1 << 16;
constexpr int SubRows = TPDFSampledCoverage::SubRows;
// Most a pixel cell can sum: 256 per fully covered sample row, times SubRows rows.
constexpr int FullCell = 256 * SubRows;

// Compare-exchange: a and b in order, without a branch.
inline void Order(int& a, int& b) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
}

// A sample row's crossings in order. Closed outlines cross a row an even number of times,
// mostly four to eight: those go through fixed networks (no branch to mispredict).
void SortCrossings(int* c, std::ptrdiff_t n) {
    switch (n) {
    case 4:
        Order(c[0], c[1]), Order(c[2], c[3]), Order(c[0], c[2]), Order(c[1], c[3]), Order(c[1], c[2]);
        return;
    case 6:
        Order(c[0], c[5]), Order(c[1], c[3]), Order(c[2], c[4]);
        Order(c[1], c[2]), Order(c[3], c[4]);
        Order(c[0], c[3]), Order(c[2], c[5]);
        Order(c[0], c[1]), Order(c[2], c[3]), Order(c[4], c[5]);
        Order(c[1], c[2]), Order(c[3], c[4]);
        return;
    case 8:
        Order(c[0], c[2]), Order(c[1], c[3]), Order(c[4], c[6]), Order(c[5], c[7]);
        Order(c[0], c[4]), Order(c[1], c[5]), Order(c[2], c[6]), Order(c[3], c[7]);
        Order(c[0], c[1]), Order(c[2], c[3]), Order(c[4], c[5]), Order(c[6], c[7]);
        Order(c[2], c[4]), Order(c[3], c[5]);
        Order(c[1], c[4]), Order(c[3], c[6]);
        Order(c[1], c[2]), Order(c[3], c[4]), Order(c[5], c[6]);
        return;
    default:
        break;
    }
    // Other counts use insertion sort up to 16 crossings and std::sort beyond.
    if (n > 16) {
        std::sort(c, c + n);
        return;
    }
    for (int* i = c + 1; i < c + n; ++i) {
        const int v = *i;
        int* j = i;
        for (; j > c && j[-1] > v; --j) *j = j[-1];
        *j = v;
    }
}

} // namespace

void TPDFSampledCoverage::Clear() {
    EdgeList.clear();
    Open = false;
    // Top above Bottom: no sample row covered yet.
    Top = INT_MAX;
    Bottom = INT_MIN;
    Samples = 0;
}

bool TPDFSampledCoverage::Render(int x0, int y0, int x1, int y1, std::size_t maxCrossings, TRowSink sink,
                                 void* user) {
    Close();
    // Nothing to draw counts as success: an empty outline, an empty clip, or a clip starting at
    // negative x or y returns true without calling the sink.
    if (EdgeList.empty() || x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0) return true;
    const int top = y0 * SubRows, bottom = y1 * SubRows;
    int lo = Top, hi = Bottom;
    std::size_t total = Samples;
    // The cached range and count in Top, Bottom and Samples hold only when the clip cuts nothing
    // off; otherwise they are recomputed over the clipped sample rows.
    if (lo < top || hi > bottom) { // the clip cuts some edges
        lo = INT_MAX;
        hi = INT_MIN;
        total = 0;
        for (const TEdge& e : EdgeList) {
            const int a = std::max(e.S0, top), b = std::min(e.S1, bottom);
            if (a >= b) continue;
            lo = std::min(lo, a);
            hi = std::max(hi, b);
            total += static_cast<std::size_t>(b - a);
        }
    }
    if (lo >= hi) return true;
    // Refused rather than drawn when the clipped edges would give more crossings than the caller
    // allows; each sample row an edge spans is one crossing.
    if (total > maxCrossings) return false;

    // Crossings in each sample row lo .. hi-1.
    Counts.assign(static_cast<std::size_t>(hi - lo) + 1, 0);
    for (const TEdge& e : EdgeList) {
        const int a = std::max(e.S0, top), b = std::min(e.S1, bottom);
        if (a >= b) continue;
        ++Counts[static_cast<std::size_t>(a - lo)];
        --Counts[static_cast<std::size_t>(b - lo)];
    }
    for (std::size_t i = 1; i < Counts.size(); ++i) Counts[i] += Counts[i - 1];

    const int width = x1 - x0;
    // Two spare cells: a crossing at the right edge (x = width * 256) lands in cell width, and a
    // span writes a delta one cell past its first one.
    if (Cells.size() < static_cast<std::size_t>(width) + 2) {
        Cells.resize(static_cast<std::size_t>(width) + 2, 0); // zero between rows, always
        Deltas.resize(static_cast<std::size_t>(width) + 2, 0);
        Row.resize(static_cast<std::size_t>(width) + 2);
    }
    const double limit = static_cast<double>(width) * 256;
    const double origin = x0;

    const int firstRow = lo / SubRows, lastRow = (hi - 1) / SubRows;
    int row = firstRow;
    while (row <= lastRow) {
        // A band of whole rows of at most BandCrossings crossings (or one row).
        const int bandTop = row;
        std::size_t n = 0;
        if (total <= BandCrossings) { // all in one
            n = total;
            row = lastRow + 1;
        }
        while (row <= lastRow) {
            std::size_t inRow = 0;
            for (int s = std::max(row * SubRows, lo); s < std::min(row * SubRows + SubRows, hi); ++s)
                inRow += static_cast<std::size_t>(Counts[static_cast<std::size_t>(s - lo)]);
            // A band takes rows until the next would push it past BandCrossings, but its first row
            // with crossings is taken whatever their number.
            if (n > 0 && n + inRow > BandCrossings) break;
            n += inRow;
            ++row;
        }
        const int sb0 = std::max(bandTop * SubRows, lo), sb1 = std::min(row * SubRows, hi);
        // The row counter has already moved past this band, so skipping it loses nothing.
        if (n == 0) continue;
        if (Ends.size() < static_cast<std::size_t>(sb1 - sb0)) Ends.resize(static_cast<std::size_t>(sb1 - sb0));
        int start = 0;
        for (int s = sb0; s < sb1; ++s) {
            // Ends[s] starts where sample row s's crossings begin; each crossing written there
            // moves it on by one.
            Ends[static_cast<std::size_t>(s - sb0)] = start;
            start += Counts[static_cast<std::size_t>(s - lo)];
        }
        if (Crossings.size() < n) Crossings.resize(n);
        int* crossings = Crossings.data();
        int* ends = Ends.data();
        int* cells = Cells.data();
        int* deltas = Deltas.data();
        for (const TEdge& e : EdgeList) {
            const int a = std::max(e.S0, sb0), b = std::min(e.S1, sb1);
            if (a >= b) continue;
            // x in 1/256 pixel with 16 more bits, stepped in integers.
            const double first = (e.X + (a - e.S0) * e.Dx - origin) * 256;
            const double last = first + (b - 1 - a) * e.Dx * 256;
            int* at = ends + (a - sb0);
            if (std::min(first, last) >= 0 && std::max(first, last) <= limit) {
                // In 16.16 fixed point with half a unit added for rounding; each crossing is
                // stored as x shifted left one with the edge's Up bit in bit 0, so sorting the
                // values orders them by x.
                std::int64_t x = static_cast<std::int64_t>(first * 65536 + 32768);
                const double step = e.Dx * 256 * 65536;
                const auto dx = static_cast<std::int64_t>(step + (step >= 0 ? 0.5 : -0.5));
                for (int k = b - a; k > 0; --k, ++at, x += dx)
                    crossings[(*at)++] = (static_cast<int>(x >> 16) << 1) | e.Up;
            } else { // partly beyond the sides: kept at them, which keeps the order
                double x = first;
                for (int k = b - a; k > 0; --k, ++at, x += e.Dx * 256)
                    crossings[(*at)++] = (static_cast<int>(std::clamp(x, 0.0, limit) + 0.5) << 1) | e.Up;
            }
        }
        // Ends now holds where each sample row's crossings end; the next row's start there.
        for (int r = bandTop; r < row; ++r) {
            int minCell = INT_MAX, maxCell = -1;
            const int rs0 = std::max(r * SubRows, sb0), rs1 = std::min(r * SubRows + SubRows, sb1);
            for (int s = rs0; s < rs1; ++s) {
                // Row s's crossings run from the end of row s-1 to its own end.
                int* first = crossings + (s == sb0 ? 0 : ends[s - sb0 - 1]);
                int* last = crossings + ends[s - sb0];
                // Covered from..to on this sample row, in 1/256 pixel.
                auto span = [&](int from, int to) {
                    // Example: from 300 to 1000 gives cells[1] += 212, deltas[2] += 256, deltas[3]
                    // -= 256 and cells[3] += 232, so after the running sum pixel 2 gets a full 256
                    // and pixels 1 and 3 their parts.
                    const int ia = from >> 8, fa = from & 255, ib = to >> 8, fb = to & 255;
                    if (ia == ib) {
                        cells[ia] += fb - fa;
                    } else {
                        cells[ia] += 256 - fa;
                        deltas[ia + 1] += 256;
                        deltas[ib] -= 256;
                        cells[ib] += fb;
                    }
                    minCell = std::min(minCell, ia);
                    maxCell = std::max(maxCell, ib);
                };
                if (last - first == 2) { // one edge in, one out (closed contours cross in pairs)
                    const int p = first[0] >> 1, q = first[1] >> 1;
                    if (p != q) span(std::min(p, q), std::max(p, q));
                    continue;
                }
                if (last - first < 2) continue;
                SortCrossings(first, last - first);
                // Nonzero rule: a crossing with Up set adds one and any other subtracts one; a
                // span covers from where the winding leaves zero to where it returns to zero.
                int winding = 0, from = 0;
                for (int* c = first; c < last; ++c) {
                    const int x = *c >> 1;
                    if (winding == 0) from = x;
                    winding += (*c & 1) * 2 - 1;
                    if (winding == 0 && x > from) span(from, x);
                }
            }
            if (maxCell < 0) continue;
            int run = 0;
            for (int i = minCell; i <= maxCell; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                run += Deltas[k];
                // The running sum of Deltas adds the full cells; the total is clamped to one full
                // cell and scaled to 0..255 with rounding, FullCell / 2 giving 128.
                const int c = std::clamp(Cells[k] + run, 0, FullCell);
                // Zeroing while reading keeps Cells and Deltas zero for the next row, since every
                // index a span touched lies in minCell..maxCell.
                Cells[k] = Deltas[k] = 0;
                Row[static_cast<std::size_t>(i - minCell)] =
                    static_cast<std::uint8_t>((c * 255 + FullCell / 2) / FullCell);
            }
            // Cell width, reached only by crossings at the right edge, is not passed to the sink.
            const int to = std::min(maxCell + 1, width);
            if (to > minCell) sink(user, r, x0 + minCell, x0 + to, Row.data());
        }
    }
    return true;
}

} // namespace corvane
