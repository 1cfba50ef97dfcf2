/*
 * Checks the two metafile writers. The first test looks for the expected header bytes and for an
 * empty result when the picture is bad. The second test hands each metafile to an outside
 * converter (emf2svg-conv or wmf2svg) and decodes the image in the SVG it writes back to the same
 * 30 x 20 pixels. Pixels builds the test picture with rows padded past the pixel bytes.
 * EmbeddedPicture takes the first data URI out of the SVG. The converter test skips only when no
 * converter at all is installed.
 */
#include "output/VarnelPDFLibraryMetafile.h"
#include "output/VarnelPDFLibraryPNG.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A 30 x 20 picture: left half red, right half blue, a green 4 x 3 mark in the top-left corner
// (a picture turned over or mirrored does not look the same).
std::vector<std::uint8_t> Pixels(int w, int h, std::size_t stride) {
    // Row y starts at byte stride * y. With stride 92 and width 30, each row holds 90 pixel bytes
    // followed by 2 padding bytes that stay zero.
    std::vector<std::uint8_t> px(stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[stride * y + 3 * x];
            // Bytes run blue, green, red. Here p[1] is green for the mark, p[2] is red for the
            // left half and p[0] is blue for the right half, which matches the colours the
            // converter test expects.
            if (x < 4 && y < 3) {
                p[1] = 255;
            } else if (x < w / 2) {
                p[2] = 255;
            } else {
                p[0] = 255;
            }
        }
    return px;
}

std::filesystem::path TempFile(const std::string& name) {
    // The process id in the name keeps runs that happen at the same time from sharing files.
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
    // A frame 40000 wide makes the WMF writer return an empty string, and a null pixel pointer
    // does the same for the EMF writer.
    pic.FrameWidth = 40000;
    EXPECT_TRUE(WriteWindowsMetafile(pic).empty());
    pic.Pixels = nullptr;
    EXPECT_TRUE(WriteEnhancedMetafile(pic).empty());
}

namespace {

// The picture another program finds in our metafile: the first image embedded in the SVG
// that emf2svg or wmf2svg writes (a PNG or BMP data URI), decoded.
bool EmbeddedPicture(const std::string& svg, TPDFBitmap& out, std::string& why) {
    const std::size_t uri = svg.find("data:image/");
    if (uri == std::string::npos) {
        why = "no embedded image";
        return false;
    }
    // "base64," is 7 characters long, so decoding starts at comma + 7.
    const std::size_t comma = svg.find("base64,", uri);
    if (comma == std::string::npos) {
        why = "image not in base64";
        return false;
    }
    // Each character adds 6 bits, and a byte comes out whenever 8 or more are waiting. For example
    // "QUJD" (16, 20, 9, 3) decodes to "ABC". '=' and whitespace are skipped, and any other
    // character, such as the closing quote, ends the data.
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (std::size_t i = comma + 7; i < svg.size(); ++i) {
        const char c = svg[i];
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
        else break;
        // Older bits shift off the top of the unsigned value. This does no harm, because only the
        // low count bits are still waiting to be emitted.
        bits = (bits << 6) | static_cast<unsigned>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // The type is the text between "data:image/" (11 characters) and "base64,", for example
    // "png;". A rfind(..., 0) == 0 check is a prefix test.
    const std::string type = svg.substr(uri + 11, comma - uri - 11);
    if (type.rfind("png", 0) == 0) {
        TPNGReader png;
        if (png.ReadFromStream(bytes) && png.MakeBitmap(out)) return true;
        why = "the PNG does not decode";
        return false;
    }
    if (type.rfind("bmp", 0) == 0 && TPDFBitmap::LoadFromBMP(bytes, out, &why)) return true;
    // Any other type is reported by its first 10 characters.
    why = "image type " + type.substr(0, 10);
    return false;
}

} // namespace

// emf2svg and wmf2svg find the picture we put in, pixel for pixel.
TEST(Metafile, OtherProgramsReadThePicture) {
    auto px = Pixels(30, 20, 92);
    TMetafilePicture pic{px.data(), 30, 20, 92, 30, 20, 72};
    // Each row pairs a converter with the writer that feeds it and a function that builds its
    // command line from the input and output paths.
    struct Reader {
        const char* tool;
        std::string (*write)(const TMetafilePicture&);
        std::vector<std::string> (*argv)(const std::string& in, const std::string& out);
    } readers[] = {
        {"emf2svg-conv", WriteEnhancedMetafile,
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{"emf2svg-conv", "-i", in, "-o", out};
         }},
        {"wmf2svg", WriteWindowsMetafile,
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{"wmf2svg", "--inline", "-o", out, in};
         }},
    };
    // This counts only the converters whose SVG gave back a decodable picture.
    int ran = 0;
    for (const auto& r : readers) {
        if (!ToolAvailable(r.tool)) continue;
        auto mf = TempFile(std::string(r.tool) + ".mf"), svg = TempFile(std::string(r.tool) + ".svg");
        ASSERT_TRUE(WriteFileAtomicallyUtf8(mf.string(), r.write(pic)));
        EXPECT_EQ(RunTool(r.argv(mf.string(), svg.string())).ExitCode, 0) << r.tool;
        std::string text;
        ASSERT_TRUE(ReadWholeFileUtf8(svg.string(), text)) << r.tool;
        // Both temporary files are removed as soon as the SVG is read, before the pixel checks
        // that may end the test early.
        std::filesystem::remove(mf);
        std::filesystem::remove(svg);
        TPDFBitmap got;
        std::string why;
        ASSERT_TRUE(EmbeddedPicture(text, got, why)) << r.tool << ": " << why << "\n" << text.substr(0, 400);
        ++ran;
        ASSERT_EQ(got.Width(), 30) << r.tool;
        ASSERT_EQ(got.Height(), 20) << r.tool;
        int wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                if (got.PixelRGB(x, y) != (x < 4 && y < 3 ? 0x00FF00u : x < 15 ? 0x0000FFu : 0xFF0000u)) ++wrong;
        EXPECT_EQ(wrong, 0) << r.tool << ": top left " << std::hex << got.PixelRGB(0, 0) << ", bottom right "
                            << got.PixelRGB(29, 19);
    }
    // The test is reported as skipped only when no converter ran at all.
    if (ran == 0) GTEST_SKIP() << "neither emf2svg-conv nor wmf2svg is installed";
}
