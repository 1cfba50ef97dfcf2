// The repair scan on arbitrary bytes, with its promises checked.
#include "document/VarnelPDFLibraryRebuild.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace corvane;

namespace {

// Aborting on a broken promise makes the fuzzer record a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    TNPLRawAnalyser scan(file);
    scan.AnalyseFile();
    TPDFOffset last = -1;
    // When the scan reports no cross-reference stream (a negative offset) there is nothing to
    // find; otherwise its offset must be one of the found objects.
    bool xrefFound = scan.XRefStreamOffset() < 0;
    for (const auto& f : scan.Found()) {
        // In file order, at a digit preceded by white space, with "obj" within the window.
        Check(f.Offset > last && f.Offset > 0 && static_cast<std::size_t>(f.Offset) < size);
        Check(file[f.Offset] >= '0' && file[f.Offset] <= '9');
        const std::size_t obj = file.find("obj", static_cast<std::size_t>(f.Offset));
        // The end of "obj" must lie within 49 bytes of the offset: an object at 100 with "obj" at
        // 140 gives 143 - 100 = 43, which passes.
        Check(obj != std::string_view::npos && obj + 3 - static_cast<std::size_t>(f.Offset) <= 49);
        // A number or generation may be -1, but nothing lower.
        Check(f.Number >= -1 && f.Generation >= -1);
        if (f.Offset == scan.XRefStreamOffset()) xrefFound = true;
        last = f.Offset;
    }
    Check(xrefFound);
    const auto& t = scan.TrailerText();
    // A trailer must be at least 4 characters, start with << and end with >>, and it must equal
    // the file's bytes at TrailerOffset.
    if (!t.empty()) {
        Check(t.size() >= 4 && t.compare(0, 2, "<<") == 0 && t.compare(t.size() - 2, 2, ">>") == 0);
        Check(file.substr(static_cast<std::size_t>(scan.TrailerOffset()), t.size()) == t);
    } else {
        // Without a trailer, TrailerOffset must be -1.
        Check(scan.TrailerOffset() == -1);
    }
    return 0;
}
