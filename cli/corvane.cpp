// corvane: the engine on the command line, for people, scripts, tests and benchmarks.
#include "CorvaneCommands.h"

#include <cstdio>
#include <exception>
#include <iostream>

namespace corvane::cli {

namespace {
// The registry is a static local and is created on first use, so the static registration objects
// in other files can add to it whatever order static objects are initialised in.
std::vector<TCommand>& Registry() {
    static std::vector<TCommand> commands;
    return commands;
}
} // namespace

// Commands are kept in the order they registered, and the help list and name lookup both go
// through that order.
TCommandRegistration::TCommandRegistration(TCommand command) { Registry().push_back(std::move(command)); }

const std::vector<TCommand>& Commands() { return Registry(); }

// True when the option appears at least once; flags are stored with an empty value, so Has is how
// they are tested.
bool TArgs::Has(const std::string& name) const {
    for (auto& o : Options)
        if (o.first == name) return true;
    return false;
}

// Searches from the end so the last occurrence wins: "--pages 1 --pages 3" gives "3". The default
// is used only when the option is absent; an option given with an empty value returns the empty
// string.
std::string TArgs::Get(const std::string& name, const std::string& def) const {
    for (auto it = Options.rbegin(); it != Options.rend(); ++it)
        if (it->first == name) return it->second;
    return def;
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
               const std::vector<std::string>& flags, TArgs& out, std::string& error) {
    auto listed = [](const std::vector<std::string>& list, const std::string& s) {
        for (auto& x : list)
            if (x == s) return true;
        return false;
    };
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Anything not starting with '-', a single character, a lone "-" and everything after "--"
        // are positional; so a negative number such as "-5" is taken as an option and refused as
        // unknown.
        if (onlyPositional || a.size() < 2 || a[0] != '-' || a == "-") {
            out.Positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        // One dash or two are accepted alike, so "-pages 3" means the same as "--pages 3".
        std::string name = a.substr(a[1] == '-' ? 2 : 1);
        std::string value;
        bool hasValue = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // A value option takes the next argument whatever it looks like, even one starting with a
        // dash.
        if (listed(withValue, name)) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error = "option --" + name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            out.Options.emplace_back(name, value);
        } else if (listed(flags, name) && !hasValue) {
            out.Options.emplace_back(name, "");
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

} // namespace corvane::cli

using namespace corvane::cli;

static void PrintHelp(std::FILE* to) {
    std::fprintf(to,
                 "Usage: corvane COMMAND [options] FILE ...\n"
                 "       corvane --help | --version\n"
                 "\n"
                 "The Corvane PDF engine on the command line.\n"
                 "\n"
                 "Commands:\n");
    // Names are padded to eight columns so the summaries line up.
    for (auto& c : Commands()) std::fprintf(to, "  %-8s %s\n", c.Name.c_str(), c.Summary.c_str());
    std::fprintf(to,
                 "\n"
                 "'corvane COMMAND --help' describes a command.\n"
                 "Exit status: 0 success, 1 the file could not be loaded or the work failed, 2 bad arguments.\n");
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments the help goes to standard error and the exit is a usage error.
    if (args.empty()) {
        PrintHelp(stderr);
        return ExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(stdout);
        return ExitOk;
    }
    if (args[0] == "--version" || args[0] == "-v") {
        std::printf("corvane %s\n", CORVANE_VERSION);
        return ExitOk;
    }
    for (auto& c : Commands()) {
        if (c.Name != args[0]) continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // A --help or -h anywhere after the command name shows that command's usage and stops,
        // even one standing where an option value would go.
        for (auto& a : rest) {
            if (a == "--help" || a == "-h") {
                std::fputs(c.Usage.c_str(), stdout);
                return ExitOk;
            }
        }
        // Any exception that leaves a command becomes exit status 1 with a one-line message.
        try {
            return c.Run(rest);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "corvane %s: %s\n", c.Name.c_str(), e.what());
            return ExitFailure;
        } catch (...) {
            std::fprintf(stderr, "corvane %s: unexpected failure\n", c.Name.c_str());
            return ExitFailure;
        }
    }
    std::fprintf(stderr, "corvane: unknown command '%s' (try corvane --help)\n", args[0].c_str());
    return ExitUsage;
}
