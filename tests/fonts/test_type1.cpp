// Type 1 and CFF glyph producer: outlines against fontTools (every glyph of installed and
// embedded corpus fonts), glyph-key routing, and the bounds a hostile program meets.
#include "fonts/VarnelPDFLibraryType1.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include "GlyphTestSupport.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace corvane;
using corvane::test::PathRecorder;
using corvane::test::ReadWholeFile;

namespace {

const char* const kPython = "/usr/bin/python3";
// Install folders of the URW base35 fonts; tests that need them skip when the files are absent.
const std::string kURW = "/usr/share/fonts/type1/urw-base35/";
const std::string kURWOpenType = "/usr/share/fonts/opentype/urw-base35/";

// The python3 probe runs once per process; later calls reuse the cached result.
bool HaveFontTools() {
    static const bool have =
        corvane::testing::RunTool({kPython, "-c", "import fontTools.cffLib, fontTools.t1Lib"}).ExitCode == 0;
    return have;
}

// Path of the helper script that prints fontTools' outlines for a font file.
std::string OracleScript() { return std::string(CORVANE_SOURCE_DIR) + "/tests/fonts/type1_oracle.py"; }

// Writes data to a temporary file and returns its path; the caller removes it. The process id and
// a tag go into the name, so several programs from one test, or several test processes, do not
// overwrite each other's files.
std::string TempFile(const std::string& tag, const std::string& data) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("corvane_type1_" + std::to_string(getpid()) + "_" + tag))
                           .string();
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

using TOutline = std::vector<ShapeCommand>;

// The oracle's outlines by glyph key (closes left out: only the drawn points are compared).
std::map<std::string, TOutline> OracleOutlines(const std::string& kind, const std::string& path) {
    // Returns an empty map when the oracle exits with an error; CompareWithOracle then reports
    // that it read nothing.
    std::map<std::string, TOutline> glyphs;
    auto r = corvane::testing::RunTool({kPython, OracleScript(), kind, path});
    if (r.ExitCode != 0) return glyphs;
    std::istringstream in(r.Output);
    std::string line;
    TOutline* cur = nullptr;
    // Line protocol: "G <key>" starts a glyph; "M", "L" or any other letter except "Z" is followed
    // by numbers (two for moves and lines, six for curves). "Z" lines and lines shorter than two
    // characters are skipped.
    while (std::getline(in, line)) {
        if (line.size() < 2) continue;
        if (line[0] == 'G') {
            // The glyph key is everything after "G ", so later lines are added to glyphs[key].
            cur = &glyphs[line.substr(2)];
            continue;
        }
        // Commands before the first "G" line have no glyph to join and are dropped.
        if (!cur || line[0] == 'Z') continue;
        ShapeCommand c;
        // Any letter that is not M or L is read as a cubic curve.
        c.Kind = line[0] == 'M' ? ShapeCommand::Move : line[0] == 'L' ? ShapeCommand::Line : ShapeCommand::Curve;
        std::istringstream nums(line.substr(2));
        for (double& v : c.V) nums >> v;
        cur->push_back(c);
    }
    return glyphs;
}

// Draws at the origin with the identity matrix, so the points stay in the decoder's own glyph
// units, and drops Close calls just as OracleOutlines drops "Z".
TOutline OurOutline(TPDFType1Decoder& decoder, const std::string& key) {
    PathRecorder canvas;
    decoder.DrawGlyph(0, 0, key, TPDFMatrix{}, canvas);
    TOutline out;
    for (const auto& c : canvas.Calls)
        if (c.Kind != ShapeCommand::Close) out.push_back(c);
    return out;
}

// Moves that start no segment draw nothing: left out on both sides.
TOutline Drawn(const TOutline& in) {
    TOutline out;
    // A Move is kept only when a command follows it and that command is not another Move. Example:
    // M1 M2 L M3 keeps M2 and L; M1 is replaced at once and M3 ends the outline.
    for (std::size_t i = 0; i < in.size(); ++i)
        if (in[i].Kind != ShapeCommand::Move || (i + 1 < in.size() && in[i + 1].Kind != ShapeCommand::Move))
            out.push_back(in[i]);
    return out;
}

// Text of the first difference, or empty.
std::string Difference(const TOutline& wantAll, const TOutline& gotAll) {
    // Both outlines are reduced with Drawn first, so a move that draws nothing, on either side,
    // never counts as a difference.
    const TOutline want = Drawn(wantAll), got = Drawn(gotAll);
    const std::size_t n = std::min(want.size(), got.size());
    // Commands are compared up to the shorter length first, so a wrong point is reported before a
    // length mismatch.
    for (std::size_t i = 0; i < n; ++i) {
        // Curves compare all six values, moves and lines their two end coordinates; the tolerance
        // is 0.02 units.
        int values = want[i].Kind == ShapeCommand::Curve ? 6 : 2;
        bool same = want[i].Kind == got[i].Kind;
        for (int k = 0; same && k < values; ++k) same = std::fabs(want[i].V[k] - got[i].V[k]) < 0.02;
        if (!same) {
            std::ostringstream s;
            s << "command " << i << ": want kind " << int(want[i].Kind) << " (" << want[i].V[0] << ","
              << want[i].V[1] << ") got kind " << int(got[i].Kind) << " (" << got[i].V[0] << "," << got[i].V[1]
              << ")";
            return s.str();
        }
    }
    if (want.size() != got.size())
        return "length: want " + std::to_string(want.size()) + " got " + std::to_string(got.size());
    return {};
}

// Every glyph the oracle draws must come out the same; returns the number compared.
int CompareWithOracle(TPDFType1Decoder& decoder, const std::string& kind, const std::string& path,
                      const std::string& what) {
    // Every glyph the oracle printed is drawn by key and compared; glyphs the oracle leaves out
    // are not checked.
    auto glyphs = OracleOutlines(kind, path);
    EXPECT_FALSE(glyphs.empty()) << what << ": oracle read nothing";
    int compared = 0, failures = 0;
    for (const auto& [key, want] : glyphs) {
        std::string diff = Difference(want, OurOutline(decoder, key));
        // Only the first five failing glyphs are reported one by one, so a broken decoder cannot
        // flood the log; the EXPECT_EQ below still gives the full count.
        if (!diff.empty() && ++failures <= 5) ADD_FAILURE() << what << " glyph " << key << ": " << diff;
        ++compared;
    }
    EXPECT_EQ(failures, 0) << what;
    return compared;
}

// Gives null when the producer for this data is not a TPDFType1Decoder, as well as when creation
// fails. l1 to l3 are the stream's Length1 to Length3 values.
std::unique_ptr<TPDFType1Decoder> Decoder(TPDFFontProgram kind, const std::string& data, long l1 = 0, long l2 = 0,
                                          long l3 = 0) {
    auto p = CreateType1Producer(kind, data, l1, l2, l3);
    return std::unique_ptr<TPDFType1Decoder>(dynamic_cast<TPDFType1Decoder*>(p.release()));
}

struct TEmbeddedProgram {
    // Key is the descriptor key joined with the stream's /Subtype, for example "FontFile3" +
    // "Type1C" = "FontFile3Type1C".
    std::string Key; // FontFile, FontFile3 with its /Subtype
    std::string Data;
    // Length1 to Length3 of the stream's dictionary, 0 when absent.
    long L1 = 0, L2 = 0, L3 = 0;
};

// The embedded Type 1 and CFF programs of a corpus file.
std::vector<TEmbeddedProgram> CorpusPrograms(const std::string& name) {
    // Returns an empty list when the corpus file is missing, which the tests read as a reason to
    // skip.
    std::vector<TEmbeddedProgram> out;
    std::filesystem::path path = std::filesystem::path(CORVANE_CORPUS_DIR) / name;
    if (!std::filesystem::exists(path)) return out;
    TPDFDocument doc;
    doc.LoadDocument(ReadWholeFile(path.string()), u"");
    // Every object of the document is checked, and only font descriptors are used.
    for (std::size_t i = 0; i < doc.Objects().size(); ++i) {
        auto* d = PDFCast<TPDFDictionary>(doc.GetObject(doc.Objects()[i].get()));
        if (!d || d->GetName("Type") != "FontDescriptor") continue;
        // FontFile holds Type 1 programs and FontFile3 holds CFF programs; FontFile2 (TrueType) is
        // left out.
        for (const char* key : {"FontFile", "FontFile3"}) {
            auto* s = d->GetStream(key);
            if (!s) continue;
            TEmbeddedProgram p;
            p.Key = std::string(key) + (s->Dictionary() ? s->Dictionary()->GetName("Subtype") : "");
            p.Data = DecodeStream(*s);
            if (s->Dictionary()) {
                p.L1 = s->Dictionary()->GetInteger("Length1", 0);
                p.L2 = s->Dictionary()->GetInteger("Length2", 0);
                p.L3 = s->Dictionary()->GetInteger("Length3", 0);
            }
            out.push_back(std::move(p));
        }
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Against the oracle

TEST(Type1Oracle, InstalledType1FontsDrawEveryGlyphAsFontTools) {
    if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
    // Sans has flex, the italic serif seac accents.
    for (const char* file : {"NimbusSans-Regular.t1", "C059-Italic.t1", "NimbusMonoPS-Bold.t1"}) {
        const std::string path = kURW + file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
        auto decoder = Decoder(TPDFFontProgram::Type1, ReadWholeFile(path));
        ASSERT_TRUE(decoder) << file;
        // More than 300 glyphs compared shows that the whole font was checked, not just a handful
        // of glyphs.
        EXPECT_GT(CompareWithOracle(*decoder, "t1", path, file), 300);
    }
}

TEST(Type1Oracle, InstalledOpenTypeCFFDrawsEveryGlyphAsFontTools) {
    if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
    const std::string path = kURWOpenType + "NimbusRoman-Regular.otf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    auto decoder = Decoder(TPDFFontProgram::OpenTypeCFF, ReadWholeFile(path));
    ASSERT_TRUE(decoder);
    // The decoder has found the CFF data inside the OpenType wrapper.
    EXPECT_TRUE(decoder->IsOpenTypeCFF());
    EXPECT_GT(CompareWithOracle(*decoder, "otf", path, "NimbusRoman-Regular.otf"), 300);
}

TEST(Type1Oracle, EmbeddedCorpusFontsDrawEveryGlyphAsFontTools) {
    if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
    struct TCase {
        const char* File;
        const char* Key;
        bool CID;
    };
    const TCase cases[] = {
        {"pypdf__commented.pdf", "FontFile3Type1C", false},
        {"pdfjs__issue7101.pdf", "FontFile3Type1C", false},
        {"pdfjs__cid_cff.pdf", "FontFile3CIDFontType0C", true},
        {"pdfjs__issue9278.pdf", "FontFile3CIDFontType0C", true},
    };
    // Counts corpus files that were found, so the test is skipped only when none of them exist.
    int files = 0;
    for (const auto& c : cases) {
        auto programs = CorpusPrograms(c.File);
        if (programs.empty()) continue;
        ++files;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const auto& p = programs[i];
            // Only the program kind named for this file is checked; other embedded programs in the
            // same file are skipped.
            if (p.Key != c.Key) continue;
            std::string what = std::string(c.File) + " #" + std::to_string(i);
            auto decoder = Decoder(TPDFFontProgram::CFF, p.Data);
            ASSERT_TRUE(decoder) << what;
            // CID-keyed must be detected from the CFF data alone; the case says which the file is.
            EXPECT_EQ(decoder->IsCIDKeyed(), c.CID) << what;
            std::string path = TempFile("cff" + std::to_string(i), p.Data);
            // The oracle reads the bare CFF data from a temporary file.
            EXPECT_GT(CompareWithOracle(*decoder, "cff", path, what), 1);
            std::filesystem::remove(path);
        }
    }
    if (files == 0) GTEST_SKIP() << "corpus files missing";
}

TEST(Type1Oracle, EmbeddedType1FontsDrawEveryGlyphAsFontTools) {
    if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
    // CMR10 has flex, BeraSerif seac accents; both come without a trailer.
    const char* files[] = {"samplefiles__004-pdflatex-4-pages__pdflatex-4-pages.pdf",
                           "pdfjs__annotation-text-without-popup.pdf"};
    int flex = 0, seac = 0, fonts = 0;
    for (const char* file : files) {
        auto programs = CorpusPrograms(file);
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const auto& p = programs[i];
            if (p.Key != "FontFile") continue;
            std::string what = std::string(file) + " #" + std::to_string(i);
            // The stream's Length1 to Length3 are passed on, as a PDF reader would pass them.
            auto decoder = Decoder(TPDFFontProgram::Type1, p.Data, p.L1, p.L2, p.L3);
            ASSERT_TRUE(decoder) << what;
            ++fonts;
            std::string path = TempFile("t1_" + std::to_string(i), p.Data);
            CompareWithOracle(*decoder, "t1", path, what);
            std::filesystem::remove(path);
            // Each glyph's command listing is searched for flex and seac entries; a glyph counts
            // at most once for each.
            for (int g = 0; g < decoder->GlyphCount(); ++g) {
                TPDFCharCommandList cmds;
                ASSERT_TRUE(decoder->RunGlyph(decoder->GlyphNameAt(g), cmds));
                std::string text = cmds.Text();
                flex += text.find("\nflex(") != std::string::npos;
                seac += text.find("\nseac(") != std::string::npos;
            }
        }
    }
    if (fonts == 0) GTEST_SKIP() << "corpus files missing";
    // The comparisons above covered these paths.
    EXPECT_GT(flex, 5);
    EXPECT_GT(seac, 0);
}

// ---------------------------------------------------------------------------------------
// Small programs built in the test

namespace {

// Charstring text ("10 20 rmoveto 3 callsubr endchar") to bytes; numbers in the Type 1 or
// Type 2 encodings, "raw:<n>" for a single byte.
std::string Charstring(const std::string& text, int type) {
    // Operator codes: values of 1200 and above are two-byte operators, written as the escape byte
    // 12 followed by the code minus 1200.
    static const std::map<std::string, int> ops = {
        {"hstem", 1},      {"vstem", 3},        {"vmoveto", 4},    {"rlineto", 5},       {"hlineto", 6},
        {"vlineto", 7},    {"rrcurveto", 8},    {"closepath", 9},  {"callsubr", 10},     {"return", 11},
        {"hsbw", 13},      {"endchar", 14},     {"hstemhm", 18},   {"hintmask", 19},     {"cntrmask", 20},
        {"rmoveto", 21},   {"hmoveto", 22},     {"vstemhm", 23},   {"rcurveline", 24},   {"rlinecurve", 25},
        {"vvcurveto", 26}, {"hhcurveto", 27},   {"callgsubr", 29}, {"vhcurveto", 30},    {"hvcurveto", 31},
        {"dotsection", 1200}, {"seac", 1206},   {"sbw", 1207},     {"div", 1212},        {"callothersubr", 1216},
        {"pop", 1217},     {"setcurrentpoint", 1233}, {"add", 1210}, {"put", 1220},       {"get", 1221},
        {"hflex", 1234},   {"flex", 1235},      {"hflex1", 1236},  {"flex1", 1237},      {"roll", 1230}};
    std::string out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        // "raw:<n>" puts one byte with value n, for masks and for operators missing from the
        // table.
        if (w.rfind("raw:", 0) == 0) {
            out += static_cast<char>(std::stoi(w.substr(4)));
            continue;
        }
        auto it = ops.find(w);
        if (it != ops.end()) {
            if (it->second >= 1200) {
                out += '\x0c';
                out += static_cast<char>(it->second - 1200);
            } else {
                out += static_cast<char>(it->second);
            }
            continue;
        }
        // Any other word must be a number; std::stol throws if it is not.
        long v = std::stol(w);
        // Numbers -107 to 107 take one byte, value + 139; for example 100 becomes 239 and -107
        // becomes 32.
        if (v >= -107 && v <= 107) {
            out += static_cast<char>(v + 139);
        } else if (type == 2 && v >= -32768 && v <= 32767) {
            out += '\x1c';
            out += static_cast<char>((v >> 8) & 0xFF);
            out += static_cast<char>(v & 0xFF);
        } else {
            out += '\xff';
            std::uint32_t u = static_cast<std::uint32_t>(type == 2 ? v * 65536 : v);
            for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((u >> s) & 0xFF);
        }
    }
    return out;
}

// Type 1 encryption with key r: each cipher byte feeds the next key through the constants 52845
// and 22719. lenIV filler bytes come first, and a reader drops that many after decrypting.
std::string Encrypt(const std::string& plain, std::uint16_t r, int lenIV) {
    // A negative lenIV gives charstrings stored without encryption.
    if (lenIV < 0) return plain; // charstrings left in the clear
    std::string in = std::string(static_cast<std::size_t>(std::max(lenIV, 0)), 'x') + plain, out;
    for (unsigned char p : in) {
        unsigned char c = static_cast<unsigned char>(p ^ (r >> 8));
        out += static_cast<char>(c);
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

// Builds a complete Type 1 program as text: clear part, eexec-encrypted Private dictionary with
// Subrs and CharStrings, and a trailer of zeros. Each field changes one thing a reader has to
// handle.
struct TType1Builder {
    std::vector<std::string> Subrs;                           // charstring texts
    std::vector<std::pair<std::string, std::string>> Glyphs;  // name, charstring text
    // Names of the procedures that read a charstring and store it; readers must not depend on the
    // usual names.
    std::string RD = "RD", ND = "ND", NP = "NP";
    int LenIV = 4;
    // When false, no /lenIV is written and the charstrings are still encrypted with 4 filler
    // bytes, the value readers assume by default.
    bool WriteLenIV = false;
    // A count written into "/Subrs n array" that can differ from the number of subroutines
    // actually written.
    long DeclaredSubrs = -1; // -1: Subrs.size()
    std::string FontMatrix = "[0.001 0 0 0.001 0 0]";
    // Encoding array with /A at code 65 and /a at 97, every other code .notdef.
    std::string Encoding = "256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put dup 97 /a put readonly";

    std::string ClearText() const {
        // The Notice string holds nested parentheses, so the reader has to balance them to find
        // where the string ends.
        return "%!PS-AdobeFont-1.0: Test 001\n11 dict begin\n/FontInfo 2 dict dup begin\n/Notice (a (nested) "
               "note) readonly def\nend readonly def\n/FontName /Test def\n/FontMatrix " +
               FontMatrix + " readonly def\n/FontBBox {0 -200 1000 900} readonly def\n/Encoding " + Encoding +
               " def\ncurrentdict end\ncurrentfile eexec\n";
    }
    std::string Private() const {
        // Each charstring is encrypted with key 4330 and the builder's lenIV, then written after
        // its byte count and the RD name.
        std::string p = "dup /Private 8 dict dup begin\n/" + RD + " {string currentfile exch readstring pop} executeonly def\n/" +
                        ND + " {noaccess def} executeonly def\n/" + NP + " {noaccess put} executeonly def\n";
        // /lenIV appears only when WriteLenIV is set; the LenIV value still controls how the
        // charstrings are encrypted.
        if (WriteLenIV) p += "/lenIV " + std::to_string(LenIV) + " def\n";
        p += "/Subrs " + std::to_string(DeclaredSubrs >= 0 ? DeclaredSubrs : static_cast<long>(Subrs.size())) + " array\n";
        for (std::size_t i = 0; i < Subrs.size(); ++i) {
            std::string cs = Encrypt(Charstring(Subrs[i], 1), 4330, LenIV);
            p += "dup " + std::to_string(i) + " " + std::to_string(cs.size()) + " " + RD + " " + cs + " " + NP + "\n";
        }
        p += ND + "\n2 index /CharStrings " + std::to_string(Glyphs.size()) + " dict dup begin\n";
        for (const auto& [name, text] : Glyphs) {
            std::string cs = Encrypt(Charstring(text, 1), 4330, LenIV);
            p += "/" + name + " " + std::to_string(cs.size()) + " " + RD + " " + cs + " " + ND + "\n";
        }
        return p + "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    }
    std::string Trailer() const {
        std::string t;
        // Eight lines of 64 zeros and cleartomark make up the usual Type 1 trailer.
        for (int i = 0; i < 8; ++i) t += std::string(64, '0') + "\n";
        return t + "cleartomark\n";
    }
    // The eexec part always uses key 55665 with 4 filler bytes, whatever LenIV says; LenIV affects
    // only the charstrings.
    std::string Program() const { return ClearText() + Encrypt(Private(), 55665, 4) + Trailer(); }
};

// A CFF program: Type 2 charstrings, local and global subroutines; CID-keyed with an FDSelect
// (format 3) and per-dictionary subroutines when FDSubrs is not empty.
struct TCFFBuilder {
    std::vector<std::string> Glyphs;    // charstring texts, glyph 0 first
    std::vector<int> Charset;           // SID (or CID) of glyphs 1..n-1
    std::vector<std::string> Subrs, GSubrs;
    std::vector<std::vector<std::string>> FDSubrs; // CID-keyed when not empty
    std::vector<int> FDOfGlyph;                    // CID-keyed: font dictionary per glyph
    std::vector<std::string> Strings;
    std::string FontMatrix; // operands text, e.g. "0.0005 0 0 0.0005 0 0" written as reals

    // Big-endian 16-bit value.
    static std::string U16(int v) { return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
    // Integer in the five-byte form (byte 29 and 32 bits). Its width never depends on the value,
    // so a dictionary measured with zero offsets keeps its size once the real offsets are filled
    // in.
    static std::string Int(long v) {
        std::string s = "\x1d";
        for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xFF);
        return s;
    }
    // Same operator coding as Charstring: codes of 1200 and above take the escape byte 12.
    static std::string Op(int op) {
        return op >= 1200 ? std::string{'\x0c', static_cast<char>(op - 1200)} : std::string(1, static_cast<char>(op));
    }
    // CFF real: one nibble per character, '.' written as a and '-' as e, then an end nibble f,
    // padded to a whole byte. Example: "0.0005" becomes nibbles 0a0005f plus pad f, so bytes 0x0a
    // 0x00 0x05 0xff.
    static std::string Real(const std::string& text) {
        std::string nibbles;
        for (char c : text) nibbles += c == '.' ? 'a' : c == '-' ? 'e' : c;
        nibbles += 'f';
        if (nibbles.size() % 2) nibbles += 'f';
        std::string out = "\x1e";
        for (std::size_t i = 0; i < nibbles.size(); i += 2)
            out += static_cast<char>(std::stoi(nibbles.substr(i, 2), nullptr, 16));
        return out;
    }
    // CFF INDEX with 4-byte offsets that start at 1; count + 1 offsets precede the data. An empty
    // INDEX is just its count of 0.
    static std::string Index(const std::vector<std::string>& items) {
        std::string s = U16(static_cast<int>(items.size()));
        if (items.empty()) return s;
        s += '\x04';
        std::uint32_t off = 1;
        auto put = [&s](std::uint32_t v) {
            for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xFF);
        };
        put(off);
        // Each offset is the previous one plus the item's size; the last one marks the end of the
        // data.
        for (const auto& i : items) put(off += static_cast<std::uint32_t>(i.size()));
        for (const auto& i : items) s += i;
        return s;
    }
    // Turns charstring texts into Type 2 bytes.
    static std::vector<std::string> Code(const std::vector<std::string>& texts) {
        std::vector<std::string> out;
        for (const auto& t : texts) out.push_back(Charstring(t, 2));
        return out;
    }

    std::string Build() const {
        // Any FDSubrs entry makes the font CID-keyed: the top dictionary gets ROS, FDSelect and
        // FDArray instead of a Private entry.
        const bool cid = !FDSubrs.empty();
        const std::string header = "\x01\x00\x04\x04";
        const std::string names = Index({"Test"});
        const std::string strings =
            Index(cid && Strings.empty() ? std::vector<std::string>{"Adobe", "Identity"} : Strings);
        const std::string gsubrs = Index(Code(GSubrs));
        std::string charset(1, '\0'); // format 0
        // Format 0 charset: one SID (or CID) per glyph after glyph 0; glyphs without an entry get
        // their own index.
        for (std::size_t g = 1; g < Glyphs.size(); ++g) charset += U16(g - 1 < Charset.size() ? Charset[g - 1] : static_cast<int>(g));
        const std::string charstrings = Index(Code(Glyphs));
        auto privateDict = [](std::size_t subrsOffset, bool hasSubrs) {
            // The Subrs offset is counted from the start of the Private dictionary. Since the
            // Subrs INDEX comes right after it, the offset is the dictionary's own size, which Int
            // keeps fixed.
            return hasSubrs ? Int(static_cast<long>(subrsOffset)) + Op(19) : std::string();
        };
        auto topDict = [&](long charsetOff, long csOff, long privSize, long privOff, long fdSelOff, long fdArrOff) {
            std::string t;
            if (cid) t += Int(391) + Int(392) + Int(0) + Op(1230);
            if (!FontMatrix.empty()) {
                std::istringstream in(FontMatrix);
                std::string v;
                while (in >> v) t += Real(v);
                t += Op(1207);
            }
            t += Int(charsetOff) + Op(15) + Int(csOff) + Op(17);
            if (cid)
                t += Int(fdSelOff) + Op(1237) + Int(fdArrOff) + Op(1236);
            else
                t += Int(privSize) + Int(privOff) + Op(18);
            return t;
        };
        // The Top DICT is measured with all offsets set to 0. This works because Int always takes
        // five bytes, so the real dictionary built later has the same size and every position
        // computed from this stays valid.
        const std::size_t topSize = Index({topDict(0, 0, 0, 0, 0, 0)}).size();
        // Layout order: header, Name INDEX, Top DICT INDEX, String INDEX, global subrs, charset,
        // CharStrings, then the tail.
        std::size_t pos = header.size() + names.size() + topSize;
        std::size_t stringsPos = pos;
        pos += strings.size() + gsubrs.size();
        (void)stringsPos;
        const std::size_t charsetPos = pos;
        pos += charset.size();
        const std::size_t csPos = pos;
        pos += charstrings.size();
        std::string tail;
        long privSize = 0, privOff = 0, fdSelOff = 0, fdArrOff = 0;
        if (!cid) {
            // Built once to measure its size, then again with that size as the Subrs offset. With
            // no Subrs the dictionary is empty and its size is 0.
            std::string priv = privateDict(0, !Subrs.empty());
            privSize = static_cast<long>(priv.size());
            privOff = static_cast<long>(pos);
            priv = privateDict(priv.size(), !Subrs.empty());
            tail = priv + (Subrs.empty() ? std::string() : Index(Code(Subrs)));
        } else {
            std::string sel = "\x03" + U16(0);
            int ranges = 0;
            std::string body;
            // FDSelect format 3: a range starts at glyph 0 and wherever a glyph's FD differs from
            // the one before; glyphs past FDOfGlyph use FD 0. Example: {0,0,1,1} gives ranges (0,
            // FD 0) and (2, FD 1), then the end value 4.
            for (std::size_t g = 0; g < Glyphs.size(); ++g) {
                int fd = g < FDOfGlyph.size() ? FDOfGlyph[g] : 0;
                if (g == 0 || fd != (FDOfGlyph.size() > g - 1 ? FDOfGlyph[g - 1] : 0)) {
                    body += U16(static_cast<int>(g)) + static_cast<char>(fd);
                    ++ranges;
                }
            }
            sel = "\x03" + U16(ranges) + body + U16(static_cast<int>(Glyphs.size()));
            fdSelOff = static_cast<long>(pos);
            pos += sel.size();
            // Private dicts with their subrs follow the FDArray; sizes are fixed so offsets are known.
            std::vector<std::string> fdDicts(FDSubrs.size(), Int(0) + Int(0) + Op(18));
            const std::size_t fdArrSize = Index(fdDicts).size();
            fdArrOff = static_cast<long>(pos);
            std::size_t p2 = pos + fdArrSize;
            std::string privates;
            for (std::size_t i = 0; i < FDSubrs.size(); ++i) {
                std::string priv = privateDict(0, true);
                priv = privateDict(priv.size(), true);
                // Each font dictionary points at its own Private dictionary, placed one after
                // another after the FDArray.
                fdDicts[i] = Int(static_cast<long>(priv.size())) + Int(static_cast<long>(p2)) + Op(18);
                std::string block = priv + Index(Code(FDSubrs[i]));
                privates += block;
                p2 += block.size();
            }
            tail = sel + Index(fdDicts) + privates;
        }
        const std::string top = Index({topDict(static_cast<long>(charsetPos), static_cast<long>(csPos), privSize,
                                               privOff, fdSelOff, fdArrOff)});
        // The Top DICT is rebuilt with the real offsets; because of Int it has the size measured
        // above.
        return header + names + top + strings + gsubrs + charset + charstrings + tail;
    }
};

// Returns every recorded call, Close included; ok, when given, receives DrawGlyph's result.
TOutline Draw(TPDFType1Decoder& d, const std::string& key, bool* ok = nullptr) {
    PathRecorder canvas;
    bool r = d.DrawGlyph(0, 0, key, TPDFMatrix{}, canvas);
    if (ok) *ok = r;
    return canvas.Calls;
}

// Loads CFF data straight into a decoder, without the producer factory; null when loading fails.
std::unique_ptr<TPDFType1Decoder> LoadCFF(const TCFFBuilder& b) {
    auto d = std::make_unique<TPDFType1Decoder>();
    if (!d->LoadCFF(b.Build())) return nullptr;
    return d;
}

std::unique_ptr<TPDFType1Decoder> LoadType1(const TType1Builder& b) {
    return Decoder(TPDFFontProgram::Type1, b.Program());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Type 1 programs

TEST(Type1Decoder, FindsSubrsAndCharstringsWhateverTheProcedureNamesAndLenIV) {
    struct TCase {
        const char *RD, *ND, *NP;
        int LenIV;
        bool Written;
    } cases[] = {{"RD", "ND", "NP", 4, false}, {"-|", "|-", "|", 4, false}, {"-|", "|-", "|", 0, true},
                 {"RD", "ND", "NP", -1, true}, {"RD", "ND", "NP", 2, true}};
    for (const auto& c : cases) {
        TType1Builder b;
        b.RD = c.RD, b.ND = c.ND, b.NP = c.NP, b.LenIV = c.LenIV, b.WriteLenIV = c.Written;
        b.Subrs = {"10 20 rlineto return"};
        b.Glyphs = {{".notdef", "0 250 hsbw endchar"},
                    {"A", "50 500 hsbw 0 0 rmoveto 0 callsubr 100 0 rlineto closepath endchar"}};
        auto d = LoadType1(b);
        ASSERT_TRUE(d) << c.RD << " lenIV " << c.LenIV;
        // LenIV reports the value the reader used: 4 when none is written, otherwise the written
        // one, -1 included.
        EXPECT_EQ(d->LenIV(), c.LenIV);
        bool ok = false;
        TOutline o = Draw(*d, "A", &ok);
        EXPECT_TRUE(ok);
        // Trace: hsbw puts the pen at sbx 50, rmoveto 0 0 stays there, the subr's 10 20 rlineto
        // reaches (60,20), then 100 0 reaches (160,20); closepath makes the fourth command.
        ASSERT_EQ(o.size(), 4u) << c.RD << " lenIV " << c.LenIV;
        EXPECT_EQ(o[0].Kind, ShapeCommand::Move);
        EXPECT_DOUBLE_EQ(o[1].V[0], 60);
        EXPECT_DOUBLE_EQ(o[1].V[1], 20);
        EXPECT_DOUBLE_EQ(o[2].V[0], 160);
        EXPECT_EQ(o[3].Kind, ShapeCommand::Close);
        // The program's own encoding came through the clear text.
        std::array<std::string, 256> enc;
        ASSERT_TRUE(d->BuiltInEncoding(enc));
        EXPECT_EQ(enc[65], "A");
        EXPECT_EQ(enc[66], ".notdef");
        ASSERT_EQ(d->FontBBox().size(), 4u);
        // The bounding box is read from the clear text: {0 -200 1000 900}.
        EXPECT_EQ(d->FontBBox()[3], 900);
    }
}

TEST(Type1Decoder, ProgramPartsAreFoundWithLengthsSegmentsOrEexec) {
    TType1Builder b;
    b.Glyphs = {{"A", "0 500 hsbw 0 0 rmoveto 10 0 rlineto endchar"}};
    const std::string clear = b.ClearText(), enc = Encrypt(b.Private(), 55665, 4), trailer = b.Trailer();
    // PFB segment: byte 0x80, the segment type, then the length as four bytes, lowest first. Type
    // 1 is text, type 2 binary; 0x80 0x03 ends the file.
    auto segment = [](int type, const std::string& s) {
        std::string h = {'\x80', static_cast<char>(type)};
        for (int i = 0; i < 4; ++i) h += static_cast<char>((s.size() >> (8 * i)) & 0xFF);
        return h + s;
    };
    std::string hex;
    for (unsigned char c : enc) {
        char buf[3];
        // Hexadecimal eexec form: two digits per byte with a newline after every 64 digits.
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
        if (hex.size() % 65 == 64) hex += '\n';
    }
    struct TCase {
        const char* What;
        std::string Data;
        long L1, L2, L3;
    } cases[] = {
        {"lengths", clear + enc + trailer, static_cast<long>(clear.size()), static_cast<long>(enc.size()),
         static_cast<long>(trailer.size())},
        {"wrong lengths", clear + enc + trailer, 17, 5, 0},
        {"no lengths", clear + enc + trailer, 0, 0, 0},
        {"no trailer", clear + enc, 0, 0, 0},
        {"CR LF after eexec", clear.substr(0, clear.size() - 1) + "\r\n" + enc, 0, 0, 0},
        {"hexadecimal", clear + hex + "\n" + trailer, 0, 0, 0},
        {"PFB", segment(1, clear) + segment(2, enc) + segment(1, trailer) + "\x80\x03", 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = Decoder(TPDFFontProgram::Type1, c.Data, c.L1, c.L2, c.L3);
        ASSERT_TRUE(d) << c.What;
        EXPECT_EQ(Draw(*d, "A").size(), 3u) << c.What; // move, line, close
    }
}

TEST(Type1Decoder, SeacPlacesTheAccentFromTheBaseSideBearing) {
    TType1Builder b;
    b.Glyphs = {{"A", "50 600 hsbw 0 0 rmoveto 100 0 rlineto endchar"},
                {"acute", "30 300 hsbw 0 0 rmoveto 0 10 rlineto endchar"},
                // asb 80 differs from the accent's own 30 on purpose; seac inside seac is not followed
                {"Aacute", "50 600 hsbw 80 100 200 65 194 seac"},
                {"Loop", "0 600 hsbw 0 0 0 65 200 seac"},
                {"Self", "0 600 hsbw 0 0 0 65 65 seac"}};
    b.Glyphs.push_back({"Acircumflex", "50 600 hsbw 0 0 0 65 195 seac"}); // circumflex is not in the font
    // Glyph A draws at its side bearing 50; the accent glyph's own outline is a 10-unit vertical
    // line.
    auto d = LoadType1(b);
    ASSERT_TRUE(d);
    TOutline o = Draw(*d, "Aacute"); // move line close, move line close
    ASSERT_EQ(o.size(), 6u);
    EXPECT_DOUBLE_EQ(o[0].V[0], 50); // base at its own side bearing
    EXPECT_DOUBLE_EQ(o[3].V[0], 150); // accent at base sbx + adx
    EXPECT_DOUBLE_EQ(o[3].V[1], 200);
    // The accent's vertical line ends 10 above its start: 200 + 10 = 210.
    EXPECT_DOUBLE_EQ(o[4].V[1], 210);
    // When the accent is missing the whole seac glyph draws nothing, not even the base.
    EXPECT_TRUE(Draw(*d, "Acircumflex").empty());
    // Self uses A as both base and accent, so A is drawn twice: six commands.
    EXPECT_EQ(Draw(*d, "Self").size(), 6u); // the base twice at most: one level
}

TEST(Type1Decoder, FlexBecomesTwoCurvesAndLeavesThePenAtItsEnd) {
    TType1Builder b;
    // Subrs 0 to 2 carry the flex sequence: othersubr 1 starts it, each othersubr 2 records a
    // point, and othersubr 0 ends it. Subr 3 only returns.
    b.Subrs = {"3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return",
               "0 2 callothersubr return", "return"};
    // Trace: the pen starts at (100,100); the first rmoveto gives the reference point (150,110).
    // The next seven points are (110,100), (130,110), (150,110), (170,110), (190,110) and
    // (200,100). None of these moves draws anything.
    b.Glyphs = {{"A", "0 500 hsbw 100 100 rmoveto 7 1 3 callothersubr pop callsubr 1 callsubr "
                      "50 10 rmoveto 2 callsubr -40 -10 rmoveto 2 callsubr 20 10 rmoveto 2 callsubr "
                      "20 0 rmoveto 2 callsubr 20 0 rmoveto 2 callsubr 20 0 rmoveto 2 callsubr "
                      "10 -10 rmoveto 2 callsubr 50 200 100 0 callsubr 10 0 rlineto endchar"}};
    auto d = LoadType1(b);
    ASSERT_TRUE(d);
    TOutline o = Draw(*d, "A");
    // Move, the two flex curves, the 10-unit line, then the Close added at the end.
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0].Kind, ShapeCommand::Move);
    EXPECT_DOUBLE_EQ(o[0].V[0], 100);
    ASSERT_EQ(o[1].Kind, ShapeCommand::Curve);
    const double c1[] = {110, 100, 130, 110, 150, 110}, c2[] = {170, 110, 190, 110, 200, 100};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(o[1].V[i], c1[i]);
        EXPECT_DOUBLE_EQ(o[2].V[i], c2[i]);
    }
    // The flex end point (200,100) plus the 10 0 rlineto gives (210,100); the pen was left at the
    // flex's end.
    EXPECT_DOUBLE_EQ(o[3].V[0], 210);
    EXPECT_DOUBLE_EQ(o[3].V[1], 100);
}

// ---------------------------------------------------------------------------------------
// CFF programs

TEST(CFFDecoder, LocalSubroutinesUseTheBiasOfTheirCount) {
    // Each count sits at the low edge of a bias band: fewer than 1240 subrs use bias 107, fewer
    // than 33900 use 1131, and more use 32768.
    for (int count : {10, 1240, 33900}) {
        TCFFBuilder b;
        b.Subrs.assign(static_cast<std::size_t>(count), "return");
        b.Subrs[5] = "0 0 rmoveto 55 0 rlineto return";
        const int bias = count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
        // The operand is 5 minus the bias, so adding the bias back picks subr 5.
        b.Glyphs = {"endchar", std::to_string(5 - bias) + " callsubr endchar"};
        auto d = LoadCFF(b);
        ASSERT_TRUE(d) << count;
        TOutline o = Draw(*d, "GID:1");
        ASSERT_EQ(o.size(), 3u) << count;
        EXPECT_DOUBLE_EQ(o[1].V[0], 55);
    }
}

TEST(CFFDecoder, CIDKeyedFontsFindGlyphsByCIDAndSubrsByFDSelect) {
    TCFFBuilder b;
    // Glyphs 1 and 2 call local subr 0 of their own font dictionary: with one subr the bias is
    // 107, so -107 names index 0. Glyph 3 calls global subr 0.
    b.Glyphs = {"endchar", "-107 callsubr endchar", "-107 callsubr endchar", "-107 callgsubr endchar"};
    b.Charset = {1000, 2000, 3000};
    b.FDOfGlyph = {0, 0, 1, 1};
    // FD 0's subr draws an 11-unit line and FD 1's a 22-unit line, so the x coordinate shows which
    // dictionary's subrs were used.
    b.FDSubrs = {{"0 0 rmoveto 11 0 rlineto return"}, {"0 0 rmoveto 22 0 rlineto return"}};
    b.GSubrs = {"0 0 rmoveto 33 0 rlineto return"};
    auto d = LoadCFF(b);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->IsCIDKeyed());
    std::array<std::string, 256> enc;
    // A CID-keyed font has no built-in encoding.
    EXPECT_FALSE(d->BuiltInEncoding(enc));
    struct TCase {
        const char* Key;
        double X; // 0: nothing drawn
    } cases[] = {{"GID:1000", 11}, {"CID:2000", 22}, {"GID:2000", 22}, {"GID:3000", 33},
                 {"GID:1", 11},    {"GID:2", 22},    {"CID:5", 0},     {"GID:99999", 0}};
    for (const auto& c : cases) {
        TOutline o = Draw(*d, c.Key);
        if (c.X == 0) {
            EXPECT_TRUE(o.empty()) << c.Key;
            continue;
        }
        ASSERT_EQ(o.size(), 3u) << c.Key;
        EXPECT_DOUBLE_EQ(o[1].V[0], c.X) << c.Key;
    }
}

TEST(CFFDecoder, FontMatrixScalesOutlinesIntoTheThousandUnitEm) {
    TCFFBuilder b;
    // Half the default 0.001, so glyph units are twice as small as usual and outlines are scaled
    // by 0.5 into the 1000-unit em.
    b.FontMatrix = "0.0005 0 0 0.0005 0 0";
    b.Glyphs = {"endchar", "0 0 rmoveto 1000 0 rlineto 0 1000 rlineto endchar"};
    auto d = LoadCFF(b);
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->FontMatrixScale(), 0.5);
    EXPECT_DOUBLE_EQ(d->WidthScale(), 1.0);
    TOutline o = Draw(*d, "GID:1");
    ASSERT_EQ(o.size(), 4u);
    // 1000 units times 0.5 give 500.
    EXPECT_DOUBLE_EQ(o[1].V[0], 500);
    EXPECT_DOUBLE_EQ(o[2].V[1], 500);
    // Through a glyph matrix: origin first, then the matrix.
    PathRecorder canvas;
    d->DrawGlyph(100, 0, "GID:1", TPDFMatrix{0.01, 0, 0, 0.01, 0, 0}, canvas);
    // Trace: the glyph's x of 500 plus the origin 100 gives 600, times 0.01 gives 6.
    EXPECT_DOUBLE_EQ(canvas.Calls[1].V[0], 6);
}

TEST(CFFDecoder, EndcharSeacHintMasksWidthsAndNames) {
    // Scans the 391 standard strings for a name and returns its SID, or -1.
    auto sid = [](std::string_view name) {
        for (int i = 0; i < 391; ++i)
            if (CFFStandardString(i) == name) return i;
        return -1;
    };
    TCFFBuilder b;
    b.Glyphs = {"endchar",
                "77 1 2 3 4 hstemhm 5 6 hintmask raw:192 0 0 rmoveto 10 0 rlineto endchar", // width 77, 3 stems
                "0 0 rmoveto 0 5 rlineto endchar",
                "100 200 65 194 endchar"};
    b.Charset = {sid("A"), sid("acute"), sid("Aacute")};
    auto d = LoadCFF(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GlyphNameAt(1), "A");
    TOutline a = Draw(*d, "A");
    ASSERT_EQ(a.size(), 3u);
    // The moveto received its own 0 0 and not the width, so the width was removed from the stack.
    EXPECT_DOUBLE_EQ(a[0].V[0], 0); // width dropped, the moveto read its own operands
    EXPECT_DOUBLE_EQ(a[1].V[0], 10);
    TOutline o = Draw(*d, "PS:Aacute");
    ASSERT_EQ(o.size(), 6u);
    EXPECT_DOUBLE_EQ(o[3].V[0], 100);
    // The accent starts at (100,200) and its 0 5 rlineto ends at y 205.
    EXPECT_DOUBLE_EQ(o[4].V[1], 205);
    std::array<std::string, 256> enc;
    ASSERT_TRUE(d->BuiltInEncoding(enc));
    EXPECT_EQ(enc[65], "A"); // StandardEncoding: no /Encoding in the Top DICT
}

// ---------------------------------------------------------------------------------------
// Bounds a hostile program meets

TEST(Type1Bounds, HostileChartstringsEndBoundedAndDrawNothingPastTheBudget) {
    // Subr i calls subr i+1 twice; with 21 subrs the bias is 107, so i + 1 - 107 names subr i + 1.
    // The last subr draws one line, reached 2^20 times.
    std::vector<std::string> doubling; // subr i calls subr i+1 twice: 2^20 operators
    for (int i = 0; i < 20; ++i)
        doubling.push_back(std::to_string(i + 1 - 107) + " callsubr " + std::to_string(i + 1 - 107) + " callsubr");
    doubling.push_back("1 0 rlineto");
    std::string many;
    // 200 lines, more than the command limit of 150 set below.
    for (int i = 0; i < 200; ++i) many += "1 0 rlineto ";
    // 60 operands in a row, more than the operand stack holds, before a single rlineto.
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += std::to_string(i) + " ";
    struct TCase {
        const char* What;
        std::vector<std::string> Subrs;
        std::string Glyph;
        bool Drawn; // something was drawn
    } cases[] = {
        {"subroutine calls itself", {"-107 callsubr"}, "0 0 rmoveto -107 callsubr 10 0 rlineto endchar", true},
        {"global subroutine calls itself", {}, "0 0 rmoveto -107 callgsubr 10 0 rlineto endchar", true},
        {"subroutine index out of range", {"return"}, "0 0 rmoveto 500 callsubr -5000 callsubr 10 0 rlineto endchar",
         true},
        {"operator budget", doubling, "0 0 rmoveto -107 callsubr endchar", false},
        {"command budget", {}, "0 0 rmoveto " + many + "endchar", false},
        {"operand stack overflow", {}, "0 0 rmoveto " + deep + "rlineto endchar", true},
        {"transient array out of range", {}, "5 40 put 40 get -3 get 0 rmoveto 10 0 rlineto endchar", true},
        {"truncated number", {}, "0 0 rmoveto 10 0 rlineto raw:28", true},
        {"roll and index out of range", {}, "1 2 3 900 -7 roll 99 raw:12 raw:29 0 0 rmoveto 10 0 rlineto endchar",
         true},
    };
    // The command limit is shared by every test in the process; it is saved and restored around
    // these cases.
    const int savedCommands = PDFLimits().MaxGlyphCommands;
    PDFLimits().MaxGlyphCommands = 150;
    for (const auto& c : cases) {
        TCFFBuilder b;
        b.Subrs = c.Subrs;
        // Every case gets a global subr 0 that calls itself, but only the global-subroutine case
        // uses it.
        b.GSubrs = {"-107 callgsubr"};
        b.Glyphs = {"endchar", c.Glyph};
        auto d = LoadCFF(b);
        ASSERT_TRUE(d) << c.What;
        TOutline o = Draw(*d, "GID:1");
        EXPECT_EQ(!o.empty(), c.Drawn) << c.What;
    }
    PDFLimits().MaxGlyphCommands = savedCommands;
}

TEST(Type1Bounds, Type1SubrsPastTheDeclaredCountAndRecursionAreIgnored) {
    TType1Builder b;
    // The program declares 2 subrs but writes 3; subr 0 calls itself.
    b.DeclaredSubrs = 2;
    b.Subrs = {"0 callsubr", "20 0 rlineto return", "30 0 rlineto return"}; // 2 lies past the count
    b.Glyphs = {{"A", "0 500 hsbw 0 0 rmoveto 0 callsubr 1 callsubr 2 callsubr 99999 callsubr endchar"}};
    auto d = LoadType1(b);
    ASSERT_TRUE(d);
    // The declared count wins: the third subr written is not available.
    EXPECT_EQ(d->SubrCount(), 2);
    TOutline o = Draw(*d, "A");
    ASSERT_EQ(o.size(), 3u);
    // Of the four calls, only subr 1 draws: subr 0 only calls itself, subr 2 lies past the
    // declared count and 99999 does not exist.
    EXPECT_DOUBLE_EQ(o[1].V[0], 20);
}

TEST(Type1Bounds, TruncatedProgramsNeverReadOutside) {
    TCFFBuilder cff;
    cff.Subrs = {"0 0 rmoveto 5 5 rlineto return"};
    cff.GSubrs = {"3 3 rlineto return"};
    cff.Glyphs = {"endchar", "-107 callsubr -107 callgsubr endchar", "1 2 3 4 5 6 rrcurveto endchar"};
    // The same glyphs as a CID-keyed font with two font dictionaries, so FDSelect and
    // per-dictionary subrs are cut short too.
    TCFFBuilder cid = cff;
    cid.FDSubrs = {{"return"}, {"0 0 rmoveto 1 1 rlineto return"}};
    cid.FDOfGlyph = {0, 1, 1};
    TType1Builder t1;
    t1.Subrs = {"10 20 rlineto return"};
    // Glyph B is a seac whose base and accent are both A, so truncation also reaches the seac
    // path.
    t1.Glyphs = {{"A", "50 500 hsbw 0 0 rmoveto 0 callsubr endchar"}, {"B", "0 0 hsbw 0 0 0 65 65 seac"}};
    struct TCase {
        TPDFFontProgram Kind;
        std::string Data;
    } cases[] = {{TPDFFontProgram::CFF, cff.Build()}, {TPDFFontProgram::CFF, cid.Build()},
                 {TPDFFontProgram::Type1, t1.Program()}};
    for (const auto& c : cases) {
        // Every prefix up to 400 bytes, where the headers and dictionaries are, then every
        // seventh.
        for (std::size_t n = 0; n <= c.Data.size(); n += (n < 400 ? 1 : 7)) {
            // A copy of exactly n bytes, so that ASan sees any read past it.
            std::string part = c.Data.substr(0, n);
            // A prefix may be refused; only reading past its end is a failure.
            auto d = Decoder(c.Kind, part);
            if (!d) continue;
            // Keys of each form, including glyph indices beyond any glyph, run against every
            // prefix that loads.
            for (const char* key : {"A", "B", "GID:0", "GID:1", "GID:2", "CID:1", "GID:70000"}) Draw(*d, key);
        }
    }
}

TEST(Type1Decoder, InstalledFontsAnswerUnicodeAndNameKeys) {
    // The three fonts are loaded up front; if any one is missing the whole test is skipped.
    auto sans = Decoder(TPDFFontProgram::Type1, ReadWholeFile(kURW + "NimbusSans-Regular.t1"));
    auto symbol = Decoder(TPDFFontProgram::Type1, ReadWholeFile(kURW + "StandardSymbolsPS.t1"));
    auto otf = Decoder(TPDFFontProgram::OpenTypeCFF, ReadWholeFile(kURWOpenType + "NimbusSans-Regular.otf"));
    if (!sans || !symbol || !otf) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    struct TCase {
        TPDFType1Decoder* Font;
        const char* Key;
        // Each key must draw exactly what the named glyph draws; nullptr marks keys that must draw
        // nothing.
        const char* SameAs; // nullptr: draws nothing
    } cases[] = {
        {sans.get(), "U+0041", "A"},        {sans.get(), "PS:Aacute", "Aacute"}, {sans.get(), "U+00E9", "eacute"},
        {sans.get(), "U+4E00", nullptr},    {sans.get(), "nosuchglyph", nullptr}, {symbol.get(), "U+03B1", "alpha"},
        {symbol.get(), "U+2211", "summation"}, {otf.get(), "U+0061", "a"},     {otf.get(), "U+20AC", "Euro"},
    };
    for (const auto& c : cases) {
        TOutline got = Draw(*c.Font, c.Key);
        if (!c.SameAs) {
            EXPECT_TRUE(got.empty()) << c.Key;
            continue;
        }
        // The reference glyph must draw something, or an empty result would match an empty key.
        TOutline want = Draw(*c.Font, c.SameAs);
        EXPECT_FALSE(want.empty()) << c.SameAs;
        EXPECT_EQ(Difference(want, got), "") << c.Key;
    }
    // Both installed forms of one face draw the same outlines.
    EXPECT_EQ(Difference(Draw(*sans, "g"), Draw(*otf, "g")), "");
}
