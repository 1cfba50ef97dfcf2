#include "document/VarnelPDFLibraryRebuild.h"

#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

constexpr std::size_t kHeaderWindow = 50;           // bytes ending just after "obj"
constexpr std::size_t kTrailerFirstClose = 2048;    // plain rule: first ">>" in this span
constexpr std::size_t kTrailerBalanced = 64 * 1024; // nested rule: the closing ">>" in this span
constexpr std::size_t kXRefDictSpan = 4096;

inline bool IsWhite(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits [from, to) as a number, -1 when it exceeds 2^31 - 1.
std::int32_t DigitsValue(const unsigned char* p, std::size_t from, std::size_t to) {
    std::int64_t v = 0;
    for (std::size_t i = from; i < to; ++i) {
        v = v * 10 + (p[i] - '0');
        if (v > INT32_MAX) return -1;
    }
    return static_cast<std::int32_t>(v);
}

// End (exclusive) of the dictionary that starts with "<<" at start, stepping over nested
// dictionaries, strings and comments; 0 when it does not close before limit.
std::size_t ClosingOfDictionary(std::string_view s, std::size_t start, std::size_t limit) {
    int depth = 0;
    std::size_t i = start;
    while (i < limit) {
        const char c = s[i];
        if (c == '<' && i + 1 < limit && s[i + 1] == '<') {
            ++depth;
            i += 2;
        } else if (c == '>' && i + 1 < limit && s[i + 1] == '>') {
            i += 2;
            if (--depth == 0) return i;
        } else if (c == '<') {
            const std::size_t close = s.find('>', i + 1);
            if (close == std::string_view::npos || close >= limit) return 0;
            i = close + 1;
        } else if (c == '(') {
            int nest = 1;
            ++i;
            while (i < limit && nest > 0) {
                if (s[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (s[i] == '(') ++nest;
                if (s[i] == ')') --nest;
                ++i;
            }
        } else if (c == '%') {
            while (i < limit && s[i] != '\r' && s[i] != '\n') ++i;
        } else {
            ++i;
        }
    }
    return 0;
}

} // namespace

void TNPLRawAnalyser::AnalyseFile() {
    FFound.clear();
    FTrailer.clear();
    FTrailers.clear();
    FTrailerOffset = -1;
    FXRefStream = -1;
    FindHeaders();
    FindTrailer();
    FindXRefStream();
}

void TNPLRawAnalyser::FindHeaders() {
    const auto* p = reinterpret_cast<const unsigned char*>(FFile.data());
    const std::size_t size = FFile.size();
    std::size_t from = 0;
    while (from < size) {
        const void* hit = std::memchr(p + from, 'o', size - from);
        if (!hit) break;
        const std::size_t o = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
        from = o + 1;
        // The window: up to 50 bytes ending two bytes after the "o".
        if (o + 3 > size || p[o + 1] != 'b' || p[o + 2] != 'j') continue;
        const std::size_t windowStart = o + 3 > kHeaderWindow ? o + 3 - kHeaderWindow : 0;
        // Walk back over: white space, generation digits, white space, number digits.
        std::size_t i = o; // index just after the byte under test
        if (i <= windowStart || !IsWhite(p[i - 1])) continue;
        while (i > windowStart && IsWhite(p[i - 1])) --i;
        if (i <= windowStart || !IsDigit(p[i - 1])) continue;
        const std::size_t genEnd = i;
        while (i > windowStart && IsDigit(p[i - 1])) --i;
        const std::size_t genStart = i;
        if (i <= windowStart || !IsWhite(p[i - 1])) continue;
        while (i > windowStart && IsWhite(p[i - 1])) --i;
        if (i <= windowStart || !IsDigit(p[i - 1])) continue;
        const std::size_t numEnd = i;
        while (i > windowStart && IsDigit(p[i - 1])) --i;
        const std::size_t numStart = i;
        if (i <= windowStart || !IsWhite(p[i - 1])) continue;
        FFound.push_back({DigitsValue(p, numStart, numEnd), DigitsValue(p, genStart, genEnd),
                          static_cast<TPDFOffset>(numStart)});
    }
}

void TNPLRawAnalyser::FindTrailer() {
    // Trailer dictionaries from the end of the file, at most a bounded number of them; the
    // dictionary of the last "trailer" keyword is the trailer.
    const auto limit = static_cast<std::size_t>(std::max(1, PDFLimits().MaxRepairTrailers));
    std::vector<std::pair<TPDFOffset, std::string>> found;
    bool lastKeyword = true;
    for (std::size_t keyword = FFile.rfind("trailer"); keyword != std::string_view::npos && found.size() < limit;
         keyword = keyword == 0 ? std::string_view::npos : FFile.rfind("trailer", keyword - 1)) {
        const bool isLast = lastKeyword;
        lastKeyword = false;
        const std::size_t open = FFile.find("<<", keyword);
        if (open == std::string_view::npos) continue;
        if (!found.empty() && found.back().first == static_cast<TPDFOffset>(open)) continue;
        std::size_t end = ClosingOfDictionary(FFile, open, std::min(FFile.size(), open + kTrailerBalanced));
        if (end == 0) {
            // Not closed as a whole: fall back to the first ">>" near the start.
            const std::string_view head = FFile.substr(open, kTrailerFirstClose);
            const std::size_t close = head.find(">>");
            if (close == std::string_view::npos) continue;
            end = open + close + 2;
        }
        found.emplace_back(static_cast<TPDFOffset>(open), std::string(FFile.substr(open, end - open)));
        if (isLast) {
            FTrailer = found.back().second;
            FTrailerOffset = found.back().first;
        }
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) FTrailers.push_back(std::move(it->second));
}

void TNPLRawAnalyser::FindXRefStream() {
    // Each object's look is bounded by the next header, so the whole walk is linear.
    for (std::size_t k = FFound.size(); k-- > 0;) {
        const auto start = static_cast<std::size_t>(FFound[k].Offset);
        std::size_t stop =
            k + 1 < FFound.size() ? static_cast<std::size_t>(FFound[k + 1].Offset) : FFile.size();
        stop = std::min(stop, start + kXRefDictSpan);
        std::string_view body = FFile.substr(start, stop - start);
        const std::size_t data = body.find("stream");
        if (data != std::string_view::npos) body = body.substr(0, data);
        for (std::size_t at = body.find("/XRef"); at != std::string_view::npos;
             at = body.find("/XRef", at + 1)) {
            // "/XRef" must be a whole name and the value of /Type.
            const std::size_t after = at + 5;
            if (after < body.size()) {
                const auto c = static_cast<unsigned char>(body[after]);
                if (!IsWhite(c) && !std::strchr("/<>[]()%", c)) continue;
            }
            std::size_t i = at;
            while (i > 0 && IsWhite(static_cast<unsigned char>(body[i - 1]))) --i;
            if (i >= 5 && body.substr(i - 5, 5) == "/Type") {
                FXRefStream = FFound[k].Offset;
                return;
            }
        }
    }
}

} // namespace corvane
