/*
 * Gives the host C-linkage entry points that create and delete the ProviderApi object and report
 * its revision, library properties, version and build type.
 */
#include "framework/ProviderExports.h"

#include "framework/FrameworkVersion.h"
#include "framework/ModuleProperties.h"
#include "framework/ProviderApi.h"
#include "framework/ProviderRegistry.h"

// Nothing here catches: exceptions reach the host.

IProviderApi* ProviderApiCreate() { return new Qel::ProviderApi(Qel::PluginManifest(), &Qel::PluginRegistry()); }

// Pairs with the new in ProviderApiCreate; null does nothing.
void ProviderApiDestroy(IProviderApi* api) { delete api; }

int32_t ProviderApiRevision() { return Qel::kProviderApiRevision; }

const char* GetDllProperties() { return Qel::LibraryPropertiesText(); }

uint64_t GetDllVersion() { return Qel::kFrameworkVersion; }

uint64_t GetDllBuildType() { return Qel::kDllBuildType; }
