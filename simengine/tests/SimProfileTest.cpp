// Catches faults in the platform-profile loader: a profile with a typo, an
// unknown or ill-typed field accepted silently, an error that does not name
// the file and the field, a refused profile that leaves the platform half
// replaced, and a default profile that lacks a module's section or clients.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "simengine/SimEngine.h"

namespace {

// Loads platform profiles, from files and from memory, and checks what the engine holds afterwards
// or which error it raises. A small firmware module registers itself before the tests run, so the
// default profile carries its section and its client. That client is the probe: finding it
// attached shows that the module was installed, and its one-byte reply shows which setting was
// used. Each fixture test begins with a reset to the default profile, which is the state a refused
// profile must leave in place.
const char* const kModuleGuid = "0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9";

// A module of this test binary: it owns "testModule", takes one field and
// attaches one client.
int installs = 0;
// The value is not used; initialising it is what registers the module, before main starts and so
// before any Reset.
const bool registered = [] {
    Sim::FirmwareModule module;
    module.section = "testModule";
    module.defaultSection = {{"answer", 7}};
    module.defaultClients = nlohmann::json::array(
        {{{"guid", kModuleGuid}, {"protocolVersion", 2}, {"maxMessageLength", 512}}});
    module.install = [](Sim::SimEngine& engine, const nlohmann::json& section) {
        // Checks every key before anything is attached or counted, so a refused section leaves
        // `installs` as it was.
        for (const auto& [key, value] : section.items())
            if (key != "answer" || !value.is_number_integer())
                throw Sim::ProfileError("testModule." + key + ": unknown or ill-typed field");
        ++installs;
        uint8_t answer = section.value("answer", 0);
        Sim::AttachClient(engine, *Sim::ParseGuid(kModuleGuid),
                          std::make_shared<Sim::FunctionClient>(
                              [answer](const std::vector<uint8_t>&) {
                                  // The answer is captured by value, so the client does not depend
                                  // on the section after the install returns.
                                  return std::vector<uint8_t>{answer};
                              }));
    };
    Sim::RegisterFirmwareModule(module);
    return true;
}();

class SimProfileTest : public ::testing::Test {
protected:
    // Brings back the default profile, with the module's client attached, whatever the test before
    // it loaded.
    void SetUp() override { Sim::Reset(); }
    void TearDown() override {
        for (const auto& p : written) std::filesystem::remove(p);
    }

    std::string Write(const std::string& text) {
        // The process id keeps test processes running side by side apart, and the count of files
        // written so far keeps the files of one test apart.
        auto path = std::filesystem::temp_directory_path() /
                    ("qel-sim-profile-" + std::to_string(::getpid()) + "-" +
                     std::to_string(written.size()) + ".json");
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before its path is handed to the loader.
        std::ofstream(path) << text;
        written.push_back(path);
        return path.string();
    }

    std::vector<std::filesystem::path> written;
};

struct RefusalCase {
    const char* name;
    const char* text;
    const char* field;  // what the message must name besides the file
};

class SimProfileRefusalTest : public SimProfileTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SimProfileRefusalTest, NamesTheFileAndTheFieldAndChangesNothing) {
    const RefusalCase c = GetParam();
    // Taken before the load, for comparison once the profile has been refused.
    auto clientsBefore = Sim::Engine().Clients();
    auto versionBefore = Sim::Engine().DriverVersion();
    std::string path = Write(c.text);
    try {
        Sim::LoadProfileFile(path);
        FAIL() << "profile accepted";
    } catch (const Sim::ProfileError& e) {
        std::string message = e.what();
        // Searching backwards from position 0 can match only at the start, so this demands the
        // path as a prefix.
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.field), std::string::npos) << message;
    }
    EXPECT_EQ(Sim::Engine().Clients().size(), clientsBefore.size());
    EXPECT_EQ(Sim::Engine().DriverVersion(), versionBefore);
    // The client from the default profile must still be attached, even when the refused profile
    // lists no clients or fails in the module's own section.
    EXPECT_NE(Sim::Engine().FindClient(*Sim::ParseGuid(kModuleGuid)), nullptr);
}

// Several rows go wrong only after a valid part, to expose a profile applied piece by piece:
// UnknownDriverField has a good version of 9, 9, 9, 9 before its bad field, and
// ModuleSectionRefused passes the driver and client checks and fails inside install. Numeric rows
// sit just past a limit: 65536 for a 16-bit version word, 256 for a protocol version, 60001 for
// the latency. ClientTwice writes one GUID in two ways, so duplicates must be found by value and
// not by text.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SimProfileRefusalTest,
    ::testing::Values(
        RefusalCase{"NotJson", "{\"driver\": {", "not valid JSON"},
        RefusalCase{"NotAnObject", "[1, 2]", "not a JSON object"},
        RefusalCase{"UnknownTopLevel", R"({"drivers": {}})", "\"drivers\": unknown field"},
        RefusalCase{"UnknownDriverField",
                    R"({"driver": {"version": [9, 9, 9, 9], "colour": 1}})",
                    "\"driver.colour\": unknown field"},
        RefusalCase{"ShortVersion", R"({"driver": {"version": [1, 2, 3]}})", "\"driver.version\""},
        RefusalCase{"VersionWordTooLarge", R"({"driver": {"version": [1, 2, 65536, 4]}})",
                    "\"driver.version[2]\""},
        RefusalCase{"InterfacesNotANumber", R"({"driver": {"interfaces": "one"}})",
                    "\"driver.interfaces\""},
        RefusalCase{"NegativeDriverWord", R"({"driver": {"driverWord": -1}})",
                    "\"driver.driverWord\""},
        RefusalCase{"LatencyBeyondAMinute", R"({"driver": {"requestLatencyMs": 60001}})",
                    "\"driver.requestLatencyMs\""},
        RefusalCase{"ClientsNotAnArray", R"({"clients": {}})", "\"clients\""},
        RefusalCase{"ClientNotAnObject", R"({"clients": [3]})", "\"clients[0]\""},
        RefusalCase{"BadGuid",
                    R"({"clients": [{"guid": "12F80028-B4B7-4B2D-ACA8", "maxMessageLength": 8}]})",
                    "\"clients[0].guid\""},
        RefusalCase{"MissingGuid", R"({"clients": [{"maxMessageLength": 8}]})",
                    "\"clients[0].guid\""},
        RefusalCase{"MissingLength",
                    R"({"clients": [{"guid": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C"}]})",
                    "\"clients[0].maxMessageLength\""},
        RefusalCase{"UnknownClientField",
                    R"({"clients": [{"guid": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C",
                                     "maxMessageLength": 8, "name": "x"}]})",
                    "\"clients[0].name\": unknown field"},
        RefusalCase{"VersionTooLarge",
                    R"({"clients": [{"guid": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C",
                                     "maxMessageLength": 8, "protocolVersion": 256}]})",
                    "\"clients[0].protocolVersion\""},
        RefusalCase{"ClientTwice",
                    R"({"clients": [{"guid": "12F80028-B4B7-4B2D-ACA8-46E0FF65814C", "maxMessageLength": 8},
                                    {"guid": "{12f80028-b4b7-4b2d-aca8-46e0ff65814c}", "maxMessageLength": 9}]})",
                    "\"clients[1].guid\": client listed twice"},
        RefusalCase{"ModuleSectionRefused",
                    R"({"clients": [], "testModule": {"answer": 1, "extra": true}})",
                    "testModule.extra"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimProfileTest, AFileThatCannotBeReadIsNamed) {
    const std::string path = "/nonexistent/qel/platform.json";
    try {
        Sim::LoadProfileFile(path);
        FAIL() << "profile accepted";
    } catch (const Sim::ProfileError& e) {
        // The whole message is compared here, since there is no field to name.
        EXPECT_EQ(std::string(e.what()), path + ": cannot be read");
    }
}

TEST_F(SimProfileTest, TheDefaultProfileCarriesEveryModuleAndLoadsFromAFile) {
    nlohmann::json profile = Sim::DefaultProfile();
    ASSERT_TRUE(profile.contains("driver"));
    EXPECT_EQ(profile["testModule"], (nlohmann::json{{"answer", 7}}));
    bool listed = false;
    // The client is searched for by GUID because other modules may list clients of their own.
    for (const auto& c : profile["clients"])
        if (c["guid"] == kModuleGuid) listed = c["maxMessageLength"] == 512;
    EXPECT_TRUE(listed);

    // Both values differ from those loaded by SetUp, so the checks below cannot pass on what was
    // there before.
    profile["driver"]["version"] = {5, 6, 7, 8};
    profile["testModule"]["answer"] = 9;
    // The reset in SetUp has installed the module already, so only the increase is meaningful.
    int before = installs;
    Sim::LoadProfileFile(Write(profile.dump(2)));
    EXPECT_EQ(installs, before + 1);
    EXPECT_EQ(Sim::Engine().DriverVersion(), (std::array<uint16_t, 4>{5, 6, 7, 8}));
    auto client = Sim::Engine().FindClient(*Sim::ParseGuid(kModuleGuid));
    ASSERT_NE(client, nullptr);
    // The client ignores the request's content; the 9 can only have come from the file's section.
    EXPECT_EQ(client->HandleRequest({}), std::vector<uint8_t>{9});
}

TEST_F(SimProfileTest, AMissingSectionLeavesItsModuleOut) {
    // The client is listed, but there is no "testModule" section. Listing makes it known to the
    // driver, while only the module's install attaches something that answers, so Clients has one
    // entry and FindClient gives null.
    Sim::Engine().LoadProfile(
        {{"driver", {{"interfaces", 0}}},
         {"clients", {{{"guid", kModuleGuid}, {"maxMessageLength", 64}}}}},
        "minimal");
    EXPECT_EQ(Sim::Engine().InterfaceCount(), 0u);
    EXPECT_EQ(Sim::Engine().FindClient(*Sim::ParseGuid(kModuleGuid)), nullptr);
    ASSERT_EQ(Sim::Engine().Clients().size(), 1u);
    EXPECT_EQ(Sim::Engine().Clients()[0].protocolVersion, 1u);  // the default version

    // A reset goes back to the full default profile, not to the minimal one loaded last.
    Sim::Reset();
    EXPECT_NE(Sim::Engine().FindClient(*Sim::ParseGuid(kModuleGuid)), nullptr);
    EXPECT_EQ(Sim::Engine().InterfaceCount(), 1u);
}

TEST(SimGuid, ParsesAndFormatsTheWindowsLayout) {
    // Braces and lower case are accepted here, while GuidText gives upper case without braces.
    auto guid = Sim::ParseGuid("{e2d1ff34-3458-49a9-88da-8e6915ce9be5}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(guid->data1, 0xE2D1FF34u);
    EXPECT_EQ(guid->data2, 0x3458u);
    // The last eight bytes keep the order of the text: 88 comes first and e5 last. The groups
    // before them are read as whole numbers.
    EXPECT_EQ(guid->data4[0], 0x88u);
    EXPECT_EQ(guid->data4[7], 0xE5u);
    EXPECT_EQ(Sim::GuidText(*guid), "E2D1FF34-3458-49A9-88DA-8E6915CE9BE5");
    // Among the refused texts are one that is a digit short, one with a plus sign for a dash, one
    // with a letter that is no hex digit and one whose opening brace is not closed.
    for (const char* bad : {"", "E2D1FF34-3458-49A9-88DA-8E6915CE9BE", "E2D1FF34+3458-49A9-88DA-8E6915CE9BE5",
                            "G2D1FF34-3458-49A9-88DA-8E6915CE9BE5", "{E2D1FF34-3458-49A9-88DA-8E6915CE9BE5"})
        EXPECT_FALSE(Sim::ParseGuid(bad)) << bad;
}

}  // namespace
