/*
 * Talks to CUPS through libcups, which is opened and its functions bound on the first call rather
 * than linked. Each public function builds a fresh Dests, which fetches the destination list and
 * frees it on return. The requested printer is then looked up by name without regard to case.
 * PrinterPaper asks the destination for its default media and converts hundredths of a millimetre
 * to points. SubmitPrintJob creates a job, streams the PDF in pieces, finishes the document and
 * cancels the job if any step failed.
 */
#include "platform/VarnelPDFLibraryCups.h"

#include "platform/VarnelPDFLibrarySharedLibrary.h"

// Only the types and constants: the functions come from libcups loaded on first use.
#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace corvane {

namespace {

// The functions of libcups we call, resolved when printing is first asked for.
struct TCupsFunctions {
    decltype(&::cupsSetServer) SetServer = nullptr;
    decltype(&::cupsGetDests2) GetDests2 = nullptr;
    decltype(&::cupsFreeDests) FreeDests = nullptr;
    decltype(&::cupsGetOption) GetOption = nullptr;
    decltype(&::cupsCopyDestInfo) CopyDestInfo = nullptr;
    decltype(&::cupsGetDestMediaDefault) GetDestMediaDefault = nullptr;
    decltype(&::cupsGetDestMediaByIndex) GetDestMediaByIndex = nullptr;
    decltype(&::cupsFreeDestInfo) FreeDestInfo = nullptr;
    decltype(&::cupsAddOption) AddOption = nullptr;
    decltype(&::cupsFreeOptions) FreeOptions = nullptr;
    decltype(&::cupsCreateJob) CreateJob = nullptr;
    decltype(&::cupsStartDocument) StartDocument = nullptr;
    decltype(&::cupsWriteRequestData) WriteRequestData = nullptr;
    decltype(&::cupsFinishDocument) FinishDocument = nullptr;
    decltype(&::cupsCancelJob2) CancelJob2 = nullptr;
    decltype(&::cupsLastErrorString) LastErrorString = nullptr;
};

// The loaded functions; nullptr (with the reason in error) when libcups is not there.
const TCupsFunctions* Cups(std::string* error = nullptr) {
    static TPDFSharedLibrary library("libcups.so.2", "The printing system (CUPS)");
    static TCupsFunctions f;
    // Binds every symbol by name. The && chain stops at the first one that is missing, and any
    // failure makes Cups return nullptr, so callers see no printers.
    const bool loaded = library.Load(
        [](TPDFSharedLibrary& l) {
            return l.Bind(f.SetServer, "cupsSetServer") && l.Bind(f.GetDests2, "cupsGetDests2") &&
                   l.Bind(f.FreeDests, "cupsFreeDests") && l.Bind(f.GetOption, "cupsGetOption") &&
                   l.Bind(f.CopyDestInfo, "cupsCopyDestInfo") &&
                   l.Bind(f.GetDestMediaDefault, "cupsGetDestMediaDefault") &&
                   l.Bind(f.GetDestMediaByIndex, "cupsGetDestMediaByIndex") &&
                   l.Bind(f.FreeDestInfo, "cupsFreeDestInfo") && l.Bind(f.AddOption, "cupsAddOption") &&
                   l.Bind(f.FreeOptions, "cupsFreeOptions") && l.Bind(f.CreateJob, "cupsCreateJob") &&
                   l.Bind(f.StartDocument, "cupsStartDocument") &&
                   l.Bind(f.WriteRequestData, "cupsWriteRequestData") &&
                   l.Bind(f.FinishDocument, "cupsFinishDocument") && l.Bind(f.CancelJob2, "cupsCancelJob2") &&
                   l.Bind(f.LastErrorString, "cupsLastErrorString");
        },
        error);
    return loaded ? &f : nullptr;
}

bool SameName(std::string_view a, std::string_view b) {
    // Names of different lengths differ at once; otherwise characters are compared after tolower
    // on their unsigned value, so "Office" and "OFFICE" name the same printer.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Option(const TCupsFunctions& cups, const cups_dest_t& dest, const char* name) {
    // An absent option gives an empty string, never a null pointer, so callers can compare and
    // store the result directly.
    const char* v = cups.GetOption(name, dest.num_options, dest.options);
    return v ? v : "";
}

// Owns a destination list; empty when libcups is not there.
struct Dests {
    const TCupsFunctions* Cups = nullptr;
    cups_dest_t* List = nullptr;
    int Count = 0;
    explicit Dests(const TCupsFunctions* cups) : Cups(cups) {
        if (!Cups) return;
        // The server is looked up again each time (CUPS_SERVER, the client configuration):
        // libcups would otherwise keep the first answer, and its connection, for the process.
        Cups->SetServer(nullptr);
        Count = Cups->GetDests2(CUPS_HTTP_DEFAULT, &List);
    }
    ~Dests() {
        // Frees whatever GetDests2 handed back, even when it found nothing; without libcups
        // nothing was fetched and nothing is freed.
        if (Cups) Cups->FreeDests(Count, List);
    }
    Dests(const Dests&) = delete;
    Dests& operator=(const Dests&) = delete;
    cups_dest_t* Find(std::string_view name) const {
        // Only base destinations match: entries with an instance name are skipped, and the first
        // case-insensitive match among the rest is returned.
        for (int i = 0; i < Count; ++i)
            if (SameName(List[i].name, name) && !List[i].instance) return &List[i];
        return nullptr;
    }
};

constexpr double PointsPerHundredthMm = 72.0 / 2540.0;

} // namespace

std::string PrintingSystemError() {
    std::string error;
    Cups(&error);
    return error;
}

std::vector<TPDFPrinterDestination> ListPrinters() {
    std::vector<TPDFPrinterDestination> out;
    Dests dests(Cups());
    for (int i = 0; i < dests.Count; ++i) {
        const cups_dest_t& d = dests.List[i];
        TPDFPrinterDestination p;
        p.Name = d.name ? d.name : "";
        p.Instance = d.instance ? d.instance : "";
        p.IsDefault = d.is_default != 0;
        p.Info = Option(*dests.Cups, d, "printer-info");
        p.Location = Option(*dests.Cups, d, "printer-location");
        std::string state = Option(*dests.Cups, d, "printer-state");
        // printer-state comes as a decimal string. Only "3", "4" and "5" map to a word; any other
        // value, or no value, leaves State empty.
        p.State = state == "3" ? "idle" : state == "4" ? "printing" : state == "5" ? "stopped" : "";
        out.push_back(std::move(p));
    }
    return out;
}

bool FindPrinter(std::string_view name, std::string* canonical) {
    if (name.empty()) return false;
    Dests dests(Cups());
    cups_dest_t* d = dests.Find(name);
    if (d && canonical) *canonical = d->name;
    return d != nullptr;
}

bool PrinterPaper(std::string_view printer, TPDFPrinterPaper& paper) {
    Dests dests(Cups());
    cups_dest_t* d = dests.Find(printer);
    if (!d) return false;
    const TCupsFunctions& cups = *dests.Cups;
    // paper is reset first, so a destination without usable media information yields 612 by 792
    // points, zero margins and the Letter media name.
    paper = TPDFPrinterPaper();
    paper.Media = "na_letter_8.5x11in";
    if (cups_dinfo_t* info = cups.CopyDestInfo(CUPS_HTTP_DEFAULT, d)) {
        cups_size_t size{};
        // The destination's own default first, then what it lists first.
        bool found = cups.GetDestMediaDefault(CUPS_HTTP_DEFAULT, d, info, 0, &size) != 0 ||
                     cups.GetDestMediaByIndex(CUPS_HTTP_DEFAULT, d, info, 0, 0, &size) != 0;
        // A size with zero width or length is ignored and the defaults stay. A size reported as
        // 21000 by 29700 becomes 595.28 by 841.89 points.
        if (found && size.width > 0 && size.length > 0) {
            paper.Media = size.media;
            paper.Width = size.width * PointsPerHundredthMm;
            paper.Height = size.length * PointsPerHundredthMm;
            paper.Left = size.left * PointsPerHundredthMm;
            paper.Bottom = size.bottom * PointsPerHundredthMm;
            paper.Right = size.right * PointsPerHundredthMm;
            paper.Top = size.top * PointsPerHundredthMm;
        }
        // The info copy is freed whenever it was obtained. A destination whose info cannot be
        // fetched still returns true with the defaults.
        cups.FreeDestInfo(info);
    }
    return true;
}

int SubmitPrintJob(const TPDFPrintJob& job, std::string_view pdf, std::string* error) {
    // Every failure stores its reason in error, when one is given, and returns 0. Ids below 1 from
    // CreateJob are treated as failure, so 0 never means success.
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return 0;
    };
    std::string unavailable;
    Dests dests(Cups(&unavailable));
    if (!dests.Cups) return fail(unavailable);
    const TCupsFunctions& cups = *dests.Cups;
    cups_dest_t* d = dests.Find(job.Printer);
    if (!d) return fail("the printer \"" + job.Printer + "\" is not installed");
    cups_option_t* options = nullptr;
    int count = 0;
    // Copies are sent only above one and capped at 9999, so 12000 becomes "9999"; one or fewer
    // copies sends no copies option.
    if (job.Copies > 1)
        count = cups.AddOption("copies", std::to_string(std::min(job.Copies, 9999)).c_str(), count, &options);
    if (!job.Media.empty()) count = cups.AddOption("media", job.Media.c_str(), count, &options);
    // Our pages are already placed on the paper: the server must not scale them again.
    count = cups.AddOption("print-scaling", "none", count, &options);
    count = cups.AddOption("fit-to-page", "false", count, &options);
    int id = cups.CreateJob(CUPS_HTTP_DEFAULT, d->name, job.Title.c_str(), count, options);
    if (id <= 0) {
        cups.FreeOptions(count, options);
        return fail(std::string("the print job could not be created: ") + cups.LastErrorString());
    }
    // The whole PDF goes as one document, marked as the last (final argument 1).
    bool ok = cups.StartDocument(CUPS_HTTP_DEFAULT, d->name, id, job.Title.c_str(), CUPS_FORMAT_PDF, 1) ==
              HTTP_STATUS_CONTINUE;
    std::size_t done = 0;
    while (ok && done < pdf.size()) {
        // Data goes in pieces of at most 1 << 20 bytes. The loop stops at the first piece the
        // server does not accept, and an empty pdf sends no data at all.
        std::size_t piece = std::min<std::size_t>(pdf.size() - done, 1 << 20);
        ok = cups.WriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + done, piece) == HTTP_STATUS_CONTINUE;
        done += piece;
    }
    // FinishDocument runs even after a failed write, so the request is closed before the job is
    // cancelled.
    ipp_status_t finished = cups.FinishDocument(CUPS_HTTP_DEFAULT, d->name);
    cups.FreeOptions(count, options);
    // Statuses up to IPP_STATUS_OK_CONFLICTING are IPP's success codes. Anything above, or any
    // failed write, cancels the job and reports libcups's last error.
    if (!ok || finished > IPP_STATUS_OK_CONFLICTING) {
        cups.CancelJob2(CUPS_HTTP_DEFAULT, d->name, id, 0);
        return fail(std::string("the print job could not be sent: ") + cups.LastErrorString());
    }
    return id;
}

} // namespace corvane
