#include "host/HostFramework.h"

#include <nlohmann/json.hpp>

namespace Qel::Host {

std::string NodeInstanceName(const std::string& configuration, const std::string& fallback) {
    const nlohmann::json node = nlohmann::json::parse(configuration, nullptr, /*allow_exceptions=*/false);
    if (node.is_object()) {
        const auto name = node.find("name");
        if (name != node.end() && name->is_string()) return name->get<std::string>();
    }
    return fallback;
}

}  // namespace Qel::Host
