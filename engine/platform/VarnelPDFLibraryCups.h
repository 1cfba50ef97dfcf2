// The printing system: CUPS destinations, their paper, and print jobs. The stand-in for
// the spooler's printer list, the printer's device capabilities and its jobs.
//
// The server is CUPS's default (CUPS_SERVER and the client configuration decide), so a test
// can point the process at a private cupsd. libcups is loaded on the first call: without it
// there are no printers, and a job fails with PrintingSystemError's reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TPDFPrinterDestination {
    std::string Name;
    std::string Instance;
    bool IsDefault = false;
    std::string Info;
    std::string Location;
    std::string State; // "idle", "printing", "stopped" or empty when unknown
};

// Empty when the printing system's library is loaded (or loads now); otherwise why not.
std::string PrintingSystemError();

// Destinations of the default server; empty when none or the server is not reachable.
std::vector<TPDFPrinterDestination> ListPrinters();

// The destination named name without regard to case; its own spelling in canonical.
bool FindPrinter(std::string_view name, std::string* canonical = nullptr);

// The printer's default paper: size and the printable area's margins, in points.
struct TPDFPrinterPaper {
    std::string Media; // the media name to pass to the job ("iso_a4_210x297mm")
    double Width = 612;
    double Height = 792;
    double Left = 0, Bottom = 0, Right = 0, Top = 0;
};
// False when the destination does not exist; a destination without media information
// gets US Letter with no margins.
bool PrinterPaper(std::string_view printer, TPDFPrinterPaper& paper);

struct TPDFPrintJob {
    std::string Printer;
    std::string Title;
    std::string Media; // empty: the printer's default
    int Copies = 1;
};
// Sends a PDF document as one job. Returns the job identifier, 0 on failure (error says why).
int SubmitPrintJob(const TPDFPrintJob& job, std::string_view pdf, std::string* error = nullptr);

} // namespace corvane
