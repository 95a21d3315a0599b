/*
 * Implements a provider whose state shows up in one JSON document, so that a caller can read back
 * what each call did. The constructor hands the schema texts to the base class, then fills the
 * document with starting values that fit the DATA schema. Refreshes, value writes, the Toggle
 * command and event registrations edit that document in place through GetDataDocument(). Commands
 * come in and are answered as JSON text, or end in an exception. Member names and types stand both
 * in the schemas and in the code, so the two must change together.
 */
#include "tests/test_provider/TestProvider.h"

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/JsonParse.h"
#include "framework/QelException.h"
#include "tests/test_provider/TestProviderNames.h"

namespace Qel::Testing {

namespace {

const char* const kSettingsPrefix = "Settings.";

// DATA closes Info and Settings to unlisted members, so a member added in the constructor needs an
// entry here too. LastRefreshPath and LastWrite are not required, because the document lacks them
// until the first refresh or accepted write.
const SchemaTextMap kSchemas = {
    {DATA, R"({
        "type": "object",
        "required": ["Info", "Settings"],
        "additionalProperties": false,
        "properties": {
            "Info": {
                "type": "object",
                "required": ["Name", "Refreshes", "Registered", "Features"],
                "additionalProperties": false,
                "properties": {
                    "Name": {"type": "string"},
                    "Refreshes": {"type": "integer", "minimum": 0},
                    "LastRefreshPath": {"type": "string"},
                    "Registered": {"type": "array", "items": {"type": "string"}},
                    "LastWrite": {
                        "type": "object",
                        "required": ["Path", "Form"],
                        "properties": {
                            "Path": {"type": "string"},
                            "Form": {"enum": ["text", "string", "double", "integer", "boolean"]}
                        }
                    },
                    "Features": {
                        "type": "array",
                        "items": {
                            "type": "object",
                            "required": ["FeatureName", "Enabled"],
                            "additionalProperties": false,
                            "properties": {
                                "FeatureName": {"type": "string"},
                                "Enabled": {"type": "boolean"}
                            }
                        }
                    }
                }
            },
            "Settings": {
                "type": "object",
                "additionalProperties": false,
                "properties": {
                    "Flag": {"type": "boolean"},
                    "Count": {"type": "integer"},
                    "Ratio": {"type": "number"},
                    "Label": {"type": "string", "maxLength": 16}
                }
            }
        }
    })"},
    {EVENT, R"({
        "type": "object",
        "properties": {
            "Info": {"type": "object", "properties": {"Changed": {"type": "object"}}},
            "Refreshed": {"type": "object"}
        }
    })"},
    {COMMAND, R"({
        "type": "object",
        "minProperties": 1,
        "maxProperties": 1,
        "additionalProperties": false,
        "properties": {
            "Echo": {
                "type": "object",
                "required": ["Text"],
                "additionalProperties": false,
                "properties": {"Text": {"type": "string"}}
            },
            "Toggle": {
                "type": "object",
                "required": ["Feature"],
                "additionalProperties": false,
                "properties": {"Feature": {"type": "string"}}
            },
            "Throw": {
                "enum": ["QelException", "FrameworkException", "InvalidArgumentException", "JsonException",
                         "ProviderException", "nlohmann::json::type_error", "std::out_of_range"]
            },
            "BadResult": {"type": "object"}
        }
    })"},
    {RESULT, R"({
        "type": "object",
        "required": ["success"],
        "additionalProperties": false,
        "properties": {
            "success": {"type": "boolean"},
            "error": {"type": "string"},
            "Text": {"type": "string"},
            "Enabled": {"type": "boolean"}
        }
    })"},
    {INIT, R"({
        "type": "object",
        "additionalProperties": false,
        "properties": {"Name": {"type": "string"}}
    })"},
};

// Does not return: every path throws. The names compared here must match the Throw enum of the
// COMMAND schema, or a listed name ends in the logic_error below.
[[noreturn]] void ThrowOnRequest(const std::string& className) {
    const std::string message = "Thrown on request: " + className;
    if (className == "QelException") throw QelException(message, kQelErrorCode);
    if (className == "FrameworkException") throw FrameworkException(message, kFrameworkErrorCode);
    if (className == "InvalidArgumentException") throw InvalidArgumentException(message, kInvalidArgumentErrorCode);
    if (className == "JsonException") throw JsonException(message, kJsonErrorCode);
    if (className == "ProviderException") throw ProviderException(message, kProviderErrorCode);
    if (className == "nlohmann::json::type_error") {
        // A string-keyed access on a number: the JSON library's own type error.
        const nlohmann::json number = 1;
        static_cast<void>(number.at("member"));
    }
    if (className == "std::out_of_range") {
        const std::vector<int> empty;
        // at() checks the index against size 0 and throws; operator[] would be undefined behaviour
        // here.
        static_cast<void>(empty.at(0));
    }
    // The COMMAND schema admits only the names above.
    throw std::logic_error("Throw: no exception named " + className);
}

}  // namespace

const SchemaTextMap& TestProvider::Schemas() { return kSchemas; }

TestProvider::TestProvider(IFramework* framework, const std::string& configuration)
    : ProviderDelegate(framework, kSchemas, configuration) {
    // value() falls back to the default only when Name is absent. It throws a type_error if init
    // is not an object.
    const nlohmann::json& init = GetConfig()["init"];
    // A brace list made up only of pairs that start with a string becomes a JSON object; Features
    // holds two objects instead, so it becomes an array. Registered calls array() because empty
    // braces would not give one.
    GetDataDocument() = {
        {"Info",
         {{"Name", init.value("Name", std::string(kTestProviderDefaultName))},
          {"Refreshes", 0},
          {"Registered", nlohmann::json::array()},
          {"Features",
           {{{"FeatureName", "Alpha"}, {"Enabled", true}}, {{"FeatureName", "Beta"}, {"Enabled", false}}}}}},
        {"Settings", {{"Flag", false}, {"Count", 0}, {"Ratio", 0.5}, {"Label", ""}}},
    };
}

void* TestProvider::OnPassthrough(void* request) { return request; }

// Counts each call whatever the path, which is recorded but does not narrow the refresh.
void TestProvider::UpdateData(const std::string& path) {
    nlohmann::json& info = GetDataDocument()["Info"];
    info["Refreshes"] = info["Refreshes"].get<int64_t>() + 1;
    info["LastRefreshPath"] = path;
}

// The value's C++ type decides the JSON type stored. For "Settings.Count" with the integer 5, the
// nine-character prefix is cut, "Count" is found, 5 is stored, and LastWrite becomes that path
// with the form "integer".
template <typename Value>
void TestProvider::WriteSetting(const std::string& path, const char* form, const Value& value) {
    nlohmann::json& settings = GetDataDocument()["Settings"];
    const std::string prefix = kSettingsPrefix;
    // A path shorter than the prefix compares unequal, so substr is not reached; "Settings." alone
    // leaves an empty member.
    const std::string member = path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : "";
    // The contains() test must come before the write, since operator[] would add an unknown member
    // to Settings.
    if (member.empty() || !settings.contains(member)) {
        // The qualified name bypasses virtual dispatch; a plain SetValue would come straight back
        // here and recurse without end.
        ProviderDelegate::SetValue(path, value);
        return;
    }
    settings[member] = value;
    GetDataDocument()["Info"]["LastWrite"] = {{"Path", path}, {"Form", form}};
}

// Without this overload a string literal would pick the bool one, as pointer to bool is a standard
// conversion and beats the one to std::string.
void TestProvider::SetValue(const std::string& path, const char* value) { WriteSetting(path, "text", value); }
void TestProvider::SetValue(const std::string& path, const std::string& value) {
    WriteSetting(path, "string", value);
}
void TestProvider::SetValue(const std::string& path, double value) { WriteSetting(path, "double", value); }
void TestProvider::SetValue(const std::string& path, int64_t value) { WriteSetting(path, "integer", value); }
void TestProvider::SetValue(const std::string& path, bool value) { WriteSetting(path, "boolean", value); }

std::string TestProvider::ExecuteCommand(const std::string& /*path*/, const std::string& command) {
    // The framework has checked the text against the COMMAND schema: one
    // member, naming one of the commands.
    const nlohmann::json request = ParseJson(command);
    // Needs a non-empty object, which minProperties 1 in the COMMAND schema demands.
    const std::string name = request.begin().key();
    const nlohmann::json& argument = request.begin().value();
    if (name == "Echo") {
        return nlohmann::json{{"success", true}, {"Text", argument["Text"]}}.dump();
    }
    if (name == "Toggle") {
        const std::string feature = argument["Feature"];
        // Iterates by reference so that the flip lands in the document, not in a copy.
        for (nlohmann::json& entry : GetDataDocument()["Info"]["Features"]) {
            if (entry["FeatureName"] == feature) {
                entry["Enabled"] = !entry["Enabled"].get<bool>();
                // Reads Enabled after the flip: the first Toggle of Beta, which starts false,
                // answers true.
                return nlohmann::json{{"success", true}, {"Enabled", entry["Enabled"]}}.dump();
            }
        }
        // An unknown feature is an ordinary answer, not an exception, and changes nothing.
        return nlohmann::json{{"success", false}, {"error", "Unknown feature: " + feature}}.dump();
    }
    if (name == "Throw") ThrowOnRequest(argument.get<std::string>());
    // Well-formed JSON, but success is a string where the RESULT schema wants a boolean.
    if (name == "BadResult") return R"({"success":"yes"})";
    throw std::logic_error("ExecuteCommand: no command named " + name);
}

// Registrations form a set, not a count: registering a name twice keeps one entry, and a single
// unregister removes it.
void TestProvider::RegisterForEvent(const std::string& eventName) {
    registered_.insert(eventName);
    PublishRegistrations();
}

void TestProvider::UnregisterForEvent(const std::string& eventName) {
    registered_.erase(eventName);
    PublishRegistrations();
}

// Replaces the whole array, in sorted order: registering Refreshed, then Info.Changed gives
// ["Info.Changed","Refreshed"]. An empty set gives an empty array, as the schema requires.
void TestProvider::PublishRegistrations() {
    GetDataDocument()["Info"]["Registered"] = registered_;
}

}  // namespace Qel::Testing
