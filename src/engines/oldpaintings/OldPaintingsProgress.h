#pragma once
// The progress procedure the old-painting engines report through, between their
// parallel stages and on the calling thread: a percentage and the picture so far.
#include <functional>

#include "core/WorkerTeam.h"

using TOPProgress = std::function<void(int percent, const TOPImage& picture)>;

// Whether a progress report made next would look at its picture. An engine whose picture
// is still being drawn on other threads may report without waiting for them after a no:
// the report that follows it leaves the picture alone.
using TOPPictureWanted = std::function<bool()>;

// Installs team as the calling thread's current team for the scope (the shared image
// routines run their rows on it).
class TOPTeamInstall {
 public:
  explicit TOPTeamInstall(TOPTeam& team);
  ~TOPTeamInstall();
  TOPTeamInstall(const TOPTeamInstall&) = delete;
  TOPTeamInstall& operator=(const TOPTeamInstall&) = delete;

 private:
  TOPTeam* FPrevious;
};
