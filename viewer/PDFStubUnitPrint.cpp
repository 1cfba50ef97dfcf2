// The Print and Printer Setup commands: Qt's dialogs over the facade's CUPS printing.
#include "PDFStubUnit.h"
#include "PDFStubUnitInternal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

namespace corvane {

using namespace stub;

TPrintChoice TForm1::AskPrintDialog() {
    TPrintChoice choice;
    QPrinter printer;
    // The range starts as the whole document.
    printer.setFromTo(1, PageTotal);
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    dialog.setMinMax(1, PageTotal);
    if (dialog.exec() != QDialog::Accepted) return choice;
    choice.Accepted = true;
    choice.Printer = printer.printerName();
    // A from/to of 0 (all pages) becomes 1 to PageTotal.
    choice.From = printer.fromPage() > 0 ? printer.fromPage() : 1;
    choice.To = printer.toPage() > 0 ? printer.toPage() : PageTotal;
    choice.Copies = printer.copyCount();
    choice.OutputFile = printer.outputFileName();
    const QSizeF paper = printer.pageLayout().fullRectPoints().size();
    // Paper in points is taken only when both sides are positive; otherwise the choice keeps its
    // defaults.
    if (paper.width() > 0 && paper.height() > 0) {
        choice.PaperWidth = paper.width();
        choice.PaperHeight = paper.height();
    }
    return choice;
}

void TForm1::Print() {
    if (!DocumentOpen) return;
    // Without a dialog callback, the default choice is not accepted, so nothing prints.
    const TPrintChoice choice = PrintDialog ? PrintDialog(PageTotal) : TPrintChoice();
    if (!choice.Accepted) return;
    const TPDFWide title = ToWide(QFileInfo(OpenFileName).fileName());
    if (!choice.OutputFile.isEmpty()) {
        // "Print to file": the pages the printer would get, as one PDF in that file.
        SetStatus(0, QStringLiteral("Printing to file ..."));
        const std::int32_t settings = Facade->PackPrintSettings(0, 1, title);
        const bool written = Facade->SendPagesToFile(ToWide(choice.OutputFile), choice.From, settings, choice.To,
                                                     choice.PaperWidth, choice.PaperHeight) == 1;
        SetStatus(0, Ready);
        if (!written) ReportPrintFailure();
        return;
    }
    // Any copy count below 1 prints once.
    const int copies = choice.Copies > 0 ? choice.Copies : 1;
    for (int k = 1; k <= copies; ++k) {
        SetStatus(0, QStringLiteral("Printing copy %1 of %2 ...").arg(k).arg(copies));
        const std::int32_t settings = Facade->PackPrintSettings(0, 1, title);
        // One job per copy, as the pages were asked.
        if (!Facade->SendPagesToPrinter(ToWide(choice.Printer), choice.From, settings, choice.To)) {
            ReportPrintFailure();
            return;
        }
        QCoreApplication::processEvents();
        // A second between jobs; the window keeps painting meanwhile.
        QEventLoop pause;
        QTimer::singleShot(PrintPauseMs, &pause, &QEventLoop::quit);
        // User input is held back during the pause, so no other command starts between jobs.
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
    SetStatus(0, Ready);
}

void TForm1::ReportPrintFailure() {
    // The message is copied before anything else can use the facade.
    const std::string why = Facade->RenderMessage;
    SetStatus(0, Ready);
    Message(ProductName, QStringLiteral("Printing failed") +
                             (why.empty() ? QStringLiteral(".") : QStringLiteral(": ") + QString::fromStdString(why)));
}

void TForm1::PrinterSetup() {
    QPrinter printer;
    QPageSetupDialog dialog(&printer, this);
    // The printer is local, so the page setup chosen here lasts only until the call returns.
    dialog.exec();
}

} // namespace corvane
