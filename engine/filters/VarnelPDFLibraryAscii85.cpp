/*
 * Decodes the ASCII85, ASCIIHex and RunLength filters into strings bounded by the cap that
 * DecodedSizeCap derives from maxOutput. Each decoder walks its input once, passes over bytes it
 * does not use, and stops early once the output reaches the cap.
 */
#include "filters/VarnelPDFLibraryAscii85.h"

#include "filters/VarnelPDFLibraryFlate.h"

#include <algorithm>

namespace corvane {

namespace {

// Characters that take part in a base-85 group.
inline bool IsBase85Kept(unsigned char c) {
    // Besides the digit range, "z" and "~" count as kept, so the backward scan for a closing
    // marker passes only over white space and other skipped bytes between "~" and ">".
    return (c >= '!' && c <= 'u') || c == 'z' || c == '~';
}

} // namespace

std::string DecodeASCII85(std::string_view data, std::size_t maxOutput) {
    const std::size_t cap = DecodedSizeCap(maxOutput);
    // The groups end at the first "~>"; without one, the kept text must still end in "~" ">".
    std::size_t end = data.find("~>");
    // No "~>" pair: walk back over skipped characters to the last kept one, which must be ">",
    // then over more skipped characters to a "~" before it, so "~ \n>" at the end still closes the
    // groups at the "~".
    if (end == std::string_view::npos) {
        std::size_t j = data.size();
        while (j > 0 && !IsBase85Kept(static_cast<unsigned char>(data[j - 1]))) --j;
        if (j == 0 || data[j - 1] != '>') return {};
        std::size_t i = j - 1;
        while (i > 0 && !IsBase85Kept(static_cast<unsigned char>(data[i - 1]))) --i;
        if (i == 0 || data[i - 1] != '~') return {};
        end = i - 1;
    }
    const std::string_view text = data.substr(0, end);

    // Upper bound of the output: four bytes per five characters, four per "z".
    const std::size_t zs = static_cast<std::size_t>(std::count(text.begin(), text.end(), 'z'));
    std::string out;
    // Example: 12 characters without "z" give 12 / 5 * 4 + 8 = 16 bytes of room; the extra 8
    // covers a final partial group, and the size never goes past the cap.
    out.resize(std::min(cap, text.size() / 5 * 4 + zs * 4 + 8));
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    std::size_t n = 0;
    const std::size_t room = out.size();

    std::uint64_t v = 0;
    int count = 0;
    auto flushGroup = [&](int keep) {
        if (v > 0xFFFFFFFFull) v = 0;
        const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        // Bytes past the room are dropped, so reaching the cap in the middle of a group truncates
        // the output instead of writing past it.
        for (int k = 0; k < keep && n < room; ++k) dst[n++] = b[k];
        v = 0;
        count = 0;
    };
    for (unsigned char c : text) {
        if (n >= room) break;
        if (c >= '!' && c <= 'u') {
            v = v * 85 + (c - '!');
        } else if (c == '~') {
            v = v * 85 + ('~' - '!');
        } else if (c == 'z') {
            // Five "!" characters, wherever they fall in the group.
            for (int k = 0; k < 5; ++k) {
                v *= 85;
                if (++count == 5) flushGroup(4);
            }
            continue;
        } else {
            continue;
        }
        if (++count == 5) flushGroup(4);
    }
    // A lone final character gives nothing; two to four are padded with "u" (digit 84) up to five,
    // e.g. three characters plus two pads give two bytes.
    if (count >= 2 && n < room) {
        const int m = count;
        while (count < 5) {
            v = v * 85 + ('u' - '!');
            ++count;
        }
        flushGroup(m - 1);
    }
    out.resize(n);
    return out;
}

std::string DecodeASCIIHex(std::string_view data, std::size_t maxOutput) {
    const std::size_t cap = DecodedSizeCap(maxOutput);
    std::string out;
    out.reserve(std::min(cap, data.size() / 2 + 1));
    int high = -2; // -2: no pending digit; -1: a pending letter G..Z
    for (unsigned char c : data) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            // A letter's low four bits plus 9: "A" (0x41) gives 10 and "f" (0x66) gives 15.
            v = (c & 0x0F) + 9;
        } else if ((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z')) {
            v = -1;
        } else {
            continue;
        }
        if (high == -2) {
            high = v;
            continue;
        }
        if (out.size() >= cap) return out;
        // Either digit being a G..Z letter (marked -1) makes the byte 0.
        out.push_back(static_cast<char>(high < 0 || v < 0 ? 0 : high * 16 + v));
        high = -2;
    }
    if (high != -2 && out.size() < cap) out.push_back(static_cast<char>(high < 0 ? 0 : high * 16));
    return out;
}

std::string DecodeRunLength(std::string_view data, std::size_t maxOutput) {
    const std::size_t cap = DecodedSizeCap(maxOutput);
    std::string out;
    out.reserve(std::min(cap, std::max<std::size_t>(data.size() * 2, 4096)));
    std::size_t i = 0;
    const std::size_t size = data.size();
    while (i < size) {
        const unsigned n = static_cast<unsigned char>(data[i++]);
        if (n == 128) break;
        if (n < 128) {
            // Literal run: copy n + 1 bytes, or fewer when the input or the cap runs out, but
            // always advance past the whole run so a cut run ends the loop.
            std::size_t len = std::min<std::size_t>(n + 1, size - i);
            len = std::min(len, cap - out.size());
            out.append(data.data() + i, len);
            i += n + 1 <= size - i ? n + 1 : size - i;
        } else {
            if (i >= size) break;
            // Repeat run: n = 130 repeats the next byte 127 times and n = 255 twice; a length byte
            // with nothing after it ends the data.
            const std::size_t len = std::min<std::size_t>(257 - n, cap - out.size());
            out.append(len, data[i++]);
        }
        if (out.size() >= cap) break;
    }
    return out;
}

} // namespace corvane
