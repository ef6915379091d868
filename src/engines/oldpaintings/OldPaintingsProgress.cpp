/*
 * Remembers the thread's current team and puts it back afterwards, so nested scopes unwind.
 */
#include "engines/oldpaintings/OldPaintingsProgress.h"

#include "core/toolkit/Parallel.h"

TOPTeamInstall::TOPTeamInstall(TOPTeam& team) : FPrevious(U_WC4Base::CurrentTeam) {
  U_WC4Base::CurrentTeam = &team;
}

TOPTeamInstall::~TOPTeamInstall() { U_WC4Base::CurrentTeam = FPrevious; }
