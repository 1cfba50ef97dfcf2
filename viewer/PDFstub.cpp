// The reader program: one main window over the library facade.
#include "PDFStubUnit.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Corvane PDF Reader"));
    try {
        QStringList arguments = QCoreApplication::arguments();
        // The program path goes, so the form gets only the user's arguments.
        arguments.removeFirst();
        corvane::TForm1 form(arguments, QCoreApplication::applicationDirPath());
        // The form may ask to end while being built; the program then exits with 0 and shows no
        // window.
        if (form.TerminateRequested()) return 0;
        form.show();
        return application.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PDFstub: %s\n", e.what());
        return 1;
    }
}
