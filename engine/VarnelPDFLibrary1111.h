// The library facade: the one object through which the viewer and the command line
// use the engine. No exception crosses it: every operation catches what it calls and
// reports failure through its result and the last-error code.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"

#include <string>

namespace corvane {

// Version text of the engine.
const char* EngineVersion();

} // namespace corvane
