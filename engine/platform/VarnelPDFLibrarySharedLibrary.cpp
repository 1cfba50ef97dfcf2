#include "platform/VarnelPDFLibrarySharedLibrary.h"

#include <dlfcn.h>

namespace corvane {

bool TPDFSharedLibrary::Open() {
    // RTLD_LOCAL: the library's symbols stay out of the global scope, so they cannot be found
    // in place of another copy's.
    FHandle = ::dlopen(FSoname, RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        const char* why = ::dlerror();
        FError = std::string(FSoname) + " could not be loaded" + (why ? std::string(" (") + why + ")" : "");
        return false;
    }
    return true;
}

void* TPDFSharedLibrary::Symbol(const char* name) {
    if (!FHandle) return nullptr;
    void* address = ::dlsym(FHandle, name);
    if (!address && FError.empty()) FError = std::string(FSoname) + " has no function " + name;
    return address;
}

} // namespace corvane
