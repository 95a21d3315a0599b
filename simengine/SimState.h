#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simengine/SimEngine.h"

// The inside of the simulated engine: its configuration, open handles,
// pending requests, faults and record. Used only by the engine's own sources.

namespace Sim {

struct SimEngine::State {
    // What a profile sets.
    struct Configuration {
        std::array<uint16_t, 4> driverVersion{{2, 4, 0, 1158}};
        uint32_t interfaceCount = 1;
        std::array<uint32_t, 6> statusWords{{0x90000255, 0x02000000, 0, 0, 0, 0}};
        uint32_t driverWord = 0x00000001;
        uint64_t requestLatencyMs = 0;
        std::vector<ClientConfig> clients;
    };

    struct Device {
        std::optional<PlatGuid> client;               // bound by the connect request
        std::deque<std::vector<uint8_t>> replies;     // replies not yet read
    };

    struct Event {
        bool signalled = false;
        bool manualReset = false;
        bool open = true;
    };

    // One request the driver has accepted and not yet ended. It keeps the
    // caller's output buffer and overlapped record, as a real driver does, and
    // writes into them when it ends.
    struct Request {
        uint64_t id = 0;
        CallKind kind = CallKind::Ioctl;
        std::shared_ptr<Device> device;
        uint32_t controlCode = 0;
        PlatOverlapped* overlapped = nullptr;
        std::shared_ptr<Event> event;
        uint8_t* output = nullptr;
        uint32_t outputLength = 0;
        std::vector<uint8_t> input;
        uint64_t dueMs = 0;
        // Read: the reply it hands over, or waiting until a write brings one.
        std::vector<uint8_t> reply;
        bool waitingForReply = false;
        uint64_t readDueMs = 0;
        // Faults.
        std::optional<uint32_t> failError;
        std::optional<uint32_t> answerLength;
        std::optional<uint32_t> shortLength;
        std::optional<uint32_t> longLength;
        CancelBehaviour onCancel = CancelBehaviour::Honour;
        uint64_t cancelDelayMs = 1;
        // Outcome, once ended.
        uint32_t result = 0;
        uint32_t transferred = 0;
    };

    struct ActiveFault {
        Fault fault;
        uint64_t seen = 0;
    };

    struct DevNodeLevel {
        uint32_t busNumber;
        uint32_t address;
    };

    // Byte order of the GUIDs' storage: any strict order will do for a map.
    struct GuidLess {
        bool operator()(const PlatGuid& a, const PlatGuid& b) const {
            return std::memcmp(&a, &b, sizeof a) < 0;
        }
    };

    std::atomic<bool> configured{false};
    Configuration config;
    std::map<PlatGuid, std::shared_ptr<FirmwareClient>, GuidLess> handlers;

    uint64_t nowMs = 0;
    PlatHandle nextHandle = 0x1000;
    uint64_t nextRequestId = 1;
    std::map<PlatHandle, std::shared_ptr<Device>> devices;
    std::map<PlatHandle, std::shared_ptr<Event>> events;
    std::vector<std::unique_ptr<Request>> pending;
    std::vector<ActiveFault> faults;
    // The record: the latest RECORDED_CALL_CAPACITY calls and
    // DELIVERED_MESSAGE_CAPACITY messages, the oldest dropped first.
    std::deque<RecordedCall> calls;
    std::deque<std::pair<PlatGuid, std::vector<uint8_t>>> delivered;
    size_t completionsAfterEventClosed = 0;
    size_t badCloses = 0;
    std::array<DevNodeLevel, 3> levels = DefaultLevels();

    // InterfacePath(index), built once: the configuration manager and every
    // device open compare with these.
    std::vector<std::u16string> interfacePaths;
    const std::u16string& PresentInterfacePath(uint32_t index);

    static std::array<DevNodeLevel, 3> DefaultLevels();
    void ResetConfiguration();
    void ResetRun();
    const ClientConfig* FindConfig(const PlatGuid& guid) const;
    RecordedCall& Record(CallKind kind, PlatHandle handle, bool succeeded);
    // The faults that hit this call (each counts the call as seen).
    std::vector<const Fault*> Hits(Step step, uint32_t controlCode,
                                   const std::optional<PlatGuid>& client);
    std::shared_ptr<Device> FindDevice(PlatHandle handle);
    std::shared_ptr<Event> FindEvent(PlatHandle handle);
    Request* FindPending(const PlatOverlapped* overlapped);
    Request* NextDue(uint64_t untilMs);
    void RunUntil(uint64_t untilMs);
    void Finish(Request& r, bool aborted);
    void Complete(Request& r, bool aborted);
    void AnswerIoctl(Request& r, uint32_t& error, std::vector<uint8_t>& data);
    void Deliver(Request& r, const std::vector<uint8_t>& message, uint32_t& error);
};

}  // namespace Sim
