/*
 * Reads and writes whole files by name, converting wide names to UTF-8 only through
 * WideToFileName. Reading opens without blocking, accepts only regular files, sizes the buffer
 * from fstat and loops over short reads. Writing goes through TPDFAtomicFile: OpenUtf8 creates a
 * temporary beside the target, Write appends to it, Commit closes it and renames it over the
 * target, and Discard, reached on every failure and in the destructor, closes and unlinks it.
 */
#include "platform/VarnelPDFLibraryPlatform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

std::string WideToFileName(const TPDFWide& name) { return WideToUtf8(name); }

bool ReadWholeFileUtf8(const std::string& name, std::string& out, std::string* error) {
    out.clear();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (name.empty()) return fail("no file name");
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    // fstat checks the descriptor just opened, not the name again, so anything but a regular file
    // is refused before a read could block.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    try {
        out.reserve(static_cast<std::size_t>(st.st_size));
        // Advised while the capacity is still unwritten, so the zero-filling done by resize is the
        // first touch of those pages.
        AdviseHugePages(out.data(), out.capacity()); // a large file is read in few page faults
        out.resize(static_cast<std::size_t>(st.st_size));
    } catch (...) {
        ::close(fd);
        return fail("file too large");
    }
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return fail(std::strerror(errno));
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    // A file that shrank after fstat ends the loop at r == 0, and this trims out to what arrived;
    // bytes appended after fstat are not read.
    out.resize(got);
    ::close(fd);
    return true;
}

void AdviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only whole blocks inside the buffer, so that nothing outside it becomes resident.
    constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
    // Worked: start 0x1F0000 with 5 MiB gives first 0x200000 and end 0x600000 (0x6F0000 rounded
    // down), so 4 MiB are advised; under two blocks there may be no whole block inside.
    if (bytes < 2 * Huge) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1), end = (start + bytes) & ~(Huge - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

bool ReadWholeFile(const TPDFWide& name, std::string& out, std::string* error) {
    return ReadWholeFileUtf8(WideToFileName(name), out, error);
}

TPDFAtomicFile::~TPDFAtomicFile() {
    Discard();
}

void TPDFAtomicFile::Discard() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
    FTemporary.clear();
}

bool TPDFAtomicFile::Open(const TPDFWide& name, std::string* error) {
    return OpenUtf8(WideToFileName(name), error);
}

bool TPDFAtomicFile::OpenUtf8(const std::string& name, std::string* error) {
    Discard();
    FError.clear();
    auto fail = [&](const std::string& why) {
        FError = why;
        if (error) *error = why;
        return false;
    };
    if (name.empty()) return fail("no file name");
    std::string dir = ".";
    auto slash = name.rfind('/');
    // The temporary sits in the target's own directory so that the rename in Commit stays within
    // one file system: "out/page.pdf" gives "out/.page.pdf.tmp" plus eight hex digits, and a bare
    // "x" gives "./.x.tmp" plus the digits.
    if (slash != std::string::npos) dir = slash == 0 ? "/" : name.substr(0, slash);
    std::random_device rd;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string tmp = (dir == "/" ? std::string("/") : dir + "/") + "." + base + suffix;
    // O_EXCL makes the open fail instead of reusing an existing file of that name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(std::strerror(errno));
    FFd = fd;
    FName = name;
    FTemporary = tmp;
    return true;
}

void TPDFAtomicFile::Reserve(std::uint64_t bytes) {
    // Sizes that do not fit the signed off_t passed on are skipped, and a failing fallocate is
    // ignored.
    if (FFd < 0 || bytes == 0 || bytes > static_cast<std::uint64_t>(INT64_MAX)) return;
    // KEEP_SIZE: what is reserved past what gets written never shows as file content.
    (void)::fallocate(FFd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

bool TPDFAtomicFile::Write(std::string_view data) {
    if (FFd < 0) {
        if (FError.empty()) FError = "the file is not open";
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(FFd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            FError = std::strerror(errno);
            // After Discard FFd is -1, so every later Write or Commit fails and keeps this first
            // reason.
            Discard();
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool TPDFAtomicFile::Commit(std::string* error) {
    auto fail = [&](const std::string& why) {
        FError = why;
        if (error) *error = why;
        Discard();
        return false;
    };
    if (FFd < 0) return fail(FError.empty() ? "the file is not open" : FError);
    const int fd = FFd;
    // Cleared before close so that fail's Discard does not close the descriptor again; it still
    // unlinks the temporary.
    FFd = -1;
    if (::close(fd) != 0) return fail(std::strerror(errno));
    if (::rename(FTemporary.c_str(), FName.c_str()) != 0) return fail(std::strerror(errno));
    FTemporary.clear();
    return true;
}

bool WriteFileAtomicallyUtf8(const std::string& name, std::string_view data, std::string* error) {
    TPDFAtomicFile file;
    if (!file.OpenUtf8(name, error)) return false;
    if (!file.Write(data)) {
        // Write reports only through Error(), so its reason is copied here.
        if (error) *error = file.Error();
        return false;
    }
    return file.Commit(error);
}

bool WriteFileAtomically(const TPDFWide& name, std::string_view data, std::string* error) {
    return WriteFileAtomicallyUtf8(WideToFileName(name), data, error);
}

bool FileExists(const TPDFWide& name) {
    struct stat st {};
    // stat follows symbolic links, so a dangling link counts as absent.
    return ::stat(WideToFileName(name).c_str(), &st) == 0;
}

bool IsRegularFile(const TPDFWide& name) {
    struct stat st {};
    return ::stat(WideToFileName(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace corvane
