// The cropping tool and its animated outline, and the two copy commands.
#include "PDFStubUnit.h"
#include "PDFStubUnitInternal.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace corvane {

using namespace stub;

namespace {

// Leading and trailing white space and control characters go.
QString TrimmedText(const QString& text) {
    qsizetype first = 0, last = text.size();
    auto blank = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.mid(first, last - first);
}

// The pixels of a line from a to b, the end point excluded, as a line-stepping routine visits
// them (one pixel per step along the longer axis).
template <typename Visit> void LinePixels(QPoint a, QPoint b, Visit visit) {
    const int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
    int x = a.x(), y = a.y();
    int error = dx - dy;
    while (x != b.x() || y != b.y()) {
        visit(x, y);
        const int twice = 2 * error;
        if (twice > -dy) {
            error -= dy;
            x += sx;
        }
        if (twice < dx) {
            error += dx;
            y += sy;
        }
    }
}

} // namespace

QRect TForm1::Selection() const {
    const int left = std::min(SelX1, SelX2), top = std::min(SelY1, SelY2);
    return QRect(left, top, std::max(SelX1, SelX2) - left, std::max(SelY1, SelY2) - top);
}

// A point of the picture control in picture pixels, kept on the picture: the corners of a
// selection are plain picture coordinates wherever the control sits.
QPoint TForm1::PicturePoint(QPoint controlPoint) const {
    const int w = std::max(0, PictureImage.width() - 1), h = std::max(0, PictureImage.height() - 1);
    return QPoint(std::clamp(controlPoint.x(), 0, w), std::clamp(controlPoint.y(), 0, h));
}

void TForm1::SetCroppingTool(bool on) {
    if (CroppingToolButton && CroppingToolButton->isChecked() != on) {
        const QSignalBlocker block(CroppingToolButton);
        CroppingToolButton->setChecked(on);
    }
    if (on == Cropping) return;
    Cropping = on;
    if (on) {
        SelX1 = SelY1 = SelX2 = SelY2 = 0;
        StartPhase = 128;
        Timer99.start(440);
    } else {
        Timer99.stop();
        if (Image1) Image1->releaseMouse();
        if (!SavedPicture.isNull()) SetPicture(SavedPicture); // the outline goes
    }
}

void TForm1::CroppingTool() {
    SetCroppingTool(CroppingToolButton && CroppingToolButton->isChecked());
}

void TForm1::Timer99Timer() {
    StartPhase = StartPhase < 4 ? 128 : StartPhase >> 2;
    DrawOutline();
}

// The outline on a copy of the saved picture: dashes of 5 black and 3 white pixels whose
// start moves with the phase.
void TForm1::DrawOutline() {
    QImage picture = (SavedPicture.isNull() ? PictureImage : SavedPicture).copy();
    if (picture.isNull()) return;
    int phase = StartPhase;
    const QPoint corners[4] = {{SelX1, SelY1}, {SelX2, SelY1}, {SelX2, SelY2}, {SelX1, SelY2}};
    const QRect bounds = picture.rect();
    for (int edge = 0; edge < 4; ++edge)
        LinePixels(corners[edge], corners[(edge + 1) % 4], [&](int x, int y) {
            phase = phase == 128 || phase == 0 ? 1 : phase << 1;
            if (bounds.contains(x, y)) picture.setPixelColor(x, y, phase < 32 ? Qt::black : Qt::white);
        });
    SetPicture(std::move(picture));
}

void TForm1::Image1MouseUp(QMouseEvent*) {
    if (Image1) Image1->releaseMouse();
}

void TForm1::CopyAsText() {
    if (!DocumentOpen) return;
    QString text;
    if (Cropping) {
        // The promotional question the tool asks first is left out: no advertising here.
        const QRect r = Selection();
        const double dpi = ResolutionDpi > 0 ? ResolutionDpi : 0;
        Facade->ChoosePage(CurrentPageNo);
        Facade->ChooseUnits(2);
        Facade->ChooseOrigin(1);
        // A zero extent switches the area off: the whole page's text.
        if (dpi > 0)
            Facade->LimitTextArea(r.left() / dpi, r.top() / dpi, r.width() / dpi, r.height() / dpi);
        else
            Facade->LimitTextArea(0, 0, 0, 0);
        text = QString::fromStdU16String(Facade->ExtractSelectedPageText(8));
        Facade->ChooseOrigin(0);
    } else {
        // The file read again, with the password it was opened with.
        text = QString::fromStdU16String(
            Facade->ScanPageText(ToWide(OpenFileName), ToWide(OpenPassword), 8, CurrentPageNo));
        Facade->TakeErrorCode();
    }
    text = TrimmedText(text);
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TForm1::CopyAsImage() {
    QImage picture = PictureImage.copy(); // as shown, outline and all
    if (Cropping) picture = picture.copy(Selection()); // zero width or height: an empty image
    QGuiApplication::clipboard()->setImage(picture);
}

} // namespace corvane
