#include "VarnelPDFLibrary1111.h"

namespace corvane {

const char* EngineVersion() { return "0.1.0"; }

} // namespace corvane
