#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/IProvider.h"
#include "framework/ProviderDelegate.h"

namespace Qel {

// The object the host holds for every provider: the host-facing interfaces
// over one ProviderDelegate, which it owns. Every document that passes is
// checked against the delegate's schema of its kind.
//
// The host may call from several threads. The operations of one provider are
// serialised by a lock of its own, since the delegate's documents are not
// guarded; a buffer form holds that lock around its plain operation. The
// reference count is atomic, and GetProperties touches no provider state, so
// neither takes the lock. Lock order: the provider's lock, then the shared
// validator's.
class ProviderBase : public IProviderMarshaled {
public:
    // Takes sole ownership of the delegate and asks the host to create each
    // child listed under the configuration's "children" (array elements in
    // index order, object members in key order). Throws FrameworkException
    // 100 "Framework internal error: Null delegate" for an empty delegate,
    // and the JSON library's type error for a child that is not an object
    // (305) or whose "name" or "class" is missing or no string (302). Host
    // exceptions pass. On failure the delegate is deleted; children already
    // requested stay with the host. The reference count starts at 0.
    explicit ProviderBase(std::unique_ptr<ProviderDelegate> delegate);

    // Count changes are atomic. The Release that brings the count to
    // exactly 0 deletes the object.
    int32_t AddRef() override;
    int32_t Release() override;

    // The module-properties document, validated, indented by four blanks.
    std::string GetProperties() override;

    // Resolves the path in the current document (InvalidArgumentException
    // 400 "Invalid path: <path>"), lets the delegate refresh, checks a
    // non-empty document against the DATA schema (JsonException 600) and
    // returns the node at the path as compact JSON.
    std::string GetData(const std::string& path) override;

    // The schema of the kind as compact JSON, "null" for a kind without one.
    // Only the empty path is accepted: ProviderException 50000 "Unknown
    // path: <path>".
    std::string GetSchema(const std::string& path, SchemaKindValue kind) override;

    // The members of the object at the path with their JSON type names, as
    // a compact array of one-member objects in key order; "null" for a node
    // that is no object or an empty one. Does not refresh.
    std::string GetChildren(const std::string& path) override;

    // Resolves the path, checks the command against the COMMAND schema, lets
    // the delegate run it and checks its result text against the RESULT
    // schema; returns the delegate's text unchanged.
    std::string ExecuteCommand(const std::string& path, const std::string& command) override;

    // Value writes: the empty path is refused (InvalidArgumentException 400
    // "Invalid path: <null>"), the path must resolve, a copy of the document
    // holding the new value must pass the DATA schema before the delegate
    // applies it, and the live document must pass it afterwards. Only the
    // delegate changes the live document. The text form refuses a null
    // pointer first, with InvalidArgumentException 400 "Invalid value: <null>".
    // A string value that is not UTF-8 fails the first DATA check
    // (JsonException 600).
    void SetValue(const std::string& path, const char* value) override;
    void SetValue(const std::string& path, const std::string& value) override;
    void SetValue(const std::string& path, double value) override;
    void SetValue(const std::string& path, int64_t value) override;
    void SetValue(const std::string& path, bool value) override;

    // Passes a name the EVENT schema knows on to the delegate; an unknown
    // name throws ProviderException 50000.
    void RegisterForEvent(const std::string& eventName) override;
    void UnregisterForEvent(const std::string& eventName) override;

    // Forwards the request to the delegate's OnPassthrough and returns its
    // answer; nothing is added or checked.
    void* Passthrough(void* request) override;

    // Buffer forms: the plain operation through MarshalString.
    MarshalStatus GetProperties(void* unused, char* buffer, uint32_t* size) override;
    MarshalStatus GetData(const std::string& path, char* buffer, uint32_t* size) override;
    MarshalStatus GetSchema(const std::string& path, SchemaKindValue kind, char* buffer, uint32_t* size) override;
    MarshalStatus GetChildren(const std::string& path, char* buffer, uint32_t* size) override;
    MarshalStatus ExecuteCommand(const std::string& path, const std::string& command, char* buffer,
                                 uint32_t* size) override;

    // Deletes the delegate.
    virtual ~ProviderBase();

    // A copy of the node that the provider path names. The empty path names
    // the whole document; a path starting with "/" or not resolving throws
    // InvalidArgumentException 400 "Invalid path: <path>".
    static nlohmann::json ResolvePath(const std::string& path, const nlohmann::json& document);

    // The tokens of a provider path: split at every ".", keeping empty
    // tokens except one trailing one.
    static std::vector<std::string> SplitPath(const std::string& path);

    // Checks `document` against the delegate's schema of `kind`. A refusal
    // throws JsonException 600 "Failed to validate against JSON schema: " +
    // "data: ", "command: ", "result: " or "config: " + the validator's
    // text, or "Framework internal error: unknown schema type" for another
    // kind.
    void ValidateByKind(SchemaKindValue kind, const nlohmann::json& document);

    // Parses `text` strictly (the JSON library's parse error passes) and
    // checks it as ValidateByKind does.
    void ValidateTextByKind(SchemaKindValue kind, const std::string& text);

    // Whether the EVENT schema knows the event name.
    bool IsKnownEvent(const std::string& eventName);

private:
    // The work of the text operations; the caller holds operationLock_.
    std::string GetDataLocked(const std::string& path);
    std::string GetSchemaLocked(const std::string& path, SchemaKindValue kind);
    std::string GetChildrenLocked(const std::string& path);
    std::string ExecuteCommandLocked(const std::string& path, const std::string& command);

    // The checks of a value write around `apply`, which calls the delegate.
    template <typename Apply>
    void WriteValue(const std::string& path, const nlohmann::json& value, Apply apply);

    std::unique_ptr<ProviderDelegate> delegate_;
    std::atomic<int32_t> referenceCount_;
    std::mutex operationLock_;
};

}  // namespace Qel
