/*
 * Builds and runs the reader's main window. The constructor creates the painted client area, tool
 * bar, scroll box, page image, status panels and all menu and tool bar commands, each command
 * routed through Guarded. It then handles the command line, the .pdf association and the saved
 * settings, in that order. Dialogs are reached only through replaceable function hooks, which
 * InitialDialogs can preset before a window is built. Open loads a file through Facade, asks for a
 * password when needed, and resets the page state and status panels. Closing the window advances a
 * counter and writes the bar settings.
 */
#include "PDFStubUnit.h"
#include "PDFStubUnitInternal.h"

#include "FlipReverseRotateLibrary.h"
#include "PDFStubAssociation.h"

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
    // Q_INIT_RESOURCE must be used outside any namespace, which is why this function sits before
    // namespace corvane.
    Q_INIT_RESOURCE(icons);
}

namespace corvane {

using namespace stub;

namespace {

// The window's client area, painted with the vertical gradient.
class TFormClient : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The bands from GradientBands fill the whole height. The constructor later sets
    // WA_OpaquePaintEvent, so this handler must cover every pixel. A depth of 24 is used when no
    // screen is known.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int depth = screen() ? screen()->depth() : 24;
        for (const view::TGradientBand& band : view::GradientBands(height(), depth))
            painter.fillRect(0, band.Top, width(), band.Height, QColor::fromRgb(band.Colour));
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Window creation

TForm1::TForm1(const QStringList& arguments, const QString& programFolder, QWidget* parent)
    : QMainWindow(parent) {
    InitViewerResources();
    setWindowTitle(ProductName);

    // When the dialog is cancelled, the text passed in comes back unchanged. Open relies on this
    // by passing the last password tried.
    InputBox = [this](const QString& title, const QString& prompt, const QString& text, bool secret) {
        QInputDialog box(this);
        box.setWindowTitle(title);
        box.setLabelText(prompt);
        box.setTextValue(text);
        box.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
        return box.exec() == QDialog::Accepted ? box.textValue() : text;
    };
    // Plain text keeps reports from being read as rich text. The fixed font is used only while
    // Properties has MessageFixedPitch set.
    MessageBox = [this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        if (MessageFixedPitch) box.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        box.exec();
    };
    // Starts on the last opened or resolved file and returns an empty string when cancelled or
    // when nothing is chosen.
    OpenDialog = [this]() {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("PDF"));
        dialog.setNameFilter(QStringLiteral("Adobe PDF File (*.pdf)"));
        if (!OpenDialogFileName.isEmpty()) dialog.selectFile(OpenDialogFileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };

    SaveDialog = [this](int& filterIndex) {
        // extensions[i] is the suffix for the i-th filter of SaveDialogFilters, so both lists must
        // keep the same order.
        static const char* const extensions[9] = {"txt", "jpg", "gif", "png", "bmp", "eps", "wmf", "emf", "tif"};
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        const QStringList filters = view::SaveDialogFilters().split(QStringLiteral(";;"));
        dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        // The default suffix follows the filter the user picks. The reference captures are valid
        // because the connection dies with the dialog when this lambda returns.
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& f) {
            const qsizetype i = filters.indexOf(f);
            if (i >= 0) dialog.setDefaultSuffix(QString::fromLatin1(extensions[i]));
        });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        // filterIndex is 1-based. A filter that cannot be matched falls back to 1, the first
        // filter.
        filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        if (filterIndex < 1) filterIndex = 1;
        return dialog.selectedFiles().first();
    };

    // The int argument is ignored.
    PrintDialog = [this](int) { return AskPrintDialog(); };

    // Hooks preset in InitialDialogs replace the defaults above. Empty hooks keep them.
    const TDialogHooks& initial = InitialDialogs();
    if (initial.InputBox) InputBox = initial.InputBox;
    if (initial.MessageBox) MessageBox = initial.MessageBox;
    if (initial.OpenDialog) OpenDialog = initial.OpenDialog;
    if (initial.SaveDialog) SaveDialog = initial.SaveDialog;
    if (initial.PrintDialog) PrintDialog = initial.PrintDialog;

    FormClient = new TFormClient(this);
    setCentralWidget(FormClient);
    // The client, the scroll box viewport and Image1 all send their events through this window's
    // eventFilter.
    FormClient->installEventFilter(this);

    // The tool bar is a plain child of the client and not a QMainWindow tool bar area, so
    // LayoutChrome places it by hand.
    ToolBar1 = new QToolBar(FormClient);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setFixedHeight(ToolBarHeight);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; spacing: 1px; }"
                                           "QToolButton { padding: 0px; margin: 0px; }"));

    // Both scroll bars are off and widget resizing is off. The sheet's size is set only by
    // UpdateScrollRange, and scrolling is driven by other code.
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
    // The scroll box stays hidden until Open succeeds, and CloseDocument hides it again.
    ScrollBox1->hide();

    Image1 = new TPageImage(sheet);
    Image1->installEventFilter(this);
    // This is only a starting size. Open and the fit commands set the real geometry through
    // SetControlGeometry.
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
    // Panel 0 holds the state, panel 1 the file name and panel 2 the page. Their widths add up to
    // 726 pixels.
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

    // This 2-second interval is the default. ApplyCommandLine sets 1 second for two-argument
    // command lines.
    Timer1.setInterval(2000);
    connect(&Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
    connect(&Timer99, &QTimer::timeout, this, [this] { Guarded([this] { Timer99Timer(); }); });

    // Client area 760 x 471 below the menu, centred on the screen.
    resize(760, 471 + menuBar()->sizeHint().height());
    // The window is centred on the available area of its screen. Without a screen it keeps its
    // default position.
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    LayoutChrome();

    // 1. "/SetDefault": registration, then the program ends once the window is made.
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("/SetDefault")) {
        // Terminate also skips step 4, so registration is not attempted twice.
        Terminate = true;
        try {
            viewer::RegisterPdfAssociation(viewer::XdgFoldersFromEnvironment(),
                                           QCoreApplication::applicationFilePath().toStdString());
        } catch (const std::exception& e) {
            // A failure is only logged, and the window is still built.
            qWarning("Cannot register the .pdf association: %s", e.what());
        }
    }
    // 2. Initial state (the members' initialisers), shortcuts, the facade.
    Facade = std::make_unique<TVarnelPDFLibrary1111>();
    // FormResize runs only once the facade exists.
    Guarded([this] { FormResize(); });
    // 3. The command line.
    Guarded([&] { ApplyCommandLine(arguments, programFolder); });
    // 4. The .pdf association when no program has one. A configuration that cannot be
    //    written must not keep the reader from starting: the failure is silent.
    if (!Terminate) {
        // Any exception from the check or the registration is swallowed here.
        try {
            const viewer::TXdgFolders folders = viewer::XdgFoldersFromEnvironment();
            // An existing default for application/pdf, set by any program, is left alone.
            if (!viewer::PdfAssociationExists(folders))
                viewer::RegisterPdfAssociation(folders, QCoreApplication::applicationFilePath().toStdString());
        } catch (const std::exception&) {
        }
    }
    // 5. Settings.
    Guarded([this] { ReadSettings(); });
    // 6. The client paints its whole background.
    FormClient->setAttribute(Qt::WA_OpaquePaintEvent);
}

// Defaulted; the Qt children and Facade are released by their owners.
TForm1::~TForm1() = default;

// One function-local set is shared by every window for the whole run. Hooks must be stored here
// before a TForm1 is constructed to take effect.
TDialogHooks& TForm1::InitialDialogs() {
    static TDialogHooks hooks;
    return hooks;
}

// Every command runs through Guarded. CommandList keeps the menu title, caption and shortcut text
// alongside the action.
QAction* TForm1::AddCommand(QMenu* menu, const QString& menuTitle, const QString& caption,
                            const QString& shortcut, void (TForm1::*handler)()) {
    QAction* action = menu->addAction(caption);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    CommandList.push_back({menuTitle, caption, shortcut, action});
    return action;
}

// The icon is loaded from the registered resource as :/icons/<name>.png. The button takes no
// focus, so key presses keep going to the window.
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
    // CommandList still holds F8 and F9 from AddCommand, so it is updated to match the new keys.
    next->setShortcut(QKeySequence(Qt::Key_Space));
    for (TCommandInfo& c : CommandList) {
        if (c.Action == previous) c.Shortcut = QStringLiteral("Backspace");
        if (c.Action == next) c.Shortcut = QStringLiteral("Space");
    }

    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    AddCommand(tools, "Tools", "&Slide Show", "F10", &TForm1::SlideShow);
    AddCommand(tools, "Tools", "Set As &Default PDF Reader", "", &TForm1::SetAsDefault);

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    // These are QPointers because their actions are children of the menus, which RemoveMenuBar
    // deletes. After that they read as null, and every use checks them.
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
    // Hidden buttons keep their actions and handlers and are only not shown.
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

// arguments[0] is taken as the file to open. For example, {"doc.pdf", "/P"} opens doc.pdf and arms
// Timer1, which prints it one second later. A third argument of Min or Max sets the window state.
void TForm1::ApplyCommandLine(const QStringList& arguments, const QString& programFolder) {
    if (arguments.isEmpty()) return;
    if (arguments.size() == 2) {
        // Every two-argument call gets the 1-second interval, whether or not it asks to print.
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
    // The start file is resolved against the given folder, or against the program's folder when
    // none is given.
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    OpenDialogFileName = view::ResolveStartFile(arguments[0], folder);
    Open(OpenDialogFileName);
}

// ---------------------------------------------------------------------------------------
// Helpers

void TForm1::SetStatus(int panel, const QString& text) {
    // Panels are numbered 0 to 2. Other numbers, and panels not yet made, are ignored.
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

// Gives the window size as if the menu bar were NominalMenuHeight tall and the frame were
// NominalFrameWidth by NominalFrameHeight, whatever their real sizes. For example, a height of 500
// with a 30-pixel bar becomes 470 + NominalMenuHeight, plus NominalFrameHeight when the window has
// a frame.
QSize TForm1::OuterWindowSize() const {
    int width = this->width();
    int height = this->height();
    if (!MenuBarGone) {
        const QWidget* bar = menuWidget();
        int barHeight = bar ? bar->geometry().height() : 0;
        // Before the first layout the bar's geometry can be empty, so its size hint is used
        // instead.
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
    // During a slide show the tool bar keeps whatever geometry it has.
    if (!SlideShowOn) ToolBar1->setGeometry(0, 0, FormClient->width(), ToolBarHeight);
    // The scroll box fills the client below ScrollTop. Its height is clamped at 0 when the client
    // is shorter than ScrollTop.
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
    // right() + 1 is the picture's exclusive edge. For example, an image at x 10 that is 728 wide
    // gives 738. The sheet never gets smaller than the viewport.
    ScrollBox1->widget()->resize(std::max(viewport.width(), image.right() + 1),
                                 std::max(viewport.height(), image.bottom() + 1));
}

void TForm1::SetControlGeometry(int left, int top, int width, int height) {
    // Negative sizes are clamped to 0.
    Image1->setGeometry(left, top, std::max(0, width), std::max(0, height));
    UpdateScrollRange();
}

// ---------------------------------------------------------------------------------------
// Opening and closing

void TForm1::OpenFromDialog() {
    // Without a hook, or when the dialog is cancelled, nothing changes.
    const QString chosen = OpenDialog ? OpenDialog() : QString();
    if (chosen.isEmpty()) return;
    OpenDialogFileName = chosen;
    Open(chosen);
}

void TForm1::Open(const QString& fileName) {
    SetStatus(0, QStringLiteral("Opening PDF document ..."));
    StatusBar1->repaint();
    // The status text is drawn before the load, which can be slow. User input is held back so that
    // no command runs during the load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    SetCroppingTool(false);

    const TPDFWide wideName = ToWide(fileName);
    int loaded = Facade->OpenDocumentFile(wideName, TPDFWide());
    int code = Facade->TakeErrorCode();
    QString password;
    // This handler treats this code as a document that needs a password. The user gets up to three
    // tries, each one prefilled with the last password, and the loop stops at the first try with
    // code 0.
    if (code == 404) {
        for (int attempt = 0; attempt < 3 && code != 0; ++attempt) {
            password = Ask(
                QStringLiteral("PDF Password"),
                QStringLiteral("This PDF document is encrypted. Enter the password to open the document: "),
                password, true);
            loaded = Facade->OpenDocumentFile(wideName, ToWide(password));
            code = Facade->TakeErrorCode();
        }
        if (code != 0) {
            // After three wrong passwords, the previously shown document is closed as well.
            CloseDocument();
            Message(ProductName, QStringLiteral("Invalid password. Please contact the document owner for the "
                                                "correct password."));
            return;
        }
    }
    // Reached when loading fails without the password code. Nothing has been changed yet, so the
    // old document's state still holds.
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
    OpenPassword = password;
    const QString shortName = QFileInfo(fileName).fileName();
    SetStatus(1, QStringLiteral("File: ") + shortName);

    PageTotal = Facade->CountPages();
    // A document that reports no pages is still shown as one page.
    if (PageTotal == 0) PageTotal = 1;
    CurrentPageNo = 1;
    SetUpPageScrollBar();

    DocumentOpen = true;
    // These flags are set only once the page count, the current page and the page scroll bar
    // belong to the new document.
    PageReady = true;
    ShowCurrentPage();
    Zoom = 100;
    SetStatus(2, view::PageText(1, PageTotal));
    // The rendered size of the first page at 100 per cent is kept before FitWidth changes the
    // zoom.
    FirstPicture = PictureImage.size();

    setWindowTitle(ProductName + QStringLiteral(" - [") + shortName + QStringLiteral("]"));
    if (ScrollBox1) ScrollBox1->show();
    FitWidth();
    // SavedPicture is the fitted picture, taken after FitWidth.
    SavedPicture = PictureImage;
    SetStatus(0, PageStatus());
}

// Clears the window's view of the document: the picture, the title, the scroll box, the page
// counters, the name, the password and all three status panels.
void TForm1::CloseDocument() {
    DocumentOpen = false;
    PageReady = false;
    SetPicture(QImage());
    setWindowTitle(ClosedCaption);
    if (ScrollBox1) ScrollBox1->hide();
    PageTotal = 0;
    CurrentPageNo = 0;
    OpenFileName.clear();
    OpenPassword.clear();
    SetStatus(0, Ready);
    SetStatus(1, QStringLiteral("File: N/A"));
    SetStatus(2, QString());
}

void TForm1::ExitCommand() {
    close();
}

// The close is always accepted, even when Guarded catches an error while writing the settings.
void TForm1::closeEvent(QCloseEvent* event) {
    Guarded([this] {
        if (QDate::currentDate().year() >= 2016) {
            // The exit-time series of questions shows nothing here; only its index moves on.
            if (Promotion < 0 || Promotion > 17) Promotion = 0;
            // Stored values run from 0 to 16. For example, 16 becomes 17 and then wraps to 0, and
            // a value outside 0 to 17 read from settings starts again at 1.
            ++Promotion;
            if (Promotion == 17) Promotion = 0;
        }
        // The settings are written on every close, whatever the date.
        WriteSettings();
    });
    event->accept();
}

// ---------------------------------------------------------------------------------------
// Settings

void TForm1::ReadSettings() {
    // Options is one character per bar, in the order menu, tool, status. Character 0 is never
    // read, and '0' hides a bar. Strings shorter than 3 characters are ignored.
    const QSettings settings(QStringLiteral("TamselPDF"), QStringLiteral("Reader"));
    const QString options = settings.value(QStringLiteral("Options")).toString();
    if (options.size() > 2) {
        if (options[1] == QLatin1Char('0')) {
            ToolBar1->hide();
            // With the tool bar hidden, the scroll box starts at the tool bar's top, not below it.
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
        // The stored counter is taken only when it reads as an integer, so a malformed value keeps
        // the initial one.
        if (ok) Promotion = index;
    }
}

void TForm1::WriteSettings() {
    QString options;
    // A null item is skipped, so once the menu bar is gone an empty string is stored. ReadSettings
    // then ignores that string at the next start.
    for (const QPointer<QAction>& item : {MenuBarItem, ToolBarItem, StatusBarItem})
        if (item) options += item->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    QSettings settings(QStringLiteral("TamselPDF"), QStringLiteral("Reader"));
    settings.setValue(QStringLiteral("Options"), options);
    settings.setValue(QStringLiteral("Rotation"), Promotion);
    // sync forces the values to storage before the program ends.
    settings.sync();
}

// ---------------------------------------------------------------------------------------
// Bars

void TForm1::RemoveMenuBar() {
    // Removal is one-way: nothing in this window puts the menu bar back, so ToggleMenuBar only
    // ever removes it.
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
    // A shown tool bar pushes the scroll box down to 1 pixel below its bottom edge. For example, y
    // 0 gives ToolBarHeight + 1. A hidden tool bar gives its top edge.
    ScrollTop = show ? ToolBar1->y() + ToolBar1->height() + 1 : ToolBar1->y();
    LayoutChrome();
    FormResize();
}

void TForm1::SetStatusBarShown(bool shown) {
    StatusBar1->setVisible(shown);
    if (StatusBarItem) StatusBarItem->setChecked(shown);
}

void TForm1::ToggleStatusBar() {
    // The bar's current visibility decides the new state, so the menu check mark follows it.
    SetStatusBarShown(StatusBar1->isHidden());
    FormResize();
}

void TForm1::FullScreen() {
    // Only adds the maximized flag to the current state.
    setWindowState(windowState() | Qt::WindowMaximized);
}

// ---------------------------------------------------------------------------------------
// Other commands

void TForm1::Timer1Timer() {
    // The timer acts at most once: it is stopped on its first timeout, whether a print was pending
    // or not.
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
    const TPDFWide report =
        BuildPropertiesReport(*Facade, ToWide(OpenFileName),
                              static_cast<std::uint64_t>(QFileInfo(OpenFileName).size()), PageTotal);
    QString text = QString::fromStdU16String(report);
    // Windows line ends in the report become single newlines for the message box.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The report lines up its values in columns: show it in a fixed-pitch font.
    MessageFixedPitch = true;
    Message(QStringLiteral("Document Properties"), text);
    // The flag is cleared at once, so later messages use the normal font.
    MessageFixedPitch = false;
}

void TForm1::NotAvailableYet(const QString& command) {
    Message(ProductName, command + QStringLiteral(" is not available yet."));
}

void TForm1::SetAsDefault() {
    try {
        viewer::RegisterPdfAssociation(viewer::XdgFoldersFromEnvironment(),
                                       QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::exception&) {
        // Every registration failure, whatever its cause, is reported with this one message.
        Message(ProductName,
                QStringLiteral("Not enough privilege to complete this operation.\r\nPlease close this program, and "
                               "right-click the icon of this program on your Desktop, and then chooe 'Run As "
                               "Administrator' to launch the program with elevated privilege, and you will be able "
                               "to set this program as your default PDF reader."));
        return;
    }
    // The sample is always a fresh blank document: never the user's document, which may be
    // encrypted and must not be written out. The program's folder when it can be written,
    // else the user's data folder.
    QString folder = QCoreApplication::applicationDirPath();
    // When the program's folder cannot be written, the sample goes under DataHome, and that folder
    // is created if it is missing.
    if (!QFileInfo(folder).isWritable()) {
        folder = QString::fromStdString(viewer::XdgFoldersFromEnvironment().DataHome) +
                 QStringLiteral("/corvane-pdf-reader");
        QDir().mkpath(folder);
    }
    SampleFileName = QDir(folder).absoluteFilePath(QStringLiteral("sample.pdf"));
    TVarnelPDFLibrary1111 sample;
    sample.PlaceText(u"This is a sample PDF document.", 200, 660);
    // SampleWritten is true only when the write returns 1. The success message below is shown
    // either way.
    SampleWritten = sample.WriteDocumentFile(SampleFileName.toStdU16String()) == 1;
    Message(ProductName, QStringLiteral("Corvane PDF Reader has been associated with .PDF extension now."));
}

void TForm1::OnlineHelp() {
    // Open fails with a message when the help file is missing, or when the desktop has no program
    // for it.
    const QString readme = view::HelpFileName(QCoreApplication::applicationDirPath());
    if (!QFileInfo::exists(readme)) {
        Message(ProductName, QStringLiteral("The help file ") + readme + QStringLiteral(" is not installed."));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(readme)))
        Message(ProductName, QStringLiteral("No program is set up to show ") + readme + QStringLiteral("."));
}

// Both web commands show the About box.
void TForm1::CompanyWebSite() {
    About();
}
void TForm1::OtherProducts() {
    About();
}

// The engine version text comes from EngineVersion.
void TForm1::About() {
    Message(QStringLiteral("About ") + ProductName,
            ProductName + QStringLiteral("\nEngine version ") + QString::fromLatin1(EngineVersion()) +
                QStringLiteral("\n\nA PDF reader for Linux over a PDF engine of its own."));
}

} // namespace corvane
