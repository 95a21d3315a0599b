// Catches unsound handling of a request whose wait fails or times out: an
// event, overlapped record or buffer released while the driver may still
// write into it (AddressSanitizer reports the late write), a caller left
// waiting without bound, a wrong result, or a cancelled request leaked when
// it had ended or freed when it had not.

#include "engine/tests/EngTestSupport.h"

namespace {

using Sim::Action;
using Sim::CallKind;
using Sim::CancelBehaviour;

// How the driver handles one request, and what the caller must see.
struct CancelCase {
    const char* name;
    Action action;
    uint64_t delayMs;
    CancelBehaviour onCancel;
    uint64_t cancelDelayMs;
    bool succeeds;
    uint64_t elapsedMs;  // virtual time the call takes
    bool cancelled;
    bool abandoned;
};

const CancelCase kCases[] = {
    {"CompletesAtOnce", Action::Immediate, 0, CancelBehaviour::Honour, 0, true, 0, false, false},
    {"CompletesLateWithinTimeOut", Action::Pend, 9999, CancelBehaviour::Honour, 0, true, 9999,
     false, false},
    {"AnswersPastTimeOutCancelHonoured", Action::Pend, 15000, CancelBehaviour::Honour, 0, false,
     ENG_IO_TIMEOUT_MS, true, false},
    {"CompletesJustAfterTheCancel", Action::Pend, Sim::NEVER, CancelBehaviour::CompleteAfterCancel,
     5, false, ENG_IO_TIMEOUT_MS + 5, true, false},
    {"CompletesAtTheCancelBound", Action::Pend, Sim::NEVER, CancelBehaviour::CompleteAfterCancel,
     ENG_CANCEL_WAIT_MS, false, ENG_IO_TIMEOUT_MS + ENG_CANCEL_WAIT_MS, true, false},
    {"IgnoresTheCancelCompletesLate", Action::Pend, 60000, CancelBehaviour::Ignore, 0, false,
     ENG_IO_TIMEOUT_MS + ENG_CANCEL_WAIT_MS, true, true},
    {"IgnoresTheCancelNeverCompletes", Action::Pend, Sim::NEVER, CancelBehaviour::Ignore, 0, false,
     ENG_IO_TIMEOUT_MS + ENG_CANCEL_WAIT_MS, true, true},
};

enum class Request { DriverVersion, Write, Read };

struct Combination {
    CancelCase c;
    Request request;
};

class EngCancelTest : public EngTransportTest, public ::testing::WithParamInterface<Combination> {
protected:
    Sim::Fault FaultFor(const CancelCase& c, Sim::Step step) {
        Sim::Fault fault;
        fault.step = step;
        fault.action = c.action;
        fault.delayMs = c.delayMs;
        fault.onCancel = c.onCancel;
        fault.cancelDelayMs = c.cancelDelayMs;
        return fault;
    }
};

TEST_P(EngCancelTest, NothingReleasedIsWrittenIntoAndTheCallReturnsInTime) {
    const CancelCase& c = GetParam().c;
    const Request request = GetParam().request;
    AddClient(0, 1, 32, Replying({0xAB, 0xCD, 0xEF}));
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(0, &connection), ENG_OK);
    sim().ClearRecord();

    uint64_t start = sim().NowMs();
    bool succeeded = false;
    if (request == Request::DriverVersion) {
        sim().InjectFault(FaultFor(c, Sim::Step::Ioctl));
        // The output lives on the stack and goes out of scope below, before
        // any late completion happens.
        uint16_t words[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
        uint32_t bytes = 0;
        EngResult r = EngIoctl(connection->deviceHandle, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0,
                               words, sizeof words, &bytes);
        succeeded = r == ENG_OK;
        EXPECT_EQ(r, c.succeeds ? ENG_OK : ENG_ERR_DEVICE_IO);
        if (succeeded) {
            EXPECT_EQ(bytes, 8u);
            EXPECT_EQ(words[0], 1u);
            EXPECT_EQ(words[3], 4u);
        } else {
            EXPECT_EQ(words[0], 0xEEEE);  // a failed request never writes into the caller's buffer
        }
    } else {
        sim().InjectFault(FaultFor(c, request == Request::Write ? Sim::Step::Write : Sim::Step::Read));
        uint8_t message[4] = {1, 2, 3, 4};
        std::vector<uint8_t> reply(16, 0xEE);
        uint64_t length = reply.size();
        EngResult r = EngTransact(connection, message, sizeof message, reply.data(), &length);
        succeeded = r == ENG_OK;
        EngResult failure = request == Request::Write ? ENG_ERR_DEVICE_IO : ENG_ERR_READ;
        EXPECT_EQ(r, c.succeeds ? ENG_OK : failure);
        if (succeeded) {
            EXPECT_EQ(length, 3u);
            EXPECT_EQ(reply[0], 0xAB);
        } else {
            EXPECT_EQ(reply[0], 0xEE);
            EXPECT_EQ(length, 16u);
        }
    }
    EXPECT_EQ(sim().NowMs() - start, c.elapsedMs);
    EXPECT_EQ(sim().Calls(CallKind::Cancel).size(), c.cancelled ? 1u : 0u);
    EXPECT_EQ(EngAbandonedRequestCount() - abandonedAtStart, c.abandoned ? 1u : 0u);
    // A request the caller gave up on keeps its event; every other is closed.
    EXPECT_EQ(sim().OpenEventCount(), c.abandoned ? 1u : 0u);
    EngDisconnect(connection);
    // The late completions run now, into whatever the requests still hold.
    sim().Advance(120000);
    EXPECT_EQ(sim().CompletionsAfterEventClosed(), 0u);
}

std::vector<Combination> Combinations() {
    std::vector<Combination> all;
    for (const auto& c : kCases)
        for (Request r : {Request::DriverVersion, Request::Write, Request::Read}) all.push_back({c, r});
    return all;
}

std::string CombinationName(const ::testing::TestParamInfo<Combination>& p) {
    static const char* const requests[] = {"DriverVersion", "Write", "Read"};
    return std::string(p.param.c.name) + requests[static_cast<int>(p.param.request)];
}

INSTANTIATE_TEST_SUITE_P(Behaviours, EngCancelTest, ::testing::ValuesIn(Combinations()),
                         CombinationName);

TEST_F(EngTransportTest, AConnectWhoseAnswersComeAfterItGaveUpLeavesTheStackAlone) {
    // Every connect request stays pending past its time-out, ignores the
    // cancel and answers a minute later: the 5-byte answer must not land in
    // the connect's stack frame, long gone by then.
    AddClient(0);
    Sim::Fault fault;
    fault.step = Sim::Step::Ioctl;
    fault.controlCode = ENG_IOCTL_CONNECT_CLIENT;
    fault.action = Action::Pend;
    fault.delayMs = 60000;
    fault.onCancel = CancelBehaviour::Ignore;
    fault.count = 0;
    sim().InjectFault(fault);
    EngConnection* connection = nullptr;
    EXPECT_EQ(EngConnectClient(0, &connection), ENG_ERR_DEVICE_IO);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(sim().NowMs(), 3 * (ENG_IO_TIMEOUT_MS + ENG_CANCEL_WAIT_MS + ENG_RETRY_DELAY_MS));
    EXPECT_EQ(EngAbandonedRequestCount() - abandonedAtStart, 3u);
    EngDisconnect(connection);
    sim().Advance(120000);
    EXPECT_EQ(sim().PendingRequestCount(), 0u);
}

TEST_F(EngTransportTest, AnEventThatCannotBeCreatedFailsTheRequest) {
    AddClient(0, 1, 32);
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(0, &connection), ENG_OK);
    Sim::Fault fault;
    fault.step = Sim::Step::CreateEvent;
    fault.skip = 1;  // the write's event is created, the read's is not
    sim().InjectFault(fault);
    uint8_t message[2] = {1, 2};
    uint8_t reply[8];
    uint64_t length = sizeof reply;
    EXPECT_EQ(EngTransact(connection, message, sizeof message, reply, &length), ENG_ERR_READ);
    EXPECT_TRUE(sim().Calls(CallKind::Read).empty());

    fault.skip = 0;
    sim().InjectFault(fault);
    uint32_t bytes = 0;
    uint16_t words[4];
    EXPECT_EQ(EngIoctl(connection->deviceHandle, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0, words,
                       sizeof words, &bytes),
              ENG_ERR_DEVICE_IO);
    EXPECT_EQ(EngIoctl(PLAT_INVALID_HANDLE, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0, words,
                       sizeof words, &bytes),
              ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngIoctl(connection->deviceHandle, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0, words,
                       sizeof words, nullptr),
              ENG_ERR_INVALID_ARG);
    EngDisconnect(connection);
}

TEST_F(EngTransportTest, ARequestRefusedAtItsStartDoesNotWait) {
    AddClient(0);
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(0, &connection), ENG_OK);
    Sim::Fault fault;
    fault.step = Sim::Step::Ioctl;
    fault.action = Action::Refuse;
    sim().InjectFault(fault);
    uint64_t start = sim().NowMs();
    uint32_t bytes = 0;
    uint16_t words[4];
    EXPECT_EQ(EngIoctl(connection->deviceHandle, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0, words,
                       sizeof words, &bytes),
              ENG_ERR_DEVICE_IO);
    EXPECT_EQ(sim().NowMs(), start);
    EXPECT_TRUE(sim().Calls(CallKind::Cancel).empty());
    EXPECT_EQ(sim().OpenEventCount(), 0u);
    EngDisconnect(connection);
}

}  // namespace
