#pragma once

// windows.h for code that uses the module seam (ModulePlatform.h) beside
// the system's own calls. The seam's members carry the plain names that
// windows.h turns into macros for its A and W forms; those macros are taken
// back, so that the seam's members keep their names and a call of the
// system names its A or W form itself.
#include <windows.h>
#undef GetModuleHandleEx
#undef GetModuleFileName
#undef GetFileVersionInfoSize
#undef GetFileVersionInfo
#undef VerQueryValue
