// --verbose: what the engine noticed while reading a damaged file.
#include "CorvaneCommands.h"

#include "VarnelPDFLibrary1111.h"
#include "document/VarnelPDFLibraryDocument.h"

#include <cstdio>

namespace corvane::cli {

// Does nothing when no document is selected. Otherwise it writes each kept note to standard error
// with the command's name, then reports how many notes were dropped.
void PrintDocumentDiagnostics(const TVarnelPDFLibrary1111& library, const char* command) {
    TPDFDocument* doc = library.SelectedDocument();
    if (!doc) return;
    const TPDFDiagnostics& diagnostics = doc->Diagnostics();
    for (const TPDFDiagnostic& d : diagnostics.Items())
        std::fprintf(stderr, "corvane %s: %s\n", command, DiagnosticLine(d).c_str());
    if (diagnostics.Dropped() > 0)
        std::fprintf(stderr, "corvane %s: %zu more notes not kept\n", command, diagnostics.Dropped());
}

} // namespace corvane::cli
