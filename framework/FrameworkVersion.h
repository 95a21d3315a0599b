#pragma once

#include <cstdint>

namespace Qel {

// The revision of the provider API contract that ProviderApiRevision reports.
constexpr int32_t kProviderApiRevision = 4;

// The framework version 2.1.10100.37: as four 16-bit fields, most significant
// first (GetDllVersion), and as the text of "sdk_version".
constexpr uint64_t kFrameworkVersion = (uint64_t{2} << 48) | (uint64_t{1} << 32) |
                                       (uint64_t{10100} << 16) | uint64_t{37};
constexpr const char* kFrameworkVersionText = "2.1.10100.37";

// GetDllBuildType: always a release build.
constexpr uint64_t kDllBuildType = 0;

}  // namespace Qel
