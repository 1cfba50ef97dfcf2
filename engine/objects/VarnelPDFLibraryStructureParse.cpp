// The tokenizer and object parser, and the framing of indirect objects.
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

// Thrown inside one parse call when the nesting bound is crossed; the call gives TPDFNull.
struct EParseTooDeep {};

// Recursive-descent reader over one string_view. Pos is the cursor, and each Read method leaves it
// just past what it consumed. Every object it builds is handed to the pool through Made with
// Changed cleared. Nesting of dictionaries and arrays is counted by DepthGuard, which throws
// EParseTooDeep past MaxDepth; ParseObjectAt catches that.
class TPDFParser {
public:
    // MaxDepth is read once from PDFLimits() here, so a change to the limit only affects parsers
    // created afterwards.
    TPDFParser(TPDFStructure& pool, std::string_view text, std::size_t pos)
        : Pos(pos), Pool(pool), T(text), MaxDepth(PDFLimits().MaxParseNesting) {}

    // Public so ParseObjectAt can compute the consumed count and rewind after a failed parse.
    std::size_t Pos;

    // Gives 0 for any index past the end, so lookahead such as At(Pos + 1) never reads outside the
    // text. Since 0 also counts as PDF white space, callers that must tell the end apart check the
    // size too.
    unsigned char At(std::size_t i) const { return i < T.size() ? static_cast<unsigned char>(T[i]) : 0; }
    // True when n bytes are left from Pos. For example, with T.size() == 10 and Pos == 8,
    // Remaining(2) is true and Remaining(3) is false.
    bool Remaining(std::size_t n) const { return Pos + n <= T.size(); }

    // Skips white space and % comments. A comment stops before its CR or LF, and the next pass of
    // the loop skips that line end as white space.
    void SkipWhite() {
        while (Pos < T.size()) {
            unsigned char c = At(Pos);
            if (IsPDFWhite(c)) {
                ++Pos;
            } else if (c == '%') {
                while (Pos < T.size() && At(Pos) != 10 && At(Pos) != 13) ++Pos;
            } else {
                break;
            }
        }
    }

    // One object, or nullptr when the token there is not an object (position unchanged).
    TPDFObject* ReadObject() {
        SkipWhite();
        if (Pos >= T.size()) return nullptr;
        unsigned char c = At(Pos);
        // "<<" is tested before the single '<' case, which would otherwise read it as a hex
        // string. Remaining(3) asks for at least one byte after "<<", so a bare "<<" at the end of
        // the text gives nullptr.
        if (c == '<' && At(Pos + 1) == '<' && Pos + 1 < T.size()) {
            if (!Remaining(3)) return nullptr;
            return ReadDictionary();
        }
        // A '[' that is the last byte of the text gives nullptr instead of an empty array.
        if (c == '[') {
            if (!Remaining(2)) return nullptr;
            return ReadArray();
        }
        if (c == '(') return ReadLiteral();
        if (c == '<') return ReadHex();
        if (c == '/') return ReadName();
        // Only '-', '.' or a digit can start a number; a leading '+' falls through to nullptr.
        if (c == '-' || c == '.' || IsPDFDigit(c)) return ReadNumber();
        // Word requires the keyword to end at white space, a delimiter or the end of the text, so
        // "trueX" is not read as a boolean.
        if (c == 't' && Word("true")) return Made(new TPDFBoolean(&Pool, true));
        if (c == 'f' && Word("false")) return Made(new TPDFBoolean(&Pool, false));
        if (c == 'n' && Word("null")) return Made(new TPDFNull(&Pool));
        // Closing tokens such as ')', '>' and ']' land here; that nullptr is what ends the
        // dictionary and array loops.
        return nullptr;
    }

private:
    TPDFStructure& Pool;
    std::string_view T;
    // Current nesting of dictionaries and arrays, kept balanced by DepthGuard even when an
    // exception unwinds.
    int Depth = 0;
    int MaxDepth;

    // Adopts o into the pool and clears Changed, so freshly parsed objects read as unmodified.
    template <typename Obj>
    Obj* Made(Obj* o) {
        Pool.Adopt(o);
        o->Changed = false;
        return o;
    }

    // On a match, Pos moves past the word; on a mismatch Pos is left alone. For example, "null]"
    // matches "null", but "nullx" does not.
    bool Word(std::string_view w) {
        if (T.compare(Pos, w.size(), w) != 0) return false;
        std::size_t after = Pos + w.size();
        if (after < T.size()) {
            unsigned char c = At(after);
            if (!IsPDFWhite(c) && !IsPDFDelimiter(c)) return false;
        }
        Pos = after;
        return true;
    }

    // RAII counter. The constructor throws when the new depth exceeds MaxDepth, and the destructor
    // still runs for the enclosing levels as the exception unwinds.
    struct DepthGuard {
        TPDFParser& P;
        explicit DepthGuard(TPDFParser& p) : P(p) {
            if (++P.Depth > P.MaxDepth) throw EParseTooDeep{};
        }
        ~DepthGuard() { --P.Depth; }
    };

    // Reads name/value pairs until the next token is not a name or no value follows. The closing
    // ">>" is consumed only when present, so truncated input still yields the entries read so far.
    TPDFObject* ReadDictionary() {
        DepthGuard guard(*this);
        Pos += 2;
        auto* dict = Made(new TPDFDictionary(&Pool));
        for (;;) {
            TPDFObject* key = ReadObject();
            auto* name = PDFCast<TPDFName>(key);
            if (!name) break;
            TPDFObject* value = ReadObject();
            if (!value) break;
            dict->SetPair(name, value);
        }
        SkipWhite();
        // If ">>" is missing, Pos stays where reading stopped and no error is raised.
        if (At(Pos) == '>' && At(Pos + 1) == '>' && Pos + 1 < T.size()) Pos += 2;
        // Cleared again because SetPair may have marked the dictionary changed after Made cleared
        // it.
        dict->Changed = false;
        return dict;
    }

    TPDFObject* ReadArray() {
        DepthGuard guard(*this);
        ++Pos;
        auto* array = Made(new TPDFArray(&Pool));
        for (;;) {
            TPDFObject* item = ReadObject();
            if (!item) break;
            array->Append(item);
            // When the first item is a reference, every 'R' byte between Pos and the next ']' (or
            // the end of the text) is counted and passed to ReserveItems. The count is a byte
            // tally, not a parse.
            if (array->Count() == 1 && item->Kind() == TPDFKind::IndRef) {
                // Arrays of references (page /Kids) fill without reallocation.
                std::size_t close = T.find(']', Pos);
                std::size_t stop = close == std::string_view::npos ? T.size() : close;
                int rs = 0;
                for (std::size_t i = Pos; i < stop; ++i)
                    if (T[i] == 'R') ++rs;
                array->ReserveItems(rs);
            }
        }
        SkipWhite();
        // A missing ']' is tolerated: the array ends where the first non-object token was met.
        if (At(Pos) == ']') ++Pos;
        // Reset because Append may have set Changed.
        array->Changed = false;
        return array;
    }

    // Integer text of at most 8 characters (optional sign): its value, 0 when not one.
    static double SmallInteger(std::string_view s) {
        // ValueOfNumberText calls this only for text without '.' and under 9 characters, so at
        // most 8 digits reach the long accumulator. For example, "-42" gives -42, while "-" alone
        // or any non-digit gives 0.
        std::size_t i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
            neg = s[i] == '-';
            ++i;
        }
        if (i == s.size()) return 0;
        long v = 0;
        for (; i < s.size(); ++i) {
            if (!IsPDFDigit(static_cast<unsigned char>(s[i]))) return 0;
            v = v * 10 + (s[i] - '0');
        }
        return static_cast<double>(neg ? -v : v);
    }

    // Leading spaces, any number of "-", digits, optional "." and digits.
    static double DecimalText(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size() && s[i] == ' ') ++i;
        bool neg = false;
        while (i < s.size() && s[i] == '-') {
            neg = !neg;
            ++i;
        }
        double v = 0;
        while (i < s.size() && IsPDFDigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
        if (i < s.size() && s[i] == '.') {
            ++i;
            double frac = 0, scale = 1;
            while (i < s.size() && IsPDFDigit(static_cast<unsigned char>(s[i]))) {
                // Digits are skipped once scale reaches 1e300, which keeps frac / scale finite
                // however long the fraction is. For example, "0.25" gives frac 25 and scale 100,
                // so 0.25.
                if (scale < 1e300) {
                    frac = frac * 10 + (s[i] - '0');
                    scale *= 10;
                }
                ++i;
            }
            v += frac / scale;
        }
        return neg ? -v : v;
    }

    // A lone leading or trailing '.' is padded: ".5" becomes "0.5" and "3." becomes "3.0". The
    // text is split at the first 'E'; the part before it is valued recursively.
    static double ValueOfNumberText(std::string_view text) {
        std::string s(text);
        if (!s.empty() && s.front() == '.') s.insert(s.begin(), '0');
        if (!s.empty() && s.back() == '.') s.push_back('0');
        std::size_t e = s.find('E');
        if (e != std::string::npos) {
            double mantissa = ValueOfNumberText(std::string_view(s).substr(0, e));
            std::string_view ex = std::string_view(s).substr(e + 1);
            // The exponent as a 64-bit integer; an unreadable one leaves the mantissa alone.
            std::size_t i = 0;
            bool neg = false;
            if (i < ex.size() && ex[i] == '-') {
                neg = true;
                ++i;
            }
            // "1E" or "1E-" keeps the mantissa. Any non-digit in the exponent (a '+' or a second
            // 'E') also keeps it, so "1E2E3" gives 1.
            if (i == ex.size()) return mantissa;
            std::int64_t v = 0;
            for (; i < ex.size(); ++i) {
                if (!IsPDFDigit(static_cast<unsigned char>(ex[i]))) return mantissa;
                if (v < 100000) v = v * 10 + (ex[i] - '0'); // saturate: beyond this the result is 0 or inf anyway
            }
            if (neg) v = -v;
            // For example, "2E3" gives 2 * 10^3 = 2000, and "1.5E-2" gives 0.015.
            return mantissa * std::pow(10.0, static_cast<double>(v));
        }
        // "12345678" (8 characters) goes to SmallInteger; "123456789" and anything with a '.' go
        // to DecimalText.
        if (s.find('.') == std::string::npos && s.size() < 9) return SmallInteger(s);
        return DecimalText(s);
    }

    // The first scan takes digits, 'E' and one '.' after the first byte. It stops at '-', so when
    // an 'E' was seen a second scan re-reads from the start and also allows '-' and more '.'. That
    // way "1.5E-3" is taken whole.
    TPDFObject* ReadNumber() {
        const std::size_t start = Pos;
        // The first byte is always part of the number even when it is '-'. For example, "-.5" is
        // read as DecimalText and gives -0.5.
        bool seenDot = At(Pos) == '.';
        bool seenE = false;
        std::size_t p = Pos + 1;
        while (p < T.size()) {
            unsigned char c = At(p);
            if (IsPDFDigit(c)) {
            } else if (c == 'E') {
                seenE = true;
            } else if (c == '.' && !seenDot) {
                seenDot = true;
            } else {
                break;
            }
            ++p;
        }
        if (seenE) {
            p = start + 1;
            while (p < T.size()) {
                unsigned char c = At(p);
                if (!(IsPDFDigit(c) || c == '.' || c == '-' || c == 'E')) break;
                ++p;
            }
        }
        std::string_view text = T.substr(start, p - start);
        double value = ValueOfNumberText(text);
        Pos = p;
        // Only text without '.' or 'E' can be an object number. The code looks ahead for a
        // generation number and 'R'. If either is missing, Pos goes back to just after the first
        // number, so "12 0 obj" yields the number 12.
        if (!seenDot && !seenE) {
            // Maybe the object number of a reference: N G R.
            std::size_t save = Pos;
            SkipWhite();
            if (IsPDFDigit(At(Pos))) {
                std::size_t q = Pos;
                bool dot = false;
                while (q < T.size() && (IsPDFDigit(At(q)) || (At(q) == '.' && !dot))) {
                    if (At(q) == '.') dot = true;
                    ++q;
                }
                double gen = DecimalText(T.substr(Pos, q - Pos));
                Pos = q;
                SkipWhite();
                // A negative first number never forms a reference. The size test is redundant with
                // At, which gives 0 past the end.
                if (At(Pos) == 'R' && Pos < T.size() && value >= 0) {
                    ++Pos;
                    // Both numbers are truncated toward zero first, so "5 0.7 R" refers to
                    // generation 0.
                    auto toU32 = [](double v) { return SaturateCast<std::uint32_t>(std::trunc(v)); };
                    return Made(new TPDFIndRef(&Pool, toU32(value), toU32(gen)));
                }
            }
            Pos = save;
        }
        return Made(new TPDFNumeric(&Pool, value));
    }

    // Two passes. The first finds the matching ')' by counting nested parentheses and skipping
    // escaped ones. If there is none, nullptr is returned with Pos still on '('. The second pass
    // decodes escapes.
    TPDFObject* ReadLiteral() {
        // Find the matching parenthesis first.
        const std::size_t open = Pos;
        int level = 1;
        std::size_t p = open + 1;
        std::size_t close = std::string_view::npos;
        while (p < T.size()) {
            unsigned char c = At(p);
            // A backslash is taken as an escape pair only when at least two bytes follow it in the
            // whole text.
            if (c == '\\' && p + 2 < T.size()) {
                unsigned char n = At(p + 1);
                if (n == '(' || n == ')' || n == '\\') {
                    p += 2;
                    continue;
                }
            }
            if (c == '(') {
                ++level;
            } else if (c == ')') {
                if (--level == 0) {
                    close = p;
                    break;
                }
            }
            ++p;
        }
        if (close == std::string_view::npos) return nullptr;
        std::string_view body = T.substr(open + 1, close - open - 1);
        std::string out;
        out.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(body[i]);
            if (c == '\\') {
                if (i + 1 >= body.size()) {
                    out += '\\';
                    continue;
                }
                unsigned char n = static_cast<unsigned char>(body[i + 1]);
                // Up to three digits are taken. The value is their base-8 reading mod 256, with 8
                // and 9 also accepted as digits. For example, "\7" gives 7, "\101" gives 65, and
                // "\777" gives 511 % 256 = 255.
                if (IsPDFDigit(n)) {
                    int digits[3] = {0, 0, 0};
                    int count = 0;
                    std::size_t j = i + 1;
                    while (j < body.size() && count < 3 && IsPDFDigit(static_cast<unsigned char>(body[j]))) {
                        digits[count++] = body[j] - '0';
                        ++j;
                    }
                    int d1 = 0, d2 = 0, d3 = 0;
                    if (count == 1) {
                        d3 = digits[0];
                    } else if (count == 2) {
                        d2 = digits[0];
                        d3 = digits[1];
                    } else {
                        d1 = digits[0];
                        d2 = digits[1];
                        d3 = digits[2];
                    }
                    out += static_cast<char>((d1 * 64 + d2 * 8 + d3) % 256);
                    // Set to the last digit, so the loop's ++i continues after the octal run.
                    i = j - 1;
                    continue;
                }
                // A backslash before LF, CR or CR LF drops both, joining the lines. An unknown
                // escape keeps both the backslash and the byte.
                switch (n) {
                case 10: ++i; break;
                case 13:
                    ++i;
                    if (i + 1 < body.size() && body[i + 1] == 10) ++i;
                    break;
                case 'b': out += '\b'; ++i; break;
                case 'f': out += '\f'; ++i; break;
                case 'n': out += '\n'; ++i; break;
                case 'r': out += '\r'; ++i; break;
                case 't': out += '\t'; ++i; break;
                case '(':
                case ')':
                case '\\': out += static_cast<char>(n); ++i; break;
                default:
                    out += '\\';
                    out += static_cast<char>(n);
                    ++i;
                }
                continue;
            }
            // An unescaped CR or CR LF becomes a single LF; a lone LF is copied as it is.
            if (c == 13) {
                out += '\n';
                if (i + 1 < body.size() && body[i + 1] == 10) ++i;
                continue;
            }
            out += static_cast<char>(c);
        }
        Pos = close + 1;
        return Made(new TPDFString(&Pool, std::move(out), false));
    }

    // Reads up to the next '>' or the end of the text, skipping non-hex bytes such as white space.
    // An odd final digit is padded with 0: "<ABC>" gives the bytes 0xAB and 0xC0.
    TPDFObject* ReadHex() {
        std::size_t close = T.find('>', Pos + 1);
        std::size_t stop = close == std::string_view::npos ? T.size() : close;
        std::string out;
        out.reserve((stop - Pos) / 2);
        int pending = -1;
        for (std::size_t i = Pos + 1; i < stop; ++i) {
            int v = PDFHexValue(At(i));
            if (v < 0) continue;
            if (pending < 0) {
                pending = v;
            } else {
                out += static_cast<char>(pending * 16 + v);
                pending = -1;
            }
        }
        if (pending >= 0) out += static_cast<char>(pending * 16);
        // Without a closing '>', everything to the end of the text is consumed.
        Pos = close == std::string_view::npos ? T.size() : close + 1;
        return Made(new TPDFString(&Pool, std::move(out), true));
    }

    // The name runs until white space or a byte IsPDFDelimiter accepts. A '#' followed by two hex
    // digits becomes one byte: "/A#20B" gives "A B". A '#' without two valid hex digits is kept
    // literally. A bare "/" gives an empty name.
    TPDFObject* ReadName() {
        std::size_t p = Pos + 1;
        while (p < T.size() && !IsPDFWhite(At(p)) && !IsPDFDelimiter(At(p))) ++p;
        std::string_view raw = T.substr(Pos + 1, p - Pos - 1);
        std::string text;
        text.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '#' && i + 2 < raw.size()) {
                int h = PDFHexValue(static_cast<unsigned char>(raw[i + 1]));
                int l = PDFHexValue(static_cast<unsigned char>(raw[i + 2]));
                if (h >= 0 && l >= 0) {
                    text += static_cast<char>(h * 16 + l);
                    i += 2;
                    continue;
                }
            }
            text += raw[i];
        }
        Pos = p;
        return Made(new TPDFName(&Pool, std::move(text)));
    }
};

// White space minus CR and LF, so skipping padding never consumes the line end that bounds stream
// data.
bool IsStreamPad(unsigned char c) { return c == 0 || c == 9 || c == 12 || c == 32; }

} // namespace

TPDFObject* TPDFStructure::ParseObject(std::string_view text) { return ParseObjectAt(text, 0, nullptr); }

// start is clamped to the text size. On any exception, Pos is rewound to start and only white
// space is counted as consumed. Objects adopted before the throw remain in the pool.
TPDFObject* TPDFStructure::ParseObjectAt(std::string_view text, std::size_t start, std::size_t* consumed) {
    if (start > text.size()) start = text.size();
    TPDFParser parser(*this, text, start);
    TPDFObject* obj = nullptr;
    try {
        obj = parser.ReadObject();
    } catch (...) {
        obj = nullptr;
        parser.Pos = start;
        parser.SkipWhite();
    }
    // Never nullptr: nothing readable at start yields an unchanged TPDFNull.
    if (!obj) {
        auto* null = NewNull();
        null->Changed = false;
        obj = null;
    }
    // With no object read, this is the skipped white space and comments: "  )" from 0 gives a null
    // and consumed 2.
    if (consumed) *consumed = parser.Pos - start;
    return obj;
}

bool TPDFStructure::LocateStreamData(std::string_view text, std::size_t p, const TPDFDictionary* dict,
                                     std::size_t& dataOffset, std::size_t& dataLength, bool* lengthWrong) {
    if (lengthWrong) *lengthWrong = false;
    const std::size_t n = text.size();
    // Fewer than 14 bytes after p gives false before any search.
    if (p >= n || n - p <= 13) return false;
    // The keyword follows its dictionary closely; looking only 64 KiB ahead keeps a file
    // without "endobj" from making every object load scan to the end of the file.
    const std::string_view ahead = text.substr(0, std::min(n, p + (std::size_t(1) << 16)));
    std::size_t endobj = ahead.find("endobj", p);
    // "stream" is searched only before the next "endobj", so a later object's stream is not taken.
    // ahead starts at 0, so offsets stay absolute.
    std::size_t kw = ahead.substr(0, endobj == std::string_view::npos ? ahead.size() : endobj).find("stream", p);
    if (kw == std::string_view::npos) return false;
    std::size_t d = kw + 6;
    while (d < n && IsStreamPad(static_cast<unsigned char>(text[d]))) ++d;
    if (d < n && text[d] == '\r') {
        ++d;
        if (d < n && text[d] == '\n') ++d;
    } else if (d < n && text[d] == '\n') {
        ++d;
    } else {
        return false;
    }
    // A /Length that is missing, dangling or not a number is treated as a wrong one: the
    // data is found by the "endstream" search below instead of being dropped.
    auto* len = dict ? PDFCast<TPDFNumeric>(dict->GetValue("Length", true)) : nullptr;
    // -1 marks no usable /Length; AsInt64 rounds a fractional length.
    const std::int64_t L = len ? len->AsInt64() : -1;
    // /Length is trusted only if it fits in the remaining text and the checks below pass.
    if (len && L >= 0 && static_cast<std::uint64_t>(L) <= n - d) {
        std::size_t e = d + static_cast<std::size_t>(L);
        if (e < n && text[e] == '\n') {
            ++e;
        } else if (e < n && text[e] == '\r') {
            ++e;
            if (e < n && text[e] == '\n') ++e;
        }
        // After the optional line end, padding is skipped only up to 50 bytes past the declared
        // data end.
        const std::size_t limit = d + static_cast<std::size_t>(L) + 50;
        while (e < n && e < limit && IsStreamPad(static_cast<unsigned char>(text[e]))) ++e;
        // For example, d = 100 and L = 20 with an LF at 120 and "endstream" at 121 give data 100
        // to 119. A length that spans the keyword is rejected by the second test.
        if (text.compare(e, 9, "endstream") == 0 &&
            text.substr(d, e - d).find("endstream") == std::string_view::npos) {
            dataOffset = d;
            dataLength = static_cast<std::size_t>(L);
            return true;
        }
    }
    // Fallback: the data ends at the first "endstream" after d. An "endobj" before that means no
    // stream, and the call returns false with lengthWrong already set.
    if (lengthWrong) *lengthWrong = true;
    std::size_t f = text.find("endstream", d);
    if (f == std::string_view::npos) return false;
    std::size_t eo = text.find("endobj", d);
    if (eo != std::string_view::npos && eo < f) return false;
    // Last data byte: before the keyword, padding and one line end.
    std::size_t end = f; // exclusive
    while (end > d && IsStreamPad(static_cast<unsigned char>(text[end - 1]))) --end;
    if (end > d && text[end - 1] == '\n') --end;
    if (end > d && text[end - 1] == '\r') --end;
    dataOffset = d;
    dataLength = end - d;
    return true;
}

namespace {

struct THeader {
    std::uint64_t Number = 0;
    std::uint64_t Generation = 0;
    bool IsObj = false;
    std::size_t BodyStart = 0;
    bool Valid = false;
};

// Any '.' gives 0. Growth stops near UINT64_MAX / 10, so the loop cannot overflow.
double HeaderNumber(std::string_view s) {
    // Digits and "." read as a decimal integer; 0 when unreadable.
    std::uint64_t v = 0;
    for (char c : s) {
        if (c == '.') return 0;
        if (v < (UINT64_MAX / 10 - 10)) v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // Kept below 2^53: near 2^64 the double rounds up to a value no integer type holds.
    return static_cast<double>(std::min<std::uint64_t>(v, std::uint64_t(1) << 53));
}

// From s, skips up to 4096 non-number bytes to the object number, then finds the generation in the
// next number run. The keyword follows white space. "obj" is accepted glued to "(", "<<", "[" or
// "/"; otherwise the keyword runs to the next white space. Valid only says two numbers were found;
// IsObj says the keyword was "obj".
THeader ReadHeaderAt(std::string_view t, std::size_t s) {
    THeader h;
    const std::size_t n = t.size();
    const std::size_t skipLimit = s + 4096; // a header is never far behind the offset
    auto isNum = [&](std::size_t i) { return IsPDFDigit(static_cast<unsigned char>(t[i])) || t[i] == '.'; };
    std::size_t p = s;
    while (p < n && p < skipLimit && !isNum(p)) ++p;
    if (p >= n || p >= skipLimit) return h;
    std::size_t q = p;
    while (q < n && isNum(q)) ++q;
    h.Number = static_cast<std::uint64_t>(HeaderNumber(t.substr(p, q - p)));
    p = q;
    while (p < n && p < q + 4096 && !isNum(p)) ++p;
    if (p >= n) return h;
    q = p;
    while (q < n && isNum(q)) ++q;
    h.Generation = static_cast<std::uint64_t>(HeaderNumber(t.substr(p, q - p)));
    p = q;
    while (p < n && IsPDFWhite(static_cast<unsigned char>(t[p]))) ++p;
    std::size_t kwEnd;
    if (t.compare(p, 3, "obj") == 0 &&
        (t.compare(p + 3, 1, "(") == 0 || t.compare(p + 3, 2, "<<") == 0 || t.compare(p + 3, 1, "[") == 0 ||
         t.compare(p + 3, 1, "/") == 0)) {
        kwEnd = p + 3;
    } else {
        kwEnd = p;
        while (kwEnd < n && !IsPDFWhite(static_cast<unsigned char>(t[kwEnd]))) ++kwEnd;
    }
    // "12 0 obj<<" gives IsObj with BodyStart on '<', but "12 0 objx" gives IsObj false.
    h.IsObj = t.substr(p, kwEnd - p) == "obj";
    p = kwEnd;
    while (p < n && IsPDFWhite(static_cast<unsigned char>(t[p]))) ++p;
    h.BodyStart = p;
    h.Valid = true;
    return h;
}

} // namespace

// Tries a header scan from offset - 1 first, then from every start in offset - 7 to offset + 4.
// The first scan whose header has the wanted number and generation wins. Each scan skips
// non-number bytes forward, so a start before the header still finds it.
TPDFIndirectRead TPDFStructure::ReadIndirectObject(std::string_view text, std::uint32_t number,
                                                   std::uint32_t generation, std::int64_t offset) {
    TPDFIndirectRead r;
    auto matches = [&](std::int64_t s, THeader& h) {
        if (s < 0) s = 0;
        if (static_cast<std::uint64_t>(s) >= text.size()) return false;
        h = ReadHeaderAt(text, static_cast<std::size_t>(s));
        return h.Valid && h.IsObj && h.Number == number && h.Generation == generation;
    };
    THeader h;
    std::int64_t found = -1;
    bool ok = false;
    if (matches(offset - 1, h)) {
        found = offset - 1;
        ok = true;
    } else {
        for (std::int64_t s = offset - 7; s <= offset + 4 && !ok; ++s) {
            if (matches(s, h)) {
                found = s;
                ok = true;
            }
        }
    }
    // No match: a TPDFNull is returned with Missing set, and Start and End both equal offset
    // clamped to the text.
    if (!ok) {
        auto* null = NewNull();
        null->Changed = false;
        r.Object = null;
        r.Missing = true;
        r.Start = r.End = offset < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(offset, text.size()));
        return r;
    }
    // Start is the scan start that matched, which may lie a few bytes before the first digit of
    // the header.
    r.Start = static_cast<std::size_t>(std::max<std::int64_t>(found, 0));
    std::size_t consumed = 0;
    TPDFObject* body = ParseObjectAt(text, h.BodyStart, &consumed);
    std::size_t after = h.BodyStart + consumed;
    r.End = after;
    // Only a dictionary body can head a stream. The new stream copies the dictionary's entries and
    // the data bytes. The parsed dictionary itself stays in the pool.
    if (auto* dict = PDFCast<TPDFDictionary>(body)) {
        std::size_t dataOffset = 0, dataLength = 0;
        if (LocateStreamData(text, after, dict, dataOffset, dataLength, &r.LengthWrong)) {
            auto* stream = new TPDFStream(this);
            Adopt(stream);
            stream->Dictionary()->CopyFrom(dict);
            stream->FRawData.assign(text.substr(dataOffset, dataLength));
            // /Length becomes the located length. When the declared /Length was 999 but 120 bytes
            // were found by the fallback, it is now 120.
            auto* len = NewNumeric(static_cast<double>(dataLength));
            stream->Dictionary()->SetValue("Length", len);
            len->Changed = false;
            stream->Dictionary()->Changed = false;
            stream->Changed = false;
            body = stream;
            // End is the end of the data bytes, before "endstream".
            r.End = dataOffset + dataLength;
        }
    }
    // Set on whatever body was parsed, including a TPDFNull from an unreadable body.
    body->IsIndirect = true;
    body->ObjNumber = number;
    body->GenNumber = generation;
    r.Object = body;
    return r;
}

} // namespace corvane
