// The peer programs the tests compare with, behind one set of wrappers: pages drawn by
// pdftoppm and mutool (grey, for the page agreement measure), qpdf's version, pdfinfo.
#pragma once

#include "support/PageAgreement.h"
#include "support/RunTool.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir {
public:
    explicit TTempDir(const std::string& tag = "test") {
        static std::atomic<int> counter{0};
        FPath = std::filesystem::temp_directory_path() /
                ("corvane-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }
    // Empties the folder for the next use.
    void Clear() {
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }

private:
    std::filesystem::path FPath;
};

// A binary PGM (P5) or PPM (P6, made grey) at 8 bits; false on anything else.
inline bool ReadPnm(const std::string& path, TGreyImage& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxValue = 0;
    in >> magic;
    // Comments may stand between the fields.
    auto field = [&in](int& v) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string skip;
            std::getline(in, skip);
            in >> std::ws;
        }
        in >> v;
    };
    field(w);
    field(h);
    field(maxValue);
    in.get();
    if ((magic != "P5" && magic != "P6") || maxValue != 255 || w <= 0 || h <= 0 || w > 30000 || h > 30000)
        return false;
    const int channels = magic == "P6" ? 3 : 1;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h * channels);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (static_cast<std::size_t>(in.gcount()) != raw.size()) return false;
    out = TGreyImage(w, h);
    for (std::size_t i = 0; i < out.Pixels.size(); ++i)
        out.Pixels[i] = channels == 1 ? raw[i] : GreyOf(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]);
    return true;
}

// Pages first..last of a file drawn by a peer, grey, at dpi; page n at [n - first], empty
// where the peer drew nothing.
enum class TPeer { Pdftoppm, Mutool };

inline const char* PeerName(TPeer peer) { return peer == TPeer::Pdftoppm ? "pdftoppm" : "mutool"; }
inline bool PeerAvailable(TPeer peer) { return ToolAvailable(PeerName(peer)); }

inline std::vector<TGreyImage> PeerPages(TPeer peer, const std::string& pdf, int first, int last, double dpi,
                                         const std::string& password = "", unsigned timeoutSeconds = 120) {
    std::vector<TGreyImage> pages(static_cast<std::size_t>(std::max(0, last - first + 1)));
    if (pages.empty()) return pages;
    TTempDir dir(PeerName(peer));
    char res[32];
    std::snprintf(res, sizeof res, "%g", dpi);
    std::vector<std::string> argv;
    if (peer == TPeer::Pdftoppm) {
        argv = {"pdftoppm", "-gray", "-cropbox", "-r", res, "-f", std::to_string(first), "-l", std::to_string(last)};
        if (!password.empty()) argv.insert(argv.end(), {"-upw", password, "-opw", password});
        argv.insert(argv.end(), {pdf, dir / "p"});
    } else {
        argv = {"mutool", "draw", "-q", "-c", "gray", "-r", res, "-o", dir / "p-%d.pgm"};
        if (!password.empty()) argv.insert(argv.end(), {"-p", password});
        argv.insert(argv.end(), {pdf, std::to_string(first) + "-" + std::to_string(last)});
    }
    RunTool(argv, false, timeoutSeconds);
    // pdftoppm pads page numbers to the digits of the document's page count.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        int page = 0;
        if (std::sscanf(name.c_str(), "p-%d.pgm", &page) != 1 || page < first || page > last) continue;
        ReadPnm(entry.path().string(), pages[static_cast<std::size_t>(page - first)]);
    }
    return pages;
}

// How a page of ours compares with each peer's drawing of it.
struct TPeerAgreement {
    bool Compared = false; // some peer drew the page
    bool Agrees = false;   // it agrees with at least one peer
    std::map<std::string, TPageAgreement> ByPeer;

    std::string Text() const {
        std::string s;
        for (auto& [peer, a] : ByPeer) s += (s.empty() ? "" : "; ") + peer + " " + a.Text();
        return s.empty() ? "no peer drew it" : s;
    }
};

inline TPeerAgreement AgreementWithPeers(const TGreyImage& ours,
                                         const std::vector<std::pair<TPeer, const TGreyImage*>>& references,
                                         const TPageAgreementRule& rule = {}) {
    TPeerAgreement r;
    for (auto& [peer, image] : references) {
        if (!image || image->Empty()) continue;
        r.Compared = true;
        TPageAgreement a = MeasurePageAgreement(ours, *image, rule);
        r.Agrees = r.Agrees || a.Agrees;
        r.ByPeer[PeerName(peer)] = a;
    }
    return r;
}

// qpdf's version as major * 10000 + minor * 100 + patch; 0 when qpdf does not run.
inline int QpdfVersion() {
    const TToolResult r = RunTool({"qpdf", "--version"});
    int major = 0, minor = 0, patch = 0;
    if (r.ExitCode != 0 || std::sscanf(r.Output.c_str(), "qpdf version %d.%d.%d", &major, &minor, &patch) < 2) return 0;
    return major * 10000 + minor * 100 + patch;
}

// pdfinfo's "Key: value" lines (first occurrence of each key).
inline std::map<std::string, std::string> PdfinfoFields(const std::vector<std::string>& args, int* exitCode = nullptr) {
    std::vector<std::string> argv = {"pdfinfo"};
    argv.insert(argv.end(), args.begin(), args.end());
    const TToolResult r = RunTool(argv, false, 120);
    if (exitCode) *exitCode = r.ExitCode;
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < r.Output.size()) {
        std::size_t end = r.Output.find('\n', start);
        if (end == std::string::npos) end = r.Output.size();
        const std::string line = r.Output.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        fields.emplace(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    return fields;
}

} // namespace corvane::testing
