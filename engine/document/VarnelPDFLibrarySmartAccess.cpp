// The direct-access reader: header, cross-reference chain, object text and fetching.
#include "document/VarnelPDFLibrarySmartAccess.h"

#include "document/VarnelPDFLibraryRebuild.h"
#include "document/VarnelPDFLibraryXRef.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>

namespace corvane {

namespace {

// Clears the in-progress mark of an object when its fetch ends, however it ends.
struct TInProgress {
    // Binds to the reader's FInProgress by reference. FetchObject builds the guard only after its
    // own insert succeeded, so the destructor removes a mark that call placed and never one held
    // by an outer fetch.
    std::unordered_set<std::uint32_t>& Set;
    std::uint32_t Number;
    ~TInProgress() { Set.erase(Number); }
};

} // namespace

// ---------------------------------------------------------------- opening

TSmartPDFReader::TSmartPDFReader(TNorraPDFWideFileStream& stream) : FStream(stream) {
    // Every reference met in the reader's pool is answered by target number alone, and the two
    // numeric arguments are ignored. It goes through the document's resolver once
    // OnResolveReference is set, otherwise through FetchObject. The lambda captures this, which is
    // why the destructor clears it.
    FPool.OnResolve = [this](const TPDFIndRef* ref, std::uint32_t, std::uint32_t) -> TPDFObject* {
        if (!ref) return nullptr;
        return OnResolveReference ? OnResolveReference(ref) : FetchObject(ref->TargetNumber);
    };
    ReadHeader();
    // ReadHeader leaves FVersion empty when no header or no version digits were found; the chain
    // is then never read and Status() reports 1.
    if (FVersion.empty()) {
        FStatus = 1;
        return;
    }
    std::string_view file = FStream.View();
    bool read = ReadChain(file);
    // Retry for a file with bytes before its header: with "%PDF-" at 512 and a chain offset of 9,
    // the object is at 521, so the chain is read from a view that starts at the header. Trailers
    // and offsets from the first attempt are dropped, and FEntries is already empty.
    if (FEntries.empty() && FHeaderOffset > 0) {
        // Offsets counted from "%PDF-" rather than from the start of the file.
        FTrailers.clear();
        FTableLength = 0;
        FOffsets.clear();
        read = ReadChain(file.substr(static_cast<std::size_t>(FHeaderOffset)));
        // FShifted makes ObjectText and FixNumbering add FHeaderOffset back to every offset.
        if (!FEntries.empty()) FShifted = true;
    }
    FixNumbering();
    // A chain whose newest section read but an older one failed still gives the objects it
    // listed: those are the ones in use.
    bool usable = !FTrailers.empty() && (read || !FEntries.empty());
    if (!usable) usable = Rebuild(file);
    // ObjectText binary-searches this list for the next object's start, so it must be sorted and
    // distinct. Entries sharing an offset, such as several replaced by 0 in ReadChain, push the
    // same value more than once.
    std::sort(FOffsets.begin(), FOffsets.end());
    FOffsets.erase(std::unique(FOffsets.begin(), FOffsets.end()), FOffsets.end());
    FStatus = usable ? 0 : 2;
}

bool TSmartPDFReader::Rebuild(std::string_view file) {
    // The file the loaded document would repair must not lose its text here: the same scan
    // for object headers, the last trailer, and the compressed entries of the last
    // cross-reference stream.
    FEntries.clear();
    FTrailers.clear();
    FOffsets.clear();
    FTableLength = 0;
    // Offsets from the scan are counted from the file's first byte, hence no shift.
    FShifted = false;
    TNPLRawAnalyser scan(file);
    scan.AnalyseFile();
    const std::vector<TNPLFoundObject>& found = scan.Found();
    // The last copy in the file wins.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        // Drops -1 values from overflowing digits, and object 0.
        if (it->Number <= 0 || it->Generation < 0) continue;
        const auto number = static_cast<std::uint32_t>(it->Number);
        if (!FEntries
                 .emplace(number,
                          TSmartPDFEntry{number, 'n', it->Offset, static_cast<std::uint32_t>(it->Generation)})
                 .second)
            continue;
        FOffsets.push_back(it->Offset);
        FTableLength = std::max(FTableLength, number + 1);
    }
    // Only a dictionary result is kept as a trailer.
    if (auto* trailer = PDFCast<TPDFDictionary>(FPool.ParseObject(scan.TrailerText())))
        FTrailers.push_back(trailer);
    // The last /Type /XRef object is read as a section only for its compressed entries, because
    // in-use offsets already come from the scan and a number the scan found keeps its scanned
    // entry. Its dictionary becomes a further trailer after the scanned one.
    if (scan.XRefStreamOffset() >= 0) {
        TPDFXRefReader chain(file);
        chain.OnEntry = [&](std::uint32_t number, std::uint32_t second, char kind, std::int64_t offset) {
            if (kind != 'c' || number == 0 || FEntries.count(number)) return;
            FEntries.emplace(number, TSmartPDFEntry{number, 'c', offset, second});
            FTableLength = std::max(FTableLength, number + 1);
        };
        chain.OnTrailer = [&](const std::string& text) {
            if (auto* dict = PDFCast<TPDFDictionary>(FPool.ParseObject(text))) FTrailers.push_back(dict);
        };
        chain.ReadSection(scan.XRefStreamOffset());
    }
    // Without any trailer the catalog is looked for among the objects (TSmartPDFInfo).
    if (FTrailers.empty() && !FEntries.empty()) FTrailers.push_back(FPool.NewDictionary());
    // Success depends on finding objects only, not on finding a trailer.
    FRepaired = !FEntries.empty();
    return FRepaired;
}

bool TSmartPDFReader::RebuildOnce() {
    // Runs once per reader, never after a scan already built the entries, and never without a
    // header, since the constructor read no chain then.
    if (FRepaired || FRebuiltOnce || FVersion.empty()) return false;
    FRebuiltOnce = true;
    // Objects read through the wrong offsets must not be found again.
    FCache.clear();
    FObjectStreams.clear();
    if (!Rebuild(FStream.View())) return false;
    // Rebuild pushes offsets in reverse file order, so they are sorted and deduplicated as in the
    // constructor.
    std::sort(FOffsets.begin(), FOffsets.end());
    FOffsets.erase(std::unique(FOffsets.begin(), FOffsets.end()), FOffsets.end());
    FStatus = 0;
    return true;
}

TSmartPDFReader::~TSmartPDFReader() {
    FCache.clear();
    // The pool is declared before the cache, entry table and in-progress set, so it is destroyed
    // after them; clearing the callback keeps it from reaching back into the reader.
    FPool.OnResolve = nullptr;
}

void TSmartPDFReader::ReadHeader() {
    // The header is looked for in the first 1024 bytes only.
    const std::string head = FStream.ReadAt(0, 1024);
    std::size_t versionStart = std::string::npos;
    if (std::size_t at = head.find("%PDF-"); at != std::string::npos) {
        FHeaderOffset = static_cast<std::int64_t>(at);
        versionStart = at + 5;
    } else if (std::size_t ps = head.find("%!PS-Adobe-"); ps != std::string::npos) {
        // A PostScript-wrapped file: "PDF-" must start within 20 bytes after "%!PS-Adobe-", e.g.
        // "%!PS-Adobe-3.0 PDF-1.4" gives 1.4. FHeaderOffset stays -1 on this path.
        const std::string after = FStream.ReadAt(static_cast<std::int64_t>(ps + 11), 24);
        std::size_t pdf = after.find("PDF-");
        if (pdf != std::string::npos && pdf <= 20) versionStart = ps + 11 + pdf + 4;
    }
    if (versionStart == std::string::npos) return;
    const std::string tail = FStream.ReadAt(static_cast<std::int64_t>(versionStart), 10);
    std::string version;
    // The version is the run of digits and dots in the next 10 bytes: "1.7" is kept, while "1.7.2"
    // has two dots and is cleared, leaving no valid header.
    for (char c : tail) {
        if ((c >= '0' && c <= '9') || c == '.')
            version += c;
        else
            break;
    }
    if (std::count(version.begin(), version.end(), '.') > 1) version.clear();
    FVersion = version;
}

bool TSmartPDFReader::ReadChain(std::string_view view) {
    if (view.empty()) return false;
    // size is the view's size, so in a shifted read offsets are tested against the bytes from the
    // header on.
    const auto size = static_cast<std::int64_t>(view.size());
    TPDFXRefReader chain(view);
    chain.OnEntry = [&](std::uint32_t number, std::uint32_t second, char kind, std::int64_t offset) {
        if (number == 0 || FEntries.count(number)) return; // the first entry heard wins
        TSmartPDFEntry e{number, kind, offset, second};
        // An in-use entry pointing outside the view is kept in use with offset and generation 0
        // rather than dropped.
        if (kind == 'n' && (offset >= size || offset < 0)) e = {number, 'n', 0, 0};
        FEntries.emplace(number, e);
        if (number >= FTableLength) FTableLength = number + 1;
        if (e.Kind == 'n') FOffsets.push_back(e.Offset);
    };
    chain.OnTrailer = [&](const std::string& text) {
        if (auto* dict = PDFCast<TPDFDictionary>(FPool.ParseObject(text))) FTrailers.push_back(dict);
    };
    // Entries heard before ReadSection fails remain in FEntries, which the constructor's usability
    // test relies on.
    const std::int64_t start = chain.FindStartXRef();
    const bool ok = chain.ReadSection(start);
    FXRefStream = chain.HasXRefStream;
    return ok;
}

void TSmartPDFReader::FixNumbering() {
    if (FEntries.count(0)) return;
    auto one = FEntries.find(1);
    auto two = FEntries.find(2);
    if (one == FEntries.end() || two == FEntries.end()) return;
    // Recognises a table numbered from 1 instead of 0: entry 1 is the free-list head (f, offset 0,
    // generation 65535) and entry 2's offset leads to "1 0 obj", so every number is one too high.
    if (one->second.Kind != 'f' || one->second.Offset != 0 || one->second.Second != 65535) return;
    if (two->second.Kind != 'n') return;
    const std::int64_t base = FShifted ? FHeaderOffset : 0;
    if (FStream.ReadAt(two->second.Offset + base, 7) != "1 0 obj") return;
    std::unordered_map<std::uint32_t, TSmartPDFEntry> moved;
    moved.reserve(FEntries.size());
    // E.g. entry 2 at offset 15 becomes entry 1. Offsets are unchanged, so FOffsets needs no
    // update.
    for (auto& [n, e] : FEntries) {
        if (n == 1) continue; // the free head becomes object 0, which is never recorded
        TSmartPDFEntry m = e;
        m.Number = n - 1;
        moved.emplace(n - 1, m);
    }
    FEntries = std::move(moved);
    FTableLength = FTableLength > 0 ? FTableLength - 1 : 0;
}

// ---------------------------------------------------------------- entries and trailers

const TSmartPDFEntry* TSmartPDFReader::Entry(std::uint32_t n) const {
    auto it = FEntries.find(n);
    // The pointer stays valid until the table is replaced or cleared.
    return it == FEntries.end() ? nullptr : &it->second;
}

bool TSmartPDFReader::IsCompressedEntry(std::uint32_t n) const {
    const TSmartPDFEntry* e = Entry(n);
    return e && e->Kind == 'c';
}

std::vector<std::uint32_t> TSmartPDFReader::InUseNumbers() const {
    std::vector<std::uint32_t> out;
    for (auto& [n, e] : FEntries)
        if (e.Kind == 'n' || e.Kind == 'c') out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

bool TSmartPDFReader::IsEncrypted() const {
    // Only the newest trailer decides, even when an older one has /Encrypt.
    return !FTrailers.empty() && FTrailers.front()->IndexOfKey("Encrypt") >= 0;
}

TPDFObject* TSmartPDFReader::TrailerValue(std::string_view key) const {
    // The first trailer holding the key answers, even when its value is of another kind; in the
    // typed lookups below that gives nullptr, and older trailers are not asked.
    for (TPDFDictionary* t : FTrailers)
        if (t->IndexOfKey(key) >= 0) return t->GetValue(key, false);
    return nullptr;
}

TPDFDictionary* TSmartPDFReader::TrailerDictionary(std::string_view key) {
    for (TPDFDictionary* t : FTrailers)
        if (t->IndexOfKey(key) >= 0) return PDFCast<TPDFDictionary>(PDFResolve(t->GetValue(key, false)));
    return nullptr;
}

TPDFIndRef* TSmartPDFReader::TrailerReference(std::string_view key) {
    for (TPDFDictionary* t : FTrailers)
        if (t->IndexOfKey(key) >= 0) return PDFCast<TPDFIndRef>(t->GetValue(key, false));
    return nullptr;
}

// ---------------------------------------------------------------- object text

std::string TSmartPDFReader::ObjectText(std::uint32_t n) {
    // Object 0 and numbers beyond the table have no text.
    if (n < 1 || n >= FTableLength) return {};
    const TSmartPDFEntry* found = Entry(n);
    if (!found) return {};
    // A copy, so the lookups below do not depend on the map element staying in place.
    const TSmartPDFEntry e = *found;
    if (e.Kind == 'c') return CompressedObjectText(n, e);
    if (e.Kind == 'f') return {};
    const std::int64_t base = FShifted ? FHeaderOffset : 0;
    // The object ends where the next larger distinct offset begins: with offsets {15, 120, 400},
    // the object at 120 gets 280 bytes. The last object runs to the end of the file, counted from
    // the header when shifted, and every read is capped at MaxDecodedStreamBytes.
    auto next = std::upper_bound(FOffsets.begin(), FOffsets.end(), e.Offset);
    const std::int64_t end = next == FOffsets.end() ? FStream.Size() - base : *next;
    const auto bound =
        static_cast<std::int64_t>(std::min<std::size_t>(PDFLimits().MaxDecodedStreamBytes, INT64_MAX));
    std::string text = FStream.ReadAt(e.Offset + base, std::min(end - e.Offset, bound));
    std::size_t endobj = text.find("endobj");
    std::size_t obj = text.find("obj");
    // When the range opens with the end of an earlier object, the first "obj" found is the one
    // inside "endobj". In "endobj\n7 0 obj<<...>>" both searches hit, so the text through "endobj"
    // is cut and "obj" is searched again.
    if (endobj != std::string::npos && endobj < obj) {
        // The previous object's end slipped into this range.
        text.erase(0, endobj + 6);
        obj = text.find("obj");
    }
    if (obj == std::string::npos) return {};
    // The returned body may still end with "endobj" and whatever precedes the next object's
    // offset.
    text.erase(0, obj + 3);
    return text;
}

const TSmartPDFReader::TObjectStream& TSmartPDFReader::ObjectStream(std::uint32_t s) {
    // Results are cached per stream number, invalid ones too, so a broken object stream is fetched
    // and decoded once.
    if (auto it = FObjectStreams.find(s); it != FObjectStreams.end()) return it->second;
    TObjectStream os;
    if (auto* stream = PDFCast<TPDFStream>(FetchObject(s))) {
        TPDFDictionary* dict = stream->Dictionary();
        auto* n = PDFCast<TPDFNumeric>(dict->GetValue("N"));
        auto* first = PDFCast<TPDFNumeric>(dict->GetValue("First"));
        // /Type must be ObjStm and /N and /First must be numbers; otherwise the entry stays
        // invalid.
        if (dict->GetName("Type") == "ObjStm" && n && first) {
            os.N = std::max<std::int64_t>(0, n->AsInt64());
            os.First = first->AsInt64();
            if (IsEncrypted() && OnDecryptObjectStream) {
                // Decrypted into a separate stream: the cached object keeps its stored bytes.
                TPDFStream* plain = FPool.NewStreamOf(dict, OnDecryptObjectStream(*stream, s));
                os.Data = DecodeStream(*plain);
            } else {
                os.Data = DecodeStream(*stream);
            }
            // The header is the first /First bytes, clamped to the data, parsed as one array in a
            // scratch structure so its numbers stay out of the reader's pool. It must hold at
            // least 2 × /N values, and non-numbers read as 0.
            const std::size_t headerLength = static_cast<std::size_t>(
                std::clamp<std::int64_t>(os.First, 0, static_cast<std::int64_t>(os.Data.size())));
            TPDFStructure scratch;
            auto* items =
                PDFCast<TPDFArray>(scratch.ParseObject("[ " + os.Data.substr(0, headerLength) + " ]"));
            if (items && static_cast<std::int64_t>(items->Count()) >= 2 * os.N) {
                os.Items.reserve(static_cast<std::size_t>(items->Count()));
                for (int i = 0; i < items->Count(); ++i) {
                    auto* v = PDFCast<TPDFNumeric>(items->Item(i));
                    os.Items.push_back(v ? v->AsInt64() : 0);
                }
                os.Valid = true;
            }
        }
    }
    // The reference stays valid as later streams are added, because unordered_map keeps elements
    // in place, until RebuildOnce clears the map.
    return FObjectStreams.emplace(s, std::move(os)).first->second;
}

std::string TSmartPDFReader::CompressedObjectText(std::uint32_t n, const TSmartPDFEntry& e) {
    // For a 'c' entry, Offset holds the object stream's number and Second the index inside it.
    if (e.Offset < 0 || e.Offset > UINT32_MAX) return {};
    const auto s = static_cast<std::uint32_t>(e.Offset);
    // An object stream that (through its entries) contains itself reads as nothing.
    if (s == n || FInProgress.count(s)) return {};
    const TObjectStream& os = ObjectStream(s);
    if (!os.Valid) return {};
    const std::int64_t k = e.Second;
    // Index k must be below /N and its pair must name n; a header listing another number reads as
    // nothing.
    if (k >= os.N) return {};
    const auto i = static_cast<std::size_t>(2 * k);
    if (i + 1 >= os.Items.size() || os.Items[i] != n) return {};
    const std::int64_t o = os.Items[i + 1];
    const auto size = static_cast<std::int64_t>(os.Data.size());
    // The object spans from /First plus its offset to /First plus the next pair's offset, or to
    // the data's end for the last one. With /First 20 and pairs 7 0 9 35, object 7 is bytes 20..55
    // and object 9 runs from 55 to the end.
    std::int64_t from = os.First + o;
    std::int64_t to = size;
    if (k + 1 < os.N && i + 3 < os.Items.size()) to = os.First + os.Items[i + 3];
    // Clamping turns offsets outside the data or out of order into an empty or shortened slice.
    from = std::clamp<std::int64_t>(from, 0, size);
    to = std::clamp<std::int64_t>(to, from, size);
    return os.Data.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// ---------------------------------------------------------------- fetching

TPDFObject* TSmartPDFReader::ParseObjectText(const std::string& text, TPDFStructure& pool) {
    if (text.empty()) return nullptr;
    // Counts every parse attempt with nonempty text, whether or not it succeeds.
    ++FParsed;
    std::size_t consumed = 0;
    TPDFObject* obj = pool.ParseObjectAt(text, 0, &consumed);
    auto* dict = PDFCast<TPDFDictionary>(obj);
    // Only a dictionary whose text contains "stream" somewhere is checked for stream data;
    // consumed marks where the dictionary ended.
    if (!dict || text.find("stream") == std::string::npos) return obj;
    // The loader's rule for stream data: the declared /Length when "endstream" follows it,
    // else the data up to "endstream" (a wrong, missing or unusable /Length).
    std::size_t offset = 0, length = 0;
    // When no data can be located, the bare dictionary is returned.
    if (!pool.LocateStreamData(text, consumed, dict, offset, length)) return obj;
    return pool.NewStreamOf(dict, text.substr(offset, length));
}

TPDFObject* TSmartPDFReader::FetchObject(std::uint32_t n, TPDFStructure* pool) {
    // Cache lookup is a linear scan of at most kCacheSize pairs, done only for fetches into the
    // reader's pool.
    if (!pool) {
        for (auto& [number, obj] : FCache)
            if (number == n) return obj;
    }
    // /Length or an object stream that needs the object being fetched: the inner request fails.
    if (!FInProgress.insert(n).second) return nullptr;
    TInProgress guard{FInProgress, n};
    TPDFStructure& target = pool ? *pool : FPool;
    // A caller's pool without a resolver borrows the reader's, so /Length references in it can be
    // fetched.
    if (pool && !pool->OnResolve) pool->OnResolve = FPool.OnResolve; // /Length references
    TPDFObject* obj = ParseObjectText(ObjectText(n), target);
    if (!obj) return nullptr;
    if (!pool) {
        // Eviction drops the oldest insertion, not the least used, and hits do not refresh it. An
        // evicted object stays in the pool, and a later fetch parses a new copy.
        if (FCache.size() >= kCacheSize) FCache.pop_front();
        FCache.emplace_back(n, obj);
    }
    return obj;
}

} // namespace corvane
