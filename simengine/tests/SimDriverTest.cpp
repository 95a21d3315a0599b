// Catches faults in the simulated driver that would let the engine link's
// tests pass wrongly: time that moves without a wait, faults that hit the
// wrong call, late completions that do not really write into the caller's
// buffers, cancels that do not behave as asked, replies that reach the wrong
// read, a record that grows without bound or drops the wrong end.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/EngTransport.h"
#include "platform/DevicePlatform.h"
#include "platform/tests/DeviceSeamRules.h"
#include "simengine/SimEngine.h"

namespace {

using Sim::Action;
using Sim::CallKind;
using Sim::CancelBehaviour;

// Runs platform calls against the simulated driver and checks what they return, when they complete
// and what they leave in the caller's buffers, all on a simulated clock. Most tests inject a
// fault, start a driver-version request, move the clock with Advance or a wait, then collect the
// outcome. The fault must be injected before the request it is meant to hit. The overlapped record
// and its event are shared, so a request is collected before the next one starts on them. The
// clock stands at zero when a test begins, so times are compared as plain numbers.
class SimDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Reset();
        // Four different version words show which part of an answer has landed. The client list is
        // empty, so a test that connects must set its own client first.
        sim().LoadProfile({{"driver", {{"version", {1, 2, 3, 4}}}}, {"clients", nlohmann::json::array()}},
                          "driver test");
        device = PlatCreateFile(Sim::InterfacePath(0).c_str(), 0, 0, nullptr, 0, 0, 0);
        ASSERT_NE(device, PLAT_INVALID_HANDLE);
        overlapped = {};
        // Auto-reset and unsignalled at first: a successful wait uses the signal up.
        overlapped.event = PlatCreateEvent(nullptr, false, false, nullptr);
        // Drops whatever the set-up itself recorded, so a test sees only its own calls.
        sim().ClearRecord();
    }

    void TearDown() override {
        PlatCloseHandle(overlapped.event);
        PlatCloseHandle(device);
    }

    static Sim::SimEngine& sim() { return Sim::Engine(); }

    // Starts a driver-version request into `words`; true when it is pending.
    bool StartVersion(uint16_t* words) {
        // Eight bytes hold the four 16-bit version words. The byte count is passed as null because
        // PlatGetOverlappedResult delivers it later.
        bool done = PlatDeviceIoControl(device, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0, words, 8,
                                        nullptr, &overlapped);
        // A request that completes at once or is refused gives false as well, so ASSERT_TRUE on
        // this result stops a test whose premise has failed.
        return !done && PlatGetLastError() == PLAT_ERROR_IO_PENDING;
    }

    // With the defaults the fault hits the next ioctl once and without delay. `skip` lets that
    // many ioctls through first, and `count` is how many are hit after them.
    void Inject(Action action, uint64_t delayMs = 0,
                CancelBehaviour onCancel = CancelBehaviour::Honour, uint32_t skip = 0,
                uint32_t count = 1) {
        Sim::Fault fault;
        fault.step = Sim::Step::Ioctl;
        fault.action = action;
        fault.delayMs = delayMs;
        fault.onCancel = onCancel;
        fault.skip = skip;
        fault.count = count;
        sim().InjectFault(fault);
    }

    PlatHandle device = PLAT_INVALID_HANDLE;
    PlatOverlapped overlapped{};
};

TEST_F(SimDriverTest, TheProfilesLatencyDelaysEveryRequestThatNoFaultTimes) {
    nlohmann::json profile = Sim::DefaultProfile();
    profile["driver"]["requestLatencyMs"] = 3;
    // The handle opened in SetUp stays in use across this reload.
    sim().LoadProfile(profile, "slow driver");
    uint16_t words[4] = {};
    const uint64_t start = sim().NowMs();
    ASSERT_TRUE(StartVersion(words));
    // One millisecond short of the latency, so the buffer must still be untouched.
    sim().Advance(2);
    EXPECT_EQ(words[0], 0u);
    uint32_t n = 0;
    // The waiting collect moves the clock through the remaining millisecond by itself.
    EXPECT_TRUE(PlatGetOverlappedResult(device, &overlapped, &n, true));
    EXPECT_EQ(sim().NowMs() - start, 3u);
    EXPECT_EQ(n, 8u);
    // A fault's own time stands instead.
    Inject(Action::Pend, 10);
    ASSERT_TRUE(StartVersion(words));
    EXPECT_TRUE(PlatGetOverlappedResult(device, &overlapped, &n, true));
    // 3 ms for the first request plus the fault's 10. If the latency were added to the fault's
    // time, this would be 16.
    EXPECT_EQ(sim().NowMs() - start, 13u);
}

TEST_F(SimDriverTest, ALateAnswerIsWrittenWhenTheClockPassesItsTime) {
    Inject(Action::Pend, 5000);
    uint16_t words[4] = {};
    ASSERT_TRUE(StartVersion(words));
    uint32_t n = 0;
    EXPECT_FALSE(PlatGetOverlappedResult(device, &overlapped, &n, false));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_IO_INCOMPLETE);
    // 4999 and then 1 pin the write to exactly 5000: neither early nor late.
    sim().Advance(4999);
    EXPECT_EQ(words[0], 0u);
    sim().Advance(1);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[3], 4u);
    // A zero timeout leaves the clock alone, so the event must already have been signalled by the
    // completion. Using up that signal does not stop the result from being collected afterwards.
    EXPECT_EQ(PlatWaitForSingleObject(overlapped.event, 0), PLAT_WAIT_OBJECT_0);
    EXPECT_TRUE(PlatGetOverlappedResult(device, &overlapped, &n, false));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(sim().NowMs(), 5000u);
}

TEST_F(SimDriverTest, WaitsMoveTheClockOnlyAsFarAsTheyMust) {
    Inject(Action::Pend, 300);
    uint16_t words[4] = {};
    ASSERT_TRUE(StartVersion(words));
    EXPECT_EQ(PlatWaitForSingleObject(overlapped.event, 100), PLAT_WAIT_TIMEOUT);
    EXPECT_EQ(sim().NowMs(), 100u);
    // Returns at 300, after 200 ms of its 10000, because the completion ends the wait.
    EXPECT_EQ(PlatWaitForSingleObject(overlapped.event, 10000), PLAT_WAIT_OBJECT_0);
    EXPECT_EQ(sim().NowMs(), 300u);
    // The event is auto-reset: a second wait times out.
    EXPECT_EQ(PlatWaitForSingleObject(overlapped.event, 50), PLAT_WAIT_TIMEOUT);
    PlatSleep(25);
    // 300, plus the 50 ms wait that timed out, plus this sleep of 25.
    EXPECT_EQ(sim().NowMs(), 375u);
    // Waits move the clock too, but only PlatSleep is listed here.
    EXPECT_EQ(sim().SleepsMs(), std::vector<uint32_t>{25});
}

TEST_F(SimDriverTest, AFaultSkipsThenHitsItsCount) {
    // Skip 1, hit 2: of the four requests below, the first and the last succeed.
    Inject(Action::Fail, 0, CancelBehaviour::Honour, 1, 2);
    std::vector<bool> outcomes;
    for (int i = 0; i < 4; ++i) {
        uint16_t words[4] = {};
        // The result is ignored because a failing request need not be pending; the waiting collect
        // reports the outcome in both cases.
        StartVersion(words);
        uint32_t n = 0;
        outcomes.push_back(PlatGetOverlappedResult(device, &overlapped, &n, true));
    }
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false, false, true}));
}

// One way a pending request can react to a cancel at 100 ms. A row whose endsAtMs lies beyond 5100
// is expected to be still incomplete, and its expectedError is not looked at.
struct CancelCase {
    const char* name;
    CancelBehaviour behaviour;
    uint64_t delayMs;
    uint32_t expectedError;  // of the collected outcome after the cancel
    bool written;            // the answer landed in the buffer
    uint64_t endsAtMs;       // when the request has ended (NEVER: not at all)
};

class SimCancelTest : public SimDriverTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(SimCancelTest, BehavesAsAsked) {
    const CancelCase c = GetParam();
    Inject(Action::Pend, c.delayMs, c.behaviour);
    uint16_t words[4] = {};
    ASSERT_TRUE(StartVersion(words));
    sim().Advance(100);
    // True in every row, even where the cancel is ignored: it tells that a request was found, not
    // that it will end.
    EXPECT_TRUE(PlatCancelIoEx(device, &overlapped));
    sim().Advance(5000);
    uint32_t n = 0;
    bool ok = PlatGetOverlappedResult(device, &overlapped, &n, false);
    // The outcome is collected at 5100, which is 100 before the cancel plus 5000 after it.
    if (c.endsAtMs > 5100) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_IO_INCOMPLETE);
    } else if (c.expectedError == PLAT_ERROR_SUCCESS) {
        EXPECT_TRUE(ok);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(PlatGetLastError(), c.expectedError);
    }
    // The first version word set in SetUp is 1, and the buffer began as zeros.
    EXPECT_EQ(words[0] == 1, c.written);
    EXPECT_EQ(sim().PendingRequestCount(), c.endsAtMs > 5100 ? 1u : 0u);
    // A request that has ended can no longer be cancelled.
    if (c.endsAtMs > 5100) {
        // An ignored cancel leaves the request pending, so it can be found and cancelled again.
        EXPECT_TRUE(PlatCancelIoEx(device, &overlapped));
    } else {
        ExpectNothingToCancel(device, &overlapped);
    }
}

// The first two rows have no completion time of their own, so only the cancel can end them. The
// delay of 3000 counts from the start of the request, not from the cancel.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, SimCancelTest,
    ::testing::Values(
        CancelCase{"Honour", CancelBehaviour::Honour, Sim::NEVER, PLAT_ERROR_OPERATION_ABORTED,
                   false, 100},
        CancelCase{"CompleteAfterCancel", CancelBehaviour::CompleteAfterCancel, Sim::NEVER,
                   PLAT_ERROR_SUCCESS, true, 101},
        CancelCase{"IgnoreThenLate", CancelBehaviour::Ignore, 3000, PLAT_ERROR_SUCCESS, true, 3000},
        CancelCase{"IgnoreForEver", CancelBehaviour::Ignore, Sim::NEVER, PLAT_ERROR_SUCCESS, false,
                   Sim::NEVER}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimDriverTest, TheReplyGoesToTheNextReadOfTheBoundDevice) {
    const PlatGuid& guid = EngClientGuidTable[7];
    sim().SetClient({guid, 4, 16});
    // The client answers with the bytes reversed, so a reply that merely echoes the written
    // message would be noticed.
    sim().Attach(guid, std::make_shared<Sim::FunctionClient>([](const std::vector<uint8_t>& r) {
                     std::vector<uint8_t> reply(r.rbegin(), r.rend());
                     return reply;
                 }));
    uint8_t answer[5] = {};
    uint32_t n = 0;
    PlatDeviceIoControl(device, ENG_IOCTL_CONNECT_CLIENT, &guid, 16, answer, 5, nullptr,
                        &overlapped);
    ASSERT_TRUE(PlatGetOverlappedResult(device, &overlapped, &n, true));
    EXPECT_EQ(n, 5u);
    // The answer holds the maximum message length, low byte first, and then the protocol version
    // in the fifth byte.
    EXPECT_EQ(answer[0], 16u);
    EXPECT_EQ(answer[4], 4u);

    // A read started before the write waits for the reply.
    uint8_t reply[16] = {};
    // The read needs its own record and event, since it stays pending while the write uses the
    // shared ones.
    PlatOverlapped readRecord{};
    readRecord.event = PlatCreateEvent(nullptr, false, false, nullptr);
    PlatReadFile(device, reply, sizeof reply, nullptr, &readRecord);
    // Nothing has been written yet, so the read has no reply to take and the whole second passes.
    EXPECT_EQ(PlatWaitForSingleObject(readRecord.event, 1000), PLAT_WAIT_TIMEOUT);
    uint8_t message[3] = {1, 2, 3};
    PlatWriteFile(device, message, 3, nullptr, &overlapped);
    ASSERT_TRUE(PlatGetOverlappedResult(device, &overlapped, &n, true));
    EXPECT_EQ(PlatWaitForSingleObject(readRecord.event, 1000), PLAT_WAIT_OBJECT_0);
    ASSERT_TRUE(PlatGetOverlappedResult(device, &readRecord, &n, false));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(reply[0], 3u);
    EXPECT_EQ(reply[2], 1u);
    EXPECT_EQ(sim().RequestsTo(guid), (std::vector<std::vector<uint8_t>>{{1, 2, 3}}));
    PlatCloseHandle(readRecord.event);

    // An absent client's connect fails.
    sim().RemoveClient(guid);
    // The refusal shows when the request is collected.
    PlatDeviceIoControl(device, ENG_IOCTL_CONNECT_CLIENT, &guid, 16, answer, 5, nullptr,
                        &overlapped);
    EXPECT_FALSE(PlatGetOverlappedResult(device, &overlapped, &n, true));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_NOT_FOUND);
}

TEST_F(SimDriverTest, TheRecordKeepsTheLatestCallsAndMessages) {
    const size_t extra = 5;
    // A sleep is recorded with the time at which it begins: 0, 1, 2 and so on. With five too many,
    // the entries for 0 to 4 fall out and the oldest one left is 5.
    for (uint32_t i = 0; i < Sim::RECORDED_CALL_CAPACITY + extra; ++i) PlatSleep(1);
    const std::vector<Sim::RecordedCall> calls = sim().Calls();
    ASSERT_EQ(calls.size(), Sim::RECORDED_CALL_CAPACITY);
    EXPECT_EQ(calls.front().atMs, extra) << "the oldest calls are dropped first";
    EXPECT_EQ(calls.back().atMs, Sim::RECORDED_CALL_CAPACITY + extra - 1);

    const PlatGuid& guid = EngClientGuidTable[7];
    // No handler is attached to this client; messages written to it are recorded all the same.
    sim().SetClient({guid, 1, 16});
    uint8_t answer[5] = {};
    uint32_t n = 0;
    PlatDeviceIoControl(device, ENG_IOCTL_CONNECT_CLIENT, &guid, 16, answer, 5, nullptr, &overlapped);
    ASSERT_TRUE(PlatGetOverlappedResult(device, &overlapped, &n, true));
    for (uint32_t i = 0; i < Sim::DELIVERED_MESSAGE_CAPACITY + extra; ++i) {
        // The message carries its own number, low byte first, so numbers above 255 stay distinct.
        // The oldest one kept is number 5, the bytes 5 and 0.
        const uint8_t message[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        PlatWriteFile(device, message, 2, nullptr, &overlapped);
        ASSERT_TRUE(PlatGetOverlappedResult(device, &overlapped, &n, true));
    }
    const auto messages = sim().RequestsTo(guid);
    ASSERT_EQ(messages.size(), Sim::DELIVERED_MESSAGE_CAPACITY);
    EXPECT_EQ(messages.front(), (std::vector<uint8_t>{static_cast<uint8_t>(extra), 0}));
    // The connect and the writes were recorded too, yet the full record has not grown.
    EXPECT_EQ(sim().Calls().size(), Sim::RECORDED_CALL_CAPACITY);
}

TEST_F(SimDriverTest, ARequestRefusedAtItsStartSignalsNothing) {
    Inject(Action::Refuse);
    uint16_t words[4] = {};
    // The event goes along with the call's result so that the helper can check both.
    ExpectRefusedAtItsStart(PlatDeviceIoControl(device, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0,
                                                words, 8, nullptr, &overlapped),
                            overlapped.event);
    EXPECT_EQ(sim().PendingRequestCount(), 0u);
    uint8_t buffer[4] = {};
    // An invalid handle must be refused in the same way as an injected refusal.
    ExpectRefusedAtItsStart(
        PlatReadFile(PLAT_INVALID_HANDLE, buffer, sizeof buffer, nullptr, &overlapped),
        overlapped.event);
}

TEST_F(SimDriverTest, SystemTextsAreTerminatedCountedAndRefusedWhenTooLong) {
    ExpectSystemTextRules();
}

TEST_F(SimDriverTest, ClosingAnUnknownHandleIsCounted) {
    // No call in the test has handed out this handle value.
    EXPECT_FALSE(PlatCloseHandle(0x4242));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(sim().BadCloseCount(), 1u);
}

}  // namespace
