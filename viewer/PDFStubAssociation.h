// The .pdf association on a freedesktop system: a desktop entry for the reader (open and
// print actions) and the default handler of application/pdf in mimeapps.list.
#pragma once

#include <string>
#include <vector>

namespace corvane::viewer {

// The XDG base folders, from the environment with the standard defaults.
struct TXdgFolders {
    std::string ConfigHome;              // $XDG_CONFIG_HOME, else ~/.config
    std::vector<std::string> ConfigDirs; // $XDG_CONFIG_DIRS, else /etc/xdg
    std::string DataHome;                // $XDG_DATA_HOME, else ~/.local/share
};
TXdgFolders XdgFoldersFromEnvironment();

// The desktop entry's file name (also its id in mimeapps.list).
inline constexpr const char* kDesktopFileName = "corvane-pdf-reader.desktop";

// True when some mimeapps.list of the config folders sets a default for application/pdf.
bool PdfAssociationExists(const TXdgFolders& folders);

// One argument of an Exec line, quoted by the Desktop Entry quoting rules (and escaped
// for the string value it sits in): "/opt/my app/PDFstub" -> "\"/opt/my app/PDFstub\"".
std::string ExecArgument(const std::string& argument);

// The desktop entry for programPath.
std::string DesktopEntryText(const std::string& programPath);

// Writes the desktop entry into DataHome/applications and makes it the default for
// application/pdf in ConfigHome/mimeapps.list (other lines kept); refreshes the desktop
// database when update-desktop-database is installed. Throws std::runtime_error when a file
// cannot be written.
void RegisterPdfAssociation(const TXdgFolders& folders, const std::string& programPath);

} // namespace corvane::viewer
