/*
 * Turns document pages into a print job: TNPLPrinter gathers pages in a TPDFVectorDocument and, in
 * EndJob, writes the finished PDF atomically to OutputFileName or submits it to the named printer.
 * PrintPages clamps the range, sets the title and brackets PrintPageList between BeginJob and
 * EndJob; PrintPageList drives one renderer across the pages. Each printer sits in a mutex-guarded
 * live list from construction to destruction. The settings integer holds scaling and rotation
 * flags in its low bits and a title selector in bits 8 to 23.
 */
#include "print/VarnelPDFLibraryPrinting.h"

#include "objects/VarnelPDFLibraryMath.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvane {

namespace {

std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}

std::vector<TNPLPrinter*>& LivePrinters() {
    static std::vector<TNPLPrinter*> list;
    return list;
}

// Points to device pixels, rounded; never below 0.
std::int32_t Pixels(double points) {
    const double v = std::nearbyint(points * TNPLPrinter::DeviceResolution / 72);
    // NaN, infinity, zero and negative results give 0; values above 1e9 are capped so the
    // conversion cannot overflow.
    return std::isfinite(v) && v > 0 ? static_cast<std::int32_t>(std::min(v, 1e9)) : 0;
}

// "first-last" as two numbers; false when the text is not of that form.
bool ReadRange(const std::string& range, int& first, int& last) {
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= range.size()) return false;
    try {
        std::size_t used = 0;
        first = std::stoi(range.substr(0, dash), &used);
        // used must reach the dash, so "3x-5" is refused; stoi throws on non-digits and
        // out-of-range values, caught below. "3-5" gives first 3 and last 5.
        if (used != dash) return false;
        last = std::stoi(range.substr(dash + 1), &used);
        return used == range.size() - dash - 1;
    } catch (...) {
        return false;
    }
}

} // namespace

TPDFPrintOptions PrintOptionsOf(std::int32_t settings) {
    TPDFPrintOptions o;
    const int scaling = settings & 15;
    // Any low-four-bit value other than 1 or 2 falls back to 0.
    o.Scaling = scaling == 1 || scaling == 2 ? scaling : 0;
    o.AutoRotateCenter = (settings & 16) != 0;
    o.RotateCounterClockwise = (settings & 32) != 0;
    return o;
}

std::string PrintJobTitle(std::int32_t settings, const std::vector<std::string>& titles) {
    // The 24-bit test keeps the index from going negative, as 115200 is 450 shifted left by 8.
    // Example: 0x1C300 gives 0x1C3 - 450 = 1, the second title; an index past the list gives the
    // default.
    if ((settings & 0xFFFFFF) < 115200) return kDefaultPrintJobTitle;
    const std::size_t index = static_cast<std::size_t>(((settings >> 8) & 0xFFFF) - 450);
    return index < titles.size() ? titles[index] : kDefaultPrintJobTitle;
}

// ---------------------------------------------------------------- the job

TNPLPrinter::TNPLPrinter(std::string printerName) : FName(std::move(printerName)) {
    std::lock_guard<std::mutex> guard(LiveLock());
    LivePrinters().push_back(this);
}

TNPLPrinter::~TNPLPrinter() {
    // Abort drops any open document, so a printer destroyed mid-job submits nothing.
    Abort();
    std::lock_guard<std::mutex> guard(LiveLock());
    auto& list = LivePrinters();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::size_t LivePrinterCount() {
    std::lock_guard<std::mutex> guard(LiveLock());
    return LivePrinters().size();
}

bool TNPLPrinter::BeginJob() {
    Message.clear();
    // A second BeginJob keeps the open job and its pages.
    if (FPrinting) return true;
    FJobId = 0;
    // A job printed to a file with its paper given needs no destination at all.
    const bool toFile = !OutputFileName.empty();
    if (!toFile || !FPaperSet) {
        std::string canonical;
        // The canonical name replaces the given one for submission; the paper comes from the
        // printer only when none was set.
        if (FindPrinter(FName, &canonical)) {
            FName = canonical;
            if (!FPaperSet) PrinterPaper(FName, FPaper);
        } else if (!toFile) {
            Message = "The printer \"" + FName + "\" is not installed.";
            return false;
        }
    }
    // The first page is begun here, so an open job holds at least one page and NewPage is needed
    // only from the second.
    FDocument = std::make_unique<TPDFVectorDocument>();
    FDocument->Title = Title;
    FDocument->Creator = "Corvane PDF Reader";
    if (!FDocument->BeginPage(FPaper.Width, FPaper.Height)) {
        Message = "The printer's paper size is not usable.";
        FDocument.reset();
        return false;
    }
    FPrinting = true;
    return true;
}

bool TNPLPrinter::NewPage() {
    if (!FPrinting) return false;
    return FDocument->BeginPage(FPaper.Width, FPaper.Height);
}

int TNPLPrinter::EndJob() {
    if (!FPrinting) return 0;
    FPrinting = false;
    const std::string pdf = FDocument->Finish();
    if (pdf.empty()) {
        Message = "The printed pages could not be made.";
        return 0;
    }
    if (!OutputFileName.empty()) {
        TPDFAtomicFile file;
        std::string error;
        if (!file.Open(OutputFileName, &error) || !file.Write(pdf) || !file.Commit(&error)) {
            Message =
                "Cannot write " + WideToUtf8(OutputFileName) + ": " + (error.empty() ? file.Error() : error);
            return 0;
        }
        // A written file returns 1, so callers test for a positive result either way.
        FJobId = 1;
        return FJobId;
    }
    TPDFPrintJob job;
    job.Printer = FName;
    job.Title = Title;
    job.Media = FPaper.Media;
    job.Copies = std::clamp(Copies, 1, 9999);
    std::string error;
    FJobId = SubmitPrintJob(job, pdf, &error);
    // A zero or negative id is normalised to 0, so callers need only test for 0.
    if (FJobId <= 0) {
        FJobId = 0;
        Message = "The job was not printed: " + error;
    }
    return FJobId;
}

void TNPLPrinter::Abort() {
    FPrinting = false;
    FDocument.reset();
}

std::int32_t TNPLPrinter::PrintableWidth() const {
    // At least one pixel, even when the margins take up the whole paper.
    return std::max<std::int32_t>(1, Pixels(FPaper.Width - FPaper.Left - FPaper.Right));
}
std::int32_t TNPLPrinter::PrintableHeight() const {
    return std::max<std::int32_t>(1, Pixels(FPaper.Height - FPaper.Top - FPaper.Bottom));
}
std::int32_t TNPLPrinter::PhysicalWidth() const {
    return std::max<std::int32_t>(1, Pixels(FPaper.Width));
}
std::int32_t TNPLPrinter::PhysicalHeight() const {
    return std::max<std::int32_t>(1, Pixels(FPaper.Height));
}
std::int32_t TNPLPrinter::PhysicalOffsetX() const {
    return Pixels(FPaper.Left);
}
std::int32_t TNPLPrinter::PhysicalOffsetY() const {
    return Pixels(FPaper.Top);
}

// ---------------------------------------------------------------- pages

void PrintPageList(TNPLPrinter& printer, const TPDFPrintRequest& request, const std::string& range,
                   std::int32_t settings, std::string& message) {
    int first = 0, last = -1;
    if (!request.Tree || !ReadRange(range, first, last)) return;
    const TPDFPrintOptions options = PrintOptionsOf(settings);
    TPDFRenderer renderer(&request.Tree->RenderFonts());
    renderer.Settings = request.Settings;
    renderer.PageBoxIndex = request.PageBoxIndex;
    renderer.OCGStates = request.OCGStates;
    renderer.CanvasMode = TPDFCanvasMode::Printer;
    renderer.Resolution = printer.Resolution();
    for (int p = first; p <= last; ++p) {
        // BeginJob opened the first sheet, so only later pages need NewPage.
        if (p > first && !printer.NewPage()) {
            message = "A new printer page could not be started.";
            return;
        }
        renderer.ReleasePageObjects();
        TPDFPrinterPage& page = renderer.PrinterPage;
        page.PrintableWidth = printer.PrintableWidth();
        page.PrintableHeight = printer.PrintableHeight();
        page.PhysicalWidth = printer.PhysicalWidth();
        page.PhysicalHeight = printer.PhysicalHeight();
        page.OffsetX = printer.PhysicalOffsetX();
        page.OffsetY = printer.PhysicalOffsetY();
        page.Scaling = options.Scaling;
        page.AutoRotateCenter = options.AutoRotateCenter;
        page.RotateCounterClockwise = options.RotateCounterClockwise;
        page.Document = printer.Document();
        renderer.PageDictionary = request.Tree->FindPage(p);
        // A page the tree counts but cannot find stays a blank sheet, so that the pages
        // after it keep their places.
        if (!renderer.PageDictionary) {
            message = "Page " + std::to_string(p) + " not found; a blank page was printed.";
            continue;
        }
        renderer.Settings = request.Settings;
        renderer.Resolution = printer.Resolution();
        renderer.RenderPage();
        // Only the last page error stays in message.
        if (!renderer.ErrorText.empty()) message = "Page " + std::to_string(p) + ": " + renderer.ErrorText;
    }
}

int PrintPages(TNPLPrinter& printer, const TPDFPrintRequest& request, int first, std::int32_t settings,
               int last, std::string& message) {
    message.clear();
    if (!request.Tree) {
        message = "There is no document to print.";
        return 0;
    }
    const int count = request.Tree->PageCountOfTree();
    // Example: first 5 in a 3-page document makes last 5, then 3, so first > last and nothing
    // prints; an empty document fails the same way.
    if (first < 1) first = 1;
    if (last < first) last = first;
    if (last > count) last = count;
    if (first > last) {
        // Nothing to print is a failure, never an empty job reported as printed.
        message = "Page " + std::to_string(first) + " is beyond the document's " + std::to_string(count) +
                  (count == 1 ? " page" : " pages") + "; nothing was printed.";
        return 0;
    }
    printer.Title = PrintJobTitle(settings, request.Titles);
    if (!printer.BeginJob()) {
        message = printer.Message;
        return 0;
    }
    // Page errors reach message but do not stop the job; only BeginJob and EndJob failures return
    // 0.
    PrintPageList(printer, request, std::to_string(first) + "-" + std::to_string(last), settings, message);
    if (!printer.EndJob()) {
        message = printer.Message;
        return 0;
    }
    return 1;
}

} // namespace corvane
