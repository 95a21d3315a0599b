// A shared library that looks like a plug-in but lacks the GetDllBuildType
// entry point, for the loader's tests. Nothing calls these functions.

#include "framework/ProviderExports.h"

IProviderApi* ProviderApiCreate() { return nullptr; }
void ProviderApiDestroy(IProviderApi*) {}
int32_t ProviderApiRevision() { return 0; }
const char* GetDllProperties() { return ""; }
uint64_t GetDllVersion() { return 0; }
