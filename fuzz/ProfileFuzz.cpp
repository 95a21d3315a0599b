/*
 * Stores the input in a temporary file, loads it as a platform profile and, if it is accepted,
 * runs every firmware operation over it. Resets before and after keep one input's profile from
 * reaching the next.
 */
#include "fuzz/ProfileFuzz.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/FirmwareOperations.h"
#include "simengine/SimEngine.h"

namespace Qel::Fuzz {

namespace {

// One file per process, rewritten for each input.
const std::string& ProfilePath() {
    // The process id keeps fuzz processes running in parallel from overwriting each other's file.
    static const std::string path = "/tmp/qel-fuzz-profile-" + std::to_string(getpid()) + ".json";
    return path;
}

}  // namespace

void RunProfile(const uint8_t* data, size_t size) {
    Sim::Reset();
    {
        std::ofstream out(ProfilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool loaded = false;
    try {
        Sim::LoadProfileFile(ProfilePath());
        // Skipped when loading throws, so a refused profile runs no operations.
        loaded = true;
    } catch (const Sim::ProfileError&) {
    }
    std::remove(ProfilePath().c_str());
    try {
        if (loaded)
            for (size_t i = 0; i < FirmwareOperationCount(); ++i) RunFirmwareOperation(i, nullptr);
    } catch (...) {
        Sim::Reset();
        throw;
    }
    Sim::Reset();
}

}  // namespace Qel::Fuzz
