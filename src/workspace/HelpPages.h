#pragma once
// The help pages linked into the program and the maker's web pages.
#include <string>
#include <string_view>

// The zip archive of the help pages ("index.html" at its top).
std::string_view EmbeddedHelpArchive();
// The folder "Help" inside the settings folder.
std::string HelpFolder();

// Extracts every entry of archive into folder (sub-folders made, files replaced) and
// returns the path of its "index.html"; empty when the archive cannot be read, an entry
// cannot be written or there is no index page. Entries that would land outside folder
// are skipped.
std::string UnpackHelpPages(std::string_view archive, const std::string& folder);

// The address to open for the help: the unpacked index page as a file URL, else the
// online help page.
std::string HelpPageUrl(std::string_view archive, const std::string& folder);

// The maker's pages: settings with these defaults.
std::string OnlineHelpUrl();  // "helpurl"
std::string AboutPageUrl();   // "aboutpageurl"
std::string DonationUrl();    // "donateurl"
