#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/PlatformTypes.h"

// How a firmware client plugs into the simulated engine.
//
// A client answers one request message with one reply message and keeps the
// state its commands change. A firmware module owns one section of the
// platform profile: it checks that section (refusing unknown fields) and
// installs its clients into the engine. Modules register themselves once,
// at load of the simulated-engine library.

// Default visibility: the host, the plug-ins and this library share these
// types (and catch ProfileError by type) across library boundaries.
#pragma GCC visibility push(default)

namespace Sim {

class SimEngine;

class FirmwareClient {
public:
    virtual ~FirmwareClient() = default;
    // One request in, one reply out. The driver hands the reply to the next
    // read of the connection (cut or refused by the read's size as a real
    // driver would).
    virtual std::vector<uint8_t> HandleRequest(const std::vector<uint8_t>& request) = 0;
};

// Thrown for a platform profile that cannot be used; the message names the
// file and the offending field.
struct ProfileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FirmwareModule {
    // The profile member this module owns, e.g. "platformId".
    std::string section;
    // This module's part of the built-in default profile: a plausible, fully
    // featured platform.
    nlohmann::json defaultSection;
    // Entries this module adds to the default profile's "clients" list (the
    // present clients with their GUID, protocol version and message length).
    nlohmann::json defaultClients;
    // Checks `section` and installs the module's clients into `engine`.
    // Unknown or ill-typed fields throw ProfileError naming the field path
    // (for instance "platformId.refurbishCounter").
    std::function<void(SimEngine& engine, const nlohmann::json& section)> install;
};

// What a module may do with the engine while installing: attach the handler
// of one client GUID. Whether that client is present, and with which protocol
// version and message length, is the profile's "clients" list.
void AttachClient(SimEngine& engine, const PlatGuid& clientGuid,
                  std::shared_ptr<FirmwareClient> client);

// Adds a module; called from a static registrar in the module's own file.
void RegisterFirmwareModule(FirmwareModule module);

}  // namespace Sim

#pragma GCC visibility pop
