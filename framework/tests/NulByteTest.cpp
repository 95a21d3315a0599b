// Catches a JSON text with a raw NUL byte that is taken for a shorter text:
// the JSON library stops reading at a NUL, so "{}" + NUL + anything parses
// as "{}" unless the parser refuses the byte. Every such text must be the
// library's parse error 101 at the NUL's position (or at an earlier fault),
// at each framework entry point that parses outside text, before anything
// acts on it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/JsonParse.h"
#include "framework/ProviderBase.h"
#include "framework/QelException.h"
#include "framework/SchemaKind.h"
#include "framework/tests/TestDelegate.h"
#include "host/RecordingFramework.h"
#include "tests/NestedJson.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

const std::string kAfterValue =
    "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end of input";

// The text of the library's parse error at byte `byte` (1-based) of line
// `line`, column `column`, with `message`.
std::string ParseError(size_t byte, int line, int column, const std::string& message) {
    return "parse_error 101 at " + std::to_string(byte) + ": [json.exception.parse_error.101] parse error at line " +
           std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

std::string ParseOutcome(const std::string& text) {
    try {
        return ParseJson(text).dump();
    } catch (const json::parse_error& error) {
        return "parse_error " + std::to_string(error.id) + " at " + std::to_string(error.byte) + ": " + error.what();
    }
}

TEST(NulByteTest, ParseJsonRefusesANulByteAnywhereAtItsPosition) {
    struct Case {
        const char* name;
        std::string text;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"a command followed by NUL and a second value", "{\"GetCertChain\":null}\0{\"x\":1}"s,
         ParseError(22, 1, 22, kAfterValue)},
        {"a configuration followed by NUL and junk", "{\"init\":{}}\0junk"s, ParseError(12, 1, 12, kAfterValue)},
        {"a NUL as the last byte", "[1]\0"s, ParseError(4, 1, 4, kAfterValue)},
        {"a NUL after white space and lines", "{}\n  \0x"s, ParseError(6, 2, 3, kAfterValue)},
        {"a scalar followed by NUL", "1\0"s, ParseError(2, 1, 2, kAfterValue)},
        {"a literal followed by NUL", "true\0false"s, ParseError(5, 1, 5, kAfterValue)},
        // Inside the value the library itself stops at the NUL.
        {"a NUL alone", "\0"s,
         ParseError(1, 1, 1, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal")},
        {"a NUL before the value", "  \0{}"s,
         ParseError(3, 1, 3, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal")},
        {"a NUL in place of a member value", "{\"a\":\0 1}"s,
         ParseError(6, 1, 6, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal")},
        {"a NUL inside a string", "[\"a\0b\"]"s,
         ParseError(4, 1, 4,
                    "syntax error while parsing value - invalid string: control character U+0000 (NUL) must be "
                    "escaped to \\u0000; last read: '\"a<U+0000>'")},
        // An earlier fault is the one reported.
        {"a syntax error before the NUL", "{]\0"s,
         ParseError(2, 1, 2, "syntax error while parsing object key - unexpected ']'; expected string literal")},
        {"nesting past the limit before the NUL", NestedArrays(kJsonNestingLimit + 1) + "\0"s,
         ParseError(kJsonNestingLimit + 1, 1, kJsonNestingLimit + 1,
                    "syntax error while parsing value - arrays and objects nest deeper than the limit of " +
                        std::to_string(kJsonNestingLimit) + " levels")},
        // An escaped NUL is a character of a string like any other.
        {"an escaped NUL", R"(["a\u0000b"])", json::array({"a\0b"s}).dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseOutcome(c.text), c.outcome);
    }
}

// What a framework entry point gave back: "ok", the parse error's id and
// byte, or the class and code of the exception with its message.
std::string Outcome(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const json::parse_error& error) {
        return "parse_error " + std::to_string(error.id) + " at " + std::to_string(error.byte);
    } catch (const QelException& error) {
        return "QelException " + std::to_string(error.ErrorCode) + ": " + error.what();
    }
}

class NulByteEntryPointTest : public ::testing::Test {
protected:
    // The provider lives until the next Make, so that a case can read its
    // delegate's records after the call.
    ProviderRef& Make(const SchemaTextMap& schemas, const std::string& configuration) {
        provider_.reset();
        delegate_ = nullptr;
        provider_ = std::make_unique<ProviderRef>(
            MakeTestProvider(&framework_, schemas, configuration, nullptr, &delegate_));
        return *provider_;
    }

    RecordingFramework framework_{"Instance.A"};
    std::unique_ptr<ProviderRef> provider_;
    TestDelegate* delegate_ = nullptr;
};

// Each entry point with a text that is valid up to a NUL and goes on after
// it: refused at the NUL, and whatever the text would have started does not
// happen.
TEST_F(NulByteEntryPointTest, ATextWithANulIsRefusedBeforeAnythingActsOnIt) {
    const std::string open = R"({"type":"object"})";
    struct Case {
        const char* name;
        std::function<std::string()> run;
        std::string outcome;
        // Whether what the text would have started did not happen; none
        // for a result, which comes after the provider has acted.
        std::function<bool()> untouched;
    };
    const std::vector<Case> cases = {
        {"configuration",
         [&] { return Outcome([&] { Make({}, "{\"init\":{}}\0{\"init\":{\"a\":1}}"s); }); }, "parse_error 101 at 12",
         [&] { return framework_.CallLog().empty(); }},
        {"command",
         [&] {
             ProviderRef& provider = Make({{COMMAND, open}}, "{}");
             delegate_->onCommand = [](const std::string&, const std::string&) { return "{}"; };
             return Outcome([&] { provider->ExecuteCommand("", "{\"GetCertChain\":null}\0{\"x\":1}"s); });
         },
         "parse_error 101 at 22", [&] { return delegate_->commands.empty(); }},
        {"command, buffer form",
         [&] {
             ProviderRef& provider = Make({{COMMAND, open}}, "{}");
             delegate_->onCommand = [](const std::string&, const std::string&) { return "{}"; };
             char buffer[64];
             uint32_t size = sizeof buffer;
             return Outcome([&] { provider->ExecuteCommand("", "{}\0{}"s, buffer, &size); });
         },
         "parse_error 101 at 3", [&] { return delegate_->commands.empty(); }},
        {"result",
         [&] {
             ProviderRef& provider = Make({{COMMAND, open}, {RESULT, R"({"required":["success"]})"}}, "{}");
             delegate_->onCommand = [](const std::string&, const std::string&) {
                 return "{\"success\":true}\0junk"s;
             };
             return Outcome([&] { provider->ExecuteCommand("", "{}"); });
         },
         "parse_error 101 at 17", nullptr},
        {"schema text",
         [&] { return Outcome([&] { Make({{COMMAND, "{\"type\":\"object\"}\0junk"s}}, "{}"); }); },
         "QelException 400: Invalid schema  : COMMAND : when updating schema for provider Instance.A : "
         "[json.exception.parse_error.101] parse error at line 1, column 18: " +
             kAfterValue,
         [&] { return framework_.Events().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        framework_.ClearRecords();
        EXPECT_EQ(c.run(), c.outcome);
        if (c.untouched) {
            EXPECT_TRUE(c.untouched());
        }
    }
}

}  // namespace
}  // namespace Qel::Testing
