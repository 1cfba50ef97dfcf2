#include "objects/VarnelPDFLibraryNumbers.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    while (i < n && text[i] == '-') {
        negative = true;
        ++i;
    }
    // The extent of digits [ '.' digits ] read by hand: from_chars alone would also take
    // exponents, "inf" and "nan".
    const std::size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    const std::size_t wholeEnd = i;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    }
    if (i == start || (i == start + 1 && wholeEnd == start)) return 0; // nothing, or "." alone
    // Short plain integers (most operands) without the general conversion.
    if (i == wholeEnd && i - start <= 15) {
        double v = 0;
        for (std::size_t k = start; k < i; ++k) v = v * 10 + (text[k] - '0');
        return negative ? -v : v;
    }
    // Up to 15 digits with a fraction: the digits as an integer divided by a power of ten,
    // both exact in a double, is the correctly rounded value that the general conversion
    // gives too.
    if (i - start <= 16 && i - wholeEnd - 1 <= 15) {
        static constexpr double Power10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        double digits = 0;
        for (std::size_t k = start; k < i; ++k)
            if (k != wholeEnd) digits = digits * 10 + (text[k] - '0');
        const double v = digits / Power10[i - wholeEnd - 1];
        return negative ? -v : v;
    }
    double v = 0;
    const auto r = std::from_chars(text.data() + start, text.data() + i, v, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0; // beyond a double (or not read)
    return negative ? -v : v;
}

} // namespace corvane
