/*
 * Makes the reader the freedesktop handler for PDF files. The XDG folders are taken from the
 * environment and the config folders' mimeapps.list files are searched for an existing default.
 * Registration writes a desktop entry with open and print actions into DataHome/applications, then
 * edits ConfigHome/mimeapps.list so that its [Default Applications] group names that entry. Both
 * files are written through a temporary file and a rename. The desktop database is refreshed last,
 * and only when its tool is on PATH.
 */
#include "PDFStubAssociation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::viewer {

namespace fs = std::filesystem;

namespace {

// An unset variable and a set but empty variable both give an empty string.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Trims only spaces, tabs and carriage returns. The carriage return covers files with CRLF line
// ends, since getline leaves it in the line. A line made only of these characters gives an empty
// string.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A missing or unreadable file gives an empty vector, and callers treat that the same as an empty
// file.
std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The value of key in group of a key file's lines, or empty.
std::string KeyOf(const std::vector<std::string>& lines, const std::string& group, const std::string& key) {
    bool inGroup = false;
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw);
        // Blank lines and '#' comments are skipped even inside the group.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Each group header switches the state, so only keys between [group] and the next
            // header count. If the group appears twice, both parts are searched, and the first
            // match wins.
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == key) return Trim(line.substr(eq + 1));
    }
    return {};
}

// Writes text to file through a temporary beside it, so a failed write leaves the old file.
void WriteFileAtomically(const fs::path& file, const std::string& text) {
    std::error_code ec;
    // A failure here is ignored on purpose: it shows up when the temporary file cannot be opened,
    // and the check below catches that.
    fs::create_directories(file.parent_path(), ec);
    // The process id in the name keeps two instances from sharing one temporary file. Because the
    // file sits beside the target, the rename stays on one file system.
    const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // This test covers a failed open as well as a failed write. The temporary file is removed
        // so that no partial file is left behind.
        if (!out) {
            fs::remove(temp, ec);
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    // On POSIX, rename replaces an existing target in one step, so readers see either the old file
    // or the new one.
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Runs a program without a shell and waits; false when it could not run.
bool RunProgram(const std::vector<std::string>& argv) {
    // When fork fails, nothing runs and the function returns false.
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> args;
        // execvp takes non-const char pointers. The strings stay alive in the child, which is a
        // copy of the parent, until exec replaces it.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The child exits with 127 when exec fails. That exit, any other non-zero exit, and death by a
    // signal all make the function return false.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OnPath(const std::string& program) {
    // Each ':'-separated entry is checked for an executable file of that name. Empty entries are
    // skipped.
    std::stringstream path(Env("PATH"));
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

} // namespace

TXdgFolders XdgFoldersFromEnvironment() {
    TXdgFolders f;
    // When HOME is unset, the defaults become "/.config" and "/.local/share".
    const std::string home = Env("HOME");
    f.ConfigHome = Env("XDG_CONFIG_HOME");
    if (f.ConfigHome.empty()) f.ConfigHome = home + "/.config";
    f.DataHome = Env("XDG_DATA_HOME");
    if (f.DataHome.empty()) f.DataHome = home + "/.local/share";
    // An unset or empty XDG_CONFIG_DIRS falls back to /etc/xdg. Empty entries such as the one in
    // "a::b" are dropped.
    std::stringstream dirs(Env("XDG_CONFIG_DIRS").empty() ? std::string("/etc/xdg") : Env("XDG_CONFIG_DIRS"));
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty()) f.ConfigDirs.push_back(d);
    return f;
}

// ConfigHome is searched first and then each ConfigDirs entry, in order. The function returns true
// at the first mimeapps.list whose [Default Applications] group has a non-empty application/pdf
// value.
bool PdfAssociationExists(const TXdgFolders& folders) {
    std::vector<std::string> places = {folders.ConfigHome};
    places.insert(places.end(), folders.ConfigDirs.begin(), folders.ConfigDirs.end());
    for (const std::string& dir : places) {
        if (dir.empty()) continue;
        const auto lines = ReadLines(fs::path(dir) / "mimeapps.list");
        if (!KeyOf(lines, "Default Applications", "application/pdf").empty()) return true;
    }
    return false;
}

// For example, a"b first becomes "a\"b" and then "a\\"b" as the string value. A newline turns into
// the two characters \n.
std::string ExecArgument(const std::string& argument) {
    // Quoting rule: inside double quotes, " ` $ and \ take a backslash. Then the string-value
    // rule doubles every backslash again, and a % becomes %% (no field code).
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else if (c == '\n')
            value += "\\n";
        else
            value += c;
    }
    return value;
}

// The same quoted program path is used in both Exec lines. %f hands over one file, and the Print
// action adds /P after it.
std::string DesktopEntryText(const std::string& programPath) {
    const std::string program = ExecArgument(programPath);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvane PDF Reader\n"
           "Comment=Read and print PDF documents\n"
           "Exec=" + program + " %f\n"
           "Icon=application-pdf\n"
           "Terminal=false\n"
           "MimeType=application/pdf;\n"
           "Categories=Office;Viewer;\n"
           "Actions=Print;\n"
           "\n"
           "[Desktop Action Print]\n"
           "Name=Print\n"
           "Exec=" + program + " %f /P\n";
}

void RegisterPdfAssociation(const TXdgFolders& folders, const std::string& programPath) {
    // Empty folders would make the paths relative, so they are refused before anything is written.
    if (folders.DataHome.empty() || folders.ConfigHome.empty()) throw std::runtime_error("no XDG folders");
    const fs::path applications = fs::path(folders.DataHome) / "applications";
    // The desktop entry is written first. If the list below cannot be written, the entry stays in
    // place and the exception still reaches the caller.
    WriteFileAtomically(applications / kDesktopFileName, DesktopEntryText(programPath));

    // The default goes into [Default Applications]; every other line stays as it was.
    const fs::path list = fs::path(folders.ConfigHome) / "mimeapps.list";
    // A missing list gives no lines, and the loop below then builds a new file holding only the
    // group and the entry.
    std::vector<std::string> lines = ReadLines(list);
    const std::string entry = std::string("application/pdf=") + kDesktopFileName;
    bool inGroup = false, groupSeen = false, written = false;
    std::vector<std::string> out;
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw);
        if (!line.empty() && line[0] == '[') {
            // A new header ends [Default Applications]. When no application/pdf line was found
            // inside the group, the entry goes in just before that header.
            if (inGroup && !written) {
                out.push_back(entry);
                written = true;
            }
            inGroup = line == "[Default Applications]";
            groupSeen = groupSeen || inGroup;
        } else if (inGroup) {
            const auto eq = line.find('=');
            // The first application/pdf line is replaced by the entry, and any later ones are
            // dropped. Because written stays true, a second [Default Applications] group also
            // loses its application/pdf lines.
            if (eq != std::string::npos && Trim(line.substr(0, eq)) == "application/pdf") {
                if (!written) out.push_back(entry);
                written = true;
                continue;
            }
        }
        out.push_back(raw);
    }
    // The group was the last one in the file, so the entry is added at the end.
    if (inGroup && !written) {
        out.push_back(entry);
        written = true;
    }
    if (!groupSeen) {
        // A blank line separates the new group from the text before it, unless the file already
        // ends in a blank line.
        if (!out.empty() && !Trim(out.back()).empty()) out.push_back("");
        out.push_back("[Default Applications]");
        out.push_back(entry);
    }
    std::string text;
    // Every line is given a newline, so the written file always ends with one.
    for (const std::string& l : out) text += l + "\n";
    WriteFileAtomically(list, text);

    // The refresh is best effort: its result is ignored and a missing tool skips it.
    if (OnPath("update-desktop-database")) RunProgram({"update-desktop-database", applications.string()});
}

} // namespace corvane::viewer
