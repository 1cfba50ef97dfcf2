// Loading a whole file from bytes, then resolving and decoding every object.
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"

#include <cstddef>
#include <cstdint>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs over 1 MiB are skipped, and only a file that loads with the empty password goes on.
    if (size > (1u << 20)) return 0;
    TPDFDocument doc;
    if (doc.LoadDocument(std::string(reinterpret_cast<const char*>(data), size), u"") != LoadOutcome::Loaded)
        return 0;
    // At most 5000 objects are visited; each is resolved, streams are decoded and every resolved
    // object is written as text.
    for (std::size_t i = 0; i < doc.Objects().size() && i < 5000; ++i) {
        TPDFObject* obj = doc.GetObject(doc.Objects()[i].get());
        if (auto* s = PDFCast<TPDFStream>(obj)) (void)DecodeStream(*s);
        if (obj) (void)obj->ToText();
    }
    return 0;
}
