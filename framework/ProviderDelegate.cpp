/*
 * Holds one provider's configuration and its schemas by kind, and supplies the default behaviour
 * of the provider operations. Construction parses the configuration, stores the given schemas,
 * fills the gaps with a default and only then checks the "init" section, since that check needs
 * the INIT schema in place. Later schema updates replace one entry and announce it through the
 * framework. By default, value writes and commands are refused, while refreshes and event
 * registrations do nothing.
 */
#include "framework/ProviderDelegate.h"

#include <stdexcept>

#include "framework/JsonParse.h"
#include "framework/QelException.h"
#include "framework/SharedValidator.h"

namespace Qel {

namespace {

[[noreturn]] void RefuseUnsupported(const std::string& path, const char* method) {
    throw ProviderException("Unsupported method by provider: " + path + " :: " + method, kProviderErrorCode);
}

}  // namespace

ProviderDelegate::ProviderDelegate(IFramework* framework, const SchemaTextMap& schemaTexts,
                                   const std::string& configuration)
    : framework_(framework), configDocument_(ParseJson(configuration)) {
    // Must come before the schema loop, because UpdateSchema calls the framework on success and on
    // a parse failure alike.
    if (framework_ == nullptr) throw ProviderException("Framework pointer is null", kProviderErrorCode);

    for (const auto& entry : schemaTexts) UpdateSchema(entry.first, entry.second);
    // Defaults go straight into the map, so unlike the supplied schemas they raise no event.
    for (const auto& kind : SchemaKindNames) {
        if (schemas_.find(kind.first) == schemas_.end()) schemas_[kind.first] = DefaultSchema;
    }

    // A configuration of any type but object or null fails here with the
    // JSON library's type error.
    if (!(configDocument_.is_object() && configDocument_.contains("init"))) {
        // A null configuration becomes {"init": {}} here, so the INIT schema is applied even when
        // nothing was configured.
        configDocument_["init"] = nlohmann::json::object();
    }

    try {
        ValidateJson(GetKindSchema(INIT), configDocument_["init"]);
    } catch (const std::invalid_argument& error) {
        throw JsonException("Failed to validate against JSON schema: Provider init for " +
                                framework_->GetInstanceName() + " : " + error.what(),
                            kJsonErrorCode);
    }
}

ProviderDelegate::~ProviderDelegate() = default;

void* ProviderDelegate::OnPassthrough(void*) { return nullptr; }

void ProviderDelegate::UpdateData(const std::string&) {}

void ProviderDelegate::SetValue(const std::string& path, const char*) { RefuseUnsupported(path, "SetValue"); }

void ProviderDelegate::SetValue(const std::string& path, const std::string&) {
    RefuseUnsupported(path, "SetValue");
}

void ProviderDelegate::SetValue(const std::string& path, double) { RefuseUnsupported(path, "SetValue"); }

void ProviderDelegate::SetValue(const std::string& path, int64_t) { RefuseUnsupported(path, "SetValue"); }

void ProviderDelegate::SetValue(const std::string& path, bool) { RefuseUnsupported(path, "SetValue"); }

std::string ProviderDelegate::ExecuteCommand(const std::string& path, const std::string&) {
    RefuseUnsupported(path, "ExecuteCommand");
}

void ProviderDelegate::RegisterForEvent(const std::string&) {}

void ProviderDelegate::UnregisterForEvent(const std::string&) {}

const nlohmann::json& ProviderDelegate::GetKindSchema(SchemaKindValue kind) const {
    // Static, so the returned reference stays valid; it serves kinds that have no entry in
    // schemas_.
    static const nlohmann::json kNoSchema;
    const auto found = schemas_.find(kind);
    return found == schemas_.end() ? kNoSchema : found->second;
}

// Parses into a local first, so a text that does not parse leaves the stored schema as it was and
// raises no event.
void ProviderDelegate::UpdateSchema(SchemaKindValue kind, const std::string& schemaText) {
    nlohmann::json schema;
    try {
        schema = ParseJson(schemaText);
    } catch (const nlohmann::json::exception& error) {
        const std::string instance = framework_->GetInstanceName();
        const std::string& kindName = SchemaKindNames.at(kind);
        throw InvalidArgumentException("Invalid schema  : " + kindName + " : when updating schema for provider " +
                                           instance + " : " + error.what(),
                                       kInvalidArgumentErrorCode);
    }
    schemas_[kind] = std::move(schema);

    const auto name = SchemaKindNames.find(kind);
    // The nested lists become objects: {"NamespaceChanged": {"ProviderSchemaChanged": {"instance":
    // ..., "schema_type": ...}}}. The schema is already stored by now, and a kind without a name
    // is announced as "NONE".
    const nlohmann::json event = {
        {"NamespaceChanged",
         {{"ProviderSchemaChanged",
           {{"instance", framework_->GetInstanceName()},
            {"schema_type", name == SchemaKindNames.end() ? std::string("NONE") : name->second}}}}}};
    framework_->RaiseEvent(event.dump(), 0);
}

}  // namespace Qel
