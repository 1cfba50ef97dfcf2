// Numeric helpers. Every double-to-integer conversion in the engine goes through
// these: NaN and out-of-range values give a defined result, never undefined behaviour.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvane {

// Round to nearest, ties to even (2.5 -> 2, 3.5 -> 4). NaN stays NaN.
inline double RoundHalfEven(double v) {
    return std::nearbyint(v); // the default rounding mode is to nearest, ties to even
}

// Round to nearest, ties away from zero, as std::lround, without the library call on the
// common path (glyph coordinates in fixed point are rounded by the thousand per page).
inline long RoundHalfAway(double v) {
    if (!(std::fabs(v) < 4503599627370496.0)) return std::lround(v); // 2^52: v - t below is exact
    const long t = static_cast<long>(v);
    const double f = v - static_cast<double>(t);
    return f >= 0.5 ? t + 1 : (f <= -0.5 ? t - 1 : t);
}

// Saturating conversions: NaN gives nanValue, values beyond the range give the nearest bound.
template <typename Int>
inline Int SaturateCast(double v, Int nanValue = 0) {
    static_assert(std::numeric_limits<Int>::is_integer);
    if (std::isnan(v)) return nanValue;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // max() of a 64-bit type is not representable; compare against 2^bits (exclusive).
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// Truncate toward zero, saturating.
inline std::int32_t TruncToInt32(double v) { return SaturateCast<std::int32_t>(std::trunc(v)); }
inline std::int64_t TruncToInt64(double v) { return SaturateCast<std::int64_t>(std::trunc(v)); }
// Round half to even, saturating.
inline std::int32_t RoundToInt32(double v) { return SaturateCast<std::int32_t>(RoundHalfEven(v)); }
inline std::int64_t RoundToInt64(double v) { return SaturateCast<std::int64_t>(RoundHalfEven(v)); }
// Ceiling, saturating.
inline std::int32_t CeilToInt32(double v) { return SaturateCast<std::int32_t>(std::ceil(v)); }
inline std::int32_t FloorToInt32(double v) { return SaturateCast<std::int32_t>(std::floor(v)); }

// A finite value or the fallback (NaN and infinities must not reach the canvas).
inline double FiniteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Clamp a double into [lo, hi]; NaN gives lo.
inline double ClampDouble(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return v;
}

// a * b and a + b on sizes, false on overflow.
inline bool MulSize(std::size_t a, std::size_t b, std::size_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}
inline bool AddSize(std::size_t a, std::size_t b, std::size_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

} // namespace corvane
