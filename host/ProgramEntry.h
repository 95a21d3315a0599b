#pragma once

#include <string>
#include <vector>

namespace Qel::Host {

// The program itself, called by the system's entry point with the command
// line's arguments as UTF-8 text, the program's name first. Returns the
// program's exit code. Linux passes the arguments as it received them;
// Windows reads its command line as wide text (ProgramEntryWindows.cpp), so
// no argument is bound to the ANSI code page.
int ProgramMain(const std::vector<std::string>& arguments);

}  // namespace Qel::Host
