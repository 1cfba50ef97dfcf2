// The page view: rendering the current page into the picture, fitting, zooming, rotating,
// paging and dragging.
#include "PDFStubUnit.h"
#include "PDFStubUnitInternal.h"

#include "FlipReverseRotateLibrary.h"

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <string>

namespace corvane {

using namespace stub;

// The page as the engine draws it: a BMP in memory, loaded into the picture. A page the
// engine cannot draw shows blank at its size, so that the window stays on the page asked
// for; what went wrong is kept for the status bar.
QImage TForm1::PaintPage(int page, int resolution) {
    std::string stream;
    // The page is drawn to an in-memory BMP and decoded below, so no file is involved.
    Facade->PaintPageToStream(page, TPDFOutputFormat::BMP, stream, resolution);
    QImage picture = view::BitmapFromBMP(stream);
    // The engine message is read after every render, so the problem from an earlier page never
    // lingers on a good one.
    PageProblem = QString::fromStdString(Facade->RenderMessage);
    if (picture.isNull()) {
        if (PageProblem.isEmpty()) PageProblem = QStringLiteral("Page %1 could not be drawn.").arg(page);
        // A blank page at the measured size keeps the window on the requested page. If even that
        // cannot be allocated, bad_alloc reaches Guarded's "not enough memory" message.
        picture = view::BlankPage(Facade->MeasurePageWidth(), Facade->MeasurePageHeight(), resolution);
        if (picture.isNull()) throw std::bad_alloc();
    }
    return picture;
}

QString TForm1::PageStatus() const {
    return PageProblem.isEmpty() ? Ready : PageProblem;
}

void TForm1::SetPicture(QImage picture) {
    PictureImage = std::move(picture);
    // Image1 must be a TPageImage, since the cast is unchecked.
    static_cast<TPageImage*>(Image1)->SetPicture(PictureImage);
}

void TForm1::RenderToControl() {
    SetPicture(PaintPage(CurrentPageNo, ResolutionDpi));
    // SavedPicture keeps this fresh render, while PictureImage is later replaced by Rotate.
    SavedPicture = PictureImage;
}

// ---------------------------------------------------------------------------------------
// The page view

void TForm1::ShowCurrentPage() {
    if (!DocumentOpen) return;
    PageReady = true;
    // The page is chosen before the measurements below, so they refer to the current page.
    Facade->ChooseUnits(2);
    Facade->ChoosePage(CurrentPageNo);
    const double pageWidth = Facade->MeasurePageWidth();
    const double pageHeight = Facade->MeasurePageHeight();
    // Fit-width divides the control's width by the page width, and the other modes divide height
    // by height; both are then capped for the engine.
    ResolutionDpi = Fit == view::FitWidthMode ? view::FitResolution(Image1->width(), pageWidth)
                                              : view::FitResolution(Image1->height(), pageHeight);
    ResolutionDpi = view::CapResolution(ResolutionDpi, pageWidth, pageHeight);
    SetStatus(0, QStringLiteral("Loading page ..."));
    RenderToControl();
    const QString pageText = view::PageText(CurrentPageNo, PageTotal);
    SetStatus(2, pageText);
    if (PageScrollBar && !PageScrollBar->isHidden() && !SlideShowOn) {
        // Blocking the signal stops setValue from raising valueChanged, which would call
        // PageScrollBarChanged and render the same page a second time.
        const QSignalBlocker block(PageScrollBar.data());
        PageScrollBar->setValue(CurrentPageNo);
    }
    if (!Label1->isHidden()) {
        Label1->setText(pageText);
        Label1->adjustSize();
    }
    if (Fit == view::FitWidthMode) SetControlGeometry(ToolBar1->x(), 2, Image1->width(), Image1->height());
    SetStatus(0, PageStatus());
}

void TForm1::FormResize() {
    // Resizes that arrive before the client widget exists are ignored.
    if (!FormClient) return;
    // Activating the layout first makes the bar and control sizes read below current.
    if (layout()) layout()->activate();
    FormClient->update();
    QSize size;
    if (Zoomed) {
        // This scales the control's present size, so each call while zoomed multiplies it by Zoom
        // percent once more.
        size = view::ZoomedSize(Image1->size(), Zoom);
    } else {
        size = view::FitControlSize(OuterWindowSize(), StatusBar1->isHidden() ? 0 : StatusBar1->height(),
                                    ToolBar1->isHidden() ? 0 : ToolBar1->height(), MenuBarGone);
        // The slide show keeps the tool bar below the picture.
        if (SlideShowOn) size.setHeight(std::max(0, size.height() - ToolBar1->height() - 2));
    }
    SetControlGeometry(ToolBar1->x(), Image1->y(), size.width(), size.height());
    // Before ShowCurrentPage has set PageReady, only the control's geometry changes and nothing is
    // rendered.
    if (!PageReady) return;

    const double pageWidth = Facade->MeasurePageWidth();
    const double pageHeight = Facade->MeasurePageHeight();
    if (Fit == view::FitWidthMode) {
        ResolutionDpi = view::FitResolution(Image1->width(), pageWidth);
        SetControlGeometry(Image1->x(), Image1->y(), Image1->width(),
                           view::FitWidthHeight(Image1->width(), FirstPicture, Image1->height()));
    } else {
        ResolutionDpi = view::FitResolution(Image1->height(), pageHeight);
    }
    ResolutionDpi = view::CapResolution(ResolutionDpi, pageWidth, pageHeight);
    RenderToControl();
    if (!PageProblem.isEmpty()) SetStatus(0, PageProblem);

    if (SlideShowOn) {
        PlaceSlideShow();
        return;
    }
    SetControlGeometry(0, 0, Image1->width(), Image1->height());
    if (ScrollBox1) {
        // These negative offsets are how far the picture may be dragged left or up. For example,
        // an 800-pixel viewport and a 1200-pixel picture give -400.
        MinimumLeft = ScrollBox1->viewport()->width() - Image1->width();
        MinimumTop = ScrollBox1->viewport()->height() - Image1->height();
        if (PageTotal > 1 && PageScrollBar)
            PageScrollBar->setGeometry(ScrollBox1->width() - PageScrollBar->width() - 1, 0,
                                       PageScrollBar->width(), ScrollBox1->height());
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Running under Guarded keeps a failing layout or render from throwing out of Qt's event
    // handler.
    Guarded([this] {
        LayoutChrome();
        FormResize();
    });
}

void TForm1::FitPage() {
    Zoomed = false;
    Zoom = 100;
    Fit = view::FitPageMode;
    FormResize();
}

void TForm1::FitWidth() {
    Zoomed = false;
    Zoom = 100;
    Fit = view::FitWidthMode;
    FormResize();
}

void TForm1::ActualSize() {
    // The picture is centred across the outer window width at its own width; nothing is rendered
    // again.
    Fit = view::ActualSizeMode;
    const int width = PictureImage.width();
    SetControlGeometry((OuterWindowSize().width() - width) / 2, Image1->y(), width, Image1->height());
}

void TForm1::ZoomIn() {
    SetStatus(0, QStringLiteral("Zooming in..."));
    Zoomed = true;
    // Only 100 turns into 125. Any other Zoom is kept and applied to the current size again by
    // FormResize.
    if (Zoom == 100) Zoom = 125;
    FormResize();
    SetStatus(0, PageStatus());
}

void TForm1::ZoomOut() {
    SetStatus(0, QStringLiteral("Zooming out..."));
    // With Zoomed false, FormResize fits the page again.
    Zoomed = false;
    if (Zoom == 125) Zoom = 100;
    FormResize();
    SetStatus(0, PageStatus());
}

void TForm1::ZoomTo() {
    const QString answer = Ask(QStringLiteral("Zoom To..."), QStringLiteral("Zoom Rate (in percentage):"),
                               QString::number(Zoom), false);
    int value = 0;
    // A cancelled, empty or non-digit answer leaves the view as it is.
    if (!view::ParseDigits(answer, value)) return;
    Zoom = value;
    // A value of 100 means fitting again rather than zooming.
    Zoomed = value != 100;
    FormResize();
}

void TForm1::Rotate(int angle) {
    if (PictureImage.isNull()) return;
    SetStatus(0, QStringLiteral("Rotating ..."));
    SetControlGeometry(Image1->x(), Image1->y(), PictureImage.width(), Image1->height());
    // The visible part: the control's height of the picture, white below the picture.
    QImage turned(PictureImage.width(), std::max(1, Image1->height()), QImage::Format_RGB888);
    if (turned.isNull()) throw std::bad_alloc();
    turned.fill(Qt::white);
    {
        QPainter painter(&turned);
        painter.drawImage(0, 0, PictureImage);
    }
    Rotate90(angle, turned);
    // After turning, the control takes the rotated size, so width and height swap for a quarter
    // turn.
    SetControlGeometry(Image1->x(), Image1->y(), turned.width(), turned.height());
    SetPicture(std::move(turned));
    SetStatus(0, PageStatus());
}

void TForm1::RotateClockwise() {
    Rotate(270);
}
void TForm1::RotateCounterclockwise() {
    Rotate(90);
}

// ---------------------------------------------------------------------------------------
// Paging

void TForm1::FirstPage() {
    if (!DocumentOpen) return;
    CurrentPageNo = 1;
    ShowCurrentPage();
}

void TForm1::LastPage() {
    if (!DocumentOpen) return;
    CurrentPageNo = PageTotal;
    ShowCurrentPage();
}

void TForm1::NextPage() {
    // Paging stops at the last page; PreviousPage likewise stops at page 1.
    if (!DocumentOpen || CurrentPageNo == PageTotal) return;
    ++CurrentPageNo;
    ShowCurrentPage();
}

void TForm1::PreviousPage() {
    if (!DocumentOpen || CurrentPageNo == 1) return;
    --CurrentPageNo;
    ShowCurrentPage();
}

void TForm1::GoToPage() {
    const QString answer =
        Ask(QStringLiteral("Go To..."),
            QStringLiteral("Page Number (1-") + QString::number(PageTotal) + QStringLiteral("):"),
            QString::number(CurrentPageNo), false);
    int value = 0;
    if (!view::ParseDigits(answer, value)) return;
    // Numbers outside 1 to PageTotal are ignored without a message.
    if (value < 1 || value > PageTotal) return;
    CurrentPageNo = value;
    ShowCurrentPage();
}

void TForm1::SetUpPageScrollBar() {
    if (!ScrollBox1) return;
    // The bar's range runs from 1 to PageTotal, so its value is the page number itself; single
    // documents keep the box's own vertical bar.
    if (PageTotal >= 2) {
        auto* bar = new QScrollBar(Qt::Vertical, ScrollBox1);
        bar->setRange(1, PageTotal);
        bar->setValue(1);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setFocusPolicy(Qt::NoFocus);
        const int barWidth = bar->sizeHint().width();
        bar->setGeometry(ScrollBox1->width() - barWidth - 1, 0, barWidth, ScrollBox1->height());
        connect(bar, &QScrollBar::valueChanged, this,
                [this](int position) { Guarded([this, position] { PageScrollBarChanged(position); }); });
        bar->show();
        bar->raise();
        PageScrollBar = bar;
        // The box's own vertical bar is switched off so the page bar is the only one.
        ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void TForm1::FreePageScrollBar() {
    delete PageScrollBar.data();
}

void TForm1::PageScrollBarChanged(int position) {
    // Positions outside the page range are ignored.
    if (position > 0 && position <= PageTotal && DocumentOpen) {
        CurrentPageNo = position;
        ShowCurrentPage();
    }
}

void TForm1::ScrollBox1MouseWheel(QWheelEvent* event) {
    const int width = Image1->width();
    const int height = Image1->height();
    if (width <= 0) return;
    // b is a threshold scaled by the picture's aspect. For example, 1100 high by 850 wide gives
    // 1100*30/850 = 38.
    const int b = height * 30 / width;
    int top = Image1->y();
    // If the picture has been pushed down past b, the previous page shows and the picture starts
    // just above the top.
    if (b < top) {
        PreviousPage();
        top = -2;
    }
    // If it has moved up more than a picture width beyond b, the next page shows and the picture
    // starts 2 pixels down.
    if (b + top < -width) {
        NextPage();
        top = 2;
    }
    // A wheel notch of 120 moves the picture 12 pixels, and up-wheel moves it down.
    top += event->angleDelta().y() / 10;
    SetControlGeometry(Image1->x(), top, Image1->width(), Image1->height());
}

void TForm1::Image1MouseDown(QMouseEvent* event) {
    // This press point stays fixed for the whole drag and is in the picture control's coordinates.
    MouseDownAt = event->position().toPoint();
    if (!Cropping) return;
    const QPoint at = PicturePoint(MouseDownAt);
    SelX1 = SelX2 = at.x();
    SelY1 = SelY2 = at.y();
    DrawOutline();
    Image1->grabMouse(); // the drag stays with the picture until the button is released
}

void TForm1::Image1MouseMove(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint at = event->position().toPoint();
    if (Cropping) {
        const QPoint corner = PicturePoint(at);
        SelX2 = corner.x();
        SelY2 = corner.y();
        DrawOutline();
        return;
    }
    int left = Image1->x();
    int top = Image1->y();
    // The cursor's offset from the press point moves the control by the same amount.
    const int newLeft = at.x() + left - MouseDownAt.x();
    const int newTop = at.y() + top - MouseDownAt.y();
    // Each axis moves only within the open range (Minimum, 0), so a drag never uncovers the box's
    // top-left and never passes the far edge.
    if (newLeft < 0 && newLeft > MinimumLeft) left = newLeft;
    if (newTop < 0 && newTop > MinimumTop) top = newTop;
    SetControlGeometry(left, top, Image1->width(), Image1->height());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    // handled is captured by reference, so the wheel branch can report that it consumed the event.
    Guarded([&] {
        if (watched == FormClient && event->type() == QEvent::Resize) {
            LayoutChrome();
        } else if (watched == Image1 && event->type() == QEvent::MouseButtonPress) {
            Image1MouseDown(static_cast<QMouseEvent*>(event));
        } else if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
            Image1MouseUp(static_cast<QMouseEvent*>(event));
        } else if (watched == Image1 && event->type() == QEvent::MouseMove) {
            Image1MouseMove(static_cast<QMouseEvent*>(event));
        } else if (ScrollBox1 && watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel &&
                   Fit == view::FitWidthMode) {
            ScrollBox1MouseWheel(static_cast<QWheelEvent*>(event));
            handled = true;
        }
    });
    return handled || QMainWindow::eventFilter(watched, event);
}

} // namespace corvane
