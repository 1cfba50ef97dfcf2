#include "output/VarnelPDFLibraryMetafile.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A 30 x 20 picture: left half red, right half blue.
std::vector<std::uint8_t> Pixels(int w, int h, std::size_t stride) {
    std::vector<std::uint8_t> px(stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[stride * y + 3 * x];
            if (x < w / 2) {
                p[2] = 255;
            } else {
                p[0] = 255;
            }
        }
    return px;
}

std::filesystem::path TempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("corvane-mf-" + std::to_string(::getpid()) + "-" + name);
}

} // namespace

TEST(Metafile, SizesAndRefusals) {
    auto px = Pixels(30, 20, 92);
    TMetafilePicture pic{px.data(), 30, 20, 92, 30, 20, 72};
    std::string wmf = WriteWindowsMetafile(pic);
    std::string emf = WriteEnhancedMetafile(pic);
    ASSERT_GT(wmf.size(), 100u);
    ASSERT_GT(emf.size(), 100u);
    EXPECT_EQ(wmf.substr(0, 4), std::string("\xD7\xCD\xC6\x9A", 4));
    EXPECT_EQ(emf.substr(40, 4), " EMF");
    EXPECT_EQ(emf.size() % 4, 0u);
    pic.FrameWidth = 40000;
    EXPECT_TRUE(WriteWindowsMetafile(pic).empty());
    pic.Pixels = nullptr;
    EXPECT_TRUE(WriteEnhancedMetafile(pic).empty());
}

TEST(Metafile, OtherProgramsReadThePicture) {
    auto px = Pixels(30, 20, 92);
    TMetafilePicture pic{px.data(), 30, 20, 92, 30, 20, 72};
    bool ran = false;
    if (ToolAvailable("emf2svg-conv")) {
        auto emf = TempFile("p.emf"), svg = TempFile("p.svg");
        ASSERT_TRUE(WriteFileAtomicallyUtf8(emf.string(), WriteEnhancedMetafile(pic)));
        auto r = RunTool({"emf2svg-conv", "-i", emf.string(), "-o", svg.string()});
        EXPECT_EQ(r.ExitCode, 0);
        std::string text;
        ASSERT_TRUE(ReadWholeFileUtf8(svg.string(), text));
        EXPECT_NE(text.find("<image"), std::string::npos) << text.substr(0, 400);
        std::filesystem::remove(emf);
        std::filesystem::remove(svg);
        ran = true;
    }
    if (ToolAvailable("wmf2svg")) {
        auto wmf = TempFile("p.wmf"), svg = TempFile("w.svg");
        ASSERT_TRUE(WriteFileAtomicallyUtf8(wmf.string(), WriteWindowsMetafile(pic)));
        auto r = RunTool({"wmf2svg", "-o", svg.string(), wmf.string()});
        EXPECT_EQ(r.ExitCode, 0);
        std::string text;
        ASSERT_TRUE(ReadWholeFileUtf8(svg.string(), text));
        EXPECT_NE(text.find("image"), std::string::npos) << text.substr(0, 400);
        std::filesystem::remove(wmf);
        std::filesystem::remove(svg);
        ran = true;
    }
    if (!ran) GTEST_SKIP() << "no metafile reader installed";
}
