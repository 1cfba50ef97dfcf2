// The page agreement measure of the tests for scripts: does our drawing of a page (BMP, PGM
// or PPM) agree with any of the peers' drawings of it?
// Usage: page_agreement OURS REFERENCE... ; exit 0 when it agrees with one, 1 when not, 2 on
// an unreadable image. Prints one line: "agrees" or "disagrees", then each reference's figures.
#include "support/Oracles.h"

#include "platform/VarnelPDFLibraryPlatform.h"

#include <cstdio>

using namespace corvane;
using namespace corvane::testing;

namespace {

bool ReadImage(const std::string& path, TGreyImage& out) {
    if (ReadPnm(path, out)) return true;
    std::string bytes;
    TPDFBitmap bitmap;
    if (!ReadWholeFileUtf8(path, bytes) || !TPDFBitmap::LoadFromBMP(bytes, bitmap)) return false;
    out = GreyFromBitmap(bitmap);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: page_agreement OURS REFERENCE...\n");
        return 2;
    }
    TGreyImage ours;
    if (!ReadImage(argv[1], ours)) {
        std::fprintf(stderr, "page_agreement: cannot read %s\n", argv[1]);
        return 2;
    }
    bool agrees = false;
    std::string figures;
    for (int i = 2; i < argc; ++i) {
        TGreyImage theirs;
        if (!ReadImage(argv[i], theirs)) {
            figures += std::string(" | ") + argv[i] + ": unreadable";
            continue;
        }
        const TPageAgreement a = MeasurePageAgreement(ours, theirs);
        agrees = agrees || a.Agrees;
        figures += std::string(" | ") + a.Text();
    }
    std::printf("%s%s\n", agrees ? "agrees" : "disagrees", figures.c_str());
    return agrees ? 0 : 1;
}
