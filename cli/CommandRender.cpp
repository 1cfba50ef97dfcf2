// corvane render: pages to image files at a resolution.
#include "CorvaneCommands.h"

#include "VarnelPDFLibrary1111.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <unistd.h>

namespace corvane::cli {
namespace {

// Help text printed after every argument error and by --help; RunRender enforces its limits:
// formats are matched exactly against kFormats, the resolution must be above 0 and at most 100000,
// and a single --pages value must have no more than nine digits on each side of the dash.
const char kUsage[] =
    "Usage: corvane render FILE [--password P] [--pages 1-3] [--resolution 150]\n"
    "                      [--format bmp|png|jpeg|gif|tiff|eps|wmf|emf] [--output PATTERN] [--verbose]\n"
    "Renders pages of FILE into one file per page. PATTERN names the files: every %p\n"
    "becomes the page number; without %p the number goes before the extension\n"
    "(default: the file's name with the format's extension, e.g. doc.pdf -> doc1.bmp).\n"
    "--pages takes N, N-M or M-N (default: every page); --resolution is in dots per inch\n"
    "(default 150). On success prints only the render's message (a page that cannot be found\n"
    "is drawn blank; a page too large is drawn at a lower resolution); --verbose also prints\n"
    "what was mended while reading the file, one line each. Shows progress on a terminal.\n"
    "Exit status: 0 ok, 1 the file did not load or a page could not be written, 2 bad arguments.\n";

// Accepts "N" (first = last = N) or "N-M" with both sides plain digits, and fills first and last
// from left to right without ordering them; RunRender swaps them once the page count is known.
bool ParsePageRange(const std::string& text, int& first, int& last) {
    // Caps each number at nine digits so it fits in an int (999999999 is below 2^31); signs,
    // spaces and an empty side are refused, and 0 is accepted here.
    auto number = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 9) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    // Only the first dash splits: "-5" leaves an empty left side and "1-2-3" leaves "2-3" on the
    // right, and both fail the digit check.
    auto dash = text.find('-');
    if (dash == std::string::npos) {
        if (!number(text, first)) return false;
        last = first;
        return true;
    }
    return number(text.substr(0, dash), first) && number(text.substr(dash + 1), last);
}

int RunRender(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    // When ParseArgs succeeds but the FILE count is wrong, error is still empty, so the fallback
    // message "one FILE is needed" is printed instead.
    if (!ParseArgs(args, {"password", "pages", "resolution", "format", "output"}, {"verbose"}, a, error) ||
        a.Positional.size() != 1) {
        std::fprintf(stderr, "corvane render: %s\n%s", error.empty() ? "one FILE is needed" : error.c_str(),
                     kUsage);
        return ExitUsage;
    }
    const std::string file = a.Positional[0];
    const std::string formatName = a.Get("format", "bmp");
    // The formats the engine writes today, by their --format names.
    static const struct {
        const char* Name;
        TPDFOutputFormat Format;
    } kFormats[] = {{"bmp", TPDFOutputFormat::BMP},   {"png", TPDFOutputFormat::PNG},
                    {"jpeg", TPDFOutputFormat::JPEG}, {"jpg", TPDFOutputFormat::JPEG},
                    {"gif", TPDFOutputFormat::GIF},   {"tiff", TPDFOutputFormat::TIFF},
                    {"tif", TPDFOutputFormat::TIFF},  {"eps", TPDFOutputFormat::EPS},
                    {"wmf", TPDFOutputFormat::WMF},   {"emf", TPDFOutputFormat::EMF}};
    // Exact, case-sensitive match on the --format name; "jpg" and "tif" are aliases that map to
    // the same formats as "jpeg" and "tiff".
    const auto* known = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const auto& f) { return formatName == f.Name; });
    if (known == std::end(kFormats)) {
        std::fprintf(stderr,
                     "corvane render: unknown format '%s' (bmp, png, jpeg, gif, tiff, eps, wmf or emf)\n",
                     formatName.c_str());
        return ExitUsage;
    }
    double resolution = 150;
    if (a.Has("resolution")) {
        // Kept in a variable: end points into it after strtod.
        const std::string text = a.Get("resolution");
        char* end = nullptr;
        resolution = std::strtod(text.c_str(), &end);
        // Refuses trailing characters ("150dpi" stops strtod at 'd'), zero, negatives and NaN (NaN
        // fails the "> 0" test), and any value above 100000.
        if (!end || *end || !(resolution > 0) || resolution > 100000) {
            std::fprintf(stderr, "corvane render: --resolution needs a positive number of dots per inch\n");
            return ExitUsage;
        }
    }
    // 1 << 30 stands for "to the last page" and is cut down to the real page count once the
    // document is open.
    int first = 1, last = 1 << 30;
    if (a.Has("pages") && !ParsePageRange(a.Get("pages"), first, last)) {
        std::fprintf(stderr, "corvane render: --pages needs N or N-M\n");
        return ExitUsage;
    }
    std::string pattern = a.Get("output");
    // With no --output, the pattern is the file's base name without its directory and last
    // extension, plus the format's extension: "dir/doc.pdf" with png gives "doc.png". A leading
    // dot is kept ("dot > 0"), so ".hidden" becomes ".hidden.png".
    if (pattern.empty()) {
        std::string base = file;
        auto slash = base.rfind('/');
        if (slash != std::string::npos) base = base.substr(slash + 1);
        auto dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
        pattern = base + "." + OutputFormatExtension(known->Format);
    }

    TVarnelPDFLibrary1111 pdf;
    // An absent --password becomes an empty string, so unprotected files open without one.
    if (!pdf.OpenDocumentFile(Utf8ToWide(file), Utf8ToWide(a.Get("password")))) {
        // TakeErrorCode also clears the stored code; 404 is reported as a refused password and
        // every other code as a missing or unreadable file.
        int code = pdf.TakeErrorCode();
        std::fprintf(stderr, "corvane render: cannot open %s: %d (%s)\n", file.c_str(), code,
                     code == 404 ? "encrypted, password refused" : "missing or not readable as PDF");
        return ExitFailure;
    }
    const int count = pdf.CountPages();
    if (last > count) last = count;
    // A reversed --pages range is put in order only now, after clipping: "5-2" on a ten-page file
    // renders pages 2 to 5. Without --pages the range stays 1 to count.
    if (first > last && a.Has("pages")) std::swap(first, last);
    const bool verbose = a.Has("verbose");
    // Progress goes only to a terminal on standard error and only for more than three pages, so
    // redirected logs get no carriage-return lines.
    const bool progress = isatty(2) && (last - first + 1) > 3;
    // The callback captures the locals by reference and runs only inside PaintPagesToFile below,
    // while they are still alive.
    pdf.OnPageProgress = [&](int page, int from, int to) {
        if (progress) std::fprintf(stderr, "\rrendering page %d of %d-%d ", page, from, to);
        if (verbose) std::fprintf(stderr, "page %d\n", page);
    };
    const int ok = pdf.PaintPagesToFile(first, last, Utf8ToWide(pattern), known->Format, resolution);
    // Ends the carriage-return progress line so later messages start on a fresh line.
    if (progress) std::fputc('\n', stderr);
    // The render message and the --verbose diagnostics are printed even when painting failed,
    // before the failure exit.
    if (!pdf.RenderMessage.empty()) std::fprintf(stderr, "corvane render: %s\n", pdf.RenderMessage.c_str());
    if (verbose) PrintDocumentDiagnostics(pdf, "render");
    if (!ok) return ExitFailure;
    if (verbose) std::fprintf(stderr, "rendered pages %d-%d of %s\n", first, last, file.c_str());
    return ExitOk;
}

// A static object whose constructor adds this command to the registry before main runs.
TCommandRegistration reg({"render", "render pages to image files (BMP, PNG, JPEG, GIF, TIFF, EPS, WMF, EMF)",
                          kUsage, RunRender});

} // namespace
} // namespace corvane::cli
