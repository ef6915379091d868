#pragma once
// HEIC and HEIF photos through libheif, loaded at run time (never linked): beside the
// program, in the add-on folder, or the system's own library.
#include <string>

#include "platform/gfx/Image.h"

bool HeifSupported();
// 0 absent, 1 beside the program or the system's library, 2 in the add-on folder.
int HeifLibraryLocation();
// The add-on folder, with a trailing slash.
std::string HeifAddOnFolder();
bool HeifAddOnNeeded(const std::string& fileName);
bool LoadHeifLibrary();
void UnloadHeifLibrary();
// Converted to sRGB when the file carries a colour profile; empty on any failure.
gfx::Image DecodeHeifFile(const std::string& fileName);
// Unloads the library and deletes the add-on folder; a library beside the program or
// the system's stays.
bool RemoveHeifAddOn();

// Tests: the folders searched instead of the program's and the system's.
void SetHeifSearchFoldersForTests(const std::string& programFolder, const std::string& addOnFolder,
                                  const std::string& systemFolder);
void ResetHeifSearchFoldersForTests();
