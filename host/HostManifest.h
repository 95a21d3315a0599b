#pragma once

#include <stdexcept>
#include <string>

#include "framework/IProviderApi.h"

namespace Qel::Host {

// A manifest that the host cannot use: GetManifest misbehaves, the text is no
// JSON, or its body does not name exactly one provider class.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The API object's manifest text, read the host's way: a size query with no
// buffer, then a copy into a buffer of the size it asked for.
std::string ReadManifest(IProviderApi& api);

// The class name of the one provider that the manifest's body names (its only
// member). Throws ManifestError otherwise.
std::string ManifestProviderClass(const std::string& manifestText);

// A namespace node text for a provider of `className` when the caller gives
// none: the class, the name and "init" of the class's first attach entry
// (its name falls back to the class name, its init to an empty object).
std::string DefaultNodeConfiguration(const std::string& manifestText, const std::string& className);

}  // namespace Qel::Host
