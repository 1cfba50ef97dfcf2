// The document writer: every object written again, in the order of the object list, with a
// classic cross-reference table; object streams and cross-reference streams are not produced.
#include "document/VarnelPDFLibraryDocument.h"

#include "security/VarnelPDFLibraryEncrypt.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace corvane {

namespace {

struct TWrittenEntry {
    std::uint32_t Number = 0;
    std::int64_t Offset = 0;
    std::uint32_t Generation = 0;
    bool InUse = false;
};

// A stream's /Length must state the bytes written, whatever the loaded file said (a repaired
// stream, or a /Length kept in another object).
void FixLength(TPDFStructure& pool, TPDFObject* obj) {
    auto* stream = PDFCast<TPDFStream>(obj);
    if (!stream || !stream->Dictionary()) return;
    auto* length = PDFCast<TPDFNumeric>(stream->Dictionary()->GetValue("Length", false));
    const double size = static_cast<double>(stream->RawData().size());
    if (!length || length->Value() != size) stream->Dictionary()->SetValue("Length", pool.NewNumeric(size));
}

} // namespace

bool TPDFDocument::WriteDocument(const std::function<bool(std::string_view)>& write) {
    std::int64_t position = 0;
    auto put = [&](std::string_view bytes) {
        if (!write(bytes)) throw std::runtime_error("write failed");
        position += static_cast<std::int64_t>(bytes.size());
    };
    try {
        if (!FTrailer) return false;
        put("%PDF-" + (FVersion.empty() ? std::string("1.4") : FVersion) + "\n");
        put("\x25\xE2\xE3\xCF\xD3\n");

        std::set<std::uint32_t> containers;
        std::uint32_t highest = 0;
        for (const auto& o : FObjects) {
            highest = std::max(highest, o->Number);
            if (o->Compressed) containers.insert(o->StreamNumber);
        }
        // Entries of the objects written, by number; object numbers come from the file, so the
        // table is never sized by the highest number.
        std::vector<TWrittenEntry> entries;
        entries.reserve(FObjects.size());
        const bool encrypt = FSecurity && FSecurity->EncryptionState() == 1 && FSecurity->CanDecrypt();
        const std::uint32_t encryptionObject = FSecurity ? FSecurity->EncryptionObjectNumber() : 0;

        std::string text;
        for (const auto& holder : FObjects) {
            TPDFIndObj& o = *holder;
            if (containers.count(o.Number)) continue; // its objects are written one by one
            TPDFObject* obj = GetObject(&o);
            text.clear();
            text += std::to_string(o.Number) + " " + std::to_string(o.Generation) + " obj\n";
            if (!obj) {
                text += "null";
            } else {
                FixLength(FPool, obj);
                if (encrypt && o.Number != encryptionObject) {
                    const std::string key = FSecurity->ObjectKey(o.Number, o.Generation);
                    FSecurity->EncryptObject(obj, key);
                    obj->WriteText(text);
                    FSecurity->DecryptObject(obj, key);
                } else {
                    obj->WriteText(text);
                }
            }
            if (text.empty() || text.back() != '\n') text += '\n';
            text += "endobj\n";
            if (o.Number != 0) entries.push_back({o.Number, position, std::min<std::uint32_t>(o.Generation, 65535), true});
            put(text);
        }

        const std::int64_t xref = position;
        std::sort(entries.begin(), entries.end(),
                  [](const TWrittenEntry& a, const TWrittenEntry& b) { return a.Number < b.Number; });
        const std::size_t size = static_cast<std::size_t>(highest) + 1;
        std::string table = "xref\n";
        char line[32];
        auto inUse = [&](const TWrittenEntry& e) {
            std::snprintf(line, sizeof line, "%010lld %05u n \n", static_cast<long long>(e.Offset), e.Generation);
            table += line;
        };
        if (size <= 4 * entries.size() + 1024) {
            // One subsection 0..highest, gaps as free entries.
            table += "0 " + std::to_string(size) + "\n0000000000 65535 f \n";
            std::size_t k = 0;
            for (std::uint32_t n = 1; n < size; ++n) {
                while (k < entries.size() && entries[k].Number < n) ++k;
                if (k < entries.size() && entries[k].Number == n)
                    inUse(entries[k]);
                else
                    table += "0000000000 00000 f \n";
            }
        } else {
            // Sparse numbering: one subsection per run of consecutive numbers.
            table += "0 1\n0000000000 65535 f \n";
            for (std::size_t k = 0; k < entries.size();) {
                std::size_t end = k + 1;
                while (end < entries.size() && entries[end].Number == entries[end - 1].Number + 1) ++end;
                table += std::to_string(entries[k].Number) + " " + std::to_string(end - k) + "\n";
                for (; k < end; ++k) inUse(entries[k]);
            }
        }
        put(table);
        FTrailer->RemoveKey("XRefStm");
        FTrailer->RemoveKey("Prev");
        // One more than the highest object number, whatever the loaded trailer said.
        FTrailer->SetValue("Size", FPool.NewNumeric(static_cast<double>(size)));
        std::string trailer = "trailer\n";
        FTrailer->WriteText(trailer);
        if (trailer.back() != '\n') trailer += '\n';
        trailer += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
        put(trailer);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace corvane
