#pragma once
// A worker team of a chosen size installed on the test's thread.
#include <memory>

#include "core/toolkit/Parallel.h"

struct WC4TeamOf {
  explicit WC4TeamOf(int size) {
    SetOPProcessorCountForTest(size + 2 < 4 ? 4 : size + 2);
    team = std::make_unique<TOPTeam>(DefaultWorkerCount() - size);
    SetOPProcessorCountForTest(0);
    U_WC4Base::CurrentTeam = team.get();
  }
  ~WC4TeamOf() { U_WC4Base::CurrentTeam = nullptr; }
  std::unique_ptr<TOPTeam> team;
};
