// A file through the facade as the viewer uses it: load, count, choose and measure pages,
// read the Info entries and build the properties report. Sizes must stay finite and >= 0.
#include "VarnelPDFLibrary1111.h"
#include "VarnelPDFLibraryReport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace corvane;

namespace {

// Aborting on a broken promise makes the fuzzer record a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    TVarnelPDFLibrary1111 lib;
    // The handle before opening is kept, because a failed open must leave the current document
    // unchanged.
    const std::int32_t blank = lib.CurrentDocumentHandle();
    const int loaded = lib.OpenDocumentStream(std::string(reinterpret_cast<const char*>(data), size), u"");
    const std::int32_t code = lib.TakeErrorCode();
    // A successful open leaves error code 0, and a failed one leaves 401 or 404.
    Check(loaded ? code == 0 : (code == 401 || code == 404));
    if (!loaded) {
        // After a failed open the blank document is still current, and it counts one page.
        Check(lib.CurrentDocumentHandle() == blank && lib.CountPages() == 1);
        return 0;
    }
    const int pages = lib.CountPages();
    Check(pages >= 0);
    lib.ChooseUnits(2);
    // At most 64 pages are walked.
    for (int n = 1; n <= pages && n <= 64; ++n) {
        const int chosen = lib.ChoosePage(n);
        // ChoosePage returns 1 exactly when page n becomes current.
        Check(chosen == (lib.CurrentPageNumber() == n ? 1 : 0));
        const double w = lib.MeasurePageWidth(), h = lib.MeasurePageHeight();
        Check(std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0);
        // PageHasZeroSize must be 1 when either side is 0 and 0 otherwise.
        Check(lib.PageHasZeroSize() == (w > 0 && h > 0 ? 0 : 1));
    }
    // A page one past the last must be refused.
    Check(lib.ChoosePage(pages + 1) == 0);
    for (int item = 0; item <= 8; ++item) {
        const TPDFWide v = lib.ReadDocumentInfo(item);
        const std::int32_t c = lib.TakeErrorCode();
        // Items 7 and 8 may report 999 with an empty value; when they have a value it is 23
        // characters long.
        Check(c == 0 || (c == 999 && v.empty() && item >= 7));
        Check(item < 7 || v.empty() || v.size() == 23);
    }
    (void)BuildPropertiesReport(lib, u"/fuzz/input.pdf", size);
    // Building the report must leave no error code.
    Check(lib.TakeErrorCode() == 0);
    return 0;
}
