#include "colour/VarnelPDFLibraryICC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

using namespace corvane;

namespace {

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}

std::uint32_t Fixed(double v) {
    return std::uint32_t(std::int32_t(std::lround(v * 65536)));
}

// A display RGB profile with sRGB's colorants and one gamma for all three curves.
std::string GammaProfile(double gamma) {
    struct TTag {
        const char* Sig;
        std::string Data;
    };
    auto xyz = [](double x, double y, double z) {
        std::string d(20, '\0');
        d.replace(0, 4, "XYZ ");
        Put32(d, 8, Fixed(x));
        Put32(d, 12, Fixed(y));
        Put32(d, 16, Fixed(z));
        return d;
    };
    std::string curve(16, '\0');
    curve.replace(0, 4, "curv");
    Put32(curve, 8, 1);
    const unsigned g = unsigned(std::lround(gamma * 256));
    curve[12] = char(g >> 8);
    curve[13] = char(g);
    const TTag tags[] = {{"wtpt", xyz(0.9642, 1.0, 0.8249)},  {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
                         {"gXYZ", xyz(0.3851, 0.7169, 0.0971)}, {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
                         {"rTRC", curve},                        {"gTRC", curve},
                         {"bTRC", curve}};
    const std::size_t count = std::size(tags);
    std::string p(128 + 4 + 12 * count, '\0');
    Put32(p, 8, 0x02100000);
    p.replace(12, 4, "mntr");
    p.replace(16, 4, "RGB ");
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    Put32(p, 68, Fixed(0.9642));
    Put32(p, 72, Fixed(1.0));
    Put32(p, 76, Fixed(0.8249));
    Put32(p, 128, std::uint32_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        p.replace(132 + 12 * i, 4, tags[i].Sig);
        Put32(p, 136 + 12 * i, std::uint32_t(p.size()));
        Put32(p, 140 + 12 * i, std::uint32_t(tags[i].Data.size()));
        p += tags[i].Data;
    }
    Put32(p, 0, std::uint32_t(p.size()));
    return p;
}

// B, G, R of one mid-gray pixel after the profile.
std::string Converted(const std::string& profile) {
    TPDFBitmap b;
    b.SetSize(1, 1, 24);
    std::uint8_t* px = b.ScanLine(0);
    px[0] = px[1] = px[2] = 100;
    EXPECT_TRUE(ApplyRGBProfile(profile, b));
    return std::string(reinterpret_cast<const char*>(b.ScanLine(0)), 3);
}

} // namespace

// Transforms are kept per profile: profiles of one length must not share one, and a profile
// used again converts as it did the first time.
TEST(ICCProfile, KeptTransformsFollowTheProfileBytes) {
    const std::string linear = GammaProfile(1.0), gamma22 = GammaProfile(2.2), gamma18 = GammaProfile(1.8);
    ASSERT_EQ(linear.size(), gamma22.size());
    const std::string a = Converted(linear);
    const std::string b = Converted(gamma22);
    const std::string c = Converted(gamma18);
    EXPECT_GT(std::uint8_t(a[0]), 150); // linear 100/255 is light in sRGB
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(Converted(linear), a);
    EXPECT_EQ(Converted(gamma22), b);
}
