#pragma once
// Custom brushes from files: PNG images, zip archives of them or of brush files,
// ".abr" and ".afbrushes" files.
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace plat {
class ZipReader;
}

// At most this many brushes come from one selection.
constexpr int kMaxBrushesPerLoad = 150;
// Tips are reduced to fit this size.
constexpr int kMaxBrushTipSize = 256;

bool IsBrushFileExt(const std::string& fileName);
bool ZipHasPngBrushes(const plat::ZipReader& zip);
// The archive holds no PNG brush but at least one brush file; false when unreadable.
bool ZipHasBrushFiles(const std::string& zipFileName);

// Where the loaders' one message goes (the main window shows it in a message box);
// none logs it.
using TBrushMessageSink = std::function<void(const std::string& text)>;
void SetBrushMessageSink(TBrushMessageSink sink);

// Appends the brushes of the files to brushList and returns how many were added.
// onProgress gets the count added so far and returns false to stop. A ".zip" that is
// not a readable archive raises plat::EZipError. Main thread.
int LoadBrushBitmaps(const std::vector<std::string>& fileNames, std::vector<gfx::Image>& brushList,
                     const std::function<bool(int)>& onProgress = {});
