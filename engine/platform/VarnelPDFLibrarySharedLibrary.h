// System libraries that only a few operations need (the printing system, TIFF files) are
// loaded when first used instead of at program start: a render that never prints does not
// pay for them, nor for the dozens of libraries they bring along, in start-up time and memory.
//
// Contract: Load runs once per process and is thread-safe; after a failure every later call
// gives the same error (a library missing from the system, or without a function we call).
// The library stays loaded for the rest of the process.
#pragma once

#include <mutex>
#include <string>

namespace corvane {

class TPDFSharedLibrary {
public:
    // soname: the file to load ("libcups.so.2"); what: the library as a message names it.
    TPDFSharedLibrary(const char* soname, const char* what) : FSoname(soname), FWhat(what) {}
    TPDFSharedLibrary(const TPDFSharedLibrary&) = delete;
    TPDFSharedLibrary& operator=(const TPDFSharedLibrary&) = delete;

    // Loads the library and resolves the functions with resolve, a call that returns false when
    // one is missing (after naming it with Symbol). True when everything is there; otherwise
    // the reason in error ("<what> is not available: ...").
    template <class Resolve> bool Load(Resolve&& resolve, std::string* error = nullptr) {
        std::call_once(FOnce, [&] {
            if (Open()) {
                if (!resolve(*this) && FError.empty()) FError = "a function is missing";
            }
            if (!FError.empty()) FError = std::string(FWhat) + " is not available: " + FError;
        });
        if (!FError.empty() && error) *error = FError;
        return FError.empty();
    }

    // Address of a function of the loaded library; nullptr (and the name kept for the error)
    // when it is missing.
    void* Symbol(const char* name);

    // Resolves name into a typed function pointer; false when missing.
    template <class F> bool Bind(F*& out, const char* name) {
        out = reinterpret_cast<F*>(Symbol(name));
        return out != nullptr;
    }

private:
    bool Open();

    const char* FSoname;
    const char* FWhat;
    void* FHandle = nullptr;
    std::string FError;
    std::once_flag FOnce;
};

} // namespace corvane
