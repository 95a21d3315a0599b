/*
 * Picks the name of the created instance from the node's configuration text, without ever failing
 * on malformed JSON.
 */
#include "host/HostFramework.h"

#include <nlohmann/json.hpp>

#include "framework/JsonParse.h"

namespace Qel::Host {

std::string NodeInstanceName(const std::string& configuration, const std::string& fallback) {
    nlohmann::json node;
    try {
        node = ParseJson(configuration);
    } catch (const nlohmann::json::parse_error&) {
        return fallback;  // the provider refuses the text itself
    }
    if (node.is_object()) {
        const auto name = node.find("name");
        // An empty string counts as a name; only a missing or non-string member leads to the
        // fallback.
        if (name != node.end() && name->is_string()) return name->get<std::string>();
    }
    return fallback;
}

}  // namespace Qel::Host
