// corvane fonts: the fonts of pages, one line each, in the manner of pdffonts.
#include "CorvaneCommands.h"

#include "VarnelPDFLibrary1111.h"

#include <cstdio>
#include <filesystem>

namespace corvane::cli {
namespace {

// "N" sets both first and last to N, while "N-M" also requires first <= last. So "3-7" gives 3 and
// 7, while "7-3", "0" and "-5" fail. On failure, first may already have been overwritten.
bool ParseRange(const std::string& s, int& first, int& last) {
    auto number = [](const std::string& t, int& out) {
        // Nine digits is at most 999999999, so out * 10 + digit never overflows int.
        if (t.empty() || t.size() > 9) return false;
        out = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        // Page numbers start at 1, so 0 or "000" is rejected.
        return out >= 1;
    };
    std::size_t dash = s.find('-');
    // A lone number such as "4" fills both first and last with 4.
    if (dash == std::string::npos) return number(s, first) && number(s, last);
    return number(s.substr(0, dash), first) && number(s.substr(dash + 1), last) && first <= last;
}

} // namespace

// The file name is made absolute before opening. If that fails, the name is used as given. On
// failure, the library's error code is printed together with a short reason.
bool OpenForCommand(TVarnelPDFLibrary1111& lib, const char* command, const std::string& file,
                    const std::string& password) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    if (ec) full = file;
    if (lib.OpenDocumentFile(Utf8ToWide(full.string()), Utf8ToWide(password))) return true;
    const std::int32_t code = lib.TakeErrorCode();
    // Only the password and file codes get specific wording; any other code is reported
    // generically.
    const char* why = code == kErrorPassword ? "encrypted, password refused"
                      : code == kErrorFile   ? "missing, not a regular file, or not readable as PDF"
                                             : "the file cannot be read";
    std::fprintf(stderr, "corvane %s: cannot open %s: %d (%s)\n", command, file.c_str(), code, why);
    return false;
}

namespace {

int RunFonts(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    if (!ParseArgs(args, {"password", "pages"}, {}, a, error)) {
        std::fprintf(stderr, "corvane fonts: %s\n", error.c_str());
        return ExitUsage;
    }
    if (a.Positional.size() != 1) {
        std::fprintf(stderr, "usage: corvane fonts FILE [--password P] [--pages N-M]\n");
        return ExitUsage;
    }
    // last = 0 is only a placeholder. It is replaced by the page count when --pages is absent.
    int first = 1, last = 0;
    bool ranged = a.Has("pages");
    if (ranged && !ParseRange(a.Get("pages"), first, last)) {
        std::fprintf(stderr, "corvane fonts: '%s' is not a page range (N or N-M)\n", a.Get("pages").c_str());
        return ExitUsage;
    }
    const std::string& file = a.Positional[0];
    TVarnelPDFLibrary1111 lib;
    if (!OpenForCommand(lib, "fonts", file, a.Get("password"))) return ExitFailure;
    const int pages = lib.CountPages();
    if (!ranged) last = pages;
    // The range is checked only after opening, since the page count is unknown before that.
    // ParseRange already guarantees first <= last.
    if (ranged && (first > pages || last > pages)) {
        std::fprintf(stderr, "corvane fonts: pages %d-%d out of range (the document has %d)\n", first, last,
                     pages);
        return ExitUsage;
    }
    // The header widths match the row format below, so the columns line up.
    std::printf("%-36s %-17s %-16s %-3s %-3s %-3s %9s  %s\n", "name", "type", "encoding", "emb", "sub", "uni",
                "object ID", "substitute");
    std::printf(
        "------------------------------------ ----------------- ---------------- --- --- --- ---------  "
        "----------\n");
    // A document with no pages prints only the header.
    if (pages > 0)
        for (const TPDFFontListing& f : lib.ListPageFonts(first, last)) {
            // A listing whose ObjectNumber is 0 shows "[none]" in the object ID column.
            char id[32] = "[none]";
            // snprintf is bounded by the 32-byte buffer, so the object and generation numbers
            // cannot overrun it.
            if (f.ObjectNumber) std::snprintf(id, sizeof id, "%6u %2u", f.ObjectNumber, f.Generation);
            std::printf("%-36s %-17s %-16s %-3s %-3s %-3s %9s  %s\n", f.Name.c_str(), f.Type.c_str(),
                        f.Encoding.c_str(), f.Embedded ? "yes" : "no", f.Subset ? "yes" : "no",
                        f.ToUnicode ? "yes" : "no", id, f.Substitute.c_str());
        }
    return ExitOk;
}

// The option names in this help text match the ParseArgs lists in RunFonts.
TCommandRegistration
    reg({"fonts", "list the fonts that pages use",
         "Usage: corvane fonts FILE [--password P] [--pages N-M]\n"
         "Lists the fonts of the pages (all pages by default), one line each, in the manner\n"
         "of pdffonts: name, type, encoding, embedded, subset, ToUnicode, object number and\n"
         "generation, and the installed face that stands in for a font that is not embedded.\n"
         "Exit status: 0 ok, 1 the file did not load (401 missing or not readable as PDF,\n"
         "404 encrypted and the password refused), 2 bad arguments.\n",
         RunFonts});

} // namespace
} // namespace corvane::cli
