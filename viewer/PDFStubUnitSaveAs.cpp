// Save As: the current page as text or as an image file in one of eight formats.
#include "PDFStubUnit.h"
#include "PDFStubUnitInternal.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace corvane {

using namespace stub;

namespace {

struct TSaveFilter {
    const char* Title;
    const char* Extension;
    TPDFOutputFormat Format; // filters 2-9
};

// In the dialog's order: filter index 1 is text.
const TSaveFilter kSaveFilters[9] = {
    {"Text File (*.txt)", "txt", TPDFOutputFormat::BMP},
    {"JPEG File (*.jpg)", "jpg", TPDFOutputFormat::JPEG},
    {"GIF File (*.gif)", "gif", TPDFOutputFormat::GIF},
    {"PNG File (*.png)", "png", TPDFOutputFormat::PNG},
    {"Bitmap File (*.bmp)", "bmp", TPDFOutputFormat::BMP},
    {"Encapsulated PostScript File (*.eps)", "eps", TPDFOutputFormat::EPS},
    {"Windows Meta File (*.wmf)", "wmf", TPDFOutputFormat::WMF},
    {"Enhanced Windows Meta File (*.emf)", "emf", TPDFOutputFormat::EMF},
    {"TIFF File (*.tif)", "tif", TPDFOutputFormat::TIFF},
};

// Writes bytes to fileName through a temporary file in its folder, renamed over the name only
// when complete: a failure leaves no file and never touches another. Empty on success, else why.
QString WriteWholeFile(const QString& fileName, const QByteArray& bytes) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace

namespace view {

QString SaveAsFileName(const QString& chosen, int filterIndex) {
    if (filterIndex < 2 || filterIndex > 9) return chosen;
    const QString dotted = QLatin1Char('.') + QLatin1String(kSaveFilters[filterIndex - 1].Extension);
    if (chosen.right(4).toLower() == dotted) return chosen;
    // The extension of the name part (after the last "/"), or none.
    const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    if (dot > slash) return chosen.left(dot) + dotted;
    return chosen + dotted;
}

QString SaveDialogFilters() {
    QStringList filters;
    for (const TSaveFilter& f : kSaveFilters) filters << QString::fromLatin1(f.Title);
    return filters.join(QStringLiteral(";;"));
}

int SaveAsResolution(int controlWidth, int controlHeight, double pageWidthInches, double pageHeightInches,
                     bool fitWidth) {
    const double pixels = fitWidth ? controlWidth : controlHeight;
    const double inches = fitWidth ? pageWidthInches : pageHeightInches;
    // A page or control without extent (a zero-height page) must not divide by zero.
    if (!(inches > 0) || !std::isfinite(inches) || pixels <= 0) return 0;
    return RoundToInt32(pixels / inches);
}

} // namespace view

void TForm1::SaveAs() {
    if (!DocumentOpen) return;
    int filter = 1;
    const QString chosen = SaveDialog ? SaveDialog(filter) : QString();
    if (chosen.isEmpty()) return;
    QString failure;
    QString target = chosen;
    if (filter == 1) {
        // The file read again with the password it was opened with (an encrypted document
        // gives its text, not an empty file).
        const TPDFWide text = Facade->ScanPageText(ToWide(OpenFileName), ToWide(OpenPassword), 8, CurrentPageNo);
        const int code = Facade->TakeErrorCode();
        if (code != 0)
            failure = QStringLiteral("The text of the page could not be read (code %1).").arg(code);
        else
            failure = WriteWholeFile(target, QString::fromStdU16String(text).toUtf8());
    } else {
        filter = std::clamp(filter, 2, 9);
        target = view::SaveAsFileName(chosen, filter);
        Facade->ChooseUnits(2);
        Facade->ChoosePage(CurrentPageNo);
        // The shown page's pixel size, as the page view computes it.
        int resolution = view::SaveAsResolution(Image1->width(), Image1->height(), Facade->MeasurePageWidth(),
                                                Facade->MeasurePageHeight(), Fit == view::FitWidthMode);
        if (resolution <= 0) resolution = ResolutionDpi > 0 ? ResolutionDpi : 96;
        // The page drawn in memory and written under the chosen name only when complete: no
        // numbered file beside it, nothing left behind by a failed render, "%p" taken literally.
        std::string bytes;
        if (!Facade->PaintPageToStream(CurrentPageNo, kSaveFilters[filter - 1].Format, bytes, resolution) ||
            bytes.empty()) {
            const std::string why = Facade->RenderMessage;
            failure = why.empty() ? QStringLiteral("The page could not be drawn.") : QString::fromStdString(why);
        } else {
            failure = WriteWholeFile(target, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
    }
    if (!failure.isEmpty()) {
        Message(ProductName, QStringLiteral("Cannot save \"") + QFileInfo(target).fileName() +
                                 QStringLiteral("\": ") + failure);
        return;
    }
    Message(ProductName, QStringLiteral("Conversion done."));
}

} // namespace corvane
