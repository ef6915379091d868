#pragma once
// The headless command-line render: --silent in out P1 P2 P3 P4 P5 code.
#include <string>
#include <vector>

// Arguments 1..n of the command line (the program name left out).
std::vector<std::string> CommandLineArguments(int argc, const char* const* argv);

// True when the arguments hold --silent, whatever the outcome; exitCode is then
// 0 on success and 1 on failure. Renders one picture with one effect, writes it
// and "silent_status.txt" beside it. Needs the application object to exist.
bool RunHeadlessRender(const std::vector<std::string>& args, int& exitCode);

// Whether the arguments hold --silent (any letter case).
bool HasSilentSwitch(const std::vector<std::string>& args);

// The size in bytes of the picture a --silent render reads; -1 when there is none.
long long SilentInputBytes(const std::vector<std::string>& args);
