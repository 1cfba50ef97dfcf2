// Subcommands of the corvane tool register themselves here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvane {
class TVarnelPDFLibrary1111;
} // namespace corvane

namespace corvane::cli {

// Exit codes: 0 success, 1 the file could not be loaded or the work failed, 2 bad arguments.
enum ExitCode { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

struct TCommand {
    std::string Name;
    std::string Summary; // one line for the command list
    std::string Usage;   // full --help text
    std::function<int(const std::vector<std::string>& args)> Run;
};

// Registers a command (from a static object in the command's source file).
struct TCommandRegistration {
    explicit TCommandRegistration(TCommand command);
};

const std::vector<TCommand>& Commands();

// Prints the loaded document's diagnostics (repair, recovered streams, missing objects) on
// standard error, one line each after "corvane COMMAND: ".
void PrintDocumentDiagnostics(const TVarnelPDFLibrary1111& library, const char* command);

// Small argument helpers shared by the commands.
struct TArgs {
    std::vector<std::string> Positional;
    std::vector<std::pair<std::string, std::string>> Options; // --name value or --flag ""
    bool Has(const std::string& name) const;
    std::string Get(const std::string& name, const std::string& def = {}) const;
};

// Parses args; options listed in withValue take the next argument (or "--name=value").
// Returns false with a message in error on an unknown option or a missing value.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
               const std::vector<std::string>& flags, TArgs& out, std::string& error);

// Opens file (made absolute) in lib with password; on failure prints the one-line reason,
// "corvane COMMAND: cannot open FILE: CODE (why)", and gives false.
bool OpenForCommand(TVarnelPDFLibrary1111& lib, const char* command, const std::string& file,
                    const std::string& password);

} // namespace corvane::cli
