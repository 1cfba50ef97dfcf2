/*
 * Loads a PDF file from its bytes into a table of lazily parsed objects, and builds new documents.
 * LoadDocument clears the state, and OpenLoaded reads the header version, then ReadStructure walks
 * the cross-reference chain into FEntries. BuildObjectList turns those entries into FObjects in
 * file order and RebuildIndex into the sorted FIndex, with Repair as the fallback when the chain
 * is unreadable or leads nowhere; encryption is set up before the page tree is looked for.
 * GetObject parses each object on first use, at its offset or out of a cached object stream,
 * guards against recursion and decrypts once. MakeIndirect appends new objects above the highest
 * number and keeps /Size in step, and Catalog, InfoDictionary and NewBlankDocument build on it.
 */
#include "document/VarnelPDFLibraryDocument.h"

#include "document/VarnelPDFLibraryXRef.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "objects/VarnelPDFLibraryNumbers.h"
#include "security/VarnelPDFLibraryDigest.h"
#include "security/VarnelPDFLibraryEncrypt.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_set>

namespace corvane {

namespace {

// Nested object loads (a /Length in another stream whose /Length is in another ...).
constexpr int kMaxLoadDepth = 64;

std::string Md5(std::string_view data) { return MD5Digest(data); }

// The date text hashed into new identifiers: days since 30 December 1899, 15 digits.
std::string DateText() {
    return PDFGeneralText(CurrentDateAsDays(), 15);
}

} // namespace

// Example: noon on 1 January 1900 gives 2 whole days plus 43200 / 86400, which is 2.5.
double CurrentDateAsDays() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Days from 1899-12-30 to the local date, by the civil-from-days rule.
    auto daysFromCivil = [](int y, unsigned m, unsigned d) {
        // January and February count as months 11 and 12 of the previous year, so each leap day
        // falls at the end of a year.
        y -= m <= 2;
        // Eras are 400-year cycles of 146097 days; the -399 makes the division floor for negative
        // years.
        const int era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        // Day of the year counted from 1 March, so months map to 0..11 starting from March.
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // The fixed offset cancels in the subtraction below, so only the difference of two calls
        // is used.
        return era * 146097 + static_cast<int>(doe) - 719468;
    };
    int days = daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                             static_cast<unsigned>(local.tm_mday)) -
               daysFromCivil(1899, 12, 30);
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return days + seconds / 86400.0;
}

TPDFDocument::TPDFDocument() {
    // Resolving a pool reference loads the target through this document, and making an object
    // indirect registers it here with generation 0.
    FPool.OnResolve = [this](const TPDFIndRef* ref, std::uint32_t, std::uint32_t) { return ResolveReference(ref); };
    FPool.OnMakeIndirect = [this](TPDFObject* obj) {
        TPDFIndObj* ind = MakeIndirect(obj, true);
        return std::make_pair(ind->Number, ind->Generation);
    };
    // The trailer exists from construction, so Catalog, InfoDictionary and EnsureID always have a
    // dictionary to write into.
    FTrailer = FPool.NewDictionary();
}

TPDFDocument::~TPDFDocument() {
    // The order matters: FObjects entries that point into FObjectBlock are dropped before the
    // block is freed, and the pool goes last.
    FPageLayer.reset();
    FObjects.clear();
    FObjectBlock.reset();
    FPool.ClearPool();
}

// ClearState keeps the file bytes and leaves FTrailer null; ResetDocument also drops the bytes and
// gives a fresh empty trailer.
void TPDFDocument::ClearState() {
    FPageLayer.reset();
    FPageRoot = nullptr;
    FObjects.clear();
    FObjectBlock.reset();
    FIndex.clear();
    FEntries.clear();
    FSectionOffsets.clear();
    FPool.ClearPool();
    FTrailer = nullptr;
    FVersion.clear();
    FHighest = 0;
    FStartXRef = 0;
    FRepaired = false;
    FFastView = false;
    FOpensWithEmpty = false;
    FLoadDepth = 0;
    FSecurity.reset();
    FEncryptionFacts = {};
    FDiagnostics.Clear();
}

void TPDFDocument::ResetDocument() {
    ClearState();
    FFile.clear();
    FTrailer = FPool.NewDictionary();
}

LoadOutcome TPDFDocument::LoadDocument(std::string fileBytes, const TPDFWide& password) {
    try {
        ClearState();
        FFile = std::move(fileBytes);
        // Any outcome other than Loaded, including a password refusal, resets the document below,
        // so a failed load never leaves partial state.
        LoadOutcome outcome = OpenLoaded(password);
        if (outcome == LoadOutcome::Unreadable) {
            std::size_t header = FFile.find("%PDF-");
            // Retried only when the header sits past byte 0. With 3 junk bytes, the file is cut at
            // byte 3 and read again from a clean state.
            if (header != std::string::npos && header > 0) {
                // Junk before the header: offsets count from the header. Start clean.
                std::string rest = FFile.substr(header);
                ClearState();
                FFile = std::move(rest);
                outcome = OpenLoaded(password);
            }
        }
        if (outcome != LoadOutcome::Loaded) ResetDocument();
        return outcome;
    } catch (...) {
        // Any exception during loading is reported as Unreadable, never thrown to the caller.
        ResetDocument();
        return LoadOutcome::Unreadable;
    }
}

LoadOutcome TPDFDocument::OpenLoaded(const TPDFWide& password) {
    // Header and version.
    std::string_view head = std::string_view(FFile).substr(0, std::min<std::size_t>(1024, FFile.size()));
    std::size_t at = head.find("%PDF-");
    std::size_t versionStart = std::string_view::npos;
    if (at != std::string_view::npos) {
        versionStart = at + 5;
    } else if (std::size_t ps = head.find("%!PS-Adobe-"); ps != std::string_view::npos) {
        // For a PostScript-wrapped file, "PDF-" must start within 20 bytes after the "%!PS-Adobe-"
        // marker; the version follows it.
        std::string_view after = std::string_view(FFile).substr(ps + 11, 20 + 4);
        std::size_t pdf = after.find("PDF-");
        if (pdf != std::string_view::npos && pdf <= 20) versionStart = ps + 11 + pdf + 4;
    }
    if (versionStart == std::string_view::npos) return LoadOutcome::Unreadable;
    std::string version;
    // At most 10 digits and dots are taken: "1.7\n" gives "1.7", while "1.7.2" is refused below
    // for having two dots.
    for (std::size_t i = versionStart; i < FFile.size() && i < versionStart + 10; ++i) {
        char c = FFile[i];
        if ((c >= '0' && c <= '9') || c == '.')
            version += c;
        else
            break;
    }
    if (std::count(version.begin(), version.end(), '.') > 1) return LoadOutcome::Unreadable;
    FVersion = version;

    if (!ReadStructure()) return LoadOutcome::Unreadable;
    if (!FTrailer) return LoadOutcome::Unreadable;

    // Encryption is set up before any catalog lookup. Objects loaded before that are not marked
    // decrypted, so GetObject decrypts them the next time they are asked for.
    LoadOutcome enc = SetUpEncryption(password);
    if (enc != LoadOutcome::Loaded) return enc;

    TPDFDictionary* root = PageTreeRoot();
    if (!root && !FRepaired) {
        // The chain read, but its offsets do not lead to the catalog or the page tree (the
        // objects there are not the ones named): rebuild from a scan once, as for a chain
        // that fails, and set decryption up again over the trailer the scan found.
        FDiagnostics.Add(TPDFDiagnostic::Kind::XRef, "catalog or page tree not found through the cross-reference table",
                         FStartXRef);
        Repair();
        // The repair can bring a different trailer, so everything read from the old /Encrypt is
        // discarded before setting up again.
        FSecurity.reset();
        FEncryptionFacts = {};
        FOpensWithEmpty = false;
        enc = SetUpEncryption(password);
        if (enc != LoadOutcome::Loaded) return enc;
        root = PageTreeRoot();
    }
    if (!root) return LoadOutcome::Unreadable;
    SetPageTreeRoot(root);
    DetectFastView();
    return LoadOutcome::Loaded;
}

bool TPDFDocument::ReadStructure() {
    TPDFXRefReader reader(FFile);
    // Numbers already given an entry (the newest section's wins): bits by number while the
    // number is believable for the file's length, a hash set only beyond (damaged tables).
    std::vector<bool> recorded;
    std::unordered_set<std::uint32_t> recordedHigh;
    // No more objects can be real than the file has bytes (at least 1024), so larger numbers go to
    // the hash set instead of growing the bit vector.
    const std::size_t believable = std::max<std::size_t>(FFile.size(), 1024);
    auto firstTime = [&](std::uint32_t number) {
        if (number >= believable) return recordedHigh.insert(number).second;
        if (number >= recorded.size())
            recorded.resize(std::min(believable, std::max<std::size_t>(number + 1, recorded.size() * 2)));
        // The first entry for a number wins; later sections in the chain are older, so the newest
        // definition is kept.
        if (recorded[number]) return false;
        recorded[number] = true;
        return true;
    };
    bool haveTrailer = false;
    reader.OnSection = [&](std::int64_t offset) {
        // A positive offset records a section read. A negative one marks the section at that
        // offset, so its recorded offset becomes 0.
        if (offset > 0) {
            FSectionOffsets.push_back(offset);
        } else {
            for (auto& s : FSectionOffsets)
                if (s == -offset) s = 0;
        }
    };
    reader.OnEntry = [&](std::uint32_t number, std::uint32_t second, char kind, std::int64_t offset) {
        // FHighest counts every listed number, free entries included, before non-object kinds are
        // skipped.
        FHighest = std::max(FHighest, number);
        if (kind != 'n' && kind != 'c') return;
        if (!firstTime(number)) return;
        TPDFXRefEntry e;
        e.Number = number;
        if (kind == 'n') {
            e.Generation = second;
            e.Offset = offset;
        } else {
            e.Compressed = true;
            e.StreamIndex = second;
            // For a compressed entry the offset field holds the object stream's number, clamped
            // into uint32.
            e.StreamNumber = static_cast<std::uint32_t>(std::clamp<std::int64_t>(offset, 0, UINT32_MAX));
        }
        FEntries.push_back(e);
    };
    reader.OnTrailer = [&](const std::string& text) {
        // Only the first usable trailer, the newest, is kept. Its chain and stream keys are
        // removed and Changed is cleared, so it reads as unmodified.
        if (haveTrailer) return;
        auto* dict = PDFCast<TPDFDictionary>(FPool.ParseObject(text));
        if (!dict) return;
        haveTrailer = true;
        for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) dict->DeleteKey(key);
        dict->Changed = false;
        FTrailer = dict;
    };
    std::int64_t start = reader.FindStartXRef();
    bool ok = reader.ReadSection(start);
    if (ok) FStartXRef = start;

    // A table numbered from 1 where it means 0.
    if (!FEntries.empty() && FEntries.front().Number == 2 && FTrailer &&
        FTrailer->GetInteger("Size", -1) == static_cast<std::int32_t>(FEntries.size()) + 1) {
        const auto& first = FEntries.front();
        if (!first.Compressed && first.Offset >= 0 &&
            std::string_view(FFile).substr(static_cast<std::size_t>(std::min<std::int64_t>(first.Offset, FFile.size())), 7) ==
                "1 0 obj") {
            for (auto& e : FEntries)
                if (e.Number > 0) --e.Number;
        }
    }
    BuildObjectList();

    std::size_t zeroInUse = 0;
    for (auto& e : FEntries)
        if (!e.Compressed && e.Offset == 0) ++zeroInUse;
    // More than 5 entries, all uncompressed with offset 0, means the table locates nothing. A
    // single compressed entry prevents this case.
    bool useless = zeroInUse > 5 && zeroInUse == FEntries.size();
    if (!ok || useless) {
        FDiagnostics.Add(TPDFDiagnostic::Kind::XRef,
                         ok ? "cross-reference offsets are all zero" : "cross-reference chain unreadable", start);
        Repair();
    }
    // The objects hold all the table said; the entries (a megabyte for a large book) would
    // stay for the document's life. Repair starts its own.
    std::vector<TPDFXRefEntry>().swap(FEntries);
    return true;
}

void TPDFDocument::BuildObjectList() {
    // The objects in file order: by offset, then number, then table order (a repaired table
    // can list a number twice). Small keys sort much faster than the entries themselves.
    struct TKey {
        std::int64_t Offset;
        std::uint32_t Number;
        std::size_t Entry;
    };
    std::vector<TKey> keys(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i) keys[i] = {FEntries[i].Offset, FEntries[i].Number, i};
    auto before = [](const TKey& a, const TKey& b) {
        if (a.Offset != b.Offset) return a.Offset < b.Offset;
        if (a.Number != b.Number) return a.Number < b.Number;
        return a.Entry < b.Entry;
    };
    // Objects in object streams (no offset) come first and a table lists them by number:
    // taken apart from the rest they are usually in order already (sorting the two kinds
    // interleaved is a worst case for the general sort).
    const auto offsetFrom = std::stable_partition(keys.begin(), keys.end(), [](const TKey& k) { return k.Offset <= 0; });
    if (!std::is_sorted(keys.begin(), offsetFrom, before)) std::sort(keys.begin(), offsetFrom, before);
    std::sort(offsetFrom, keys.end(), before);
    FObjects.clear();
    // All table objects share one allocation. Their FObjects entries are marked
    // TPDFIndObjRelease{false}, since the block owns them.
    FObjectBlock.reset(new TPDFIndObj[keys.size()]);
    FObjects.reserve(keys.size());
    TPDFIndObj* obj = FObjectBlock.get();
    for (const TKey& key : keys) {
        const TPDFXRefEntry& e = FEntries[key.Entry];
        obj->Document = this;
        obj->Number = e.Number;
        // A compressed object has no offset of its own, and its generation is 0.
        obj->Generation = e.Compressed ? 0 : e.Generation;
        obj->Offset = e.Compressed ? 0 : e.Offset;
        obj->Compressed = e.Compressed;
        obj->StreamNumber = e.StreamNumber;
        obj->StreamIndex = e.StreamIndex;
        FObjects.emplace_back(obj++, TPDFIndObjRelease{false});
    }
    RebuildIndex();
}

void TPDFDocument::RebuildIndex() {
    // (number, position) in order. Numbers are mostly below a few times the object count:
    // counted into place, which keeps positions ascending within a number as a sort of the
    // pairs would; a sparse numbering is sorted.
    const std::size_t count = FObjects.size();
    FIndex.clear();
    std::uint32_t highest = 0;
    for (const auto& obj : FObjects) highest = std::max(highest, obj->Number);
    // Example: 100 objects with highest number 10000 give 2500 > 1124, so the pairs are sorted;
    // with highest 4000 (1000) they are counted into place.
    if (highest / 4 > count + 1024) {
        FIndex.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            FIndex.emplace_back(FObjects[i]->Number, static_cast<std::uint32_t>(i));
        std::sort(FIndex.begin(), FIndex.end());
        return;
    }
    std::vector<std::uint32_t> firstOf(std::size_t(highest) + 2, 0);
    // Each number's count is stored one slot up, so the prefix sums below give the first index
    // slot for each number.
    for (const auto& obj : FObjects) ++firstOf[std::size_t(obj->Number) + 1];
    for (std::size_t n = 1; n < firstOf.size(); ++n) firstOf[n] += firstOf[n - 1];
    FIndex.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t number = FObjects[i]->Number;
        // Example: numbers [3, 1, 3] place 1 at slot 0 and 3 at slots 1 and 2, holding positions 0
        // then 2 in ascending order.
        FIndex[firstOf[number]++] = {number, static_cast<std::uint32_t>(i)};
    }
}

TPDFIndObj* TPDFDocument::ObjectByNumber(std::uint32_t number) const {
    // Of several objects with one number (a repaired file), the one nearest the end wins.
    auto it = std::upper_bound(FIndex.begin(), FIndex.end(), std::make_pair(number, UINT32_MAX));
    if (it == FIndex.begin()) return nullptr;
    --it;
    if (it->first != number) return nullptr;
    return FObjects[it->second].get();
}

TPDFObject* TPDFDocument::GetObject(TPDFIndObj* obj) {
    if (!obj) return nullptr;
    if (!obj->Loaded) {
        // A cycle (an object needed while it loads) or nesting past kMaxLoadDepth returns null
        // without marking the object loaded, so a later call can try again.
        if (obj->Loading || FLoadDepth >= kMaxLoadDepth) return nullptr;
        obj->Loading = true;
        ++FLoadDepth;
        struct Guard {
            TPDFIndObj* O;
            int& Depth;
            ~Guard() {
                O->Loading = false;
                --Depth;
            }
        } guard{obj, FLoadDepth};
        TPDFObject* o = nullptr;
        try {
            if (obj->Compressed) {
                std::string text = CompressedObjectText(*obj);
                auto r = FPool.ReadIndirectObject(text, obj->Number, obj->Generation, 0);
                o = r.Object;
                obj->Missing = r.Missing;
                obj->Decrypted = true; // its object stream was decrypted as a whole
            } else if (obj->Offset > 0) {
                auto r = FPool.ReadIndirectObject(FFile, obj->Number, obj->Generation, obj->Offset);
                o = r.Object;
                obj->Missing = r.Missing;
                if (r.Missing)
                    FDiagnostics.Add(TPDFDiagnostic::Kind::XRef, "object header not found", obj->Offset, obj->Number);
                if (r.LengthWrong)
                    FDiagnostics.Add(TPDFDiagnostic::Kind::Stream, r.Object->Kind() == TPDFKind::Stream ? "stream /Length wrong; data ends at endstream"
                                                                         : "stream without a usable /Length",
                                     obj->Offset, obj->Number);
            } else {
                // An uncompressed entry with no positive offset cannot be read, so it becomes a
                // null marked Missing.
                obj->Missing = true;
            }
        } catch (...) {
            o = nullptr;
            obj->Missing = true;
        }
        // A failed load still yields a Null object, so callers get a non-null result and the
        // object is not parsed again.
        if (!o) o = FPool.NewNull();
        o->IsIndirect = true;
        o->ObjNumber = obj->Number;
        o->GenNumber = obj->Generation;
        o->Changed = false;
        obj->Object = o;
        obj->Loaded = true;
    }
    // Decryption happens once per object. It also covers objects loaded before the security
    // handler was set up.
    if (!obj->Decrypted && FSecurity && FSecurity->CanDecrypt()) {
        obj->Decrypted = true;
        DecryptObject(*obj);
    }
    return obj->Object;
}

TPDFObject* TPDFDocument::GetObjectByNumber(std::uint32_t number) { return GetObject(ObjectByNumber(number)); }

TPDFObject* TPDFDocument::ResolveReference(const TPDFIndRef* ref) {
    if (!ref) return nullptr;
    return GetObject(ObjectByNumber(ref->TargetNumber));
}

std::string TPDFDocument::CompressedObjectText(TPDFIndObj& obj) {
    // The text is wrapped as "N G obj" so the pool's indirect-object reader can parse it from
    // offset 0. The fallback body is null.
    const std::string prefix = std::to_string(obj.Number) + " " + std::to_string(obj.Generation) + " obj\r";
    const std::string fallback = prefix + "null\rendobj";
    auto* stream = PDFCast<TPDFStream>(GetObject(ObjectByNumber(obj.StreamNumber)));
    if (!stream || stream->Dictionary()->GetName("Type") != "ObjStm") return fallback;
    auto* cache = dynamic_cast<TPDFObjectStream*>(stream->CachedObjectStream.get());
    // Decoded once per object stream. The first First bytes, wrapped in brackets, parse as the
    // list of (number, offset) pairs.
    if (!cache) {
        auto fresh = std::make_unique<TPDFObjectStream>();
        fresh->First = static_cast<std::int64_t>(stream->Dictionary()->GetNumber("First", 0));
        fresh->N = static_cast<std::int64_t>(stream->Dictionary()->GetNumber("N", 0));
        fresh->Data = DecodeStream(*stream);
        std::int64_t headerLength = std::clamp<std::int64_t>(fresh->First, 0, static_cast<std::int64_t>(fresh->Data.size()));
        std::string header = "[ " + fresh->Data.substr(0, static_cast<std::size_t>(headerLength)) + " ]";
        fresh->Index = PDFCast<TPDFArray>(FPool.ParseObject(header));
        cache = fresh.get();
        stream->CachedObjectStream = std::move(fresh);
    }
    const std::int64_t k = obj.StreamIndex;
    // The index must hold a pair for each of the N objects, and the requested slot must exist.
    if (cache->First <= 0 || cache->N <= 0 || k >= cache->N || !cache->Index ||
        cache->Index->Count() < 2 * std::min<std::int64_t>(cache->N, INT32_MAX / 2))
        return fallback;
    auto numberAt = [&](std::int64_t i, bool& ok) -> std::int64_t {
        auto* n = PDFCast<TPDFNumeric>(cache->Index->Item(static_cast<int>(std::min<std::int64_t>(i, INT32_MAX))));
        ok = n != nullptr;
        return n ? n->AsInt64() : 0;
    };
    bool ok = false;
    // The pair at slot k must name this object; otherwise the null fallback is returned.
    if (numberAt(2 * k, ok) != obj.Number || !ok) return fallback;
    std::int64_t o = numberAt(2 * k + 1, ok);
    if (!ok) return fallback;
    std::int64_t e = static_cast<std::int64_t>(cache->Data.size());
    // Each object ends where the next one starts, and the last runs to the data's end. Example:
    // with First 20 and pairs 7 0 8 15, object 7 is bytes 20..34.
    if (k < cache->N - 1) {
        std::int64_t next = numberAt(2 * k + 3, ok);
        if (ok) e = next;
    }
    std::int64_t begin = cache->First + o;
    std::int64_t size = static_cast<std::int64_t>(cache->Data.size());
    // An offset that is negative or past the data gives the prefix alone, with no body.
    if (o < 0 || begin > size || e < o) return prefix;
    std::int64_t length = std::min(e - o, size - begin);
    return prefix + cache->Data.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(length));
}

TPDFIndObj* TPDFDocument::MakeIndirect(TPDFObject* obj, bool rebuildIndex) {
    if (!FTrailer) FTrailer = FPool.NewDictionary();
    if (!PDFCast<TPDFNumeric>(FTrailer->GetValue("Size", false))) FTrailer->SetValue("Size", FPool.NewNumeric(1));
    std::uint32_t highest = 0;
    // The new number is one above every object in the table, found by a scan over all of them on
    // each call.
    for (auto& o : FObjects) highest = std::max(highest, o->Number);
    auto ind = std::make_unique<TPDFIndObj>();
    ind->Document = this;
    ind->Number = highest + 1;
    // The object is marked loaded and decrypted, so GetObject neither parses nor decrypts it.
    ind->Loaded = true;
    ind->Decrypted = true;
    ind->Object = obj;
    if (obj) {
        obj->IsIndirect = true;
        obj->ObjNumber = ind->Number;
        obj->GenNumber = 0;
    }
    TPDFIndObj* result = ind.get();
    FObjects.emplace_back(ind.release());
    FHighest = std::max(FHighest, result->Number);
    if (rebuildIndex) {
        // The new number is above every listed one: appending keeps an up-to-date index sorted.
        if (FIndex.size() + 1 == FObjects.size() && (FIndex.empty() || FIndex.back().first < result->Number))
            FIndex.emplace_back(result->Number, static_cast<std::uint32_t>(FObjects.size() - 1));
        else
            RebuildIndex();
    }
    // /Size is kept at the highest number plus one.
    FTrailer->SetValue("Size", FPool.NewNumeric(static_cast<double>(result->Number) + 1));
    return result;
}

TPDFDictionary* TPDFDocument::Catalog() {
    if (!FTrailer) FTrailer = FPool.NewDictionary();
    // A catalog is created and linked as /Root only when the trailer yields no Root dictionary.
    if (auto* d = FTrailer->GetDictionary("Root")) return d;
    auto* cat = FPool.NewDictionary();
    TPDFIndObj* ind = MakeIndirect(cat, true);
    FTrailer->SetValue("Root", FPool.NewReference(ind->Number, 0));
    return cat;
}

TPDFDictionary* TPDFDocument::InfoDictionary() {
    if (!FTrailer) FTrailer = FPool.NewDictionary();
    if (auto* d = PDFCast<TPDFDictionary>(FTrailer->GetValue("Info", true))) return d;
    auto* info = FPool.NewDictionary();
    TPDFIndObj* ind = MakeIndirect(info, true);
    FTrailer->SetValue("Info", FPool.NewReference(ind->Number, 0));
    return info;
}

std::string TPDFDocument::InfoEntryBytes(std::string_view key) {
    TPDFObject* v = InfoDictionary()->GetValue(key, true);
    if (auto* s = PDFCast<TPDFString>(v)) return s->Bytes();
    // A stream-valued entry is returned decoded.
    if (auto* st = PDFCast<TPDFStream>(v)) return DecodeStream(*st);
    return {};
}

void TPDFDocument::SetInfoEntry(std::string_view key, const TPDFWide& text) {
    TPDFDictionary* info = InfoDictionary();
    std::string bytes = WideToPDFText(text);
    TPDFObject* v = info->GetValue(key, true);
    // An existing string is updated in place. A stream value is emptied and then replaced by a new
    // string.
    if (auto* s = PDFCast<TPDFString>(v)) {
        s->SetBytes(bytes);
        return;
    }
    if (auto* st = PDFCast<TPDFStream>(v)) st->SetContent("");
    info->SetValue(key, FPool.NewString(bytes, false));
}

TPDFDictionary* TPDFDocument::PageTreeRoot() {
    if (!FTrailer) return nullptr;
    auto* catalog = PDFCast<TPDFDictionary>(FTrailer->GetValue("Root", true));
    if (!catalog) return nullptr;
    auto* pages = PDFCast<TPDFDictionary>(catalog->GetValue("Pages", true));
    if (!pages) return nullptr;
    auto* type = PDFCast<TPDFName>(pages->GetValue("Type", true));
    // A node with no /Type is accepted. A wrong /Type makes every object load, and the last Pages
    // dictionary in file order wins.
    if (type && type->Text() != "Pages") {
        // A catalog pointing at the wrong node: the last /Type /Pages dictionary of the file.
        TPDFDictionary* last = nullptr;
        for (std::size_t i = 0; i < FObjects.size(); ++i) {
            auto* d = PDFCast<TPDFDictionary>(GetObject(FObjects[i].get()));
            if (d && d->GetName("Type") == "Pages") last = d;
        }
        if (last) pages = last;
    }
    return pages;
}

TPDFArray* TPDFDocument::EnsureID() {
    if (!FTrailer) FTrailer = FPool.NewDictionary();
    if (auto* a = FTrailer->GetArray("ID")) return a;
    // Both ID parts are the same digest of the current date text; an existing ID is kept
    // unchanged.
    auto* id = FPool.NewString(Md5(DateText()), true);
    auto* array = FPool.NewArrayOf({id, id});
    FTrailer->SetValue("ID", array);
    return array;
}

void TPDFDocument::DetectFastView() {
    FFastView = false;
    std::string_view head = std::string_view(FFile).substr(0, std::min<std::size_t>(1024, FFile.size()));
    if (head.find("/Linearized") == std::string_view::npos) return;
    // Only the first " obj" within the first 1024 bytes is read. Example: "12 0 obj" steps back
    // over "0" and the space to object number 12.
    std::size_t obj = head.find(" obj");
    if (obj == std::string_view::npos) return;
    // Back over the generation digits and the space before them to the object number.
    std::size_t p = obj;
    while (p > 0 && head[p - 1] >= '0' && head[p - 1] <= '9') --p;
    while (p > 0 && (head[p - 1] == ' ' || head[p - 1] == '\r' || head[p - 1] == '\n')) --p;
    std::size_t end = p;
    while (p > 0 && head[p - 1] >= '0' && head[p - 1] <= '9') --p;
    if (p == end) return;
    std::uint64_t number = 0;
    // The loop stops once the value reaches UINT32_MAX, and the test below rejects anything
    // larger.
    for (std::size_t i = p; i < end && number < UINT32_MAX; ++i) number = number * 10 + static_cast<unsigned>(head[i] - '0');
    if (number > UINT32_MAX) return;
    auto* dict = PDFCast<TPDFDictionary>(GetObjectByNumber(static_cast<std::uint32_t>(number)));
    // The linearization dictionary has its entries dropped once detected.
    if (dict && dict->IndexOfKey("Linearized") >= 0) {
        FFastView = true;
        dict->ClearEntries();
    }
}

std::vector<std::pair<TPDFIndRef*, bool>> TPDFDocument::OptionalContentStates(std::string_view event) {
    std::vector<std::pair<TPDFIndRef*, bool>> out;
    TPDFDictionary* catalog = FTrailer ? PDFCast<TPDFDictionary>(FTrailer->GetValue("Root", true)) : nullptr;
    TPDFDictionary* ocp = catalog ? catalog->GetDictionary("OCProperties") : nullptr;
    TPDFArray* groups = ocp ? ocp->GetArray("OCGs") : nullptr;
    if (!groups) return out;
    TPDFDictionary* d = ocp->GetDictionary("D");
    for (int i = 0; i < groups->Count(); ++i) {
        auto* ref = PDFCast<TPDFIndRef>(groups->Item(i));
        // An OCGs item that is not a reference is reported as visible, with a null reference.
        if (!ref) {
            out.emplace_back(nullptr, true);
            continue;
        }
        bool visible = true;
        if (d) {
            std::string refText = ref->ToText();
            // With BaseState other than OFF, a group is hidden only when listed in OFF; with OFF,
            // it is visible only when listed in ON. Entries are matched by reference text.
            bool baseOn = d->GetName("BaseState") != "OFF";
            if (baseOn) {
                auto* off = d->GetArray("OFF");
                visible = !(off && off->HasItemText(refText));
            } else {
                auto* on = d->GetArray("ON");
                visible = on && on->HasItemText(refText);
            }
            auto* group = PDFCast<TPDFDictionary>(PDFResolve(ref));
            std::string name = group ? group->GetText("Name") : std::string();
            TPDFArray* as = d->GetArray("AS");
            // When /AS is absent, an empty array is added to the default configuration, so this
            // query can modify the document.
            if (!as) {
                as = FPool.NewArray();
                d->SetValue("AS", as);
            }
            // Only hidden groups are checked here. A usage entry for this event that lists a group
            // with the same /Name makes the group visible.
            for (int u = 0; u < as->Count() && !visible; ++u) {
                auto* usage = PDFCast<TPDFDictionary>(as->ResolvedItem(u));
                if (!usage || usage->GetText("Event") != event) continue;
                auto* ocgs = usage->GetArray("OCGs");
                for (int g = 0; ocgs && g < ocgs->Count(); ++g) {
                    auto* other = PDFCast<TPDFDictionary>(ocgs->ResolvedItem(g));
                    if (other && other->GetText("Name") == name) visible = true;
                }
            }
        }
        out.emplace_back(ref, visible);
    }
    return out;
}

void TPDFDocument::NewBlankDocument() {
    ResetDocument();
    FVersion = "1.4";
    auto* info = FPool.NewDictionary();
    auto* catalog = FPool.NewDictionary();
    auto* pages = FPool.NewDictionary();
    auto* page = FPool.NewDictionary();
    auto* resources = FPool.NewDictionary();
    // After the reset the table is empty, so the pages node gets number 1, the page 2, the catalog
    // 3 and the info dictionary 4.
    TPDFIndObj* pagesInd = MakeIndirect(pages, true);
    page->SetValue("Type", FPool.NewSharedName("Page"));
    page->SetValue("Parent", FPool.NewReference(pagesInd->Number, 0));
    // The page is US Letter, 612 x 792 points.
    page->SetValue("MediaBox", FPool.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("CropBox", FPool.NewIntegerArray({0, 0, 612, 792}));
    resources->SetValue("ProcSet", FPool.NewArrayOf({FPool.NewSharedName("PDF"), FPool.NewSharedName("Text"),
                                                     FPool.NewSharedName("ImageB"), FPool.NewSharedName("ImageC"),
                                                     FPool.NewSharedName("ImageI")}));
    page->SetValue("Resources", resources);
    pages->SetValue("Type", FPool.NewSharedName("Pages"));
    pages->SetValue("Count", FPool.NewNumeric(1));
    TPDFIndObj* pageInd = MakeIndirect(page, true);
    pages->SetValue("Kids", FPool.NewArrayOf({FPool.NewReference(pageInd->Number, 0)}));
    catalog->SetValue("Type", FPool.NewSharedName("Catalog"));
    TPDFIndObj* catalogInd = MakeIndirect(catalog, true);
    catalog->SetValue("Pages", FPool.NewReference(pagesInd->Number, 0));
    TPDFIndObj* infoInd = MakeIndirect(info, true);
    FTrailer->SetValue("Root", FPool.NewReference(catalogInd->Number, 0));
    FTrailer->SetValue("Info", FPool.NewReference(infoInd->Number, 0));
    EnsureID();
    SetPageTreeRoot(pages);
}

void TPDFDocument::SetPageTreeRoot(TPDFDictionary* root) {
    // The page layer is dropped so that it is built again from the new root.
    FPageLayer.reset();
    FPageRoot = root;
}

} // namespace corvane
