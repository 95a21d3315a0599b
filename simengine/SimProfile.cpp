// The platform profile: a JSON document that describes the simulated
// platform.
//
//   {
//     "driver": {
//       "version": [2, 4, 0, 1158],          four u16 version words
//       "interfaces": 1,                      present device interfaces
//       "statusWords": [0, 0, 0, 0, 0, 0],    the six status words
//       "driverWord": 1,
//       "requestLatencyMs": 0                 how long every device request takes
//     },                                      on the virtual clock
//     "clients": [                            the present firmware clients
//       {"guid": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C",
//        "protocolVersion": 1, "maxMessageLength": 4096}
//     ],
//     "<module section>": { ... }             one per firmware module
//   }
//
// Every member is optional (a missing driver member keeps its default, a
// missing module section leaves that module's clients without a handler), and
// every unknown or ill-typed member is refused. A profile file holds at most
// 1 MiB (kProfileFileLimitBytes, 1048576 bytes); a larger one is refused
// without being read past the limit. Each module's section, and
// the misbehaviour it can script (failures, replies cut to a length), is
// described at the top of the module's source in clients/.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include "framework/JsonParse.h"
#include "simengine/SimEngine.h"
#include "simengine/SimProfileFields.h"
#include "simengine/SimState.h"

namespace Sim {

namespace {

// A function-local static is built on the first call, so registrars in other source files, which
// run during static initialisation in no fixed order, never reach an unconstructed list.
std::vector<FirmwareModule>& Modules() {
    static std::vector<FirmwareModule> modules;
    return modules;
}

// A minute: far beyond every time-out of the engine link.
constexpr uint64_t kMaxRequestLatencyMs = 60000;

// Each absent member keeps what `config` already holds, because the current value is passed as the
// fallback. Ranges are checked before the narrowing casts: 16 interfaces are accepted, 17 refused.
void ApplyDriver(const nlohmann::json& driver, SimEngine::State::Configuration& config) {
    ProfileFields f(driver, "driver");
    // The presence test is needed because Integers() returns an empty vector for an absent member,
    // and the loop below would then read past its end. When present, exactly four words are
    // guaranteed.
    if (f.Member("version")) {
        const std::vector<uint64_t> words = f.Integers("version", 4, 4, 0xFFFF);
        for (size_t i = 0; i < 4; ++i) config.driverVersion[i] = static_cast<uint16_t>(words[i]);
    }
    config.interfaceCount = static_cast<uint32_t>(f.Unsigned("interfaces", 16, config.interfaceCount));
    if (f.Member("statusWords")) {
        const std::vector<uint64_t> words = f.Integers("statusWords", 6, 6, 0xFFFFFFFF);
        for (size_t i = 0; i < 6; ++i) config.statusWords[i] = static_cast<uint32_t>(words[i]);
    }
    config.driverWord = static_cast<uint32_t>(f.Unsigned("driverWord", 0xFFFFFFFF, config.driverWord));
    config.requestLatencyMs =
        f.Unsigned("requestLatencyMs", kMaxRequestLatencyMs, config.requestLatencyMs);
    // Has to come last: any key that no reader has asked for by now is refused as unknown.
    f.Done();
}

// The GUID and the message length are mandatory; the protocol version falls back to ClientConfig's
// own default. Unknown members are refused by ForEachProfileEntry, which calls Done() after this
// returns.
ClientConfig ParseClient(ProfileFields& f) {
    ClientConfig client;
    const nlohmann::json* guidText = f.Member("guid");
    if (!guidText) RefuseField(f.Path("guid"), "missing");
    // A value that is not a string is turned into nullopt first, so it gets the same refusal with
    // the field path as malformed text, instead of a JSON type error that lacks the path.
    auto guid = guidText->is_string() ? ParseGuid(guidText->get<std::string>()) : std::nullopt;
    if (!guid) RefuseField(f.Path("guid"), "expected a GUID text");
    client.guid = *guid;
    client.protocolVersion =
        static_cast<uint8_t>(f.Unsigned("protocolVersion", 0xFF, client.protocolVersion));
    client.maxMessageLength = static_cast<uint32_t>(f.Required("maxMessageLength", 0xFFFFFFFF));
    return client;
}

// Duplicates are found by comparing parsed GUIDs, so the same GUID written in braces or in another
// letter case still counts as listed twice.
void ApplyClients(const nlohmann::json& clients, SimEngine::State::Configuration& config) {
    ForEachProfileEntry(clients, "clients", [&](ProfileFields& f, size_t) {
        ClientConfig client = ParseClient(f);
        for (const auto& c : config.clients)
            if (c.guid == client.guid) RefuseField(f.Path("guid"), "client listed twice");
        config.clients.push_back(client);
    });
}

// The pointer goes into the Modules() vector, so a later registration may invalidate it; use it
// only while no module is being added.
const FirmwareModule* FindModule(const std::string& section) {
    for (const auto& m : Modules())
        if (m.section == section) return &m;
    return nullptr;
}

}  // namespace

// "driver" and "clients" are reserved because LoadProfile tests for them before it looks for a
// module, and a second module with the same section would never be found. A clash ends the
// process, since an exception leaving a static initialiser could not be caught either.
void RegisterFirmwareModule(FirmwareModule module) {
    if (module.section.empty() || module.section == "driver" || module.section == "clients" ||
        FindModule(module.section)) {
        std::fprintf(stderr, "simulated engine: firmware module section \"%s\" is taken\n",
                     module.section.c_str());
        std::abort();
    }
    Modules().push_back(std::move(module));
}

// Driver values come from the initialisers of Configuration, so the default profile follows any
// change made there.
nlohmann::json DefaultProfile() {
    SimEngine::State::Configuration defaults;
    nlohmann::json profile;
    profile["driver"] = {{"version", defaults.driverVersion},
                         {"interfaces", defaults.interfaceCount},
                         {"statusWords", defaults.statusWords},
                         {"driverWord", defaults.driverWord},
                         {"requestLatencyMs", defaults.requestLatencyMs}};
    nlohmann::json clients = nlohmann::json::array();
    std::vector<PlatGuid> listed;
    auto add = [&](const nlohmann::json& entry) {
        // Two modules may serve one client; the first listing stands.
        auto guid = entry.contains("guid") && entry["guid"].is_string()
                        ? ParseGuid(entry["guid"].get<std::string>())
                        : std::nullopt;
        // An entry without a readable GUID skips this test and is still appended, so that loading
        // the profile refuses it by its path rather than losing it silently.
        if (guid && std::find(listed.begin(), listed.end(), *guid) != listed.end()) return;
        if (guid) listed.push_back(*guid);
        clients.push_back(entry);
    };
    for (const auto& m : Modules()) {
        if (m.defaultClients.is_array())
            for (const auto& entry : m.defaultClients) add(entry);
        else if (m.defaultClients.is_object())
            add(m.defaultClients);
        // A module without a default section still gets an empty object: the key has to be present
        // for LoadProfile to run that module's install function.
        profile[m.section] = m.defaultSection.is_null() ? nlohmann::json::object()
                                                        : m.defaultSection;
    }
    profile["clients"] = clients;
    return profile;
}

void SimEngine::LoadProfile(const nlohmann::json& profile, const std::string& origin) {
    // Held across the installs as well. The mutex is recursive, so an install function can call
    // back into engine methods that lock it on this thread.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    if (!profile.is_object()) throw ProfileError(origin + ": the profile is not a JSON object");

    // Read into a fresh configuration and install the modules there; a
    // refusal puts the old one back and names the profile's origin.
    State::Configuration oldConfig = s.config;
    // The copied map shares the client objects, which keeps them alive past the clear() below and
    // lets a rollback bring back the same clients with the state they hold.
    auto oldHandlers = s.handlers;
    try {
        State::Configuration config;
        // Installs are postponed until every top-level key has been read, so they don't depend on
        // where a section falls in key order relative to "clients" or "driver".
        std::vector<std::pair<const FirmwareModule*, const nlohmann::json*>> sections;
        ProfileFields top(profile, "");
        for (const std::string& key : top.Keys()) {
            if (key == "driver") {
                ApplyDriver(*top.Member(key), config);
            } else if (key == "clients") {
                ApplyClients(*top.Member(key), config);
            } else if (const FirmwareModule* module = FindModule(key)) {
                sections.emplace_back(module, top.Member(key));
            }
        }
        // A key that matched no branch was never passed to Member(), so it is refused here, before
        // the engine's state has been touched.
        top.Done();
        // The new configuration is in place before any install runs. Clearing the handlers leaves
        // a module whose section is absent with none from the previous profile.
        s.config = config;
        s.handlers.clear();
        for (const auto& [module, section] : sections)
            if (module->install) module->install(*this, *section);
    } catch (const std::exception& e) {
        s.config = oldConfig;
        s.handlers = oldHandlers;
        // Every standard exception leaves as a ProfileError with the origin in front, for
        // instance: origin: field "driver.interfaces": expected an unsigned integer up to 16.
        throw ProfileError(origin + ": " + e.what());
    }
}

void LoadProfileFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ProfileError(path + ": cannot be read");
    // A device or pipe has no size to ask for first: read one byte past the
    // limit and no more.
    std::string text(static_cast<size_t>(kProfileFileLimitBytes) + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kProfileFileLimitBytes) {
        throw ProfileError(path + ": larger than the limit of " + std::to_string(kProfileFileLimitBytes) +
                           " bytes (1 MiB) of a profile file");
    }
    nlohmann::json profile;
    try {
        profile = Qel::ParseJson(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw ProfileError(path + ": not valid JSON: " + e.what());
    }
    Engine().LoadProfile(profile, path);
}

// Accepts the 36-character dashed form, bare or in braces, in either letter case; anything else
// gives nullopt.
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
        // This check also protects the stoul calls below, which would otherwise throw on
        // non-digits or accept a sign or leading blanks. The cast is needed because isxdigit is
        // undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
        hex.push_back(t[i]);
    }
    // Offsets count hex digits with the dashes already dropped, 32 in all. For
    // 12F80028-B4B7-4B2D-ACA8-46E0FF65814C, field(8, 4) is 0xB4B7 and field(16, 2) is 0xAC.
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
    // 32 digits, 4 dashes and the terminating zero. The result is upper case without braces, and
    // ParseGuid reads it back to the same GUID.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.data1), guid.data2, guid.data3, guid.data4[0],
                  guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                  guid.data4[6], guid.data4[7]);
    return text;
}

}  // namespace Sim
