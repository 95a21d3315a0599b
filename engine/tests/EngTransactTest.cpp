// Catches faults in moving one request and one reply: requests sent when they
// are too long or held back when they fit, a caller's buffer not zero-filled
// or overwritten on a refused reply, wrong lengths written back, failures
// given the wrong code, and the further message and status-word operations
// sending the wrong bytes.

#include "engine/tests/EngTestSupport.h"

namespace {

using Sim::CallKind;

// Sends requests through real engine connections to a simulated device and then compares the
// result code, the caller's buffer and the simulator's record of calls. A test first adds a
// client, then connects, which also empties the record, and may then inject a fault, so that only
// the transfer under test is counted or disturbed. Lengths are passed in as capacities and come
// back as reply lengths, so tests set them again before reusing them. Connections are disconnected
// at the end, because the base fixture checks for bad closes and late completions at teardown. The
// later tests cover the status word, the driver word and the message buffers, partly without a
// connection.
class EngTransactTest : public EngTransportTest {
protected:
    // The check is EXPECT because gtest's ASSERT macros need a function returning void. If
    // connecting fails, the test goes on with whatever the pointer holds, possibly null.
    EngConnection* Connect(uint32_t entry = 0) {
        EngConnection* connection = nullptr;
        EXPECT_EQ(EngConnectClient(entry, &connection), ENG_OK);
        sim().ClearRecord();
        return connection;
    }
};

TEST_F(EngTransactTest, ARequestOfExactlyMaxMessageLengthIsSentOneMoreIsRefused) {
    AddClient(0, 1, 16);
    EngConnection* connection = Connect();
    std::vector<uint8_t> request(17, 0x5A);
    uint8_t reply[32];
    uint64_t length = sizeof reply;
    // Refused before the device is touched: 17 bytes against a limit of 16 leave the record empty
    // and the caller's length at 32.
    EXPECT_EQ(EngTransact(connection, request.data(), 17, reply, &length), ENG_ERR_SIZE);
    EXPECT_TRUE(sim().Calls().empty());
    EXPECT_EQ(length, sizeof reply);

    EXPECT_EQ(EngTransact(connection, request.data(), 16, reply, &length), ENG_OK);
    auto received = sim().RequestsTo(EngClientGuidTable[0]);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::vector<uint8_t>(16, 0x5A));
    auto reads = sim().Calls(CallKind::Read);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, 16u);  // the read always asks for maxMessageLength
    EngDisconnect(connection);
}

// A reply of n bytes into a capacity c.
struct ReplyCase {
    const char* name;
    size_t replyLength;
    uint64_t capacity;
    EngResult expected;
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class EngReplyCopyTest : public EngTransactTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(EngReplyCopyTest, ZeroFillsTheCapacityOrLeavesTheBufferAlone) {
    const ReplyCase c = GetParam();
    std::vector<uint8_t> reply(c.replyLength);
    // Values start at 0x10 and reach 0x4F for the longest reply, so a reply byte cannot be
    // mistaken for the zero fill or for the 0xEE marker.
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0x10 + i);
    AddClient(0, 1, 64, Replying(reply));
    EngConnection* connection = Connect();

    std::vector<uint8_t> buffer(c.capacity + 4, 0xEE);  // 4 guard bytes past the capacity
    uint64_t length = c.capacity;
    uint8_t request[3] = {1, 2, 3};
    EXPECT_EQ(EngTransact(connection, request, sizeof request, buffer.data(), &length), c.expected);
    // On success the length becomes the reply's and the rest of the capacity is zeroed: 3 bytes
    // into 16 give length 3 and zeros in bytes 3 to 15. On refusal, such as 9 bytes into 8, both
    // length and buffer stay as they were; no part of the reply is handed over.
    if (c.expected == ENG_OK) {
        EXPECT_EQ(length, c.replyLength);
        for (size_t i = 0; i < c.capacity; ++i)
            EXPECT_EQ(buffer[i], i < c.replyLength ? reply[i] : 0) << "byte " << i;
    } else {
        EXPECT_EQ(length, c.capacity);
        for (size_t i = 0; i < c.capacity; ++i) EXPECT_EQ(buffer[i], 0xEE) << "byte " << i;
    }
    for (size_t i = c.capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
    EngDisconnect(connection);
}

// An empty reply is a success with length 0 and a zeroed buffer. The 64-byte case is the longest
// message this client allows, so it is the caller's capacity that refuses it, not the client's
// limit.
INSTANTIATE_TEST_SUITE_P(Replies, EngReplyCopyTest,
                         ::testing::Values(ReplyCase{"Empty", 0, 8, ENG_OK},
                                           ReplyCase{"Exact", 8, 8, ENG_OK},
                                           ReplyCase{"Shorter", 3, 16, ENG_OK},
                                           ReplyCase{"OneLonger", 9, 8, ENG_ERR_SIZE},
                                           ReplyCase{"MaxIntoSmall", 64, 4, ENG_ERR_SIZE}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(EngTransactTest, RefusesMissingArgumentsWithoutTouchingTheDevice) {
    AddClient(0);
    EngConnection* connection = Connect();
    uint8_t request[4] = {};
    uint8_t reply[8] = {};
    uint64_t length = sizeof reply;
    uint64_t zero = 0;
    EXPECT_EQ(EngTransact(nullptr, request, 4, reply, &length), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngTransact(connection, nullptr, 4, reply, &length), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngTransact(connection, request, 4, nullptr, &length), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngTransact(connection, request, 4, reply, nullptr), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngTransact(connection, request, 0, reply, &length), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngTransact(connection, request, 4, reply, &zero), ENG_ERR_INVALID_ARG);
    // A record marked as not connected is refused like a missing argument. The flag is set back
    // before disconnecting so that EngDisconnect sees the record as it was.
    connection->connected = 0;
    EXPECT_EQ(EngTransact(connection, request, 4, reply, &length), ENG_ERR_INVALID_ARG);
    connection->connected = 1;
    EXPECT_TRUE(sim().Calls().empty());
    EngDisconnect(connection);
}

// Write and read failures, and a short write that still succeeds.
struct TransferFaultCase {
    const char* name;
    Sim::Step step;
    Sim::Action action;
    // Used by the Short and LongReply actions as a number of bytes; the cases for Fail and Refuse
    // leave it at 0.
    uint32_t length;
    EngResult expected;
};

class EngTransferFaultTest : public EngTransactTest,
                             public ::testing::WithParamInterface<TransferFaultCase> {};

TEST_P(EngTransferFaultTest, GivesTheTransfersResult) {
    const TransferFaultCase c = GetParam();
    // The client's limit equals the size of the reply array below, so the 33-byte reply is exactly
    // one byte too long for both.
    AddClient(0, 1, 32);
    EngConnection* connection = Connect();
    Sim::Fault fault;
    fault.step = c.step;
    fault.action = c.action;
    fault.length = c.length;
    // Injected after connecting, so it is the transfer that meets the fault and not the setup.
    sim().InjectFault(fault);
    uint8_t request[6] = {9, 8, 7, 6, 5, 4};
    uint8_t reply[32];
    std::memset(reply, 0xEE, sizeof reply);
    uint64_t length = sizeof reply;
    EXPECT_EQ(EngTransact(connection, request, sizeof request, reply, &length), c.expected);
    if (c.expected != ENG_OK) {
        EXPECT_EQ(length, sizeof reply);
        EXPECT_EQ(reply[0], 0xEE);
    }
    // A failed write must end the transaction without a read, since no reply can be expected. A
    // short write counts as success, so its read still takes place.
    bool writeFailed = c.step == Sim::Step::Write && c.expected != ENG_OK;
    EXPECT_EQ(sim().Calls(CallKind::Read).size(), writeFailed ? 0u : 1u);
    // Holds for failures as well as successes: a path that returned early without closing its
    // event would leave a count here.
    EXPECT_EQ(sim().OpenEventCount(), 0u);
    EngDisconnect(connection);
}

// Write failures come back as ENG_ERR_DEVICE_IO and read failures as ENG_ERR_READ, so the code
// tells which half went wrong. Short transfers are not errors: 2 of the 6 request bytes written,
// or 2 reply bytes read, still give ENG_OK.
INSTANTIATE_TEST_SUITE_P(
    Faults, EngTransferFaultTest,
    ::testing::Values(
        TransferFaultCase{"WriteFails", Sim::Step::Write, Sim::Action::Fail, 0, ENG_ERR_DEVICE_IO},
        TransferFaultCase{"WriteRefused", Sim::Step::Write, Sim::Action::Refuse, 0,
                          ENG_ERR_DEVICE_IO},
        TransferFaultCase{"ShortWriteSucceeds", Sim::Step::Write, Sim::Action::Short, 2, ENG_OK},
        TransferFaultCase{"ReadFails", Sim::Step::Read, Sim::Action::Fail, 0, ENG_ERR_READ},
        TransferFaultCase{"ReadRefused", Sim::Step::Read, Sim::Action::Refuse, 0, ENG_ERR_READ},
        TransferFaultCase{"ShortRead", Sim::Step::Read, Sim::Action::Short, 2, ENG_OK},
        TransferFaultCase{"ReplyOverCapacity", Sim::Step::Read, Sim::Action::LongReply, 33,
                          ENG_ERR_READ}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EngTransactTest, AReadThatNeverAnswersTimesOutWithReadFailure) {
    // A present client without a handler never replies.
    sim().SetClient({EngClientGuidTable[0], 1, 32});
    EngConnection* connection = Connect();
    uint8_t request[2] = {1, 2};
    uint8_t reply[8];
    uint64_t length = sizeof reply;
    // Simulated time, taken after connecting, so the difference covers the transaction alone and
    // can be compared exactly with the timeout.
    uint64_t start = sim().NowMs();
    EXPECT_EQ(EngTransact(connection, request, sizeof request, reply, &length), ENG_ERR_READ);
    EXPECT_EQ(sim().NowMs() - start, ENG_IO_TIMEOUT_MS);  // the cancel is honoured at once
    EXPECT_EQ(sim().Calls(CallKind::Cancel).size(), 1u);
    EXPECT_EQ(sim().PendingRequestCount(), 0u);
    // Compared with the value taken at setup instead of zero, so requests abandoned by earlier
    // tests do not matter. A cancelled request that completes is not counted as abandoned.
    EXPECT_EQ(EngAbandonedRequestCount(), abandonedAtStart);
    EngDisconnect(connection);
}

TEST_F(EngTransactTest, SendToClientChecksTheMinimumAndReleasesEveryConnection) {
    AddClient(19, 1, 64, Replying({1, 2, 3}));
    uint8_t request[4] = {4, 3, 2, 1};
    uint8_t reply[16];
    uint64_t length = sizeof reply;
    // The last argument is the smallest reply accepted: three bytes satisfy a minimum of 3 and
    // fail a minimum of 4.
    EXPECT_EQ(EngSendToClient(19, request, sizeof request, reply, &length, 3), ENG_OK);
    EXPECT_EQ(length, 3u);
    // The first call wrote 3 here, and without the reset the second would offer a capacity of only
    // three bytes.
    length = sizeof reply;
    EXPECT_EQ(EngSendToClient(19, request, sizeof request, reply, &length, 4), ENG_ERR_SHORT_REPLY);
    // Both requests arrived, so a reply that is too short is found only after the client has
    // handled the request. An error here does not mean that nothing was sent.
    EXPECT_EQ(sim().RequestsTo(EngClientGuidTable[19]).size(), 2u);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);

    // A connect that hands back a record on failure: it is released too.
    length = sizeof reply;
    // Entry 18 was not added to the simulated clients, so the connect itself fails.
    EXPECT_EQ(EngSendToClient(18, request, sizeof request, reply, &length, 0), ENG_ERR_DEVICE_IO);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);

    // Clears the traffic of the calls above, so the empty record at the end speaks only for the
    // refused ones.
    sim().ClearRecord();
    uint64_t zero = 0;
    EXPECT_EQ(EngSendToClient(19, nullptr, 4, reply, &length, 0), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngSendToClient(19, request, 4, nullptr, &length, 0), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngSendToClient(19, request, 4, reply, nullptr, 0), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngSendToClient(19, request, 4, reply, &zero, 0), ENG_ERR_INVALID_ARG);
    EXPECT_TRUE(sim().Calls().empty());
}

TEST_F(EngTransactTest, WriteAndReadMessageOnTheirOwn) {
    AddClient(0, 1, 8, Replying({7, 7, 7, 7, 7}));
    EngConnection* connection = Connect();
    uint8_t message[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes are one over the client's limit of 8 and get the size code, while a length of
    // zero is treated as a bad argument. Neither reaches the device.
    EXPECT_EQ(EngWriteMessage(connection, message, 9), ENG_ERR_SIZE);
    EXPECT_EQ(EngWriteMessage(connection, message, 0), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngWriteMessage(nullptr, message, 1), ENG_ERR_INVALID_ARG);
    EXPECT_TRUE(sim().Calls().empty());
    EXPECT_EQ(EngWriteMessage(connection, message, 8), ENG_OK);
    EXPECT_EQ(sim().RequestsTo(EngClientGuidTable[0]),
              (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4, 5, 6, 7, 8}}));

    uint8_t buffer[64] = {};
    uint32_t length = 64;  // above maxMessageLength: lowered to it before the read
    // Picks up the reply to the write just made. The length goes in as 64, is lowered to 8 for the
    // read and comes back as 5, the bytes received.
    EXPECT_EQ(EngReadMessage(connection, buffer, &length), ENG_OK);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(sim().Calls(CallKind::Read).back().length, 8u);
    uint32_t zero = 0;
    EXPECT_EQ(EngReadMessage(connection, buffer, &zero), ENG_ERR_INVALID_ARG);

    // Nothing more to read: the read times out.
    length = 8;
    EXPECT_EQ(EngReadMessage(connection, buffer, &length), ENG_ERR_READ);
    EngDisconnect(connection);
}

// Status-word numbers 1 to 6 go to the device as 0 to 5; others are refused
// before the device is opened.
struct StatusCase {
    uint8_t number;
    EngResult expected;
};

class EngStatusWordTest : public EngTransportTest,
                          public ::testing::WithParamInterface<StatusCase> {};

TEST_P(EngStatusWordTest, SendsTheWordNumberLessOne) {
    const StatusCase c = GetParam();
    // The six values differ, so reading a neighbouring word by mistake gives a wrong value and not
    // a lucky match.
    sim().SetStatusWords({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    uint32_t value = 0;
    EXPECT_EQ(EngGetStatusWord(c.number, &value), c.expected);
    if (c.expected != ENG_OK) {
        // The empty record shows that the number was checked before the device was opened. The
        // rest of the test applies only to accepted numbers.
        EXPECT_TRUE(sim().Calls().empty());
        return;
    }
    EXPECT_EQ(value, 0xA0u + c.number - 1);
    auto ioctls = sim().Calls(CallKind::Ioctl);
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(ioctls[0].controlCode, ENG_IOCTL_GET_STATUS_WORD);
    // The index travels as four bytes, lowest first: word 3 is sent as 2, 0, 0, 0 and answers
    // 0xA2.
    EXPECT_EQ(ioctls[0].bytes, (std::vector<uint8_t>{static_cast<uint8_t>(c.number - 1), 0, 0, 0}));
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
}

// Covers both edges: 1 and 6 are the first and last accepted numbers, 0 and 7 their refused
// neighbours. Zero matters because subtracting one from it would give no valid index.
INSTANTIATE_TEST_SUITE_P(Numbers, EngStatusWordTest,
                         ::testing::Values(StatusCase{0, ENG_ERR_INVALID_ARG},
                                           StatusCase{1, ENG_OK}, StatusCase{3, ENG_OK},
                                           StatusCase{6, ENG_OK},
                                           StatusCase{7, ENG_ERR_INVALID_ARG}),
                         [](const auto& p) { return "Word" + std::to_string(p.param.number); });

TEST_F(EngTransportTest, StatusWordRetriesAndClosesTheDevice) {
    Sim::Fault fault;
    fault.step = Sim::Step::Ioctl;
    fault.controlCode = ENG_IOCTL_GET_STATUS_WORD;
    // With a count of 0 the fault lasts through all three attempts below, so the retries run out.
    fault.count = 0;
    sim().InjectFault(fault);
    uint32_t value = 0;
    EXPECT_EQ(EngGetStatusWord(2, &value), ENG_ERR_DEVICE_IO);
    EXPECT_EQ(sim().Calls(CallKind::Ioctl).size(), 3u);
    // Three attempts cost three delays, so there is one per attempt and not just one between
    // attempts. A complete failure therefore takes three times ENG_RETRY_DELAY_MS.
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 3));
    // The retries repeat the request on the same open device and do not open it again.
    EXPECT_EQ(sim().Calls(CallKind::Open).size(), 1u);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
    EXPECT_EQ(EngGetStatusWord(2, nullptr), ENG_ERR_INVALID_ARG);

    // Without an interface there is nothing to open, which has its own code, distinct from a
    // device that is there but fails.
    sim().SetInterfaceCount(0);
    EXPECT_EQ(EngGetStatusWord(2, &value), ENG_ERR_NO_DEVICE);
}

TEST_F(EngTransportTest, DriverWordIsOneRequestWithoutRetry) {
    sim().SetDriverWord(0xC0FFEE);
    uint32_t value = 0;
    EXPECT_EQ(EngGetDriverWord(&value), ENG_OK);
    EXPECT_EQ(value, 0xC0FFEEu);
    Sim::Fault fault;
    fault.step = Sim::Step::Ioctl;
    fault.action = Sim::Action::AnswerLength;
    // One byte short of the 32-bit value, so the answer is refused even though the request itself
    // went through.
    fault.length = 3;
    sim().InjectFault(fault);
    EXPECT_EQ(EngGetDriverWord(&value), ENG_ERR_DEVICE_IO);
    // One request for the good call and one for the bad: together with the empty list of sleeps
    // this shows that the failure was not retried.
    EXPECT_EQ(sim().Calls(CallKind::Ioctl).size(), 2u);
    EXPECT_TRUE(sim().SleepsMs().empty());
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
    EXPECT_EQ(EngGetDriverWord(nullptr), ENG_ERR_INVALID_ARG);
}

TEST_F(EngTransportTest, MessageBufferHelpers) {
    AddClient(0, 1, 48);
    EngConnection* connection = nullptr;
    // ASSERT, because the connection is dereferenced further down.
    ASSERT_EQ(EngConnectClient(0, &connection), ENG_OK);
    uint64_t size = 0;
    EXPECT_EQ(EngGetMaxMessageLength(connection, &size), ENG_OK);
    EXPECT_EQ(size, 48u);
    void* buffer = nullptr;
    // Set back to 0 so that the 48 checked below must come from the allocation and not from the
    // call before.
    size = 0;
    EXPECT_EQ(EngAllocMessageBufferEx(connection, nullptr, &buffer, &size), ENG_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 48u);
    // Reads all 48 bytes, so the buffer must be as long as the reported size and zeroed
    // throughout.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + 48),
              std::vector<uint8_t>(48, 0));
    // The caller owns the buffer and releases it with std::free; disconnecting comes later and is
    // not relied on for it.
    std::free(buffer);
    connection->connected = 0;
    EXPECT_EQ(EngGetMaxMessageLength(connection, &size), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngAllocMessageBuffer(connection, &buffer, &size), ENG_ERR_INVALID_ARG);
    // Restored before EngDisconnect, for the null and no-operation checks do not depend on it.
    connection->connected = 1;
    EXPECT_EQ(EngGetMaxMessageLength(nullptr, &size), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngNop(), ENG_OK);
    EngDisconnect(connection);
}

}  // namespace
