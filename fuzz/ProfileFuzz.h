#pragma once

#include <cstddef>
#include <cstdint>

namespace Qel::Fuzz {

// The input is a platform profile file. LoadProfileFile may refuse it with
// ProfileError only; a profile it takes is then served to every firmware
// operation, which must keep its promises over whatever the simulated
// clients answer.
void RunProfile(const uint8_t* data, size_t size);

}  // namespace Qel::Fuzz
