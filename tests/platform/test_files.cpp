// Whole files read into memory: empty, small and several megabytes (read into a buffer asked
// for in huge pages) come back byte for byte; what is no regular file is refused.
#include "platform/VarnelPDFLibraryPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace corvane;

TEST(WholeFile, EverySizeReadsBackExactlyAndAFolderIsRefused) {
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(5000), (std::size_t(6) << 20) + 7}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
        const std::string path = (dir / ("f" + std::to_string(size))).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::string back = "old";
        ASSERT_TRUE(ReadWholeFileUtf8(path, back)) << size;
        EXPECT_EQ(back.size(), size);
        EXPECT_TRUE(back == bytes) << size;
    }
    std::string out, error;
    EXPECT_FALSE(ReadWholeFileUtf8(dir.string(), out, &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}
