// corvane save: loads a document and writes it back as a new file (every object again, one
// cross-reference table): a damaged file comes out repaired, an encrypted one re-encrypted.
#include "CorvaneCommands.h"

#include "VarnelPDFLibrary1111.h"

#include <cstdio>

namespace corvane::cli {
namespace {

const char kUsage[] = "Usage: corvane save FILE OUT [--password P]\n"
                      "Loads FILE and writes it back to OUT with every object written again and one\n"
                      "cross-reference table: a damaged file comes out repaired, an encrypted one\n"
                      "encrypted again with its own password. OUT is replaced only when the write\n"
                      "succeeds. Exit status: 0 ok, 1 the file did not load or OUT could not be\n"
                      "written, 2 bad arguments.\n";

int RunSave(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    if (!ParseArgs(args, {"password"}, {}, a, error)) {
        std::fprintf(stderr, "corvane save: %s\n", error.c_str());
        return ExitUsage;
    }
    if (a.Positional.size() != 2) {
        std::fprintf(stderr, "%s", kUsage);
        return ExitUsage;
    }
    const std::string& file = a.Positional[0];
    const std::string& out = a.Positional[1];
    TVarnelPDFLibrary1111 lib;
    if (!OpenForCommand(lib, "save", file, a.Get("password"))) return ExitFailure;
    if (!lib.WriteDocumentFile(Utf8ToWide(out))) {
        std::fprintf(stderr, "corvane save: cannot write %s\n", out.c_str());
        return ExitFailure;
    }
    return ExitOk;
}

TCommandRegistration reg({"save", "write a document back as a new file (repaired, re-encrypted)", kUsage, RunSave});

} // namespace
} // namespace corvane::cli
