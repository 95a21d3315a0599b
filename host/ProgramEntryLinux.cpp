#include "host/ProgramEntry.h"

int main(int argc, char** argv) { return Qel::Host::ProgramMain(std::vector<std::string>(argv, argv + argc)); }
