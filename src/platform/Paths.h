#pragma once
// Folders the program uses, without trailing separator. Tests replace the documents
// and program folders through the overrides so that nothing touches the user's files.
#include <string>

namespace plat {

// The user's documents folder (Qt's documents location).
std::string DocumentsFolder();
// The per-user local application data folder (Qt's application-local data location).
std::string LocalAppDataFolder();
// The folder of the program's own executable.
std::string ProgramFolder();

// An empty path removes the override.
void SetDocumentsFolderOverride(const std::string& folder);
void SetProgramFolderOverride(const std::string& folder);

// Creates the empty file probeName in folder and deletes it again; true when both
// steps succeed.
bool IsFolderWritable(const std::string& folder, const std::string& probeName);

// folder + "/" + name (no doubled separator).
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace plat
