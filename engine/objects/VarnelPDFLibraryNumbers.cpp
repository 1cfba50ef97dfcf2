#include "objects/VarnelPDFLibraryNumbers.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace corvane {

namespace {

// Decimal places beyond these change nothing a double can hold.
constexpr int kMaxDecimals = 17;

} // namespace

std::string PDFNumberText(double v, int decimals) {
    if (!std::isfinite(v)) return "0";
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    // Past exact integers the scaled digits would show binary noise as decimals: fewer places.
    while (decimals > 0 && std::fabs(v) * std::pow(10.0, decimals) >= 9e15) --decimals;
    const double scaled = RoundHalfEven(v * std::pow(10.0, decimals));
    if (!std::isfinite(scaled) || scaled == 0) return "0";
    char buf[400];
    // The integral value's exact digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(scaled), std::chars_format::fixed, 0);
    if (r.ec != std::errc()) return "0";
    std::string digits(buf, r.ptr);
    const auto d = static_cast<std::size_t>(decimals);
    if (digits.size() < d + 1) digits.insert(0, d + 1 - digits.size(), '0');
    if (d > 0) {
        digits.insert(digits.size() - d, 1, '.');
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    return scaled < 0 ? "-" + digits : digits;
}

std::string PDFFixedText(double v, int decimals) {
    if (!std::isfinite(v)) return "0";
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::clamp(decimals, 0, 40));
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

std::string PDFGeneralText(double v, int precision) {
    if (!std::isfinite(v)) return "0";
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, std::clamp(precision, 1, 17));
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

double PDFLenientNumber(std::string_view text) {
    // One pass: the extent of digits [ '.' digits ] read by hand (from_chars alone would also
    // take exponents, "inf" and "nan"), the digits gathered into an integer on the way.
    const char* p = text.data();
    const char* const e = p + text.size();
    while (p < e && *p == ' ') ++p;
    bool negative = false;
    while (p < e && *p == '-') {
        negative = true;
        ++p;
    }
    const char* const start = p;
    // Wraps past 19 digits; only read when there are at most 15.
    std::uint64_t digits = 0;
    while (p < e && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + static_cast<unsigned char>(*p++ - '0');
    const char* const wholeEnd = p;
    if (p < e && *p == '.') {
        ++p;
        while (p < e && static_cast<unsigned char>(*p - '0') < 10) digits = digits * 10 + static_cast<unsigned char>(*p++ - '0');
    }
    const auto length = static_cast<std::size_t>(p - start);
    const bool point = p != wholeEnd;
    if (length == 0 || (length == 1 && point)) return 0; // nothing, or "." alone
    // Up to 15 digits, with or without a fraction: the digits as an integer (exact in a
    // double) divided by a power of ten (exact too) is the correctly rounded value that the
    // general conversion gives as well.
    if (length <= 15 || (point && length <= 16)) {
        static constexpr double Power10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        double v = static_cast<double>(digits);
        if (point) v /= Power10[p - wholeEnd - 1];
        return negative ? -v : v;
    }
    double v = 0;
    const auto r = std::from_chars(start, p, v, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0; // beyond a double (or not read)
    return negative ? -v : v;
}

} // namespace corvane
