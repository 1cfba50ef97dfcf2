#include "objects/VarnelPDFLibraryExtra.h"

namespace corvane {

TPDFLimits& PDFLimits() {
    static TPDFLimits limits;
    return limits;
}

void TPDFDiagnostics::Add(TPDFDiagnostic::Kind kind, std::string text, std::int64_t offset,
                          std::uint32_t object) {
    if (List.size() >= MaxKept) {
        ++DroppedCount;
        return;
    }
    List.push_back(TPDFDiagnostic{kind, offset, object, std::move(text)});
}

std::size_t TPDFDiagnostics::CountOf(TPDFDiagnostic::Kind kind) const {
    std::size_t n = 0;
    for (const auto& d : List)
        if (d.What == kind) ++n;
    return n;
}

} // namespace corvane
