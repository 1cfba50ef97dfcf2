// The facade's print operations: settings packing, destination lookup and the print job.
#include "VarnelPDFLibrary1111.h"

#include "document/VarnelPDFLibraryDocument.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/VarnelPDFLibraryCups.h"
#include "print/VarnelPDFLibraryPrinting.h"

namespace corvane {

std::int32_t TVarnelPDFLibrary1111::PackPrintSettings(int scaling, int rotation, const TPDFWide& title) {
    PrintJobTitles.push_back(WideToUtf8(title));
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

int TVarnelPDFLibrary1111::SendPagesToPrinter(const TPDFWide& printerName, int first, std::int32_t settings,
                                              int last, int copies) {
    RenderMessage.clear();
    const std::string name = WideToUtf8(printerName);
    if (!PrinterIsKnown(printerName)) {
        RenderMessage = "The printer \"" + name + "\" is not installed.";
        return 0;
    }
    TPDFPageTree* tree = SelectedPageTree();
    TPDFDocument* doc = SelectedDocument();
    if (!tree || !doc) return 0;
    const int remembered = CurrentPageNumber();
    int result = 0;
    try {
        TNPLPrinter printer(name);
        printer.Copies = copies;
        TPDFPrintRequest request;
        request.Tree = tree;
        request.OCGStates = doc->OptionalContentStates("Print");
        request.Settings = GdiPlusSettings;
        request.PageBoxIndex = PageBoxIndex;
        request.Titles = PrintJobTitles;
        result = PrintPages(printer, request, first, settings, last, RenderMessage);
    } catch (const std::exception& e) {
        RenderMessage = e.what();
        result = 0;
    }
    ChoosePage(remembered);
    return result;
}

} // namespace corvane
