// Catches faults that let a deeply nested JSON text crash a plug-in: a text
// past the nesting limit that some entry point parses without the limit, a
// refusal of the wrong class or without the limit in its message, a text at
// the limit refused, brackets inside strings miscounted, and work on an
// accepted value (schema compilation, validation, the violation text,
// copies, serialisation) that no longer fits a 1 MiB thread stack with room
// to spare.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/JsonParse.h"
#include "framework/ProviderBase.h"
#include "framework/QelException.h"
#include "framework/SchemaKind.h"
#include "framework/SharedValidator.h"
#include "framework/tests/TestDelegate.h"
#include "host/RecordingFramework.h"
#include "tests/NestedJson.h"
#include "tests/SmallStack.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

constexpr int kLimit = kJsonNestingLimit;

const std::string kLimitText = "nest deeper than the limit of " + std::to_string(kLimit) + " levels";

// Admits every array and object, descending into each element and member.
const std::string kRecursingSchema =
    R"({"anyOf":[{"type":"array","items":{"$ref":"#"}},{"type":"object","additionalProperties":{"$ref":"#"}},)"
    R"({"type":["string","number","boolean","null"]}]})";

// `depth` schemas, each the "additionalProperties" of the one around it: the
// shape whose compilation takes the most stack per level.
std::string NestedSchema(int depth) { return NestedObjects(depth, "additionalProperties"); }

// Schemas nested through "anyOf", two levels of text per schema.
std::string NestedAnyOf(int depth) {
    std::string text;
    for (int i = 0; i < depth / 2; ++i) text += R"({"anyOf":[)";
    text += "{}";
    for (int i = 0; i < depth / 2; ++i) text += "]}";
    return text;
}

std::string ParseOutcome(const std::function<json()>& parse) {
    try {
        return parse().dump();
    } catch (const json::parse_error& error) {
        return "parse_error " + std::to_string(error.id) + " at " + std::to_string(error.byte) + ": " + error.what();
    }
}

TEST(JsonParseTest, RefusesOnlyTextsNestedPastTheLimit) {
    const std::string pastLimit = "parse_error 101 at " + std::to_string(kLimit + 1) +
                                  ": [json.exception.parse_error.101] parse error at line 1, column " +
                                  std::to_string(kLimit + 1) +
                                  ": syntax error while parsing value - arrays and objects " + kLimitText;
    struct Case {
        const char* name;
        std::string text;
        std::string outcome;  // empty: what the JSON library's own parser gives
    };
    const std::vector<Case> cases = {
        {"arrays at the limit", NestedArrays(kLimit), ""},
        {"arrays past the limit", NestedArrays(kLimit + 1), pastLimit},
        {"objects at the limit", NestedObjects(kLimit), ""},
        {"objects past the limit", NestedObjects(kLimit + 1),
         "parse_error 101 at " + std::to_string(5 * kLimit + 1) +
             ": [json.exception.parse_error.101] parse error at line 1, column " + std::to_string(5 * kLimit + 1) +
             ": syntax error while parsing value - arrays and objects " + kLimitText},
        {"far past the limit", NestedArrays(1000000), pastLimit},
        {"siblings at the limit do not add up", "[" + NestedArrays(kLimit - 1) + "," + NestedArrays(kLimit - 1) + "]",
         ""},
        {"brackets in strings do not count", NestedArrays(kLimit - 1, R"("[[[{{\"[[" )"), ""},
        {"the position skips strings and counts lines",
         R"(["[[[\"[[",)" "\n" + NestedArrays(kLimit) + "]",
         "parse_error 101 at " + std::to_string(kLimit + 12) +
             ": [json.exception.parse_error.101] parse error at line 2, column " + std::to_string(kLimit) +
             ": syntax error while parsing value - arrays and objects " + kLimitText},
        {"a syntax error before the deep part is reported as such", "[1,," + NestedArrays(kLimit + 1), ""},
        {"comments stay refused", "[1] // c", ""},
        {"text after the value stays refused", "{} x", ""},
        {"the empty text stays refused", "", ""},
        {"bytes that are not UTF-8 stay refused", "[\"\xff\"]", ""},
    };
    RunOnHostStack([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string outcome = ParseOutcome([&] { return ParseJson(c.text); });
            if (c.outcome.empty()) {
                EXPECT_EQ(outcome, ParseOutcome([&] { return json::parse(c.text); }));
            } else {
                EXPECT_EQ(outcome, c.outcome);
            }
        }
    });
}

// Each entry point of the framework that takes a JSON text, driven with a
// text nested to the limit and one level past it, on a thread with the
// host's usual stack.
class EntryPointTest : public ::testing::Test {
protected:
    struct Case {
        const char* name;
        // Runs the entry point with a text of `depth` levels and returns
        // what it gave back.
        std::function<std::string(int depth)> run;
        // What it gives back at the limit.
        std::function<std::string()> accepted;
        // Whether the text past the limit is a schema text, which the
        // delegate refuses with InvalidArgumentException 400 naming the
        // parse error rather than with the parse error itself.
        bool schemaText;
    };

    std::unique_ptr<ProviderRef> Make(const SchemaTextMap& schemas, const std::string& configuration,
                                      json data = nullptr) {
        delegate_ = nullptr;
        return std::make_unique<ProviderRef>(
            MakeTestProvider(&framework_, schemas, configuration, std::move(data), &delegate_));
    }

    static std::string Refusal(const std::function<void()>& call) {
        try {
            call();
        } catch (const JsonException& error) {
            return error.what();
        }
        return "no refusal";
    }

    RecordingFramework framework_{"Instance.A"};
    TestDelegate* delegate_ = nullptr;
};

TEST_F(EntryPointTest, TextsAtTheLimitWorkAndOnePastIsRefusedAsNoJson) {
    const auto typeRefusal = [](const std::string& prefix, const std::string& value) {
        return "Failed to validate against JSON schema: " + prefix + "At  of " + value +
               " - Value type not permitted by 'type' constraint.\n";
    };
    const std::vector<Case> cases = {
        {"configuration: init, checked by a schema that recurses",
         [&](int depth) {
             auto provider = Make({{INIT, kRecursingSchema}}, R"({"init":)" + NestedArrays(depth - 1) + "}");
             return delegate_->GetConfig().dump();
         },
         [] { return R"({"init":)" + NestedArrays(kLimit - 1) + "}"; }, false},
        {"configuration: init, refused with its text in the message",
         [&](int depth) {
             return Refusal([&] { Make({}, R"({"init":)" + NestedArrays(depth - 1) + "}"); });
         },
         [&] { return typeRefusal("Provider init for Instance.A : ", NestedArrays(kLimit - 1)); }, false},
        {"configuration: children, copied and serialised",
         [&](int depth) {
             framework_.ClearRecords();
             auto provider =
                 Make({}, R"({"children":[{"class":"C","name":"n","x":)" + NestedArrays(depth - 3) + "}]}");
             return framework_.Children().at(0).childText;
         },
         [] { return R"({"class":"C","name":"n","x":)" + NestedArrays(kLimit - 3) + "}"; }, false},
        {"command, checked by a schema that recurses",
         [&](int depth) {
             auto provider = Make({{COMMAND, kRecursingSchema}}, "{}");
             delegate_->onCommand = [](const std::string&, const std::string&) { return "{}"; };
             (*provider)->ExecuteCommand("", NestedObjects(depth));
             return delegate_->commands.at(0);
         },
         [] { return NestedObjects(kLimit); }, false},
        {"command, refused with its text in the message",
         [&](int depth) {
             auto provider = Make({}, "{}");
             return Refusal([&] { (*provider)->ExecuteCommand("", NestedArrays(depth)); });
         },
         [&] { return typeRefusal("command: ", NestedArrays(kLimit)); }, false},
        {"result, checked by a schema that recurses",
         [&](int depth) {
             auto provider = Make({{COMMAND, "{}"}, {RESULT, kRecursingSchema}}, "{}");
             delegate_->onCommand = [depth](const std::string&, const std::string&) { return NestedArrays(depth); };
             return (*provider)->ExecuteCommand("", "{}");
         },
         [] { return NestedArrays(kLimit); }, false},
        {"schema text, compiled and applied at every level",
         [&](int depth) {
             auto provider = Make({{DATA, NestedSchema(depth)}}, "{}", json::parse(NestedObjects(kLimit - 1)));
             return (*provider)->GetData("") + " " + (*provider)->GetSchema("", DATA);
         },
         [] { return NestedObjects(kLimit - 1) + " " + NestedSchema(kLimit); }, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOnHostStack([&] { EXPECT_EQ(c.run(kLimit), c.accepted()); });
        RunOnHostStack([&] {
            if (c.schemaText) {
                try {
                    c.run(kLimit + 1);
                    ADD_FAILURE() << "no exception";
                } catch (const InvalidArgumentException& error) {
                    EXPECT_EQ(error.ErrorCode, 400);
                    EXPECT_NE(std::string(error.what()).find("parse_error.101"), std::string::npos) << error.what();
                    EXPECT_NE(std::string(error.what()).find(kLimitText), std::string::npos) << error.what();
                }
                return;
            }
            try {
                c.run(kLimit + 1);
                ADD_FAILURE() << "no exception";
            } catch (const json::parse_error& error) {
                EXPECT_EQ(error.id, 101);
                EXPECT_NE(std::string(error.what()).find(kLimitText), std::string::npos) << error.what();
            }
        });
    }
}

// Paths and event names are split, not parsed, and nothing walks them
// recursively; a name of many tokens must not build a value as deep as
// itself either.
TEST_F(EntryPointTest, PathsAndEventNamesOfManyTokensAreRefusedPlainly) {
    const std::string eventSchema = R"({"properties":{"a":{"properties":{"a":{}}}}})";
    auto provider = Make({{EVENT, eventSchema}}, "{}", json{{"a", 1}});
    std::string longName = "a";
    for (int i = 0; i < 200000; ++i) longName += ".a";
    RunOnHostStack([&] {
        EXPECT_THROW((*provider)->GetData(longName), InvalidArgumentException);
        EXPECT_THROW((*provider)->GetChildren(longName), InvalidArgumentException);
        EXPECT_THROW((*provider)->SetValue(longName, true), InvalidArgumentException);
        EXPECT_THROW((*provider)->ExecuteCommand(longName, "{}"), InvalidArgumentException);
        EXPECT_THROW((*provider)->RegisterForEvent(longName), ProviderException);
        EXPECT_THROW((*provider)->UnregisterForEvent(longName), ProviderException);
    });
    EXPECT_EQ((*provider)->GetSchema("", EVENT), json::parse(eventSchema).dump());
    EXPECT_TRUE(delegate_->registered.empty());
}

// The figures behind the limit: each walk over a value nested to the limit
// stays within a quarter of a 1 MiB stack (scaled under AddressSanitizer),
// leaving the rest to the host's own frames. In the plain build the deepest
// walk, compiling a schema nested to the limit, takes about 2.3 KiB a level;
// validation against a schema that recurses at every level about 1 KiB; a
// copy or the compact text about 100 bytes.
TEST(NestingLimitStackTest, WalksOfAValueAtTheLimitTakeAQuarterOfTheHostStackAtMost) {
    const json deepArrays = json::parse(NestedArrays(kLimit));
    const json deepObjects = json::parse(NestedObjects(kLimit));
    const auto validate = [](const std::string& schema, const json& instance) {
        const json parsed = json::parse(schema);
        return [parsed, instance] {
            try {
                ValidateJson(parsed, instance);
            } catch (const std::invalid_argument&) {
            }
        };
    };
    struct Case {
        const char* name;
        std::function<void()> work;
    };
    const std::vector<Case> cases = {
        {"compiling a schema nested to the limit", validate(NestedSchema(kLimit), 1)},
        {"compiling a schema of nested anyOf", validate(NestedAnyOf(kLimit), 1)},
        {"validating arrays against a recursing anyOf", validate(kRecursingSchema, deepArrays)},
        {"validating objects against recursing patternProperties",
         validate(R"({"patternProperties":{"a":{"$ref":"#"}}})", deepObjects)},
        {"validating arrays through not, not, items",
         validate(R"({"not":{"not":{"items":{"$ref":"#"}}}})", deepArrays)},
        {"validating arrays through allOf of allOf", validate(R"({"allOf":[{"allOf":[{"items":{"$ref":"#"}}]}]})", deepArrays)},
        {"comparing two deep items for uniqueItems",
         validate(R"({"uniqueItems":true})", json::array({deepArrays[0], deepArrays[0]}))},
        {"the violation text of a deep value", validate(DefaultSchema.dump(), deepObjects)},
        {"copying", [&] { const json copy = deepObjects; }},
        {"compact text", [&] { (void)deepObjects.dump(); }},
        {"parsing and destroying", [&] { (void)ParseJson(NestedArrays(kLimit)); }},
    };
    const std::size_t budget = kHostThreadStackBytes * kStackScale / 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t used = RunOnStack(4 * kHostThreadStackBytes * kStackScale, c.work, /*measure=*/true);
        EXPECT_GT(used, 0u) << "the paint was not read back";
        EXPECT_LT(used, budget);
    }
}

}  // namespace
}  // namespace Qel::Testing
