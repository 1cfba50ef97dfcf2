// The .pdf association: the check, the desktop entry (its Exec quoting above all) and the
// mimeapps.list default, in temporary XDG folders, checked with desktop-file-validate and
// xdg-mime where they are installed.
#include "PDFStubAssociation.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace corvane::viewer;
using corvane::testing::RunTool;
using corvane::testing::ToolAvailable;

namespace {

namespace fs = std::filesystem;

// Temporary XDG layout for one test: a fresh folder under /tmp with config, data and etc paths
// inside it. The paths are only named, not created, so each test starts with nothing in place and
// makes what it needs; the destructor removes the whole tree.
struct TTempXdg {
    fs::path Root;
    TXdgFolders Folders;
    TTempXdg() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array rather than a string literal.
        char tmpl[] = "/tmp/corvane-xdg-XXXXXX";
        Root = ::mkdtemp(tmpl);
        Folders.ConfigHome = (Root / "config").string();
        Folders.DataHome = (Root / "data").string();
        // Only one configuration directory; the tests reach it as ConfigDirs[0].
        Folders.ConfigDirs = {(Root / "etc").string()};
    }
    ~TTempXdg() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(Root, ec);
    }
    // Reads a whole file into a string; a file that does not exist reads as empty.
    std::string Read(const fs::path& p) const {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string MimeApps() const { return Read(fs::path(Folders.ConfigHome) / "mimeapps.list"); }
    std::string Desktop() const { return Read(fs::path(Folders.DataHome) / "applications" / kDesktopFileName); }
};

// The program of an Exec value read back as a launcher does: string escapes first, then the
// quoted argument's escapes.
std::string FirstExecArgument(const std::string& value) {
    // First pass undoes the string-level escapes of a desktop entry value: a backslash makes the
    // next character literal (n becoming a newline), and %% becomes %. For the back\slash case the
    // file holds four backslashes, which this pass turns into two.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            unescaped += n == 'n' ? '\n' : n;
        } else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            unescaped += '%';
            ++i;
        } else {
            unescaped += value[i];
        }
    }
    std::string arg;
    // Unquoted value: the program is everything before the first space, so "/usr/bin/x %f" gives
    // "/usr/bin/x"; an empty value gives an empty string.
    if (unescaped.empty() || unescaped[0] != '"') return unescaped.substr(0, unescaped.find(' '));
    // Quoted value: characters up to the closing quote, each backslash taking the next character
    // as it is, so the two backslashes left by the first pass become one.
    for (std::size_t i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
        arg += unescaped[i];
    }
    return arg;
}

// Value of the Exec key. Searching for "\nExec=" matches only a key at a line start, so TryExec=
// is not taken; 6 is that pattern's length, and the value runs to the end of its line.
std::string ExecLine(const std::string& desktop) {
    const auto at = desktop.find("\nExec=");
    return desktop.substr(at + 6, desktop.find('\n', at + 1) - at - 6);
}

} // namespace

// Each path is checked for its exact written form and for reading back as a launcher would. In the
// written forms $, ` and " each carry a backslash for the quoted argument, and the string escaping
// then doubles that backslash.
TEST(Association, ExecArgumentsAreQuotedAndRoundTrip) {
    struct {
        std::string Path, Written;
    } cases[] = {
        {"/usr/bin/PDFstub", "\"/usr/bin/PDFstub\""},
        {"/opt/my reader/PDFstub", "\"/opt/my reader/PDFstub\""},
        {"/opt/a$b`c\"d", "\"/opt/a\\\\$b\\\\`c\\\\\"d\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""}, // four backslashes for one
        {"/opt/100%/PDFstub", "\"/opt/100%%/PDFstub\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExecArgument(c.Path), c.Written) << c.Path;
        // The field code after the program, as in an Exec line, must not end up in the program.
        EXPECT_EQ(FirstExecArgument(ExecArgument(c.Path) + " %f"), c.Path);
    }
}

// Fresh folders hold no mimeapps.list, so no association; a PDF default in a system configuration
// directory counts as one.
TEST(Association, ExistingDefaultIsSeenAndKept) {
    TTempXdg x;
    EXPECT_FALSE(PdfAssociationExists(x.Folders));
    fs::create_directories(x.Folders.ConfigDirs[0]);
    std::ofstream(fs::path(x.Folders.ConfigDirs[0]) / "mimeapps.list")
        << "[Default Applications]\napplication/pdf=other-reader.desktop\n";
    EXPECT_TRUE(PdfAssociationExists(x.Folders));
    // Another type's default does not count.
    TTempXdg y;
    fs::create_directories(y.Folders.ConfigHome);
    std::ofstream(fs::path(y.Folders.ConfigHome) / "mimeapps.list") << "[Default Applications]\ntext/plain=a.desktop\n";
    EXPECT_FALSE(PdfAssociationExists(y.Folders));
}

// mimeapps.list already has another section and other defaults; registering must replace only the
// application/pdf default and keep the rest.
TEST(Association, RegisterWritesTheEntryAndTheDefault) {
    TTempXdg x;
    fs::create_directories(x.Folders.ConfigHome);
    std::ofstream(fs::path(x.Folders.ConfigHome) / "mimeapps.list")
        << "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
           "application/pdf=old.desktop\ntext/plain=editor.desktop\n";
    const std::string program = "/opt/Corvane Reader/PDFstub";
    RegisterPdfAssociation(x.Folders, program);
    EXPECT_TRUE(PdfAssociationExists(x.Folders));
    const std::string list = x.MimeApps();
    EXPECT_NE(list.find("application/pdf=corvane-pdf-reader.desktop\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("old.desktop"), std::string::npos);
    EXPECT_NE(list.find("image/png=viewer.desktop;"), std::string::npos);
    EXPECT_NE(list.find("text/plain=editor.desktop"), std::string::npos);
    const std::string desktop = x.Desktop();
    EXPECT_EQ(FirstExecArgument(ExecLine(desktop)), program);
    // The entry also holds a line ending in " %f /P", the print action passing the /P switch.
    EXPECT_NE(desktop.find(" %f /P\n"), std::string::npos); // the print action
    // Registering again changes nothing.
    RegisterPdfAssociation(x.Folders, program);
    // A second registration leaves mimeapps.list identical byte for byte.
    EXPECT_EQ(x.MimeApps(), list);

    const std::string entry = (fs::path(x.Folders.DataHome) / "applications" / kDesktopFileName).string();
    // The external checks run only where the tools are installed.
    if (ToolAvailable("desktop-file-validate")) {
        const auto validated = RunTool({"desktop-file-validate", entry}, true);
        EXPECT_EQ(validated.ExitCode, 0) << validated.Output;
    }
    if (ToolAvailable("xdg-mime")) {
        ::setenv("XDG_CONFIG_HOME", x.Folders.ConfigHome.c_str(), 1);
        ::setenv("XDG_DATA_HOME", x.Folders.DataHome.c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", x.Folders.ConfigDirs[0].c_str(), 1);
        // setenv changed this process's environment, which the xdg-mime child inherits, so it
        // answers from the temporary folders.
        EXPECT_EQ(RunTool({"xdg-mime", "query", "default", "application/pdf"}).Output, "corvane-pdf-reader.desktop\n");
    }
}

// A regular file stands where the applications folder must go, so writing the entry fails and the
// call must throw runtime_error.
TEST(Association, AFolderThatCannotBeWrittenThrows) {
    TTempXdg x;
    fs::create_directories(x.Root / "data");
    std::ofstream(x.Root / "data" / "applications") << "a file in the way";
    EXPECT_THROW(RegisterPdfAssociation(x.Folders, "/usr/bin/PDFstub"), std::runtime_error);
}
