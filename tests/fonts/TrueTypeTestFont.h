// A small TrueType writer for the parser tests: glyf records, cmap subtables and the
// tables around them, each built from a few lines so a test can break exactly one thing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

// Writes the low 16 bits of v big-endian; a negative v gives its two's-complement bytes, e.g. -200
// writes FF 38.
inline void PutU16(std::string& s, int v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
inline void PutU32(std::string& s, std::uint32_t v) {
    PutU16(s, static_cast<int>(v >> 16));
    PutU16(s, static_cast<int>(v & 0xFFFF));
}

struct TTPoint {
    int X, Y;
    bool On = true;
};
using TTContour = std::vector<TTPoint>;

// A simple glyph with plain 16-bit deltas (no repeat or short-vector flags).
inline std::string SimpleGlyph(const std::vector<TTContour>& contours) {
    std::string g;
    int n = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool first = true;
    // The bounding box covers the points of every contour; first seeds all four bounds from the
    // first point, and with no points they stay 0.
    for (const auto& c : contours)
        for (const auto& p : c) {
            if (first || p.X < xMin) xMin = p.X;
            if (first || p.Y < yMin) yMin = p.Y;
            if (first || p.X > xMax) xMax = p.X;
            if (first || p.Y > yMax) yMax = p.Y;
            first = false;
        }
    PutU16(g, static_cast<int>(contours.size()));
    for (int v : {xMin, yMin, xMax, yMax}) PutU16(g, v);
    // endPtsOfContours holds cumulative last-point indices: contours of 3 and 4 points give 2 and
    // 6.
    for (const auto& c : contours) {
        n += static_cast<int>(c.size());
        PutU16(g, n - 1);
    }
    PutU16(g, 0); // no instructions
    // One flag byte per point carrying only the on-curve bit, so no short-vector or same bits are
    // set and every coordinate is read as a 16-bit delta.
    for (const auto& c : contours)
        for (const auto& p : c) g += static_cast<char>(p.On ? 1 : 0);
    // X deltas run across contour boundaries from an origin of 0: points at x = 10 then 30 store
    // 10 and 20; the Y array below works the same way.
    int last = 0;
    for (const auto& c : contours)
        for (const auto& p : c) PutU16(g, p.X - last), last = p.X;
    last = 0;
    for (const auto& c : contours)
        for (const auto& p : c) PutU16(g, p.Y - last), last = p.Y;
    return g;
}

struct TTComponent {
    int Glyph;
    int Arg1 = 0, Arg2 = 0;
    double Scale = 0;       // 0: no scale
    bool PointMatch = false; // args are point numbers
};

inline std::string CompositeGlyph(const std::vector<TTComponent>& components) {
    std::string g;
    PutU16(g, 0xFFFF); // -1 contours
    for (int i = 0; i < 4; ++i) PutU16(g, 0);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const auto& c = components[i];
        // Args are always words; 0x0002 (args are x/y values) is cleared for point matching,
        // 0x0020 (more components) is set on all but the last, and 0x0008 (a single scale) when
        // Scale is non-zero.
        int flags = 0x0001; // words
        if (!c.PointMatch) flags |= 0x0002;
        if (i + 1 < components.size()) flags |= 0x0020;
        if (c.Scale != 0) flags |= 0x0008;
        PutU16(g, flags);
        PutU16(g, c.Glyph);
        PutU16(g, c.Arg1);
        PutU16(g, c.Arg2);
        // Scale as F2Dot14: 0.5 becomes 8192; a scale of exactly 0 cannot be written, since 0
        // means none.
        if (c.Scale != 0) PutU16(g, static_cast<int>(c.Scale * 16384));
    }
    return g;
}

struct TTSegment {
    int Start, End;
    int Delta = 0;
    std::vector<int> Glyphs = {}; // non-empty: through idRangeOffset
};

// Format 4 with the closing 0xFFFF segment added.
inline std::string CmapFormat4(std::vector<TTSegment> segments) {
    // The closing segment maps 0xFFFF with delta 1, so that code wraps to glyph 0; the caller's
    // segments keep their given order.
    segments.push_back({0xFFFF, 0xFFFF, 1, {}});
    const int n = static_cast<int>(segments.size());
    std::string array;
    std::vector<int> rangeOffset(n, 0);
    for (int i = 0; i < n; ++i) {
        if (segments[i].Glyphs.empty()) continue;
        // idRangeOffset counts bytes from this segment's own idRangeOffset entry: (n - i) * 2
        // reaches the end of that array, then the glyph id bytes written so far are added. With n
        // = 2 and segment 0 using glyphs, the offset is 4.
        rangeOffset[i] = (n - i) * 2 + static_cast<int>(array.size());
        for (int g : segments[i].Glyphs) PutU16(array, g);
    }
    std::string s;
    PutU16(s, 4);
    // Length: a 14-byte header, four arrays of 2n bytes, the 2-byte reservedPad, plus the glyph id
    // array.
    PutU16(s, 16 + 8 * n + static_cast<int>(array.size()));
    PutU16(s, 0);
    PutU16(s, 2 * n);
    for (int i = 0; i < 3; ++i) PutU16(s, 0);
    for (const auto& seg : segments) PutU16(s, seg.End);
    PutU16(s, 0);
    for (const auto& seg : segments) PutU16(s, seg.Start);
    for (const auto& seg : segments) PutU16(s, seg.Delta);
    for (int r : rangeOffset) PutU16(s, r);
    return s + array;
}

inline std::string CmapFormat0(const std::map<int, int>& glyphOfCode) {
    std::string s;
    PutU16(s, 0);
    // 262 is a 6-byte header plus one glyph byte for each of the 256 codes.
    PutU16(s, 262);
    PutU16(s, 0);
    for (int c = 0; c < 256; ++c) {
        auto it = glyphOfCode.find(c);
        // Codes missing from the map get glyph 0; glyph ids above 255 keep only their low byte.
        s += static_cast<char>(it == glyphOfCode.end() ? 0 : it->second);
    }
    return s;
}

inline std::string CmapFormat6(int firstCode, const std::vector<int>& glyphs) {
    std::string s;
    PutU16(s, 6);
    PutU16(s, 10 + 2 * static_cast<int>(glyphs.size()));
    PutU16(s, 0);
    PutU16(s, firstCode);
    PutU16(s, static_cast<int>(glyphs.size()));
    for (int g : glyphs) PutU16(s, g);
    return s;
}

class TTrueTypeTestFont {
public:
    int UnitsPerEm = 1000;
    int LocaFormat = 1; // 0 short, 1 long (256 is read as long too)
    int MaxPoints = 0;  // maxp maxPoints; 0: the largest simple glyph's count
    int NumGlyphs = -1; // maxp numGlyphs; -1: Glyphs.size()
    std::vector<std::string> Glyphs;
    std::vector<std::string> Names; // post 2.0 names; empty: post 3.0
    std::vector<std::pair<std::pair<int, int>, std::string>> Cmaps;
    std::vector<int> Advances; // hmtx (font units); missing entries 500
    std::map<std::string, std::string> Replace; // table tag -> bytes used instead of the built ones

    std::string Build() const {
        std::map<std::string, std::string> t;
        const int count = static_cast<int>(Glyphs.size());
        std::string glyf, loca;
        // loca gets count + 1 entries, the last marking the end of glyf; any LocaFormat but 0
        // writes long offsets. Each glyph is padded to 4 bytes, which keeps offsets even for the
        // short format that stores offset / 2.
        for (int i = 0; i <= count; ++i) {
            if (LocaFormat == 0)
                PutU16(loca, static_cast<int>(glyf.size() / 2));
            else
                PutU32(loca, static_cast<std::uint32_t>(glyf.size()));
            if (i < count) {
                glyf += Glyphs[i];
                while (glyf.size() % 4) glyf += '\0';
            }
        }
        t["glyf"] = glyf;
        t["loca"] = loca;
        std::string head;
        PutU32(head, 0x00010000);
        PutU32(head, 0x00010000);
        PutU32(head, 0);
        PutU32(head, 0x5F0F3CF5);
        PutU16(head, 0);
        PutU16(head, UnitsPerEm);
        head += std::string(16, '\0');
        for (int i = 0; i < 4; ++i) PutU16(head, 0);
        PutU16(head, 0);
        PutU16(head, 8);
        PutU16(head, 2);
        PutU16(head, LocaFormat);
        PutU16(head, 0);
        t["head"] = head;
        std::string maxp;
        PutU32(maxp, 0x00010000);
        PutU16(maxp, NumGlyphs < 0 ? count : NumGlyphs);
        PutU16(maxp, MaxPoints);
        maxp += std::string(26, '\0');
        t["maxp"] = maxp;
        std::string cmap;
        PutU16(cmap, 0);
        PutU16(cmap, static_cast<int>(Cmaps.size()));
        // Subtable offsets count from the start of cmap: 4 header bytes plus 8 per encoding
        // record, so with two subtables the first starts at 20 and the second right after it.
        std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(Cmaps.size());
        for (const auto& [ids, sub] : Cmaps) {
            PutU16(cmap, ids.first);
            PutU16(cmap, ids.second);
            PutU32(cmap, offset);
            offset += static_cast<std::uint32_t>(sub.size());
        }
        for (const auto& c : Cmaps) cmap += c.second;
        t["cmap"] = cmap;
        std::string post;
        PutU32(post, Names.empty() ? 0x00030000 : 0x00020000);
        post += std::string(28, '\0');
        if (!Names.empty()) {
            // numGlyphs here is Names.size(), independent of Glyphs; each name index is 258 + i,
            // pointing past the standard Macintosh names into the length-prefixed strings that
            // follow.
            PutU16(post, static_cast<int>(Names.size()));
            for (std::size_t i = 0; i < Names.size(); ++i) PutU16(post, 258 + static_cast<int>(i));
            for (const auto& n : Names) post += static_cast<char>(n.size()) + n;
        }
        t["post"] = post;
        std::string hhea;
        PutU32(hhea, 0x00010000);
        PutU16(hhea, 800);
        PutU16(hhea, 0xFFFF & -200);
        hhea += std::string(26, '\0');
        PutU16(hhea, count);
        t["hhea"] = hhea;
        std::string hmtx;
        for (int i = 0; i < count; ++i) {
            PutU16(hmtx, i < static_cast<int>(Advances.size()) ? Advances[i] : 500);
            PutU16(hmtx, 0);
        }
        t["hmtx"] = hmtx;
        // Replacement runs after every table is built, so it overrides a built table or adds a new
        // tag.
        for (const auto& [tag, bytes] : Replace) t[tag] = bytes;
        // The directory, then the tables in tag order.
        std::string out;
        PutU32(out, 0x00010000);
        PutU16(out, static_cast<int>(t.size()));
        for (int i = 0; i < 3; ++i) PutU16(out, 0);
        // Table data starts after the 12-byte header and 16 bytes per record; std::map yields the
        // tags in sorted order, and each checksum is left 0.
        std::uint32_t at = 12 + 16 * static_cast<std::uint32_t>(t.size());
        std::string body;
        for (const auto& [tag, bytes] : t) {
            out += tag;
            PutU32(out, 0);
            PutU32(out, at + static_cast<std::uint32_t>(body.size()));
            // The recorded length is unpadded, while body is padded to 4 so the next table's
            // offset stays aligned.
            PutU32(out, static_cast<std::uint32_t>(bytes.size()));
            body += bytes;
            while (body.size() % 4) body += '\0';
        }
        return out + body;
    }
};

} // namespace corvane::test
