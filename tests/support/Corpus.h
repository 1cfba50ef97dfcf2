// The corpus of real files beside the checkout, as its manifest lists them.
#pragma once

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

// One corpus file as the manifest lists it.
struct TCorpusFile {
    std::string Name;
    std::string Path;
    std::string UserPassword;  // "" for no password or "(empty)"
    std::string OwnerPassword; // "" for no password, "(empty)" or "(unknown)"
    bool UserKnown = true;     // false for "(unknown)"
    bool OwnerKnown = true;
    bool Encrypted = false;    // tagged "encrypted" (a file whose /Encrypt only we find is not)
    std::string Features;      // comma-separated tags
    std::string Opens;         // "ok" or the peers' failures
    int Pages = 0;             // pdfinfo's count, 0 when poppler cannot open it

    // The password that opens the file: the user password, else the owner password.
    std::string Password() const { return !UserPassword.empty() ? UserPassword : OwnerPassword; }
    bool HasFeature(const std::string& tag) const { return ("," + Features + ",").find("," + tag + ",") != std::string::npos; }
    bool PeersCannotOpen() const { return Opens.find("CANNOT-OPEN") != std::string::npos; }
};

// gtest names a failed parameterised test's file by its name, not its bytes.
inline void PrintTo(const TCorpusFile& f, std::ostream* os) { *os << f.Name; }

inline std::string CorpusDir() { return CORVANE_CORPUS_DIR; }

// A manifest password column: "(empty)" is the empty password, "(unknown)" a password
// nobody has; both give nothing to type.
inline std::string ManifestPassword(const std::string& column, bool* known = nullptr) {
    if (known) *known = column != "(unknown)";
    return column == "(empty)" || column == "(unknown)" ? std::string() : column;
}

// Every row of dir/MANIFEST.tsv; empty when there is no manifest.
inline std::vector<TCorpusFile> ReadCorpusManifest(const std::string& dir = CorpusDir()) {
    std::vector<TCorpusFile> files;
    std::ifstream in(dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::string col;
        std::istringstream ls(line);
        while (std::getline(ls, col, '\t')) cols.push_back(col);
        if (cols.empty() || cols[0].empty()) continue;
        while (cols.size() < 11) cols.emplace_back();
        TCorpusFile f;
        f.Name = cols[0];
        f.Path = dir + "/" + cols[0];
        f.Pages = cols[3].empty() ? 0 : std::atoi(cols[3].c_str());
        f.Features = cols[6];
        f.Encrypted = f.HasFeature("encrypted");
        f.UserPassword = ManifestPassword(cols[7], &f.UserKnown);
        f.OwnerPassword = ManifestPassword(cols[8], &f.OwnerKnown);
        f.Opens = cols[9];
        files.push_back(f);
    }
    return files;
}

// The corpus for a test that needs it: fewer than minimum files is a failure of the
// caller's ASSERT, not an empty loop.
constexpr std::size_t kCorpusMinimumFiles = 300;

} // namespace corvane::testing
