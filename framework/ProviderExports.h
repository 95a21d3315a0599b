#pragma once

#include <cstdint>

class IProviderApi;

// The six entry points every plug-in exports by their plain names. They keep
// no state of their own and may be called at any time after load.
extern "C" {
__attribute__((visibility("default"))) IProviderApi* ProviderApiCreate();
__attribute__((visibility("default"))) void ProviderApiDestroy(IProviderApi* api);
__attribute__((visibility("default"))) int32_t ProviderApiRevision();
__attribute__((visibility("default"))) const char* GetDllProperties();
__attribute__((visibility("default"))) uint64_t GetDllVersion();
__attribute__((visibility("default"))) uint64_t GetDllBuildType();
}

// Types of the six entry points, as the host resolves them.
using ProviderApiCreateFn = IProviderApi* (*)();
using ProviderApiDestroyFn = void (*)(IProviderApi*);
using ProviderApiRevisionFn = int32_t (*)();
using GetDllPropertiesFn = const char* (*)();
using GetDllVersionFn = uint64_t (*)();
using GetDllBuildTypeFn = uint64_t (*)();
