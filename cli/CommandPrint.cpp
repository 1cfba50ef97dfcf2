// corvane print and corvane printers: pages to a CUPS destination, and the destinations.
#include "CorvaneCommands.h"

#include "VarnelPDFLibrary1111.h"
#include "platform/VarnelPDFLibraryCups.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::cli {
namespace {

// The usage text is printed after every argument error, and is also the help text registered for
// the command.
const char kPrintUsage[] =
    "Usage: corvane print FILE --printer NAME [--password P] [--pages N-M] [--copies N]\n"
    "                     [--fit|--shrink] [--no-rotate] [--title T]\n"
    "Prints pages of FILE on the CUPS destination NAME (any case) as one job. Each page is\n"
    "drawn as vectors on the destination's default paper:\n"
    "  (default)    actual size, the page's top-left corner on the paper's top-left corner\n"
    "  --fit        scaled to fill the printable area\n"
    "  --shrink     scaled down to the printable area when larger, never enlarged\n"
    "A page whose orientation differs from the paper's is turned by 90 degrees and centred,\n"
    "unless --no-rotate is given. --pages takes N or N-M (default: every page; a last page\n"
    "before the first prints the first only). --copies asks the destination for N copies\n"
    "(default 1). --title names the job (default: the file's name).\n"
    "Exit status: 0 sent, 1 the file did not load, the printer is unknown or nothing was\n"
    "printed, 2 bad arguments.\n";

const char kPrintersUsage[] =
    "Usage: corvane printers\n"
    "Lists the CUPS destinations: first the system default destination, then one line per\n"
    "destination with its state and description.\n"
    "Exit status: 0 (also when there are none), 1 when the printing system is not available.\n";

// Accepts zero. Up to nine digits keeps out within int; callers apply their own bounds.
bool ReadCount(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// "N" prints one page. For "N-M" the order is not checked here, so "7-3" gives first 7 and last 3.
bool ReadPages(const std::string& text, int& first, int& last) {
    const auto dash = text.find('-');
    if (dash == std::string::npos) {
        if (!ReadCount(text, first)) return false;
        last = first;
        return true;
    }
    return ReadCount(text.substr(0, dash), first) && ReadCount(text.substr(dash + 1), last);
}

int RunPrint(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    if (!ParseArgs(args, {"password", "pages", "copies", "printer", "title"}, {"fit", "shrink", "no-rotate"},
                   a, error) ||
        a.Positional.size() != 1 || !a.Has("printer")) {
        // The reason printed is the ParseArgs error first, then a missing FILE, then a missing
        // --printer.
        std::fprintf(stderr, "corvane print: %s\n%s",
                     !error.empty()             ? error.c_str()
                     : a.Positional.size() != 1 ? "one FILE is needed"
                                                : "--printer NAME is needed",
                     kPrintUsage);
        return ExitUsage;
    }
    if (a.Has("fit") && a.Has("shrink")) {
        std::fprintf(stderr, "corvane print: --fit and --shrink exclude each other\n");
        return ExitUsage;
    }
    // With no --pages, last is 1 << 30 (1073741824), standing for every page.
    int first = 1, last = 1 << 30;
    if (a.Has("pages") && !ReadPages(a.Get("pages"), first, last)) {
        std::fprintf(stderr, "corvane print: --pages needs N or N-M\n");
        return ExitUsage;
    }
    int copies = 1;
    // Copies must lie in 1 to 9999; 0 passes ReadCount but is rejected here.
    if (a.Has("copies") && (!ReadCount(a.Get("copies"), copies) || copies < 1 || copies > 9999)) {
        std::fprintf(stderr, "corvane print: --copies needs a number from 1 to 9999\n");
        return ExitUsage;
    }
    const std::string file = a.Positional[0];
    const std::string printer = a.Get("printer");
    std::string title = a.Get("title");
    // The default title is the text after the last '/', so "docs/a.pdf" becomes "a.pdf"; a name
    // with no slash is used whole.
    if (!a.Has("title")) {
        auto slash = file.rfind('/');
        title = slash == std::string::npos ? file : file.substr(slash + 1);
    }

    TVarnelPDFLibrary1111 pdf;
    // The printing system is checked before the printer name and the file, so an unavailable
    // system is reported first.
    if (const std::string unavailable = PrintingSystemError(); !unavailable.empty()) {
        std::fprintf(stderr, "corvane print: %s\n", unavailable.c_str());
        return ExitFailure;
    }
    if (!pdf.PrinterIsKnown(Utf8ToWide(printer))) {
        std::fprintf(stderr, "corvane print: the printer \"%s\" is not installed (see corvane printers)\n",
                     printer.c_str());
        return ExitFailure;
    }
    if (!pdf.OpenDocumentFile(Utf8ToWide(file), Utf8ToWide(a.Get("password")))) {
        // Only code 404 is described as a refused password.
        int code = pdf.TakeErrorCode();
        std::fprintf(stderr, "corvane print: cannot open %s: %d (%s)\n", file.c_str(), code,
                     code == 404 ? "encrypted, password refused" : "missing or not readable as PDF");
        return ExitFailure;
    }
    // Scaling is 0 for actual size, 1 for --fit and 2 for --shrink. The rotate flag is 1 unless
    // --no-rotate is given.
    const int scaling = a.Has("fit") ? 1 : a.Has("shrink") ? 2 : 0;
    const std::int32_t settings =
        pdf.PackPrintSettings(scaling, a.Has("no-rotate") ? 0 : 1, Utf8ToWide(title));
    // The argument order is first page, settings, last page, copies: last comes after the
    // settings.
    const int ok = pdf.SendPagesToPrinter(Utf8ToWide(printer), first, settings, last, copies);
    // Any render message is printed whether or not the job was sent.
    if (!pdf.RenderMessage.empty()) std::fprintf(stderr, "corvane print: %s\n", pdf.RenderMessage.c_str());
    return ok ? ExitOk : ExitFailure;
}

int RunPrinters(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    // Any positional argument is an error, since the command takes none.
    if (!ParseArgs(args, {}, {}, a, error) || !a.Positional.empty()) {
        std::fprintf(stderr, "corvane printers: %s\n%s",
                     error.empty() ? "no arguments are taken" : error.c_str(), kPrintersUsage);
        return ExitUsage;
    }
    if (const std::string unavailable = PrintingSystemError(); !unavailable.empty()) {
        std::fprintf(stderr, "corvane printers: %s\n", unavailable.c_str());
        return ExitFailure;
    }
    TVarnelPDFLibrary1111 pdf;
    const auto printers = pdf.InstalledPrinters();
    const TPDFPrinterListing* standard = nullptr;
    // If several destinations are flagged as default, the last one in the list is named.
    for (const auto& p : printers)
        if (p.IsDefault) standard = &p;
    if (standard)
        std::printf("system default destination: %s\n", standard->Name.c_str());
    else
        std::printf("no system default destination\n");
    for (const auto& p : printers) {
        // An empty state is printed as "in an unknown state"; the description follows only when it
        // is non-empty.
        std::printf("printer %s is %s.", p.Name.c_str(),
                    p.State.empty() ? "in an unknown state" : p.State.c_str());
        if (!p.Info.empty()) std::printf("  %s", p.Info.c_str());
        std::printf("\n");
    }
    return ExitOk;
}

// Two commands are registered here, each with its usage text as help.
TCommandRegistration printReg({"print", "print pages on a CUPS destination", kPrintUsage, RunPrint});
TCommandRegistration printersReg({"printers", "list the CUPS destinations, the default marked",
                                  kPrintersUsage, RunPrinters});

} // namespace
} // namespace corvane::cli
