#include "PDFStubUnit.h"

#include "FlipReverseRotateLibrary.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <tuple>

// The icons live in a static library: their resource must be registered by hand.
static void InitViewerResources() {
    Q_INIT_RESOURCE(icons);
}

namespace corvane {

namespace {

const QString ProductName = QStringLiteral("Corvane PDF Reader");
const QString ClosedCaption = QStringLiteral("Tamsel PDF Reader");
const QString Ready = QStringLiteral("Ready.");

// The layout arithmetic counts in outer window sizes: the window's client area plus a
// sizing frame of 8 pixels a side, a 31-pixel caption and a 20-pixel menu line. Window
// managers draw frames of their own sizes, so a fixed nominal frame keeps the page
// filling the view whatever decorates the window.
constexpr int NominalFrameWidth = 16;
constexpr int NominalFrameHeight = 39;
constexpr int NominalMenuHeight = 20;
constexpr int ToolBarHeight = 28;

TPDFWide ToWide(const QString& s) {
    return TPDFWide(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

// The window's client area, painted with the vertical gradient.
class TFormClient : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int depth = screen() ? screen()->depth() : 24;
        for (const view::TGradientBand& band : view::GradientBands(height(), depth))
            painter.fillRect(0, band.Top, width(), band.Height, QColor::fromRgb(band.Colour));
    }
};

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

} // namespace

// ---------------------------------------------------------------------------------------
// Page view arithmetic

namespace view {

int FitResolution(int controlPixels, double pageInches) {
    if (!(pageInches > 0) || !std::isfinite(pageInches) || controlPixels <= 0) return 0;
    return RoundToInt32(controlPixels / pageInches);
}

int CapResolution(int resolution, double pageWidthInches, double pageHeightInches) {
    if (resolution <= 1) return resolution;
    const TPDFLimits& limits = PDFLimits();
    const double side = limits.MaxPixelsPerSide;
    const double budget = static_cast<double>(limits.MaxPixels);
    const double w = std::isfinite(pageWidthInches) && pageWidthInches > 0 ? pageWidthInches : 0;
    const double h = std::isfinite(pageHeightInches) && pageHeightInches > 0 ? pageHeightInches : 0;
    double r = resolution;
    if (w > 0) r = std::min(r, std::floor(side / w));
    if (h > 0) r = std::min(r, std::floor(side / h));
    if (w > 0 && h > 0) r = std::min(r, std::floor(std::sqrt(budget / (w * h))));
    // The render rounds each side up: step down until the rounded sizes fit.
    auto pixels = [&](double dpi) {
        return std::ceil(std::max(w, 1e-9) * dpi) * std::ceil(std::max(h, 1e-9) * dpi);
    };
    for (int i = 0; i < 8 && r > 1 && w > 0 && h > 0 && pixels(r) > budget; ++i) r -= 1;
    return std::max(1, static_cast<int>(r));
}

QSize ZoomedSize(QSize size, int zoomPercent) {
    double w = RoundHalfEven(size.width() * static_cast<double>(zoomPercent) / 100.0);
    double h = RoundHalfEven(size.height() * static_cast<double>(zoomPercent) / 100.0);
    w = std::max(w, 0.0);
    h = std::max(h, 0.0);
    const TPDFLimits& limits = PDFLimits();
    const double side = limits.MaxPixelsPerSide;
    const double budget = static_cast<double>(limits.MaxPixels);
    double scale = 1.0;
    if (w > side) scale = std::min(scale, side / w);
    if (h > side) scale = std::min(scale, side / h);
    if (w * h > budget) scale = std::min(scale, std::sqrt(budget / (w * h)));
    if (scale < 1.0) {
        w = std::floor(w * scale);
        h = std::floor(h * scale);
    }
    return QSize(TruncToInt32(w), TruncToInt32(h));
}

QSize FitControlSize(QSize window, int statusBarHeight, int toolBarHeight, bool menuRemoved) {
    const int width = window.width() - 30;
    const int height = window.height() - statusBarHeight - toolBarHeight + (menuRemoved ? 20 : 0) - 59;
    return QSize(std::max(width, 0), std::max(height, 0));
}

int FitWidthHeight(int controlWidth, QSize firstPicture, int fallback) {
    if (firstPicture.width() <= 0 || firstPicture.height() <= 0) return fallback;
    return RoundToInt32(static_cast<double>(controlWidth) / firstPicture.width() * firstPicture.height());
}

QString PageText(int page, int count) {
    return QStringLiteral("Page ") + QString::number(page) + QStringLiteral(" of ") + QString::number(count);
}

bool ParseDigits(const QString& text, int& value) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    std::int64_t v = 0;
    for (QChar c : text) {
        v = v * 10 + (c.unicode() - '0');
        if (v > INT32_MAX)
            throw std::runtime_error(("'" + text + "' is not a valid integer value").toStdString());
    }
    value = static_cast<int>(v);
    return true;
}

QString ResolveStartFile(const QString& argument, const QString& programFolder) {
    if (argument.contains(QLatin1Char('/'))) return argument;
    QString folder = programFolder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + argument;
}

QImage BitmapFromBMP(std::string_view bytes) {
    TNPLByteReader reader(bytes);
    auto u16 = [&] {
        const unsigned lo = reader.ReadByte();
        return lo | (unsigned(reader.ReadByte()) << 8);
    };
    auto u32 = [&] {
        const std::uint32_t lo = u16();
        return lo | (std::uint32_t(u16()) << 16);
    };
    if (reader.ReadByte() != 'B' || reader.ReadByte() != 'M') return QImage();
    reader.Skip(8);
    const std::uint32_t dataOffset = u32();
    const std::uint32_t headerSize = u32();
    const std::int32_t width = static_cast<std::int32_t>(u32());
    const std::int32_t signedHeight = static_cast<std::int32_t>(u32());
    reader.Skip(2);
    const unsigned bitsPerPixel = u16();
    const std::uint32_t compression = u32();
    if (reader.Overrun() || headerSize < 40) return QImage();
    if (bitsPerPixel != 24 || compression != 0) {
        QImage other;
        if (bytes.size() > std::size_t(INT32_MAX) ||
            !other.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                                "BMP"))
            return QImage();
        return other.convertToFormat(QImage::Format_RGB888);
    }
    const TPDFLimits& limits = PDFLimits();
    if (signedHeight == INT32_MIN) return QImage();
    const std::int64_t height = signedHeight < 0 ? -std::int64_t(signedHeight) : signedHeight;
    if (width <= 0 || height <= 0 || width > limits.MaxPixelsPerSide || height > limits.MaxPixelsPerSide ||
        std::uint64_t(width) * std::uint64_t(height) > limits.MaxPixels)
        return QImage();
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    if (dataOffset > bytes.size() || (bytes.size() - dataOffset) / stride < std::size_t(height))
        return QImage();
    QImage picture(width, static_cast<int>(height), QImage::Format_RGB888);
    if (picture.isNull()) return QImage();
    for (std::int64_t row = 0; row < height; ++row) {
        const std::int64_t sourceRow = signedHeight < 0 ? row : height - 1 - row;
        const auto* src =
            reinterpret_cast<const uchar*>(bytes.data()) + dataOffset + std::size_t(sourceRow) * stride;
        uchar* dst = picture.scanLine(static_cast<int>(row));
        for (std::int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return picture;
}

std::vector<TGradientBand> GradientBands(int height, int colourDepth) {
    std::vector<TGradientBand> bands;
    int n = height < 250 ? height : 250;
    if (colourDepth < 8)
        n = std::min(n, 4);
    else if (colourDepth == 8)
        n = std::min(n, 50);
    if (n <= 0) return bands;
    const int start[3] = {0xDA, 0xEA, 0xFD};
    const int end[3] = {0x88, 0xAE, 0xE4};
    bands.reserve(static_cast<std::size_t>(n) + 1);
    for (int e = 0; e <= n; ++e) {
        unsigned colour = 0;
        for (int k = 0; k < 3; ++k) {
            const int c = start[k] + (e * 100 / n) * (end[k] - start[k]) / 100;
            colour = (colour << 8) | static_cast<unsigned>(c);
        }
        bands.push_back({e * (1 + height / n), height / n + 1, colour});
    }
    return bands;
}

} // namespace view

// ---------------------------------------------------------------------------------------
// Window creation

TForm1::TForm1(const QStringList& arguments, const QString& programFolder, QWidget* parent)
    : QMainWindow(parent) {
    InitViewerResources();
    setWindowTitle(ProductName);

    InputBox = [this](const QString& title, const QString& prompt, const QString& text, bool secret) {
        QInputDialog box(this);
        box.setWindowTitle(title);
        box.setLabelText(prompt);
        box.setTextValue(text);
        box.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
        return box.exec() == QDialog::Accepted ? box.textValue() : text;
    };
    MessageBox = [this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        if (MessageFixedPitch) box.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        box.exec();
    };
    OpenDialog = [this]() {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("PDF"));
        dialog.setNameFilter(QStringLiteral("Adobe PDF File (*.pdf)"));
        if (!OpenDialogFileName.isEmpty()) dialog.selectFile(OpenDialogFileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };

    const TDialogHooks& initial = InitialDialogs();
    if (initial.InputBox) InputBox = initial.InputBox;
    if (initial.MessageBox) MessageBox = initial.MessageBox;
    if (initial.OpenDialog) OpenDialog = initial.OpenDialog;

    FormClient = new TFormClient(this);
    setCentralWidget(FormClient);
    FormClient->installEventFilter(this);

    ToolBar1 = new QToolBar(FormClient);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setFixedHeight(ToolBarHeight);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; spacing: 1px; }"
                                           "QToolButton { padding: 0px; margin: 0px; }"));

    ScrollBox1 = new QScrollArea(FormClient);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    auto* sheet = new QWidget;
    ScrollBox1->setWidget(sheet);
    sheet->setAutoFillBackground(false);
    ScrollBox1->viewport()->setAutoFillBackground(false);
    ScrollBox1->setAutoFillBackground(false);
    ScrollBox1->viewport()->installEventFilter(this);
    ScrollBox1->hide();

    Image1 = new TPageImage(sheet);
    Image1->installEventFilter(this);
    Image1->setGeometry(0, 0, 728, 365);

    Label1 = new QLabel(FormClient);
    QFont labelFont = Label1->font();
    labelFont.setBold(true);
    labelFont.setPixelSize(15);
    Label1->setFont(labelFont);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->hide();

    ProgressBar1 = new QProgressBar(FormClient);
    ProgressBar1->hide();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setAutoFillBackground(true);
    StatusBar1->setSizeGripEnabled(false); // with the grip, the three panels would widen the window past 760
    QPalette statusPalette = StatusBar1->palette();
    statusPalette.setColor(QPalette::Window, QColor(0x88, 0xAE, 0xE4));
    StatusBar1->setPalette(statusPalette);
    const int panelWidths[3] = {250, 350, 126};
    const QString panelTexts[3] = {Ready, QStringLiteral("File: N/A"), QString()};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(panelTexts[i], StatusBar1);
        StatusPanels[i]->setFixedWidth(panelWidths[i]);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusBar1->addWidget(StatusPanels[i]);
    }
    setStatusBar(StatusBar1);

    CreateCommands();

    Timer1.setInterval(2000);
    connect(&Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });

    // Client area 760 x 471 below the menu, centred on the screen.
    resize(760, 471 + menuBar()->sizeHint().height());
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    LayoutChrome();

    // 1. "/SetDefault": registration, then the program ends once the window is made.
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("/SetDefault")) {
        Terminate = true;
        qWarning("Set As Default PDF Reader is not available yet.");
    }
    // 2. Initial state (the members' initialisers), shortcuts, the facade.
    Facade = std::make_unique<TVarnelPDFLibrary1111>();
    Guarded([this] { FormResize(); });
    // 3. The command line.
    Guarded([&] { ApplyCommandLine(arguments, programFolder); });
    // 4. Registering the .pdf association when none exists belongs to Set As Default,
    //    which is not available yet: nothing is registered behind the user's back.
    // 5. Settings.
    Guarded([this] { ReadSettings(); });
    // 6. The client paints its whole background.
    FormClient->setAttribute(Qt::WA_OpaquePaintEvent);
}

TForm1::~TForm1() = default;

TDialogHooks& TForm1::InitialDialogs() {
    static TDialogHooks hooks;
    return hooks;
}

QAction* TForm1::AddCommand(QMenu* menu, const QString& menuTitle, const QString& caption,
                            const QString& shortcut, void (TForm1::*handler)()) {
    QAction* action = menu->addAction(caption);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    CommandList.push_back({menuTitle, caption, shortcut, action});
    return action;
}

QAction* TForm1::AddButton(const QString& icon, const QString& hint, void (TForm1::*handler)()) {
    QAction* button =
        ToolBar1->addAction(QIcon(QStringLiteral(":/icons/") + icon + QStringLiteral(".png")), hint);
    button->setToolTip(hint);
    connect(button, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    if (QWidget* w = ToolBar1->widgetForAction(button)) w->setFocusPolicy(Qt::NoFocus);
    return button;
}

void TForm1::CreateCommands() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    AddCommand(file, "File", "&Open...", "Ctrl+O", &TForm1::OpenFromDialog);
    AddCommand(file, "File", "&Save As...", "Ctrl+S", &TForm1::SaveAs);
    AddCommand(file, "File", "&Close", "Ctrl+W", &TForm1::CloseDocument);
    AddCommand(file, "File", "&Print", "Ctrl+P", &TForm1::Print);
    AddCommand(file, "File", "P&rinter Setup...", "", &TForm1::PrinterSetup);
    AddCommand(file, "File", "Properties...", "", &TForm1::Properties);
    AddCommand(file, "File", "E&xit", "Ctrl+Q", &TForm1::ExitCommand);

    QMenu* viewMenu = bar->addMenu(QStringLiteral("&View"));
    AddCommand(viewMenu, "View", "&Full Screen", "F11", &TForm1::FullScreen);
    AddCommand(viewMenu, "View", "Zoom &In", "Ins", &TForm1::ZoomIn);
    AddCommand(viewMenu, "View", "Zoom &Out", "Del", &TForm1::ZoomOut);
    AddCommand(viewMenu, "View", "Zoom &To...", "Ctrl+T", &TForm1::ZoomTo);
    AddCommand(viewMenu, "View", "&Actual Size", "F1", &TForm1::ActualSize);
    AddCommand(viewMenu, "View", "Fit &Page", "F2", &TForm1::FitPage);
    AddCommand(viewMenu, "View", "Fit &Width", "F3", &TForm1::FitWidth);
    AddCommand(viewMenu, "View", "Rotate &Clockwise", "F4", &TForm1::RotateClockwise);
    AddCommand(viewMenu, "View", "Rotate Counterclosewise", "F5", &TForm1::RotateCounterclockwise);

    QMenu* page = bar->addMenu(QStringLiteral("&Page"));
    AddCommand(page, "Page", "&First Page", "F6", &TForm1::FirstPage);
    AddCommand(page, "Page", "&Last Page", "F7", &TForm1::LastPage);
    QAction* previous = AddCommand(page, "Page", "&Previous Page", "F8", &TForm1::PreviousPage);
    QAction* next = AddCommand(page, "Page", "&Next Page", "F9", &TForm1::NextPage);
    AddCommand(page, "Page", "&Go to page...", "Ctrl+G", &TForm1::GoToPage);
    AddCommand(page, "Page", "&Copy as text", "Ctrl+C", &TForm1::CopyAsText);
    AddCommand(page, "Page", "Copy as &image", "Ctrl+I", &TForm1::CopyAsImage);
    // Paging keys of the running window: Backspace and Space instead of F8 and F9.
    previous->setShortcut(QKeySequence(Qt::Key_Backspace));
    next->setShortcut(QKeySequence(Qt::Key_Space));
    for (TCommandInfo& c : CommandList) {
        if (c.Action == previous) c.Shortcut = QStringLiteral("Backspace");
        if (c.Action == next) c.Shortcut = QStringLiteral("Space");
    }

    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    AddCommand(tools, "Tools", "&Slide Show", "F10", &TForm1::SlideShow);
    AddCommand(tools, "Tools", "Set As &Default PDF Reader", "", &TForm1::SetAsDefault);

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    MenuBarItem = AddCommand(options, "Options", "&Menu Bar", "", &TForm1::ToggleMenuBar);
    ToolBarItem = AddCommand(options, "Options", "&Tool Bar", "", &TForm1::ToggleToolBar);
    StatusBarItem = AddCommand(options, "Options", "&Status Bar", "", &TForm1::ToggleStatusBar);
    for (QAction* item : {MenuBarItem.data(), ToolBarItem.data(), StatusBarItem.data()}) {
        item->setCheckable(true);
        item->setChecked(true);
    }

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    AddCommand(help, "Help", "&Online Help", "", &TForm1::OnlineHelp);
    AddCommand(help, "Help", "&Company Web site...", "", &TForm1::CompanyWebSite);
    AddCommand(help, "Help", "Other &Products...", "", &TForm1::OtherProducts);
    AddCommand(help, "Help", "&About...", "", &TForm1::About);

    // The tool bar, left to right.
    OpenButton = AddButton("open", "Open", &TForm1::OpenFromDialog);
    AddButton("save-as", "Save As", &TForm1::SaveAs);
    AddButton("print", "Print", &TForm1::Print);
    AddButton("properties", "Document Properties", &TForm1::Properties);
    ToolBar1->addSeparator();
    AddButton("first-page", "First Page", &TForm1::FirstPage);
    AddButton("previous-page", "Previous Page", &TForm1::PreviousPage);
    AddButton("next-page", "Next Page", &TForm1::NextPage);
    AddButton("last-page", "Last Page", &TForm1::LastPage);
    ToolBar1->addSeparator();
    AddButton("rotate-counterclockwise", "Rotate CounterClockwise", &TForm1::RotateCounterclockwise);
    AddButton("rotate-clockwise", "Rotate Clockwise", &TForm1::RotateClockwise);
    ToolBar1->addSeparator();
    AddButton("zoom-in", "Zoom In", &TForm1::ZoomIn);
    AddButton("zoom-out", "Zoom Out", &TForm1::ZoomOut);
    ToolBar1->addSeparator();
    AddButton("actual-size", "Actual Size", &TForm1::ActualSize);
    AddButton("fit-page", "Fit Page", &TForm1::FitPage);
    AddButton("fit-width", "Fit Width", &TForm1::FitWidth);
    ToolBar1->addSeparator();
    CroppingToolButton = AddButton("cropping-tool", "Cropping tool", &TForm1::CroppingTool);
    CroppingToolButton->setCheckable(true);
    AddButton("copy-text", "Copy as text", &TForm1::CopyAsText);
    AddButton("copy-image", "Copy as image", &TForm1::CopyAsImage);
    AddButton("full-screen", "Full Screen", &TForm1::FullScreen)->setVisible(false);
    AddButton("slide-show", "Slide Show", &TForm1::SlideShow)->setVisible(false);
    ToolBar1->addSeparator();
    AddButton("other-products", "Other Products", &TForm1::OtherProducts)->setVisible(false);
    AddButton("company-website", "Company Website", &TForm1::CompanyWebSite);
    AddButton("help", "Help", &TForm1::OnlineHelp);
    AddButton("exit", "Exit", &TForm1::ExitCommand);

    // The right-click menu.
    PopupMenu1 = new QMenu(this);
    for (auto [caption, shortcut, handler] : {std::tuple{"&Copy as text", "Ctrl+C", &TForm1::CopyAsText},
                                              std::tuple{"Copy as &image", "Ctrl+I", &TForm1::CopyAsImage}}) {
        QAction* item = PopupMenu1->addAction(QString::fromLatin1(caption));
        item->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        connect(item, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    }
}

void TForm1::ApplyCommandLine(const QStringList& arguments, const QString& programFolder) {
    if (arguments.isEmpty()) return;
    if (arguments.size() == 2) {
        Timer1.setInterval(1000);
        if (arguments[1] == QStringLiteral("/p") || arguments[1] == QStringLiteral("/P")) {
            PrintOnTimer = true;
            Timer1.start();
        }
    } else if (arguments.size() == 3) {
        if (arguments[2] == QStringLiteral("Min"))
            setWindowState(Qt::WindowMinimized);
        else if (arguments[2] == QStringLiteral("Max"))
            setWindowState(Qt::WindowMaximized);
    }
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    OpenDialogFileName = view::ResolveStartFile(arguments[0], folder);
    Open(OpenDialogFileName);
}

// ---------------------------------------------------------------------------------------
// Helpers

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
        SetStatus(0, Ready);
        Message(ProductName, failure);
    } catch (...) {
        // Nothing more can be said; the program goes on.
    }
}

void TForm1::SetStatus(int panel, const QString& text) {
    if (panel >= 0 && panel < 3 && StatusPanels[panel]) StatusPanels[panel]->setText(text);
}

QString TForm1::StatusText(int panel) const {
    return panel >= 0 && panel < 3 && StatusPanels[panel] ? StatusPanels[panel]->text() : QString();
}

void TForm1::Message(const QString& title, const QString& text) {
    if (MessageBox) MessageBox(title, text);
}

QString TForm1::Ask(const QString& title, const QString& prompt, const QString& text, bool secret) {
    return InputBox ? InputBox(title, prompt, text, secret) : text;
}

QSize TForm1::OuterWindowSize() const {
    int width = this->width();
    int height = this->height();
    if (!MenuBarGone) {
        const QWidget* bar = menuWidget();
        int barHeight = bar ? bar->geometry().height() : 0;
        if (bar && barHeight <= 0) barHeight = bar->sizeHint().height();
        height = height - barHeight + NominalMenuHeight;
    }
    if (!(windowFlags() & Qt::FramelessWindowHint)) {
        width += NominalFrameWidth;
        height += NominalFrameHeight;
    }
    return QSize(width, height);
}

void TForm1::LayoutChrome() {
    if (!FormClient) return;
    if (!SlideShowOn) ToolBar1->setGeometry(0, 0, FormClient->width(), ToolBarHeight);
    if (ScrollBox1)
        ScrollBox1->setGeometry(0, ScrollTop, FormClient->width(),
                                std::max(0, FormClient->height() - ScrollTop));
    UpdateScrollRange();
}

// The scroll box scrolls over the picture's extent, at least its own view.
void TForm1::UpdateScrollRange() {
    if (!ScrollBox1 || !ScrollBox1->widget()) return;
    const QSize viewport = ScrollBox1->viewport()->size();
    const QRect image = Image1->geometry();
    ScrollBox1->widget()->resize(std::max(viewport.width(), image.right() + 1),
                                 std::max(viewport.height(), image.bottom() + 1));
}

void TForm1::SetControlGeometry(int left, int top, int width, int height) {
    Image1->setGeometry(left, top, std::max(0, width), std::max(0, height));
    UpdateScrollRange();
}

// The page as the engine draws it: a BMP in memory, loaded into the picture.
QImage TForm1::PaintPage(int page, int resolution) {
    std::string stream;
    Facade->PaintPageToStream(page, TPDFOutputFormat::BMP, stream, resolution);
    QImage picture = view::BitmapFromBMP(stream);
    if (picture.isNull()) {
        const std::string reason = Facade->RenderMessage;
        throw std::runtime_error("The page could not be drawn" +
                                 (reason.empty() ? std::string(".") : ": " + reason));
    }
    return picture;
}

void TForm1::SetPicture(QImage picture) {
    PictureImage = std::move(picture);
    static_cast<TPageImage*>(Image1)->SetPicture(PictureImage);
}

void TForm1::RenderToControl() {
    SetPicture(PaintPage(CurrentPageNo, ResolutionDpi));
    SavedPicture = PictureImage;
}

// ---------------------------------------------------------------------------------------
// Opening and closing

void TForm1::OpenFromDialog() {
    const QString chosen = OpenDialog ? OpenDialog() : QString();
    if (chosen.isEmpty()) return;
    OpenDialogFileName = chosen;
    Open(chosen);
}

void TForm1::Open(const QString& fileName) {
    SetStatus(0, QStringLiteral("Opening PDF document ..."));
    StatusBar1->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    if (CroppingToolButton) {
        const QSignalBlocker block(CroppingToolButton);
        CroppingToolButton->setChecked(false);
    }

    const TPDFWide wideName = ToWide(fileName);
    int loaded = Facade->OpenDocumentFile(wideName, TPDFWide());
    int code = Facade->TakeErrorCode();
    if (code == 404) {
        QString password;
        for (int attempt = 0; attempt < 3 && code != 0; ++attempt) {
            password = Ask(
                QStringLiteral("PDF Password"),
                QStringLiteral("This PDF document is encrypted. Enter the password to open the document: "),
                password, true);
            loaded = Facade->OpenDocumentFile(wideName, ToWide(password));
            code = Facade->TakeErrorCode();
        }
        if (code != 0) {
            CloseDocument();
            Message(ProductName, QStringLiteral("Invalid password. Please contact the document owner for the "
                                                "correct password."));
            return;
        }
    }
    if (!loaded) {
        // The previous document stays shown, under its own name.
        SetStatus(0, Ready);
        Message(ProductName, QStringLiteral("Cannot open \"") + QFileInfo(fileName).fileName() +
                                 QStringLiteral("\": it is missing or not a readable PDF file."));
        return;
    }

    FreePageScrollBar();
    PageReady = false;
    OpenFileName = fileName;
    const QString shortName = QFileInfo(fileName).fileName();
    SetStatus(1, QStringLiteral("File: ") + shortName);

    PageTotal = Facade->CountPages();
    if (PageTotal == 0) PageTotal = 1;
    CurrentPageNo = 1;
    SetUpPageScrollBar();

    DocumentOpen = true;
    PageReady = true;
    ShowCurrentPage();
    Zoom = 100;
    SetStatus(2, view::PageText(1, PageTotal));
    FirstPicture = PictureImage.size();

    setWindowTitle(ProductName + QStringLiteral(" - [") + shortName + QStringLiteral("]"));
    if (ScrollBox1) ScrollBox1->show();
    FitWidth();
    SavedPicture = PictureImage;
    SetStatus(0, Ready);
}

void TForm1::CloseDocument() {
    DocumentOpen = false;
    PageReady = false;
    SetPicture(QImage());
    setWindowTitle(ClosedCaption);
    if (ScrollBox1) ScrollBox1->hide();
    PageTotal = 0;
    CurrentPageNo = 0;
    OpenFileName.clear();
    SetStatus(0, Ready);
    SetStatus(1, QStringLiteral("File: N/A"));
    SetStatus(2, QString());
}

void TForm1::ExitCommand() {
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    Guarded([this] {
        if (QDate::currentDate().year() >= 2016) {
            // The exit-time series of questions shows nothing here; only its index moves on.
            if (Promotion < 0 || Promotion > 17) Promotion = 0;
            ++Promotion;
            if (Promotion == 17) Promotion = 0;
        }
        WriteSettings();
    });
    event->accept();
}

// ---------------------------------------------------------------------------------------
// Settings

void TForm1::ReadSettings() {
    const QSettings settings(QStringLiteral("TamselPDF"), QStringLiteral("Reader"));
    const QString options = settings.value(QStringLiteral("Options")).toString();
    if (options.size() > 2) {
        if (options[1] == QLatin1Char('0')) {
            ToolBar1->hide();
            ScrollTop = ToolBar1->y();
            if (ToolBarItem) ToolBarItem->setChecked(false);
        } else if (ToolBarItem) {
            ToolBarItem->setChecked(true);
        }
        if (options[2] == QLatin1Char('0')) {
            StatusBar1->hide();
            if (StatusBarItem) StatusBarItem->setChecked(false);
        } else if (StatusBarItem) {
            StatusBarItem->setChecked(true);
        }
        LayoutChrome();
    }
    if (settings.contains(QStringLiteral("Rotation"))) {
        bool ok = false;
        const int index = settings.value(QStringLiteral("Rotation")).toInt(&ok);
        if (ok) Promotion = index;
    }
}

void TForm1::WriteSettings() {
    QString options;
    for (const QPointer<QAction>& item : {MenuBarItem, ToolBarItem, StatusBarItem})
        if (item) options += item->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    QSettings settings(QStringLiteral("TamselPDF"), QStringLiteral("Reader"));
    settings.setValue(QStringLiteral("Options"), options);
    settings.setValue(QStringLiteral("Rotation"), Promotion);
    settings.sync();
}

// ---------------------------------------------------------------------------------------
// Bars

void TForm1::RemoveMenuBar() {
    if (MenuBarGone) return;
    MenuBarGone = true;
    QWidget* bar = menuWidget();
    if (!bar) return;
    bar->hide();
    setMenuWidget(nullptr);
    delete bar; // with its menus and their items: the shortcuts go too
}

void TForm1::ToggleMenuBar() {
    RemoveMenuBar();
    FormResize();
}

void TForm1::ToggleToolBar() {
    const bool show = ToolBar1->isHidden();
    ToolBar1->setVisible(show);
    if (ToolBarItem) ToolBarItem->setChecked(show);
    ScrollTop = show ? ToolBar1->y() + ToolBar1->height() + 1 : ToolBar1->y();
    LayoutChrome();
    FormResize();
}

void TForm1::SetStatusBarShown(bool shown) {
    StatusBar1->setVisible(shown);
    if (StatusBarItem) StatusBarItem->setChecked(shown);
}

void TForm1::ToggleStatusBar() {
    SetStatusBarShown(StatusBar1->isHidden());
    FormResize();
}

void TForm1::FullScreen() {
    setWindowState(windowState() | Qt::WindowMaximized);
}

// ---------------------------------------------------------------------------------------
// The page view

void TForm1::ShowCurrentPage() {
    if (!DocumentOpen) return;
    PageReady = true;
    Facade->ChooseUnits(2);
    Facade->ChoosePage(CurrentPageNo);
    const double pageWidth = Facade->MeasurePageWidth();
    const double pageHeight = Facade->MeasurePageHeight();
    ResolutionDpi = Fit == view::FitWidthMode ? view::FitResolution(Image1->width(), pageWidth)
                                              : view::FitResolution(Image1->height(), pageHeight);
    ResolutionDpi = view::CapResolution(ResolutionDpi, pageWidth, pageHeight);
    SetStatus(0, QStringLiteral("Loading page ..."));
    RenderToControl();
    const QString pageText = view::PageText(CurrentPageNo, PageTotal);
    SetStatus(2, pageText);
    if (PageScrollBar && !PageScrollBar->isHidden() && !SlideShowOn) {
        const QSignalBlocker block(PageScrollBar.data());
        PageScrollBar->setValue(CurrentPageNo);
    }
    if (!Label1->isHidden()) {
        Label1->setText(pageText);
        Label1->adjustSize();
    }
    if (Fit == view::FitWidthMode) SetControlGeometry(ToolBar1->x(), 2, Image1->width(), Image1->height());
    SetStatus(0, Ready);
}

void TForm1::FormResize() {
    if (!FormClient) return;
    if (layout()) layout()->activate();
    FormClient->update();
    QSize size;
    if (Zoomed) {
        size = view::ZoomedSize(Image1->size(), Zoom);
    } else {
        size = view::FitControlSize(OuterWindowSize(), StatusBar1->isHidden() ? 0 : StatusBar1->height(),
                                    ToolBar1->isHidden() ? 0 : ToolBar1->height(), MenuBarGone);
        // The slide show keeps the tool bar below the picture.
        if (SlideShowOn) size.setHeight(std::max(0, size.height() - ToolBar1->height() - 2));
    }
    SetControlGeometry(ToolBar1->x(), Image1->y(), size.width(), size.height());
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

    if (SlideShowOn) {
        PlaceSlideShow();
        return;
    }
    SetControlGeometry(0, 0, Image1->width(), Image1->height());
    if (ScrollBox1) {
        MinimumLeft = ScrollBox1->viewport()->width() - Image1->width();
        MinimumTop = ScrollBox1->viewport()->height() - Image1->height();
        if (PageTotal > 1 && PageScrollBar)
            PageScrollBar->setGeometry(ScrollBox1->width() - PageScrollBar->width() - 1, 0,
                                       PageScrollBar->width(), ScrollBox1->height());
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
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
    Fit = view::ActualSizeMode;
    const int width = PictureImage.width();
    SetControlGeometry((OuterWindowSize().width() - width) / 2, Image1->y(), width, Image1->height());
}

void TForm1::ZoomIn() {
    SetStatus(0, QStringLiteral("Zooming in..."));
    Zoomed = true;
    if (Zoom == 100) Zoom = 125;
    FormResize();
    SetStatus(0, Ready);
}

void TForm1::ZoomOut() {
    SetStatus(0, QStringLiteral("Zooming out..."));
    Zoomed = false;
    if (Zoom == 125) Zoom = 100;
    FormResize();
    SetStatus(0, Ready);
}

void TForm1::ZoomTo() {
    const QString answer = Ask(QStringLiteral("Zoom To..."), QStringLiteral("Zoom Rate (in percentage):"),
                               QString::number(Zoom), false);
    int value = 0;
    if (!view::ParseDigits(answer, value)) return;
    Zoom = value;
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
    SetControlGeometry(Image1->x(), Image1->y(), turned.width(), turned.height());
    SetPicture(std::move(turned));
    SetStatus(0, Ready);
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
    if (value < 1 || value > PageTotal) return;
    CurrentPageNo = value;
    ShowCurrentPage();
}

void TForm1::SetUpPageScrollBar() {
    if (!ScrollBox1) return;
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
        ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void TForm1::FreePageScrollBar() {
    delete PageScrollBar.data();
}

void TForm1::PageScrollBarChanged(int position) {
    if (position > 0 && position <= PageTotal && DocumentOpen) {
        CurrentPageNo = position;
        ShowCurrentPage();
    }
}

void TForm1::ScrollBox1MouseWheel(QWheelEvent* event) {
    const int width = Image1->width();
    const int height = Image1->height();
    if (width <= 0) return;
    const int b = height * 30 / width;
    int top = Image1->y();
    if (b < top) {
        PreviousPage();
        top = -2;
    }
    if (b + top < -width) {
        NextPage();
        top = 2;
    }
    top += event->angleDelta().y() / 10;
    SetControlGeometry(Image1->x(), top, Image1->width(), Image1->height());
}

void TForm1::Image1MouseDown(QMouseEvent* event) {
    MouseDownAt = event->position().toPoint();
}

void TForm1::Image1MouseMove(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    if (CroppingToolButton && CroppingToolButton->isChecked()) return;
    const QPoint at = event->position().toPoint();
    int left = Image1->x();
    int top = Image1->y();
    const int newLeft = at.x() + left - MouseDownAt.x();
    const int newTop = at.y() + top - MouseDownAt.y();
    if (newLeft < 0 && newLeft > MinimumLeft) left = newLeft;
    if (newTop < 0 && newTop > MinimumTop) top = newTop;
    SetControlGeometry(left, top, Image1->width(), Image1->height());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    Guarded([&] {
        if (watched == FormClient && event->type() == QEvent::Resize) {
            LayoutChrome();
        } else if (watched == Image1 && event->type() == QEvent::MouseButtonPress) {
            Image1MouseDown(static_cast<QMouseEvent*>(event));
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

// ---------------------------------------------------------------------------------------
// Slide show

void TForm1::SlideShow() {
    if (OpenButton) OpenButton->setEnabled(false);
    if (!Label1->isHidden()) return;
    if (!DocumentOpen) OpenFromDialog();
    FullScreen();
    if (Fit == view::FitWidthMode) FitPage();
    SlideShowOn = true;

    // The picture leaves the scroll box, which goes for the rest of the run.
    Image1->setParent(FormClient);
    Image1->move(Image1->x(), ToolBar1->height() + 2);
    Image1->show();
    delete ScrollBox1.data();

    SetStatusBarShown(false);
    RemoveMenuBar();
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, true);
    if (wasVisible) show();

    Label1->setText(view::PageText(CurrentPageNo, PageTotal));
    Label1->adjustSize();
    Label1->show();
    Label1->raise();
    Image1->resize(Image1->width(), std::max(0, Image1->height() - ToolBar1->height() - 2));
    PlaceSlideShow();
}

void TForm1::PlaceSlideShow() {
    const int width = OuterWindowSize().width();
    Label1->move((width - Label1->width()) / 2, 8);
    ToolBar1->resize(ToolBar1->sizeHint().width(), ToolBarHeight);
    ToolBar1->move((width - ToolBar1->width()) / 2, Image1->y() + Image1->height() + 1);
    ActualSize();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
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

// ---------------------------------------------------------------------------------------
// Other commands

void TForm1::Timer1Timer() {
    if (!PrintOnTimer) {
        Timer1.stop();
        return;
    }
    PrintOnTimer = false;
    Timer1.stop();
    Print();
}

void TForm1::Properties() {
    if (!DocumentOpen) return;
    const TPDFWide report = BuildPropertiesReport(*Facade, ToWide(OpenFileName),
                                                  static_cast<std::uint64_t>(QFileInfo(OpenFileName).size()));
    QString text = QString::fromStdU16String(report);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The report lines up its values in columns: show it in a fixed-pitch font.
    MessageFixedPitch = true;
    Message(QStringLiteral("Document Properties"), text);
    MessageFixedPitch = false;
}

void TForm1::NotAvailableYet(const QString& command) {
    Message(ProductName, command + QStringLiteral(" is not available yet."));
}

void TForm1::SaveAs() {
    NotAvailableYet(QStringLiteral("Save As"));
}
void TForm1::Print() {
    NotAvailableYet(QStringLiteral("Print"));
}
void TForm1::PrinterSetup() {
    NotAvailableYet(QStringLiteral("Printer Setup"));
}
void TForm1::CopyAsText() {
    NotAvailableYet(QStringLiteral("Copy as text"));
}
void TForm1::CopyAsImage() {
    NotAvailableYet(QStringLiteral("Copy as image"));
}
void TForm1::SetAsDefault() {
    NotAvailableYet(QStringLiteral("Set As Default PDF Reader"));
}

void TForm1::CroppingTool() {
    if (!CroppingToolButton || !CroppingToolButton->isChecked()) return;
    {
        const QSignalBlocker block(CroppingToolButton);
        CroppingToolButton->setChecked(false);
    }
    NotAvailableYet(QStringLiteral("The cropping tool"));
}

void TForm1::OnlineHelp() {
    const QString readme =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../README.md"));
    if (QFileInfo::exists(readme) &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(readme).canonicalFilePath())))
        return;
    About();
}

void TForm1::CompanyWebSite() {
    About();
}
void TForm1::OtherProducts() {
    About();
}

void TForm1::About() {
    Message(QStringLiteral("About ") + ProductName,
            ProductName + QStringLiteral("\nEngine version ") + QString::fromLatin1(EngineVersion()) +
                QStringLiteral("\n\nA PDF reader for Linux over a PDF engine of its own."));
}

} // namespace corvane
