// The platform profile: a JSON document that describes the simulated
// platform.
//
//   {
//     "driver": {
//       "version": [2, 4, 0, 1158],          four u16 version words
//       "interfaces": 1,                      present device interfaces
//       "statusWords": [0, 0, 0, 0, 0, 0],    the six status words
//       "driverWord": 1
//     },
//     "clients": [                            the present firmware clients
//       {"guid": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C",
//        "protocolVersion": 1, "maxMessageLength": 4096}
//     ],
//     "<module section>": { ... }             one per firmware module
//   }
//
// Every member is optional (a missing driver member keeps its default, a
// missing module section leaves that module's clients without a handler), and
// every unknown or ill-typed member is refused.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "simengine/SimEngine.h"
#include "simengine/SimState.h"

namespace Sim {

namespace {

std::vector<FirmwareModule>& Modules() {
    static std::vector<FirmwareModule> modules;
    return modules;
}

[[noreturn]] void Refuse(const std::string& origin, const std::string& field,
                         const std::string& reason) {
    throw ProfileError(origin + ": field \"" + field + "\": " + reason);
}

template <typename T>
T Unsigned(const nlohmann::json& value, const std::string& origin, const std::string& field,
           uint64_t max) {
    bool fits = value.is_number_unsigned() ||
                (value.is_number_integer() && value.get<int64_t>() >= 0);
    if (!fits || value.get<uint64_t>() > max)
        Refuse(origin, field, "expected an unsigned integer up to " + std::to_string(max));
    return static_cast<T>(value.get<uint64_t>());
}

void CheckObject(const nlohmann::json& value, const std::string& origin,
                 const std::string& field) {
    if (!value.is_object()) Refuse(origin, field, "expected an object");
}

void ApplyDriver(const nlohmann::json& driver, SimEngine::State::Configuration& config,
                 const std::string& origin) {
    CheckObject(driver, origin, "driver");
    for (const auto& [key, value] : driver.items()) {
        std::string field = "driver." + key;
        if (key == "version") {
            if (!value.is_array() || value.size() != 4)
                Refuse(origin, field, "expected an array of four version words");
            for (size_t i = 0; i < 4; ++i)
                config.driverVersion[i] = Unsigned<uint16_t>(
                    value[i], origin, field + "[" + std::to_string(i) + "]", 0xFFFF);
        } else if (key == "interfaces") {
            config.interfaceCount = Unsigned<uint32_t>(value, origin, field, 16);
        } else if (key == "statusWords") {
            if (!value.is_array() || value.size() != 6)
                Refuse(origin, field, "expected an array of six status words");
            for (size_t i = 0; i < 6; ++i)
                config.statusWords[i] = Unsigned<uint32_t>(
                    value[i], origin, field + "[" + std::to_string(i) + "]", 0xFFFFFFFF);
        } else if (key == "driverWord") {
            config.driverWord = Unsigned<uint32_t>(value, origin, field, 0xFFFFFFFF);
        } else {
            Refuse(origin, field, "unknown field");
        }
    }
}

ClientConfig ParseClient(const nlohmann::json& entry, const std::string& origin,
                         const std::string& field) {
    CheckObject(entry, origin, field);
    ClientConfig client;
    bool haveGuid = false, haveLength = false;
    for (const auto& [key, value] : entry.items()) {
        std::string sub = field + "." + key;
        if (key == "guid") {
            auto guid = value.is_string() ? ParseGuid(value.get<std::string>()) : std::nullopt;
            if (!guid) Refuse(origin, sub, "expected a GUID text");
            client.guid = *guid;
            haveGuid = true;
        } else if (key == "protocolVersion") {
            client.protocolVersion = Unsigned<uint8_t>(value, origin, sub, 0xFF);
        } else if (key == "maxMessageLength") {
            client.maxMessageLength = Unsigned<uint32_t>(value, origin, sub, 0xFFFFFFFF);
            haveLength = true;
        } else {
            Refuse(origin, sub, "unknown field");
        }
    }
    if (!haveGuid) Refuse(origin, field + ".guid", "missing");
    if (!haveLength) Refuse(origin, field + ".maxMessageLength", "missing");
    return client;
}

void ApplyClients(const nlohmann::json& clients, SimEngine::State::Configuration& config,
                  const std::string& origin) {
    if (!clients.is_array()) Refuse(origin, "clients", "expected an array");
    for (size_t i = 0; i < clients.size(); ++i) {
        std::string field = "clients[" + std::to_string(i) + "]";
        ClientConfig client = ParseClient(clients[i], origin, field);
        for (const auto& c : config.clients)
            if (c.guid == client.guid) Refuse(origin, field + ".guid", "client listed twice");
        config.clients.push_back(client);
    }
}

const FirmwareModule* FindModule(const std::string& section) {
    for (const auto& m : Modules())
        if (m.section == section) return &m;
    return nullptr;
}

}  // namespace

void RegisterFirmwareModule(FirmwareModule module) {
    if (module.section.empty() || module.section == "driver" || module.section == "clients" ||
        FindModule(module.section)) {
        std::fprintf(stderr, "simulated engine: firmware module section \"%s\" is taken\n",
                     module.section.c_str());
        std::abort();
    }
    Modules().push_back(std::move(module));
}

nlohmann::json DefaultProfile() {
    SimEngine::State::Configuration defaults;
    nlohmann::json profile;
    profile["driver"] = {{"version", defaults.driverVersion},
                         {"interfaces", defaults.interfaceCount},
                         {"statusWords", defaults.statusWords},
                         {"driverWord", defaults.driverWord}};
    nlohmann::json clients = nlohmann::json::array();
    std::vector<PlatGuid> listed;
    auto add = [&](const nlohmann::json& entry) {
        // Two modules may serve one client; the first listing stands.
        auto guid = entry.contains("guid") && entry["guid"].is_string()
                        ? ParseGuid(entry["guid"].get<std::string>())
                        : std::nullopt;
        if (guid && std::find(listed.begin(), listed.end(), *guid) != listed.end()) return;
        if (guid) listed.push_back(*guid);
        clients.push_back(entry);
    };
    for (const auto& m : Modules()) {
        if (m.defaultClients.is_array())
            for (const auto& entry : m.defaultClients) add(entry);
        else if (m.defaultClients.is_object())
            add(m.defaultClients);
        profile[m.section] = m.defaultSection.is_null() ? nlohmann::json::object()
                                                        : m.defaultSection;
    }
    profile["clients"] = clients;
    return profile;
}

void SimEngine::LoadProfile(const nlohmann::json& profile, const std::string& origin) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    if (!profile.is_object()) throw ProfileError(origin + ": the profile is not a JSON object");

    State::Configuration config;
    std::vector<std::pair<const FirmwareModule*, const nlohmann::json*>> sections;
    for (const auto& [key, value] : profile.items()) {
        if (key == "driver") {
            ApplyDriver(value, config, origin);
        } else if (key == "clients") {
            ApplyClients(value, config, origin);
        } else if (const FirmwareModule* module = FindModule(key)) {
            sections.emplace_back(module, &value);
        } else {
            Refuse(origin, key, "unknown field");
        }
    }

    // Install into a fresh configuration; a refusal puts the old one back.
    State::Configuration oldConfig = s.config;
    auto oldHandlers = s.handlers;
    s.config = config;
    s.handlers.clear();
    try {
        for (const auto& [module, section] : sections)
            if (module->install) module->install(*this, *section);
    } catch (const ProfileError& e) {
        s.config = oldConfig;
        s.handlers = oldHandlers;
        throw ProfileError(origin + ": " + e.what());
    } catch (const std::exception& e) {
        s.config = oldConfig;
        s.handlers = oldHandlers;
        throw ProfileError(origin + ": " + e.what());
    }
}

void LoadProfileFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ProfileError(path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json profile;
    try {
        profile = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error& e) {
        throw ProfileError(path + ": not valid JSON: " + e.what());
    }
    Engine().LoadProfile(profile, path);
}

std::optional<PlatGuid> ParseGuid(const std::string& text) {
    std::string t = text;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return std::nullopt;
    static const size_t dashes[] = {8, 13, 18, 23};
    std::string hex;
    for (size_t i = 0; i < t.size(); ++i) {
        if (std::find(std::begin(dashes), std::end(dashes), i) != std::end(dashes)) {
            if (t[i] != '-') return std::nullopt;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
        hex.push_back(t[i]);
    }
    auto field = [&](size_t at, size_t digits) {
        return static_cast<uint32_t>(std::stoul(hex.substr(at, digits), nullptr, 16));
    };
    PlatGuid guid;
    guid.data1 = field(0, 8);
    guid.data2 = static_cast<uint16_t>(field(8, 4));
    guid.data3 = static_cast<uint16_t>(field(12, 4));
    for (size_t i = 0; i < 8; ++i) guid.data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
    return guid;
}

std::string GuidText(const PlatGuid& guid) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.data1), guid.data2, guid.data3, guid.data4[0],
                  guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                  guid.data4[6], guid.data4[7]);
    return text;
}

}  // namespace Sim
