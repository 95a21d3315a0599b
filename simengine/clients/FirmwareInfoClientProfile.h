#pragma once

// Profile-reading helpers that the firmware-information and the Ledra Log
// client modules share: each refusal names the field path.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "simengine/SimFirmwareClient.h"

namespace Sim::FirmwareProfile {

[[noreturn]] inline void Refuse(const std::string& field, const std::string& reason) {
    throw ProfileError("field \"" + field + "\": " + reason);
}

// A non-negative integer up to `max` (a profile built in code holds signed
// integers, one parsed from text unsigned ones).
inline uint64_t Unsigned(const nlohmann::json& value, const std::string& field, uint64_t max) {
    const bool ok = value.is_number_unsigned() ||
                    (value.is_number_integer() && value.get<int64_t>() >= 0);
    if (!ok || value.get<uint64_t>() > max)
        Refuse(field, "expected an unsigned integer up to " + std::to_string(max));
    return value.get<uint64_t>();
}

// An array of at most `maxCount` bytes.
inline std::vector<uint8_t> Bytes(const nlohmann::json& value, const std::string& field,
                                  size_t maxCount) {
    if (!value.is_array() || value.size() > maxCount)
        Refuse(field, "expected an array of at most " + std::to_string(maxCount) + " bytes");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < value.size(); ++i)
        bytes.push_back(
            static_cast<uint8_t>(Unsigned(value[i], field + "[" + std::to_string(i) + "]", 0xFF)));
    return bytes;
}

// Calls `read(key, value)` for each member of the object at `field`; a member
// that `read` does not take (returns false for) is refused as unknown.
template <typename Read>
void ForEachMember(const nlohmann::json& object, const std::string& field, Read read) {
    if (!object.is_object()) Refuse(field, "expected an object");
    for (const auto& [key, value] : object.items())
        if (!read(key, value)) Refuse(field + "." + key, "unknown field");
}

}  // namespace Sim::FirmwareProfile
