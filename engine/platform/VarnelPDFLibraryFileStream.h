// A read-only file stream opened by wide name: the direct-access reader's view of a file
// on disk. The file is never read into memory as a whole: ReadAt reads the bytes asked for
// (one positioned read), and View maps the file read-only so that a scan touches only the
// pages it looks at.
//
// Contract: only regular files open (directories, FIFOs and devices are refused, so nothing
// blocks). Reads are clamped to the file; a read past the end gives fewer or no bytes. A file
// that shrinks while it is open reads short, never beyond its end through ReadAt; View must not
// be used on files that other programs truncate while they are open.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class TNorraPDFWideFileStream {
public:
    TNorraPDFWideFileStream() = default;
    ~TNorraPDFWideFileStream();
    TNorraPDFWideFileStream(const TNorraPDFWideFileStream&) = delete;
    TNorraPDFWideFileStream& operator=(const TNorraPDFWideFileStream&) = delete;

    // Opens name read-only (others may read it too). False with a reason in error.
    bool Open(const TPDFWide& name, std::string* error = nullptr);
    bool OpenUtf8(const std::string& name, std::string* error = nullptr);
    // A stream over bytes held in memory (tests, fuzzing).
    void OpenBytes(std::string bytes);
    void Close();

    bool IsOpen() const { return FOpen; }
    std::int64_t Size() const { return FSize; }
    // count bytes from offset, clamped to the file.
    std::string ReadAt(std::int64_t offset, std::int64_t count) const;
    // The whole file as one read-only view (mapped on first use); empty when it cannot be.
    std::string_view View();

private:
    bool FOpen = false;
    int FHandle = -1;
    std::int64_t FSize = 0;
    std::string FBytes; // OpenBytes
    bool FInMemory = false;
    void* FMap = nullptr;
    bool FMapTried = false;
};

} // namespace corvane
