// Build-time tool: turns the published data files under resources/ into one pack of
// zlib-compressed blobs and the C++ index that compiles them into the program.
//
// Usage: corvane_resgen MANIFEST SOURCE_DIR OUTPUT_DIR
// Each manifest line: "name kind path [column]" (paths relative to SOURCE_DIR):
//   raw        the file's bytes
//   cid2uni    a cid2code table reduced to 16-bit little-endian Unicode values indexed by CID,
//              taken from the named UCS-2 column (the UTF-32 column, then the half-width UCS-2
//              column where there is one, fill BMP gaps); CID 0 is U+FFFD
//   cid2astral the CIDs of the same table that only a character beyond the BMP stands for:
//              pairs of 32-bit little-endian numbers, CID then Unicode value, by CID
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string Name;
    std::size_t Offset = 0;
    std::size_t Packed = 0;
    std::size_t Size = 0;
};

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "corvane_resgen: " << message << "\n";
    std::exit(1);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

// Radicals and compatibility ideographs: a cell that also lists the unified ideograph
// ("2f47,65e5") means the unified one, which is what text search and copying expect.
bool RadicalOrCompatibility(long v) {
    return (v >= 0x2E80 && v <= 0x2FDF) || (v >= 0xF900 && v <= 0xFAFF);
}

// First horizontal code of a cell ("4e00", "4e00,4e01", "fe10v,3001"), a unified ideograph
// before a radical or compatibility form; -1 for none.
long FirstCode(const std::string& cell) {
    if (cell.empty() || cell == "*") return -1;
    long vertical = -1, secondary = -1;
    std::stringstream parts(cell);
    std::string part;
    while (std::getline(parts, part, ',')) {
        bool isVertical = !part.empty() && part.back() == 'v';
        if (isVertical) part.pop_back();
        char* end = nullptr;
        long v = std::strtol(part.c_str(), &end, 16);
        if (part.empty() || *end != 0) continue;
        if (!isVertical && !RadicalOrCompatibility(v)) return v;
        if (!isVertical && secondary < 0) secondary = v;
        if (isVertical && vertical < 0) vertical = v;
    }
    return secondary >= 0 ? secondary : vertical;
}

std::string CidToUnicode(const std::string& text, const std::string& column, bool astral) {
    std::istringstream in(text);
    std::string line;
    int ucs2 = -1, utf32 = -1, halfWidth = -1;
    std::vector<std::uint16_t> table;
    std::string pairs;
    auto put32 = [&pairs](unsigned long v) {
        for (int k = 0; k < 4; ++k) pairs += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> cells = SplitTabs(line);
        if (cells[0] == "CID") {
            std::string utf32Name = column.substr(0, column.size() - 4) + "UTF32";
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == column) ucs2 = static_cast<int>(i);
                if (cells[i] == utf32Name) utf32 = static_cast<int>(i);
                if (cells[i] == column + "-HW") halfWidth = static_cast<int>(i);
            }
            if (ucs2 < 0) Fail("column " + column + " not found");
            continue;
        }
        if (ucs2 < 0) continue;
        long cid = std::strtol(cells[0].c_str(), nullptr, 10);
        if (cid < 0 || cid > 65535) continue;
        long u = static_cast<std::size_t>(ucs2) < cells.size() ? FirstCode(cells[ucs2]) : -1;
        if (u < 0 && utf32 >= 0 && static_cast<std::size_t>(utf32) < cells.size()) {
            u = FirstCode(cells[utf32]);
            if (u > 0xFFFF) u = -1;
        }
        // Half-width Latin and kana CIDs are listed only in the half-width column.
        if (u < 0 && halfWidth >= 0 && static_cast<std::size_t>(halfWidth) < cells.size()) {
            u = FirstCode(cells[halfWidth]);
            if (u > 0xFFFF) u = -1;
        }
        if (table.size() <= static_cast<std::size_t>(cid)) table.resize(cid + 1, 0);
        table[cid] = u < 0 ? 0 : static_cast<std::uint16_t>(u);
        if (u < 0 && cid > 0 && utf32 >= 0 && static_cast<std::size_t>(utf32) < cells.size()) {
            const long wide = FirstCode(cells[utf32]);
            if (wide > 0xFFFF && wide <= 0x10FFFF) {
                put32(static_cast<unsigned long>(cid));
                put32(static_cast<unsigned long>(wide));
            }
        }
    }
    if (table.empty()) Fail("empty cid2code table");
    if (astral) return pairs;
    table[0] = 0xFFFD;
    std::string out;
    for (std::uint16_t v : table) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    return out;
}

std::string Compress(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK)
        Fail("compression failed");
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) Fail("usage: corvane_resgen MANIFEST SOURCE_DIR OUTPUT_DIR");
    std::string source = argv[2], output = argv[3];
    std::istringstream manifest(ReadFile(argv[1]));
    std::string line, pack;
    std::vector<Entry> entries;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, kind, path, column;
        fields >> name >> kind >> path >> column;
        std::string data = ReadFile(source + "/" + path);
        if (kind == "cid2uni" || kind == "cid2astral")
            data = CidToUnicode(data, column, kind == "cid2astral");
        else if (kind != "raw")
            Fail("unknown kind " + kind);
        std::string packed = Compress(data);
        entries.push_back({name, pack.size(), packed.size(), data.size()});
        pack += packed;
    }
    std::ofstream bin(output + "/EmbeddedResources.bin", std::ios::binary);
    bin << pack;
    if (!bin) Fail("cannot write the pack");
    std::ofstream cpp(output + "/EmbeddedResourceIndex.cpp");
    cpp << "// Generated by corvane_resgen: do not edit.\n#include <cstddef>\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.global corvane_embedded_pack\\ncorvane_embedded_pack:\\n"
        << ".incbin \\\"" << output << "/EmbeddedResources.bin\\\"\\n.byte 0\\n.previous\\n\");\n\n"
        << "extern \"C\" const unsigned char corvane_embedded_pack[];\n\nnamespace corvane {\n\n"
        << "struct TEmbeddedResourceEntry {\n    const char* Name;\n    std::size_t Offset, Packed, "
           "Size;\n};\n\n"
        << "extern const unsigned char* const EmbeddedPack = corvane_embedded_pack;\n"
        << "extern const TEmbeddedResourceEntry EmbeddedResourceTable[] = {\n";
    for (const Entry& e : entries)
        cpp << "    {\"" << e.Name << "\", " << e.Offset << "u, " << e.Packed << "u, " << e.Size << "u},\n";
    cpp << "};\nextern const std::size_t EmbeddedResourceCount = " << entries.size()
        << ";\n\n} // namespace corvane\n";
    if (!cpp) Fail("cannot write the index");
    return 0;
}
