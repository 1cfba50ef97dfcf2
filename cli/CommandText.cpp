// corvane text: the plain text of pages (one line per block of text, as the reader copies it).
#include "CorvaneCommands.h"

#include "VarnelPDFLibrary1111.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane::cli {
namespace {

// Help text printed after every argument error and by --help; the 401, 404 and 409 codes it lists
// are the ones Reason turns into words.
const char kUsage[] =
    "Usage: corvane text FILE [--password P] [--pages N-M]\n"
    "                    [--area LEFT,TOP,WIDTH,HEIGHT [--units pt|mm|in]]\n"
    "Writes the text of pages of FILE to standard output in UTF-8: each block of text on a\n"
    "line of its own (ending CR LF), pages separated by a form feed; text that touches the end\n"
    "of a block joins it whatever its font (a full stop, a footnote mark), a word hyphenated at a\n"
    "line's end is joined to the next line, ligatures are written as their letters, and text\n"
    "outside the page's MediaBox or drawn again over itself is left out; form fields without an\n"
    "appearance give their values. --pages takes N or N-M\n"
    "(default: every page). Without --area the file is read directly, page by page (and loaded\n"
    "when that finds no page); with it, the file is loaded and only text starting inside the\n"
    "rectangle is kept (LEFT and TOP from the page's bottom-left corner, in --units, default pt).\n"
    "Exit status: 0 ok, 1 the file could not be read (the code says why: 401 missing or not\n"
    "readable, 404 password refused, 409 structure unreadable), 2 bad arguments.\n";

// Like render's parser but refuses page 0 and puts a reversed range in order at once: "5-2" gives
// first 2 and last 5.
bool ParsePages(const std::string& text, int& first, int& last) {
    auto number = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 9) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return out > 0;
    };
    auto dash = text.find('-');
    if (dash == std::string::npos) {
        if (!number(text, first)) return false;
        last = first;
        return true;
    }
    if (!number(text.substr(0, dash), first) || !number(text.substr(dash + 1), last)) return false;
    if (first > last) std::swap(first, last);
    return true;
}

// Needs exactly four comma-separated finite numbers: "10,20,30" fails at the third part because a
// comma is missing, and "1,2,3,4,5" fails at the fourth because a comma follows it.
bool ParseArea(const std::string& text, double area[4]) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t comma = text.find(',', at);
        // Every part but the last must be followed by a comma, and the last must not be.
        if ((comma == std::string::npos) != (i == 3)) return false;
        std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        area[i] = std::strtod(part.c_str(), &end);
        if (part.empty() || !end || *end || !std::isfinite(area[i])) return false;
        // After the last part comma is npos, so at wraps to 0, but the loop ends there and at is
        // not used again.
        at = comma + 1;
    }
    return true;
}

// The same switches are set on the library's settings before reading and on the loaded document's
// settings for each page, so both reading paths extract text the same way.
void UseToolTextSettings(TTextSettings& text) {
    text.JoinTouchingRuns = true;
    text.DropOffPageText = true;
    text.DropDuplicateRuns = true;
    text.ExpandLigatures = true;
    text.JoinHyphenatedLines = true;
    text.AddFieldValues = true;
}

// 404 and 409 have their own words; every other code, 401 included, reads as missing or
// unreadable.
const char* Reason(int code) {
    switch (code) {
    case 404:
        return "encrypted, password refused";
    case 409:
        return "structure not readable";
    default:
        return "missing or not readable as PDF";
    }
}

// Puts a form feed before every page but the first; firstPage is shared by both reading paths so
// separators stay right however the pages arrive.
void Write(const TPDFWide& text, bool& firstPage) {
    if (!firstPage) std::fputc('\f', stdout);
    firstPage = false;
    const std::string utf8 = WideToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

int RunText(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    if (!ParseArgs(args, {"password", "pages", "area", "units"}, {}, a, error) || a.Positional.size() != 1) {
        std::fprintf(stderr, "corvane text: %s\n%s", error.empty() ? "one FILE is needed" : error.c_str(),
                     kUsage);
        return ExitUsage;
    }
    const std::string file = a.Positional[0];
    const TPDFWide password = Utf8ToWide(a.Get("password"));
    int first = 1, last = 1 << 30;
    if (a.Has("pages") && !ParsePages(a.Get("pages"), first, last)) {
        std::fprintf(stderr, "corvane text: --pages needs N or N-M (pages count from 1)\n");
        return ExitUsage;
    }
    double area[4] = {0, 0, 0, 0};
    if (a.Has("area") && !ParseArea(a.Get("area"), area)) {
        std::fprintf(stderr, "corvane text: --area needs LEFT,TOP,WIDTH,HEIGHT\n");
        return ExitUsage;
    }
    const std::string unitName = a.Get("units", "pt");
    // The codes 0, 1 and 2 are the ones the library's ChooseUnits takes for points, millimetres
    // and inches.
    int units = -1;
    if (unitName == "pt") units = 0;
    if (unitName == "mm") units = 1;
    if (unitName == "in") units = 2;
    // Refuses an unknown unit, and --units given without --area, since units only apply to the
    // area.
    if (units < 0 || (a.Has("units") && !a.Has("area"))) {
        std::fprintf(stderr, "corvane text: --units takes pt, mm or in, with --area\n");
        return ExitUsage;
    }

    TVarnelPDFLibrary1111 pdf;
    // Words as a reader of the page sees them: a word set in two fonts (a full stop, a
    // footnote mark) or broken across lines stays one word, ligatures are letters, text
    // outside the shown page and copies drawn over text (fake bold) are not read, and the
    // values of form fields that nothing draws are.
    UseToolTextSettings(pdf.TextSettings);
    bool firstPage = true;
    if (!a.Has("area")) {
        // Reads the file directly without loading it whole; a nonzero error code afterwards is a
        // failure even if a count came back.
        const int count = pdf.ScanPageCount(Utf8ToWide(file), password);
        if (int code = pdf.TakeErrorCode()) {
            std::fprintf(stderr, "corvane text: cannot read %s: %d (%s)\n", file.c_str(), code, Reason(code));
            return ExitFailure;
        }
        // A count of 0 with no error falls through to a full load below.
        if (count > 0) {
            if (last > count) last = count;
            pdf.ScanPagesText(Utf8ToWide(file), password, 8, first, last,
                              [&](int, const TPDFWide& text) { Write(text, firstPage); });
            if (int code = pdf.TakeErrorCode()) {
                std::fprintf(stderr, "corvane text: cannot read %s: %d (%s)\n", file.c_str(), code, Reason(code));
                return ExitFailure;
            }
            // A failed flush, for example on a full disk, turns an otherwise finished run into
            // exit 1.
            return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
        }
        // The direct reader found no page: a damaged file may still load (the loader mends
        // more), and one that does not load is a failure, as render reports it, not empty text.
    }
    if (!pdf.OpenDocumentFile(Utf8ToWide(file), password)) {
        int code = pdf.TakeErrorCode();
        std::fprintf(stderr, "corvane text: cannot open %s: %d (%s)\n", file.c_str(), code, Reason(code));
        return ExitFailure;
    }
    // Units are chosen before LimitTextArea so the area's four numbers are read in --units.
    pdf.ChooseUnits(units);
    const int count = pdf.CountPages();
    if (last > count) last = count;
    for (int page = first; page <= last; ++page) {
        pdf.ChoosePage(page);
        if (a.Has("area")) pdf.LimitTextArea(area[0], area[1], area[2], area[3]);
        // Applied to the loaded document's settings after the page is chosen, and again on every
        // page.
        UseToolTextSettings(pdf.SelectedTextSettings());
        Write(pdf.ExtractSelectedPageText(8), firstPage);
    }
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

TCommandRegistration reg({"text", "write the text of pages (UTF-8, one line per block)", kUsage, RunText});

} // namespace
} // namespace corvane::cli
