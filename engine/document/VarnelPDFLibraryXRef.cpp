/*
 * Reads a PDF's cross-reference chain straight from the raw file bytes. FindStartXRef finds the
 * offset given after the last "startxref", and ReadSection follows classic tables and xref streams
 * from there through /XRefStm and /Prev. Nothing is kept here except the parse pool and
 * bookkeeping. Each entry goes out through OnEntry as an object number, a second number, a kind
 * letter and an offset-like value. Each trailer goes out as text through OnTrailer, and OnSection
 * reports each section offset, negated when that section fails. Active and Done guard against
 * cycles and rereads, while Hybrid and HasXRefStream record which forms were met.
 */
#include "document/VarnelPDFLibraryXRef.h"

#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

// The last occurrence of needle in the window [from, to) of file, or npos.
std::size_t LastIn(std::string_view file, std::string_view needle, std::size_t from, std::size_t to) {
    // The window is clipped to the file, and an empty window gives npos.
    if (to > file.size()) to = file.size();
    if (from >= to) return std::string_view::npos;
    std::string_view w = file.substr(from, to - from);
    std::size_t p = w.rfind(needle);
    return p == std::string_view::npos ? p : from + p;
}

// Searches backwards for needle in windows of 1024 bytes ending at end, with overlap.
std::size_t SearchBackwards(std::string_view file, std::string_view needle, std::size_t end, std::size_t overlap) {
    const std::size_t window = 1024;
    std::size_t stop = std::min(end, file.size());
    for (;;) {
        std::size_t start = stop > window ? stop - window : 0;
        std::size_t hit = LastIn(file, needle, start, stop);
        if (hit != std::string_view::npos) return hit;
        if (start == 0) return std::string_view::npos;
        // The next window reaches overlap bytes into the one just searched, so a match crossing
        // the boundary is still found. With "%%EOF" and overlap 4, a match starting one byte
        // before start ends at start+4, inside the next window.
        stop = start + overlap;
    }
}

// Parses the whole string as a signed decimal. A non-digit, no digits, or a value nearing
// INT64_MAX sets ok to false and returns 0.
std::int64_t ParseInt64(std::string_view s, bool& ok) {
    ok = false;
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return 0;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        if (v > (INT64_MAX - 9) / 10) return 0;
        v = v * 10 + (s[i] - '0');
    }
    ok = true;
    return neg ? -v : v;
}

std::string_view Trim(std::string_view s) {
    // Every byte at or below space counts as blank, control bytes and NUL included.
    auto bad = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!s.empty() && bad(s.front())) s.remove_prefix(1);
    while (!s.empty() && bad(s.back())) s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from p as an unsigned decimal (saturating); p moves past them.
std::int64_t DigitRun(std::string_view s, std::size_t& p, bool& any) {
    std::int64_t v = 0;
    any = false;
    while (p < s.size() && IsDigit(s[p])) {
        any = true;
        // Once v is near INT64_MAX/10, later digits are still consumed but no longer added, so the
        // value stops growing instead of overflowing.
        if (v < INT64_MAX / 10 - 10) v = v * 10 + (s[p] - '0');
        ++p;
    }
    return v;
}

} // namespace

TPDFXRefReader::TPDFXRefReader(std::string_view file) : File(file) {}

std::string_view TPDFXRefReader::ReadBytes(std::int64_t count, std::int64_t offset) const {
    // A negative offset is read as 0. An offset past the end, or a count that is not positive,
    // gives an empty view. Otherwise the view holds at most count bytes.
    if (offset < 0) offset = 0;
    if (count <= 0 || static_cast<std::uint64_t>(offset) >= File.size()) return {};
    std::uint64_t avail = File.size() - static_cast<std::uint64_t>(offset);
    std::uint64_t n = std::min<std::uint64_t>(avail, static_cast<std::uint64_t>(count));
    return File.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
}

std::int64_t TPDFXRefReader::FindStartXRef() {
    const std::size_t n = File.size();
    std::size_t marker = std::string_view::npos;
    std::string_view tail = ReadBytes(10, static_cast<std::int64_t>(n) - 10);
    std::size_t e = tail.rfind("%%E");
    // A "%%E" in the last 10 bytes that is not "%%EOF" (for example a file ending in "%%EO") is a
    // cut-off marker and is taken as the end.
    if (e != std::string_view::npos && tail.compare(e, 5, "%%EOF") != 0) {
        // A cut-off end marker: the last "%%E" of the file.
        marker = LastIn(File, "%%E", 0, n);
    } else {
        marker = SearchBackwards(File, "%%EOF", n, 4);
    }
    if (marker == std::string_view::npos) return 0;
    // The search runs back from the marker with overlap 8, one less than the length of
    // "startxref".
    std::size_t sx = SearchBackwards(File, "startxref", marker, 8);
    if (sx == std::string_view::npos) return 0;
    std::string_view between = File.substr(sx + 9, marker > sx + 9 ? marker - sx - 9 : 0);
    std::int64_t answer = 0;
    std::size_t p = 0;
    // Each line between "startxref" and the marker is parsed with any % comment cut off. The last
    // non-empty line decides, and if it is not a number the result is 0.
    while (p < between.size()) {
        std::size_t q = p;
        while (q < between.size() && between[q] != '\r' && between[q] != '\n' && between[q] != '\0') ++q;
        std::string_view line = between.substr(p, q - p);
        if (!line.empty()) {
            line = Trim(line);
            auto pct = line.find('%');
            if (pct != std::string_view::npos) line = Trim(line.substr(0, pct));
            bool ok = false;
            std::int64_t v = ParseInt64(line, ok);
            answer = ok ? v : 0;
        }
        p = q + 1;
    }
    return answer;
}

bool TPDFXRefReader::ReadSection(std::int64_t offset) { return ReadSectionAt(offset, 0); }

bool TPDFXRefReader::ReadSectionAt(std::int64_t offset, int depth) {
    // Bounded recursion and no section read twice. A section met again while it is still
    // being read is a cycle and fails; one already read through another path (an /XRefStm
    // stream's /Prev naming the table its section's /Prev names too) has given all its
    // entries and answers as it did.
    if (depth > 1000 || Active.count(offset)) return false;
    if (auto done = Done.find(offset); done != Done.end()) return done->second;
    Active.insert(offset);
    const bool ok = ReadSectionOnce(offset, depth);
    Active.erase(offset);
    Done.emplace(offset, ok);
    return ok;
}

bool TPDFXRefReader::ReadSectionOnce(std::int64_t offset, int depth) {
    if (OnSection) OnSection(offset);
    // The 40-byte window opens 10 bytes before offset, so an offset that is a little early or late
    // still finds its keyword.
    std::int64_t from = offset < 10 ? 0 : offset - 10;
    std::string_view w = ReadBytes(40, from);
    std::size_t txref = w.find("txref");
    std::size_t xref = w.find("xref");
    // For example, in a window holding "startxref\n12 0 obj", the "xref" inside "startxref" is
    // skipped.
    if (xref != std::string_view::npos && txref != std::string_view::npos && xref == txref + 1) {
        // The tail of "startxref" does not count; a later "xref" still may.
        xref = w.find("xref", xref + 1);
    }
    std::size_t obj = w.find(" obj");
    bool ok = false;
    // An "xref" before any " obj" means a classic table. A " obj" with no "xref" means an xref
    // stream object, parsed from just after "obj".
    if (xref != std::string_view::npos && (obj == std::string_view::npos || xref < obj)) {
        ok = ReadTable(static_cast<std::size_t>(from) + xref + 4, depth);
    } else if (xref == std::string_view::npos && obj != std::string_view::npos) {
        ok = ReadStream(static_cast<std::size_t>(from) + obj + 4, depth);
    }
    if (!ok && OnSection) OnSection(-offset);
    return ok;
}

bool TPDFXRefReader::ReadTable(std::size_t pos, int depth) {
    const std::size_t n = File.size();
    for (;;) {
        std::string_view head = ReadBytes(20, static_cast<std::int64_t>(pos));
        if (head.empty()) break;
        // A % in the first three bytes, or "trailer" within the next 20 bytes, ends the subsection
        // headers.
        if (head.substr(0, 3).find('%') != std::string_view::npos || head.find("trailer") != std::string_view::npos)
            break;
        std::size_t p = pos;
        while (p < n && !IsDigit(File[p])) ++p;
        bool any = false;
        std::int64_t first = DigitRun(File, p, any);
        if (!any) first = -1;
        while (p < n && !IsDigit(File[p])) ++p;
        std::int64_t count = DigitRun(File, p, any);
        if (!any) count = 0;
        while (p < n && !IsDigit(File[p])) ++p;
        // A header needs a first number and a positive count.
        if (first < 0 || count <= 0) break;
        // No more entries than the file can hold (each takes at least 18 bytes).
        count = std::min<std::int64_t>(count, static_cast<std::int64_t>((n - std::min(p, n)) / 18 + 1));
        std::string_view firstEntry = ReadBytes(20, static_cast<std::int64_t>(p));
        // A subsection labelled 1 whose first entry reads offset 0, generation 65535 is renumbered
        // from 0.
        if (first == 1 && firstEntry.size() >= 17) {
            bool ok1 = false, ok2 = false;
            std::int64_t off = ParseInt64(Trim(firstEntry.substr(0, 10)), ok1);
            std::int64_t gen = ParseInt64(Trim(firstEntry.substr(11, 5)), ok2);
            if (ok1 && ok2 && off == 0 && gen == 65535) first = 0;
        }
        for (std::int64_t k = 0; k < count; ++k) {
            // Each entry is read as 18 fixed bytes: a 10-digit offset, a 5-digit generation at
            // byte 11 and the kind at byte 17. Any CR, LF or space after it is skipped, so
            // different line endings all work.
            std::string_view e = ReadBytes(18, static_cast<std::int64_t>(p));
            // A truncated entry fails the whole section.
            if (e.size() < 18) return false;
            bool ok = false;
            std::int64_t off = ParseInt64(Trim(e.substr(0, 10)), ok);
            if (!ok) off = 0;
            std::int64_t gen = ParseInt64(Trim(e.substr(11, 5)), ok);
            if (!ok) gen = 0;
            char kind = e[17];
            std::int64_t number = first + k;
            // Object numbers above UINT32_MAX are dropped, and generations are clamped into range.
            if (number <= static_cast<std::int64_t>(UINT32_MAX) && OnEntry)
                OnEntry(static_cast<std::uint32_t>(number),
                        static_cast<std::uint32_t>(std::clamp<std::int64_t>(gen, 0, UINT32_MAX)), kind, off);
            p += 18;
            while (p < n && (File[p] == '\r' || File[p] == '\n' || File[p] == ' ')) ++p;
        }
        pos = p;
    }
    std::size_t t = File.find("trailer", pos);
    if (t == std::string_view::npos) return false;
    // The trailer is parsed whole from the file text, so a nested ">>" never cuts it.
    std::size_t body = t + 7;
    if (File.find("<<", body) == std::string_view::npos) return false;
    std::size_t used = 0;
    auto* dict = PDFCast<TPDFDictionary>(Pool.ParseObjectAt(File, body, &used));
    if (!dict) return false;
    if (OnTrailer) OnTrailer(dict->ToText());
    // The /XRefStm section is read before /Prev, and its failure does not fail this section.
    // Hybrid records the mixed form.
    if (auto* xs = PDFCast<TPDFNumeric>(dict->GetValue("XRefStm", false))) {
        Hybrid = true;
        ReadSectionAt(xs->AsInt64(), depth + 1);
    }
    auto* prev = PDFCast<TPDFNumeric>(dict->GetValue("Prev", false));
    if (!prev) return true;
    std::int64_t p = prev->AsInt64();
    // A /Prev equal to the one followed last ends the chain as a failure.
    if (p == LastPrev) return false;
    LastPrev = p;
    return ReadSectionAt(p, depth + 1);
}

bool TPDFXRefReader::ReadStream(std::size_t pos, int depth) {
    const std::size_t n = File.size();
    std::size_t used = 0;
    auto* dict = PDFCast<TPDFDictionary>(Pool.ParseObjectAt(File, pos, &used));
    if (!dict || dict->GetName("Type") != "XRef") return false;
    HasXRefStream = true;
    auto* size = PDFCast<TPDFNumeric>(dict->GetValue("Size", false));
    if (!size) return false;

    // /Index is read in pairs of first and count. A trailing odd item is ignored, and a
    // non-numeric item becomes 0.
    std::vector<std::pair<std::int64_t, std::int64_t>> subsections;
    if (auto* index = dict->GetArray("Index")) {
        for (int i = 0; i + 1 < index->Count(); i += 2) {
            auto* a = PDFCast<TPDFNumeric>(index->Item(i));
            auto* b = PDFCast<TPDFNumeric>(index->Item(i + 1));
            subsections.emplace_back(a ? a->AsInt64() : 0, b ? b->AsInt64() : 0);
        }
    } else {
        subsections.emplace_back(0, size->AsInt64());
    }
    int w[3] = {0, 0, 0};
    bool haveW = false;
    // /W needs at least three items, each clamped to 0..8 bytes. Without it no entries are
    // reported.
    if (auto* wa = dict->GetArray("W"); wa && wa->Count() > 2) {
        haveW = true;
        for (int i = 0; i < 3; ++i) {
            auto* v = PDFCast<TPDFNumeric>(wa->Item(i));
            w[i] = v ? std::clamp(v->AsInteger(), 0, 8) : 0;
        }
    }
    std::string data;
    std::size_t kw = File.find("stream", pos + used);
    if (!PDFCast<TPDFNumeric>(dict->GetValue("Length", false))) {
        // An indirect (or missing) /Length cannot be resolved while the table that would
        // locate it is being read: the data runs to "endstream", as for any stream.
        kw = std::string_view::npos;
        std::size_t dataOffset = 0, dataLength = 0;
        if (Pool.LocateStreamData(File, pos + used, dict, dataOffset, dataLength)) {
            auto* stream = Pool.NewStreamOf(dict, std::string(File.substr(dataOffset, dataLength)));
            data = DecodeStream(*stream);
        }
    }
    if (kw != std::string_view::npos) {
        std::size_t d = kw + 6;
        while (d < n && (File[d] == 0 || File[d] == 9 || File[d] == 12 || File[d] == 32)) ++d;
        bool lineEnd = false;
        if (d < n && File[d] == '\r') {
            ++d;
            if (d < n && File[d] == '\n') ++d;
            lineEnd = true;
        } else if (d < n && File[d] == '\n') {
            ++d;
            lineEnd = true;
        }
        auto* len = PDFCast<TPDFNumeric>(dict->GetValue("Length", false));
        // Data is read only after a proper line end and with a direct /Length. Otherwise data
        // stays empty and no entries come out.
        if (lineEnd && len) {
            std::string_view raw = ReadBytes(len->AsInt64(), static_cast<std::int64_t>(d));
            auto* stream = Pool.NewStreamOf(dict, std::string(raw));
            data = DecodeStream(*stream);
        }
    }
    const int rowWidth = w[0] + w[1] + w[2];
    if (haveW && rowWidth > 0 && OnEntry) {
        TNPLByteReader rows(data);
        // Fields are big-endian, and widths above 4 keep the low 32 bits. Example: W [1 2 1] with
        // the row 01 00 1F 00 gives type 1, offset 31, generation 0.
        auto field = [&](int width) -> std::uint64_t {
            std::uint64_t v = 0;
            for (int i = 0; i < width; ++i) v = (v << 8) | rows.ReadByte();
            return width > 4 ? (v & 0xFFFFFFFFu) : v;
        };
        for (auto [first, count] : subsections) {
            // Entry counts are bounded by the decoded rows, whatever /Index or /Size say.
            for (std::int64_t k = 0; k < count && rows.Remaining() >= static_cast<std::size_t>(rowWidth); ++k) {
                std::int64_t j = first + k;
                // With no type column every row is type 1.
                std::uint64_t type = w[0] == 0 ? 1 : field(w[0]);
                std::uint64_t f2 = field(w[1]);
                std::uint64_t f3 = field(w[2]);
                // Rows with out-of-range numbers are skipped only after their fields are read, so
                // later rows stay aligned.
                if (j < 0 || j > static_cast<std::int64_t>(UINT32_MAX)) continue;
                auto num = static_cast<std::uint32_t>(j);
                auto f3u = static_cast<std::uint32_t>(std::min<std::uint64_t>(f3, UINT32_MAX));
                // Type 0 is reported as free ('f'), type 1 as in use ('n') and type 2 as
                // compressed ('c'), with the object stream number as the offset and the index as
                // the second number.
                switch (type) {
                case 0: OnEntry(num, f3u, 'f', static_cast<std::int64_t>(f2)); break;
                case 1: OnEntry(num, w[2] == 0 ? 0 : f3u, 'n', static_cast<std::int64_t>(f2)); break;
                case 2: OnEntry(num, f3u, 'c', static_cast<std::int64_t>(f2)); break;
                default: OnEntry(num, 0, ' ', 0);
                }
            }
        }
    }
    if (OnTrailer) OnTrailer(dict->ToText());
    auto* prev = PDFCast<TPDFNumeric>(dict->GetValue("Prev", false));
    // A missing /Prev, or one below 1, ends the chain successfully.
    if (!prev || prev->Value() < 1) return true;
    return ReadSectionAt(prev->AsInt64(), depth + 1);
}

} // namespace corvane
