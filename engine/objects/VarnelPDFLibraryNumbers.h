// Numbers as text, both ways, whatever the process locale (the viewer runs under the user's
// locale, where printf may write "0,5"): every number the engine writes goes through the
// writers here, and content operands and calculator tokens are read by the one lenient reader.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// v rounded half to even at `decimals` places (of v x 10^decimals, as PDF writers round), then
// trailing zeros and a trailing point dropped: 2.50001 -> "2.5", 1/3 -> "0.3333" (4 places).
// Zero, a value that rounds to zero and a value that is not finite give "0"; never "-0".
std::string PDFNumberText(double v, int decimals);
// Exactly `decimals` places, as "%.*f" in the C locale ("95.00"); not finite gives "0".
std::string PDFFixedText(double v, int decimals);
// At most `precision` significant digits, as "%.*g" in the C locale; not finite gives "0".
std::string PDFGeneralText(double v, int precision);

// The lenient reading of content-stream operands and calculator tokens: leading spaces, any
// number of '-' signs (negative), digits, an optional '.' with fraction digits; the first other
// character ends it ("+5" is 0, "1e3" is 1, ".5" is 0.5, "--2" is -2, "100." is 100). The
// value is the correctly rounded double of the digits read; one too large for a double reads
// as 0, so no infinity ever comes out.
double PDFLenientNumber(std::string_view text);

} // namespace corvane
