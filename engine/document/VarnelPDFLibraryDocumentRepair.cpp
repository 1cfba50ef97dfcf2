// Rebuilding the object table of a damaged file from a scan of its bytes.
#include "document/VarnelPDFLibraryDocument.h"

#if __has_include("document/VarnelPDFLibraryRebuild.h")
#include "document/VarnelPDFLibraryRebuild.h"
#define CORVANE_HAVE_REBUILD 1
#endif

namespace corvane {

void TPDFDocument::Repair() {
#ifdef CORVANE_HAVE_REBUILD
    TNPLRawAnalyser analyser;
    analyser.AnalyseFile(FFile);
    FEntries.clear();
    for (int i = 0; i < analyser.FoundCount(); ++i) {
        std::int64_t number = analyser.FoundNumber(i);
        std::int64_t generation = analyser.FoundGeneration(i);
        if (number < 0 || number > UINT32_MAX) continue; // never matches a reference
        TPDFXRefEntry e;
        e.Number = static_cast<std::uint32_t>(number);
        e.Generation = generation < 0 || generation > UINT32_MAX ? 0 : static_cast<std::uint32_t>(generation);
        e.Offset = analyser.FoundOffset(i);
        FEntries.push_back(e);
        FHighest = std::max(FHighest, e.Number);
    }
    FTrailer = PDFCast<TPDFDictionary>(FPool.ParseObject(analyser.TrailerText()));
    FRepaired = true;
    BuildObjectList();
#endif
}

} // namespace corvane
