#pragma once

#include <cstdint>
#include <string>

namespace Qel {

// The result of every buffer-filling call: the text was copied, no buffer was
// given (the operation did not run), or the buffer is too small (the needed
// size, terminator included, is written back). The value 1 is never returned.
using MarshalStatus = int32_t;
constexpr MarshalStatus kMarshalCopied = 0;
constexpr MarshalStatus kMarshalNoBuffer = 2;
constexpr MarshalStatus kMarshalBufferTooSmall = 3;

// A message kind; see SchemaKind.h for the named values.
using SchemaKindValue = int32_t;

// The host-facing provider interface. The host calls by slot position, so the
// order of these declarations is part of the contract. There is no
// destructor: the host ends a provider with its last Release.
class IProvider {
public:
    virtual int32_t AddRef() = 0;                                          // slot 0
    virtual int32_t Release() = 0;                                         // slot 1
    virtual std::string GetProperties() = 0;                               // slot 2
    virtual std::string GetData(const std::string& path) = 0;              // slot 3
    virtual std::string GetSchema(const std::string& path, SchemaKindValue kind) = 0;  // slot 4
    virtual std::string GetChildren(const std::string& path) = 0;          // slot 5
    virtual std::string ExecuteCommand(const std::string& path,
                                       const std::string& command) = 0;    // slot 6
    virtual void SetValue(const std::string& path, const char* value) = 0;         // slot 7
    virtual void SetValue(const std::string& path, const std::string& value) = 0;  // slot 8
    virtual void SetValue(const std::string& path, double value) = 0;              // slot 9
    virtual void SetValue(const std::string& path, int64_t value) = 0;             // slot 10
    virtual void SetValue(const std::string& path, bool value) = 0;                // slot 11
    virtual void RegisterForEvent(const std::string& eventName) = 0;       // slot 12
    virtual void UnregisterForEvent(const std::string& eventName) = 0;     // slot 13
    // Forwards an opaque host request to the provider unchanged and returns
    // the provider's answer; the framework adds nothing. No shipped provider
    // answers it (the default answer is null).
    virtual void* Passthrough(void* request) = 0;                          // slot 14
};

// Buffer-filling forms of the operations that return text. Each runs the
// plain operation and copies its text into the caller's buffer; `size` holds
// the buffer's capacity on entry and receives the needed size.
class IProviderMarshaled : public IProvider {
public:
    using IProvider::ExecuteCommand;
    using IProvider::GetChildren;
    using IProvider::GetData;
    using IProvider::GetProperties;
    using IProvider::GetSchema;

    // `unused` is pointer-sized and never read.
    virtual MarshalStatus GetProperties(void* unused, char* buffer, uint32_t* size) = 0;  // slot 15
    virtual MarshalStatus GetData(const std::string& path, char* buffer,
                                  uint32_t* size) = 0;                                     // slot 16
    virtual MarshalStatus GetSchema(const std::string& path, SchemaKindValue kind, char* buffer,
                                    uint32_t* size) = 0;                                   // slot 17
    virtual MarshalStatus GetChildren(const std::string& path, char* buffer,
                                      uint32_t* size) = 0;                                 // slot 18
    virtual MarshalStatus ExecuteCommand(const std::string& path, const std::string& command,
                                         char* buffer, uint32_t* size) = 0;                // slot 19
};

}  // namespace Qel
