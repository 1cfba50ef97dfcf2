#include "colour/VarnelPDFLibraryICC.h"

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace corvane {

namespace {

void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// Owns what lcms2 hands out; frees it on every path.
struct TTransform {
    cmsHPROFILE In = nullptr;
    cmsHPROFILE Out = nullptr;
    cmsHTRANSFORM Transform = nullptr;
    ~TTransform() {
        if (Transform) cmsDeleteTransform(Transform);
        if (In) cmsCloseProfile(In);
        if (Out) cmsCloseProfile(Out);
    }
};

} // namespace

bool ApplyRGBProfile(std::string_view profile, TPDFBitmap& bitmap) {
    if (profile.size() < 128 || profile.size() > (std::size_t(64) << 20) || bitmap.Empty()) return false;
    const int bits = bitmap.BitsPerPixel();
    if (bits != 24 && bits != 1 && bits != 8) return false;
    cmsSetLogErrorHandler(Quiet);
    TTransform t;
    t.In = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!t.In || cmsGetColorSpace(t.In) != cmsSigRgbData) return false;
    t.Out = cmsCreate_sRGBProfile();
    if (!t.Out) return false;
    t.Transform = cmsCreateTransform(t.In, TYPE_BGR_8, t.Out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    if (!t.Transform) return false;
    if (bits == 24) {
        for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            cmsDoTransform(t.Transform, row, row, static_cast<cmsUInt32Number>(bitmap.Width()));
        }
        return true;
    }
    // Palette entries are 0x00BBGGRR.
    std::vector<std::uint8_t> bgr(bitmap.Palette.size() * 3);
    for (std::size_t i = 0; i < bitmap.Palette.size(); ++i) {
        const std::uint32_t c = bitmap.Palette[i];
        bgr[3 * i] = std::uint8_t(c >> 16);
        bgr[3 * i + 1] = std::uint8_t(c >> 8);
        bgr[3 * i + 2] = std::uint8_t(c);
    }
    cmsDoTransform(t.Transform, bgr.data(), bgr.data(), static_cast<cmsUInt32Number>(bitmap.Palette.size()));
    for (std::size_t i = 0; i < bitmap.Palette.size(); ++i)
        bitmap.Palette[i] = bgr[3 * i + 2] | (std::uint32_t(bgr[3 * i + 1]) << 8) | (std::uint32_t(bgr[3 * i]) << 16);
    return true;
}

} // namespace corvane
