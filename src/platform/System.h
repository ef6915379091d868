#pragma once
// Operating-system facts the program asks for.

namespace plat {

// Usable processors: the set bits of the process affinity mask, else the logical count.
int ProcessorCount();

}  // namespace plat
