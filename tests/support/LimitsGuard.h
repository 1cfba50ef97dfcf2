// Puts every bound of PDFLimits() back when a test that changed some of them ends, also
// when an assertion returns early.
#pragma once

#include "objects/VarnelPDFLibraryExtra.h"

namespace corvane::testing {

class TLimitsGuard {
public:
    TLimitsGuard() : FSaved(PDFLimits()) {}
    ~TLimitsGuard() { PDFLimits() = FSaved; }
    TLimitsGuard(const TLimitsGuard&) = delete;
    TLimitsGuard& operator=(const TLimitsGuard&) = delete;
    TPDFLimits* operator->() const { return &PDFLimits(); }

private:
    TPDFLimits FSaved;
};

} // namespace corvane::testing
