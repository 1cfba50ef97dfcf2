// The reader's main window, driven through its real widgets on the offscreen platform.
// Dialogs are answered through the window's hooks; settings live in a temporary folder.
#include "FlipReverseRotateLibrary.h"
#include "PDFStubUnit.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "support/PdfBuilder.h"
#include "platform/CupsServer.h"
#include "support/RunTool.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>

using namespace corvane;

namespace {

// The corpus folder is fixed at build time through CORVANE_CORPUS_DIR; every named sample below
// lives in it.
const QString Corpus = QStringLiteral(CORVANE_CORPUS_DIR);
// Three US Letter pages, 8.5 x 11 in: the fit and properties tests depend on these dimensions.
const QString ThreePages = QStringLiteral("pdfjs__three_pages_with_number.pdf"); // US Letter
const QString OnePage =
    QStringLiteral("fmtcorpus__office-examples__OpenOffice.org_3.2.0_OSX__pdf-features__simple.pdf");
// Opened in the tests by queueing u-r4 in Script.Answers before the password prompt comes.
const QString Encrypted = QStringLiteral("gen__enc_aes_128_R4__pdflatex-image.pdf"); // user password u-r4

QString CorpusFile(const QString& name) {
    return Corpus + QLatin1Char('/') + name;
}

// What the dialogs were asked, and the answers they give.
struct TDialogScript {
    // One recorded InputBox call: window title, prompt, the text preset in the box, and whether
    // input is hidden.
    struct TQuestion {
        QString Title, Prompt, Text;
        bool Secret = false;
    };
    std::deque<QString> Answers; // an empty queue answers with the default text (as a cancel does)
    std::vector<TQuestion> Questions;
    // Each message box as "title: text", so a report starts with its title, for example "Document
    // Properties: File ...".
    std::vector<QString> Messages;
    // Path returned by the open dialog; empty acts as a cancel.
    QString OpenAnswer;
    QString SaveAnswer; // empty: cancelled
    // Index of the chosen save filter, 1 to 9 in the order txt, jpg, gif, png, bmp, eps, wmf, emf,
    // tif that saveAsEveryFormat uses.
    int SaveFilter = 1;
    TPrintChoice PrintAnswer; // not accepted: cancelled
    std::vector<int> PrintAsked; // the page count each print dialog offered

    // Replaces the window's dialog hooks with ones that record into this script and answer from
    // it. The lambdas capture this, so Script must keep one address while windows run; init resets
    // it by assignment, which keeps the address, and installs again.
    void Install() {
        TDialogHooks& hooks = TForm1::InitialDialogs();
        hooks.InputBox = [this](const QString& title, const QString& prompt, const QString& text,
                                bool secret) {
            Questions.push_back({title, prompt, text, secret});
            // Answers are taken front first, one per prompt; with none left the preset text comes
            // back, so a prompt preset with the previous entry repeats it.
            if (Answers.empty()) return text;
            QString answer = Answers.front();
            Answers.pop_front();
            return answer;
        };
        hooks.MessageBox = [this](const QString& title, const QString& text) {
            Messages.push_back(title + ": " + text);
        };
        hooks.OpenDialog = [this] { return OpenAnswer; };
        hooks.PrintDialog = [this](int pageCount) {
            PrintAsked.push_back(pageCount);
            return PrintAnswer;
        };
        // The chosen filter comes back through the reference, alongside the file name.
        hooks.SaveDialog = [this](int& filter) {
            filter = SaveFilter;
            return SaveAnswer;
        };
    }
};

// With CORVANE_VIEWER_GRABS=folder set, pictures of the window are kept there for a look.
void SaveGrab(QWidget& window, const char* name) {
    // Grabs only when CORVANE_VIEWER_GRABS names a folder; otherwise nothing is written.
    const QByteArray folder = qgetenv("CORVANE_VIEWER_GRABS");
    if (folder.isEmpty()) return;
    const QString base = QString::fromLocal8Bit(folder) + "/" + name;
    window.grab().save(base + ".png");
    // On an X server (Xvfb) the screen as well, once the window has painted.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // The half-second wait lets the window paint before the screen is captured.
        QTest::qWait(500);
        // The exit status of import is ignored, so without the tool only the window's own picture
        // is kept.
        QProcess::execute(QStringLiteral("import"), {"-window", "root", base + "-screen.png"});
    }
}

// The store the window reads and writes; main points QSettings' user paths at a temporary folder,
// so clearing it touches no real settings.
QSettings ReaderSettings() {
    return QSettings(QStringLiteral("TamselPDF"), QStringLiteral("Reader"));
}

} // namespace

// Qt Test case: each private slot is a test, and init runs before every one of them.
class TestViewer : public QObject {
    Q_OBJECT

private:
    TDialogScript Script;

    // Builds and shows a window, waiting until it is exposed so widget sizes are final; a window
    // that never gets exposed only logs a warning. folder goes to the constructor as the folder
    // where a bare command-line name is looked up.
    std::unique_ptr<TForm1> MakeWindow(const QStringList& arguments = {}, const QString& folder = {}) {
        auto form = std::make_unique<TForm1>(arguments, folder);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
        return form;
    }

    // A shown window with a corpus file already opened.
    std::unique_ptr<TForm1> OpenWindow(const QString& name) {
        auto form = MakeWindow();
        form->Open(CorpusFile(name));
        return form;
    }

    // A left-button drag over the picture control, as the mouse would send it.
    void Drag(TForm1& form, QPoint from, QPoint to) {
        // Events go straight to Image1 through sendEvent, so coordinates are Image1's own and each
        // event is handled before the next; the midway move gives the window a move with the
        // button held before the final one.
        QWidget* image = form.Image1;
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), QPointF(image->mapToGlobal(at)), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(image, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    // Finds a command by its caption, & marks included; nullptr when none matches.
    QAction* Command(TForm1& form, const QString& caption) {
        for (const TCommandInfo& c : form.Commands())
            if (c.Caption == caption) return c.Action;
        return nullptr;
    }

private slots:
    // Before each test: a fresh dialog script, empty settings, and default pixel limits, since
    // zoomIsCappedByThePixelBudget lowers them.
    void init() {
        Script = TDialogScript();
        Script.Install();
        ReaderSettings().clear();
        PDFLimits() = TPDFLimits();
    }

    // ---- the command table ------------------------------------------------------------

    void menusHoldTheCommandTableInOrder() {
        auto form = MakeWindow();
        const QStringList expected = {"&File|&Open...|Ctrl+O",
                                      "&File|&Save As...|Ctrl+S",
                                      "&File|&Close|Ctrl+W",
                                      "&File|&Print|Ctrl+P",
                                      "&File|P&rinter Setup...|",
                                      "&File|Properties...|",
                                      "&File|E&xit|Ctrl+Q",
                                      "&View|&Full Screen|F11",
                                      "&View|Zoom &In|Ins",
                                      "&View|Zoom &Out|Del",
                                      "&View|Zoom &To...|Ctrl+T",
                                      "&View|&Actual Size|F1",
                                      "&View|Fit &Page|F2",
                                      "&View|Fit &Width|F3",
                                      "&View|Rotate &Clockwise|F4",
                                      "&View|Rotate Counterclosewise|F5",
                                      "&Page|&First Page|F6",
                                      "&Page|&Last Page|F7",
                                      "&Page|&Previous Page|Backspace",
                                      "&Page|&Next Page|Space",
                                      "&Page|&Go to page...|Ctrl+G",
                                      "&Page|&Copy as text|Ctrl+C",
                                      "&Page|Copy as &image|Ctrl+I",
                                      "&Tools|&Slide Show|F10",
                                      "&Tools|Set As &Default PDF Reader|",
                                      "&Options|&Menu Bar|",
                                      "&Options|&Tool Bar|",
                                      "&Options|&Status Bar|",
                                      "&Help|&Online Help|",
                                      "&Help|&Company Web site...|",
                                      "&Help|Other &Products...|",
                                      "&Help|&About...|"};
        // Each item becomes menu|item|shortcut, the shortcut in portable text so the expected
        // strings do not depend on platform or language.
        QStringList actual;
        for (QAction* top : form->menuBar()->actions())
            for (QAction* item : top->menu()->actions())
                actual << top->text() + "|" + item->text() + "|" +
                              item->shortcut().toString(QKeySequence::PortableText);
        // A list comparison, so the table's order is checked as well as its content.
        QCOMPARE(actual, expected);
        // With settings cleared by init, all three bar toggles start checked.
        for (const char* caption : {"&Menu Bar", "&Tool Bar", "&Status Bar"}) {
            QVERIFY(Command(*form, caption)->isCheckable());
            QVERIFY(Command(*form, caption)->isChecked());
        }
    }

    void toolBarHasItsButtonsHintsAndSeparators() {
        auto form = MakeWindow();
        QStringList actual;
        // Separators appear as | and hidden buttons get " (hidden)", so position and visibility
        // are both compared.
        for (QAction* button : form->ToolBar1->actions()) {
            if (button->isSeparator()) {
                actual << "|";
                continue;
            }
            // Every real button must carry an icon; the tooltip names a failing one.
            QVERIFY2(!button->icon().isNull(), qPrintable(button->toolTip()));
            actual << button->toolTip() + (button->isVisible() ? "" : " (hidden)");
        }
        const QStringList expected = {"Open",
                                      "Save As",
                                      "Print",
                                      "Document Properties",
                                      "|",
                                      "First Page",
                                      "Previous Page",
                                      "Next Page",
                                      "Last Page",
                                      "|",
                                      "Rotate CounterClockwise",
                                      "Rotate Clockwise",
                                      "|",
                                      "Zoom In",
                                      "Zoom Out",
                                      "|",
                                      "Actual Size",
                                      "Fit Page",
                                      "Fit Width",
                                      "|",
                                      "Cropping tool",
                                      "Copy as text",
                                      "Copy as image",
                                      "Full Screen (hidden)",
                                      "Slide Show (hidden)",
                                      "|",
                                      "Other Products (hidden)",
                                      "Company Website",
                                      "Help",
                                      "Exit"};
        QCOMPARE(actual, expected);
        QVERIFY(form->CroppingToolButton->isCheckable());
        // The tool bar is 28 pixels high; barTogglesFlipVisibilityAndChecks expects the scroll box
        // at y 29 below it.
        QCOMPARE(form->ToolBar1->height(), 28);

        QStringList popup;
        // The picture's context menu holds just the two copy commands, with the same shortcuts as
        // the Page menu.
        for (QAction* item : form->PopupMenu1->actions())
            popup << item->text() + "|" + item->shortcut().toString(QKeySequence::PortableText);
        QCOMPARE(popup, QStringList({"&Copy as text|Ctrl+C", "Copy as &image|Ctrl+I"}));
    }

    void startsWithTheDesignStateAndPanels() {
        auto form = MakeWindow();
        // Title and status texts before any document is opened.
        QCOMPARE(form->windowTitle(), QString("Corvane PDF Reader"));
        QCOMPARE(form->StatusText(0), QString("Ready."));
        QCOMPARE(form->StatusText(1), QString("File: N/A"));
        QCOMPARE(form->StatusText(2), QString());
        // Panel widths 250, 350 and 126 and a 760-pixel client width are the window's starting
        // sizes.
        QCOMPARE(form->StatusPanels[0]->width(), 250);
        QCOMPARE(form->StatusPanels[1]->width(), 350);
        QCOMPARE(form->StatusPanels[2]->width(), 126);
        QCOMPARE(form->centralWidget()->width(), 760);
        // Central widget plus status bar take 471 pixels of height.
        QCOMPARE(form->centralWidget()->height() + form->statusBar()->height(), 471);
        QVERIFY(form->ScrollBox1->isHidden());
        QVERIFY(form->Label1->isHidden());
        // The resolution starts at 96 dpi.
        QCOMPARE(form->Resolution(), 96);
    }

    // Set As Default registers (in the test's own XDG folders, set by ctest) and writes the
    // sample from a fresh blank document, whatever document is open.
    void setAsDefaultRegistersAndWritesTheSample() {
        // The registration writes mimeapps.list under XDG_CONFIG_HOME, read back below.
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) QSKIP("run through ctest (XDG folders of its own)");
        auto form = MakeWindow();
        Command(*form, "Set As &Default PDF Reader")->trigger();
        // Exactly one message, the confirmation.
        QCOMPARE(Script.Messages.size(), std::size_t(1));
        QVERIFY(Script.Messages[0].endsWith("Corvane PDF Reader has been associated with .PDF extension now."));
        // SampleWritten reports that the sample PDF was written to SampleFileName.
        QVERIFY(form->SampleWritten);
        QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains("application/pdf=corvane-pdf-reader.desktop"));
        // pdftotext with - as the output writes the text to standard output, where the sample
        // sentence must appear.
        const auto text = corvane::testing::RunTool({"pdftotext", form->SampleFileName.toStdString(), "-"});
        QVERIFY2(text.Output.find("This is a sample PDF document.") != std::string::npos, text.Output.c_str());
        // Removes the sample so runs do not leave it behind.
        QFile::remove(form->SampleFileName);
    }

    // ---- selection and clipboard ------------------------------------------------------

    void dragEitherWaySelectsTheSameRectangle() {
        auto form = OpenWindow(OnePage);
        // Triggering the tool's action turns cropping on and checks its button.
        form->CroppingToolButton->trigger();
        QVERIFY(form->CroppingOn() && form->CroppingToolButton->isChecked());
        // A deep copy of the page as drawn before any selection, compared once the tool is turned
        // off.
        const QImage clean = form->Picture().copy();
        Drag(*form, {10, 20}, {60, 80});
        // The size is the difference of the corners: (60 - 10) x (80 - 20) = 50 x 60.
        QCOMPARE(form->Selection(), QRect(10, 20, 50, 60));
        // The outline is drawn on a copy: 5 black pixels, then 3 white, from the first corner.
        const QImage& shown = form->Picture();
        // Along the top edge from x 10: pixels 10 to 14 black, 15 to 17 white.
        for (int x = 10; x < 18; ++x)
            QCOMPARE(shown.pixelColor(x, 20), x < 15 ? QColor(Qt::black) : QColor(Qt::white));
        Command(*form, "Copy as &image")->trigger();
        // Copy as image puts the selected part on the clipboard, 50 x 60 like the selection.
        const QImage forward = QGuiApplication::clipboard()->image();
        QCOMPARE(forward.size(), QSize(50, 60));
        // Compared in RGB888 so pixel format differences between clipboard and picture do not
        // matter; the copy matches the picture as shown, outline included.
        QCOMPARE(forward.convertToFormat(QImage::Format_RGB888),
                 shown.copy(10, 20, 50, 60).convertToFormat(QImage::Format_RGB888));
        SaveGrab(*form, "selection-outline"); // may wait: the outline's phase moves on meanwhile

        // Dragging backwards gives the same rectangle.
        Drag(*form, {60, 80}, {10, 20});
        QCOMPARE(form->Selection(), QRect(10, 20, 50, 60));
        // Corners outside the picture are kept on it.
        Drag(*form, {5, 5}, {100000, -40});
        // From (5,5) to (100000,-40): x is held to width - 1 and y to 0, giving left 5, top 0,
        // width W - 1 - 5 and height 5.
        QCOMPARE(form->Selection(), QRect(5, 0, form->Picture().width() - 1 - 5, 5));

        // Turning the tool off shows the page without the outline; the phase moves while on.
        form->CroppingToolButton->trigger();
        QVERIFY(!form->CroppingOn());
        // With the tool off the page is identical to the copy taken before any selection.
        QCOMPARE(form->Picture(), clean);
        form->CroppingToolButton->trigger();
        // Turning the tool on again resets the phase to 128; its timer must bring it to 32 within
        // two seconds.
        QCOMPARE(form->OutlinePhase(), 128);
        QTRY_COMPARE_WITH_TIMEOUT(form->OutlinePhase(), 32, 2000);
        // Opening a document turns it off.
        form->Open(CorpusFile(OnePage));
        // Opening unchecks the tool button as well.
        QVERIFY(!form->CroppingOn() && !form->CroppingToolButton->isChecked());
    }

    void zeroWidthSelectionCopiesAnEmptyImageAndThePageText() {
        auto form = OpenWindow(OnePage);
        QGuiApplication::clipboard()->clear();
        Command(*form, "&Copy as text")->trigger(); // tool off: the file read again
        const QString whole = QGuiApplication::clipboard()->text();
        QVERIFY2(whole.contains("simple document"), qPrintable(whole));
        // The whole page's text has no leading or trailing whitespace.
        QCOMPARE(whole, whole.trimmed());
        form->CroppingToolButton->trigger();
        // A selection around the page's one line copies that line.
        Drag(*form, {60, 55}, {380, 95});
        // Cleared first, so matching text must come from this copy; it equals the whole page's
        // text.
        QGuiApplication::clipboard()->clear();
        Command(*form, "&Copy as text")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);
        SaveGrab(*form, "selection-text");
        // A vertical line zero pixels wide: Copy as image leaves a null image on the clipboard,
        // and Copy as text falls back to the whole page's text.
        Drag(*form, {40, 10}, {40, 300});
        Command(*form, "Copy as &image")->trigger();
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
        QGuiApplication::clipboard()->clear();
        Command(*form, "&Copy as text")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);
    }

    void selectedTextIsTheTextInsideTheRectangle() {
        auto form = OpenWindow(ThreePages);
        form->CroppingToolButton->trigger();
        const QSize size = form->Picture().size();
        // Selects the whole picture, corner to corner.
        Drag(*form, {0, 0}, {size.width() - 1, size.height() - 1});
        QGuiApplication::clipboard()->clear();
        Command(*form, "&Copy as text")->trigger();
        const QString all = QGuiApplication::clipboard()->text();
        QVERIFY(!all.isEmpty());
        // An empty corner of the page holds no text: the clipboard keeps what it had.
        Drag(*form, {0, 0}, {3, 3});
        // The clipboard is not cleared before this copy, so still holding the whole text shows
        // that nothing was copied.
        Command(*form, "&Copy as text")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), all);
    }

    // ---- Save As ----------------------------------------------------------------------

    void saveAsPngWritesTheChosenNameOnly() {
        QTemporaryDir dir;
        auto form = OpenWindow(OnePage);
        // A neighbouring file with a numbered name must come through the save untouched.
        QFile unrelated(dir.filePath("out1.png"));
        QVERIFY(unrelated.open(QIODevice::WriteOnly));
        unrelated.write("keep");
        unrelated.close();
        // Filter 4 is PNG.
        Script.SaveFilter = 4;
        Script.SaveAnswer = dir.filePath("out.png");
        Command(*form, "&Save As...")->trigger();
        QCOMPARE(Script.Messages, std::vector<QString>{"Corvane PDF Reader: Conversion done."});
        QImage saved(dir.filePath("out.png"), "PNG");
        // The saved image has the pixel size of the shown page.
        QCOMPARE(saved.size(), form->Picture().size()); // the shown page's pixel size
        QFile kept(dir.filePath("out1.png"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
        // Another extension is replaced by the filter's; "%p" is part of the name.
        Script.SaveAnswer = dir.filePath("other.txt");
        Command(*form, "&Save As...")->trigger();
        // The .txt extension is replaced by .png, and no .txt file is left.
        QVERIFY(QFile::exists(dir.filePath("other.png")) && !QFile::exists(dir.filePath("other.txt")));
        Script.SaveAnswer = dir.filePath("p%p.png");
        Command(*form, "&Save As...")->trigger();
        QVERIFY(QFile::exists(dir.filePath("p%p.png")));
        // Four files: out1.png, out.png, other.png and p%p.png.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4); // no temporary left
        // A folder that does not exist: an error, no "Conversion done.".
        Script.Messages.clear();
        Script.SaveAnswer = dir.filePath("missing/out.png");
        Command(*form, "&Save As...")->trigger();
        QCOMPARE(Script.Messages.size(), std::size_t(1));
        // One message naming the failure, and no "Conversion done.".
        QVERIFY2(Script.Messages[0].contains("Cannot save"), qPrintable(Script.Messages[0]));
        // Cancelled: nothing.
        Script.Messages.clear();
        Script.SaveAnswer.clear();
        Command(*form, "&Save As...")->trigger();
        // A cleared answer cancels: no message.
        QVERIFY(Script.Messages.empty());
    }

    void saveAsEveryFormat() {
        QTemporaryDir temporary;
        // With CORVANE_VIEWER_GRABS set the files stay there, for other programs to open.
        const QByteArray keep = qgetenv("CORVANE_VIEWER_GRABS");
        // Output goes to the grabs folder when that is set, else to a temporary folder.
        const QDir dir(keep.isEmpty() ? temporary.path() : QString::fromLocal8Bit(keep));
        auto form = OpenWindow(OnePage);
        const char* extensions[] = {"txt", "jpg", "gif", "png", "bmp", "eps", "wmf", "emf", "tif"};
        // Every filter saves under the base name page; extensions[filter - 1] is the extension
        // expected for that filter.
        for (int filter = 1; filter <= 9; ++filter) {
            Script.Messages.clear();
            Script.SaveFilter = filter;
            Script.SaveAnswer = dir.filePath(QStringLiteral("page"));
            Command(*form, "&Save As...")->trigger();
            const QString written =
                filter == 1 ? dir.filePath("page") : dir.filePath(QStringLiteral("page.") + extensions[filter - 1]);
            QCOMPARE(Script.Messages.size(), std::size_t(1));
            const bool done = Script.Messages[0].endsWith("Conversion done.");
            // Written and announced, or not written and said why.
            QVERIFY2(done == (QFileInfo(written).exists() && QFileInfo(written).size() > 0),
                     qPrintable(written + " " + Script.Messages[0]));
            // Only filter 6, EPS, may report failure; every other filter must succeed.
            if (filter != 6) QVERIFY2(done, qPrintable(Script.Messages[0])); // EPS comes with its writer
            if (filter == 1) {
                QFile text(written);
                QVERIFY(text.open(QIODevice::ReadOnly));
                QVERIFY(QString::fromUtf8(text.readAll()).contains("simple document"));
            }
            // Filters 2 to 5 are formats Qt reads, so the file must load back.
            if (filter >= 2 && filter <= 5)
                QVERIFY2(!QImage(written).isNull(), qPrintable(written)); // Qt reads it back
        }
    }

    void saveAsTextOfAnEncryptedDocument() {
        QTemporaryDir dir;
        // The password is queued before opening, for the prompt the encrypted file raises.
        Script.Answers = {"u-r4"};
        auto form = OpenWindow(Encrypted);
        QVERIFY(form->IsDocumentOpen());
        Script.SaveFilter = 1;
        Script.SaveAnswer = dir.filePath("enc.txt");
        Command(*form, "&Save As...")->trigger();
        QFile text(dir.filePath("enc.txt"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        // The text output must hold the decrypted content.
        QVERIFY(QString::fromUtf8(text.readAll()).contains("Lorem ipsum"));
    }

    // ---- Print ------------------------------------------------------------------------

    void printOffersEveryPageAndReportsAFailedJob() {
        auto form = OpenWindow(ThreePages);
        // The pause after each print job, cut to 10 ms here; printTwoCopiesSendsTwoJobs keeps the
        // default and expects at least two seconds for two jobs.
        form->PrintPauseMs = 10;
        Command(*form, "&Print")->trigger(); // cancelled: nothing
        // The cancelled dialog was offered all 3 pages, and no message followed.
        QCOMPARE(Script.PrintAsked, std::vector<int>{3});
        QVERIFY(Script.Messages.empty());
        Script.PrintAnswer.Accepted = true;
        // A printer name that does not exist, pages 2 to 3, two copies.
        Script.PrintAnswer.Printer = "NoSuchPrinterHere";
        Script.PrintAnswer.From = 2;
        Script.PrintAnswer.To = 3;
        Script.PrintAnswer.Copies = 2;
        Command(*form, "&Print")->trigger();
        QCOMPARE(Script.Messages.size(), std::size_t(1)); // one failure said, not two
        QVERIFY2(Script.Messages[0].contains("Printing failed"), qPrintable(Script.Messages[0]));
        // After the failure the status is back to Ready and the shown page is still 1.
        QCOMPARE(form->StatusText(0), QString("Ready."));
        QCOMPARE(form->CurrentPage(), 1);
        // A file in a folder that does not exist: said, and nothing written.
        Script.Messages.clear();
        // The output file is set while Printer still holds the unknown name; its folder does not
        // exist, so one failure message.
        Script.PrintAnswer.OutputFile = "/nonexistent-folder/out.pdf";
        Command(*form, "&Print")->trigger();
        QCOMPARE(Script.Messages.size(), std::size_t(1));
        QVERIFY2(Script.Messages[0].contains("Printing failed"), qPrintable(Script.Messages[0]));
    }

    // "Print to file" writes the asked pages as one PDF on the dialog's paper, without any
    // destination; copies do not repeat them.
    void printToFileWritesThePagesAsPdf() {
        // pdfinfo and pdftoppm read the written file back.
        if (!testing::ToolAvailable("pdfinfo") || !testing::ToolAvailable("pdftoppm"))
            QSKIP("poppler-utils not installed");
        QTemporaryDir dir;
        auto form = OpenWindow(ThreePages);
        form->PrintPauseMs = 10;
        Script.PrintAnswer.Accepted = true;
        // No printer: output goes only to the file.
        Script.PrintAnswer.Printer.clear();
        Script.PrintAnswer.From = 2;
        Script.PrintAnswer.To = 3;
        Script.PrintAnswer.Copies = 2;
        struct TPaper {
            double Width, Height;
            const char* Shown;
        };
        // A4 and US Letter in points; pdfinfo prints the page size as "W x H pts", which Shown
        // holds.
        for (const TPaper& paper : {TPaper{595.28, 841.89, "595.28 x 841.89 pts"}, TPaper{612, 792, "612 x 792 pts"}}) {
            // The file name carries the width, printed-595.28.pdf and printed-612.pdf; the Letter
            // one is read again below.
            const QString out = dir.filePath(QStringLiteral("printed-%1.pdf").arg(paper.Width));
            Script.PrintAnswer.OutputFile = out;
            Script.PrintAnswer.PaperWidth = paper.Width;
            Script.PrintAnswer.PaperHeight = paper.Height;
            Command(*form, "&Print")->trigger();
            // No message means the print succeeded; otherwise the first message is shown.
            QVERIFY2(Script.Messages.empty(), Script.Messages.empty() ? "" : qPrintable(Script.Messages[0]));
            QCOMPARE(form->StatusText(0), QString("Ready."));
            QCOMPARE(form->CurrentPage(), 1);
            const auto info = testing::RunTool({"pdfinfo", out.toStdString()});
            // Two pages, although Copies is 2.
            QVERIFY2(info.Output.find("Pages:           2\n") != std::string::npos, info.Output.c_str());
            QVERIFY2(info.Output.find(paper.Shown) != std::string::npos, info.Output.c_str());
            // The title is the document's file name.
            QVERIFY2(info.Output.find("Title:           " + ThreePages.toStdString()) != std::string::npos,
                     info.Output.c_str());
        }
        // Only the two outputs; no temporary file remains.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left

        // On paper of the pages' own size the printed pages are pages 2 and 3, in that order.
        auto pages = [&dir](const QString& pdf, int first, int last, const QString& tag) {
            // pdftoppm renders the given pages in gray at 18 dpi to tag-N.pgm files in the
            // temporary folder.
            testing::RunTool({"pdftoppm", "-gray", "-r", "18", "-f", std::to_string(first), "-l", std::to_string(last),
                              pdf.toStdString(), dir.filePath(tag).toStdString()});
            std::vector<QImage> out;
            for (int p = first; p <= last; ++p)
                out.push_back(QImage(dir.filePath(QStringLiteral("%1-%2.pgm").arg(tag).arg(p)))
                                  .convertToFormat(QImage::Format_Grayscale8));
            return out;
        };
        // Printed pages 1 and 2 on Letter paper, compared with the source's pages 2 and 3.
        const auto printed = pages(dir.filePath("printed-612.pdf"), 1, 2, "printed");
        const auto shown = pages(CorpusFile(ThreePages), 2, 3, "shown");
        // Mean absolute gray difference per pixel; different sizes or a failed render count as
        // 255, the maximum.
        auto difference = [](const QImage& a, const QImage& b) {
            if (a.size() != b.size() || a.isNull()) return 255.0;
            double sum = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            return sum / (double(a.width()) * a.height());
        };
        for (int i = 0; i < 2; ++i) {
            const double same = difference(printed[i], shown[i]);
            const double other = difference(printed[i], shown[1 - i]);
            // Each printed page must nearly match its counterpart (under 2) and differ from the
            // other page by more than twice that, which shows the order.
            QVERIFY2(same < 2 && same < other / 2, qPrintable(QStringLiteral("%1 %2").arg(same).arg(other)));
        }
    }

    // Two copies of pages 2-3 are two jobs of pages 2-3 on the queue, one after the other.
    void printTwoCopiesSendsTwoJobs() {
        // lpstat lists the queue's jobs; pdfinfo reads the PDF that cups-pdf writes.
        if (!testing::ToolAvailable("pdfinfo") || !testing::ToolAvailable("lpstat"))
            QSKIP("poppler-utils or the CUPS client tools are not installed");
        // A CUPS server for this test; the test is skipped, with the reason, when it is not ready.
        testing::TCupsServer server;
        if (!server.IsReady()) QSKIP(server.WhyNot().c_str());
        QTemporaryDir dir;
        // A name of its own: the job title, and so the name of the file cups-pdf writes.
        const QString name = QStringLiteral("viewer-copies-%1.pdf").arg(QCoreApplication::applicationPid());
        QVERIFY(QFile::copy(CorpusFile(ThreePages), dir.filePath(name)));
        auto form = MakeWindow();
        // Opened from the copy so the job title is that name.
        form->Open(dir.filePath(name));
        Script.PrintAnswer.Accepted = true;
        Script.PrintAnswer.Printer = QString::fromLatin1(testing::TCupsServer::Queue);
        Script.PrintAnswer.From = 2;
        Script.PrintAnswer.To = 3;
        Script.PrintAnswer.Copies = 2;
        QElapsedTimer clock;
        clock.start();
        Command(*form, "&Print")->trigger();
        QVERIFY2(Script.Messages.empty(), Script.Messages.empty() ? "" : qPrintable(Script.Messages[0]));
        // Two jobs, each followed by the default pause.
        QVERIFY(clock.elapsed() >= 2000); // a second after each job
        QCOMPARE(form->StatusText(0), QString("Ready."));

        // Both jobs reach the queue under the document's name, each a job of one copy.
        QStringList jobs;
        // Polls up to 600 times at 100 ms, about a minute, until two jobs are listed; -W all lists
        // completed jobs too.
        for (int i = 0; i < 600 && jobs.size() < 2; ++i) {
            jobs.clear();
            const auto listed = testing::RunTool({"lpstat", "-W", "all", "-o", testing::TCupsServer::Queue});
            for (const QString& line : QString::fromStdString(listed.Output).split('\n', Qt::SkipEmptyParts))
                jobs << line;
            if (jobs.size() < 2) QTest::qWait(100);
        }
        QCOMPARE(jobs.size(), 2);
        // Waits for cups-pdf's file named after the document's base name; it must hold the two
        // pages.
        const std::string out = testing::TCupsServer::WaitForOutput(QFileInfo(name).completeBaseName().toStdString());
        QVERIFY2(!out.empty(), "cups-pdf wrote no file");
        const auto info = testing::RunTool({"pdfinfo", out});
        QVERIFY2(info.Output.find("Pages:           2\n") != std::string::npos, info.Output.c_str());
        QFile::remove(QString::fromStdString(out));
        // cups-pdf may have kept the second job's file beside the first.
        const std::string second =
            testing::TCupsServer::WaitForOutput(QFileInfo(name).completeBaseName().toStdString(), 1);
        // Index 1 waits for a second file of the same name, removed when present.
        if (!second.empty()) QFile::remove(QString::fromStdString(second));
    }

    // For a plain and an encrypted file, Copy as text with the tool off must give exactly what the
    // corvane command-line tool prints for page 1, the password passed to both.
    void copyAsTextMatchesTheCommandLineAndPassesThePassword() {
        for (const auto& [name, password] : {std::pair{OnePage, QString()}, std::pair{Encrypted, QString("u-r4")}}) {
            // An empty answer for the plain file, which raises no prompt.
            Script.Answers = {password};
            auto form = OpenWindow(name);
            QVERIFY(form->IsDocumentOpen());
            QGuiApplication::clipboard()->clear();
            Command(*form, "&Copy as text")->trigger();
            QStringList args = {"text", CorpusFile(name), "--pages", "1"};
            if (!password.isEmpty()) args << "--password" << password;
            QProcess cli;
            // The tool is taken from the build's bin folder and given up to 60 s to finish.
            cli.start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), args);
            QVERIFY(cli.waitForFinished(60000));
            // Trimmed, as the window's text has no surrounding whitespace.
            const QString expected = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
            QVERIFY2(!expected.isEmpty(), qPrintable(name));
            QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        }
    }

    // ---- opening ----------------------------------------------------------------------

    void openShowsCaptionStatusAndPageScrollBar() {
        auto form = OpenWindow(ThreePages);
        QCOMPARE(form->windowTitle(), "Corvane PDF Reader - [" + ThreePages + "]");
        QCOMPARE(form->StatusText(0), QString("Ready."));
        QCOMPARE(form->StatusText(1), "File: " + ThreePages);
        QCOMPARE(form->StatusText(2), QString("Page 1 of 3"));
        QCOMPARE(form->PageCount(), 3);
        QCOMPARE(form->CurrentPage(), 1);
        // A freshly opened document fits its width.
        QCOMPARE(form->FitMode(), int(view::FitWidthMode));
        QVERIFY(!form->ScrollBox1->isHidden());
        QVERIFY(!form->Picture().isNull());
        QVERIFY(form->PageScrollBar);
        QVERIFY(!form->PageScrollBar->isHidden());
        QCOMPARE(form->PageScrollBar->minimum(), 1);
        QCOMPARE(form->PageScrollBar->maximum(), 3);
        // With a page scroll bar present, the scroll box's own vertical bar stays off.
        QCOMPARE(form->ScrollBox1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Moving the page scroll bar changes the page and panel 2.
        form->PageScrollBar->setValue(3);
        QCOMPARE(form->CurrentPage(), 3);
        QCOMPARE(form->StatusText(2), QString("Page 3 of 3"));

        // Close resets title, panels and page count and hides the scroll box.
        Command(*form, "&Close")->trigger();
        QCOMPARE(form->windowTitle(), QString("Tamsel PDF Reader"));
        QCOMPARE(form->StatusText(1), QString("File: N/A"));
        QCOMPARE(form->StatusText(2), QString());
        QCOMPARE(form->PageCount(), 0);
        QVERIFY(form->ScrollBox1->isHidden());
    }

    // A document without pages, or whose /Count promises pages the tree does not hold, opens
    // without an error box under its own name; paging onto a page that cannot be drawn keeps
    // the page number, the picture, panel 2 and the scroll bar on that page, and the status
    // bar says what happened.
    void documentsWithMissingPagesOpenAndPageInStep() {
        QTemporaryDir dir;
        struct TCase {
            const char* Name;
            const char* Pages;
            int Count;              // the window's page count
            std::vector<int> Blank; // pages the tree cannot find
        };
        // No pages: empty Kids and Count 0, yet the window shows one page it cannot find.
        // Promised: one kid but Count 3, so pages 2 and 3 are missing.
        for (const TCase& t : {TCase{"no-pages.pdf", "<< /Type /Pages /Kids [] /Count 0 >>", 1, {1}},
                               TCase{"promised.pdf", "<< /Type /Pages /Kids [3 0 R] /Count 3 >>", 3, {2, 3}}}) {
            // A one-page PDF whose content draws a line; object 2 is its page tree (the page's
            // Parent is 2 0 R in zeroSizePagesDoNotDivideByZero), replaced here by t.Pages.
            auto builder = testing::TPdfBuilder::Minimal("0 0 m 300 300 l S");
            builder.Set(2, t.Pages);
            const QString name = dir.filePath(t.Name);
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // BuildTable gives the file's bytes, written as they are.
            const std::string bytes = builder.BuildTable();
            file.write(bytes.data(), qint64(bytes.size()));
            file.close();

            // Opened over a three-page document, so every field must switch to the new one.
            auto form = OpenWindow(ThreePages);
            form->Open(name);
            QVERIFY2(Script.Messages.empty(), qPrintable(Script.Messages.empty() ? QString() : Script.Messages.front()));
            QVERIFY(form->IsDocumentOpen());
            QCOMPARE(form->windowTitle(), QString("Corvane PDF Reader - [") + t.Name + "]");
            QCOMPARE(form->StatusText(1), QString("File: ") + t.Name);
            QCOMPARE(form->PageCount(), t.Count);
            // A page scroll bar only when there is more than one page.
            QCOMPARE(bool(form->PageScrollBar), t.Count > 1);
            if (form->PageScrollBar) QCOMPARE(form->PageScrollBar->maximum(), t.Count);

            // Checks page number, panel 2, scroll bar and picture together for one page.
            auto check = [&](int page) {
                QCOMPARE(form->CurrentPage(), page);
                QCOMPARE(form->StatusText(2), view::PageText(page, t.Count));
                if (form->PageScrollBar) QCOMPARE(form->PageScrollBar->value(), page);
                QVERIFY(!form->Picture().isNull());
                const bool blank = std::find(t.Blank.begin(), t.Blank.end(), page) != t.Blank.end();
                // A missing page shows "Page N not found" in panel 0 and an all-white picture of
                // the page's size.
                if (blank) {
                    QVERIFY2(form->StatusText(0).startsWith(QStringLiteral("Page %1 not found").arg(page)),
                             qPrintable(form->StatusText(0)));
                    QImage white(form->Picture().size(), QImage::Format_RGB888);
                    white.fill(Qt::white);
                    QCOMPARE(form->Picture().convertToFormat(QImage::Format_RGB888), white);
                } else {
                    QCOMPARE(form->StatusText(0), QString("Ready."));
                }
            };
            check(1);
            for (int page = 2; page <= t.Count; ++page) {
                // Steps through every page with Next Page.
                Command(*form, "&Next Page")->trigger();
                check(page);
            }
            if (form->PageScrollBar) {
                // Jumping both ways by the scroll bar gives the same state.
                form->PageScrollBar->setValue(1);
                check(1);
                form->PageScrollBar->setValue(t.Count);
                check(t.Count);
            }
            Command(*form, "Zoom &In")->trigger(); // a new render of the same page says the same
            check(form->CurrentPage());
            QVERIFY2(Script.Messages.empty(), qPrintable(Script.Messages.empty() ? QString() : Script.Messages.front()));

            Command(*form, "Properties...")->trigger();
            QCOMPARE(Script.Messages.size(), std::size_t(1));
            // The properties report counts the window's pages.
            QVERIFY2(Script.Messages[0].contains(QStringLiteral("\nTotal Page  : %1\n").arg(t.Count)),
                     qPrintable(Script.Messages[0]));
            Script.Messages.clear();
        }
    }

    void onlineHelpIsTheReadmeBesideTheProgram() {
        // The help file lies under share/doc/corvane-pdf-reader next to the bin folder, that is in
        // bin's parent.
        QCOMPARE(view::HelpFileName("/opt/corvane/bin"),
                 QString("/opt/corvane/share/doc/corvane-pdf-reader/README.md"));
        // A build tree keeps the same layout beside its programs.
        QVERIFY(QFileInfo::exists(view::HelpFileName(QStringLiteral(CORVANE_BIN_DIR))));
    }

    void onePageDocumentHasNoPageScrollBar() {
        auto form = OpenWindow(OnePage);
        QCOMPARE(form->StatusText(2), QString("Page 1 of 1"));
        // One page: no page scroll bar, and the scroll box's vertical bar shows as needed.
        QVERIFY(!form->PageScrollBar);
        QCOMPARE(form->ScrollBox1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    void openDialogCancelledDoesNothing() {
        auto form = MakeWindow();
        // An empty answer is a cancelled open dialog.
        Script.OpenAnswer.clear();
        Command(*form, "&Open...")->trigger();
        QVERIFY(!form->IsDocumentOpen());
        Script.OpenAnswer = CorpusFile(OnePage);
        Command(*form, "&Open...")->trigger();
        QVERIFY(form->IsDocumentOpen());
    }

    void failedOpenKeepsThePreviousDocumentAndItsName() {
        auto form = OpenWindow(ThreePages);
        // Goes to page 2 first so the check can see that the page is kept.
        form->NextPage();
        // A missing file: one message naming it, while the old document, page and name stay.
        form->Open(CorpusFile("no-such-file.pdf"));
        QCOMPARE(form->windowTitle(), "Corvane PDF Reader - [" + ThreePages + "]");
        QCOMPARE(form->StatusText(1), "File: " + ThreePages);
        QCOMPARE(form->StatusText(0), QString("Ready."));
        QCOMPARE(form->FileName(), CorpusFile(ThreePages));
        QCOMPARE(form->CurrentPage(), 2);
        QVERIFY(form->PageScrollBar);
        QCOMPARE(Script.Messages.size(), std::size_t(1));
        QVERIFY(Script.Messages[0].contains("no-such-file.pdf"));
    }

    void passwordWrongThenRight() {
        {
            TVarnelPDFLibrary1111 facade;
            // The library is tried directly first, and the test is skipped if it cannot open the
            // file with the right password; the block ends that instance's life before the window
            // opens.
            if (!facade.OpenDocumentFile(CorpusFile(Encrypted).toStdU16String(), u"u-r4"))
                QSKIP("the engine does not open this encrypted file with its password yet");
        }
        auto form = MakeWindow();
        // A wrong password, then the right one.
        Script.Answers = {"wrong", "u-r4"};
        form->Open(CorpusFile(Encrypted));
        QCOMPARE(Script.Questions.size(), std::size_t(2));
        for (const auto& q : Script.Questions) {
            QCOMPARE(q.Title, QString("PDF Password"));
            QCOMPARE(q.Prompt,
                     QString("This PDF document is encrypted. Enter the password to open the document: "));
            QVERIFY(q.Secret);
        }
        QCOMPARE(Script.Questions[0].Text, QString());
        // The second prompt is preset with the previous entry.
        QCOMPARE(Script.Questions[1].Text, QString("wrong")); // the previous entry
        // No message for the wrong attempt; the prompt simply comes again.
        QVERIFY(Script.Messages.empty());
        QVERIFY(form->IsDocumentOpen());
        QCOMPARE(form->windowTitle(), "Corvane PDF Reader - [" + Encrypted + "]");
    }

    void passwordRefusedThreeTimes() {
        auto form = OpenWindow(OnePage);
        Script.Answers = {"a", "b"}; // the third prompt is cancelled: it answers "b" again
        form->Open(CorpusFile(Encrypted));
        // Three prompts at most.
        QCOMPARE(Script.Questions.size(), std::size_t(3));
        QCOMPARE(Script.Questions[2].Text, QString("b"));
        QCOMPARE(Script.Messages.size(), std::size_t(1));
        // After three refusals, one message, and the previously open document is gone too, unlike
        // a failed open of a missing file.
        QVERIFY(Script.Messages[0].endsWith(
            "Invalid password. Please contact the document owner for the correct password."));
        QVERIFY(!form->IsDocumentOpen());
        QCOMPARE(form->windowTitle(), QString("Tamsel PDF Reader"));
    }

    // ---- command line -----------------------------------------------------------------

    void commandLineNameWithoutFolderIsTakenInProgramFolder() {
        // A bare name is joined to the program folder, with no doubled slash for a trailing one; a
        // name with any folder part, ./ or absolute, is kept as given.
        QCOMPARE(view::ResolveStartFile("a.pdf", "/opt/reader"), QString("/opt/reader/a.pdf"));
        QCOMPARE(view::ResolveStartFile("a.pdf", "/opt/reader/"), QString("/opt/reader/a.pdf"));
        QCOMPARE(view::ResolveStartFile("./a.pdf", "/opt/reader"), QString("./a.pdf"));
        QCOMPARE(view::ResolveStartFile("/x/a.pdf", "/opt/reader"), QString("/x/a.pdf"));

        // The current folder holds no such file: the program's folder does.
        auto form = MakeWindow({OnePage}, Corpus);
        // Corpus is passed as the program folder, so the bare name resolves there.
        QVERIFY(form->IsDocumentOpen());
        QCOMPARE(form->FileName(), CorpusFile(OnePage));
        // No /P switch: no print pending.
        QVERIFY(!form->PrintPending());
    }

    void commandLinePrintSwitchAndWindowState() {
        {
            // /P after the file: printing is pending, started by Timer1 after a second.
            auto form = MakeWindow({CorpusFile(OnePage), "/P"});
            QVERIFY(form->PrintPending());
            QCOMPARE(form->Timer1.interval(), 1000);
            QVERIFY(form->Timer1.isActive());
            // The pending print fires within five seconds.
            QTRY_VERIFY_WITH_TIMEOUT(!form->PrintPending(), 5000);
            QCOMPARE(Script.PrintAsked, std::vector<int>{1}); // the print dialog, for the one page
            QVERIFY(Script.Messages.empty());                 // cancelled
        }
        {
            // A lowercase /p does not print; Max maximizes the window.
            auto form = MakeWindow({CorpusFile(OnePage), "/p", "Max"});
            QVERIFY(!form->PrintPending());
            QVERIFY(form->windowState() & Qt::WindowMaximized);
        }
        {
            // /SetDefault asks the program to end, yet the file is still opened.
            auto form = MakeWindow({CorpusFile(OnePage), "/SetDefault"});
            QVERIFY(form->TerminateRequested());
            QVERIFY(form->IsDocumentOpen());
        }
    }

    // ---- fit and zoom -----------------------------------------------------------------

    void fitArithmetic() {
        // 700 / 11 ≈ 63.6 pixels per inch gives 64.
        QCOMPARE(view::FitResolution(700, 11.0), 64); // US Letter in a 700-pixel view
        QCOMPARE(view::FitResolution(700, 0.0), 0);   // a page without height: as a control of no size
        QCOMPARE(view::FitResolution(0, 11.0), 0);
        // A NaN page height gives 0 as well.
        QCOMPARE(view::FitResolution(700, std::nan("")), 0);
        QCOMPARE(view::FitControlSize(QSize(776, 530), 20, 28, false), QSize(746, 423));
        QCOMPARE(view::FitControlSize(QSize(776, 530), 0, 0, true), QSize(746, 491));
        // 746 x 500 / 400 = 932.5, and the tie goes to even: 932. A page of zero size gives back
        // the third argument, 7.
        QCOMPARE(view::FitWidthHeight(746, QSize(400, 500), 7), 932); // 932.5, ties to even
        QCOMPARE(view::FitWidthHeight(746, QSize(0, 0), 7), 7);
        // Each side is scaled by the percent: 100 x 200 at 125 gives 125 x 250; a side of 10 gives
        // 12.5, rounded to even 12.
        QCOMPARE(view::ZoomedSize(QSize(100, 200), 125), QSize(125, 250));
        QCOMPARE(view::ZoomedSize(QSize(10, 10), 125), QSize(12, 12)); // 12.5 rounds to even
    }

    void zoomIsCappedByThePixelBudget() {
        const TPDFLimits& limits = PDFLimits();
        // A huge percent must still fit both the per-side and the total budget and keep the page
        // portrait.
        const QSize huge = view::ZoomedSize(QSize(700, 900), 2000000000);
        QVERIFY(huge.width() <= limits.MaxPixelsPerSide && huge.height() <= limits.MaxPixelsPerSide);
        QVERIFY(std::uint64_t(huge.width()) * std::uint64_t(huge.height()) <= limits.MaxPixels);
        QVERIFY(huge.height() > huge.width()); // proportions kept
        // Capping lowers the dpi until ceil(8.5 x dpi) by ceil(11 x dpi) fits the budgets; 96 and
        // 0 pass unchanged.
        const int dpi = view::CapResolution(1000000, 8.5, 11.0);
        QVERIFY(std::ceil(8.5 * dpi) * std::ceil(11.0 * dpi) <= double(limits.MaxPixels));
        QVERIFY(std::ceil(11.0 * dpi) <= limits.MaxPixelsPerSide);
        QCOMPARE(view::CapResolution(96, 8.5, 11.0), 96);
        QCOMPARE(view::CapResolution(0, 8.5, 11.0), 0);

        // Through the window, with a small budget so the test stays light.
        PDFLimits().MaxPixels = 4'000'000;
        // Lowered limits, which init restores for the next test.
        PDFLimits().MaxPixelsPerSide = 3000;
        auto form = OpenWindow(ThreePages);
        form->FitPage();
        Script.Answers = {"100000"};
        Command(*form, "Zoom &To...")->trigger();
        // The requested percent is kept even though the picture is capped.
        QCOMPARE(form->ZoomPercent(), 100000);
        const QImage& picture = form->Picture();
        QVERIFY(picture.width() <= 3000 && picture.height() <= 3000);
        QVERIFY(std::int64_t(picture.width()) * picture.height() <= 4'000'000);
        // The control is capped like the picture.
        QVERIFY(form->Image1->width() <= 3000 && form->Image1->height() <= 3000);
    }

    // A page without height (or width) must not divide by zero: the resolution falls back
    // to 0, as for a control of no size, and the page still shows.
    void zeroSizePagesDoNotDivideByZero() {
        QTemporaryDir dir;
        // Zero height or width: 612 x 0, 0 x 792 and 0 x 0.
        for (const char* box : {"[0 0 612 0]", "[0 0 0 792]", "[0 0 0 0]"}) {
            auto builder = testing::TPdfBuilder::Minimal();
            // Object 3 becomes the page with the test's MediaBox.
            builder.Set(3,
                        std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box + " /Contents 4 0 R >>");
            const QString name = dir.filePath("zero.pdf");
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const std::string bytes = builder.BuildTable();
            file.write(bytes.data(), qint64(bytes.size()));
            file.close();

            auto form = MakeWindow();
            form->Open(name);
            QVERIFY2(form->IsDocumentOpen(), box);
            // Both fits through member function pointers; neither may give a negative resolution
            // or lose the picture.
            for (auto fit : {&TForm1::FitPage, &TForm1::FitWidth}) {
                (form.get()->*fit)();
                QVERIFY(form->Resolution() >= 0);
                QVERIFY(!form->Picture().isNull());
            }
            // True for the two zero-width boxes; FitWidth ran last in the loop, so the resolution
            // must be 0.
            const bool noWidth = std::string(box) != "[0 0 612 0]";
            if (noWidth) QCOMPARE(form->Resolution(), 0); // fit width
            // noHeight is true for the two zero-height boxes, whose fit-page resolution must be 0.
            form->FitPage();
            const bool noHeight = std::string(box) != "[0 0 0 792]";
            if (noHeight) QCOMPARE(form->Resolution(), 0);
            // Zooming and rotating such a page raises no message.
            Command(*form, "Zoom &In")->trigger();
            Command(*form, "Rotate &Clockwise")->trigger();
            QVERIFY(Script.Messages.empty());
        }
    }

    void fitPageRendersAtTheFitResolution() {
        auto form = OpenWindow(ThreePages);
        form->FitPage();
        QCOMPARE(form->FitMode(), int(view::FitPageMode));
        const int height = form->Image1->height();
        QVERIFY(height > 100);
        // Fit page takes the resolution from Image1's height and the page's 11 inches; the picture
        // is ceil(11 x dpi) tall.
        QCOMPARE(form->Resolution(), view::FitResolution(height, 11.0));
        QCOMPARE(form->Picture().height(), int(std::ceil(11.0 * form->Resolution())));
        SaveGrab(*form, "fit-page");

        form->FitWidth();
        // Fit width uses Image1's width and 8.5 inches.
        QCOMPARE(form->Resolution(), view::FitResolution(form->Image1->width(), 8.5));
        QCOMPARE(form->centralWidget()->width(), 760); // the panels do not widen the window
    }

    void zoomInTwiceThenZoomOutAndZoomTo100() {
        auto form = OpenWindow(ThreePages);
        form->FitPage();
        const QSize fit = form->Image1->size();
        Command(*form, "Zoom &In")->trigger();
        // Zoom In scales the control by 125% of its current size, so two steps compound.
        const QSize once = view::ZoomedSize(fit, 125);
        QCOMPARE(form->Image1->size(), once);
        Command(*form, "Zoom &In")->trigger();
        QCOMPARE(form->Image1->size(), view::ZoomedSize(once, 125));
        // Yet the percent reads 125 after two steps, and one Zoom Out goes back to 100 and the fit
        // size.
        QCOMPARE(form->ZoomPercent(), 125);
        QVERIFY(form->IsZoomed());
        QCOMPARE(form->StatusText(0), QString("Ready."));

        Command(*form, "Zoom &Out")->trigger();
        QCOMPARE(form->ZoomPercent(), 100);
        QVERIFY(!form->IsZoomed());
        QCOMPARE(form->Image1->size(), fit);

        Script.Answers = {"250"};
        Command(*form, "Zoom &To...")->trigger();
        QCOMPARE(form->ZoomPercent(), 250);
        QCOMPARE(form->Image1->size(), view::ZoomedSize(fit, 250));
        Script.Answers = {"100"};
        Command(*form, "Zoom &To...")->trigger();
        QCOMPARE(Script.Questions.back().Title, QString("Zoom To..."));
        QCOMPARE(Script.Questions.back().Prompt, QString("Zoom Rate (in percentage):"));
        // The prompt is preset with the current percent, 250.
        QCOMPARE(Script.Questions.back().Text, QString("250"));
        QVERIFY(!form->IsZoomed());
        QCOMPARE(form->Image1->size(), fit);

        // Empty, trailing letters, negative and a leading space are rejected, leaving 100 and the
        // fit size.
        for (const char* answer : {"", "12a", "-5", " 50"}) {
            Script.Answers = {answer};
            Command(*form, "Zoom &To...")->trigger();
            QCOMPARE(form->ZoomPercent(), 100);
            QCOMPARE(form->Image1->size(), fit);
        }
    }

    void anExceptionInACommandIsShownNotFatal() {
        auto form = OpenWindow(ThreePages);
        // Beyond int range: the conversion error is shown as a message and the zoom stays.
        Script.Answers = {"99999999999"};
        Command(*form, "Zoom &To...")->trigger();
        QCOMPARE(Script.Messages.size(), std::size_t(1));
        QVERIFY(Script.Messages[0].contains("'99999999999' is not a valid integer value"));
        QCOMPARE(form->ZoomPercent(), 100);
        Command(*form, "&Next Page")->trigger(); // still working
        QCOMPARE(form->CurrentPage(), 2);
    }

    void actualSizeTakesThePictureWidth() {
        auto form = OpenWindow(ThreePages);
        form->FitPage();
        Command(*form, "&Actual Size")->trigger();
        QCOMPARE(form->FitMode(), int(view::ActualSizeMode));
        // Actual size sizes the control to the picture's width.
        QCOMPARE(form->Image1->width(), form->Picture().width());
    }

    // ---- paging -----------------------------------------------------------------------

    void pagingStopsAtTheEnds() {
        auto form = OpenWindow(ThreePages);
        // Previous on page 1 stays put, as does Next on the last page.
        Command(*form, "&Previous Page")->trigger();
        QCOMPARE(form->CurrentPage(), 1);
        Command(*form, "&Last Page")->trigger();
        QCOMPARE(form->CurrentPage(), 3);
        QCOMPARE(form->StatusText(2), QString("Page 3 of 3"));
        QCOMPARE(form->PageScrollBar->value(), 3);
        Command(*form, "&Next Page")->trigger();
        QCOMPARE(form->CurrentPage(), 3);
        Command(*form, "&Previous Page")->trigger();
        QCOMPARE(form->CurrentPage(), 2);
        Command(*form, "&First Page")->trigger();
        QCOMPARE(form->CurrentPage(), 1);
    }

    void goToAcceptsOnlyPageNumbers() {
        auto form = OpenWindow(ThreePages);
        // 0, negative, trailing letters, beyond the 3 pages and empty are all ignored.
        for (const char* answer : {"0", "-3", "2a", "4", ""}) {
            Script.Answers = {answer};
            Command(*form, "&Go to page...")->trigger();
            QCOMPARE(form->CurrentPage(), 1);
        }
        QCOMPARE(Script.Questions.back().Title, QString("Go To..."));
        // The prompt shows the valid range and is preset with the current page.
        QCOMPARE(Script.Questions.back().Prompt, QString("Page Number (1-3):"));
        QCOMPARE(Script.Questions.back().Text, QString("1"));
        Script.Answers = {"3"};
        Command(*form, "&Go to page...")->trigger();
        QCOMPARE(form->CurrentPage(), 3);
        // The rejected numbers left no message.
        QVERIFY(Script.Messages.empty());
    }

    void pagingWithoutADocumentDoesNothing() {
        auto form = MakeWindow();
        for (const char* caption : {"&Previous Page", "&Next Page", "&First Page", "&Last Page"})
            Command(*form, caption)->trigger();
        // Without a document the page stays 0 and there is no picture.
        QCOMPARE(form->CurrentPage(), 0);
        QVERIFY(form->Picture().isNull());
    }

    void mouseWheelInFitWidthMovesThePicture() {
        auto form = OpenWindow(ThreePages);
        QCOMPARE(form->FitMode(), int(view::FitWidthMode));
        const int top = form->Image1->y();
        // One wheel notch down, angle delta -120, sent to the scroll box's viewport.
        QWheelEvent down(QPointF(50, 50), form->ScrollBox1->viewport()->mapToGlobal(QPointF(50, 50)),
                         QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->ScrollBox1->viewport(), &down);
        // In fit width one notch moves the picture up 12 pixels.
        QCOMPARE(form->Image1->y(), top - 12);
    }

    void draggingPansAZoomedPicture() {
        auto form = OpenWindow(ThreePages);
        form->FitPage();
        Command(*form, "Zoom &In")->trigger();
        Command(*form, "Zoom &In")->trigger();
        // Two Zoom Ins make the picture larger than the view, starting at the top-left.
        QCOMPARE(form->Image1->pos(), QPoint(0, 0));
        // Moves carry NoButton as the event's button and the held buttons separately, as a real
        // mouse sends them.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), form->Image1->mapToGlobal(QPointF(at)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(form->Image1, &event);
        };
        send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(50, 40), Qt::LeftButton);
        // Press at (100,100), move to (50,40): the picture moves by the mouse's delta, to
        // (-50,-60).
        QCOMPARE(form->Image1->pos(), QPoint(-50, -60));
        // Positions are the picture's own: the left edge would come into view, the top moves on.
        send(QEvent::MouseMove, QPoint(200, 40), Qt::LeftButton);
        // The picture has moved, so local y 40 is again 60 above the press point and y goes to
        // -120, while x stays at -50.
        QCOMPARE(form->Image1->pos(), QPoint(-50, -120));
        send(QEvent::MouseMove, QPoint(50, 40), Qt::NoButton); // no button: no panning
        QCOMPARE(form->Image1->pos(), QPoint(-50, -120));
    }

    // ---- rotation ---------------------------------------------------------------------

    void rotate90MovesPixelsAsQuarterTurns() {
        // A 3 x 2 source whose pixels' red and green encode their column and row.
        QImage source(3, 2, QImage::Format_RGB888);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) source.setPixel(c, r, qRgb(c * 10, r * 10, 7));
        struct TCase {
            int Angle;
            QSize Size;
            QPoint From, To;
        };
        // At 90 the top-right pixel (2,0) lands at the top-left (0,0) of the 2 x 3 result; 360
        // leaves the picture as it was, and 450 acts as 90.
        for (const TCase& t : {TCase{90, {2, 3}, {2, 0}, {0, 0}},  // counter-clockwise
                               TCase{180, {3, 2}, {0, 0}, {2, 1}}, // half way
                               TCase{270, {2, 3}, {0, 0}, {1, 0}}, // clockwise
                               TCase{360, {3, 2}, {1, 1}, {1, 1}}, TCase{450, {2, 3}, {2, 0}, {0, 0}}}) {
            QImage turned = source;
            Rotate90(t.Angle, turned);
            QCOMPARE(turned.size(), t.Size);
            QCOMPARE(turned.pixel(t.To), source.pixel(t.From));
        }
        // Only 24-bit pictures are accepted; ARGB32 throws with this exact text.
        QImage argb(2, 2, QImage::Format_ARGB32);
        try {
            Rotate90(90, argb);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QString("Can Rotate90 only 24-bit bitmap"));
        }
        try {
            // 45 is not a multiple of 90 and throws.
            Rotate90(45, source);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QString("Rotate90:  Angle not positive multiple of 90 degrees"));
        }
    }

    void rotateThenNextPageShowsItUnrotated() {
        auto form = OpenWindow(ThreePages);
        form->FitPage();
        const QSize before = form->Picture().size();
        // The page starts portrait; Rotate Clockwise makes it landscape, and the control follows
        // the picture's size.
        QVERIFY(before.height() > before.width());
        Command(*form, "Rotate &Clockwise")->trigger();
        QCOMPARE(form->StatusText(0), QString("Ready."));
        QVERIFY(form->Picture().width() > form->Picture().height());
        QCOMPARE(form->Image1->size(), form->Picture().size());
        SaveGrab(*form, "rotated");
        // The next page shows unrotated; Counterclockwise then rotates it.
        Command(*form, "&Next Page")->trigger();
        QCOMPARE(form->CurrentPage(), 2);
        QVERIFY(form->Picture().height() > form->Picture().width());
        Command(*form, "Rotate Counterclosewise")->trigger();
        QVERIFY(form->Picture().width() > form->Picture().height());
    }

    // ---- bars and settings ------------------------------------------------------------

    // "Options" holds one character per item Menu Bar, Tool Bar, Status Bar: "101" is a
    // hidden tool bar, and reading it back must give the state that wrote it.
    void optionsRoundTripTheBars() {
        // 101: menu bar shown, tool bar hidden, status bar shown.
        ReaderSettings().setValue("Options", "101");
        auto form = MakeWindow();
        QVERIFY(form->ToolBar1->isHidden());
        QVERIFY(!form->StatusBar1->isHidden());
        QVERIFY(!Command(*form, "&Tool Bar")->isChecked());
        QVERIFY(Command(*form, "&Status Bar")->isChecked());
        // With the tool bar hidden the scroll box moves to the top.
        QCOMPARE(form->ScrollBox1->y(), 0);
        form->close();
        // Closing writes the bar state back unchanged.
        QCOMPARE(ReaderSettings().value("Options").toString(), QString("101"));
        ReaderSettings().setValue("Options", "110");
        auto second = MakeWindow();
        QVERIFY(!second->ToolBar1->isHidden());
        QVERIFY(second->StatusBar1->isHidden());
    }

    void shortOptionsChangeNothing() {
        // A string of two characters is ignored: both bars stay shown.
        ReaderSettings().setValue("Options", "10");
        auto form = MakeWindow();
        QVERIFY(!form->StatusBar1->isHidden());
        QVERIFY(!form->ToolBar1->isHidden());
        // 000 hides the status and tool bars.
        ReaderSettings().setValue("Options", "000");
        auto hidden = MakeWindow();
        QVERIFY(hidden->StatusBar1->isHidden());
        QVERIFY(hidden->ToolBar1->isHidden());
    }

    void menuBarRemovedWritesEmptyOptions() {
        {
            auto form = OpenWindow(ThreePages);
            // Removing the menu bar drops the menu widget and the three bar items with it; the
            // document stays open.
            Command(*form, "&Menu Bar")->trigger();
            QVERIFY(!form->menuWidget());
            QVERIFY(!form->MenuBarItem && !form->ToolBarItem && !form->StatusBarItem);
            QVERIFY(form->IsDocumentOpen());
            form->close();
        }
        // With no menu bar the options are written empty, which the next window takes as all bars
        // shown.
        QCOMPARE(ReaderSettings().value("Options").toString(), QString());
        auto next = MakeWindow();
        QVERIFY(next->menuWidget());
        QVERIFY(!next->StatusBar1->isHidden());
        QVERIFY(!next->ToolBar1->isHidden());
    }

    void barTogglesFlipVisibilityAndChecks() {
        auto form = OpenWindow(ThreePages);
        Command(*form, "&Tool Bar")->trigger();
        QVERIFY(form->ToolBar1->isHidden());
        QVERIFY(!Command(*form, "&Tool Bar")->isChecked());
        QCOMPARE(form->ScrollBox1->y(), 0);
        Command(*form, "&Tool Bar")->trigger();
        QVERIFY(!form->ToolBar1->isHidden());
        // Shown again, the tool bar pushes the scroll box to y 29.
        QCOMPARE(form->ScrollBox1->y(), 29);
        Command(*form, "&Status Bar")->trigger();
        QVERIFY(form->StatusBar1->isHidden());
        form->close();
        // Tool bar shown, status bar hidden: 110.
        QCOMPARE(ReaderSettings().value("Options").toString(), QString("110"));
    }

    void promotionIndexAdvancesAndWraps() {
        // The Rotation setting seeds PromotionIndex, and closing the window writes the next value:
        // 16 gives 0, and -4 gives 1.
        ReaderSettings().setValue("Rotation", 16);
        {
            auto form = MakeWindow();
            QCOMPARE(form->PromotionIndex(), 16);
            form->close();
        }
        QCOMPARE(ReaderSettings().value("Rotation").toInt(), 0);
        ReaderSettings().setValue("Rotation", -4);
        {
            auto form = MakeWindow();
            form->close();
        }
        QCOMPARE(ReaderSettings().value("Rotation").toInt(), 1);
        QVERIFY(Script.Messages.empty()); // no questions at exit
    }

    // ---- slide show and the rest ------------------------------------------------------

    void slideShowTakesOverTheWindow() {
        auto form = OpenWindow(ThreePages);
        // Slide show removes the menu, the scroll box and the status bar, disables Open, shows the
        // page number in Label1 and uses actual size, with Image1 placed directly in the central
        // widget.
        Command(*form, "&Slide Show")->trigger();
        QVERIFY(form->IsSlideShow());
        QVERIFY(!form->menuWidget());
        QVERIFY(!form->ScrollBox1);
        QVERIFY(form->StatusBar1->isHidden());
        QVERIFY(!form->OpenButton->isEnabled());
        QVERIFY(!form->Label1->isHidden());
        QCOMPARE(form->Label1->text(), QString("Page 1 of 3"));
        QCOMPARE(form->Image1->parentWidget(), form->centralWidget());
        QCOMPARE(form->FitMode(), int(view::ActualSizeMode));
        // The tool bar sits below the picture.
        QVERIFY(form->ToolBar1->y() > form->Image1->y() + form->Image1->height());
        SaveGrab(*form, "slide-show");

        // Space and Return go forward, Backspace back, Home and End to the ends, and Escape hides
        // the window.
        QTest::keyClick(form.get(), Qt::Key_Space);
        QCOMPARE(form->CurrentPage(), 2);
        QCOMPARE(form->Label1->text(), QString("Page 2 of 3"));
        QTest::keyClick(form.get(), Qt::Key_End);
        QCOMPARE(form->CurrentPage(), 3);
        QTest::keyClick(form.get(), Qt::Key_Backspace);
        QCOMPARE(form->CurrentPage(), 2);
        QTest::keyClick(form.get(), Qt::Key_Home);
        QCOMPARE(form->CurrentPage(), 1);
        QTest::keyClick(form.get(), Qt::Key_Return);
        QCOMPARE(form->CurrentPage(), 2);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    void bmpPicturesReadBackChecked() {
        QImage source(5, 3, QImage::Format_RGB888);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) source.setPixel(x, y, qRgb(x * 40, y * 90, 200 - x * 10));
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(source.save(&buffer, "BMP"));
        // Byte 28 of a BMP header is the bits per pixel.
        QCOMPARE(int(bmp[28]), 24); // 24 bits per pixel, as the engine writes
        const std::string bytes(bmp.constData(), std::size_t(bmp.size()));
        // The round trip must give the same picture in RGB888.
        QImage back = view::BitmapFromBMP(bytes);
        QCOMPARE(back.format(), QImage::Format_RGB888);
        QCOMPARE(back, source);

        // Top-down rows (negative height) read the same picture.
        std::string topDown = bytes;
        // A 5-pixel row is 15 bytes, padded to 16; the pixel data starts at the offset stored at
        // byte 10, whose low byte suffices for this small file.
        const std::size_t stride = 16, offset = std::uint8_t(bytes[10]);
        // Row r takes row 2 - r, reversing the row order.
        for (int row = 0; row < 3; ++row)
            topDown.replace(offset + row * stride, stride, bytes.substr(offset + (2 - row) * stride, stride));
        // The height at byte 22 becomes -3, marking top-down rows.
        const std::int32_t minus3 = -3;
        topDown.replace(22, 4, reinterpret_cast<const char*>(&minus3), 4);
        QCOMPARE(view::BitmapFromBMP(topDown), source);

        // Truncated by one byte, empty, and the signature alone all give a null picture.
        QVERIFY(view::BitmapFromBMP(bytes.substr(0, bytes.size() - 1)).isNull()); // truncated
        QVERIFY(view::BitmapFromBMP("").isNull());
        QVERIFY(view::BitmapFromBMP("BM").isNull());
        std::string wide = bytes;
        const std::int32_t huge = 40000;
        // The width at byte 18 becomes 40000.
        wide.replace(18, 4, reinterpret_cast<const char*>(&huge), 4);
        QVERIFY(view::BitmapFromBMP(wide).isNull()); // beyond the pixel budget
    }

    void gradientRunsFromLightToStatusBarBlue() {
        // For 471 and 24: 251 bands from light to the status bar blue; band 1 starts at 2 and is 2
        // high.
        const auto bands = view::GradientBands(471, 24);
        QCOMPARE(bands.size(), std::size_t(251));
        QCOMPARE(bands.front().Colour, 0xDAEAFDu);
        QCOMPARE(bands.back().Colour, 0x88AEE4u);
        QCOMPARE(bands[1].Top, 2);
        QCOMPARE(bands[1].Height, 2);
        // Band counts for other arguments, and none for a zero height.
        QCOMPARE(view::GradientBands(100, 24).size(), std::size_t(101));
        QCOMPARE(view::GradientBands(471, 8).size(), std::size_t(51));
        QCOMPARE(view::GradientBands(471, 4).size(), std::size_t(5));
        QVERIFY(view::GradientBands(0, 24).empty());
    }

    void propertiesShowTheReport() {
        auto form = MakeWindow();
        Command(*form, "Properties...")->trigger();
        // Without a document Properties shows nothing.
        QVERIFY(Script.Messages.empty()); // nothing without a document
        form->Open(CorpusFile(ThreePages));
        // The tool bar button with that tooltip raises the same report.
        for (QAction* button : form->ToolBar1->actions())
            if (button->toolTip() == "Document Properties") button->trigger();
        QCOMPARE(Script.Messages.size(), std::size_t(1));
        const QString& report = Script.Messages[0];
        // The report starts with the message title, then one field per line.
        QVERIFY2(report.startsWith("Document Properties: File        : " + ThreePages + "\n"),
                 qPrintable(report));
        QVERIFY(report.contains("\nTotal Page  : 3\n"));
        QVERIFY(report.contains("\nPage Size   : 8.5 x 11 in\n"));
        // Lines are separated by \n alone.
        QVERIFY(!report.contains('\r'));
    }
};

// Test runner: puts settings and the XDG configuration in one temporary folder and picks the
// offscreen platform unless one is set, all before the application exists.
int main(int argc, char** argv) {
    // Settings and everything else the window writes stay in a temporary folder.
    QTemporaryDir config;
    // Set before QApplication and any window, so everything reading XDG_CONFIG_HOME sees the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A platform chosen by the caller, such as xcb for grabs, is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // QSettings in both formats writes user settings under the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    TestViewer tests;
    // Passing argc and argv lets single tests be chosen on the command line.
    return QTest::qExec(&tests, argc, argv);
}

#include "test_viewer.moc"
