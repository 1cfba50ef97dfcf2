// Every corpus file's first pages through ScanPageText (the direct-access road): no crash or
// hang, a known code, and code 0 for every file the peers open cleanly. The words themselves
// are compared with pdftotext by bench/compare_text words.
#include "VarnelPDFLibrary1111.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;

namespace {

struct TTextFile {
    std::string Name;
    std::string Opens;    // "ok", or the peers' troubles with the file
    std::string Password; // the user password, empty when none or unknown
};

void PrintTo(const TTextFile& f, std::ostream* os) {
    *os << f.Name;
}

std::vector<TTextFile> ReadManifest() {
    std::vector<TTextFile> files;
    std::ifstream in(std::string(CORVANE_CORPUS_DIR) + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::string col;
        std::istringstream ls(line);
        while (std::getline(ls, col, '\t')) cols.push_back(col);
        if (cols.empty() || cols[0].empty()) continue;
        cols.resize(std::max<std::size_t>(cols.size(), 11));
        TTextFile f;
        f.Name = cols[0];
        f.Opens = cols[9];
        f.Password = cols[7] == "(empty)" || cols[7] == "(unknown)" ? "" : cols[7];
        files.push_back(f);
    }
    return files;
}

class CorpusText : public ::testing::TestWithParam<TTextFile> {};

} // namespace

TEST_P(CorpusText, FirstPagesReadDirectly) {
    const TTextFile& file = GetParam();
    TVarnelPDFLibrary1111 pdf;
    const TPDFWide path = Utf8ToWide(std::string(CORVANE_CORPUS_DIR) + "/" + file.Name);
    const TPDFWide password = Utf8ToWide(file.Password);
    const int count = pdf.ScanPageCount(path, password);
    const std::int32_t code = pdf.TakeErrorCode();
    EXPECT_TRUE(code == 0 || code == 401 || code == 404 || code == 409) << code;
    if (file.Opens == "ok") {
        EXPECT_EQ(code, 0);
    }
    if (code != 0) return;
    EXPECT_GE(count, 0);
    int given = pdf.ScanPagesText(path, password, 8, 1, 2, [](int, const TPDFWide&) {});
    EXPECT_EQ(pdf.TakeErrorCode(), 0);
    if (file.Opens == "ok" && count > 0) {
        EXPECT_EQ(given, std::min(count, 2));
    }
}

std::string TestName(const ::testing::TestParamInfo<TTextFile>& info) {
    std::string name;
    for (char c : info.param.Name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusText, ::testing::ValuesIn(ReadManifest()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusText);
