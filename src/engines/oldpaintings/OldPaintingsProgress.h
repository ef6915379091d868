#pragma once
// The progress procedure the old-painting engines report through, between their
// parallel stages and on the calling thread: a percentage and the picture so far.
#include <functional>

#include "core/WorkerTeam.h"

using TOPProgress = std::function<void(int percent, const TOPImage& picture)>;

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
