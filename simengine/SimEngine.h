#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/DevicePlatform.h"
#include "platform/PlatformTypes.h"
#include "simengine/SimFirmwareClient.h"

// The simulated engine: the engine's host-interface driver and its firmware
// clients behind the device seam, on a virtual clock. There is one per
// process (this library is shared by the host and every plug-in it loads);
// Sim::Engine() returns it, configured by the built-in default profile on
// first use.
//
// Tests drive it through this interface:
//   - configuration: a platform profile (LoadProfileFile, LoadProfile) or the
//     setters below (driver words, interfaces, present clients, handlers);
//   - faults: InjectFault with a Fault that names the step, what goes wrong and
//     which calls it hits (the Nth one, a few, or every one from then on);
//   - the record: the calls the seam made, in order, and the request bytes
//     each client received; it keeps the latest RECORDED_CALL_CAPACITY calls
//     and DELIVERED_MESSAGE_CAPACITY messages, so that a long-running user of
//     the simulator stays in bounded memory (a test that reads the record
//     clears it first and reads it well within those bounds);
//   - Reset: back to the default profile, clock 0, no faults, empty record.
//
// Time: the clock starts at 0 ms and moves only when something waits on it:
// PlatSleep, PlatWaitForSingleObject, a waiting PlatGetOverlappedResult, or
// Advance. Every pending request completes at its due time on that clock; a
// completion writes the data and the byte count into the buffers and the
// overlapped record it was given, and signals the request's event.

#pragma GCC visibility push(default)

namespace Sim {

// Due time of a request that completes only when cancelled (if at all).
constexpr uint64_t NEVER = UINT64_MAX;

// How much of the past the record keeps (see Calls and RequestsTo).
constexpr size_t RECORDED_CALL_CAPACITY = 8192;
constexpr size_t DELIVERED_MESSAGE_CAPACITY = 1024;

// One present firmware client: what the driver's connect request answers.
struct ClientConfig {
    PlatGuid guid{};
    uint8_t protocolVersion = 1;
    uint32_t maxMessageLength = 0;
};

// The steps of the seam at which a fault can be injected.
enum class Step : uint8_t {
    ListSize,         // PlatCmGetDeviceInterfaceListSize
    List,             // PlatCmGetDeviceInterfaceList
    DeviceProperty,   // PlatCmGetDeviceInterfaceProperty, PlatCmLocateDevNode, PlatCmGetDevNodeProperty
    Open,             // PlatCreateFile
    CreateEvent,      // PlatCreateEvent
    Ioctl,            // PlatDeviceIoControl
    Write,            // PlatWriteFile
    Read,             // PlatReadFile
};

// What goes wrong at the step.
enum class Action : uint8_t {
    Fail,          // configuration manager: returns Fault::configRet; Open: the invalid handle with
                   // Fault::error; CreateEvent: the null handle; Ioctl, Write, Read: the request is
                   // accepted and ends with Fault::error
    Refuse,        // Ioctl, Write, Read: the start itself returns false with Fault::error
    Empty,         // ListSize: a size of 0; List: a list with no path
    AnswerLength,  // Ioctl: reports Fault::length bytes (writes no more than the output size)
    Short,         // Write: only Fault::length bytes reach the client; Read: the reply is cut there
    LongReply,     // Read: the client's reply is padded with zeros to Fault::length bytes
    Pend,          // the request completes Fault::delayMs after its start (NEVER: only if cancelled)
    Immediate,     // the request completes at once and its start returns true
};

// What a pending request does when it is cancelled.
enum class CancelBehaviour : uint8_t {
    Honour,               // ends at once with PLAT_ERROR_OPERATION_ABORTED, nothing written
    CompleteAfterCancel,  // the driver was already finishing: completes normally, with its data,
                          // Fault::cancelDelayMs after the cancel
    Ignore,               // goes on as if not cancelled (completes at its due time, or never)
};

// One injected fault. It hits the calls of `step` that match its filters: it
// lets `skip` of them pass, then hits the next `count` (0: every one from then
// on, a rule). Several faults may hit the same call; all of them apply.
struct Fault {
    Step step = Step::Ioctl;
    Action action = Action::Fail;
    uint32_t controlCode = 0;           // Ioctl: only this control code (0: any)
    std::optional<PlatGuid> client;     // Ioctl, Write, Read: only requests of this client
    uint32_t skip = 0;
    uint32_t count = 1;
    uint32_t error = PLAT_ERROR_GEN_FAILURE;
    PlatConfigRet configRet = PLAT_CR_FAILURE;
    uint32_t length = 0;
    uint64_t delayMs = 0;
    CancelBehaviour onCancel = CancelBehaviour::Honour;
    uint64_t cancelDelayMs = 1;
};

// A request handler made of a function; handy for tests.
class FunctionClient : public FirmwareClient {
public:
    using Handler = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
    explicit FunctionClient(Handler handler) : handler_(std::move(handler)) {}
    std::vector<uint8_t> HandleRequest(const std::vector<uint8_t>& request) override {
        return handler_(request);
    }

private:
    Handler handler_;
};

// What the recorder notes of each call.
enum class CallKind : uint8_t {
    ListSize,
    List,
    InterfaceProperty,
    LocateDevNode,
    DevNodeProperty,
    Open,
    Close,
    CreateEvent,
    Ioctl,
    Write,
    Read,
    Cancel,
    Sleep,
};

struct RecordedCall {
    CallKind kind;
    uint64_t atMs = 0;                 // virtual time of the call
    PlatHandle handle = PLAT_INVALID_HANDLE;  // the handle used, opened, created or closed
    bool succeeded = false;            // the call's own result (a started request counts)
    uint32_t controlCode = 0;          // Ioctl
    uint32_t length = 0;               // Ioctl: output size; Read: bytes asked; Sleep: ms
    PlatGuid client{};                 // Write, Read, Ioctl: the client the handle is bound to
                                       // (connect: the client asked for)
    std::vector<uint8_t> bytes;        // Ioctl: input; Write: the message
    std::u16string path;               // Open, InterfaceProperty: the interface path
};

class SimEngine {
public:
    SimEngine();
    ~SimEngine();
    SimEngine(const SimEngine&) = delete;
    SimEngine& operator=(const SimEngine&) = delete;

    // --- the virtual clock ---
    uint64_t NowMs();
    // Moves the clock on, completing every request that falls due.
    void Advance(uint64_t milliseconds);

    // --- the driver ---
    void SetInterfaceCount(uint32_t count);
    void SetDriverVersion(const std::array<uint16_t, 4>& words);
    void SetStatusWords(const std::array<uint32_t, 6>& words);
    void SetDriverWord(uint32_t word);
    // Bus number and address of the interface's device node (level 0), its
    // parent (1) and its grandparent (2).
    void SetDevNodeLocation(uint32_t level, uint32_t busNumber, uint32_t address);
    // How long after its start a request completes when no fault says
    // otherwise (the request is pending until then); the profile's
    // "driver.requestLatencyMs".
    void SetIoLatencyMs(uint64_t milliseconds);

    // --- firmware clients ---
    // Makes a client present (or changes its answer to the connect request).
    void SetClient(const ClientConfig& client);
    // Makes a client absent: its connect request fails.
    void RemoveClient(const PlatGuid& guid);
    // The handler of a client GUID (replacing any earlier one).
    void Attach(const PlatGuid& guid, std::shared_ptr<FirmwareClient> client);
    std::shared_ptr<FirmwareClient> FindClient(const PlatGuid& guid);
    // The present clients and the driver's words, as configured now.
    std::vector<ClientConfig> Clients();
    std::array<uint16_t, 4> DriverVersion();
    uint32_t InterfaceCount();

    // --- faults ---
    void InjectFault(const Fault& fault);
    void ClearFaults();

    // --- the record (the latest calls and messages, bounded) ---
    std::vector<RecordedCall> Calls();
    std::vector<RecordedCall> Calls(CallKind kind);
    // The messages that reached the client's handler, in order.
    std::vector<std::vector<uint8_t>> RequestsTo(const PlatGuid& guid);
    // The sleeps, in order.
    std::vector<uint32_t> SleepsMs();
    void ClearRecord();
    // Device and event handles open now.
    size_t OpenDeviceCount();
    size_t OpenEventCount();
    // Requests started and not yet ended.
    size_t PendingRequestCount();
    // Completions whose event handle had already been closed: the caller
    // released a request that was still pending.
    size_t CompletionsAfterEventClosed();
    // Calls of PlatCloseHandle with a handle that was not open.
    size_t BadCloseCount();

    // --- the whole configuration ---
    // Replaces the configuration by a platform profile. `origin` names it in
    // errors. A refused profile throws ProfileError and leaves the
    // configuration as it was. The format:
    //   {
    //     "driver": {"version": [2, 4, 0, 1158],        four u16 words
    //                "interfaces": 1,                     present interfaces
    //                "statusWords": [0, 0, 0, 0, 0, 0],   u32 each
    //                "driverWord": 1,
    //                "requestLatencyMs": 0},              ms from start to completion
    //     "clients": [{"guid": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C",
    //                  "protocolVersion": 1,               default 1
    //                  "maxMessageLength": 4096}],          required
    //     "<module section>": {...}                        one per module
    //   }
    // Every member is optional: a missing driver member keeps its default,
    // a missing "clients" means none is present, a missing module section
    // leaves that module uninstalled (its clients, if present, never answer).
    // Unknown and ill-typed members are refused.
    void LoadProfile(const nlohmann::json& profile, const std::string& origin);
    // Back to the default profile, clock 0, no faults, no pending requests,
    // empty record.
    void Reset();

    // --- the device seam (what the platform backing calls) ---
    PlatConfigRet CmGetDeviceInterfaceListSize(uint32_t* length, const PlatGuid* interfaceClass,
                                               const char16_t* deviceId, uint32_t flags);
    PlatConfigRet CmGetDeviceInterfaceList(const PlatGuid* interfaceClass, const char16_t* deviceId,
                                           char16_t* buffer, uint32_t length, uint32_t flags);
    PlatConfigRet CmGetDeviceInterfaceProperty(const char16_t* interfacePath,
                                               const PlatDevPropKey* key, uint32_t* propertyType,
                                               void* buffer, uint32_t* size, uint32_t flags);
    PlatConfigRet CmLocateDevNode(PlatDevInst* devInst, const char16_t* deviceId, uint32_t flags);
    PlatConfigRet CmGetDevNodeProperty(PlatDevInst devInst, const PlatDevPropKey* key,
                                       uint32_t* propertyType, void* buffer, uint32_t* size,
                                       uint32_t flags);
    PlatHandle CreateFile(const char16_t* path, uint32_t access, uint32_t shareMode,
                          void* securityAttributes, uint32_t creation, uint32_t flagsAndAttributes,
                          PlatHandle templateFile);
    bool DeviceIoControl(PlatHandle device, uint32_t controlCode, const void* input,
                         uint32_t inputLength, void* output, uint32_t outputLength,
                         uint32_t* bytesReturned, PlatOverlapped* overlapped);
    bool WriteFile(PlatHandle device, const void* buffer, uint32_t length, uint32_t* written,
                   PlatOverlapped* overlapped);
    bool ReadFile(PlatHandle device, void* buffer, uint32_t length, uint32_t* read,
                  PlatOverlapped* overlapped);
    PlatHandle CreateEvent(void* securityAttributes, bool manualReset, bool initialState,
                           const char16_t* name);
    uint32_t WaitForSingleObject(PlatHandle object, uint32_t timeoutMs);
    bool GetOverlappedResult(PlatHandle device, PlatOverlapped* overlapped, uint32_t* transferred,
                             bool wait);
    bool CancelIoEx(PlatHandle device, PlatOverlapped* overlapped);
    bool CloseHandle(PlatHandle object);
    void Sleep(uint32_t milliseconds);
    uint32_t GetLastError();
    uint32_t FormatMessage(uint32_t flags, const void* source, uint32_t messageId,
                           uint32_t languageId, char* buffer, uint32_t size, va_list* arguments);

    // Loads the default profile on first use (called by Engine()).
    void EnsureConfigured();

    struct State;

private:
    bool StartRequest(CallKind kind, PlatHandle device, uint32_t controlCode, const void* input,
                      uint32_t inputLength, void* output, uint32_t outputLength,
                      uint32_t* transferred, PlatOverlapped* overlapped);

    std::recursive_mutex mutex_;
    std::unique_ptr<State> state_;
};

// The one simulated engine of the process.
SimEngine& Engine();

// The largest platform profile file; the default and test profiles are a
// few KiB.
constexpr uint64_t kProfileFileLimitBytes = 1024 * 1024;

// Loads a platform profile file, replacing the current configuration. Throws
// ProfileError, naming the file and the field, for a file that cannot be
// read, is larger than kProfileFileLimitBytes, does not parse, or names
// unknown or ill-typed fields. Reads at most one byte past the limit, so that
// a device or pipe without end (/dev/zero) is refused as well.
void LoadProfileFile(const std::string& path);
// The built-in default profile: the driver's part and every registered
// module's default section and clients.
nlohmann::json DefaultProfile();
// Sim::Engine().Reset().
void Reset();

// GUID text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (braces allowed, any case);
// nullopt for anything else.
std::optional<PlatGuid> ParseGuid(const std::string& text);
// Upper-case GUID text without braces.
std::string GuidText(const PlatGuid& guid);

// The path of the driver's present interface number `index`, as the
// configuration manager lists it.
std::u16string InterfacePath(uint32_t index);

}  // namespace Sim

#pragma GCC visibility pop
