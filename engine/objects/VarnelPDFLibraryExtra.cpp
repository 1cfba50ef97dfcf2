/*
 * Holds the single shared limits object and keeps a diagnostics list that is bounded by MaxKept.
 * It also formats one diagnostic as a readable line.
 */
#include "objects/VarnelPDFLibraryExtra.h"

#include <iterator>

namespace corvane {

// This function-local static is built on the first call. Changes made through the returned
// reference are seen by every later caller.
TPDFLimits& PDFLimits() {
    static TPDFLimits limits;
    return limits;
}

void TPDFDiagnostics::Add(TPDFDiagnostic::Kind kind, std::string text, std::int64_t offset,
                          std::uint32_t object) {
    // Once MaxKept entries are stored, further ones are only counted.
    if (List.size() >= MaxKept) {
        ++DroppedCount;
        return;
    }
    List.push_back(TPDFDiagnostic{kind, offset, object, std::move(text)});
}

std::string DiagnosticLine(const TPDFDiagnostic& d) {
    static const char* const kKinds[] = {"syntax", "cross-reference", "repair", "stream", "security",
                                         "page",   "content",         "font",   "image",  "limit"};
    const auto kind = static_cast<std::size_t>(d.What);
    // The table follows the enum order. An index outside the table prints as "note".
    std::string line = kind < std::size(kKinds) ? kKinds[kind] : "note";
    line += ": ";
    line += d.Text;
    std::string where;
    if (d.Object != 0) where = "object " + std::to_string(d.Object);
    // Object 0 and offset -1 mean unknown, so they are left out of the line.
    if (d.Offset >= 0) where += (where.empty() ? "offset " : ", offset ") + std::to_string(d.Offset);
    if (!where.empty()) line += " (" + where + ")";
    return line;
}

std::size_t TPDFDiagnostics::CountOf(TPDFDiagnostic::Kind kind) const {
    std::size_t n = 0;
    for (const auto& d : List)
        if (d.What == kind) ++n;
    return n;
}

} // namespace corvane
