// Catches faults in the management client commands: wrong request bytes (code,
// parameter, header), a reply read at the wrong offset or past its capacity,
// a failure reported as a value, a status or a short reply not tested, a
// cache filled by a failed load or asked again after a good one, and texts
// that overrun their limits. Every case runs over the simulated engine and
// checks the requests that its management client received.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngMgmt.h"
#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Picks the management client both when the recorded requests are filtered and when a fault is
// aimed at its reads alone.
const PlatGuid& ManagementGuid() { return EngClientGuidTable[ENG_CLIENT_MANAGEMENT]; }

// The request bytes as the firmware expects them, spelled out here rather
// than built with the code under test.
Bytes Req(uint16_t code) {
    return {1, 1, 0, 0, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 0, 4,
            0, 0, 0, 0};
}
// Adds a parameter to the plain header: the data length becomes 4 and the word follows low byte
// first, so 0x1234 is appended as 34 12 00 00.
Bytes Req(uint16_t code, uint32_t parameter) {
    Bytes r = Req(code);
    r[8] = 4;
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(parameter >> (8 * i)));
    return r;
}

// Takes ownership of the text and releases it with delete[]. The added quotes keep an empty text,
// shown as a pair of quotes, apart from a null pointer, shown as none.
std::string Text(char* text) {
    std::unique_ptr<char[]> owned(text);
    return owned ? "\"" + std::string(owned.get()) + "\"" : "none";
}

std::string Truth(bool value) { return value ? "true" : "false"; }

// Puts the whole record into one string, reserved fields included, so that a single comparison
// covers every field printed. The bytes come out as numbers, 0xAB as 171, and the address is read
// up to its zero byte.
std::string LinkText(const EngMgmtLinkInfo& info) {
    return std::to_string(info.reserved0) + " " + std::to_string(info.word16) + " " +
           std::to_string(info.word20) + " " + std::to_string(info.reserved1) + " " +
           std::to_string(info.byte24) + " " + std::to_string(info.byte29) + " " +
           info.hardwareAddress;
}

// Owns and frees the entries. The count is asked for only after they were obtained, when the list
// is already in the cache, so it adds no second 0x2C request to the record.
std::string EntriesText(EngMgmtCache* cache) {
    std::unique_ptr<uint8_t[]> entries(EngMgmtGetHandleEntries(cache));
    if (!entries) return "none";
    return std::to_string(EngMgmtGetHandleCount(cache)) + " entries";
}

// Names each case of a table after its `name`.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

class MgmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Reset();
        EngMgmtCacheInit(&cache);
    }
    void TearDown() override { Sim::Reset(); }

    // The default platform with the members of `answers` in place of its
    // management section's (a null member removes the command).
    static void LoadManagement(const nlohmann::json& answers) {
        // Starts from the default profile on each call, so rows of a table do not build on each
        // other. A member is replaced whole, not merged with the default one.
        nlohmann::json profile = Sim::DefaultProfile();
        for (const auto& [command, answer] : answers.items()) {
            if (answer.is_null())
                profile["management"].erase(command);
            else
                profile["management"][command] = answer;
        }
        Sim::Engine().LoadProfile(profile, "test profile");
    }
    // The comparisons against this list cover the bytes, the number and the order of the requests,
    // so a needless extra request fails a test just as a wrong one does.
    static std::vector<Bytes> Requests() { return Sim::Engine().RequestsTo(ManagementGuid()); }
    static void ClearRecord() { Sim::Engine().ClearRecord(); }

    EngMgmtCache cache{};
};

// --- sending ---

TEST_F(MgmtTest, SendWithoutBufferOrCapacityDoesNotContactTheDevice) {
    uint8_t reply[20];
    struct Case {
        void* buffer;
        uint64_t capacity;
    } cases[] = {{nullptr, sizeof reply}, {reply, 0}, {nullptr, 0}};
    // The engine's whole call record has to stay empty, not just the management requests, so the
    // arguments must be checked before anything is opened.
    for (const auto& c : cases) {
        EXPECT_FALSE(EngMgmtSend(ENG_MGMT_GET_STATE, c.buffer, c.capacity));
        EXPECT_FALSE(EngMgmtSendParam(ENG_MGMT_GET_FLAGS_49, 4, c.buffer, c.capacity));
    }
    EXPECT_TRUE(Sim::Engine().Calls().empty());
}

TEST_F(MgmtTest, SendLeavesTheStatusToTheCaller) {
    // A command the firmware does not know is still a successful exchange.
    uint8_t reply[20] = {};
    EXPECT_TRUE(EngMgmtSend(0x99, reply, sizeof reply));
    uint32_t status;
    // The reply is a plain byte buffer, so the word is copied out instead of being read through a
    // cast pointer, which might be misaligned.
    std::memcpy(&status, reply + ENG_MGMT_REPLY_STATUS_OFFSET, 4);
    EXPECT_NE(status, 0u);
    EXPECT_EQ(Requests(), std::vector<Bytes>{Req(0x99)});
}

TEST_F(MgmtTest, SendReleasesEveryConnection) {
    // One buffer serves all three calls. The capacity passed in sets the limit, not the real size:
    // the last call offers only 100 bytes of it.
    uint8_t reply[ENG_MGMT_VERSIONS_REPLY_SIZE];
    EXPECT_TRUE(EngMgmtSend(ENG_MGMT_GET_VERSIONS, reply, sizeof reply));
    EXPECT_TRUE(EngMgmtSendParam(ENG_MGMT_GET_LINK_INFO, 0, reply, ENG_MGMT_LINK_INFO_REPLY_SIZE));
    // A reply longer than the capacity fails, and releases its connection too.
    EXPECT_FALSE(EngMgmtSend(ENG_MGMT_GET_VERSIONS, reply, 100));
    EXPECT_EQ(Sim::Engine().OpenDeviceCount(), 0u);
    EXPECT_EQ(Sim::Engine().OpenEventCount(), 0u);
}

// --- every wrapper: the default platform and a 15-byte reply ---

struct WrapperCase {
    // Becomes part of the test's name through CaseName, so it must be unique within its table and
    // hold only letters, digits and underscores.
    const char* name;
    // Turns each result into text, which lets wrappers with different return types share one
    // table.
    std::function<std::string(EngMgmtCache*)> call;
    std::string onDefault;
    std::vector<Bytes> requestsOnDefault;
    std::string onShortReply;
    // Shows where a chain of requests stops. GetFlags49 ends after 0x58, since without a mask
    // there is nothing to select, whereas AnyFlagSet goes on from a failed 0x46 to 0x58, because
    // the two loads do not depend on each other.
    std::vector<Bytes> requestsOnShortReply;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the struct
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const WrapperCase& c) { return out << c.name; }

// The codes are written as numbers, so a wrong constant in the header is noticed. Some values are
// chosen to expose a narrow read: 65538 is 0x10002 and would turn into 2 if only 16 bits were
// taken. The SKU 16392 is 0x4008, which has bit 0x4000 set and therefore gets the Corporate mark.
const WrapperCase kWrappers[] = {
    {"IsReady", [](EngMgmtCache*) { return Truth(EngMgmtIsReady()); }, "true",
     {Req(0x11)}, "false", {Req(0x11)}},
    {"GetState", [](EngMgmtCache*) { return std::to_string(EngMgmtGetState()); }, "2",
     {Req(0x11)}, "0", {Req(0x11)}},
    {"IsScreenRelayOn", [](EngMgmtCache*) { return Truth(EngMgmtIsScreenRelayOn()); }, "true",
     {Req(0x6F)}, "false", {Req(0x6F)}},
    {"IsQlxDockCapable", [](EngMgmtCache*) { return Truth(EngMgmtIsQlxDockCapable()); }, "true",
     {Req(0x8A)}, "false", {Req(0x8A)}},
    {"GetWord6B", [](EngMgmtCache*) { return std::to_string(EngMgmtGetWord6B()); }, "65538",
     {Req(0x6B)}, "0", {Req(0x6B)}},
    {"GetVersionSkuString", [](EngMgmtCache*) { return Text(EngMgmtGetVersionSkuString()); },
     "\"16.1.30.2105 SKU:16392,Corporate\"", {Req(0x1A)}, "none", {Req(0x1A)}},
    {"GetByte46", [](EngMgmtCache* c) { return std::to_string(EngMgmtGetByte46(c)); }, "2",
     {Req(0x46)}, "0", {Req(0x46)}},
    {"GetFlags49", [](EngMgmtCache* c) { return Truth(EngMgmtGetFlags49(c)); }, "true",
     {Req(0x58), Req(0x49, 4), Req(0x49, 0), Req(0x49, 0)}, "false", {Req(0x58)}},
    {"AnyFlagSet", [](EngMgmtCache* c) { return Truth(EngMgmtAnyFlagSet(c)); }, "true",
     {Req(0x46), Req(0x58), Req(0x49, 4), Req(0x49, 0), Req(0x49, 0)}, "false",
     {Req(0x46), Req(0x58)}},
    {"GetString56", [](EngMgmtCache*) { return Text(EngMgmtGetString56()); },
     "\"sim-platform-01\"", {Req(0x56)}, "none", {Req(0x56)}},
    {"GetString36", [](EngMgmtCache*) { return Text(EngMgmtGetString36()); },
     "\"Simulated Engine\"", {Req(0x36)}, "none", {Req(0x36)}},
    // A reply without the whole link record reads as the record of zeros.
    {"GetLinkInfo",
     [](EngMgmtCache*) {
         // Nothing is set in the record here, so the zeros expected for a short reply have to come
         // from EngMgmtGetLinkInfo.
         EngMgmtLinkInfo info;
         EngMgmtGetLinkInfo(0, &info);
         return LinkText(info);
     },
     "0 1 1000 0 1 0 00:1b:21:3a:4c:5e", {Req(0x48, 0)}, "0 0 0 0 0 0 00:00:00:00:00:00",
     {Req(0x48, 0)}},
    {"GetHandleCount", [](EngMgmtCache* c) { return std::to_string(EngMgmtGetHandleCount(c)); },
     "2", {Req(0x2C)}, "0", {Req(0x2C)}},
    {"GetHandleEntries", EntriesText, "2 entries",
     {Req(0x2C), Req(0x2D, 0x101), Req(0x2D, 0x102)}, "none", {Req(0x2C)}},
    {"RelayValue08To10", [](EngMgmtCache*) { return Truth(EngMgmtRelayValue08To10()); }, "true",
     {Req(0x08), Req(0x10, 0x1234)}, "false", {Req(0x08)}},
};

class MgmtWrapperTest : public MgmtTest, public ::testing::WithParamInterface<WrapperCase> {};

TEST_P(MgmtWrapperTest, AnswersTheDefaultPlatform) {
    EXPECT_EQ(GetParam().call(&cache), GetParam().onDefault);
    EXPECT_EQ(Requests(), GetParam().requestsOnDefault);
}

TEST_P(MgmtWrapperTest, ReportsItsFailureValueForA15ByteReply) {
    Sim::Fault cut;
    cut.step = Sim::Step::Read;
    cut.action = Sim::Action::Short;
    // The status word ends at byte 16, so 15 bytes is the longest reply that still lacks a
    // complete status.
    cut.length = 15;
    cut.client = ManagementGuid();
    // A count of 0 does not stop after the first read: AnyFlagSet needs both its 0x46 and its 0x58
    // reply cut to give the expected result.
    cut.count = 0;
    Sim::Engine().InjectFault(cut);
    EXPECT_EQ(GetParam().call(&cache), GetParam().onShortReply);
    EXPECT_EQ(Requests(), GetParam().requestsOnShortReply);
}

// With no interface there is nothing to open, so no request may be recorded, even for the wrappers
// that send several.
TEST_P(MgmtWrapperTest, ReportsItsFailureValueWithoutAnEngine) {
    Sim::Engine().SetInterfaceCount(0);
    EXPECT_EQ(GetParam().call(&cache), GetParam().onShortReply);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Sim::Engine().OpenDeviceCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Wrappers, MgmtWrapperTest, ::testing::ValuesIn(kWrappers),
                         CaseName<WrapperCase>);

// --- every reply cut to every length ---

// One command's reply, cut by its profile entry, and what one wrapper makes
// of it: the whole answer once every field it reads arrived, else exactly its
// failure answer.
struct CutCase {
    const char* name;
    const char* entry;  // JSON pointer of the profile entry that answers the command
    size_t wholeLength;
    size_t requiredLength;
    std::function<std::string(EngMgmtCache*)> call;
    std::string failure;
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) { return out << c.name; }

std::string FlagsText(EngMgmtCache* cache) {
    const bool returned = EngMgmtGetFlags49(cache);
    return Truth(returned) + " " + std::to_string(cache->flag49A) + std::to_string(cache->flag49B) +
           std::to_string(cache->flag49C) + (cache->flags49Valid ? " worked out" : " not worked out");
}

std::string LinkInfoText(EngMgmtCache*) {
    EngMgmtLinkInfo info;
    std::memset(&info, 0xA5, sizeof info);
    EngMgmtGetLinkInfo(0, &info);
    return LinkText(info);
}

const CutCase kCutCases[] = {
    {"State", "/management/state", 20, 20, [](EngMgmtCache*) { return std::to_string(EngMgmtGetState()); }, "0"},
    {"Ready", "/management/state", 20, 20, [](EngMgmtCache*) { return Truth(EngMgmtIsReady()); }, "false"},
    {"ScreenRelay", "/management/screenRelay", 20, 20,
     [](EngMgmtCache*) { return Truth(EngMgmtIsScreenRelayOn()); }, "false"},
    {"QlxDock", "/management/qlxDock", 28, 19, [](EngMgmtCache*) { return Truth(EngMgmtIsQlxDockCapable()); },
     "false"},
    {"Word6B", "/management/word6B", 20, 20, [](EngMgmtCache*) { return std::to_string(EngMgmtGetWord6B()); },
     "0"},
    // "16.1.30" and its zero byte end at 249, both lengths at 373, the build
    // text "2105" (4 bytes by its length) at 377.
    {"VersionSku", "/management/versions", 2285, 377,
     [](EngMgmtCache*) { return Text(EngMgmtGetVersionSkuString()); }, "none"},
    {"Byte46", "/management/byte46", 286, 21, [](EngMgmtCache* c) { return std::to_string(EngMgmtGetByte46(c)); },
     "0"},
    {"FlagMask", "/management/flagMask", 20, 17, FlagsText, "false 000 not worked out"},
    // A failed 0x49 request leaves its flag clear; the others still count.
    {"FlagA", "/management/flags49/0", 32, 21, FlagsText, "false 011 worked out"},
    {"FlagB", "/management/flags49/1", 32, 24,
     [](EngMgmtCache* c) {
         EngMgmtGetFlags49(c);
         return std::to_string(c->flag49B);
     },
     "0"},
    {"FlagC", "/management/flags49/1", 32, 28,
     [](EngMgmtCache* c) {
         EngMgmtGetFlags49(c);
         return std::to_string(c->flag49C);
     },
     "0"},
    // 15 text bytes from 38, 16 from 18, each by its length.
    {"String56", "/management/string56", 294, 53, [](EngMgmtCache*) { return Text(EngMgmtGetString56()); }, "none"},
    {"String36", "/management/string36", 274, 34, [](EngMgmtCache*) { return Text(EngMgmtGetString36()); }, "none"},
    {"LinkInfo", "/management/linkInfo/0", 36, 36, LinkInfoText, "0 0 0 0 0 0 00:00:00:00:00:00"},
    // Two handles: the count at 16 and the handles at 20 and 24.
    {"HandleCount", "/management/handles", 28, 28,
     [](EngMgmtCache* c) { return std::to_string(EngMgmtGetHandleCount(c)); }, "0"},
    {"HandleListOfEntries", "/management/handles", 28, 28, EntriesText, "none"},
    {"HandleEntry", "/management/handleEntries/0", 347, 347, EntriesText, "none"},
    {"Value08", "/management/value08", 20, 20, [](EngMgmtCache*) { return Truth(EngMgmtRelayValue08To10()); },
     "false"},
    {"Relay10", "/management/relay10", 16, 16, [](EngMgmtCache*) { return Truth(EngMgmtRelayValue08To10()); },
     "false"},
};

class MgmtCutReplyTest : public MgmtTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(MgmtCutReplyTest, AnswersWholeOrFailsAtEveryLength) {
    const CutCase& c = GetParam();
    const std::string whole = c.call(&cache);
    ASSERT_NE(whole, c.failure);
    for (size_t length = 0; length <= c.wholeLength; ++length) {
        nlohmann::json profile = Sim::DefaultProfile();
        profile[nlohmann::json::json_pointer(c.entry)]["replyLength"] = length;
        Sim::Engine().LoadProfile(profile, "cut-reply profile");
        EngMgmtCacheReset(&cache);
        EXPECT_EQ(c.call(&cache), length >= c.requiredLength ? whole : c.failure)
            << c.name << " cut to " << length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, MgmtCutReplyTest, ::testing::ValuesIn(kCutCases), CaseName<CutCase>);

TEST_F(MgmtTest, TextsCountUpToTheirZeroByteOrTheirLength) {
    // The version text stops at its zero byte, which must have arrived; the
    // build text stops at its length and needs nothing behind it.
    LoadManagement({{"versions", {{"version", "1.2"}, {"build", "34"}, {"sku", "5"}, {"replyLength", 375}}}});
    EXPECT_EQ(Text(EngMgmtGetVersionSkuString()), "\"1.2.34 SKU:5\"");
    LoadManagement({{"versions", {{"version", "1.2"}, {"build", "34"}, {"sku", "5"}, {"replyLength", 374}}}});
    EXPECT_EQ(Text(EngMgmtGetVersionSkuString()), "none");
    // A length beyond the text: its zero byte ends it, and must have arrived.
    LoadManagement({{"string36", {{"text", "abc"}, {"length", 10}, {"replyLength", 22}}}});
    EXPECT_EQ(Text(EngMgmtGetString36()), "\"abc\"");
    LoadManagement({{"string36", {{"text", "abc"}, {"length", 10}, {"replyLength", 21}}}});
    EXPECT_EQ(Text(EngMgmtGetString36()), "none");
}

TEST_F(MgmtTest, HandleListWithoutEveryCountedHandleIsAFailure) {
    // The reply carries two handles but counts three.
    LoadManagement({{"handles", {{"list", {1, 2}}, {"count", 3}}}});
    EXPECT_EQ(EngMgmtGetHandleCount(&cache), 0u);
    EXPECT_EQ(cache.handlesValid, 0);
    EXPECT_EQ(EntriesText(&cache), "none");
    EXPECT_EQ(Requests(), std::vector<Bytes>(2, Req(0x2C)));
}

// --- statuses and values of the one-word commands ---

TEST_F(MgmtTest, OneWordCommandsTestStatusAndValue) {
    // The same answer is loaded for all three commands, and each row then gives what the different
    // readings make of it.
    struct Case {
        uint32_t status;
        uint32_t value;
        // Expected from both EngMgmtGetState and EngMgmtGetWord6B, which hand the word on
        // unchanged, or 0 when the status is not 0.
        uint32_t state;
        // True for the value 2 alone; being non-zero is not enough.
        bool ready;
        // True for any non-zero word. The row with 0x80000000 would fail if only the low byte were
        // tested or if the word were compared as a signed number greater than zero.
        bool relayOn;
    } cases[] = {
        {0, 2, 2, true, true},
        {0, 1, 1, false, true},
        {0, 0, 0, false, false},
        {5, 2, 0, false, false},  // a refused command's data is not used
        {0, 0x80000000, 0x80000000, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.value));
        nlohmann::json answer = {{"status", c.status}, {"value", c.value}};
        LoadManagement({{"state", answer}, {"screenRelay", answer}, {"word6B", answer}});
        EXPECT_EQ(EngMgmtGetState(), c.state);
        EXPECT_EQ(EngMgmtIsReady(), c.ready);
        EXPECT_EQ(EngMgmtIsScreenRelayOn(), c.relayOn);
        EXPECT_EQ(EngMgmtGetWord6B(), c.state);
    }
}

// The three bytes are combined bit by bit: 0x03 & 0x01 & 0x05 leaves 0x01 and is capable, while
// 0x01 & 0x02 & 0x04 leaves 0. Testing each byte for non-zero would wrongly accept the latter, and
// also 0xF0, 0x0F, 0xFF. The last row has a common bit but a refused status.
TEST_F(MgmtTest, QlxDockNeedsABitCommonToAllThreeBytes) {
    struct Case {
        std::vector<int> bytes;
        uint32_t status;
        bool capable;
    } cases[] = {
        {{0x01, 0x02, 0x04}, 0, false},  // three non-zero bytes, no common bit
        {{0x03, 0x01, 0x05}, 0, true},
        {{0xFF, 0x80, 0x80}, 0, true},
        {{0xF0, 0x0F, 0xFF}, 0, false},
        {{0xFF, 0xFF, 0x00}, 0, false},
        {{0x01, 0x01, 0x01}, 5, false},
    };
    for (const auto& c : cases) {
        LoadManagement({{"qlxDock", {{"status", c.status}, {"bytes", c.bytes}}}});
        EXPECT_EQ(EngMgmtIsQlxDockCapable(), c.capable)
            << c.bytes[0] << " " << c.bytes[1] << " " << c.bytes[2] << " status " << c.status;
    }
}

// --- the version and SKU text ---

struct VersionCase {
    const char* name;
    nlohmann::json versions;
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const VersionCase& c) { return out << c.name; }

// Exactly as long as the part of the version that is shown. It has to be defined before the table
// that uses it, because both are initialised at run time in the order of their definitions.
const std::string k20 = "12345678901234567890";

// The text is version, dot, build, " SKU:" and SKU, with ",Corporate" added when the SKU's number
// has bit 0x4000. The number follows C's prefixes and may have a leading space, a sign and
// trailing text: 040000 is octal for 16384 and gets the mark, while decimal 4000 is 0xFA0 and does
// not. The mark's 10 characters count towards the limit of 43, and a text that would be longer is
// given up rather than cut.
const VersionCase kVersionCases[] = {
    {"Hexadecimal", {{"version", "1.2"}, {"build", "3"}, {"sku", "0x4000"}},
     "\"1.2.3 SKU:0x4000,Corporate\""},
    {"HexadecimalUpperPrefix", {{"version", "1.2"}, {"build", "3"}, {"sku", "0X4000"}},
     "\"1.2.3 SKU:0X4000,Corporate\""},
    {"Decimal", {{"version", "1.2"}, {"build", "3"}, {"sku", "16384"}},
     "\"1.2.3 SKU:16384,Corporate\""},
    {"Octal", {{"version", "1.2"}, {"build", "3"}, {"sku", "040000"}},
     "\"1.2.3 SKU:040000,Corporate\""},
    {"DecimalWithoutTheBit", {{"version", "1.2"}, {"build", "3"}, {"sku", "4000"}},
     "\"1.2.3 SKU:4000\""},
    {"HexadecimalWithoutTheBit", {{"version", "1.2"}, {"build", "3"}, {"sku", "0x3FFF"}},
     "\"1.2.3 SKU:0x3FFF\""},
    {"SpaceSignAndTrailingText", {{"version", "1.2"}, {"build", "3"}, {"sku", " +16384x"}},
     "\"1.2.3 SKU: +16384x,Corporate\""},
    {"NotANumber", {{"version", "1.2"}, {"build", "3"}, {"sku", "abc"}}, "\"1.2.3 SKU:abc\""},
    // The value comes from the whole SKU text, the shown text from its length.
    {"SkuShownUpToItsLength",
     {{"version", "1.2"}, {"build", "3"}, {"sku", "16384"}, {"skuLength", 2}},
     "\"1.2.3 SKU:16,Corporate\""},
    {"BuildShownUpToItsLength",
     {{"version", "1.2"}, {"build", "345"}, {"sku", "1"}, {"buildLength", 1}},
     "\"1.2.3 SKU:1\""},
    {"BuildLengthBeyondItsText",
     {{"version", "1.2"}, {"build", "3"}, {"sku", "1"}, {"buildLength", 9}}, "\"1.2.3 SKU:1\""},
    {"VersionCutAt20", {{"version", k20 + "XYZ"}, {"build", "3"}, {"sku", "1"}},
     "\"" + k20 + ".3 SKU:1\""},
    {"EmptyPieces", {{"version", ""}, {"build", ""}, {"sku", ""}}, "\". SKU:\""},
    // 20 + 1 + 13 + 5 + 4 = 43 characters fit; one more does not.
    {"Exactly43", {{"version", k20}, {"build", "1234567890123"}, {"sku", "4000"}},
     "\"" + k20 + ".1234567890123 SKU:4000\""},
    {"Over43IsNone", {{"version", k20}, {"build", "12345678901234"}, {"sku", "4000"}}, "none"},
    // 35 characters, and the mark makes 45.
    {"CorporateMarkOver43IsNone", {{"version", k20}, {"build", "1234"}, {"sku", "16384"}},
     "none"},
    // Lengths far beyond the reply: nothing past its end is read.
    {"BuildLengthBeyondTheReply",
     {{"version", "1"}, {"build", std::string(2285 - 373, '7')}, {"sku", "1"},
      {"buildLength", 65535}},
     "none"},
    {"SkuFillsItsRoom",
     {{"version", "1"}, {"build", ""}, {"sku", std::string(86, '1')}, {"skuLength", 65535}},
     "none"},
    {"RefusedByStatus", {{"status", 7}, {"version", "1.2"}, {"build", "3"}, {"sku", "1"}},
     "none"},
};

class MgmtVersionTest : public MgmtTest, public ::testing::WithParamInterface<VersionCase> {};

// Version, build and SKU all come out of a single 0x1A reply, so exactly one request is expected,
// also in the rows that end in none.
TEST_P(MgmtVersionTest, BuildsTheText) {
    LoadManagement({{"versions", GetParam().versions}});
    EXPECT_EQ(Text(EngMgmtGetVersionSkuString()), GetParam().text);
    EXPECT_EQ(Requests(), std::vector<Bytes>{Req(0x1A)});
}

INSTANTIATE_TEST_SUITE_P(Versions, MgmtVersionTest, ::testing::ValuesIn(kVersionCases),
                         CaseName<VersionCase>);

// --- the two length-prefixed texts ---

TEST_F(MgmtTest, LengthPrefixedTexts) {
    // Fills the field to its last byte and leaves no zero byte behind it, so the end of the text
    // has to come from the length and the copy must add its own terminator.
    const std::string full(256, 'q');
    // Both commands get the same answer and must treat it alike. A length of 0 gives no text at
    // all rather than an empty one, and a length above 256 is refused rather than cut down to the
    // field.
    struct Case {
        nlohmann::json answer;
        std::string text;
    } cases[] = {
        {{{"text", "abcdef"}, {"length", 3}}, "\"abc\""},
        {{{"text", "abc"}, {"length", 10}}, "\"abc\""},  // stops at the zero byte
        {{{"text", "abc"}, {"length", 0}}, "none"},      // length 0, status 0
        {{{"text", ""}}, "none"},
        {{{"text", full}}, "\"" + full + "\""},
        {{{"text", full}, {"length", 257}}, "none"},  // more than the field can carry
        {{{"text", "abc"}, {"length", 65535}}, "none"},
        {{{"status", 1}, {"text", "abc"}}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump().substr(0, 60));
        LoadManagement({{"string56", c.answer}, {"string36", c.answer}});
        // Leaves only this row's two requests in the record for the comparison below.
        ClearRecord();
        EXPECT_EQ(Text(EngMgmtGetString56()), c.text);
        EXPECT_EQ(Text(EngMgmtGetString36()), c.text);
        EXPECT_EQ(Requests(), (std::vector<Bytes>{Req(0x56), Req(0x36)}));
    }
}

// --- link info ---

TEST_F(MgmtTest, LinkInfoWithoutAnEngineIsAZeroRecord) {
    Sim::Engine().SetInterfaceCount(0);
    EngMgmtLinkInfo info;
    // Filled with a pattern so that any field the call leaves untouched shows up as something
    // other than zero.
    std::memset(&info, 0xAA, sizeof info);
    EngMgmtGetLinkInfo(3, &info);
    EXPECT_EQ(LinkText(info), "0 0 0 0 0 0 00:00:00:00:00:00");
    // The address takes 17 characters, six pairs of digits and five colons, so its terminator
    // belongs at index 17.
    EXPECT_EQ(info.hardwareAddress[17], '\0');
    EXPECT_TRUE(Requests().empty());
}

TEST_F(MgmtTest, LinkInfoAsksForTheIndexAndIgnoresTheStatus) {
    // The status 9 would count as a refusal elsewhere, yet the fields are still expected. The
    // values expose wrong decoding: 0x01020304 is 16909060, but 67305985 with its bytes reversed.
    // In the address, 0x0A and 0x00 need their leading zero, and 0xFE and 0xFF must not be
    // sign-extended.
    LoadManagement({{"linkInfo",
                     {{{"index", 7},
                       {"status", 9},
                       {"word16", 0x01020304},
                       {"word20", 0xFFFFFFFF},
                       {"byte24", 0xAB},
                       {"byte29", 0xCD},
                       {"hardwareAddress", {0xFE, 0x0A, 0x00, 0x10, 0x9C, 0xFF}}}}}});
    EngMgmtLinkInfo info;
    EngMgmtGetLinkInfo(7, &info);
    EXPECT_EQ(LinkText(info), "0 16909060 4294967295 0 171 205 fe:0a:00:10:9c:ff");
    EXPECT_EQ(Requests(), std::vector<Bytes>{Req(0x48, 7)});
}

TEST_F(MgmtTest, LinkInfoWithoutARecordSendsNothing) {
    // A null record has to be noticed before the engine is contacted, not when the reply is
    // stored.
    EngMgmtGetLinkInfo(0, nullptr);
    EXPECT_TRUE(Sim::Engine().Calls().empty());
}

// --- the flags of 0x58 and 0x49 ---

struct FlagsCase {
    const char* name;
    int mask;
    nlohmann::json flags49;
    // Follows flag A alone: with mask 0x03 flags B and C are both set, and the call still returns
    // false.
    bool returned;
    uint8_t a, b, c;
    std::vector<Bytes> requests;
};

std::ostream& operator<<(std::ostream& out, const FlagsCase& c) { return out << c.name; }

// Sets every flag that can be asked for, so in the mask rows a flag is 0 only because its bit was
// not selected.
const nlohmann::json kAllFlags = {{{"parameter", 4}, {"word20", 1}},
                                  {{"parameter", 0}, {"word20", 1}, {"word24", 1}}};

// The rows with unusual words settle how much of each reply counts. 0xFE is non-zero but has bit 0
// clear, so flag A stays 0. 0x01000000 and 0x00010000 have an empty low byte, yet flags B and C
// become 1, so the whole word is tested and the flag holds 1, not the word.
const FlagsCase kFlagsCases[] = {
    // Bits 1 and 0 send the same request twice; flag A is not asked.
    {"Mask03", 0x03, kAllFlags, false, 0, 1, 1, {Req(0x58), Req(0x49, 0), Req(0x49, 0)}},
    {"Mask04", 0x04, kAllFlags, true, 1, 0, 0, {Req(0x58), Req(0x49, 4)}},
    {"Mask02", 0x02, kAllFlags, false, 0, 1, 0, {Req(0x58), Req(0x49, 0)}},
    {"Mask01", 0x01, kAllFlags, false, 0, 0, 1, {Req(0x58), Req(0x49, 0)}},
    {"Mask00", 0x00, kAllFlags, false, 0, 0, 0, {Req(0x58)}},
    {"MaskHighBitsOnly", 0xF8, kAllFlags, false, 0, 0, 0, {Req(0x58)}},
    {"FlagAIsBit0OfByte20", 0x04, {{{"parameter", 4}, {"word20", 0xFE}}}, false, 0, 0, 0,
     {Req(0x58), Req(0x49, 4)}},
    {"FlagBIsTheWholeWordAt20", 0x03, {{{"parameter", 0}, {"word20", 0x01000000}}}, false, 0,
     1, 0, {Req(0x58), Req(0x49, 0), Req(0x49, 0)}},
    {"FlagCIsTheWholeWordAt24", 0x01, {{{"parameter", 0}, {"word24", 0x00010000}}}, false, 0,
     0, 1, {Req(0x58), Req(0x49, 0)}},
    // A refused 0x49 request leaves its flag clear; the flags still count as
    // worked out.
    {"Refused49", 0x07,
     {{{"parameter", 4}, {"status", 2}, {"word20", 1}},
      {{"parameter", 0}, {"status", 2}, {"word20", 1}, {"word24", 1}}},
     false, 0, 0, 0, {Req(0x58), Req(0x49, 4), Req(0x49, 0), Req(0x49, 0)}},
};

class MgmtFlagsTest : public MgmtTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(MgmtFlagsTest, AsksWhatTheMaskSelectsOnce) {
    LoadManagement({{"flagMask", {{"value", GetParam().mask}}}, {"flags49", GetParam().flags49}});
    EXPECT_EQ(EngMgmtGetFlags49(&cache), GetParam().returned);
    // Expected in every row, also where the mask selects nothing or each 0x49 request is refused:
    // an accepted mask is enough to mark the flags as loaded.
    EXPECT_EQ(cache.flags49Valid, 1);
    EXPECT_EQ(cache.flag49A, GetParam().a);
    EXPECT_EQ(cache.flag49B, GetParam().b);
    EXPECT_EQ(cache.flag49C, GetParam().c);
    EXPECT_EQ(Requests(), GetParam().requests);

    // With the record emptied, the second call shows on its own that the answer now comes from the
    // cache, also for flags that ended up 0.
    ClearRecord();
    EXPECT_EQ(EngMgmtGetFlags49(&cache), GetParam().returned);
    EXPECT_TRUE(Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Flags, MgmtFlagsTest, ::testing::ValuesIn(kFlagsCases),
                         CaseName<FlagsCase>);

// The result is true when byte46 equals 2 or at least one flag is set. The row with 3 shows that
// this is a comparison and not a bit test, since 3 contains bit 1 as well. The last three rows
// keep byte46 at 1 and let one flag at a time decide.
TEST_F(MgmtTest, AnyFlagSet) {
    struct Case {
        uint32_t byte46Status;
        int byte46;
        int mask;
        bool any;
    } cases[] = {
        {0, 2, 0x00, true},
        {0, 1, 0x00, false},
        {0, 3, 0x00, false},
        {5, 2, 0x00, false},  // a refused 0x46 leaves byte46 at 0
        {0, 1, 0x04, true},
        {0, 1, 0x02, true},
        {0, 1, 0x01, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte46) + " mask " + std::to_string(c.mask));
        LoadManagement({{"byte46", {{"status", c.byte46Status}, {"value", c.byte46}}},
                        {"flagMask", {{"value", c.mask}}}});
        // The cache outlives the row, so without the reset the first row's byte and flags would
        // answer for all later ones.
        EngMgmtCacheReset(&cache);
        EXPECT_EQ(EngMgmtAnyFlagSet(&cache), c.any);
    }
}

// --- caches: filled once, failed loads asked again ---

Sim::Fault FailNextManagementReads(uint32_t count) {
    // The fault strikes at the read, after the request has gone out, so a failed attempt still
    // appears in the record.
    Sim::Fault fault;
    fault.step = Sim::Step::Read;
    fault.action = Sim::Action::Fail;
    fault.client = ManagementGuid();
    // Limits the fault to this many reads; the ones after that get their replies again.
    fault.count = count;
    return fault;
}

// Describes one cached value by its result after a failed load and after a good one. The first of
// loadRequests is the one that the injected fault hits, so it is all that a failed load may send.
struct CacheCase {
    const char* name;
    std::function<std::string(EngMgmtCache*)> call;
    std::string failed;
    std::string loaded;
    std::vector<Bytes> loadRequests;
};

std::ostream& operator<<(std::ostream& out, const CacheCase& c) { return out << c.name; }

const CacheCase kCacheCases[] = {
    {"Byte46", [](EngMgmtCache* c) { return std::to_string(EngMgmtGetByte46(c)); }, "0", "2",
     {Req(0x46)}},
    {"Flags49", [](EngMgmtCache* c) { return Truth(EngMgmtGetFlags49(c)); }, "false", "true",
     {Req(0x58), Req(0x49, 4), Req(0x49, 0), Req(0x49, 0)}},
    {"HandleCount", [](EngMgmtCache* c) { return std::to_string(EngMgmtGetHandleCount(c)); },
     "0", "2", {Req(0x2C)}},
};

class MgmtCacheTest : public MgmtTest, public ::testing::WithParamInterface<CacheCase> {};

// Takes one cache through four steps: a failed load, a good load, an answer without any request,
// and a full load after a reset. The record is cleared between the steps so that each is compared
// by itself.
TEST_P(MgmtCacheTest, FailedLoadIsAskedAgainAndAGoodOneKept) {
    const auto& c = GetParam();
    Sim::Engine().InjectFault(FailNextManagementReads(1));
    EXPECT_EQ(c.call(&cache), c.failed);
    // A load of several requests must stop at the failed one: Flags49 may not go on to 0x49
    // without its mask.
    EXPECT_EQ(Requests(), std::vector<Bytes>{c.loadRequests.front()});

    ClearRecord();
    EXPECT_EQ(c.call(&cache), c.loaded);
    EXPECT_EQ(Requests(), c.loadRequests);

    ClearRecord();
    EXPECT_EQ(c.call(&cache), c.loaded);
    EXPECT_TRUE(Requests().empty());

    // The reset has to make the cache forget a good value, so the complete sequence of requests is
    // expected again, not just its first one.
    EngMgmtCacheReset(&cache);
    EXPECT_EQ(c.call(&cache), c.loaded);
    EXPECT_EQ(Requests(), c.loadRequests);
}

INSTANTIATE_TEST_SUITE_P(Caches, MgmtCacheTest, ::testing::ValuesIn(kCacheCases),
                         CaseName<CacheCase>);

// The refused replies carry values that would give a non-zero byte and select all three flags, so
// using them in spite of the status would show. Unlike a refused 0x49, which leaves the flags
// marked as loaded, a refused 0x46 or 0x58 must leave its valid mark at 0 and be asked again in
// the second round.
TEST_F(MgmtTest, RefusedByteAndMaskAreAskedAgain) {
    LoadManagement({{"byte46", {{"status", 4}, {"value", 2}}},
                    {"flagMask", {{"status", 4}, {"value", 7}}}});
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(EngMgmtGetByte46(&cache), 0);
        EXPECT_FALSE(EngMgmtGetFlags49(&cache));
    }
    EXPECT_EQ(cache.byte46Valid, 0);
    EXPECT_EQ(cache.flags49Valid, 0);
    EXPECT_EQ(Requests(), (std::vector<Bytes>{Req(0x46), Req(0x58), Req(0x46), Req(0x58)}));
}

// --- the handle list and its entries ---

TEST_F(MgmtTest, HandleCountAboveTheListsRoomIsAFailure) {
    std::vector<uint32_t> handles33;
    for (uint32_t i = 0; i < 33; ++i) handles33.push_back(0x200 + i);
    struct Case {
        // A count given here overrides the number of handles listed, so the reply can claim 34
        // handles, one above the room, while carrying only two.
        nlohmann::json handles;
        uint32_t count;
        // One request when the first call filled the cache, two when it failed and the second call
        // had to ask again.
        size_t requestsForTwoCalls;
    } cases[] = {
        {{{"list", handles33}}, 33, 1},
        {{{"list", {1, 2}}, {"count", 34}}, 0, 2},
        {{{"list", {1, 2}}, {"count", 0xFFFFFFFF}}, 0, 2},
        {{{"status", 3}, {"list", {1, 2}}}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handles.dump().substr(0, 40));
        LoadManagement({{"handles", c.handles}});
        EngMgmtCacheReset(&cache);
        ClearRecord();
        EXPECT_EQ(EngMgmtGetHandleCount(&cache), c.count);
        EXPECT_EQ(EngMgmtGetHandleCount(&cache), c.count);
        EXPECT_EQ(Requests(), std::vector<Bytes>(c.requestsForTwoCalls, Req(0x2C)));
        // Zero stands for failure only in these rows. An accepted empty list also has count 0, but
        // its valid mark is set.
        EXPECT_EQ(cache.handlesValid, c.count != 0 ? 1 : 0);
    }
}

TEST_F(MgmtTest, NoHandleEntriesForAnEmptyList) {
    // Written as array() because empty braces would not give a JSON array.
    LoadManagement({{"handles", {{"list", nlohmann::json::array()}}}});
    EXPECT_EQ(EntriesText(&cache), "none");
    EXPECT_EQ(EntriesText(&cache), "none");
    // The empty list was accepted, so it is not asked for again.
    EXPECT_EQ(cache.handlesValid, 1);
    EXPECT_EQ(Requests(), std::vector<Bytes>{Req(0x2C)});
}

// The handles are listed out of numeric order, and the answers are stored in yet another order, so
// only entries that follow the list pass. Handle 0x30 fills all 331 data bytes and the other two
// just one or two.
TEST_F(MgmtTest, HandleEntriesAreWholeRepliesInListOrder) {
    LoadManagement({{"handles", {{"list", {0x30, 0x10, 0x20}}}},
                    {"handleEntries",
                     {{{"handle", 0x10}, {"data", {0x11}}},
                      {{"handle", 0x20}, {"data", {0x21, 0x22}}},
                      {{"handle", 0x30}, {"data", std::vector<int>(331, 0x33)}}}}});
    std::unique_ptr<uint8_t[]> entries(EngMgmtGetHandleEntries(&cache));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(Requests(), (std::vector<Bytes>{Req(0x2C), Req(0x2D, 0x30), Req(0x2D, 0x10),
                                              Req(0x2D, 0x20)}));
    // The first data byte of handles 0x30, 0x10 and 0x20, in the order of the list.
    const uint8_t firstByte[] = {0x33, 0x11, 0x21};
    for (size_t i = 0; i < 3; ++i) {
        // Entries lie at a fixed distance whatever the length of their data, so the second begins
        // one full entry size into the block.
        const uint8_t* entry = entries.get() + i * ENG_MGMT_HANDLE_ENTRY_SIZE;
        SCOPED_TRACE(i);
        EXPECT_EQ(entry[0], 1);  // the reply's header is part of the entry
        // Data starts at byte 16, after the header and the status word.
        EXPECT_EQ(entry[16], firstByte[i]);
        EXPECT_EQ(entry[ENG_MGMT_HANDLE_ENTRY_SIZE - 1], i == 0 ? 0x33 : 0);
    }
    // Handle 0x10 has a single data byte, so the next position must be zero and not a leftover of
    // the full entry before it. Handle 0x20 has a second byte there, 0x22.
    EXPECT_EQ(entries[ENG_MGMT_HANDLE_ENTRY_SIZE + 17], 0);
    EXPECT_EQ(entries[2 * ENG_MGMT_HANDLE_ENTRY_SIZE + 17], 0x22);
}

// The second handle is refused with status 6, so the entry already fetched is given up and the
// third handle is never asked for.
TEST_F(MgmtTest, OneFailedEntryGivesNone) {
    LoadManagement({{"handles", {{"list", {1, 2, 3}}}},
                    {"handleEntries",
                     {{{"handle", 1}}, {{"handle", 2}, {"status", 6}}, {{"handle", 3}}}}});
    EXPECT_EQ(EntriesText(&cache), "none");
    EXPECT_EQ(Requests(), (std::vector<Bytes>{Req(0x2C), Req(0x2D, 1), Req(0x2D, 2)}));
    // The list itself stays loaded.
    ClearRecord();
    EXPECT_EQ(EntriesText(&cache), "none");
    // The list is cached but the entries are not: a repeated call sends no 0x2C, yet starts again
    // at the first handle.
    EXPECT_EQ(Requests(), (std::vector<Bytes>{Req(0x2D, 1), Req(0x2D, 2)}));
}

// --- 0x08 relayed to 0x10 ---

TEST_F(MgmtTest, RelayHandsTheWordOn) {
    struct Case {
        uint32_t value08Status;
        uint32_t relayStatus;
        bool relayed;
        std::vector<Bytes> requests;
    } cases[] = {
        {0, 0, true, {Req(0x08), Req(0x10, 0xCAFEF00D)}},
        {0, 8, false, {Req(0x08), Req(0x10, 0xCAFEF00D)}},
        {8, 0, false, {Req(0x08)}},
    };
    for (const auto& c : cases) {
        LoadManagement({{"value08", {{"status", c.value08Status}, {"value", 0xCAFEF00D}}},
                        {"relay10", {{"status", c.relayStatus}}}});
        ClearRecord();
        EXPECT_EQ(EngMgmtRelayValue08To10(), c.relayed);
        EXPECT_EQ(Requests(), c.requests);
    }
}

}  // namespace
