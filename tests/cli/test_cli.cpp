// The corvane command as people and scripts use it: exit codes, what it prints, the files it
// writes and their sizes, and one-line errors.
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace corvane;
using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

std::string Corvane() { return std::string(CORVANE_BIN_DIR) + "/corvane"; }

// Two pages: 200 x 100 points, and 100 x 50 points turned a quarter.
std::string TwoPageFile() {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 5 0 R >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Rotate 90 /Contents 5 0 R >>");
    b.Set(5, TPdfBuilder::Stream("", "1 0 0 rg 10 10 30 30 re f"));
    b.Set(6, "<< /Title (Two pages) >>");
    return b.BuildTable("/Info 6 0 R");
}

struct TRun {
    int Exit = -1;
    std::string Out, Err;
};

TRun RunCorvane(const TTempDir& dir, const std::vector<std::string>& args) {
    const std::string err = dir / "stderr.txt";
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\" 2>\"$0/stderr.txt\"", dir.Path().string(),
                                     Corvane()};
    argv.insert(argv.end(), args.begin(), args.end());
    TRun r;
    const TToolResult t = RunTool(argv, false, 120);
    r.Exit = t.ExitCode;
    r.Out = t.Output;
    ReadWholeFileUtf8(err, r.Err);
    fs::remove(err);
    return r;
}

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// A 24-bit BMP of w x h pixels: headers, then rows padded to 4 bytes.
std::uintmax_t BmpSize(int w, int h) { return 54 + static_cast<std::uintmax_t>((w * 3 + 3) / 4 * 4) * h; }

} // namespace

TEST(Cli, Invocations) {
    if (!fs::exists(Corvane())) GTEST_SKIP() << "corvane is not built at " << Corvane();
    TTempDir dir("cli");
    const std::string pdf = dir / "two.pdf";
    ASSERT_TRUE(WriteFileAtomicallyUtf8(pdf, TwoPageFile()));
    const std::string objects = dir / "objects.txt";
    ASSERT_TRUE(WriteFileAtomicallyUtf8(objects, "<< /A [1 2.5 (x\\)y)] /B true >> [/N null]"));
    // A header and a catalog, no pages, no cross-reference table or trailer: it does not load.
    const std::string damaged = dir / "damaged.pdf";
    ASSERT_TRUE(WriteFileAtomicallyUtf8(damaged, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"));
    const std::string encrypted = CorpusDir() + "/gen__enc_aes_256_R6__pdflatex-image.pdf";
    const bool haveEncrypted = fs::exists(encrypted);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> out;                              // in standard output
        std::string err;                                           // in the one line of standard error ("" none)
        std::vector<std::pair<std::string, std::uintmax_t>> files; // written, with their sizes (0: not empty)
        bool needsCorpus = false;
    } cases[] = {
        {"help", {"--help"}, 0, {"Usage: corvane COMMAND", "render", "info", "show", "parse"}, "", {}},
        {"render help", {"render", "--help"}, 0, {"Usage: corvane render FILE"}, "", {}},
        {"show help", {"show", "--help"}, 0, {"Usage: corvane show FILE OBJ"}, "", {}},
        {"render both pages", {"render", pdf, "--resolution", "72", "--output", "page%p.bmp"}, 0, {}, "",
         {{"page1.bmp", BmpSize(200, 100)}, {"page2.bmp", BmpSize(50, 100)}}},
        {"render one page as PNG", {"render", pdf, "--pages", "2", "--resolution", "144", "--format", "png",
                                    "--output", "p.png"}, 0, {}, "", {{"p2.png", 0}}},
        {"render by the file's name", {"render", pdf, "--pages", "1", "--resolution", "36"}, 0, {}, "",
         {{"two1.bmp", BmpSize(100, 50)}}},
        {"info", {"info", pdf}, 0, {"Title       : Two pages", "Total Page  : 2", "Page Size   : 2.78 x 1.39 in"}, "",
         {}},
        {"show an object", {"show", pdf, "3"}, 0, {"/Type /Page", "/MediaBox [ 0 0 200 100 ]"}, "", {}},
        {"show the trailer", {"show", pdf, "trailer"}, 0, {"/Root 1 0 R", "/Info 6 0 R"}, "", {}},
        {"parse", {"parse", objects}, 0, {"/A [ 1 2.5 (x\\)y) ]", "/B true", "[ /N null ]"}, "", {}},
        {"unknown command", {"bogus"}, 2, {}, "unknown command 'bogus'", {}},
        {"no file", {"render"}, 2, {}, "", {}},
        {"bad resolution", {"render", pdf, "--resolution", "abc"}, 2, {}, "--resolution", {}},
        {"missing file", {"info", dir / "none.pdf"}, 1, {}, "401", {}},
        {"missing file to render", {"render", dir / "none.pdf", "--output", "x.bmp"}, 1, {}, "401", {}},
        // Text of a file that does not load fails as its render does, not as empty text.
        {"text of a file that does not load", {"text", damaged}, 1, {}, "401 (missing or not readable as PDF)", {}},
        {"render of a file that does not load", {"render", damaged, "--output", "d.bmp"}, 1, {},
         "401 (missing or not readable as PDF)", {}},
        {"wrong password", {"info", encrypted, "--password", "nope"}, 1, {}, "404", {}, true},
        {"right password", {"info", encrypted, "--password", "u-r6"}, 0, {"Encryption  : 256-bit"}, "", {}, true},
        {"render with the password", {"render", encrypted, "--password", "u-r6", "--resolution", "10", "--output",
                                      "enc.bmp"}, 0, {}, "", {{"enc1.bmp", BmpSize(83, 117)}}, true},
        {"missing object", {"show", pdf, "99"}, 1, {}, "not found", {}},
    };
    int ran = 0;
    for (const auto& c : cases) {
        if (c.needsCorpus && !haveEncrypted) continue;
        const TRun r = RunCorvane(dir, c.args);
        ++ran;
        EXPECT_EQ(r.Exit, c.exit) << c.what << "\n" << r.Out << r.Err;
        for (const auto& text : c.out) EXPECT_NE(r.Out.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.Out;
        if (c.exit == 0) {
            EXPECT_EQ(r.Err, "") << c.what;
        } else if (c.exit == 1) {
            // Failures are one line naming the command; usage text is for bad arguments only.
            EXPECT_EQ(Lines(r.Err), 1) << c.what << ": " << r.Err;
            EXPECT_EQ(r.Err.rfind("corvane", 0), 0u) << c.what << ": " << r.Err;
            EXPECT_EQ(r.Out, "") << c.what;
        }
        if (!c.err.empty()) {
            EXPECT_NE(r.Err.find(c.err), std::string::npos) << c.what << ": " << r.Err;
        }
        for (const auto& [name, size] : c.files) {
            const fs::path file = dir.Path() / name;
            ASSERT_TRUE(fs::exists(file)) << c.what << ": " << name << " not written";
            if (size) {
                EXPECT_EQ(fs::file_size(file), size) << c.what << ": " << name;
            } else {
                EXPECT_GT(fs::file_size(file), 0u) << c.what << ": " << name;
            }
            fs::remove(file);
        }
    }
    EXPECT_GE(ran, 16);
    // Nothing but what the cases named was written; a failed render leaves no file behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"damaged.pdf", "objects.txt", "two.pdf"}));
}

// Libraries only a few documents need are loaded when first used: a plain render must not pay
// for loading and relocating them. The loader's own trace shows what a process opened.
TEST(Cli, PlainRenderLoadsNoEncryptionLibrary) {
    if (!fs::exists(Corvane())) GTEST_SKIP() << "corvane is not built at " << Corvane();
    TTempDir dir("cli-libs");
    const std::string pdf = dir / "two.pdf";
    ASSERT_TRUE(WriteFileAtomicallyUtf8(pdf, TwoPageFile()));
    const std::string encrypted = CorpusDir() + "/gen__enc_aes_256_R6__pdflatex-image.pdf";
    auto opened = [&](const std::string& file, std::vector<std::string> extra) {
        std::vector<std::string> argv = {"env", "LD_DEBUG=libs", Corvane(), "render", file, "--resolution", "10",
                                         "--output", dir / "x%p.bmp"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunTool(argv, true, 120);
    };
    const TToolResult plain = opened(pdf, {});
    EXPECT_EQ(plain.ExitCode, 0);
    EXPECT_NE(plain.Output.find("libcairo"), std::string::npos) << "the loader's trace is not there";
    for (const char* lib : {"libcrypto", "libtiff", "libcups"})
        EXPECT_EQ(plain.Output.find(lib), std::string::npos) << lib << " loaded for an unencrypted page";
    if (!fs::exists(encrypted)) return;
    const TToolResult aes = opened(encrypted, {"--password", "u-r6"});
    EXPECT_EQ(aes.ExitCode, 0);
    EXPECT_NE(aes.Output.find("libcrypto"), std::string::npos) << "an AES document decrypts without it?";
}
