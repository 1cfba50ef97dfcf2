// A file through the direct-access reader as the facade's text operations use it: reader,
// info (empty password), document, the first pages' references, sizes, content and text.
#include "document/VarnelPDFLibrarySmartAccess.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "text/VarnelPDFLibraryTextList.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace corvane;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    TNorraPDFWideFileStream stream;
    stream.OpenBytes(std::string(reinterpret_cast<const char*>(data), size));
    TSmartPDFReader reader(stream);
    Check(reader.Status() >= 0 && reader.Status() <= 2);
    if (reader.Status() != 0) return 0;
    try {
        TSmartPDFInfo info(reader, false, u"");
        const int state = info.EncryptedState();
        Check(state >= 0 && state <= 2);
        if ((state == 1 && !info.TryPassword(u"")) || state == 2) return 0;
        info.SetPassword(u"");
        TSmartPDFDocument document(reader, info);
        for (int n : {1, 2, 3, 2, 1, 8}) {
            TPDFIndRef* page = document.PageReference(n);
            if (!page) continue;
            const double w = document.PageWidth(page), h = document.PageHeight(page);
            Check(std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0);
            TPDFStructure pool;
            document.PageContentBytes(page, pool);
            document.InheritedValue(page, "Resources");
            ExtractPageText(document, page, kTextKindLines, TPDFTextFunnelSettings{});
        }
    } catch (const EPDFLimitExceeded&) {
        // A bound ends the work: the facade reports it as 401.
    }
    return 0;
}
