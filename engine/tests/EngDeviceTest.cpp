// Catches faults in finding and opening the engine device and in locating it:
// configuration-manager failures or an empty list mistaken for a device, a
// later interface used instead of the first, a list not handed over whole,
// the wrong device node or address bits read for the location.

#include "engine/tests/EngTestSupport.h"

#include <cstdlib>

namespace {

using Sim::Action;
using Sim::CallKind;
using Sim::Step;

// Runs the calls that find, open and locate the engine device against a simulator whose
// interfaces, device nodes and faults are set beforehand. The case table drives one parameterised
// test, which arms a fault for one step and checks both the open and the enumerate call. The other
// tests arrange the simulator by hand, call the engine link and then read the record of calls and
// sleeps. Handles and lists that a call gives out belong to the test, which closes or frees them.
struct OpenCase {
    const char* name;
    Step step;
    Action action;
    EngResult open;
    EngResult enumerate;
};

class EngOpenFaultTest : public EngTransportTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(EngOpenFaultTest, GivesTheRightResult) {
    const OpenCase c = GetParam();
    Sim::Fault fault;
    fault.step = c.step;
    fault.action = c.action;
    // The one armed fault has to hit both the open and the enumerate call below, and a count of 0
    // keeps it in force past its first hit.
    fault.count = 0;
    sim().InjectFault(fault);
    PlatHandle handle = 0x77;
    EXPECT_EQ(EngOpenDevice(&handle), c.open);
    // A failure while looking for the device leaves the caller's handle at 0x77; only a failed
    // open itself overwrites it, with the invalid handle.
    EXPECT_EQ(handle, c.step == Step::Open ? PLAT_INVALID_HANDLE : PlatHandle{0x77});
    char16_t* list = reinterpret_cast<char16_t*>(0x1);
    EXPECT_EQ(EngEnumerateInterfaces(nullptr, nullptr, &list), c.enumerate);
    if (c.enumerate != ENG_OK) {
        EXPECT_EQ(list, nullptr);
    }
    std::free(list);
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
    // The list is never asked for after a failed or empty size query.
    if (c.step == Step::ListSize) {
        EXPECT_TRUE(sim().Calls(CallKind::List).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EngOpenFaultTest,
    ::testing::Values(
        OpenCase{"SizeFails", Step::ListSize, Action::Fail, ENG_ERR_INVALID_ARG, ENG_ERR_INVALID_ARG},
        OpenCase{"SizeZero", Step::ListSize, Action::Empty, ENG_ERR_NO_DEVICE, ENG_ERR_NO_INTERFACE},
        OpenCase{"ListFails", Step::List, Action::Fail, ENG_ERR_INVALID_ARG, ENG_ERR_INVALID_ARG},
        OpenCase{"ListEmpty", Step::List, Action::Empty, ENG_ERR_NO_DEVICE, ENG_ERR_NO_INTERFACE},
        OpenCase{"OpenFails", Step::Open, Action::Fail, ENG_ERR_DEVICE_IO, ENG_OK}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EngTransportTest, OnlyTheFirstInterfaceIsOpened) {
    sim().SetInterfaceCount(3);
    PlatHandle handle = PLAT_INVALID_HANDLE;
    ASSERT_EQ(EngOpenDevice(&handle), ENG_OK);
    auto opens = sim().Calls(CallKind::Open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, Sim::InterfacePath(0));
    EXPECT_EQ(opens[0].handle, handle);
    PlatCloseHandle(handle);

    char16_t* list = nullptr;
    ASSERT_EQ(EngEnumerateInterfaces(nullptr, nullptr, &list), ENG_OK);
    std::u16string expected;
    // Each path keeps its own terminator and one more closes the list, so three paths end in two
    // zeros in a row. The comparison passes the length, because a string built from the bare
    // pointer would stop after the first path.
    for (uint32_t i = 0; i < 3; ++i) expected += Sim::InterfacePath(i) + u'\0';
    expected += u'\0';
    EXPECT_EQ(std::u16string(list, expected.size()), expected);
    std::free(list);
    EXPECT_EQ(EngOpenDevice(nullptr), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngEnumerateInterfaces(nullptr, nullptr, nullptr), ENG_ERR_INVALID_ARG);
}

TEST_F(EngTransportTest, NoInterfaceAtAll) {
    sim().SetInterfaceCount(0);
    PlatHandle handle = PLAT_INVALID_HANDLE;
    EXPECT_EQ(EngOpenDevice(&handle), ENG_ERR_NO_DEVICE);
    char16_t* list = nullptr;
    EXPECT_EQ(EngEnumerateInterfaces(nullptr, nullptr, &list), ENG_ERR_NO_INTERFACE);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(sim().Calls(CallKind::Open).empty());
}

TEST_F(EngTransportTest, OpenDeviceRetryTriesThreeTimes) {
    Sim::Fault fault;
    fault.step = Step::Open;
    fault.count = 2;
    sim().InjectFault(fault);
    PlatHandle handle = PLAT_INVALID_HANDLE;
    EXPECT_EQ(EngOpenDeviceRetry(&handle), ENG_OK);
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 2));
    PlatCloseHandle(handle);
    sim().ClearRecord();
    EXPECT_EQ(EngOpenDeviceRetry(nullptr), ENG_ERR_INVALID_ARG);
    // A null handle is refused on every try and not just once: the three delays show that each
    // failed attempt is followed by a sleep, the last one too.
    EXPECT_EQ(sim().SleepsMs(), Repeated(ENG_RETRY_DELAY_MS, 3));
}

TEST_F(EngTransportTest, LocationComesFromTheParentOrTheGrandparent) {
    // The three nodes hold different numbers, so a read from the device itself (node 0) or from
    // the wrong ancestor shows.
    sim().SetDevNodeLocation(0, 0x09, (0x01u << 16) | 0x01);
    sim().SetDevNodeLocation(1, 0x1F2, (0xAB1Cu << 16) | 0x0403);
    sim().SetDevNodeLocation(2, 0x07, (0x05u << 16) | 0x06);
    const std::u16string path = Sim::InterfacePath(0);
    uint8_t bus = 0, device = 0, function = 0;
    ASSERT_EQ(EngGetDeviceLocation(path.c_str(), &bus, &device, &function, 0), ENG_OK);
    // Only the low byte of the bus number is kept, 0x1F2 giving 0xF2. The address 0xAB1C0403 gives
    // the device from bits 16 to 23 (0x1C) and the function from bits 0 to 7 (0x03).
    EXPECT_EQ(bus, 0xF2);
    EXPECT_EQ(device, 0x1C);
    EXPECT_EQ(function, 0x03);
    ASSERT_EQ(EngGetDeviceLocation(path.c_str(), &bus, &device, &function, 1), ENG_OK);
    EXPECT_EQ(bus, 0x07);
    EXPECT_EQ(device, 0x05);
    EXPECT_EQ(function, 0x06);
    EXPECT_EQ(EngGetDeviceLocation(path.c_str(), nullptr, &device, &function, 0),
              ENG_ERR_INVALID_ARG);
}

TEST_F(EngTransportTest, LocationFailsAtAnyConfigurationManagerFailure) {
    const std::u16string path = Sim::InterfacePath(0);
    // The climbing read makes eight configuration-manager calls; fail each in turn.
    for (uint32_t skip = 0; skip < 8; ++skip) {
        SCOPED_TRACE(skip);
        sim().ClearFaults();
        Sim::Fault fault;
        fault.step = Step::DeviceProperty;
        fault.skip = skip;
        sim().InjectFault(fault);
        // Markers in the outputs prove that nothing is written until every read has worked, even
        // when only the last of the eight fails.
        uint8_t bus = 0xEE, device = 0xEE, function = 0xEE;
        EXPECT_EQ(EngGetDeviceLocation(path.c_str(), &bus, &device, &function, 1),
                  ENG_ERR_INVALID_ARG);
        EXPECT_EQ(bus, 0xEE);
        EXPECT_EQ(device, 0xEE);
        EXPECT_EQ(function, 0xEE);
    }
    sim().ClearFaults();
    uint8_t bus, device, function;
    EXPECT_EQ(EngGetDeviceLocation(u"\\\\?\\NO#SUCH#PATH", &bus, &device, &function, 0),
              ENG_ERR_INVALID_ARG);
}

}  // namespace
