// Anti-aliased coverage of the union of polygons, sampled the way Cairo's scan converter
// samples: fifteen rows per pixel, along each row the covered length to 1/256 pixel. Every
// point counts once however many polygons cover it (nonzero winding), so a stroke may be
// given as pieces that overlap or as one outline whose sides cross itself, as long as all
// its contours turn the same way. An area rasterizer adds overlapping coverage instead,
// which darkens the edge pixels of strokes whose pieces overlap.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane {

class TPDFSampledCoverage {
public:
    static constexpr int SubRows = 15;

    // Forgets the outline (keeps the memory for the next one).
    void Clear();
    // Contours of straight edges, in pixels; each is closed back to its start by the next
    // MoveTo, by Close and by Render.
    void MoveTo(double x, double y) {
        Close();
        StartX = LastX = x;
        StartY = LastY = y;
        Open = true;
    }
    void LineTo(double x, double y) {
        if (!Open) return MoveTo(x, y);
        Edge(LastX, LastY, x, y);
        LastX = x;
        LastY = y;
    }
    void Close() {
        if (!Open) return;
        Edge(LastX, LastY, StartX, StartY);
        Open = false;
    }
    // One edge from a to b, for outlines given as loose edges that together close.
    void Edge(double ax, double ay, double bx, double by) {
        int up = 0;
        if (by < ay) {
            std::swap(ax, bx);
            std::swap(ay, by);
            up = 1;
        }
        // A row samples the edge from the sample row its top is in to the one before its
        // bottom's, at the sample row's middle (as Cairo does).
        const int s0 = SampleRow(ay), s1 = SampleRow(by);
        if (s0 >= s1) return;
        const double dxdy = (bx - ax) / (by - ay);
        const double x = ax + ((s0 + 0.5) * (1.0 / SubRows) - ay) * dxdy;
        EdgeList.push_back({x, dxdy * (1.0 / SubRows), s0, s1, up});
        Top = std::min(Top, s0);
        Bottom = std::max(Bottom, s1);
        Samples += static_cast<std::size_t>(s1 - s0);
    }
    // Edges that cross a sample row so far.
    std::size_t Edges() const { return EdgeList.size(); }

    // Receives row y's covered pixels from..to (exclusive), coverage 0..255 for each (some
    // may be 0). Rows come top first, each once.
    using TRowSink = void (*)(void* user, int y, int from, int to, const std::uint8_t* coverage);
    // Rasterizes the outline within pixels [x0, x1) x [y0, y1) (x0, y0 >= 0). False, having
    // handed over nothing, when that would take more than maxCrossings crossings of edges
    // with sample rows.
    bool Render(int x0, int y0, int x1, int y1, std::size_t maxCrossings, TRowSink sink, void* user);

private:
    struct TEdge {
        double X;  // at the centre of sample row S0
        double Dx; // per sample row
        int S0, S1; // sample rows S0 .. S1-1, counted from the top of the surface
        int Up;     // 1 when the edge runs upwards
    };
    static int SampleRow(double y) {
        const double v = std::clamp(y, -1e7, 1e7) * SubRows;
        const int i = static_cast<int>(v);
        return i - (i > v); // floor
    }

    std::vector<TEdge> EdgeList;
    int Top = INT_MAX, Bottom = INT_MIN; // sample rows the edges reach
    std::size_t Samples = 0;             // crossings of edges with sample rows
    double StartX = 0, StartY = 0, LastX = 0, LastY = 0;
    bool Open = false;
    // Rendering scratch, kept across outlines.
    std::vector<int> Counts, Ends, Crossings, Cells, Deltas;
    std::vector<std::uint8_t> Row;
};

} // namespace corvane
