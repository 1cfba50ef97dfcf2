// Files by wide name: the stand-in for the system's wide-name file streams.
// Linux file names are UTF-8 bytes; wide names are converted here and nowhere else.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

std::string WideToFileName(const TPDFWide& name);

// Reads a whole regular file. Directories, FIFOs and devices are refused (no hang).
bool ReadWholeFile(const TPDFWide& name, std::string& out, std::string* error = nullptr);
bool ReadWholeFileUtf8(const std::string& name, std::string& out, std::string* error = nullptr);

// Writes to a temporary name in the target folder and renames it over the final name
// only when complete: a failure never leaves a truncated file.
bool WriteFileAtomically(const TPDFWide& name, std::string_view data, std::string* error = nullptr);
bool WriteFileAtomicallyUtf8(const std::string& name, std::string_view data, std::string* error = nullptr);

// The same, written piece by piece: bytes go to a temporary name in the target folder, and
// Commit renames it over the final name. Freed (or failing) before Commit, the temporary file
// is removed and the final name never touched.
class TPDFAtomicFile {
public:
    TPDFAtomicFile() = default;
    ~TPDFAtomicFile();
    TPDFAtomicFile(const TPDFAtomicFile&) = delete;
    TPDFAtomicFile& operator=(const TPDFAtomicFile&) = delete;

    bool Open(const TPDFWide& name, std::string* error = nullptr);
    bool OpenUtf8(const std::string& name, std::string* error = nullptr);
    // A hint that about bytes will be written: the disk space is taken now. On ext4 a file
    // renamed over another is flushed to disk in the rename unless its blocks are already
    // taken, which made writing over the previous render of a page several times slower.
    // Failure changes nothing (the file's size stays what is written).
    void Reserve(std::uint64_t bytes);
    // False once a write failed (the reason in Error); later writes do nothing.
    bool Write(std::string_view data);
    bool Commit(std::string* error = nullptr);
    const std::string& Error() const { return FError; }

private:
    void Discard();

    int FFd = -1;
    std::string FName;
    std::string FTemporary;
    std::string FError;
};

// Asks for huge pages for the whole 2 MiB blocks inside a large buffer not yet written: its
// first write then takes a few page faults instead of one per 4 KiB. A hint; nothing changes
// where the system has no such pages.
void AdviseHugePages(void* data, std::size_t bytes);

bool FileExists(const TPDFWide& name);
// True for an existing regular file (after symbolic links); false for directories, FIFOs, devices.
bool IsRegularFile(const TPDFWide& name);

} // namespace corvane
