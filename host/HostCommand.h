#pragma once

#include <optional>
#include <string>

#include "framework/IProvider.h"

namespace Qel::Host {

// One operation of qel-host on a provider, as the command line names it.
struct HostCommand {
    enum class Kind { Manifest, Data, Schema, Children, Properties, Exec, Set, Register };

    Kind kind = Kind::Manifest;
    std::string path;        // data, schema, children, exec, set
    SchemaKindValue schemaKind = 0;  // schema
    std::string commandText; // exec
    std::string value;       // set
    std::string eventName;   // register
};

// Runs the command on the provider and returns the operation's text; set and
// register return none. Manifest is no provider operation and is refused
// with std::logic_error. Exceptions of the provider pass unchanged.
std::optional<std::string> RunOnProvider(IProvider& provider, const HostCommand& command);

// Writes VALUE with the SetValue form its text takes: a JSON boolean the
// boolean form, a JSON integer that fits 64 signed bits the integer form,
// any other JSON number the double form, any other text (a JSON string
// included) the string form with the text unchanged.
void SetValueFromText(IProvider& provider, const std::string& path, const std::string& valueText);

// A schema kind given as a decimal 32-bit number or as one of the names
// DATA, EVENT, COMMAND, RESULT and INIT; none for anything else.
std::optional<SchemaKindValue> ParseSchemaKind(const std::string& text);

}  // namespace Qel::Host
