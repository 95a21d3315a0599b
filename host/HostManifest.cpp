/*
 * Reads a plug-in's manifest text and derives from it what the host needs to create a provider.
 * ReadManifest fetches the text in two calls; the other two functions each parse it again, reach
 * its body through the same checks, and take out either the single class name or a default node
 * text. Unusable manifests surface as ManifestError.
 */
#include "host/HostManifest.h"

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/JsonParse.h"

namespace Qel::Host {

namespace {

nlohmann::json ParseManifest(const std::string& manifestText) {
    try {
        return ParseJson(manifestText);
    } catch (const nlohmann::json::exception& error) {
        throw ManifestError(std::string("Manifest is not JSON: ") + error.what());
    }
}

const nlohmann::json& ManifestBody(const nlohmann::json& manifest) {
    // The contains() test must come before the lookup: operator[] on a const JSON object with a
    // missing key is undefined behaviour.
    if (!manifest.is_object() || !manifest.contains("body") || !manifest["body"].is_object()) {
        throw ManifestError("Manifest has no body object");
    }
    return manifest["body"];
}

}  // namespace

std::string ReadManifest(IProviderApi& api) {
    uint32_t size = 0;
    const MarshalStatus query = api.GetManifest(nullptr, &size);
    // A query without a buffer has to answer "too small" with a nonzero size; even a success
    // status is refused here.
    if (query != kMarshalBufferTooSmall || size == 0) {
        throw ManifestError("GetManifest answered a size query with status " + std::to_string(query) +
                            " and size " + std::to_string(size));
    }
    std::vector<char> buffer(size, '\0');
    const MarshalStatus copy = api.GetManifest(buffer.data(), &size);
    if (copy != kMarshalCopied) {
        throw ManifestError("GetManifest did not copy into a buffer of the size it asked for (status " +
                            std::to_string(copy) + ")");
    }
    // Ends the text at the first NUL, so the terminator is not part of it; the buffer size bounds
    // the scan if there is none.
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::string ManifestProviderClass(const std::string& manifestText) {
    const nlohmann::json manifest = ParseManifest(manifestText);
    // body refers into manifest, so manifest has to stay alive as a local while body is used.
    const nlohmann::json& body = ManifestBody(manifest);
    if (body.size() != 1) {
        throw ManifestError("Manifest body names " + std::to_string(body.size()) +
                            " provider classes; the host needs exactly one");
    }
    return body.begin().key();
}

std::string DefaultNodeConfiguration(const std::string& manifestText, const std::string& className) {
    const nlohmann::json manifest = ParseManifest(manifestText);
    const nlohmann::json& body = ManifestBody(manifest);
    // Starts from the defaults and replaces name and init one by one, so an attach entry with a
    // mistyped name still supplies its init. The class is never replaced.
    nlohmann::json node = {{"class", className}, {"name", className}, {"init", nlohmann::json::object()}};
    const auto entry = body.find(className);
    if (entry != body.end() && entry->is_object()) {
        const auto attach = entry->find("attach");
        // The emptiness test guards the access to element 0; later attach entries are ignored.
        if (attach != entry->end() && attach->is_array() && !attach->empty() && (*attach)[0].is_object()) {
            const nlohmann::json& first = (*attach)[0];
            const auto name = first.find("name");
            if (name != first.end() && name->is_string()) node["name"] = *name;
            const auto init = first.find("init");
            if (init != first.end() && init->is_object()) node["init"] = *init;
        }
    }
    return node.dump();
}

}  // namespace Qel::Host
