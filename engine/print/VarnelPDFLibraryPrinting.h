// The printer path: a job on a named CUPS destination whose pages the interpreter draws
// as vectors (CanvasMode 4) onto a PDF of the printer's paper, sent to the destination as
// one job when the job ends.
//
// Contract:
// - TNPLPrinter is one job. BeginJob reads the destination's paper (size, margins, media
//   name) and opens the first page; NewPage starts each further page; EndJob sends what was
//   drawn with the media named explicitly, the copies and the title. A printer freed while
//   printing drops its job unsent.
// - With OutputFileName set nothing is sent: EndJob writes the same PDF to that file (the
//   "print to file" choice). The paper is SetPaper's when given, else the named
//   destination's when it exists, else US Letter without margins.
// - Device units are pixels of Resolution dots per inch, with the origin at the printable
//   area's top-left corner, as the page set-up of the renderer expects.
// - Every live TNPLPrinter is listed in a process-wide list behind a lock (LivePrinterCount).
#pragma once

#include "objects/VarnelPDFLibraryExtra.h"
#include "platform/VarnelPDFLibraryCairo.h"
#include "platform/VarnelPDFLibraryCups.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class TPDFPageTree;

// Print settings integer (PackPrintSettings): scaling in bits 0-3 (1 fit, 2 shrink, other
// none), bit 4 automatic rotation and centring, bit 5 rotation direction (set: -90 degrees),
// bits 8 and up the title number plus 450.
struct TPDFPrintOptions {
    int Scaling = 0;
    bool AutoRotateCenter = false;
    bool RotateCounterClockwise = false;
};
TPDFPrintOptions PrintOptionsOf(std::int32_t settings);
// The job title a settings integer names: entry ((settings >> 8) & 0xFFFF) - 450 of titles,
// or "Norra PDF Library Document" when it names none.
std::string PrintJobTitle(std::int32_t settings, const std::vector<std::string>& titles);
inline constexpr const char* kDefaultPrintJobTitle = "Norra PDF Library Document";

class TNPLPrinter {
public:
    // Device pixels per inch of every printer page: fine enough that the one-pixel floor of
    // thin lines is a hairline on paper.
    static constexpr double DeviceResolution = 600;

    explicit TNPLPrinter(std::string printerName);
    ~TNPLPrinter();
    TNPLPrinter(const TNPLPrinter&) = delete;
    TNPLPrinter& operator=(const TNPLPrinter&) = delete;

    // Job settings, read by BeginJob and EndJob.
    std::string Title = kDefaultPrintJobTitle;
    int Copies = 1;          // 1..9999
    TPDFWide OutputFileName; // set: the job is written to this file instead of being sent

    // The paper of the job in place of the destination's default (a job printed to a file
    // then needs no destination).
    void SetPaper(const TPDFPrinterPaper& paper) {
        FPaper = paper;
        FPaperSet = true;
    }

    // Starts the job on the first page; false (with Message) when the destination is not
    // installed or the page cannot be made.
    bool BeginJob();
    bool Printing() const { return FPrinting; }
    // Ends the page drawn and opens the next.
    bool NewPage();
    // Sends (or writes) the job: the CUPS job identifier (1 for a file), 0 on failure with
    // Message saying why.
    int EndJob();
    // Drops the job unsent.
    void Abort();

    const std::string& PrinterName() const { return FName; } // the destination's own spelling
    const TPDFPrinterPaper& Paper() const { return FPaper; }
    double Resolution() const { return DeviceResolution; }
    // Printable area and paper in device pixels; offsets of the printable area from the
    // paper's top-left corner.
    std::int32_t PrintableWidth() const;
    std::int32_t PrintableHeight() const;
    std::int32_t PhysicalWidth() const;
    std::int32_t PhysicalHeight() const;
    std::int32_t PhysicalOffsetX() const;
    std::int32_t PhysicalOffsetY() const;
    // The open page, drawn on by the renderer (nullptr when not printing).
    TPDFVectorDocument* Document() { return FPrinting ? FDocument.get() : nullptr; }
    int JobId() const { return FJobId; }
    int PagesPrinted() const { return FDocument ? FDocument->PageCount() : 0; }
    std::string Message;

private:
    std::string FName;
    TPDFPrinterPaper FPaper;
    bool FPaperSet = false;
    std::unique_ptr<TPDFVectorDocument> FDocument;
    bool FPrinting = false;
    int FJobId = 0;
};

// Printers alive now (the process-wide list).
std::size_t LivePrinterCount();

// What the pages of a print are drawn with.
struct TPDFPrintRequest {
    TPDFPageTree* Tree = nullptr; // borrowed
    TNPLOCGStateList OCGStates;
    TGDIPlusSettings Settings;
    int PageBoxIndex = 2;
    std::vector<std::string> Titles; // the job titles PackPrintSettings numbered
};

// Prints pages first..last of the request's tree as one job on printer: first below 1
// becomes 1, last below first becomes first, last beyond the page count becomes the count.
// The job's title comes from settings and the request's titles (PrintJobTitle).
// 1 when the job was sent; 0 when it did not start, a first page beyond the document was
// asked for (nothing is sent), or sending failed; message says why (and carries the
// drawing messages of the pages).
int PrintPages(TNPLPrinter& printer, const TPDFPrintRequest& request, int first, std::int32_t settings,
               int last, std::string& message);

// The pages of range ("first-last") on the printer's open job, each on a new printer page.
void PrintPageList(TNPLPrinter& printer, const TPDFPrintRequest& request, const std::string& range,
                   std::int32_t settings, std::string& message);

} // namespace corvane
