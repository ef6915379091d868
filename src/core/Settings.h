#pragma once
// The user's preferences: name=value lines in "settings.txt" in the settings folder.
// Every failure falls back to defaults; nothing here raises. Safe from any thread.
#include <string>

// The value of the first entry named name (ASCII case-insensitive), else def.
std::string GetSetting(const std::string& name, const std::string& def);
// Replaces or appends name=value, or removes the entry when value is empty; then
// saves the file.
void SetSetting(const std::string& name, const std::string& value);

// Documents folder + "Marquevellin", or the program's folder in portable mode; decided
// on first use.
std::string GetSettingsFolder();
std::string GetSettingsFileName();

// Forgets the list, the loaded flag and the folder, as at program start (tests).
void ResetSettingsStore();
