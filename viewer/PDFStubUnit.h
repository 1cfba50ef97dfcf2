// The reader's main window TForm1: menus, tool bar, status bar, the page view and the
// commands over the library facade. The window owns the facade for its whole life.
//
// Every command runs through Guarded(): an exception raised by a command is shown in a
// message box and never leaves a Qt slot. Dialogs that wait for the user (input boxes,
// message boxes, the open dialog) go through the replaceable hooks below so that tests
// can answer them.
#pragma once

#include "VarnelPDFLibrary1111.h"

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QScrollBar;
class QStatusBar;
class QToolBar;

namespace corvane {

// Arithmetic of the page view and start-up, free of widgets.
namespace view {

enum TFitMode { FitPageMode = 1, ActualSizeMode = 2, FitWidthMode = 3 };

// Dots per inch at which a page extent (inches) fills a control extent (pixels). A page
// without a usable extent gives 0, as a control of no size does (the engine draws 0 as 1).
int FitResolution(int controlPixels, double pageInches);
// The resolution lowered, when needed, so that the rendered page stays within the
// engine's pixel budget (PDFLimits().MaxPixels and MaxPixelsPerSide).
int CapResolution(int resolution, double pageWidthInches, double pageHeightInches);
// Each side times zoom / 100 (rounded), scaled down proportionally when the result would
// leave the pixel budget.
QSize ZoomedSize(QSize size, int zoomPercent);
// The unzoomed control size for an outer window size.
QSize FitControlSize(QSize window, int statusBarHeight, int toolBarHeight, bool menuRemoved);
// Fit-width control height: the width in the first picture's proportions, or fallback
// when there is no first picture.
int FitWidthHeight(int controlWidth, QSize firstPicture, int fallback);
// "Page 3 of 12".
QString PageText(int page, int count);
// A non-empty answer of digits only as a number; false for anything else. A number too
// large for a 32-bit integer throws std::runtime_error with the conversion message.
bool ParseDigits(const QString& text, int& value);
// The file named on the command line: a name without "/" is taken in the program's folder.
QString ResolveStartFile(const QString& argument, const QString& programFolder);

// The picture in a BMP as the engine writes it (24 bits, uncompressed; rows bottom-up or
// top-down) as a Format_RGB888 image; other BMP forms go through Qt's reader. A malformed
// BMP, or one beyond the render pixel budget, gives a null image.
QImage BitmapFromBMP(std::string_view bytes);

// Save As: the name a file is written under for filter 2..9 (its extension replaced unless it
// already ends in the filter's, case aside); filter 1 keeps the name.
QString SaveAsFileName(const QString& chosen, int filterIndex);
// A white page of the given size in inches at resolution (0 drawn as 1 dot per inch, as the
// engine does); a size that is not positive is taken as US Letter's. Kept within the pixel budget.
QImage BlankPage(double widthInches, double heightInches, int resolution);
// Where Online Help finds the README installed with the program (and copied beside the
// programs of a build tree in the same layout).
QString HelpFileName(const QString& programFolder);
// The dialog's nine filters, ";;"-separated.
QString SaveDialogFilters();
// The resolution that gives the file the shown page's pixel size: control height / page height
// (width / width in fit-width mode), rounded; 0 when either extent is 0.
int SaveAsResolution(int controlWidth, int controlHeight, double pageWidthInches, double pageHeightInches,
                     bool fitWidth);

// One band of the window's vertical gradient.
struct TGradientBand {
    int Top = 0;
    int Height = 0;
    unsigned Colour = 0; // 0xRRGGBB
};
std::vector<TGradientBand> GradientBands(int height, int colourDepth);

} // namespace view

// One command of the menus, as tests and the tool bar see it.
struct TCommandInfo {
    QString Menu;    // menu title without "&"
    QString Caption; // as shown, with "&"
    QString Shortcut;
    QPointer<QAction> Action; // null once the menu bar is removed
};

// What the print dialog answered.
struct TPrintChoice {
    bool Accepted = false;
    QString Printer; // the destination's name
    int From = 1, To = 1;
    int Copies = 1;
    QString OutputFile; // the dialog's "print to file": the file chosen, else empty
    double PaperWidth = 612, PaperHeight = 792; // the dialog's paper in points, for a file
};

// The dialogs a window asks through. Empty members mean the real dialogs.
struct TDialogHooks {
    std::function<QString(const QString& title, const QString& prompt, const QString& text, bool secret)>
        InputBox;
    std::function<void(const QString& title, const QString& text)> MessageBox;
    std::function<QString()> OpenDialog;
    std::function<QString(int& filterIndex)> SaveDialog;
    std::function<TPrintChoice(int pageCount)> PrintDialog;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command line without the program name; programFolder: where a file
    // name without a folder is looked for (the program's own folder when empty).
    explicit TForm1(const QStringList& arguments = {}, const QString& programFolder = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Dialog hooks. InputBox returns the answer; a cancelled box returns the default text.
    std::function<QString(const QString& title, const QString& prompt, const QString& text, bool secret)>
        InputBox;
    std::function<void(const QString& title, const QString& text)> MessageBox;
    // The file chosen in the open dialog, or empty when cancelled.
    std::function<QString()> OpenDialog;
    // The Save As dialog: the chosen file name (empty when cancelled) and, in filterIndex, the
    // chosen filter 1..9 (text, JPEG, GIF, PNG, BMP, EPS, WMF, EMF, TIFF).
    std::function<QString(int& filterIndex)> SaveDialog;
    // The print dialog (pages 1..pageCount offered).
    std::function<TPrintChoice(int pageCount)> PrintDialog;
    int PrintPauseMs = 1000; // between the jobs of two copies
    // Hooks every window made afterwards starts with (tests set them before creating one).
    static TDialogHooks& InitialDialogs();

    // Commands of the command table.
    void OpenFromDialog();
    void ExitCommand();
    void Open(const QString& fileName);
    void CloseDocument();
    void Properties();
    void FullScreen();
    void ZoomIn();
    void ZoomOut();
    void ZoomTo();
    void ActualSize();
    void FitPage();
    void FitWidth();
    void RotateClockwise();
    void RotateCounterclockwise();
    void FirstPage();
    void LastPage();
    void PreviousPage();
    void NextPage();
    void GoToPage();
    void SlideShow();
    void ToggleMenuBar();
    void ToggleToolBar();
    void ToggleStatusBar();
    void OnlineHelp();
    void CompanyWebSite();
    void OtherProducts();
    void About();
    // Selection and clipboard (PDFStubUnitSelection.cpp).
    void CroppingTool();
    void CopyAsText();
    void CopyAsImage();
    // Save As (PDFStubUnitSaveAs.cpp).
    void SaveAs();
    // Print and Printer Setup (PDFStubUnitPrint.cpp).
    void Print();
    void PrinterSetup();
    // Commands whose work is not built yet: they say so.
    void SetAsDefault();
    void NotAvailableYet(const QString& command);

    // The page view.
    void ShowCurrentPage();
    void FormResize();

    // Window state, for the status bar and for tests.
    int CurrentPage() const { return CurrentPageNo; }
    int PageCount() const { return PageTotal; }
    int Resolution() const { return ResolutionDpi; }
    int ZoomPercent() const { return Zoom; }
    int FitMode() const { return Fit; }
    bool IsZoomed() const { return Zoomed; }
    bool IsDocumentOpen() const { return DocumentOpen; }
    bool IsSlideShow() const { return SlideShowOn; }
    bool PrintPending() const { return PrintOnTimer; }
    // "/SetDefault" asks the program to end once the window is created.
    bool TerminateRequested() const { return Terminate; }
    // The sample document of the last Set As Default, and whether it was written.
    QString SampleFileName;
    bool SampleWritten = false;
    QString FileName() const { return OpenFileName; }
    const QImage& Picture() const { return PictureImage; }
    const std::vector<TCommandInfo>& Commands() const { return CommandList; }
    // The cropping tool: on or off, and the selection normalised (picture pixels).
    bool CroppingOn() const { return Cropping; }
    QRect Selection() const;
    // The outline's dash phase (128, 32, 8, 2, then 128 again at each tick).
    int OutlinePhase() const { return StartPhase; }
    QString StatusText(int panel) const;

    // Widgets (owned by the window through Qt's parent chain; null once removed).
    QWidget* FormClient = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QPointer<QScrollArea> ScrollBox1;
    QWidget* Image1 = nullptr;
    QPointer<QScrollBar> PageScrollBar;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    QLabel* Label1 = nullptr;             // page indicator in the slide show
    QProgressBar* ProgressBar1 = nullptr; // hidden: renders report no progress
    QMenu* PopupMenu1 = nullptr;
    QTimer Timer1;
    QTimer Timer99; // the selection outline's animation

    // Menu items whose check state is kept in the settings; null once the menu is removed.
    QPointer<QAction> MenuBarItem;
    QPointer<QAction> ToolBarItem;
    QPointer<QAction> StatusBarItem;
    QAction* CroppingToolButton = nullptr;
    QAction* OpenButton = nullptr;

    // Settings in QSettings("TamselPDF", "Reader").
    void ReadSettings();
    void WriteSettings();
    int PromotionIndex() const { return Promotion; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename F> void Guarded(F&& command);
    void CreateCommands();
    QAction* AddCommand(QMenu* menu, const QString& menuTitle, const QString& caption,
                        const QString& shortcut, void (TForm1::*handler)());
    QAction* AddButton(const QString& icon, const QString& hint, void (TForm1::*handler)());
    void SetStatusBarShown(bool shown);
    void ApplyCommandLine(const QStringList& arguments, const QString& programFolder);
    void LayoutChrome();
    void UpdateScrollRange();
    void SetControlGeometry(int left, int top, int width, int height);
    QSize OuterWindowSize() const;
    bool MenuRemoved() const { return MenuBarGone; }
    void RemoveMenuBar();
    void RenderToControl();
    QImage PaintPage(int page, int resolution);
    // "Ready.", or what kept the shown page from being drawn as it is.
    QString PageStatus() const;
    void SetPicture(QImage picture);
    void SetUpPageScrollBar();
    void FreePageScrollBar();
    void PageScrollBarChanged(int position);
    void Rotate(int angle);
    void PlaceSlideShow();
    void Image1MouseDown(QMouseEvent* event);
    void Image1MouseMove(QMouseEvent* event);
    void ScrollBox1MouseWheel(QWheelEvent* event);
    void Timer1Timer();
    void Timer99Timer();
    TPrintChoice AskPrintDialog();
    void ReportPrintFailure();
    void SetCroppingTool(bool on);
    void DrawOutline();
    QPoint PicturePoint(QPoint controlPoint) const;
    void Image1MouseUp(QMouseEvent* event);
    void SetStatus(int panel, const QString& text);
    void Message(const QString& title, const QString& text);
    QString Ask(const QString& title, const QString& prompt, const QString& text, bool secret);

    std::unique_ptr<TVarnelPDFLibrary1111> Facade;
    std::vector<TCommandInfo> CommandList;

    int CurrentPageNo = 0;
    int ResolutionDpi = 96;
    int PageTotal = 0;
    QString OpenFileName;
    QString OpenDialogFileName;
    int Zoom = 100;
    int Fit = view::FitPageMode;
    QSize FirstPicture;
    bool DocumentOpen = false;
    bool PageReady = false;
    bool Zoomed = false;
    QImage PictureImage;
    QImage SavedPicture;
    bool SlideShowOn = false;
    int Promotion = 0;
    bool MenuBarGone = false;
    bool PrintOnTimer = false;
    bool Terminate = false;
    bool MessageFixedPitch = false;
    int ScrollTop = 30; // the scroll box's top in the window
    int MinimumLeft = 0;
    int MinimumTop = 0;
    QPoint MouseDownAt;
    QString OpenPassword; // the password the document was opened with
    QString PageProblem;  // the engine's message about the page last drawn, empty when none
    bool Cropping = false;
    int SelX1 = 0, SelY1 = 0, SelX2 = 0, SelY2 = 0;
    int StartPhase = 128;
};

} // namespace corvane
