#pragma once
// Qt's own texts (the buttons and labels of stock message boxes, input boxes and file
// dialogs) in the interface language, from the translations Qt installs.
#include <string>

// Replaces the Qt translation installed before; "en" or a language without one removes it.
// True when a translation is installed.
bool InstallQtTranslations(const std::string& code);
