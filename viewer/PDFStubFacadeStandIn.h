// TEMPORARY stand-in for the library facade while its page operations are being
// written: a blank one-page US Letter document that "loads" any existing file.
// Removed as soon as TVarnelPDFLibrary1111 offers the operations the window calls.
#pragma once

#define CORVANE_FACADE_STAND_IN 1

#include "objects/VarnelPDFLibraryBuffer.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <string>

namespace corvane {

class TFacadeStandIn {
public:
    int OpenDocumentFile(const TPDFWide& name, const TPDFWide& password) {
        (void)password;
        LastError = 0;
        if (!corvane::FileExists(name)) {
            LastError = 401;
            return 0;
        }
        return 1;
    }
    int TakeErrorCode() {
        int code = LastError;
        LastError = 0;
        return code;
    }
    int CountPages() { return 1; }
    int ChoosePage(int page) { return page == 1 ? 1 : 0; }
    int ChooseUnits(int units) {
        Scale = units == 2 ? 1.0 / 72 : units == 1 ? 25.4 / 72 : 1.0;
        return 1;
    }
    double MeasurePageWidth() { return 612 * Scale; }
    double MeasurePageHeight() { return 792 * Scale; }

private:
    int LastError = 0;
    double Scale = 1.0;
};

} // namespace corvane
