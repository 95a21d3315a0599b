#include "framework/ProviderBase.h"

#include <sstream>
#include <stdexcept>
#include <utility>

#include "framework/JsonParse.h"
#include "framework/JsonValidator.h"
#include "framework/MarshalString.h"
#include "framework/ModuleProperties.h"
#include "framework/QelException.h"
#include "framework/SchemaValidator.h"
#include "framework/SharedValidator.h"

namespace Qel {

namespace {

using nlohmann::json;
using Lock = std::lock_guard<std::mutex>;

[[noreturn]] void ThrowInvalidPath(const std::string& path) {
    throw InvalidArgumentException("Invalid path: " + path, kInvalidArgumentErrorCode);
}

// The JSON pointer text of a provider path: its tokens, unescaped, each
// behind a "/".
std::string PointerText(const std::string& path) {
    std::string pointer;
    for (const auto& token : ProviderBase::SplitPath(path)) pointer += "/" + token;
    return pointer;
}

// One step of the event-name walk through the EVENT schema, without
// changing or copying it: the member `key` of `node`, where a missing member
// and any step below one is null (nullptr). A node that is neither an object
// nor null fails with the JSON library's type error 305, as a string-keyed
// access on it does. Reading only keeps a name of many tokens from building
// a value nested as deep as the name is long.
const json* EventSchemaMember(const json* node, const std::string& key) {
    if (node == nullptr || node->is_null()) return nullptr;
    if (!node->is_object()) {
        json probe(node->type());
        probe[key];  // throws the type error that names the node's type
    }
    const auto member = node->find(key);
    return member == node->end() ? nullptr : &*member;
}

// Whether a string value can be written as JSON text at all: the JSON
// library refuses to serialise bytes that are not UTF-8.
bool IsUtf8String(const json& value) {
    try {
        value.dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

bool IsEmptyDocument(const json& document) {
    return document.is_null() || (document.is_object() && document.empty()) ||
           (document.is_array() && document.empty());
}

}  // namespace

ProviderBase::ProviderBase(std::unique_ptr<ProviderDelegate> delegate)
    : delegate_(std::move(delegate)), referenceCount_(0) {
    if (!delegate_) throw FrameworkException("Framework internal error: Null delegate", kFrameworkErrorCode);

    const json& config = delegate_->GetConfig();
    const auto found = config.find("children");
    const json children = found == config.end() ? json() : *found;
    std::vector<json> elements;
    if (children.is_array() || children.is_object()) {
        for (const auto& element : children) elements.push_back(element);  // objects in key order
    } else if (!children.is_null()) {
        elements.push_back(children);
    }

    for (json& element : elements) {
        // operator[] makes a null element an empty object and throws the
        // type error 305 for any other non-object; get throws 302 for a
        // missing or non-string member.
        const std::string name = element["name"].get<std::string>();
        const std::string className = element["class"].get<std::string>();
        delegate_->GetFramework()->CreateChild(className, name, element.dump());
    }
}

ProviderBase::~ProviderBase() = default;

int32_t ProviderBase::AddRef() { return ++referenceCount_; }

int32_t ProviderBase::Release() {
    const int32_t count = --referenceCount_;
    if (count == 0) delete this;
    return count;
}

std::string ProviderBase::GetProperties() {
    const json document = json::parse(LibraryPropertiesText());
    JsonValidator().Validate(document);
    return document.dump(4, ' ', false, json::error_handler_t::strict);
}

std::string ProviderBase::GetData(const std::string& path) {
    Lock hold(operationLock_);
    return GetDataLocked(path);
}

std::string ProviderBase::GetSchema(const std::string& path, SchemaKindValue kind) {
    Lock hold(operationLock_);
    return GetSchemaLocked(path, kind);
}

std::string ProviderBase::GetChildren(const std::string& path) {
    Lock hold(operationLock_);
    return GetChildrenLocked(path);
}

std::string ProviderBase::ExecuteCommand(const std::string& path, const std::string& command) {
    Lock hold(operationLock_);
    return ExecuteCommandLocked(path, command);
}

std::string ProviderBase::GetDataLocked(const std::string& path) {
    json& document = delegate_->GetDataDocument();
    ResolvePath(path, document);
    delegate_->UpdateData(path);
    if (!IsEmptyDocument(document)) ValidateByKind(DATA, document);
    if (path.empty()) return document.dump();
    return ResolvePath(path, document).dump();
}

std::string ProviderBase::GetSchemaLocked(const std::string& path, SchemaKindValue kind) {
    if (!path.empty()) throw ProviderException("Unknown path: " + path, kProviderErrorCode);
    return delegate_->GetKindSchema(kind).dump();
}

std::string ProviderBase::GetChildrenLocked(const std::string& path) {
    const json node = ResolvePath(path, delegate_->GetDataDocument());
    if (!node.is_object() || node.empty()) return "null";
    json children = json::array();
    for (auto member = node.begin(); member != node.end(); ++member) {
        children.push_back({{member.key(), member.value().type_name()}});
    }
    return children.dump();
}

std::string ProviderBase::ExecuteCommandLocked(const std::string& path, const std::string& command) {
    ResolvePath(path, delegate_->GetDataDocument());
    ValidateTextByKind(COMMAND, command);
    std::string result = delegate_->ExecuteCommand(path, command);
    ValidateTextByKind(RESULT, result);
    return result;
}

template <typename Apply>
void ProviderBase::WriteValue(const std::string& path, const json& value, Apply apply) {
    if (path.empty()) ThrowInvalidPath("<null>");
    json& document = delegate_->GetDataDocument();
    ResolvePath(path, document);
    // A text that is not UTF-8 is no JSON string, so no DATA schema admits
    // it; it is refused as the schema check refuses a value, before the
    // validator measures or matches its bytes.
    if (value.is_string() && !IsUtf8String(value)) {
        throw JsonException("Failed to validate against JSON schema: data: " +
                                ViolationText(PointerText(path), value, "String is not valid UTF-8."),
                            kJsonErrorCode);
    }
    json changed = document;
    changed[json::json_pointer(PointerText(path))] = value;
    ValidateByKind(DATA, changed);
    apply();
    ValidateByKind(DATA, document);
}

void ProviderBase::SetValue(const std::string& path, const char* value) {
    // Refused before anything else: there is no text to make a value of.
    if (value == nullptr) throw InvalidArgumentException("Invalid value: <null>", kInvalidArgumentErrorCode);
    Lock hold(operationLock_);
    WriteValue(path, json(std::string(value)), [&] { delegate_->SetValue(path, value); });
}

void ProviderBase::SetValue(const std::string& path, const std::string& value) {
    Lock hold(operationLock_);
    WriteValue(path, json(value), [&] { delegate_->SetValue(path, value); });
}

void ProviderBase::SetValue(const std::string& path, double value) {
    Lock hold(operationLock_);
    WriteValue(path, json(value), [&] { delegate_->SetValue(path, value); });
}

void ProviderBase::SetValue(const std::string& path, int64_t value) {
    Lock hold(operationLock_);
    WriteValue(path, json(value), [&] { delegate_->SetValue(path, value); });
}

void ProviderBase::SetValue(const std::string& path, bool value) {
    Lock hold(operationLock_);
    WriteValue(path, json(value), [&] { delegate_->SetValue(path, value); });
}

void ProviderBase::RegisterForEvent(const std::string& eventName) {
    Lock hold(operationLock_);
    if (!IsKnownEvent(eventName)) {
        throw ProviderException("Failed to register for event. Event is unknown in provider event schema",
                                kProviderErrorCode);
    }
    delegate_->RegisterForEvent(eventName);
}

void ProviderBase::UnregisterForEvent(const std::string& eventName) {
    Lock hold(operationLock_);
    if (!IsKnownEvent(eventName)) throw ProviderException("Failed to unregister for event.", kProviderErrorCode);
    delegate_->UnregisterForEvent(eventName);
}

void* ProviderBase::Passthrough(void* request) {
    Lock hold(operationLock_);
    return delegate_->OnPassthrough(request);
}

MarshalStatus ProviderBase::GetProperties(void*, char* buffer, uint32_t* size) {
    return MarshalString([this] { return GetProperties(); }, buffer, size);
}

MarshalStatus ProviderBase::GetData(const std::string& path, char* buffer, uint32_t* size) {
    if (buffer == nullptr) return kMarshalNoBuffer;
    Lock hold(operationLock_);
    return MarshalString([&] { return GetDataLocked(path); }, buffer, size);
}

MarshalStatus ProviderBase::GetSchema(const std::string& path, SchemaKindValue kind, char* buffer,
                                      uint32_t* size) {
    if (buffer == nullptr) return kMarshalNoBuffer;
    Lock hold(operationLock_);
    return MarshalString([&] { return GetSchemaLocked(path, kind); }, buffer, size);
}

MarshalStatus ProviderBase::GetChildren(const std::string& path, char* buffer, uint32_t* size) {
    if (buffer == nullptr) return kMarshalNoBuffer;
    Lock hold(operationLock_);
    return MarshalString([&] { return GetChildrenLocked(path); }, buffer, size);
}

MarshalStatus ProviderBase::ExecuteCommand(const std::string& path, const std::string& command, char* buffer,
                                           uint32_t* size) {
    if (buffer == nullptr) return kMarshalNoBuffer;
    Lock hold(operationLock_);
    return MarshalString([&] { return ExecuteCommandLocked(path, command); }, buffer, size);
}

json ProviderBase::ResolvePath(const std::string& path, const json& document) {
    if (path.empty()) return document;
    if (path[0] == '/') ThrowInvalidPath(path);
    try {
        return document.at(json::json_pointer(PointerText(path)));
    } catch (const json::exception&) {
        ThrowInvalidPath(path);
    }
}

std::vector<std::string> ProviderBase::SplitPath(const std::string& path) {
    std::vector<std::string> tokens;
    std::istringstream stream(path);
    std::string token;
    while (std::getline(stream, token, '.')) tokens.push_back(token);
    return tokens;
}

void ProviderBase::ValidateByKind(SchemaKindValue kind, const json& document) {
    try {
        ValidateJson(delegate_->GetKindSchema(kind), document);
    } catch (const std::invalid_argument& error) {
        const char* prefix = nullptr;
        switch (kind) {
            case DATA:
                prefix = "data: ";
                break;
            case COMMAND:
                prefix = "command: ";
                break;
            case RESULT:
                prefix = "result: ";
                break;
            case INIT:
                prefix = "config: ";
                break;
            default:
                throw JsonException("Framework internal error: unknown schema type", kJsonErrorCode);
        }
        throw JsonException(std::string("Failed to validate against JSON schema: ") + prefix + error.what(),
                            kJsonErrorCode);
    }
}

void ProviderBase::ValidateTextByKind(SchemaKindValue kind, const std::string& text) {
    ValidateByKind(kind, ParseJson(text));
}

bool ProviderBase::IsKnownEvent(const std::string& eventName) {
    const std::vector<std::string> tokens = SplitPath(eventName);
    if (tokens.empty()) return false;
    // Names of two or more tokens descend through every token but the last
    // and look the last one up at the deepest level; a name of one token is
    // looked up whole, a trailing full stop included.
    const json* node = &delegate_->GetKindSchema(EVENT);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        node = EventSchemaMember(EventSchemaMember(node, "properties"), tokens[i]);
    }
    const json* properties = EventSchemaMember(node, "properties");
    return properties != nullptr && properties->is_object() &&
           properties->contains(tokens.size() == 1 ? eventName : tokens.back());
}

}  // namespace Qel
