// Files by wide name: the stand-in for the system's wide-name file streams.
// Linux file names are UTF-8 bytes; wide names are converted here and nowhere else.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"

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

bool FileExists(const TPDFWide& name);
// True for an existing regular file (after symbolic links); false for directories, FIFOs, devices.
bool IsRegularFile(const TPDFWide& name);

} // namespace corvane
