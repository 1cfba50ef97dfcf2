/*
 * Converts text between UTF-8 and UTF-16, compares strings case-insensitively over ASCII, and
 * appends to a byte buffer with a size cap. The functions share no state. Both converters replace
 * malformed input with U+FFFD and never throw.
 */
#include "objects/VarnelPDFLibraryBuffer.h"

#include <algorithm>

namespace corvane {

// Each step reads a lead byte to find the sequence length, then checks the continuation bytes.
// Example: "\xC3\xA9" has length 2 and decodes as (0x03 << 6) | 0x29 = U+00E9.
TPDFWide Utf8ToWide(std::string_view s) {
    TPDFWide out;
    out.reserve(s.size());
    std::size_t i = 0;
    const auto n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= n;
            char32_t v = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (std::size_t k = 1; ok && k < len; ++k) {
                unsigned char cc = static_cast<unsigned char>(s[i + k]);
                if ((cc & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                v = (v << 6) | (cc & 0x3F);
            }
            // These per-length minimums reject overlong forms, so "\xC0\x80" becomes U+FFFD
            // instead of U+0000.
            static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= minimum[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
            } else {
                // Only one byte is consumed on failure, so the next byte is checked again as a
                // possible lead byte. A stray continuation byte also lands here and gives one
                // U+FFFD.
                cp = 0xFFFD;
                len = 1;
            }
        }
        // Code points above the BMP become a surrogate pair. Example: U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D followed by 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string WideToUtf8(std::u16string_view w) {
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        // A high surrogate joins its neighbour only when a low surrogate follows it. A lone
        // surrogate of either kind is written as U+FFFD (EF BF BD).
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Only A-Z are folded to lower case. Bytes 0x80 and above must match exactly.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

void TNPLBuffer::Append(const void* p, std::size_t n) {
    // Anything beyond the cap is clipped and Truncated is set. Example: with Cap 10, size 8 and n
    // 5, two bytes are appended.
    std::size_t room = Cap - Bytes.size();
    if (n > room) {
        n = room;
        Truncated = true;
    }
    if (n == 0) return;
    // Capacity at least doubles, which keeps repeated appends amortised linear. The reservation is
    // held to Cap.
    if (Bytes.capacity() - Bytes.size() < n) {
        std::size_t want = std::max(Bytes.size() + n, Bytes.capacity() * 2);
        Bytes.reserve(std::min(want, Cap));
    }
    Bytes.append(static_cast<const char*>(p), n);
}

} // namespace corvane
