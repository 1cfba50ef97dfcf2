// The slide show: the page without menu, status bar or frame, paged by keys.
#include "PDFStubUnit.h"
#include "PDFStubUnitInternal.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolBar>

#include <algorithm>

namespace corvane {

using namespace stub;

// ---------------------------------------------------------------------------------------
// Slide show

void TForm1::SlideShow() {
    if (OpenButton) OpenButton->setEnabled(false);
    // Label1 is shown only during a slide show, so a second call while one runs does nothing.
    if (!Label1->isHidden()) return;
    // With no document open, the file dialog comes first; the show goes on even if nothing gets
    // opened.
    if (!DocumentOpen) OpenFromDialog();
    FullScreen();
    // Fit-to-width becomes fit-to-page so that a whole page shows on each slide.
    if (Fit == view::FitWidthMode) FitPage();
    SlideShowOn = true;

    // The picture leaves the scroll box, which goes for the rest of the run.
    Image1->setParent(FormClient);
    Image1->move(Image1->x(), ToolBar1->height() + 2);
    Image1->show();
    // The scroll box is deleted only after the picture has been given a new parent; deleted first,
    // it would take the picture with it.
    delete ScrollBox1.data();

    SetStatusBarShown(false);
    RemoveMenuBar();
    const bool wasVisible = isVisible();
    // Changing window flags hides a visible window, so it is shown again.
    setWindowFlag(Qt::FramelessWindowHint, true);
    if (wasVisible) show();

    Label1->setText(view::PageText(CurrentPageNo, PageTotal));
    Label1->adjustSize();
    Label1->show();
    Label1->raise();
    // The picture loses the toolbar's height plus 2 pixels, which PlaceSlideShow fills with the
    // toolbar just below it.
    Image1->resize(Image1->width(), std::max(0, Image1->height() - ToolBar1->height() - 2));
    PlaceSlideShow();
}

void TForm1::PlaceSlideShow() {
    const int width = OuterWindowSize().width();
    // Centred across the window: a width of 1000 and a label of 200 put it at x 400, 8 pixels from
    // the top.
    Label1->move((width - Label1->width()) / 2, 8);
    ToolBar1->resize(ToolBar1->sizeHint().width(), ToolBarHeight);
    ToolBar1->move((width - ToolBar1->width()) / 2, Image1->y() + Image1->height() + 1);
    ActualSize();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Outside a slide show, keys get the main window's usual handling.
    if (Label1->isHidden()) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    Guarded([&] {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            NextPage();
            break;
        case Qt::Key_Backspace:
            PreviousPage();
            break;
        case Qt::Key_Home:
            FirstPage();
            break;
        case Qt::Key_End:
            LastPage();
            break;
        case Qt::Key_Escape:
            // Escape closes the window rather than only ending the show.
            close();
            break;
        default:
            break;
        }
    });
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu1->popup(event->globalPos());
}

} // namespace corvane
