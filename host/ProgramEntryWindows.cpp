#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "host/ProgramEntry.h"
#include "platform/WideText.h"

// Entered through wmain (linked with -municode): the C runtime splits the
// wide command line by its usual rules, and each argument is taken to UTF-8
// from there, so every character the user typed arrives. The standard
// streams are switched to binary mode: the program writes the plug-in's
// UTF-8 texts byte for byte, with line feeds as they are, as on Linux.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(PlatNarrowFromWide(argv[i], PlatUtf8CodePage()));
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return Qel::Host::ProgramMain(arguments);
}
