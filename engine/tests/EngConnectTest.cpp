// Catches faults in connecting to a firmware client: wrong retry counts or
// sleeps, a wrong GUID behind an index or alias, the wrong choice between the
// two firmware-information clients, records handed back or withheld wrongly,
// handles left open or closed twice, answers of the wrong size taken as good.

#include "engine/tests/EngTestSupport.h"

namespace {

using Sim::CallKind;

// A sleep follows every failed try, the last one included, so three tries cost 3 x 2000 = 6000 ms
// of virtual time rather than the 4000 ms that sleeping only between tries would give.
TEST_F(EngTransportTest, NoDeviceGivesNoDeviceAfterThreeTriesAndSixSeconds) {
    sim().SetInterfaceCount(0);
    // A non-null start value shows that the connect itself clears the caller's pointer when it
    // finds no device. With no record handed back, there is nothing to disconnect here.
    EngConnection* connection = reinterpret_cast<EngConnection*>(0x1);
    EXPECT_EQ(EngConnectClient(ENG_CLIENT_MANAGEMENT, &connection), ENG_ERR_NO_DEVICE);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 3));
    EXPECT_EQ(sim().NowMs(), 6000u);
    EXPECT_EQ(sim().Calls(CallKind::ListSize).size(), 3u);
    // With no interface listed there is no path to open, so each try ends at the list size query.
    EXPECT_TRUE(sim().Calls(CallKind::Open).empty());
}

// A missing device does not cut the fallback short: entry 5 uses up its three tries and entry 6
// then gets three of its own, so 6 sleeps x 2000 ms = 12000 ms.
TEST_F(EngTransportTest, NoDeviceWithIndex23TriesBothEntriesInTwelveSeconds) {
    sim().SetInterfaceCount(0);
    EngConnection* connection = nullptr;
    EXPECT_EQ(EngConnectClient(ENG_CLIENT_ITEMS, &connection), ENG_ERR_NO_DEVICE);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 6));
    EXPECT_EQ(sim().NowMs(), 12000u);
    EXPECT_EQ(sim().Calls(CallKind::ListSize).size(), 6u);
}

TEST_F(EngTransportTest, Index23WithAbsentClientsAsksEntryFiveThenSix) {
    // Neither client is present: each connect request fails three times.
    EngConnection* connection = nullptr;
    // The device opens but both entries fail, so the caller gets the last error together with the
    // record of the second attempt, which it must still disconnect.
    EXPECT_EQ(EngConnectClient(ENG_CLIENT_ITEMS, &connection), ENG_ERR_DEVICE_IO);
    ASSERT_NE(connection, nullptr);
    std::string five = Sim::GuidText(EngClientGuidTable[5]);
    std::string six = Sim::GuidText(EngClientGuidTable[6]);
    EXPECT_EQ(ConnectRequests(), (std::vector<std::string>{five, five, five, six, six, six}));
    EXPECT_EQ(connection->clientGuid, EngClientGuidTable[6]);
    // This field is 1 once the device has been opened, even though no client accepted the connect.
    // Code that needs a usable client must therefore test the result of EngConnectClient, not this
    // field.
    EXPECT_EQ(connection->connected, 1u);
    EXPECT_EQ(connection->maxMessageLength, 0u);
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 6));
    EXPECT_EQ(sim().OpenDeviceCount(), 1u);  // entry 5's handle is closed
    EXPECT_EQ(EngDisconnect(connection), ENG_OK);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
}

TEST_F(EngTransportTest, OpenFailureHandsBackARecordWithNoHandle) {
    Sim::Fault fault;
    fault.step = Sim::Step::Open;
    // A count of 0 leaves the fault in force for every matching call, so all three tries to open
    // the device fail.
    fault.count = 0;
    fault.error = PLAT_ERROR_ACCESS_DENIED;
    sim().InjectFault(fault);
    AddClient(0);
    EngConnection* connection = nullptr;
    EXPECT_EQ(EngConnectClient(0, &connection), ENG_ERR_DEVICE_IO);
    // Unlike the case with no device, a failed open still returns a record. The caller has to
    // release it, although it holds no handle.
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->deviceHandle, PLAT_INVALID_HANDLE);
    EXPECT_EQ(connection->connected, 0u);
    EXPECT_EQ(sim().Calls(CallKind::Open).size(), 3u);
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 3));
    EXPECT_EQ(EngDisconnect(connection), ENG_OK);
    // Disconnecting a record whose handle is invalid releases the record without passing that
    // handle to the platform's close call.
    EXPECT_TRUE(sim().Calls(CallKind::Close).empty());
}

TEST_F(EngTransportTest, RefusedIndexesTouchNothing) {
    // The values sit just outside the accepted ranges: 21 is one past the table's last entry, 26
    // is one past the last alias (25), and the largest u32 catches index arithmetic that wraps.
    for (uint32_t index : {21u, 26u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        EngConnection* connection = reinterpret_cast<EngConnection*>(0x1);
        EXPECT_EQ(EngConnectClient(index, &connection), ENG_ERR_INVALID_ARG);
        EXPECT_EQ(connection, nullptr);
    }
    // The index is checked before any platform call, so a bad argument costs neither a device open
    // nor the retry sleeps.
    EXPECT_TRUE(sim().Calls().empty());
    EXPECT_EQ(EngConnectClient(0, nullptr), ENG_ERR_INVALID_ARG);
    EXPECT_TRUE(sim().Calls().empty());
}

// Every index that names one entry binds that entry's GUID.
struct IndexCase {
    // What the caller passes: a table index or an alias.
    uint32_t index;
    // The table position whose GUID must be bound, for example 10 for index 24.
    uint32_t entry;
};

class EngIndexTest : public EngTransportTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(EngIndexTest, BindsTheEntrysGuid) {
    const IndexCase c = GetParam();
    // Only the expected entry is present, and its length differs for each entry (index 24 leads to
    // entry 10 and length 110), so binding a wrong GUID cannot pass by chance.
    AddClient(c.entry, 1, 100 + c.entry);
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(c.index, &connection), ENG_OK);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->clientGuid, EngClientGuidTable[c.entry]);
    EXPECT_EQ(connection->maxMessageLength, 100 + c.entry);
    EXPECT_EQ(connection->protocolVersion, 1u);
    EXPECT_EQ(connection->connected, 1u);
    auto ioctls = sim().Calls(CallKind::Ioctl);
    // A connect without failures makes two control requests in a fixed order: the driver version
    // first, then the client's GUID.
    ASSERT_EQ(ioctls.size(), 2u);
    EXPECT_EQ(ioctls[0].controlCode, ENG_IOCTL_GET_DRIVER_VERSION);
    // In a recorded call, bytes holds the input that was sent and length the size of the output
    // buffer. The version request has no input and room for 8 bytes, while the connect request
    // sends the 16-byte GUID and has room for 5.
    EXPECT_TRUE(ioctls[0].bytes.empty());
    EXPECT_EQ(ioctls[0].length, ENG_DRIVER_VERSION_SIZE);
    EXPECT_EQ(ioctls[1].controlCode, ENG_IOCTL_CONNECT_CLIENT);
    EXPECT_EQ(ioctls[1].bytes, GuidBytes(EngClientGuidTable[c.entry]));
    EXPECT_EQ(ioctls[1].length, ENG_CONNECT_ANSWER_SIZE);
    EXPECT_TRUE(sim().SleepsMs().empty());
    EXPECT_EQ(EngDisconnect(connection), ENG_OK);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
}

// Gives 24 cases: the 21 direct indexes and three aliases. Index 23 is left out because its entry
// depends on the answer of the firmware, so it has tests of its own below.
std::vector<IndexCase> IndexCases() {
    std::vector<IndexCase> cases;
    for (uint32_t i = 0; i < ENG_CLIENT_TABLE_SIZE; ++i) cases.push_back({i, i});
    cases.push_back({ENG_CLIENT_RULES, 5});
    cases.push_back({24, 10});
    cases.push_back({25, 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Indexes, EngIndexTest, ::testing::ValuesIn(IndexCases()),
                         [](const auto& p) { return "Index" + std::to_string(p.param.index); });

// Both clients are present, so taking entry 5 is a real choice. The lengths 300 and 600 tell which
// one answered, and the single connect request shows that entry 6 is not even asked.
TEST_F(EngTransportTest, Index23TakesEntryFiveAtProtocolVersionOne) {
    AddClient(5, 1, 300);
    AddClient(6, 1, 600);
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(ENG_CLIENT_ITEMS, &connection), ENG_OK);
    EXPECT_EQ(connection->clientGuid, EngClientGuidTable[5]);
    EXPECT_EQ(connection->maxMessageLength, 300u);
    EXPECT_EQ(ConnectRequests(), (std::vector<std::string>{Sim::GuidText(EngClientGuidTable[5])}));
    EXPECT_EQ(sim().Calls(CallKind::Open).size(), 1u);
    EngDisconnect(connection);
}

TEST_F(EngTransportTest, Index23FallsBackToEntrySixAtProtocolVersionTwo) {
    // Entry 5 accepts the connect but reports version 2, which is enough to drop it in favour of
    // entry 6.
    AddClient(5, 2, 300);
    AddClient(6, 3, 600);
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(ENG_CLIENT_ITEMS, &connection), ENG_OK);
    EXPECT_EQ(connection->clientGuid, EngClientGuidTable[6]);
    EXPECT_EQ(connection->maxMessageLength, 600u);
    EXPECT_EQ(connection->protocolVersion, 3u);  // no version test on the fallback
    auto opens = sim().Calls(CallKind::Open);
    ASSERT_EQ(opens.size(), 2u);
    auto closes = sim().Calls(CallKind::Close);
    // Entry 5's device was closed before entry 6's was opened.
    bool firstClosed = false;
    for (const auto& c : closes)
        if (c.handle == opens[0].handle && c.atMs <= opens[1].atMs) firstClosed = true;
    EXPECT_TRUE(firstClosed);
    EXPECT_EQ(sim().OpenDeviceCount(), 1u);
    // An unsuitable version is a good answer, not a failed try, so moving on to entry 6 costs no
    // retry and no delay.
    EXPECT_TRUE(sim().SleepsMs().empty());
    EngDisconnect(connection);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
}

TEST_F(EngTransportTest, Index23FallsBackWhenEntryFiveDoesNotAnswer) {
    AddClient(5, 1, 300);
    AddClient(6, 1, 600);
    Sim::Fault fault;
    fault.step = Sim::Step::Ioctl;
    fault.controlCode = ENG_IOCTL_CONNECT_CLIENT;
    // The fault is tied to entry 5's GUID, so its three tries fail while entry 6 answers at its
    // first. That gives three sleeps, and ENG_OK as the overall result despite the earlier
    // failures.
    fault.client = EngClientGuidTable[5];
    fault.count = 0;
    sim().InjectFault(fault);
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(ENG_CLIENT_ITEMS, &connection), ENG_OK);
    EXPECT_EQ(connection->clientGuid, EngClientGuidTable[6]);
    std::string five = Sim::GuidText(EngClientGuidTable[5]);
    EXPECT_EQ(ConnectRequests(),
              (std::vector<std::string>{five, five, five, Sim::GuidText(EngClientGuidTable[6])}));
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 3));
    EXPECT_EQ(sim().OpenDeviceCount(), 1u);
    EngDisconnect(connection);
}

// Answers of the wrong size count as failed tries.
struct AnswerCase {
    const char* name;
    // Selects the request that gets the bad answer and also the one whose tries are counted.
    uint32_t controlCode;
    // The number of bytes the driver claims to have returned.
    uint32_t length;
    uint32_t badTries;  // 3: the step fails
    EngResult expected;
};

class EngAnswerSizeTest : public EngTransportTest,
                          public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(EngAnswerSizeTest, CountsAsAFailedTry) {
    const AnswerCase c = GetParam();
    AddClient(0, 1, 77);
    Sim::Fault fault;
    fault.step = Sim::Step::Ioctl;
    fault.action = Sim::Action::AnswerLength;
    fault.controlCode = c.controlCode;
    fault.length = c.length;
    // The fault ends after this many answers, so with fewer than three bad tries the next one gets
    // a proper answer and the connect succeeds.
    fault.count = c.badTries;
    sim().InjectFault(fault);
    EngConnection* connection = nullptr;
    EXPECT_EQ(EngConnectClient(0, &connection), c.expected);
    ASSERT_NE(connection, nullptr);
    // Both requests run after the device was opened, so even a failed connect hands back a record
    // with an open handle that the disconnect must close.
    EXPECT_EQ(connection->connected, 1u);
    EXPECT_NE(connection->deviceHandle, PLAT_INVALID_HANDLE);
    EXPECT_EQ(connection->maxMessageLength, c.expected == ENG_OK ? 77u : 0u);
    // Each bad answer is followed by one sleep. Version7BytesTwice, for example, sleeps twice and
    // succeeds on its third try, while Connect4Bytes sleeps three times and fails.
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, c.badTries));
    size_t tries = 0;
    for (const auto& call : sim().Calls(CallKind::Ioctl))
        if (call.controlCode == c.controlCode) ++tries;
    EXPECT_EQ(tries, c.expected == ENG_OK ? c.badTries + 1 : 3u);
    // The steps depend on each other: if the version request uses up its tries, the client is not
    // asked at all.
    if (c.expected != ENG_OK && c.controlCode == ENG_IOCTL_GET_DRIVER_VERSION) {
        EXPECT_TRUE(ConnectRequests().empty());
    }
    EngDisconnect(connection);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
}

// The connect sizes lie on both sides of the required 5 bytes, so an answer that is too long is
// refused just like one that is too short.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EngAnswerSizeTest,
    ::testing::Values(
        AnswerCase{"Version7Bytes", ENG_IOCTL_GET_DRIVER_VERSION, 7, 3, ENG_ERR_DEVICE_IO},
        AnswerCase{"Version7BytesTwice", ENG_IOCTL_GET_DRIVER_VERSION, 7, 2, ENG_OK},
        AnswerCase{"Connect4Bytes", ENG_IOCTL_CONNECT_CLIENT, 4, 3, ENG_ERR_DEVICE_IO},
        AnswerCase{"Connect6Bytes", ENG_IOCTL_CONNECT_CLIENT, 6, 3, ENG_ERR_DEVICE_IO},
        AnswerCase{"Connect4BytesOnce", ENG_IOCTL_CONNECT_CLIENT, 4, 1, ENG_OK}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EngTransportTest, ConnectStoresTheDriverVersion) {
    AddClient(0);
    sim().SetDriverVersion({11, 22, 33, 44});
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(0, &connection), ENG_OK);
    EngDisconnect(connection);
    // The version words are global and not part of the record, so they stay readable after the
    // disconnect. Four different values would reveal swapped words in the text.
    EXPECT_EQ(EngDriverVersion[0], 11u);
    EXPECT_EQ(EngDriverVersion[3], 44u);
    char text[32];
    EXPECT_EQ(EngGetDriverVersionString(text, sizeof text), ENG_OK);
    EXPECT_STREQ(text, "11.22.33.44");
}

TEST_F(EngTransportTest, AGoodConnectMakesExactlyTheseCalls) {
    AddClient(0);
    EngConnection* connection = nullptr;
    ASSERT_EQ(EngConnectClient(0, &connection), ENG_OK);
    ASSERT_EQ(EngDisconnect(connection), ENG_OK);
    std::vector<CallKind> kinds;
    for (const auto& c : sim().Calls()) kinds.push_back(c.kind);
    // The list is fetched in two calls, size first and then content. Each control request creates
    // its own event and closes it before the next step, and the last close is the device handle
    // released by the disconnect.
    EXPECT_EQ(kinds, (std::vector<CallKind>{CallKind::ListSize, CallKind::List, CallKind::Open,
                                            CallKind::CreateEvent, CallKind::Ioctl, CallKind::Close,
                                            CallKind::CreateEvent, CallKind::Ioctl, CallKind::Close,
                                            CallKind::Close}));
    EXPECT_EQ(sim().Calls(CallKind::Open)[0].path, Sim::InterfacePath(0));
    EXPECT_EQ(sim().OpenEventCount(), 0u);
}

TEST_F(EngTransportTest, ConnectClientGuidKeepsOrReleasesTheCallersRecord) {
    AddClient(3, 1, 99);
    // Builds the record as a caller of EngConnectClientGuid must: on the heap, because the library
    // releases it, and with an invalid handle, so that a release before any open has nothing to
    // close.
    auto fresh = [] {
        auto c = static_cast<EngConnection*>(std::calloc(1, sizeof(EngConnection)));
        c->deviceHandle = PLAT_INVALID_HANDLE;
        return c;
    };
    EngConnection* record = fresh();
    EXPECT_EQ(EngConnectClientGuid(&EngClientGuidTable[3], record), ENG_OK);
    EXPECT_EQ(record->clientGuid, EngClientGuidTable[3]);
    EXPECT_EQ(record->maxMessageLength, 99u);
    EngDisconnect(record);

    // An absent client: 23, the record stays with the caller, its device open.
    record = fresh();
    EXPECT_EQ(EngConnectClientGuid(&EngClientGuidTable[4], record), ENG_ERR_DEVICE_IO);
    EXPECT_EQ(record->connected, 1u);
    EngDisconnect(record);

    // No device: 20 and the record is released by the call (AddressSanitizer
    // reports a leak otherwise).
    sim().SetInterfaceCount(0);
    // The record is created in the argument because the test may not touch it afterwards: on this
    // result the call has already released it, and a disconnect would release it twice.
    EXPECT_EQ(EngConnectClientGuid(&EngClientGuidTable[3], fresh()), ENG_ERR_NO_DEVICE);
    // A refused null GUID also consumes the record, since the test keeps no pointer with which to
    // release it.
    EXPECT_EQ(EngConnectClientGuid(nullptr, fresh()), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngConnectClientGuid(&EngClientGuidTable[3], nullptr), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngDisconnect(nullptr), ENG_ERR_INVALID_ARG);
}

}  // namespace

namespace {

// The client table and the device class, byte for byte as the driver and the
// firmware know them.
TEST(EngClientGuidTable, HoldsTheFirmwareClientsInOrder) {
    // The GUIDs are written out again as text instead of being derived from the table, so a
    // changed digit or two swapped entries show up. The order matters because callers address the
    // clients by position.
    const char* const expected[ENG_CLIENT_TABLE_SIZE] = {
        "12F80028-B4B7-4B2D-ACA8-46E0FF65814C", "309DCDE8-CCB1-4062-8F78-600115A34327",
        "23F27E9B-9D26-4FCE-9227-DE06446E5B06", "05B79A6F-4628-4D7F-899D-A91514CB32AB",
        "F908627D-13BF-4A04-B91F-A64E9245323D", "8E6A6715-9ABC-4043-88EF-9E39C6F63E0F",
        "DD17041C-09EA-4B17-A271-5B989867EC65", "FBF6FCF1-96CF-4E2E-A6A6-1BAB8CBE36B1",
        "3E8D0870-271A-4208-8EB5-9ACB9402AE04", "B638AB7E-94E2-4EA2-A552-D1C54B627F04",
        "082EE5A7-7C25-470A-9643-0C06F0466EA1", "55213584-9A29-4916-BADF-0FB7ED682AEB",
        "6861EC7B-D07A-4673-856C-7F22B4D55769", "4FCC395C-A9E5-4647-BC68-47BAD7CC6BD3",
        "42B3CE2F-BD9F-485A-96AE-26406230B1FF", "E2C2AFA2-3817-4D19-9D95-06B16B588A5D",
        "FE2AF7A6-EF22-4B45-872F-176B0BBC8B43", "87D90CA5-3495-4559-8105-3FBFA37B8B79",
        "AFD7C08E-AE0D-4DCF-9D88-B0E6941558D6", "92136C79-5FEA-4CFD-980E-23BE07FA5E9F",
        "ED6703FA-D312-4E8B-9DDD-2155BB2DEE65"};
    for (uint32_t i = 0; i < ENG_CLIENT_TABLE_SIZE; ++i)
        EXPECT_EQ(Sim::GuidText(EngClientGuidTable[i]), expected[i]) << "entry " << i;
    EXPECT_EQ(Sim::GuidText(ENG_DEVICE_INTERFACE_CLASS), "E2D1FF34-3458-49A9-88DA-8E6915CE9BE5");
    // The connect request carries the Windows layout: data1 little-endian first.
    const uint8_t first[4] = {0x28, 0x00, 0xF8, 0x12};
    // The text comparison above cannot show how the struct lies in memory, yet the connect request
    // sends those bytes. The first field, 0x12F80028, must be stored lowest byte first, as 28 00
    // F8 12.
    EXPECT_EQ(std::memcmp(&EngClientGuidTable[0], first, 4), 0);
}

}  // namespace
