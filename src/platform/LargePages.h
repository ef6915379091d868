#pragma once
#include <string>

namespace plat {

// Where the system gives transparent huge pages only to memory that asks for them, runs
// the program again with the C library's allocator asking for them (it reads that
// setting only when a process starts): the large planes the effects read at random
// places then cost far fewer address-translation misses. Returns when the program goes
// on in this process: the setting is there already, was refused, is not needed, or the
// program could not be run again.
void RequestLargePageHeap(char** argv);

// The allocator settings to run again with, given the present ones (null: none) and the
// system's huge-page mode line ("always [madvise] never"); empty: do not run again.
std::string LargePageTunables(const char* present, const char* mode);

}  // namespace plat
