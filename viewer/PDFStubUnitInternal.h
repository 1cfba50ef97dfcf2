// What the main window's source files share: its texts and layout constants, the picture
// control, and the guard every command runs under. Private to viewer/.
#pragma once

#include "PDFStubUnit.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <new>
#include <stdexcept>

namespace corvane {

namespace stub {

inline const QString ProductName = QStringLiteral("Corvane PDF Reader");
inline const QString ClosedCaption = QStringLiteral("Tamsel PDF Reader");
inline const QString Ready = QStringLiteral("Ready.");

// The layout arithmetic counts in outer window sizes: the window's client area plus a
// sizing frame of 8 pixels a side, a 31-pixel caption and a 20-pixel menu line. Window
// managers draw frames of their own sizes, so a fixed nominal frame keeps the page
// filling the view whatever decorates the window.
constexpr int NominalFrameWidth = 16;
constexpr int NominalFrameHeight = 39;
constexpr int NominalMenuHeight = 20;
constexpr int ToolBarHeight = 28;

inline TPDFWide ToWide(const QString& s) {
    return TPDFWide(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

// The picture control: draws its picture at the top-left corner, clipped to its size.
class TPageImage : public QWidget {
public:
    using QWidget::QWidget;
    void SetPicture(const QImage& picture) {
        Picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (Picture.isNull()) return;
        QPainter painter(this);
        painter.drawImage(0, 0, Picture);
    }

private:
    QImage Picture;
};

} // namespace stub

template <typename F> void TForm1::Guarded(F&& command) {
    QString failure;
    try {
        command();
        return;
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("Not enough memory to complete the command.");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("The command failed.");
    }
    try {
        SetStatus(0, stub::Ready);
        Message(stub::ProductName, failure);
    } catch (...) {
        // Nothing more can be said; the program goes on.
    }
}

} // namespace corvane
