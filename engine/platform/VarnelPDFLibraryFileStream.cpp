/*
 * Reads a regular file, or a byte string held in memory, by position. ReadAt does positioned reads
 * clamped to the size taken at open. View maps the file once and keeps reusing that mapping. Close
 * resets every field and runs before each open and in the destructor, so one object can be
 * reopened freely.
 */
#include "platform/VarnelPDFLibraryFileStream.h"

#include "platform/VarnelPDFLibraryPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

TNorraPDFWideFileStream::~TNorraPDFWideFileStream() {
    Close();
}

void TNorraPDFWideFileStream::Close() {
    // munmap needs the mapped length, so FSize is cleared only after unmapping.
    if (FMap) munmap(FMap, static_cast<std::size_t>(FSize));
    FMap = nullptr;
    FMapTried = false;
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
    FBytes.clear();
    FInMemory = false;
    FOpen = false;
    FSize = 0;
}

bool TNorraPDFWideFileStream::Open(const TPDFWide& name, std::string* error) {
    return OpenUtf8(WideToFileName(name), error);
}

bool TNorraPDFWideFileStream::OpenUtf8(const std::string& name, std::string* error) {
    Close();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Anything but a regular file is refused and its descriptor closed, so a failed open leaves
    // the stream closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file";
        ::close(fd);
        return false;
    }
    FHandle = fd;
    FSize = static_cast<std::int64_t>(st.st_size);
    FOpen = true;
    return true;
}

void TNorraPDFWideFileStream::OpenBytes(std::string bytes) {
    Close();
    FBytes = std::move(bytes);
    FSize = static_cast<std::int64_t>(FBytes.size());
    FInMemory = true;
    FOpen = true;
}

std::string TNorraPDFWideFileStream::ReadAt(std::int64_t offset, std::int64_t count) const {
    if (!FOpen || offset < 0 || count <= 0 || offset >= FSize) return {};
    // The count is clamped to the bytes left: with FSize 100, offset 90 and count 50, only 10
    // bytes are read.
    const std::int64_t n = std::min(count, FSize - offset);
    if (FInMemory) return FBytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::pread(FHandle, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        // Interrupted reads are retried. End of file or an error stops the loop and the bytes read
        // so far are returned, so a file that shrank reads short.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
}

std::string_view TNorraPDFWideFileStream::View() {
    if (!FOpen || FSize <= 0) return {};
    if (FInMemory) return FBytes;
    // The mapping is tried once per open; a failure is remembered, and View keeps returning empty
    // until the file is reopened.
    if (!FMapTried) {
        FMapTried = true;
        void* p = ::mmap(nullptr, static_cast<std::size_t>(FSize), PROT_READ, MAP_PRIVATE, FHandle, 0);
        FMap = p == MAP_FAILED ? nullptr : p;
    }
    return FMap ? std::string_view(static_cast<const char*>(FMap), static_cast<std::size_t>(FSize))
                : std::string_view();
}

} // namespace corvane
