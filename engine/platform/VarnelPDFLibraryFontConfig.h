// Installed fonts: the stand-in for the system's font enumeration and font data.
//
// Families are listed and matched through fontconfig, which is initialised on the first
// call only (a process that never substitutes a font never loads its configuration).
// Font files are read whole on first use and shared by every caller in the process.
// All functions are safe to call from several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Font files larger than this are not read (a substitute is looked for instead).
inline constexpr std::size_t kMaxInstalledFontFileSize = 104857600;

// One installed face: the file holding it and its index inside a collection file.
struct TPDFInstalledFace {
    std::string Family; // the face's first family name
    std::string Style;
    std::string File;
    int Index = 0;
    std::string Format; // "TrueType", "CFF" or "Type 1"
    bool Bold = false;  // weight semibold or heavier
    bool Italic = false;
};

// The installed families with outlines in a format the glyph producers read (TrueType,
// CFF, Type 1), every family name of every face, sorted and unique. lang (an RFC 3066 tag
// such as "ja" or "zh-cn") keeps only faces covering that language; empty keeps all.
// Computed once per language per process.
const std::vector<std::string>& InstalledFontFamilies(const std::string& lang);

// The installed face fontconfig's matching (configuration substitutions and default
// rules applied) chooses for families, tried in order, with the weight and slant asked for
// and, when lang is not empty, covering lang. Faces in other formats are passed over.
// False when nothing usable is installed.
bool MatchInstalledFace(const std::vector<std::string>& families, bool bold, bool italic,
                        const std::string& lang, TPDFInstalledFace& face);

// The bytes of a font file, read on first request and shared for the life of the process;
// nullptr when the file cannot be read, is empty or is larger than kMaxInstalledFontFileSize.
std::shared_ptr<const std::string> InstalledFontFileData(const std::string& file);

} // namespace corvane
