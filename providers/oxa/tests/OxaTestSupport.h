#pragma once

// A small fixture for the brand-identity tests: the simulated engine with the
// default, fully featured platform (or that platform with a few facts
// changed), and the traffic it records, as (client entry, request bytes) in
// the order the requests were written.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"

namespace OxaTest {

using Bytes = std::vector<uint8_t>;

// One request as the engine received it.
struct Request {
    int entry;  // the client's table entry, -1 for a GUID outside the table
    Bytes bytes;
    bool operator==(const Request& other) const {
        return entry == other.entry && bytes == other.bytes;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Request& r) {
    out << "entry " << r.entry << ":";
    static const char* digits = "0123456789abcdef";
    for (uint8_t b : r.bytes) out << ' ' << digits[b >> 4] << digits[b & 15];
    return out;
}

inline Sim::SimEngine& sim() { return Sim::Engine(); }

// The default platform with `patch` merged into it (RFC 7386: a null member
// removes what it names).
inline void LoadPlatform(const nlohmann::json& patch = nlohmann::json::object()) {
    nlohmann::json profile = Sim::DefaultProfile();
    profile.merge_patch(patch);
    sim().LoadProfile(profile, "brand-identity test platform");
    sim().ClearRecord();
}

// The default platform with the member at `pointer` replaced by `value` as
// a whole (a null value removes it).
inline void LoadPlatformReplacing(const std::string& pointer, const nlohmann::json& value) {
    nlohmann::json profile = Sim::DefaultProfile();
    const nlohmann::json::json_pointer at(pointer);
    if (value.is_null())
        profile[at.parent_pointer()].erase(at.back());
    else
        profile[at] = value;
    sim().LoadProfile(profile, "brand-identity test platform");
    sim().ClearRecord();
}

// Every request written to a firmware client since the record was cleared.
inline std::vector<Request> Traffic() {
    std::vector<Request> out;
    for (const auto& call : sim().Calls(Sim::CallKind::Write)) {
        int entry = -1;
        for (uint32_t i = 0; i < ENG_CLIENT_TABLE_SIZE; ++i)
            if (EngClientGuidTable[i] == call.client) entry = static_cast<int>(i);
        out.push_back({entry, call.bytes});
    }
    return out;
}

// The requests, spelled out byte by byte (not built with the code under
// test).
inline Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Request ItemSize(int entry, uint32_t item) {
    return {entry, Join({{0x0A, 0x07, 0x00, 0x00}, Le32(item), {0x00}})};
}
inline Request ItemRead(int entry, uint32_t item, uint32_t size) {
    return {entry, Join({{0x0A, 0x0A, 0x00, 0x00}, Le32(item), Le32(0), Le32(size), {0x00}})};
}
inline Request Rule(uint32_t rule) { return {5, Join({{0x03, 0x02, 0x00, 0x00}, Le32(rule)})}; }
inline Request Management(uint16_t code) {
    return {0, Join({{0x01, 0x01, 0x00, 0x00}, Le32(0x04000000u | code), Le32(0)})};
}
inline Request PlatformId(uint8_t command) {
    Bytes r(1036, 0);
    r[1] = command;
    return {19, r};
}
inline Request LedraState() { return {20, {0x0B, 0x00, 0x00, 0x00}}; }

// The five brand items in the order they are read, with their widths.
inline const std::vector<std::pair<uint32_t, uint32_t>>& BrandItems() {
    static const std::vector<std::pair<uint32_t, uint32_t>> items = {
        {0x10020600, 4}, {0x10025100, 4}, {0x10025200, 8}, {0x10025600, 8}, {0x10025700, 8}};
    return items;
}

// The size and read requests of the first `count` brand items, over `entry`.
inline std::vector<Request> BrandItemTraffic(size_t count, int entry = 5) {
    std::vector<Request> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(ItemSize(entry, BrandItems()[i].first));
        out.push_back(ItemRead(entry, BrandItems()[i].first, BrandItems()[i].second));
    }
    return out;
}

inline std::vector<Request> RuleTraffic() { return {Rule(0), Rule(28), Rule(33), Rule(32)}; }

class OxaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Reset();
        LoadPlatform();
    }
    void TearDown() override { Sim::Reset(); }
};

// Names each case of a table after its `name`.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

}  // namespace OxaTest
