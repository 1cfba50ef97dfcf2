// Test helpers: a tiny base PDF, qpdf as the encrypting tool and oracle, and a loader that
// finds /Encrypt, /ID and every indirect object in a file without the document layer.
#pragma once

#include "support/RunTool.h"

#include "objects/VarnelPDFLibraryStructure.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::securitytest {

// Reads in binary mode, so line ends and high bytes come back exactly as stored.
inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes in binary mode, replacing any existing file.
inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Wraps the text in single quotes, inside which sh treats nothing as special. Each embedded quote
// becomes '\'' which closes the quote, adds an escaped quote and reopens it; for example it's
// becomes 'it'\''s'.
inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a shell command; its standard output and exit status.
inline std::pair<int, std::string> RunShell(const std::string& command) {
    // The command goes through sh -c and so is parsed by the shell; callers pass file names
    // through ShellQuote first.
    const auto r = corvane::testing::RunTool({"sh", "-c", command});
    return {r.ExitCode, r.Output};
}

// Gives two lower-case hex digits per byte, high nibble first, so byte 0xAB becomes 'ab'. Used to
// compare the handler's file key with qpdf's key text.
inline std::string ToHex(std::string_view bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// A one-page PDF with a content stream, an XMP metadata stream and an Info title.
inline std::string BasePDF() {
    // kContent in test_crypt_filters.cpp repeats this text, and ClearContent writes it back into
    // an encrypted file, so the two must stay equal.
    const std::string content = "BT /F1 12 Tf 72 700 Td (Corvane secret text) Tj ET\n";
    const std::string xmp = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">Corvane metadata"
                            "</x:xmpmeta><?xpacket end=\"r\"?>\n";
    // Body i becomes object i + 1. The references inside, such as 2 0 R for Pages and 4 0 R for
    // the contents, and the trailer's /Root and /Info, all depend on this order. Each /Length is
    // computed from the data it describes.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
            "endstream",
        "<< /Title (Corvane title) /Producer (corvane security test) >>",
    };
    // The header is followed by a comment line of bytes above 127, the usual mark that the file
    // holds binary data.
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // The byte offset of each object header is taken before appending it, for its
        // cross-reference entry.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // There is one subsection from object 0 with bodies.size() + 1 entries. Entry 0 is the head of
    // the free list, with generation 65535.
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[24];
        // Each entry is exactly 20 bytes: a 10-digit offset, space, 5-digit generation, space,
        // 'n', space and newline. The 24-byte buffer holds that plus the terminating NUL.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    // /Size is 7: six objects plus entry 0. The /ID array is present because encryption with the
    // standard security handler needs one. startxref points at the 'xref' keyword.
    pdf +=
        "trailer\n<< /Size " + std::to_string(bodies.size() + 1) +
        " /Root 1 0 R /Info 6 0 R /ID [<0123456789abcdef0123456789abcdef><0123456789abcdef0123456789abcdef>] "
        ">>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Every indirect object of a file, found by scanning for "n g obj" headers, plus the
// trailer (the last classic trailer, else the last cross-reference stream's dictionary).
class TEncryptedFile {
public:
    // The resolver is installed before Scan, so references inside parsed objects and the trailer
    // resolve through Objects. The lambda ignores the generation, returns nullptr for unknown
    // numbers, and captures this, so it reads this instance's map.
    explicit TEncryptedFile(std::string bytes) : Bytes(std::move(bytes)) {
        Pool.OnResolve = [this](const TPDFIndRef*, std::uint32_t n, std::uint32_t) -> TPDFObject* {
            auto it = Objects.find(n);
            return it == Objects.end() ? nullptr : it->second;
        };
        Scan();
    }

    std::string Bytes;
    // Pool parses every object; Objects and Trailer point at what it returned.
    TPDFStructure Pool;
    // Maps object number to parsed object. When a number has several headers, the one latest in
    // the file wins, as an incremental update would.
    std::map<std::uint32_t, TPDFObject*> Objects;
    // Null when neither a 'trailer' dictionary nor a cross-reference stream was found.
    TPDFDictionary* Trailer = nullptr;

    TPDFObject* EncryptValue() const { return Trailer ? Trailer->GetValue("Encrypt") : nullptr; }
    std::uint32_t EncryptNumber() const {
        // The entry is asked for with false and must be a reference, so a direct dictionary or a
        // missing entry gives 0.
        auto* ref = Trailer ? PDFCast<TPDFIndRef>(Trailer->GetValue("Encrypt", false)) : nullptr;
        return ref ? ref->TargetNumber : 0;
    }
    // Returns the bytes of the first /ID string, resolved if indirect. It is empty when the
    // trailer, the array or a string element is missing.
    std::string FirstID() const {
        auto* ids = Trailer ? Trailer->GetArray("ID") : nullptr;
        auto* s = ids ? PDFCast<TPDFString>(ids->ResolvedItem(0)) : nullptr;
        return s ? s->Bytes() : std::string();
    }

private:
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    // NUL counts as white space here, as in the content tokenizer.
    static bool Space(char c) {
        return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0;
    }

    // Looks at every 'obj' in the text and skips one followed by a letter. Walking backward, it
    // then needs white space, digits (the generation), white space and digits (the number), as in
    // '12 0 obj'. 'endobj' fails this because a letter precedes it.
    void Scan() {
        const std::string_view text(Bytes);
        TPDFDictionary* xrefTrailer = nullptr;
        for (std::size_t p = text.find("obj"); p != std::string_view::npos; p = text.find("obj", p + 3)) {
            if (p + 3 < text.size() && std::isalpha(static_cast<unsigned char>(text[p + 3]))) continue;
            std::size_t q = p;
            // back moves q left over characters matching pred and reports whether it moved at all,
            // so each step needs at least one character.
            auto back = [&](auto pred) {
                std::size_t start = q;
                while (q > 0 && pred(text[q - 1])) --q;
                return start != q;
            };
            if (!back(Space) || !back(Digit)) continue;
            const std::size_t genStart = q;
            if (!back(Space) || !back(Digit)) continue;
            const std::size_t numStart = q;
            // The digit runs are read from their start, and stoul stops at the first non-digit.
            // The 10- and 6-character windows only bound the copy.
            const auto n = static_cast<std::uint32_t>(std::stoul(std::string(text.substr(numStart, 10))));
            const auto g = static_cast<std::uint32_t>(std::stoul(std::string(text.substr(genStart, 6))));
            // The object is parsed from its header offset; headers the pool does not accept as
            // that object are skipped.
            TPDFIndirectRead r = Pool.ReadIndirectObject(text, n, g, static_cast<std::int64_t>(numStart));
            if (r.Missing) continue;
            Objects[n] = r.Object;
            // A cross-reference stream's dictionary is kept as a fallback trailer; with several,
            // the last one in the file is kept.
            if (auto* s = PDFCast<TPDFStream>(r.Object); s && s->Dictionary()->TypeName() == "XRef")
                xrefTrailer = s->Dictionary();
        }
        // rfind takes the last 'trailer' keyword, whose dictionary starts 7 bytes on. If that
        // keyword is absent or is not followed by a dictionary, the fallback above is used.
        const std::size_t t = text.rfind("trailer");
        if (t != std::string_view::npos) Trailer = PDFCast<TPDFDictionary>(Pool.ParseObjectAt(text, t + 7));
        if (!Trailer) Trailer = xrefTrailer;
    }
};

// What qpdf reports for one password (nothing when it refuses the password).
struct TQpdfView {
    bool User = false;
    bool Owner = false;
    // The file key as qpdf prints it, compared with ToHex of the handler's key.
    std::string KeyHex;
    long long P = 0;
    int R = 0, V = 0, Bits = 0;
    std::string Method;
};

// Not a JSON parser. It finds the first '"name": ' (one space after the colon) anywhere in the
// output and takes the text up to the next comma, newline or '}'. A surrounding pair of quotes is
// dropped, so '"R": 4,' gives '4'. A missing name gives an empty string.
inline std::string JsonField(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    std::size_t p = json.find(key);
    if (p == std::string::npos) return {};
    p += key.size();
    std::size_t e = json.find_first_of(",\n}", p);
    std::string v = json.substr(p, e - p);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

inline std::optional<TQpdfView> QpdfView(const std::filesystem::path& file, const std::string& password) {
    auto [status, out] =
        RunShell("qpdf --json --json-key=encrypt --show-encryption-key --password=" + ShellQuote(password) +
                 " " + ShellQuote(file.string()));
    // Status 3 is accepted along with 0; any other status gives nullopt.
    if (status != 0 && status != 3) return std::nullopt;
    TQpdfView v;
    v.User = JsonField(out, "userpasswordmatched") == "true";
    v.Owner = JsonField(out, "ownerpasswordmatched") == "true";
    v.KeyHex = JsonField(out, "key");
    // stoll and stoi throw on an empty or non-numeric field, which fails the calling test rather
    // than giving 0.
    v.P = std::stoll(JsonField(out, "P"));
    v.R = std::stoi(JsonField(out, "R"));
    v.V = std::stoi(JsonField(out, "V"));
    v.Bits = std::stoi(JsonField(out, "bits"));
    v.Method = JsonField(out, "method");
    return v;
}

// The stream's data after decryption as qpdf sees it (filters still applied).
inline std::string QpdfRawStream(const std::filesystem::path& file, const std::string& password,
                                 std::uint32_t number) {
    // The exit status is dropped and the standard output is returned as it is.
    return RunShell("qpdf --password=" + ShellQuote(password) + " --show-object=" + std::to_string(number) +
                    " --raw-stream-data " + ShellQuote(file.string()))
        .second;
}

// Tests that need qpdf call this first and skip or stop when 'qpdf --version' does not exit with
// 0.
inline bool HaveQpdf() {
    return RunShell("qpdf --version").first == 0;
}

} // namespace corvane::securitytest
