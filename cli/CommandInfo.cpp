// corvane info: the document properties report, the same text as the viewer's Properties.
#include "CorvaneCommands.h"

#include "VarnelPDFLibrary1111.h"
#include "VarnelPDFLibraryReport.h"

#include <cstdio>
#include <filesystem>

namespace corvane::cli {
namespace {

// Unlike ParseRange, this accepts 0, so the caller rejects page < 1. Nine digits at most keeps v
// within int.
bool ParsePage(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

int RunInfo(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    if (!ParseArgs(args, {"password", "page"}, {"verbose"}, a, error)) {
        std::fprintf(stderr, "corvane info: %s\n", error.c_str());
        return ExitUsage;
    }
    if (a.Positional.size() != 1) {
        std::fprintf(stderr, "usage: corvane info FILE [--password P] [--page N] [--verbose]\n");
        return ExitUsage;
    }
    int page = 1;
    // The page defaults to 1, which is the page whose size the report gives.
    if (a.Has("page") && (!ParsePage(a.Get("page"), page) || page < 1)) {
        std::fprintf(stderr, "corvane info: '%s' is not a page number\n", a.Get("page").c_str());
        return ExitUsage;
    }
    const std::string& file = a.Positional[0];
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    // If making the path absolute fails, the name is used as given. The same path is later used
    // for file_size.
    if (ec) full = file;
    const TPDFWide name = Utf8ToWide(full.string());

    TVarnelPDFLibrary1111 lib;
    const int loaded = lib.OpenDocumentFile(name, Utf8ToWide(a.Get("password")));
    const std::int32_t code = lib.TakeErrorCode();
    if (!loaded) {
        const char* why = code == kErrorPassword ? "encrypted, password refused"
                          : code == kErrorFile   ? "missing, not a regular file, or not readable as PDF"
                                                 : "the file cannot be read";
        std::fprintf(stderr, "corvane info: cannot open %s: %d (%s)\n", file.c_str(), code, why);
        return ExitFailure;
    }
    const int pages = lib.CountPages();
    // The upper bound is checked only when --page was given, so the default page 1 of an empty
    // document does not fail here.
    if (a.Has("page") && page > pages) {
        std::fprintf(stderr, "corvane info: page %d out of range (the document has %d)\n", page, pages);
        return ExitUsage;
    }
    // Failing to choose the page is only a warning: the report is still printed, just without that
    // page's size.
    if (pages > 0 && !lib.ChoosePage(page))
        std::fprintf(stderr, "corvane info: page %d cannot be found in %s; its size is not known\n", page, file.c_str());

    // A size that cannot be read is reported as 0 rather than stopping the command.
    std::uintmax_t size = std::filesystem::file_size(full, ec);
    if (ec) size = 0;
    std::string report = WideToUtf8(BuildPropertiesReport(lib, name, size));
    std::string out;
    out.reserve(report.size() + 1);
    // Turns CRLF into LF by dropping each '\r' that is directly followed by '\n'; a lone '\r' is
    // kept. For example, "a\r\nb" becomes "a\nb".
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n') continue;
        out += report[i];
    }
    // A final newline is always added after the report.
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The diagnostics go to standard error after the report, so standard output holds the report
    // alone.
    if (a.Has("verbose")) PrintDocumentDiagnostics(lib, "info");
    return ExitOk;
}

TCommandRegistration reg({"info", "print the document properties report",
                          "Usage: corvane info FILE [--password P] [--page N] [--verbose]\n"
                          "Prints the properties report of FILE (UTF-8): the Info entries, version, file size,\n"
                          "the size of page N (default 1) in inches, page count, fast view, and the protection.\n"
                          "--verbose also prints on standard error, one line each, what was mended while\n"
                          "reading (a repaired cross-reference, recovered stream lengths, missing objects).\n"
                          "Exit status: 0 ok, 1 the file did not load (401 missing or not readable as PDF,\n"
                          "404 encrypted and the password refused), 2 bad arguments.\n",
                          RunInfo});

} // namespace
} // namespace corvane::cli
