// A tiny PDF writer for tests: objects in, a file with correct offsets out, so that a
// test can then break exactly one thing (an offset, the startxref, a keyword).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

class TPdfBuilder {
public:
    std::string Header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

    // Sets object number's body (the text between "N G obj" and "endobj").
    void Set(int number, std::string body, int generation = 0) { Objects[number] = {std::move(body), generation}; }

    // Puts object number into object stream streamNumber instead of the file body.
    void Compress(int number, int streamNumber) { Compressed[number] = streamNumber; }

    static std::string Stream(const std::string& dictEntries, const std::string& data) {
        return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }

    // A minimal document: catalog 1, pages 2, one page 3 with content 4.
    static TPdfBuilder Minimal(const std::string& content = "0 0 m 100 100 l S") {
        TPdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
        b.Set(4, Stream("", content));
        return b;
    }

    // The file with a classic cross-reference table.
    std::string BuildTable(const std::string& trailerExtra = "") {
        std::string out = Header;
        std::map<int, std::int64_t> offsets;
        WriteBody(out, offsets);
        XRefOffset = static_cast<std::int64_t>(out.size());
        int size = Size();
        out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n) {
            auto it = offsets.find(n);
            char line[32];
            if (it == offsets.end())
                std::snprintf(line, sizeof line, "%010d %05d f \n", 0, 0);
            else
                std::snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(it->second),
                              Objects[n].second);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + trailerExtra + " >>\nstartxref\n" +
               std::to_string(XRefOffset) + "\n%%EOF\n";
        Offsets = offsets;
        return out;
    }

    // The file with a cross-reference stream (unfiltered, /W [1 4 2]) as object xrefNumber;
    // compressed objects go into their object streams.
    std::string BuildXRefStream(int xrefNumber, const std::string& trailerExtra = "") {
        // Object streams first, from the objects marked compressed.
        std::map<int, std::vector<int>> streams;
        for (auto& [n, s] : Compressed) streams[s].push_back(n);
        for (auto& [s, members] : streams) {
            std::string header, data;
            for (int n : members) {
                header += std::to_string(n) + " " + std::to_string(data.size()) + " ";
                data += Objects[n].first + "\n";
            }
            Set(s, Stream("/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                              std::to_string(header.size()),
                          header + data));
        }
        std::string out = Header;
        std::map<int, std::int64_t> offsets;
        WriteBody(out, offsets);
        XRefOffset = static_cast<std::int64_t>(out.size());
        int size = std::max(Size(), xrefNumber + 1);
        offsets[xrefNumber] = XRefOffset;
        std::string rows;
        auto put = [&](int type, std::uint32_t f2, int f3) {
            rows += static_cast<char>(type);
            for (int i = 3; i >= 0; --i) rows += static_cast<char>((f2 >> (8 * i)) & 0xFF);
            rows += static_cast<char>((f3 >> 8) & 0xFF);
            rows += static_cast<char>(f3 & 0xFF);
        };
        for (int n = 0; n < size; ++n) {
            if (auto c = Compressed.find(n); c != Compressed.end()) {
                auto& members = streams[c->second];
                int index = 0;
                while (members[index] != n) ++index;
                put(2, static_cast<std::uint32_t>(c->second), index);
            } else if (auto o = offsets.find(n); o != offsets.end()) {
                put(1, static_cast<std::uint32_t>(o->second), 0);
            } else {
                put(0, 0, n == 0 ? 65535 : 0);
            }
        }
        out += std::to_string(xrefNumber) + " 0 obj\n" +
               Stream("/Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Root 1 0 R " + trailerExtra, rows) +
               "\nendobj\nstartxref\n" + std::to_string(XRefOffset) + "\n%%EOF\n";
        Offsets = offsets;
        return out;
    }

    std::map<int, std::int64_t> Offsets; // of the last build
    std::int64_t XRefOffset = 0;

private:
    int Size() const { return Objects.empty() ? 1 : Objects.rbegin()->first + 1; }

    void WriteBody(std::string& out, std::map<int, std::int64_t>& offsets) {
        for (auto& [n, obj] : Objects) {
            if (Compressed.count(n)) continue;
            offsets[n] = static_cast<std::int64_t>(out.size());
            out += std::to_string(n) + " " + std::to_string(obj.second) + " obj\n" + obj.first + "\nendobj\n";
        }
    }

    std::map<int, std::pair<std::string, int>> Objects;
    std::map<int, int> Compressed;
};

} // namespace corvane::testing
