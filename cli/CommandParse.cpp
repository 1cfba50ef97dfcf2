// corvane parse: parses PDF object text and prints it back as PDF syntax.
#include "CorvaneCommands.h"

#include "objects/VarnelPDFLibraryStructure.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <cstdio>
#include <iostream>
#include <iterator>

namespace corvane::cli {
namespace {

int RunParse(const std::vector<std::string>& args) {
    TArgs a;
    std::string error;
    // A ParseArgs failure leaves an error message. A second positional argument leaves none, which
    // is why the message falls back to "too many arguments".
    if (!ParseArgs(args, {}, {}, a, error) || a.Positional.size() > 1) {
        std::fprintf(stderr, "corvane parse: %s\n", error.empty() ? "too many arguments" : error.c_str());
        return ExitUsage;
    }
    std::string text;
    // No argument, or "-", reads all of standard input.
    if (a.Positional.empty() || a.Positional[0] == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (!ReadWholeFileUtf8(a.Positional[0], text, &error)) {
        std::fprintf(stderr, "corvane parse: cannot read %s: %s\n", a.Positional[0].c_str(), error.c_str());
        return ExitFailure;
    }
    TPDFStructure pool;
    std::size_t pos = 0;
    for (;;) {
        // Skips white space, and '%' comments up to the end of the line, before each object. When
        // nothing but these remains, the loop ends.
        while (pos < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[pos]);
            if (IsPDFWhite(c)) {
                ++pos;
            } else if (c == '%') {
                while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
            } else {
                break;
            }
        }
        if (pos >= text.size()) break;
        std::size_t used = 0;
        // used receives how many bytes the parse consumed, counting from pos.
        TPDFObject* obj = pool.ParseObjectAt(text, pos, &used);
        // A Null result counts as a failed parse unless the text just past the consumed part
        // begins with "null". The rejected token runs from that point to the next white space.
        if (obj->Kind() == TPDFKind::Null && pos + used < text.size() &&
            text.compare(pos + used, 4, "null") != 0) {
            // Not an object: show the token and go on after it.
            std::size_t end = pos + used;
            while (end < text.size() && !IsPDFWhite(static_cast<unsigned char>(text[end]))) ++end;
            // Ensures progress of at least one byte, so the loop cannot stall on the same
            // position.
            if (end == pos + used) ++end;
            std::printf("%% not an object: %s\n", text.substr(pos + used, end - pos - used).c_str());
            pos = end;
            continue;
        }
        // A parse that consumed nothing ends the loop instead of repeating forever.
        if (used == 0) break;
        std::string out = obj->ToText();
        std::fwrite(out.data(), 1, out.size(), stdout);
        // Each object ends on its own line, unless ToText already ended with a newline.
        if (out.empty() || out.back() != '\n') std::fputc('\n', stdout);
        pos += used;
    }
    return ExitOk;
}

TCommandRegistration reg({"parse", "parse PDF object syntax and print it back",
                          "Usage: corvane parse [FILE|-]\n"
                          "Parses the PDF objects in FILE (or standard input) and prints each one back\n"
                          "as PDF syntax, as the engine understood it.\n",
                          RunParse});

} // namespace
} // namespace corvane::cli
