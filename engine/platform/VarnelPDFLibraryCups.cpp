#include "platform/VarnelPDFLibraryCups.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace corvane {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Option(const cups_dest_t& dest, const char* name) {
    const char* v = cupsGetOption(name, dest.num_options, dest.options);
    return v ? v : "";
}

// Owns a destination list.
struct Dests {
    cups_dest_t* List = nullptr;
    int Count = 0;
    Dests() {
        // The server is looked up again each time (CUPS_SERVER, the client configuration):
        // libcups would otherwise keep the first answer, and its connection, for the process.
        cupsSetServer(nullptr);
        Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &List);
    }
    ~Dests() { cupsFreeDests(Count, List); }
    Dests(const Dests&) = delete;
    Dests& operator=(const Dests&) = delete;
    cups_dest_t* Find(std::string_view name) const {
        for (int i = 0; i < Count; ++i)
            if (SameName(List[i].name, name) && !List[i].instance) return &List[i];
        return nullptr;
    }
};

constexpr double PointsPerHundredthMm = 72.0 / 2540.0;

} // namespace

std::vector<TPDFPrinterDestination> ListPrinters() {
    std::vector<TPDFPrinterDestination> out;
    Dests dests;
    for (int i = 0; i < dests.Count; ++i) {
        const cups_dest_t& d = dests.List[i];
        TPDFPrinterDestination p;
        p.Name = d.name ? d.name : "";
        p.Instance = d.instance ? d.instance : "";
        p.IsDefault = d.is_default != 0;
        p.Info = Option(d, "printer-info");
        p.Location = Option(d, "printer-location");
        std::string state = Option(d, "printer-state");
        p.State = state == "3" ? "idle" : state == "4" ? "printing" : state == "5" ? "stopped" : "";
        out.push_back(std::move(p));
    }
    return out;
}

bool FindPrinter(std::string_view name, std::string* canonical) {
    if (name.empty()) return false;
    Dests dests;
    cups_dest_t* d = dests.Find(name);
    if (d && canonical) *canonical = d->name;
    return d != nullptr;
}

bool PrinterPaper(std::string_view printer, TPDFPrinterPaper& paper) {
    Dests dests;
    cups_dest_t* d = dests.Find(printer);
    if (!d) return false;
    paper = TPDFPrinterPaper();
    paper.Media = "na_letter_8.5x11in";
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d)) {
        cups_size_t size{};
        // The destination's own default first, then what it lists first.
        bool found = cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, d, info, 0, &size) != 0 ||
                     cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, d, info, 0, 0, &size) != 0;
        if (found && size.width > 0 && size.length > 0) {
            paper.Media = size.media;
            paper.Width = size.width * PointsPerHundredthMm;
            paper.Height = size.length * PointsPerHundredthMm;
            paper.Left = size.left * PointsPerHundredthMm;
            paper.Bottom = size.bottom * PointsPerHundredthMm;
            paper.Right = size.right * PointsPerHundredthMm;
            paper.Top = size.top * PointsPerHundredthMm;
        }
        cupsFreeDestInfo(info);
    }
    return true;
}

int SubmitPrintJob(const TPDFPrintJob& job, std::string_view pdf, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return 0;
    };
    Dests dests;
    cups_dest_t* d = dests.Find(job.Printer);
    if (!d) return fail("the printer \"" + job.Printer + "\" is not installed");
    cups_option_t* options = nullptr;
    int count = 0;
    if (job.Copies > 1)
        count = cupsAddOption("copies", std::to_string(std::min(job.Copies, 9999)).c_str(), count, &options);
    if (!job.Media.empty()) count = cupsAddOption("media", job.Media.c_str(), count, &options);
    // Our pages are already placed on the paper: the server must not scale them again.
    count = cupsAddOption("print-scaling", "none", count, &options);
    count = cupsAddOption("fit-to-page", "false", count, &options);
    int id = cupsCreateJob(CUPS_HTTP_DEFAULT, d->name, job.Title.c_str(), count, options);
    if (id <= 0) {
        cupsFreeOptions(count, options);
        return fail(std::string("the print job could not be created: ") + cupsLastErrorString());
    }
    bool ok = cupsStartDocument(CUPS_HTTP_DEFAULT, d->name, id, job.Title.c_str(), CUPS_FORMAT_PDF, 1) ==
              HTTP_STATUS_CONTINUE;
    std::size_t done = 0;
    while (ok && done < pdf.size()) {
        std::size_t piece = std::min<std::size_t>(pdf.size() - done, 1 << 20);
        ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + done, piece) == HTTP_STATUS_CONTINUE;
        done += piece;
    }
    ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, d->name);
    cupsFreeOptions(count, options);
    if (!ok || finished > IPP_STATUS_OK_CONFLICTING) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, d->name, id, 0);
        return fail(std::string("the print job could not be sent: ") + cupsLastErrorString());
    }
    return id;
}

} // namespace corvane
