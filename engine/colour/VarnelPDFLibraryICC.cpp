#include "colour/VarnelPDFLibraryICC.h"

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

namespace {

void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// Owns what lcms2 hands out; frees it on every path.
struct TTransform {
    cmsHPROFILE In = nullptr;
    cmsHPROFILE Out = nullptr;
    cmsHTRANSFORM Transform = nullptr;
    bool Identity = false; // the profile is sRGB's own: converting changes no pixel
    ~TTransform() {
        if (Transform) cmsDeleteTransform(Transform);
        if (In) cmsCloseProfile(In);
        if (Out) cmsCloseProfile(Out);
    }
};

std::string RawTag(cmsHPROFILE profile, cmsTagSignature sig) {
    if (!cmsIsTag(profile, sig)) return {};
    const cmsUInt32Number size = cmsReadRawTag(profile, sig, nullptr, 0);
    if (size == 0 || size > (1u << 20)) return {};
    std::string bytes(size, '\0');
    if (cmsReadRawTag(profile, sig, bytes.data(), size) != size) return {};
    return bytes;
}

// Same type and size, and the fixed-point numbers after the type's 8 bytes equal but for
// at most `allowed` of them one unit in the last place away (counted down).
bool NumbersClose(const std::string& a, const std::string& b, int& allowed) {
    if (a.size() != b.size() || a.size() % 4 != 0 || a.compare(0, 8, b, 0, 8) != 0) return false;
    auto at = [](const std::string& s, std::size_t i) {
        return std::int64_t(std::int32_t(std::uint32_t(std::uint8_t(s[i])) << 24 |
                                         std::uint32_t(std::uint8_t(s[i + 1])) << 16 |
                                         std::uint32_t(std::uint8_t(s[i + 2])) << 8 | std::uint8_t(s[i + 3])));
    };
    for (std::size_t i = 8; i < a.size(); i += 4) {
        const std::int64_t d = at(a, i) - at(b, i);
        if (d == 0) continue;
        if (d < -1 || d > 1 || allowed-- <= 0) return false;
    }
    return true;
}

// A matrix-shaper profile with lcms2's sRGB curves, colorants, white point and adaptation,
// one of these numbers possibly one unit in the last place away (writers embed that profile,
// rounded by one lcms2 version or another): its transform to sRGB leaves every 8-bit colour
// as it is (checked over all 2^24 colours for each such number one unit up and down; two
// numbers off can change some colours), and building it costs more than converting a small
// image.
bool SameAsSRGB(cmsHPROFILE in, cmsHPROFILE srgb) {
    if (!cmsIsMatrixShaper(in) || cmsIsCLUT(in, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) ||
        cmsGetPCS(in) != cmsSigXYZData)
        return false;
    int allowed = 1;
    for (cmsTagSignature sig : {cmsSigMediaWhitePointTag, cmsSigChromaticAdaptationTag, cmsSigRedColorantTag,
                                cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        const std::string ours = RawTag(srgb, sig);
        if (ours.size() < 8 || !NumbersClose(RawTag(in, sig), ours, allowed)) return false;
    }
    for (cmsTagSignature sig : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        const std::string ours = RawTag(srgb, sig);
        if (ours.empty() || RawTag(in, sig) != ours) return false;
    }
    return true;
}

std::shared_ptr<TTransform> CreateTransform(std::string_view profile) {
    auto t = std::make_shared<TTransform>();
    t->In = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!t->In || cmsGetColorSpace(t->In) != cmsSigRgbData) return nullptr;
    t->Out = cmsCreate_sRGBProfile();
    if (!t->Out) return nullptr;
    if (SameAsSRGB(t->In, t->Out)) {
        t->Identity = true;
        return t;
    }
    t->Transform = cmsCreateTransform(t->In, TYPE_BGR_8, t->Out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    if (!t->Transform) return nullptr;
    return t;
}

// Transforms of the last few profiles: a document's images usually share one profile, and
// building a transform costs as much as converting a few hundred thousand pixels. Keyed by
// the profile's bytes (a hash to find, the bytes to be sure); small profiles only.
class TTransformCache {
public:
    std::shared_ptr<TTransform> Find(std::string_view profile) {
        const std::uint64_t hash = Hash(profile);
        {
            std::lock_guard<std::mutex> lock(FMutex);
            for (auto& e : FEntries)
                if (e.Hash == hash && e.Bytes == profile) return e.Transform;
        }
        std::shared_ptr<TTransform> t = CreateTransform(profile);
        if (!t || profile.size() > kMaxProfileBytes) return t;
        std::lock_guard<std::mutex> lock(FMutex);
        if (FEntries.size() >= kMaxEntries) FEntries.erase(FEntries.begin());
        FEntries.push_back({hash, std::string(profile), t});
        return t;
    }

private:
    static constexpr std::size_t kMaxEntries = 8;
    static constexpr std::size_t kMaxProfileBytes = std::size_t(1) << 20;
    struct TEntry {
        std::uint64_t Hash;
        std::string Bytes;
        std::shared_ptr<TTransform> Transform;
    };
    static std::uint64_t Hash(std::string_view s) {
        std::uint64_t h = 14695981039346656037ull; // FNV-1a
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return h ^ s.size();
    }
    std::mutex FMutex;
    std::vector<TEntry> FEntries;
};

TTransformCache& Transforms() {
    static TTransformCache cache;
    return cache;
}

} // namespace

bool ApplyRGBProfile(std::string_view profile, TPDFBitmap& bitmap) {
    if (profile.size() < 128 || profile.size() > (std::size_t(64) << 20) || bitmap.Empty()) return false;
    const int bits = bitmap.BitsPerPixel();
    if (bits != 24 && bits != 1 && bits != 8) return false;
    cmsSetLogErrorHandler(Quiet);
    const std::shared_ptr<TTransform> t = Transforms().Find(profile);
    if (!t) return false;
    if (t->Identity) return true;
    if (bits == 24) {
        for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            cmsDoTransform(t->Transform, row, row, static_cast<cmsUInt32Number>(bitmap.Width()));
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
    cmsDoTransform(t->Transform, bgr.data(), bgr.data(), static_cast<cmsUInt32Number>(bitmap.Palette.size()));
    for (std::size_t i = 0; i < bitmap.Palette.size(); ++i)
        bitmap.Palette[i] = bgr[3 * i + 2] | (std::uint32_t(bgr[3 * i + 1]) << 8) | (std::uint32_t(bgr[3 * i]) << 16);
    return true;
}

} // namespace corvane
