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
        std::vector<TWrittenEntry> entries(static_cast<std::size_t>(highest) + 1);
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
            TWrittenEntry& e = entries[o.Number];
            e.Offset = position;
            e.Generation = std::min<std::uint32_t>(o.Generation, 65535);
            e.InUse = o.Number != 0;
            put(text);
        }

        const std::int64_t xref = position;
        std::string table = "xref\n0 " + std::to_string(entries.size()) + "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t n = 1; n < entries.size(); ++n) {
            const TWrittenEntry& e = entries[n];
            if (e.InUse)
                std::snprintf(line, sizeof line, "%010lld %05u n \n", static_cast<long long>(e.Offset), e.Generation);
            else
                std::snprintf(line, sizeof line, "0000000000 00000 f \n");
            table += line;
        }
        put(table);
        FTrailer->RemoveKey("XRefStm");
        FTrailer->RemoveKey("Prev");
        // One more than the highest object number, whatever the loaded trailer said.
        FTrailer->SetValue("Size", FPool.NewNumeric(static_cast<double>(entries.size())));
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
