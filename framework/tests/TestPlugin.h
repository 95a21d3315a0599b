#pragma once

// The plug-in side of the framework's in-process export tests: the manifest
// and the registry that the exports serve.

#include <atomic>
#include <string>

namespace Qel::Testing {

// The class name the test registry holds.
extern const char* const kTestProviderClass;

// How often the registered factory has been called.
extern std::atomic<int> testFactoryCalls;

}  // namespace Qel::Testing
