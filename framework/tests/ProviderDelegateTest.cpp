// Catches faults in taking in a provider's configuration and schemas: a bad
// configuration that is accepted, refused with the wrong exception or after
// calling the host; schema-changed events that are missing, out of order,
// misnamed or raised for a schema that failed; default schemas not given;
// an init object checked against the wrong schema or reported without the
// instance name; and default operations that do not refuse as they should.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/ProviderDelegate.h"
#include "framework/QelException.h"
#include "framework/SchemaKind.h"
#include "framework/tests/TestDelegate.h"
#include "host/RecordingFramework.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;
using Operation = RecordingFramework::Operation;

// The text is compared character by character, so the members stand in alphabetical order, as the
// library writes them. The parts are joined without escaping, which suits names free of quotes and
// backslashes.
std::string SchemaChangedEvent(const std::string& instance, const std::string& kind) {
    return R"({"NamespaceChanged":{"ProviderSchemaChanged":{"instance":")" + instance + R"(","schema_type":")" +
           kind + R"("}}})";
}

class ProviderDelegateTest : public ::testing::Test {
protected:
    // Calls the constructor directly, where the configuration is parsed, the schemas are announced
    // and init is checked. A refusal therefore leaves no delegate behind, and what happened until
    // then can be read from framework_ alone.
    std::unique_ptr<ProviderDelegate> Make(const std::string& configuration, const SchemaTextMap& schemas = {}) {
        return std::make_unique<ProviderDelegate>(&framework_, schemas, configuration);
    }

    RecordingFramework framework_{"Instance.A"};
};

TEST_F(ProviderDelegateTest, AcceptedConfigurationsAlwaysHaveInit) {
    struct Case {
        const char* text;
        const char* config;
    };
    // Members come out sorted by name, so class, init, children is expected as children, class,
    // init. A configuration of null counts as an empty one and is given an empty init like {}.
    const std::vector<Case> cases = {
        {"null", R"({"init":{}})"},
        {"{}", R"({"init":{}})"},
        {R"({"init":{}})", R"({"init":{}})"},
        {R"({"class":"c","init":{},"children":[]})", R"({"children":[],"class":"c","init":{}})"},
        {" {\"init\" : {} } \n", R"({"init":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto delegate = Make(c.text);
        EXPECT_EQ(delegate->GetConfig().dump(), c.config);
        EXPECT_TRUE(delegate->GetDataDocument().is_null());
        EXPECT_EQ(delegate->GetFramework(), &framework_);
    }
    EXPECT_TRUE(framework_.CallLog().empty());  // no schema supplied, no init failure
}

TEST_F(ProviderDelegateTest, RefusedConfigurations) {
    enum class Outcome { ParseError, TypeError305, Init600 };
    struct Case {
        const char* text;
        Outcome outcome;
    };
    // Text after the first value and comments are parse errors. Valid JSON that is neither an
    // object nor null fails with type error 305. An init of null is refused, although null as the
    // whole configuration is accepted: the empty init is filled in when the member is absent, not
    // when it has a wrong value.
    const std::vector<Case> cases = {
        {"", Outcome::ParseError},
        {"   ", Outcome::ParseError},
        {"{} {}", Outcome::ParseError},
        {"{/* comment */}", Outcome::ParseError},
        {"{\"init\":", Outcome::ParseError},
        {"[]", Outcome::TypeError305},
        {"[{\"init\":{}}]", Outcome::TypeError305},
        {"\"text\"", Outcome::TypeError305},
        {"5", Outcome::TypeError305},
        {"true", Outcome::TypeError305},
        {R"({"init":{"a":1}})", Outcome::Init600},
        {R"({"init":null})", Outcome::Init600},
        {R"({"init":[]})", Outcome::Init600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The host is shared by all cases, so its records are emptied to make the count of one
        // instance name call below hold for the current case.
        framework_.ClearRecords();
        try {
            Make(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const json::parse_error&) {
            EXPECT_EQ(c.outcome, Outcome::ParseError);
            EXPECT_TRUE(framework_.CallLog().empty());
        } catch (const json::type_error& error) {
            EXPECT_EQ(c.outcome, Outcome::TypeError305);
            EXPECT_EQ(error.id, 305);
        } catch (const JsonException& error) {
            EXPECT_EQ(c.outcome, Outcome::Init600);
            EXPECT_EQ(error.ErrorCode, 600);
            EXPECT_EQ(std::string(error.what()).rfind(
                          "Failed to validate against JSON schema: Provider init for Instance.A : At ", 0),
                      0u)
                << error.what();
            // The name is asked for once, to build the message. When init is valid and no schema
            // is supplied, the host is not called at all.
            EXPECT_EQ(framework_.InstanceNameCalls(), 1u);
        }
    }
}

TEST_F(ProviderDelegateTest, EmptyConfigurationFailsBeforeTheNullFrameworkIsSeen) {
    // Both arguments are bad here, and the parse error shows that the configuration is read first.
    // The second construction has a valid configuration and one schema to announce, and there the
    // null framework is reported.
    EXPECT_THROW(ProviderDelegate(nullptr, {{DATA, "{}"}}, ""), json::parse_error);
    try {
        ProviderDelegate(nullptr, {{DATA, "{}"}}, "{}");
        ADD_FAILURE() << "no exception";
    } catch (const ProviderException& error) {
        EXPECT_EQ(error.ErrorCode, 50000);
        EXPECT_STREQ(error.what(), "Framework pointer is null");
    }
}

TEST_F(ProviderDelegateTest, SuppliedSchemasAreAnnouncedInKindOrder) {
    SchemaTextMap schemas;
    // RESULT is put in first on purpose: the events must follow the order of the kinds and not the
    // order of insertion.
    schemas[RESULT] = R"({"type":"object","title":"result"})";
    schemas[DATA] = R"({"type":"object","title":"data"})";
    schemas[COMMAND] = R"({"type":"object","title":"command"})";
    auto delegate = Make("{}", schemas);

    const auto events = framework_.Events();
    // Stops the test on a wrong count, because the lines below read the elements 0 to 2.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, SchemaChangedEvent("Instance.A", "DATA"));
    EXPECT_EQ(events[1].text, SchemaChangedEvent("Instance.A", "COMMAND"));
    EXPECT_EQ(events[2].text, SchemaChangedEvent("Instance.A", "RESULT"));
    for (const auto& event : events) EXPECT_EQ(event.reserved, 0);
    // The instance name is asked for before each event.
    EXPECT_EQ(framework_.CallLog(),
              (std::vector<Operation>{Operation::GetInstanceName, Operation::RaiseEvent, Operation::GetInstanceName,
                                      Operation::RaiseEvent, Operation::GetInstanceName, Operation::RaiseEvent}));

    EXPECT_EQ(delegate->GetKindSchema(DATA)["title"], "data");
    EXPECT_EQ(delegate->GetKindSchema(COMMAND)["title"], "command");
    EXPECT_EQ(delegate->GetKindSchema(RESULT)["title"], "result");
    EXPECT_EQ(delegate->GetKindSchema(EVENT), DefaultSchema);
    EXPECT_EQ(delegate->GetKindSchema(INIT), DefaultSchema);
}

TEST_F(ProviderDelegateTest, KindOutsideTheNamesIsStoredAndAnnouncedAsNone) {
    // Kind 7 lies outside DATA to INIT. Its schema is stored under its own number while the event
    // calls it NONE, and the five named kinds still receive the default schema.
    auto delegate = Make("{}", {{7, R"({"type":"string"})"}});
    EXPECT_EQ(framework_.EventTexts(), std::vector<std::string>{SchemaChangedEvent("Instance.A", "NONE")});
    EXPECT_EQ(delegate->GetKindSchema(7), json({{"type", "string"}}));
    for (SchemaKindValue kind = DATA; kind <= INIT; ++kind) EXPECT_EQ(delegate->GetKindSchema(kind), DefaultSchema);
}

TEST_F(ProviderDelegateTest, SchemaTextThatIsNoJsonStopsTheConstruction) {
    try {
        // The broken text stands between two good ones, so the test can tell what happens on
        // either side: DATA has been announced by then, and RESULT is not reached.
        Make("{}", {{DATA, "{}"}, {COMMAND, "{not json"}, {RESULT, "{}"}});
        ADD_FAILURE() << "no exception";
    } catch (const InvalidArgumentException& error) {
        EXPECT_EQ(error.ErrorCode, 400);
        const std::string message = error.what();
        const std::string prefix = "Invalid schema  : COMMAND : when updating schema for provider Instance.A : ";
        // The parser's own text follows this prefix and its wording belongs to the library, so the
        // test looks for "parse error" and does not compare the whole message.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_NE(message.find("parse error"), std::string::npos) << message;
    }
    // The DATA event stands; neither COMMAND nor RESULT was announced.
    EXPECT_EQ(framework_.EventTexts(), std::vector<std::string>{SchemaChangedEvent("Instance.A", "DATA")});
}

TEST_F(ProviderDelegateTest, BadSchemaOfUnnamedKindFailsOnTheNameLookup) {
    // With a valid text such a kind is announced as NONE, as for 7 above. With a broken one the
    // lookup of its name throws first, so the caller sees std::out_of_range and not
    // InvalidArgumentException. The library's json::out_of_range is an unrelated type.
    EXPECT_THROW(Make("{}", {{9, "not json"}}), std::out_of_range);
    EXPECT_TRUE(framework_.Events().empty());
}

TEST_F(ProviderDelegateTest, ArrayConfigurationFailsAfterTheEvents) {
    try {
        // An array is valid JSON, so parsing succeeds, and its type is found unsuitable after the
        // schemas have been taken in. The event for DATA has been raised by then and is not
        // withdrawn.
        Make("[]", {{DATA, "{}"}});
        ADD_FAILURE() << "no exception";
    } catch (const json::type_error& error) {
        EXPECT_EQ(error.id, 305);
    }
    EXPECT_EQ(framework_.Events().size(), 1u);
}

TEST_F(ProviderDelegateTest, InitIsCheckedAgainstTheSuppliedInitSchema) {
    const SchemaTextMap schemas = {{INIT, R"({"type":"object","required":["level"]})"}};
    auto accepted = Make(R"({"init":{"level":3}})", schemas);
    EXPECT_EQ(accepted->GetConfig()["init"]["level"], 3);
    try {
        // The missing init is filled in as an empty object, and that object is then checked like
        // one that was supplied. It lacks level, so a schema with required members makes init
        // compulsory.
        Make("{}", schemas);
        ADD_FAILURE() << "no exception";
    } catch (const JsonException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to validate against JSON schema: Provider init for Instance.A : At  of {} - Missing "
                  "required property 'level'.\n");
    }
}

TEST_F(ProviderDelegateTest, HostExceptionsPassUnchanged) {
    framework_.FailOnCall(Operation::RaiseEvent, 1, std::make_exception_ptr(std::runtime_error("event refused")));
    EXPECT_THROW(Make("{}", {{DATA, "{}"}}), std::runtime_error);

    RecordingFramework failingName;
    failingName.FailOnCall(Operation::GetInstanceName, 1, std::make_exception_ptr(std::runtime_error("no name")));
    try {
        // The default schema refuses this init, and the refusal needs the instance name for its
        // message. The host fails on that very request, so its exception takes the place of the
        // JsonException.
        ProviderDelegate(&failingName, {}, R"({"init":{"a":1}})");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no name");
    }
}

TEST_F(ProviderDelegateTest, InstanceNameThatIsNoUtf8FailsTheEvent) {
    // The byte \xff cannot be written as JSON, so building the event text throws before the host
    // is asked to raise anything.
    framework_.SetInstanceName("bad\xff");
    EXPECT_THROW(Make("{}", {{DATA, "{}"}}), json::type_error);
    EXPECT_TRUE(framework_.Events().empty());
}

TEST_F(ProviderDelegateTest, SchemaOfAKindWithoutEntryIsNullAndAddsNoEntry) {
    auto delegate = Make("{}", {{7, R"({"type":"string"})"}});
    // This is a copy, not a reference, so it can show a change. A lookup that inserts what it does
    // not find would add null entries, and the comparison after the loop would fail.
    const SchemaMap before = delegate->GetSchemas();
    for (const SchemaKindValue kind : {0, 6, 9, -1, 1000000}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(delegate->GetKindSchema(kind).is_null());
    }
    EXPECT_EQ(delegate->GetSchemas(), before);
    EXPECT_EQ(delegate->GetKindSchema(7), json({{"type", "string"}}));
}

TEST_F(ProviderDelegateTest, DefaultOperations) {
    auto delegate = Make("{}");
    const std::string valueRefusal = "Unsupported method by provider: Info.Brand :: SetValue";
    // One call for each overload, picked by the type of the second argument. The same text is
    // expected from all five, because the message names the path and the operation but not the
    // value or its type.
    const std::vector<std::function<void()>> writes = {
        [&] { delegate->SetValue("Info.Brand", "text"); },
        [&] { delegate->SetValue("Info.Brand", std::string("string")); },
        [&] { delegate->SetValue("Info.Brand", 1.5); },
        [&] { delegate->SetValue("Info.Brand", int64_t{7}); },
        [&] { delegate->SetValue("Info.Brand", true); },
    };
    for (size_t form = 0; form < writes.size(); ++form) {
        SCOPED_TRACE(form);
        try {
            writes[form]();
            ADD_FAILURE() << "no exception";
        } catch (const ProviderException& error) {
            EXPECT_EQ(error.ErrorCode, 50000);
            EXPECT_EQ(error.what(), valueRefusal);
        }
    }
    try {
        delegate->ExecuteCommand("Configuration", "{}");
        ADD_FAILURE() << "no exception";
    } catch (const ProviderException& error) {
        EXPECT_EQ(error.ErrorCode, 50000);
        EXPECT_STREQ(error.what(), "Unsupported method by provider: Configuration :: ExecuteCommand");
    }
    int request = 0;
    EXPECT_EQ(delegate->OnPassthrough(&request), nullptr);
    // Unlike writes and commands, these operations do nothing by default instead of refusing. The
    // data document therefore stays null even after an update.
    EXPECT_NO_THROW(delegate->UpdateData(""));
    EXPECT_NO_THROW(delegate->RegisterForEvent("A"));
    EXPECT_NO_THROW(delegate->UnregisterForEvent("A"));
    EXPECT_TRUE(delegate->GetDataDocument().is_null());
}

}  // namespace
}  // namespace Qel::Testing
