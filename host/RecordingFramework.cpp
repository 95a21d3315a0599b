/*
 * Framework calls pass through one gate, EnterCall, which logs and counts the call and may throw a
 * planned failure. Only after it returns does the caller store the arguments or read the name, so
 * a failed call leaves no event or child behind. One mutex covers these steps, and the readers
 * hand out copies made under it, so a test can inspect results while other threads keep calling.
 */
#include "host/RecordingFramework.h"

#include <stdexcept>
#include <utility>

namespace Qel {

const char* OperationName(RecordingFramework::Operation operation) {
    switch (operation) {
        case RecordingFramework::Operation::RaiseEvent:
            return "RaiseEvent";
        case RecordingFramework::Operation::CreateChild:
            return "CreateChild";
        case RecordingFramework::Operation::GetInstanceName:
            return "GetInstanceName";
    }
    // Reached only by a value outside the three enumerators, such as a cast integer.
    return "unknown operation";
}

RecordingFramework::RecordingFramework(std::string instanceName)
    : instanceName_(std::move(instanceName)) {}

// Logging and counting come first, so a call that then throws still uses up its number. With
// callNumber 3, calls 1 and 2 pass and call 3 throws; call 4 passes again unless everyCallAfter is
// set.
void RecordingFramework::EnterCall(Operation operation) {
    callLog_.push_back(operation);
    // A missing count starts at zero, so the first call gets number 1.
    const std::size_t callNumber = ++callCounts_[operation];
    const auto found = failures_.find(operation);
    if (found == failures_.end()) return;
    const Failure& failure = found->second;
    const bool due = failure.everyCallAfter ? callNumber >= failure.callNumber
                                            : callNumber == failure.callNumber;
    if (!due) return;
    if (failure.error) std::rethrow_exception(failure.error);
    throw std::runtime_error(std::string("RecordingFramework: injected failure of ") +
                             OperationName(operation) + " call " + std::to_string(callNumber));
}

int RecordingFramework::RaiseEvent(const std::string& eventText, int reserved) {
    std::lock_guard<std::mutex> lock(mutex_);
    EnterCall(Operation::RaiseEvent);
    events_.push_back({eventText, reserved});
    return 0;
}

int RecordingFramework::CreateChild(const std::string& className, const std::string& instanceName,
                                    const std::string& childText) {
    std::lock_guard<std::mutex> lock(mutex_);
    EnterCall(Operation::CreateChild);
    children_.push_back({className, instanceName, childText});
    return 0;
}

std::string RecordingFramework::GetInstanceName() {
    std::lock_guard<std::mutex> lock(mutex_);
    EnterCall(Operation::GetInstanceName);
    return instanceName_;
}

void RecordingFramework::SetInstanceName(std::string instanceName) {
    std::lock_guard<std::mutex> lock(mutex_);
    instanceName_ = std::move(instanceName);
}

void RecordingFramework::FailOnCall(Operation operation, std::size_t callNumber,
                                    std::exception_ptr error, bool everyCallAfter) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The number is compared with the running count, so if that call has already happened, nothing
    // throws until the counts restart, unless everyCallAfter is set.
    failures_[operation] = Failure{callNumber, std::move(error), everyCallAfter};
}

void RecordingFramework::ClearFailure(Operation operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.erase(operation);
}

std::vector<RecordingFramework::RaisedEvent> RecordingFramework::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingFramework::EventTexts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    texts.reserve(events_.size());
    for (const auto& event : events_) texts.push_back(event.text);
    return texts;
}

std::vector<RecordingFramework::ChildRequest> RecordingFramework::Children() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return children_;
}

std::vector<RecordingFramework::Operation> RecordingFramework::CallLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return callLog_;
}

std::size_t RecordingFramework::CallCount(Operation operation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = callCounts_.find(operation);
    return found == callCounts_.end() ? 0 : found->second;
}

void RecordingFramework::ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    children_.clear();
    callLog_.clear();
    // Numbering restarts at 1, so a kept failure for call 2 is due on the second call from here.
    callCounts_.clear();
}

}  // namespace Qel
