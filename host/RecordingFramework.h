#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/IFramework.h"

namespace Qel {

// An IFramework for tests. It records every RaiseEvent and CreateChild call
// in order, answers GetInstanceName with a configurable name, counts every
// call of each operation and can be told to throw from any of the three, on
// one chosen call or on every call from that one on. All state lives in the
// object, so tests running in parallel do not share anything. It is safe to
// call from several threads at once.
class RecordingFramework : public IFramework {
public:
    enum class Operation { RaiseEvent, CreateChild, GetInstanceName };

    struct RaisedEvent {
        std::string text;
        int reserved;
    };

    struct ChildRequest {
        std::string className;
        std::string instanceName;
        std::string childText;
    };

    explicit RecordingFramework(std::string instanceName = "TestInstance");
    RecordingFramework(const RecordingFramework&) = delete;
    RecordingFramework& operator=(const RecordingFramework&) = delete;
    virtual ~RecordingFramework() = default;

    // IFramework. A call that was told to fail is counted and appears in
    // CallLog, but is not recorded among Events or Children.
    int RaiseEvent(const std::string& eventText, int reserved) override;
    int CreateChild(const std::string& className, const std::string& instanceName,
                    const std::string& childText) override;
    std::string GetInstanceName() override;

    // The name GetInstanceName answers from now on.
    void SetInstanceName(std::string instanceName);

    // Makes the `callNumber`-th call (1-based, counted from construction) of
    // `operation` throw `error`; with `everyCallAfter` every later call throws
    // it too. Without an error a std::runtime_error naming the operation is
    // thrown. A second call for the same operation replaces the first.
    void FailOnCall(Operation operation, std::size_t callNumber,
                    std::exception_ptr error = nullptr, bool everyCallAfter = false);
    // Stops the injected failures of `operation`.
    void ClearFailure(Operation operation);

    std::vector<RaisedEvent> Events() const;
    // The event texts alone, in order.
    std::vector<std::string> EventTexts() const;
    std::vector<ChildRequest> Children() const;
    // Every call of the three operations, failed ones included, in order.
    std::vector<Operation> CallLog() const;
    // How often `operation` was called, failed calls included.
    std::size_t CallCount(Operation operation) const;
    std::size_t InstanceNameCalls() const { return CallCount(Operation::GetInstanceName); }

    // Forgets what was recorded and counted; the name and failures stay.
    void ClearRecords();

private:
    struct Failure {
        std::size_t callNumber;
        std::exception_ptr error;
        bool everyCallAfter;
    };

    // Counts the call and throws when a failure is due. Requires mutex_.
    void EnterCall(Operation operation);

    mutable std::mutex mutex_;
    std::string instanceName_;
    std::vector<RaisedEvent> events_;
    std::vector<ChildRequest> children_;
    std::vector<Operation> callLog_;
    std::map<Operation, std::size_t> callCounts_;
    std::map<Operation, Failure> failures_;
};

// The operation's name as written in code, for messages.
const char* OperationName(RecordingFramework::Operation operation);

}  // namespace Qel
