#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/IFramework.h"
#include "framework/SchemaKind.h"

namespace Qel {

// The base class of every concrete provider. It holds the host's framework
// object, the provider's data document, its configuration and its schemas by
// kind; its virtual operations are the hooks through which ProviderBase
// reaches the provider, with defaults for what a provider leaves out. The
// order of the virtual operations is fixed.
class ProviderDelegate {
public:
    // Parses the configuration text, takes in and announces each supplied
    // schema (ascending kind order), gives kinds 1 to 5 that were not
    // supplied the DefaultSchema and checks the configuration's "init"
    // against the INIT schema. Throws:
    // - the JSON library's parse error for a configuration that is no JSON
    //   text, before anything else;
    // - ProviderException 50000 "Framework pointer is null";
    // - InvalidArgumentException 400 for a schema text that is no JSON;
    // - the JSON library's type error 305 for a configuration that is
    //   neither an object nor null;
    // - JsonException 600 "Failed to validate against JSON schema: Provider
    //   init for <instance> : <reason>" for an "init" the schema refuses.
    ProviderDelegate(IFramework* framework, const SchemaTextMap& schemaTexts, const std::string& configuration);

    virtual ~ProviderDelegate();

    // Receives what the host passes to IProvider::Passthrough and returns
    // the answer for the host. The default answers null.
    virtual void* OnPassthrough(void* request);

    // Refreshes the data document in place; `path` is the path the host read.
    virtual void UpdateData(const std::string& path);

    // Applies a value write to the live data document. The defaults refuse
    // with ProviderException 50000 "Unsupported method by provider: <path>
    // :: SetValue".
    virtual void SetValue(const std::string& path, const char* value);
    virtual void SetValue(const std::string& path, const std::string& value);
    virtual void SetValue(const std::string& path, double value);
    virtual void SetValue(const std::string& path, int64_t value);
    virtual void SetValue(const std::string& path, bool value);

    // Runs a command and returns the result text. The default refuses with
    // ProviderException 50000 "Unsupported method by provider: <path> ::
    // ExecuteCommand".
    virtual std::string ExecuteCommand(const std::string& path, const std::string& command);

    virtual void RegisterForEvent(const std::string& eventName);
    virtual void UnregisterForEvent(const std::string& eventName);

    // Parses `schemaText` into the kind's entry and raises the
    // schema-changed event for it. A text that is no JSON stores nothing and
    // throws InvalidArgumentException 400.
    void UpdateSchema(SchemaKindValue kind, const std::string& schemaText);

    IFramework* GetFramework() const { return framework_; }
    nlohmann::json& GetDataDocument() { return dataDocument_; }
    nlohmann::json& GetConfig() { return configDocument_; }

    // The kind's schema, or null for a kind without one. Asking adds no
    // entry, so a host asking for many kinds does not grow the schemas.
    const nlohmann::json& GetKindSchema(SchemaKindValue kind) const;

    // The schemas by kind: kinds 1 to 5 and any other kind supplied.
    const SchemaMap& GetSchemas() const { return schemas_; }

private:
    IFramework* framework_;
    nlohmann::json dataDocument_;
    nlohmann::json configDocument_;
    SchemaMap schemas_;
};

}  // namespace Qel
