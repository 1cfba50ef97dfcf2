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
const std::string kURW = "/usr/share/fonts/type1/urw-base35/";
const std::string kURWOpenType = "/usr/share/fonts/opentype/urw-base35/";

bool HaveFontTools() {
    static const bool have =
        corvane::testing::RunTool({kPython, "-c", "import fontTools.cffLib, fontTools.t1Lib"}).ExitCode == 0;
    return have;
}

std::string OracleScript() { return std::string(CORVANE_SOURCE_DIR) + "/tests/fonts/type1_oracle.py"; }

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
    std::map<std::string, TOutline> glyphs;
    auto r = corvane::testing::RunTool({kPython, OracleScript(), kind, path});
    if (r.ExitCode != 0) return glyphs;
    std::istringstream in(r.Output);
    std::string line;
    TOutline* cur = nullptr;
    while (std::getline(in, line)) {
        if (line.size() < 2) continue;
        if (line[0] == 'G') {
            cur = &glyphs[line.substr(2)];
            continue;
        }
        if (!cur || line[0] == 'Z') continue;
        ShapeCommand c;
        c.Kind = line[0] == 'M' ? ShapeCommand::Move : line[0] == 'L' ? ShapeCommand::Line : ShapeCommand::Curve;
        std::istringstream nums(line.substr(2));
        for (double& v : c.V) nums >> v;
        cur->push_back(c);
    }
    return glyphs;
}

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
    for (std::size_t i = 0; i < in.size(); ++i)
        if (in[i].Kind != ShapeCommand::Move || (i + 1 < in.size() && in[i + 1].Kind != ShapeCommand::Move))
            out.push_back(in[i]);
    return out;
}

// Text of the first difference, or empty.
std::string Difference(const TOutline& wantAll, const TOutline& gotAll) {
    const TOutline want = Drawn(wantAll), got = Drawn(gotAll);
    const std::size_t n = std::min(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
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
    auto glyphs = OracleOutlines(kind, path);
    EXPECT_FALSE(glyphs.empty()) << what << ": oracle read nothing";
    int compared = 0, failures = 0;
    for (const auto& [key, want] : glyphs) {
        std::string diff = Difference(want, OurOutline(decoder, key));
        if (!diff.empty() && ++failures <= 5) ADD_FAILURE() << what << " glyph " << key << ": " << diff;
        ++compared;
    }
    EXPECT_EQ(failures, 0) << what;
    return compared;
}

std::unique_ptr<TPDFType1Decoder> Decoder(TPDFFontProgram kind, const std::string& data, long l1 = 0, long l2 = 0,
                                          long l3 = 0) {
    auto p = CreateType1Producer(kind, data, l1, l2, l3);
    return std::unique_ptr<TPDFType1Decoder>(dynamic_cast<TPDFType1Decoder*>(p.release()));
}

struct TEmbeddedProgram {
    std::string Key; // FontFile, FontFile3 with its /Subtype
    std::string Data;
    long L1 = 0, L2 = 0, L3 = 0;
};

// The embedded Type 1 and CFF programs of a corpus file.
std::vector<TEmbeddedProgram> CorpusPrograms(const std::string& name) {
    std::vector<TEmbeddedProgram> out;
    std::filesystem::path path = std::filesystem::path(CORVANE_CORPUS_DIR) / name;
    if (!std::filesystem::exists(path)) return out;
    TPDFDocument doc;
    doc.LoadDocument(ReadWholeFile(path.string()), u"");
    for (std::size_t i = 0; i < doc.Objects().size(); ++i) {
        auto* d = PDFCast<TPDFDictionary>(doc.GetObject(doc.Objects()[i].get()));
        if (!d || d->GetName("Type") != "FontDescriptor") continue;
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
        EXPECT_GT(CompareWithOracle(*decoder, "t1", path, file), 300);
    }
}

TEST(Type1Oracle, InstalledOpenTypeCFFDrawsEveryGlyphAsFontTools) {
    if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
    const std::string path = kURWOpenType + "NimbusRoman-Regular.otf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    auto decoder = Decoder(TPDFFontProgram::OpenTypeCFF, ReadWholeFile(path));
    ASSERT_TRUE(decoder);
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
    int files = 0;
    for (const auto& c : cases) {
        auto programs = CorpusPrograms(c.File);
        if (programs.empty()) continue;
        ++files;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const auto& p = programs[i];
            if (p.Key != c.Key) continue;
            std::string what = std::string(c.File) + " #" + std::to_string(i);
            auto decoder = Decoder(TPDFFontProgram::CFF, p.Data);
            ASSERT_TRUE(decoder) << what;
            EXPECT_EQ(decoder->IsCIDKeyed(), c.CID) << what;
            std::string path = TempFile("cff" + std::to_string(i), p.Data);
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
            auto decoder = Decoder(TPDFFontProgram::Type1, p.Data, p.L1, p.L2, p.L3);
            ASSERT_TRUE(decoder) << what;
            ++fonts;
            std::string path = TempFile("t1_" + std::to_string(i), p.Data);
            CompareWithOracle(*decoder, "t1", path, what);
            std::filesystem::remove(path);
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
