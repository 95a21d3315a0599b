// Catches faults of value writes, commands, event registration and the
// passthrough: a write that reaches the provider without both DATA checks or
// changes the live document itself; a value made with the wrong JSON type
// or put at the wrong node; a null text pointer dereferenced; a value text
// that is not UTF-8 escaping as another exception; a command or
// result that skips its schema or is re-serialised; event names judged by
// the wrong level of the EVENT schema; and requests not forwarded unchanged.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/ProviderBase.h"
#include "framework/QelException.h"
#include "framework/SchemaKind.h"
#include "framework/tests/TestDelegate.h"
#include "host/RecordingFramework.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

// Tests compare the live document with this value to prove that a refused write changed nothing.
// Features has the indexes 0 and 1, so Info.Features.2 is the first path past the end, and the
// empty Configuration object gives commands a path that exists.
const json kDocument = json::parse(R"({"Info":{"Brand":"X","Value":1,
    "Features":[{"FeatureName":"F0"},{"FeatureName":"F1"}]},"Configuration":{}})");

// Brand must be a string, Value the JSON type under test, feature names at
// most three characters long.
std::string DataSchema(const std::string& valueType) {
    // No level lists required members, so a member that is absent passes and a refusal here comes
    // from a wrong type or a feature name that is too long. With "integer" the schema fits
    // kDocument as it stands; with "string" it fits once Value has been replaced, which works
    // because the check runs on a copy that already holds the new value.
    return R"({"type":"object","properties":{"Info":{"type":"object","properties":{
        "Brand":{"type":"string"},"Value":{"type":")" +
           valueType + R"("},
        "Features":{"type":"array","items":{"properties":{"FeatureName":{"type":"string","maxLength":3}}}}}}}})";
}

// Gives the tests a recording host and a pointer to the delegate of the provider made last. The
// provider keeps the address of framework_, so it must be gone before the fixture is: the tests
// hold it in a local ProviderRef, or in a member of a derived fixture, and both are destroyed
// before the members declared here.
class WriteTest : public ::testing::Test {
protected:
    // Passes the address of delegate_, so a further call points it at the delegate of the new
    // provider. Handlers such as onSetValue must therefore be set after this call. The data is
    // taken by value, so a test that writes to its live document leaves kDocument as it was.
    ProviderBase* Make(const SchemaTextMap& schemas, json data = kDocument) {
        return MakeTestProvider(&framework_, schemas, "{}", std::move(data), &delegate_);
    }

    // Thrown stands in the body alone and cannot be deduced, so the caller has to name it. An
    // exception of another type is not caught here and fails the test through the test framework.
    // The message is compared as text, because one side is a std::string.
    template <typename Thrown>
    void ExpectRefused(const std::function<void()>& call, int32_t code, const std::string& message) {
        try {
            call();
            // This records a failure without throwing or returning, so the catch below does not
            // see it and the caller goes on with its remaining checks.
            ADD_FAILURE() << "no exception";
        } catch (const Thrown& error) {
            EXPECT_EQ(error.ErrorCode, code);
            EXPECT_EQ(error.what(), message);
        }
    }

    RecordingFramework framework_;
    TestDelegate* delegate_ = nullptr;
};

TEST_F(WriteTest, RefusedWritesDoNotReachTheProvider) {
    ProviderRef provider(Make({{DATA, DataSchema("integer")}}));
    // The handler replaces the whole document with a string, so a write that slipped through would
    // show twice: in the recorded calls and in the comparison with kDocument.
    delegate_->onSetValue = [](json& data, const std::string&, const json&) { data = "changed"; };
    // A const char* variable picks the text overload, while std::string("s") picks the string one.
    // The integers are written as int64_t because a plain 1 converts equally well to double,
    // int64_t and bool, and the call would be ambiguous.
    const char* text = "text";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::string brandRefusal =
        "Failed to validate against JSON schema: data: At /Info/Brand of true - Value type not permitted by 'type' "
        "constraint.\n";
    // The table also fixes the order of the checks: a null text with an empty path is reported as
    // an invalid value, so the pointer is judged before the path. An empty path appears in the
    // message as <null>. Info exists, but /Info is refused because paths are separated by dots. In
    // the last case "long" has four characters where the schema allows three.
    const std::vector<Case> cases = {
        {"empty path, text", [&] { provider->SetValue("", text); }, "Invalid path: <null>"},
        {"empty path, string", [&] { provider->SetValue("", std::string("s")); }, "Invalid path: <null>"},
        {"empty path, double", [&] { provider->SetValue("", 1.5); }, "Invalid path: <null>"},
        {"empty path, integer", [&] { provider->SetValue("", int64_t{1}); }, "Invalid path: <null>"},
        {"empty path, boolean", [&] { provider->SetValue("", false); }, "Invalid path: <null>"},
        {"solidus", [&] { provider->SetValue("/Info", int64_t{1}); }, "Invalid path: /Info"},
        {"missing node", [&] { provider->SetValue("Info.Missing", int64_t{1}); }, "Invalid path: Info.Missing"},
        {"past the end", [&] { provider->SetValue("Info.Features.2", true); }, "Invalid path: Info.Features.2"},
        {"null text", [&] { provider->SetValue("Info.Brand", static_cast<const char*>(nullptr)); },
         "Invalid value: <null>"},
        {"null text, empty path", [&] { provider->SetValue("", static_cast<const char*>(nullptr)); },
         "Invalid value: <null>"},
        {"value the schema refuses", [&] { provider->SetValue("Info.Brand", true); }, brandRefusal},
        // The copy holds the value in the first element's member.
        {"array element member",
         [&] { provider->SetValue("Info.Features.0.FeatureName", std::string("long")); },
         "Failed to validate against JSON schema: data: At /Info/Features/0/FeatureName of \"long\" - String should "
         "be no more than 3 characters in length.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected code follows from the start of the message. Calling rfind with position 0
        // matches a prefix and nothing further in, so "Failed to validate..." gives 600, while
        // "Invalid path: /Info" gives 400.
        const int32_t code = c.message.rfind("Failed", 0) == 0 ? 600 : 400;
        // The exception type is a template argument and must be known when compiling, so the
        // choice needs two calls instead of a variable.
        if (code == 600) {
            ExpectRefused<JsonException>(c.call, code, c.message);
        } else {
            ExpectRefused<InvalidArgumentException>(c.call, code, c.message);
        }
        EXPECT_TRUE(delegate_->setValueCalls.empty());
        // All cases share one provider, so a change let through by one case would spoil those
        // after it. Checking inside the loop ties the fault to the case named in the trace.
        EXPECT_EQ(delegate_->GetDataDocument(), kDocument);
    }
    EXPECT_TRUE(delegate_->updatePaths.empty());
}

TEST_F(WriteTest, EachFormMakesItsJsonType) {
    struct Case {
        const char* form;
        const char* schemaType;
        bool accepted;
    };
    // Pairs the form of SetValue that is called with the type the schema asks of Value. The
    // refused pairs show that nothing is converted to suit the schema: a text is not read as a
    // number, and a boolean does not count as an integer.
    const std::vector<Case> cases = {
        {"text", "string", true},    {"text", "integer", false},   {"string", "string", true},
        {"string", "number", false}, {"double", "number", true},   {"double", "integer", false},
        {"integer", "integer", true}, {"integer", "string", false}, {"boolean", "boolean", true},
        {"boolean", "integer", false},
    };
    const char* text = "text value";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " as " + c.schemaType);
        // The schema differs from case to case, so each one needs its own provider. That also
        // gives it a fresh document and an empty list of recorded calls, on which the count of one
        // below relies.
        ProviderRef provider(Make({{DATA, DataSchema(c.schemaType)}}));
        // The handler has to store the value itself, or the live document would still hold the old
        // 1. Dropping the five characters of "Info." from "Info.Value" leaves the member name
        // "Value".
        delegate_->onSetValue = [](json& data, const std::string& path, const json& value) {
            data["Info"][path.substr(5)] = value;
        };
        json expected;
        try {
            const std::string form = c.form;
            if (form == "text") {
                provider->SetValue("Info.Value", text);
                expected = "text value";
            } else if (form == "string") {
                provider->SetValue("Info.Value", std::string("string value"));
                expected = "string value";
            } else if (form == "double") {
                provider->SetValue("Info.Value", 2.5);
                expected = 2.5;
            } else if (form == "integer") {
                provider->SetValue("Info.Value", int64_t{-7});
                expected = -7;
            } else {
                provider->SetValue("Info.Value", true);
                expected = true;
            }
            // Reached when no exception was thrown, so it fails for a pair that should have been
            // refused. The catch below covers the opposite mistake. The variable expected is set
            // after the write returns and is read for accepted pairs alone.
            EXPECT_TRUE(c.accepted);
        } catch (const JsonException&) {
            EXPECT_FALSE(c.accepted);
        }
        if (c.accepted) {
            ASSERT_EQ(delegate_->setValueCalls.size(), 1u);
            EXPECT_EQ(delegate_->setValueCalls[0].form, c.form);
            EXPECT_EQ(delegate_->setValueCalls[0].path, "Info.Value");
            EXPECT_EQ(delegate_->setValueCalls[0].value, expected);
            EXPECT_EQ(delegate_->GetDataDocument()["Info"]["Value"], expected);
            // Both sides are pointers, so this compares addresses and not characters: the provider
            // must be handed the caller's own pointer, not one to a copy with the same text.
            if (std::string(c.form) == "text") {
                EXPECT_EQ(delegate_->lastTextPointer, text);
            }
        } else {
            EXPECT_TRUE(delegate_->setValueCalls.empty());
        }
    }
}

TEST_F(WriteTest, DoubleWithoutFractionPassesAsInteger) {
    struct Case {
        double value;
        bool accepted;
    };
    // The type "integer" is judged by the value and not by how the number is stored: 2.0 and -1.0
    // have no fraction and pass, 2.5 and -0.5 do not. An accepted double has to pass twice, in the
    // copy before the write and in the live document after it.
    const std::vector<Case> cases = {{2.0, true}, {-1.0, true}, {0.0, true}, {2.5, false}, {-0.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ProviderRef provider(Make({{DATA, DataSchema("integer")}}));
        delegate_->onSetValue = [](json& data, const std::string&, const json& value) { data["Info"]["Value"] = value; };
        if (c.accepted) {
            provider->SetValue("Info.Value", c.value);
            ASSERT_EQ(delegate_->setValueCalls.size(), 1u);
            EXPECT_EQ(delegate_->setValueCalls[0].form, "double");
            // The live document keeps the double as the provider wrote it.
            EXPECT_TRUE(delegate_->GetDataDocument()["Info"]["Value"].is_number_float());
        } else {
            // The number in the message is produced with dump(), the library's own way of writing
            // a double, so the expected text for 2.5 reads "At /Info/Value of 2.5".
            ExpectRefused<JsonException>([&] { provider->SetValue("Info.Value", c.value); }, 600,
                                         "Failed to validate against JSON schema: data: At /Info/Value of " +
                                             json(c.value).dump() +
                                             " - Value type not permitted by 'type' constraint.\n");
            EXPECT_TRUE(delegate_->setValueCalls.empty());
        }
    }
}

// A value text that is not UTF-8 cannot be written as JSON: it is refused
// as a failed DATA check, also where the schema admits any string or where
// the validator would measure its length, and no other exception escapes.
TEST_F(WriteTest, ValueTextsThatAreNotUtf8AreRefusedAsFailedDataChecks) {
    const std::string replacement = "\xef\xbf\xbd";  // U+FFFD
    struct Case {
        const char* name;
        std::string path;
        std::string pointer;
        std::string value;
        std::string shown;  // the value in the message
    };
    // A broken byte appears in the message as one replacement character: the lone lead byte \xc3
    // gives one, and the eight stray \x80 bytes give eight. Those eight bytes also exceed the
    // limit of three characters, yet the expected message names the encoding and not the length.
    const std::vector<Case> cases = {
        {"any string admitted", "Info.Brand", "/Info/Brand", "X\xff", "\"X" + replacement + "\""},
        {"a truncated sequence", "Info.Brand", "/Info/Brand", "\xc3", "\"" + replacement + "\""},
        {"a length limit", "Info.Features.1.FeatureName", "/Info/Features/1/FeatureName", std::string(8, '\x80'),
         "\"" + replacement + replacement + replacement + replacement + replacement + replacement + replacement +
             replacement + "\""},
    };
    ProviderRef provider(Make({{DATA, DataSchema("integer")}}));
    delegate_->onSetValue = [](json& data, const std::string&, const json& value) { data["Info"]["Brand"] = value; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = "Failed to validate against JSON schema: data: At " + c.pointer + " of " +
                                    c.shown + " - String is not valid UTF-8.\n";
        // Both text forms are tried, since each has its own overload. None of the values contains
        // a zero byte, so c_str() hands over the same bytes as the string.
        ExpectRefused<JsonException>([&] { provider->SetValue(c.path, c.value.c_str()); }, 600, message);
        ExpectRefused<JsonException>([&] { provider->SetValue(c.path, c.value); }, 600, message);
        EXPECT_TRUE(delegate_->setValueCalls.empty());
        EXPECT_EQ(delegate_->GetDataDocument(), kDocument);
    }
}

// A refused live document whose offending value holds bytes that are not
// UTF-8 is reported with the DATA check's exception, not with a failure to
// build its message.
TEST_F(WriteTest, LiveCheckMessageShowsBytesThatAreNotUtf8) {
    ProviderRef provider(Make({{DATA, DataSchema("integer")}}));
    // The requested value 2 passes the check of the copy, so the handler runs and puts a broken
    // string into the live document. The second check then refuses it for its type, a string where
    // an integer is due, and the message must still be built from that byte.
    delegate_->onSetValue = [](json& data, const std::string&, const json&) { data["Info"]["Value"] = "\xfe"; };
    ExpectRefused<JsonException>([&] { provider->SetValue("Info.Value", int64_t{2}); }, 600,
                                 "Failed to validate against JSON schema: data: At /Info/Value of \"\xef\xbf\xbd\" - "
                                 "Value type not permitted by 'type' constraint.\n");
}

TEST_F(WriteTest, ANodeOfAnyTypeMayBeReplaced) {
    ProviderRef provider(Make({{DATA, R"({"type":"object"})"}}));
    // Info is an object with three members and becomes a plain string. The schema asks for an
    // object at the root alone, so neither the check of the copy nor that of the live document
    // objects.
    delegate_->onSetValue = [](json& data, const std::string&, const json& value) { data["Info"] = value; };
    provider->SetValue("Info", std::string("flat"));
    EXPECT_EQ(delegate_->GetDataDocument()["Info"], "flat");
}

TEST_F(WriteTest, ProviderRefusalAndLiveCheckFailuresPass) {
    ProviderRef provider(Make({{DATA, DataSchema("integer")}}));
    // The default delegate refuses, and nothing is changed.
    delegate_->onSetValue = nullptr;
    // "ok" has two characters and meets the limit of three, so the write passes the check of the
    // copy and gets as far as the delegate. The code 50000 proves that the delegate refused it and
    // not the schema.
    ExpectRefused<ProviderException>([&] { provider->SetValue("Info.Features.0.FeatureName", "ok"); }, 50000,
                                     "Unsupported method by provider: Info.Features.0.FeatureName :: SetValue");
    EXPECT_EQ(delegate_->GetDataDocument(), kDocument);

    // A provider that writes something else than asked is caught by the
    // check of the live document, which keeps what the provider wrote.
    delegate_->onSetValue = [](json& data, const std::string&, const json&) { data["Info"]["Brand"] = 5; };
    // The value asked for is valid, so the refusal names Brand, which the handler broke, and not
    // Value. Nothing is rolled back after this failure: the 5 stays in the live document.
    ExpectRefused<JsonException>(
        [&] { provider->SetValue("Info.Value", int64_t{2}); }, 600,
        "Failed to validate against JSON schema: data: At /Info/Brand of 5 - Value type not permitted by 'type' "
        "constraint.\n");
    EXPECT_EQ(delegate_->GetDataDocument()["Info"]["Brand"], 5);

    // An emptied live document is checked as well.
    ProviderRef requiring(Make({{DATA, R"({"required":["Info"]})"}}));
    // By now delegate_ belongs to the provider named requiring, so this handler is set on that one
    // and the first provider keeps its own.
    delegate_->onSetValue = [](json& data, const std::string&, const json&) { data = json::object(); };
    // The two spaces in "At  of" are intended: the fault lies at the root, whose JSON pointer is
    // the empty string.
    ExpectRefused<JsonException>([&] { requiring->SetValue("Info.Value", int64_t{2}); }, 600,
                                 "Failed to validate against JSON schema: data: At  of {} - Missing required "
                                 "property 'Info'.\n");
}

// Adds a provider whose command must contain Run and whose result must contain success. It is
// created in SetUp and therefore held through a pointer, so a call reads (*provider_)->: first to
// the ProviderRef, then through it to the provider.
class CommandTest : public WriteTest {
protected:
    void SetUp() override {
        provider_ = std::make_unique<ProviderRef>(Make({{DATA, R"({"type":"object"})"},
                                                        {COMMAND, R"({"type":"object","required":["Run"]})"},
                                                        {RESULT, R"({"type":"object","required":["success"]})"}}));
    }

    std::unique_ptr<ProviderRef> provider_;
};

TEST_F(CommandTest, ResultTextIsReturnedUnchanged) {
    // The spaces around the name and the colon are the point of the test. Writing the parsed
    // result out again would give {"success":true} and fail the comparison; the command text is
    // spaced for the same reason.
    delegate_->onCommand = [](const std::string&, const std::string&) { return R"({ "success" : true })"; };
    const std::string command = R"({ "Run" : {} })";
    // An empty path is valid for a command, unlike for SetValue, where it is refused with code
    // 400.
    EXPECT_EQ((*provider_)->ExecuteCommand("", command), R"({ "success" : true })");
    EXPECT_EQ((*provider_)->ExecuteCommand("Configuration", command), R"({ "success" : true })");
    EXPECT_EQ(delegate_->commands, (std::vector<std::string>{command, command}));
    EXPECT_TRUE(delegate_->updatePaths.empty());
}

TEST_F(CommandTest, RefusedCommandsDoNotReachTheProvider) {
    delegate_->onCommand = [](const std::string&, const std::string&) { return R"({"success":true})"; };
    // The text {} also lacks the required Run, yet the path is what gets reported, so the path is
    // checked before the command is compared with its schema.
    ExpectRefused<InvalidArgumentException>([&] { (*provider_)->ExecuteCommand("/Configuration", "{}"); }, 400,
                                            "Invalid path: /Configuration");
    ExpectRefused<InvalidArgumentException>([&] { (*provider_)->ExecuteCommand("Nothing", "{}"); }, 400,
                                            "Invalid path: Nothing");
    ExpectRefused<JsonException>([&] { (*provider_)->ExecuteCommand("", R"({"Stop":{}})"); }, 600,
                                 "Failed to validate against JSON schema: command: At  of {\"Stop\":{}} - Missing "
                                 "required property 'Run'.\n");
    // The texts are empty, cut off, followed by a stray character and followed by a comment. The
    // parser's own exception must come through as it is, not turned into a JsonException.
    for (const char* text : {"", "{", "{\"Run\":{}} x", "{\"Run\":{}} /* c */"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((*provider_)->ExecuteCommand("", text), json::parse_error);
    }
    EXPECT_TRUE(delegate_->commands.empty());
}

TEST_F(CommandTest, ResultIsCheckedAfterTheProviderActed) {
    delegate_->onCommand = [](const std::string&, const std::string&) { return R"({"done":true})"; };
    ExpectRefused<JsonException>([&] { (*provider_)->ExecuteCommand("", R"({"Run":{}})"); }, 600,
                                 "Failed to validate against JSON schema: result: At  of {\"done\":true} - Missing "
                                 "required property 'success'.\n");
    delegate_->onCommand = [](const std::string&, const std::string&) { return "no json"; };
    EXPECT_THROW((*provider_)->ExecuteCommand("", R"({"Run":{}})"), json::parse_error);
    // Both commands are on record although both calls threw. A refused result does not mean that
    // the command was not carried out.
    EXPECT_EQ(delegate_->commands.size(), 2u);
}

TEST_F(WriteTest, DefaultCommandSchemaAdmitsOnlyTheEmptyObject) {
    ProviderRef provider(Make({{DATA, R"({"type":"object"})"}}));
    EXPECT_THROW(provider->ExecuteCommand("", R"({"Run":{}})"), JsonException);
    // The empty object passes the default schema, so the call reaches the delegate, whose refusal
    // with code 50000 shows that neither the path nor the schema stopped it.
    ExpectRefused<ProviderException>([&] { provider->ExecuteCommand("Configuration", "{}"); }, 50000,
                                     "Unsupported method by provider: Configuration :: ExecuteCommand");
}

TEST_F(WriteTest, EventNamesAreJudgedByTheEventSchema) {
    // Three levels are nested as A, B and D. C has no properties at all, and E has properties of a
    // wrong type.
    ProviderRef provider(Make({{EVENT, R"({"properties":{"A":{"properties":{"B":{"properties":{"D":{}}}}},
        "C":{},"E":{"properties":5}}})"}}));
    // Looking up a missing key with the library's operator[] on a JSON object that is not const
    // inserts that key. Names such as Missing.B would then alter the schema, which the text kept
    // here brings to light at the end.
    const std::string schemaBefore = provider->GetSchema("", EVENT);
    struct Case {
        const char* name;
        bool known;
    };
    // A name is followed one dot at a time through the "properties" of each level. A.B.D is found
    // under A and then B. B alone is unknown because it is no top-level event, and A.C because C
    // is not below A. Empty parts, as in "A." and ".A", match nothing.
    const std::vector<Case> cases = {
        {"A", true},    {"C", true},     {"B", false},    {"A.", false},   {"", false},   {"A.B", true},
        {"A.C", false}, {"C.B", false},  {"E.B", false},  {"A.B.D", true}, {"A.X.D", false}, {"A.B.D.Z", false},
        {".A", false},  {"Missing.B", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One provider serves all cases, so the records are emptied to let the comparisons below
        // expect exactly one name or none.
        delegate_->registered.clear();
        delegate_->unregistered.clear();
        if (c.known) {
            provider->RegisterForEvent(c.name);
            provider->UnregisterForEvent(c.name);
            EXPECT_EQ(delegate_->registered, std::vector<std::string>{c.name});
            EXPECT_EQ(delegate_->unregistered, std::vector<std::string>{c.name});
        } else {
            ExpectRefused<ProviderException>(
                [&] { provider->RegisterForEvent(c.name); }, 50000,
                "Failed to register for event. Event is unknown in provider event schema");
            ExpectRefused<ProviderException>([&] { provider->UnregisterForEvent(c.name); }, 50000,
                                             "Failed to unregister for event.");
            EXPECT_TRUE(delegate_->registered.empty());
            EXPECT_TRUE(delegate_->unregistered.empty());
        }
    }
    EXPECT_EQ(provider->GetSchema("", EVENT), schemaBefore);  // the walk changed nothing
}

TEST_F(WriteTest, DefaultEventSchemaKnowsNoEvent) {
    ProviderRef provider(Make({}));
    for (const char* name : {"A", "A.B", "NamespaceChanged"}) {
        EXPECT_THROW(provider->RegisterForEvent(name), ProviderException);
        EXPECT_THROW(provider->UnregisterForEvent(name), ProviderException);
    }
}

TEST_F(WriteTest, EventSchemaNodesOfAWrongTypeThrowTheTypeError) {
    struct Case {
        const char* schema;
        const char* name;
    };
    // A value that is no object throws error 305 when a member is asked of it by name. In the
    // first case that value is the "properties" string, passed on the way to B; in the second it
    // is the 5 under A; in the third it is the schema itself, so even a name of one part fails.
    const std::vector<Case> cases = {
        {R"({"properties":"x"})", "A.B"},
        {R"({"properties":{"A":5}})", "A.B"},
        {R"([])", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        // Built outside the try block, so that a type error from the construction cannot pass for
        // the one expected from the registration.
        ProviderRef provider(Make({{EVENT, c.schema}}));
        try {
            provider->RegisterForEvent(c.name);
            ADD_FAILURE() << "no exception";
        } catch (const json::type_error& error) {
            EXPECT_EQ(error.id, 305);
        }
    }
    // At the last level a "properties" that is no object only means unknown.
    ProviderRef provider(Make({{EVENT, R"({"properties":"x"})"}}));
    EXPECT_THROW(provider->RegisterForEvent("A"), ProviderException);
}

TEST_F(WriteTest, PassthroughForwardsRequestAndAnswer) {
    ProviderRef provider(Make({}));
    // The two integers merely lend their addresses, which the test compares to see that the same
    // pointers go in and come out.
    int request = 0;
    int answer = 0;
    delegate_->passthroughAnswer = &answer;
    EXPECT_EQ(provider->Passthrough(&request), &answer);
    EXPECT_EQ(delegate_->passthroughRequests, std::vector<void*>{&request});

    // Uses ProviderDelegate itself in place of the test delegate, so the answer comes from the
    // default passthrough, which returns null.
    ProviderRef plain(new ProviderBase(std::make_unique<ProviderDelegate>(&framework_, SchemaTextMap{}, "{}")));
    EXPECT_EQ(plain->Passthrough(&request), nullptr);
}

}  // namespace
}  // namespace Qel::Testing
