#pragma once

// The one reader of platform-profile fields, shared by the driver's part of
// the profile and every firmware module's section. Every refusal is a
// ProfileError that names the field's path ("management.versions.sku",
// "clients[0].guid"); LoadProfile puts the profile's origin in front.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "simengine/SimFirmwareClient.h"

namespace Sim {

[[noreturn]] inline void RefuseField(const std::string& path, const std::string& reason) {
    throw ProfileError("field \"" + path + "\": " + reason);
}

// A non-negative integer up to `max` (a profile built in code holds signed
// integers, one parsed from text unsigned ones).
inline uint64_t ProfileUnsigned(const nlohmann::json& value, const std::string& path,
                                uint64_t max) {
    const bool fits = value.is_number_unsigned()
                          ? value.get<uint64_t>() <= max
                          : value.is_number_integer() && value.get<int64_t>() >= 0 &&
                                static_cast<uint64_t>(value.get<int64_t>()) <= max;
    if (!fits) RefuseField(path, "expected an unsigned integer up to " + std::to_string(max));
    return value.get<uint64_t>();
}

inline bool ProfileBool(const nlohmann::json& value, const std::string& path) {
    if (!value.is_boolean()) RefuseField(path, "expected a boolean");
    return value.get<bool>();
}

// An array of `minCount` to `maxCount` integers, each up to `maxValue`.
inline std::vector<uint64_t> ProfileIntegers(const nlohmann::json& value, const std::string& path,
                                             size_t minCount, size_t maxCount, uint64_t maxValue) {
    if (!value.is_array() || value.size() < minCount || value.size() > maxCount)
        RefuseField(path, maxCount == SIZE_MAX
                              ? std::string("expected an array")
                              : minCount == maxCount
                                    ? "expected an array of " + std::to_string(minCount) +
                                          " integers"
                                    : "expected an array of " + std::to_string(minCount) + " to " +
                                          std::to_string(maxCount) + " integers");
    std::vector<uint64_t> values;
    for (size_t i = 0; i < value.size(); ++i)
        values.push_back(ProfileUnsigned(value[i], path + "[" + std::to_string(i) + "]", maxValue));
    return values;
}

inline std::vector<uint8_t> ProfileBytes(const nlohmann::json& value, const std::string& path,
                                         size_t minCount, size_t maxCount) {
    const std::vector<uint64_t> values = ProfileIntegers(value, path, minCount, maxCount, 0xFF);
    return std::vector<uint8_t>(values.begin(), values.end());
}

// The members of one profile object. Each member is taken by one of the
// readers below; Done() refuses every member that none of them took.
class ProfileFields {
public:
    // `path` is the object's own path ("" for the profile itself).
    ProfileFields(const nlohmann::json& object, std::string path)
        : object_(object), path_(std::move(path)) {
        if (!object_.is_object()) RefuseField(path_, "expected an object");
    }

    std::string Path(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

    // The member itself, for a value read on its own; null if absent.
    const nlohmann::json* Member(const std::string& key) {
        taken_.insert(key);
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    // The members in the object's order, for objects keyed by name; the
    // caller takes each one it knows with Member().
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& [key, value] : object_.items()) keys.push_back(key);
        return keys;
    }

    uint64_t Unsigned(const std::string& key, uint64_t max, uint64_t fallback) {
        const nlohmann::json* v = Member(key);
        return v ? ProfileUnsigned(*v, Path(key), max) : fallback;
    }
    uint64_t Required(const std::string& key, uint64_t max) {
        const nlohmann::json* v = Member(key);
        if (!v) RefuseField(Path(key), "missing");
        return ProfileUnsigned(*v, Path(key), max);
    }
    bool Bool(const std::string& key, bool fallback) {
        const nlohmann::json* v = Member(key);
        return v ? ProfileBool(*v, Path(key)) : fallback;
    }
    // A text of at most `maxLength` bytes; empty if absent.
    std::string Text(const std::string& key, size_t maxLength) {
        const nlohmann::json* v = Member(key);
        if (!v) return {};
        if (!v->is_string() || v->get_ref<const std::string&>().size() > maxLength)
            RefuseField(Path(key),
                        "expected a text of at most " + std::to_string(maxLength) + " bytes");
        return v->get<std::string>();
    }
    // An array of `minCount` to `maxCount` bytes; `minCount` zeros if absent.
    std::vector<uint8_t> Bytes(const std::string& key, size_t minCount, size_t maxCount) {
        const nlohmann::json* v = Member(key);
        return v ? ProfileBytes(*v, Path(key), minCount, maxCount)
                 : std::vector<uint8_t>(minCount, 0);
    }
    // An array of `minCount` to `maxCount` integers up to `maxValue`; empty if absent.
    std::vector<uint64_t> Integers(const std::string& key, size_t minCount, size_t maxCount,
                                   uint64_t maxValue) {
        const nlohmann::json* v = Member(key);
        return v ? ProfileIntegers(*v, Path(key), minCount, maxCount, maxValue)
                 : std::vector<uint64_t>{};
    }

    void Done() const {
        for (const auto& [key, value] : object_.items())
            if (!taken_.count(key)) RefuseField(Path(key), "unknown field");
    }

private:
    const nlohmann::json& object_;
    std::string path_;
    std::set<std::string> taken_;
};

// Each element of an array of objects, read as ProfileFields and then Done().
template <typename Read>
void ForEachProfileEntry(const nlohmann::json& list, const std::string& path, Read read) {
    if (!list.is_array()) RefuseField(path, "expected an array");
    for (size_t i = 0; i < list.size(); ++i) {
        ProfileFields entry(list[i], path + "[" + std::to_string(i) + "]");
        read(entry, i);
        entry.Done();
    }
}

}  // namespace Sim
