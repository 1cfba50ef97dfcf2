// The facade's print operations: settings packing, destination lookup and the print job.
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryCups.h"
#include "print/VarnelPDFLibraryPrinting.h"

namespace corvane {

// Appends the title to PrintJobTitles, then packs the values into one number: 16 if rotation is
// nonzero, plus another 32 when it is -1, plus scaling's low four bits, plus (title count + 449) *
// 256. For example, scaling 3, rotation 0 and the first title give 3 + 450 * 256 = 115203.
std::int32_t TVarnelPDFLibrary1111::PackPrintSettings(int scaling, int rotation, const TPDFWide& title) {
    PrintJobTitles.push_back(WideToUtf8(title));
    // Capping the count at 0x7FFF keeps (titles + 449) * 256 within int32: at most 32767 + 449 =
    // 33216, times 256 is 8503296.
    const auto titles = static_cast<std::int32_t>(std::min<std::size_t>(PrintJobTitles.size(), 0x7FFF));
    return (rotation != 0 ? 16 : 0) + (scaling & 15) + (rotation == -1 ? 32 : 0) + (titles + 449) * 256;
}

bool TVarnelPDFLibrary1111::PrinterIsKnown(const TPDFWide& printerName) {
    return FindPrinter(WideToUtf8(printerName));
}

std::vector<TPDFPrinterListing> TVarnelPDFLibrary1111::InstalledPrinters() {
    std::vector<TPDFPrinterListing> out;
    for (const TPDFPrinterDestination& d : ListPrinters()) {
        if (!d.Instance.empty()) continue; // instances are option sets of a destination listed anyway
        out.push_back({d.Name, d.IsDefault, d.State, d.Info, d.Location});
    }
    return out;
}

// Both the page tree and the document must be selected. The current page is remembered and chosen
// again after PrintPages, whether it returned or threw a std::exception. A thrown exception's text
// becomes RenderMessage and the result is 0.
int TVarnelPDFLibrary1111::PrintSelectedPages(TNPLPrinter& printer, int first, std::int32_t settings, int last) {
    TPDFPageTree* tree = SelectedPageTree();
    TPDFDocument* doc = SelectedDocument();
    if (!tree || !doc) {
        RenderMessage = "There is no document to print.";
        return 0;
    }
    const int remembered = CurrentPageNumber();
    int result = 0;
    try {
        TPDFPrintRequest request;
        request.Tree = tree;
        // Uses the optional content states for "Print", so layers follow the document's print
        // settings rather than its view settings.
        request.OCGStates = doc->OptionalContentStates("Print");
        request.Settings = GdiPlusSettings;
        request.PageBoxIndex = PageBoxIndex;
        // Carries every title packed so far, including the one that PackPrintSettings added for
        // this job.
        request.Titles = PrintJobTitles;
        result = PrintPages(printer, request, first, settings, last, RenderMessage);
    } catch (const std::exception& e) {
        RenderMessage = e.what();
        result = 0;
    }
    ChoosePage(remembered);
    return result;
}

int TVarnelPDFLibrary1111::SendPagesToPrinter(const TPDFWide& printerName, int first, std::int32_t settings,
                                              int last, int copies) {
    // Cleared first, so a message left here after the call belongs to this call.
    RenderMessage.clear();
    const std::string name = WideToUtf8(printerName);
    // The name is converted again inside PrinterIsKnown and looked up with FindPrinter. An unknown
    // name stops the job before any printer object is built.
    if (!PrinterIsKnown(printerName)) {
        RenderMessage = "The printer \"" + name + "\" is not installed.";
        return 0;
    }
    TNPLPrinter printer(name);
    printer.Copies = copies;
    return PrintSelectedPages(printer, first, settings, last);
}

int TVarnelPDFLibrary1111::SendPagesToFile(const TPDFWide& fileName, int first, std::int32_t settings, int last,
                                           double paperWidth, double paperHeight) {
    RenderMessage.clear();
    if (fileName.empty()) {
        RenderMessage = "No file was named to print to.";
        return 0;
    }
    // Paper beyond a few metres a side is no paper: the page would not fit the device units.
    constexpr double LargestPaper = 14400; // points, 200 inches
    // Written as a negation so that NaN is also refused, because every comparison with NaN is
    // false. For example, 612 x 792 passes, while 0.5 or 20000 on either side fails.
    if (!(paperWidth >= 1 && paperWidth <= LargestPaper && paperHeight >= 1 && paperHeight <= LargestPaper)) {
        RenderMessage = "The paper size is not usable.";
        return 0;
    }
    // An empty printer name with OutputFileName set sends the output to the file. The media name
    // is cleared, so only the given width and height describe the paper.
    TNPLPrinter printer("");
    printer.OutputFileName = fileName;
    TPDFPrinterPaper paper;
    paper.Media.clear();
    paper.Width = paperWidth;
    paper.Height = paperHeight;
    printer.SetPaper(paper);
    return PrintSelectedPages(printer, first, settings, last);
}

} // namespace corvane
