/*
 * Carries a command-line operation over to the provider interface. RunOnProvider picks the
 * provider call by the command's kind and hands back its text, passing writes to SetValueFromText,
 * which chooses the SetValue overload from the parsed type of the text. ParseSchemaKind separately
 * turns a name or number into a schema kind.
 */
#include "host/HostCommand.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/JsonParse.h"
#include "framework/SchemaKind.h"

namespace Qel::Host {

std::optional<std::string> RunOnProvider(IProvider& provider, const HostCommand& command) {
    switch (command.kind) {
        case HostCommand::Kind::Data:
            return provider.GetData(command.path);
        case HostCommand::Kind::Schema:
            return provider.GetSchema(command.path, command.schemaKind);
        case HostCommand::Kind::Children:
            return provider.GetChildren(command.path);
        case HostCommand::Kind::Properties:
            return provider.GetProperties();
        case HostCommand::Kind::Exec:
            return provider.ExecuteCommand(command.path, command.commandText);
        case HostCommand::Kind::Set:
            SetValueFromText(provider, command.path, command.value);
            return std::nullopt;
        case HostCommand::Kind::Register:
            provider.RegisterForEvent(command.eventName);
            return std::nullopt;
        case HostCommand::Kind::Manifest:
            break;
    }
    // The switch has no default, so a kind value outside the enumeration ends up here as well as
    // Manifest.
    throw std::logic_error("The manifest is read from the provider API object, not from a provider");
}

void SetValueFromText(IProvider& provider, const std::string& path, const std::string& valueText) {
    // Stays null when parsing fails; null matches none of the type tests below, so such a text
    // falls through to the string form.
    nlohmann::json value;
    try {
        value = ParseJson(valueText);
    } catch (const nlohmann::json::parse_error&) {
        // Not a JSON value: the string form below.
    }
    if (value.is_boolean()) {
        provider.SetValue(path, value.get<bool>());
    } else if (value.is_number_integer() &&
               (!value.is_number_unsigned() ||
                value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
        // is_number_integer() also holds for unsigned values, which may exceed int64_t:
        // 9223372036854775807 is written here, while 9223372036854775808 goes on to the double
        // form.
        provider.SetValue(path, value.get<int64_t>());
    } else if (value.is_number()) {
        provider.SetValue(path, value.get<double>());
    } else {
        provider.SetValue(path, valueText);
    }
}

std::optional<SchemaKindValue> ParseSchemaKind(const std::string& text) {
    // The match is case-sensitive: "data" matches no name and is then refused as a number.
    static const std::pair<const char*, SchemaKindValue> kNames[] = {
        {"DATA", DATA}, {"EVENT", EVENT}, {"COMMAND", COMMAND}, {"RESULT", RESULT}, {"INIT", INIT}};
    for (const auto& [name, kind] : kNames) {
        if (text == name) return kind;
    }
    // Index of the first digit: 1 for "-5", 0 for "5". An empty text and a lone "-" both leave it
    // equal to the size, so they are refused.
    const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return std::nullopt;
    }
    // strtoll reports overflow through errno but does not clear it on success, so an older error
    // would otherwise refuse a good number.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || number < std::numeric_limits<SchemaKindValue>::min() ||
        number > std::numeric_limits<SchemaKindValue>::max()) {
        return std::nullopt;
    }
    return static_cast<SchemaKindValue>(number);
}

}  // namespace Qel::Host
