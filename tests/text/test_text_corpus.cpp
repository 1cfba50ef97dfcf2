// Every corpus file's first pages through ScanPageText (the direct-access road): no crash or
// hang, a known code, and code 0 for every file the peers open cleanly. The words themselves
// are compared with pdftotext by bench/compare_text words.
#include "VarnelPDFLibrary1111.h"
#include "support/Corpus.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using TTextFile = corvane::testing::TCorpusFile;

std::vector<TTextFile> ReadManifest() { return corvane::testing::ReadCorpusManifest(); }

class CorpusText : public ::testing::TestWithParam<TTextFile> {};

} // namespace

TEST_P(CorpusText, FirstPagesReadDirectly) {
    const TTextFile& file = GetParam();
    TVarnelPDFLibrary1111 pdf;
    const TPDFWide path = Utf8ToWide(file.Path);
    const TPDFWide password = Utf8ToWide(file.Password());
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

// Without a manifest the suite above has no test at all: that must not pass.
TEST(CorpusTextManifest, ListsTheCorpus) {
    EXPECT_GE(ReadManifest().size(), corvane::testing::kCorpusMinimumFiles)
        << "no corpus manifest at " << corvane::testing::CorpusDir();
}
