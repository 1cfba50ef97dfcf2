// Rebuilding the object table of a damaged file from a scan of its bytes.
#include "document/VarnelPDFLibraryDocument.h"

#include "document/VarnelPDFLibraryRebuild.h"
#include "document/VarnelPDFLibraryXRef.h"

#include <algorithm>
#include <unordered_set>

namespace corvane {

void TPDFDocument::Repair() {
    // Runs at most once per load: the object list is rebuilt from what the scan finds.
    TNPLRawAnalyser analyser;
    analyser.AnalyseFile(FFile);
    FEntries.clear();
    std::unordered_set<std::uint32_t> found;
    for (int i = 0; i < analyser.FoundCount(); ++i) {
        std::int64_t number = analyser.FoundNumber(i);
        std::int64_t generation = analyser.FoundGeneration(i);
        if (number < 0) continue; // unreadable: would never match a reference
        TPDFXRefEntry e;
        e.Number = static_cast<std::uint32_t>(number);
        e.Generation = generation < 0 ? 0 : static_cast<std::uint32_t>(generation);
        e.Offset = analyser.FoundOffset(i);
        FEntries.push_back(e);
        found.insert(e.Number);
        FHighest = std::max(FHighest, e.Number);
    }
    FTrailer = PDFCast<TPDFDictionary>(FPool.ParseObject(analyser.TrailerText()));

    // Files written with cross-reference streams keep many objects in object streams,
    // which the scan cannot see, and have no trailer keyword: take both from the last
    // cross-reference stream found, when it still reads.
    if (analyser.XRefStreamOffset() >= 0) {
        TPDFXRefReader reader(FFile);
        std::string streamTrailer;
        std::vector<TPDFXRefEntry> compressed;
        std::unordered_set<std::uint32_t> seen;
        reader.OnEntry = [&](std::uint32_t number, std::uint32_t second, char kind, std::int64_t offset) {
            if (!seen.insert(number).second || kind != 'c' || found.count(number)) return;
            TPDFXRefEntry e;
            e.Number = number;
            e.Compressed = true;
            e.StreamIndex = second;
            e.StreamNumber = static_cast<std::uint32_t>(std::clamp<std::int64_t>(offset, 0, UINT32_MAX));
            compressed.push_back(e);
        };
        reader.OnTrailer = [&](const std::string& text) {
            if (streamTrailer.empty()) streamTrailer = text;
        };
        reader.ReadSection(analyser.XRefStreamOffset());
        for (auto& e : compressed) {
            FEntries.push_back(e);
            FHighest = std::max(FHighest, e.Number);
        }
        if (!FTrailer && !streamTrailer.empty()) {
            FTrailer = PDFCast<TPDFDictionary>(FPool.ParseObject(streamTrailer));
            if (FTrailer)
                for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms"})
                    FTrailer->DeleteKey(key);
        }
    }
    FRepaired = true;
    FDiagnostics.Add(TPDFDiagnostic::Kind::Repair,
                     "object table rebuilt from a scan: " + std::to_string(FEntries.size()) + " objects");
    BuildObjectList();
    FindRepairedRoot(analyser.AllTrailerTexts());
}

bool TPDFDocument::UsableRoot(const TPDFDictionary* trailer) {
    TPDFObject* root = trailer ? trailer->GetValue("Root", false) : nullptr;
    if (PDFCast<TPDFDictionary>(root)) return true;
    auto* ref = PDFCast<TPDFIndRef>(root);
    TPDFIndObj* obj = ref ? ObjectByNumber(ref->TargetNumber) : nullptr;
    if (!obj) return false;
    // A compressed catalog is not loaded here: its object stream may still need decrypting.
    if (obj->Compressed) return true;
    return PDFCast<TPDFDictionary>(GetObject(obj)) != nullptr;
}

void TPDFDocument::FindRepairedRoot(const std::vector<std::string>& trailerTexts) {
    // A damaged file's last trailer may hold only /Size (the end of a linearized file, an
    // update written without the catalog): take /Root and its companions from the newest
    // other trailer that has a usable one, else point /Root at the last catalog in the file.
    if (UsableRoot(FTrailer)) return;
    if (!FTrailer) FTrailer = FPool.NewDictionary();
    for (auto it = trailerTexts.rbegin(); it != trailerTexts.rend(); ++it) {
        auto* other = PDFCast<TPDFDictionary>(FPool.ParseObject(*it));
        if (!other || !UsableRoot(other)) continue;
        FTrailer->SetValue("Root", other->GetValue("Root", false));
        for (const char* key : {"Info", "Encrypt", "ID"})
            if (!FTrailer->GetValue(key, false))
                if (TPDFObject* v = other->GetValue(key, false)) FTrailer->SetValue(key, v);
        FDiagnostics.Add(TPDFDiagnostic::Kind::Repair, "trailer without a usable /Root: taken from an earlier trailer");
        return;
    }
    TPDFIndObj* catalog = nullptr;
    for (auto& o : FObjects) {
        if (o->Compressed) continue;
        auto* d = PDFCast<TPDFDictionary>(GetObject(o.get()));
        if (d && d->GetName("Type") == "Catalog") catalog = o.get();
    }
    if (!catalog) return;
    FTrailer->SetValue("Root", FPool.NewReference(catalog->Number, catalog->Generation));
    FDiagnostics.Add(TPDFDiagnostic::Kind::Repair, "trailer without a usable /Root: the last catalog object is used",
                     catalog->Offset, catalog->Number);
}

} // namespace corvane
