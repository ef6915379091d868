#pragma once
// Folders of the developer dumps. Each kind of dump has its own folder, empty (the
// default) when nothing is written. Safe from any thread.
#include <cstddef>
#include <string>

enum class TDiagDump {
  Effects,    // the effects' diagnostic files ("--diag": beside the headless output)
  Vectorize,  // the vectorizer's stage pictures and timings ("-vectsvg", ninth argument)
  Angular,    // the angular segmentation's planes ("--diag": beside the headless output)
  Toolkit,    // the raster toolkit's named arrays (nothing sets it)
};

void SetDiagFolder(TDiagDump kind, const std::string& folder);
std::string DiagFolder(TDiagDump kind);
bool DiagOn(TDiagDump kind);
// The path of name inside the kind's folder, the folder made when missing; empty when
// the kind writes nothing.
std::string DiagPath(TDiagDump kind, const std::string& name);
// Writes bytes to DiagPath(kind, name); nothing when the kind is off. Raises
// plat::EInOutError when the file cannot be written.
void WriteDiagFile(TDiagDump kind, const std::string& name, const std::string& bytes);
void WriteDiagFile(TDiagDump kind, const std::string& name, const void* data, size_t size);
