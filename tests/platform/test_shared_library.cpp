// Libraries loaded on first use: a missing library or function gives a message that names it,
// the same on every later call, and never a crash.
#include "platform/VarnelPDFLibrarySharedLibrary.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using TDeflateBound = unsigned long (*)(void*, unsigned long);

} // namespace

// compressBound of libz serves as a function that every zlib install exports.
TEST(SharedLibrary, LoadsAndResolvesOnce) {
    TPDFSharedLibrary library("libz.so.1", "Compression");
    int calls = 0;
    TDeflateBound bound = nullptr;
    // The resolver counts its runs; Bind stores the found address in bound and reports success.
    auto resolve = [&](TPDFSharedLibrary& l) {
        ++calls;
        return l.Bind(bound, "compressBound");
    };
    std::string error;
    EXPECT_TRUE(library.Load(resolve, &error)) << error;
    // A second Load on a loaded library must not run the resolver again, so calls stays 1.
    EXPECT_TRUE(library.Load(resolve, &error));
    EXPECT_EQ(1, calls);
    ASSERT_NE(nullptr, bound);
}

TEST(SharedLibrary, MissingLibraryOrFunctionIsNamedEveryTime) {
    // First a library that cannot be found, then a found library lacking the function; Named is
    // what the message must contain.
    struct {
        const char* Soname;
        const char* Function;
        const char* Named;
    } cases[] = {{"libcorvane-not-installed.so.9", "anything", "libcorvane-not-installed.so.9"},
                 {"libz.so.1", "corvaneNoSuchFunction", "corvaneNoSuchFunction"}};
    for (const auto& c : cases) {
        TPDFSharedLibrary library(c.Soname, "The test library");
        void (*function)() = nullptr;
        auto resolve = [&](TPDFSharedLibrary& l) { return l.Bind(function, c.Function); };
        // Two attempts check that a later call fails with the same named message instead of
        // crashing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string error;
            EXPECT_FALSE(library.Load(resolve, &error));
            EXPECT_NE(std::string::npos, error.find("The test library is not available")) << error;
            EXPECT_NE(std::string::npos, error.find(c.Named)) << error;
        }
    }
}
