// Catches exceptions that do not cross the plug-in boundary intact: a host
// that cannot catch an exception thrown inside the loaded plug-in by its own
// class or by a base class, that catches it as a sibling class, or that
// receives a wrong code or message. Every class of the QelException family,
// the JSON library's exceptions and a standard exception are thrown from
// inside the plug-in, by the framework's own checks where it has one.

#include <exception>
#include <functional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/QelException.h"
#include "framework/SchemaKind.h"
#include "host/TestHost.h"
#include "tests/HostTestSupport.h"
#include "tests/test_provider/TestProviderNames.h"

namespace Qel::Testing {
namespace {

using Host::ProviderRef;
using Host::TestHost;

// Whether the exception is caught by a handler for `Type`.
template <typename Type>
bool CaughtAs(const std::exception_ptr& error) {
    // Rethrowing inside a live try block lets the runtime's own handler matching decide, which is
    // the very thing that can break between two libraries. The second handler swallows what the
    // first did not match, so the answer is a plain false. The pointer must not be null:
    // rethrowing a null exception_ptr is undefined, and the test below asserts on it first.
    try {
        std::rethrow_exception(error);
    } catch (const Type&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The handlers that must and must not catch each class.
struct Catchers {
    // Used only in failure messages; the matching goes by the handlers alone.
    const char* className;
    // The position in this list is the number a failure message prints as "missed by handler", so
    // a reordered list changes what those numbers mean.
    std::vector<std::function<bool(const std::exception_ptr&)>> catching;
    std::vector<std::function<bool(const std::exception_ptr&)>> notCatching;
};

// The root class is thrown as itself here, so handlers for the classes derived from it must let it
// pass.
const Catchers kQel = {"QelException",
                       {CaughtAs<QelException>, CaughtAs<std::runtime_error>},
                       {CaughtAs<FrameworkException>, CaughtAs<ProviderException>}};
// A middle class of the hierarchy: its bases must catch it, while its two derived classes and its
// sibling ProviderException must not.
const Catchers kFramework = {"FrameworkException",
                             {CaughtAs<FrameworkException>, CaughtAs<QelException>, CaughtAs<std::runtime_error>},
                             {CaughtAs<InvalidArgumentException>, CaughtAs<JsonException>, CaughtAs<ProviderException>}};
// std::invalid_argument is listed because of the similar name: this class descends from
// std::runtime_error through QelException, so a handler for the standard class must miss it.
const Catchers kInvalidArgument = {
    "InvalidArgumentException",
    {CaughtAs<InvalidArgumentException>, CaughtAs<FrameworkException>, CaughtAs<QelException>},
    {CaughtAs<JsonException>, CaughtAs<ProviderException>, CaughtAs<std::invalid_argument>}};
// The framework's JsonException is no relative of the JSON library's exceptions, although both
// report JSON trouble. Code that handles one must not be taken to handle the other.
const Catchers kJson = {"JsonException",
                        {CaughtAs<JsonException>, CaughtAs<FrameworkException>, CaughtAs<QelException>},
                        {CaughtAs<InvalidArgumentException>, CaughtAs<ProviderException>, CaughtAs<nlohmann::json::exception>}};
// ProviderException hangs directly below QelException, beside FrameworkException, so a handler for
// framework errors must not swallow provider errors.
const Catchers kProvider = {"ProviderException",
                            {CaughtAs<ProviderException>, CaughtAs<QelException>, CaughtAs<std::runtime_error>},
                            {CaughtAs<FrameworkException>}};
// parse_error and type_error share the base nlohmann::json::exception; each is the other's
// negative check. The framework lets the library's exceptions through unwrapped, hence
// QelException among the handlers that must miss.
const Catchers kParseError = {"nlohmann::json::parse_error",
                              {CaughtAs<nlohmann::json::parse_error>, CaughtAs<nlohmann::json::exception>},
                              {CaughtAs<QelException>, CaughtAs<nlohmann::json::type_error>}};
const Catchers kTypeError = {"nlohmann::json::type_error",
                             {CaughtAs<nlohmann::json::type_error>, CaughtAs<nlohmann::json::exception>},
                             {CaughtAs<QelException>, CaughtAs<nlohmann::json::parse_error>}};
// std::out_of_range comes from std::logic_error, while QelException comes from std::runtime_error,
// so the two meet only at std::exception.
const Catchers kOutOfRange = {"std::out_of_range",
                              {CaughtAs<std::out_of_range>, CaughtAs<std::logic_error>},
                              {CaughtAs<QelException>, CaughtAs<nlohmann::json::exception>}};

// One row of the table: an action that must throw, the handlers to try on the result, and the
// values the exception must carry.
struct BoundaryCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Receives both the host and a provider already created by it; creation cases use the first,
    // calls on a living provider the second.
    std::function<void(TestHost&, IProvider&)> act;
    // Points at one of the namespace-scope constants above. Several rows share one, so the handler
    // lists are written once per class.
    const Catchers* catchers;
    int code;  // ErrorCode of the QelException family, id of the JSON library's; -1 for neither
    // Compared as a prefix, so wording that follows, such as the JSON library's own explanation,
    // may differ. It is not compared for the standard exception, whose text belongs to the
    // standard library.
    const char* messageStart;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

// Builds, for example, {"Throw":"JsonException"}. The name is pasted in unescaped, so it must hold
// no quote or backslash. The return value matters only when nothing was thrown, and the callers
// drop it.
std::string Throw(IProvider& provider, const char* className) {
    return provider.ExecuteCommand("", std::string(R"({"Throw":")") + className + "\"}");
}

// Rows are chosen so that one thing is wrong in each. NullFramework names a class that exists,
// leaving the null pointer as the cause. PathPastTheEnd asks for index 2 of a list whose entries
// are 0 and 1. ConfigurationEmpty is no JSON at all and ends in parse error 101, whereas
// ConfigurationArray parses well and fails only when read as an object, with type error 305.
// ResultRefused sends an accepted command whose result then breaks the result schema.
const BoundaryCase kCases[] = {
    // Thrown by the framework's own checks.
    {"UnknownClass", [](TestHost& h, IProvider&) { h.Create(&h.Framework(), "No.Such.Class", "{}"); }, &kFramework,
     100, "Failed to create instance of No.Such.Class"},
    {"NullFramework", [](TestHost& h, IProvider&) { h.Create(nullptr, kTestProviderClass, "{}"); }, &kFramework, 100,
     "Failed to create instance of Qel.Test.Provider"},
    {"PathWithSlash", [](TestHost&, IProvider& p) { p.GetData("/Info"); }, &kInvalidArgument, 400,
     "Invalid path: /Info"},
    {"PathPastTheEnd", [](TestHost&, IProvider& p) { p.GetChildren("Info.Features.2"); }, &kInvalidArgument, 400,
     "Invalid path: Info.Features.2"},
    {"SetValueEmptyPath", [](TestHost&, IProvider& p) { p.SetValue("", true); }, &kInvalidArgument, 400,
     "Invalid path: <null>"},
    {"CommandRefused", [](TestHost&, IProvider& p) { p.ExecuteCommand("", R"({"Nope":{}})"); }, &kJson, 600,
     "Failed to validate against JSON schema: command: At "},
    {"ResultRefused", [](TestHost&, IProvider& p) { p.ExecuteCommand("", R"({"BadResult":{}})"); }, &kJson, 600,
     "Failed to validate against JSON schema: result: At /success of \"yes\" - "},
    {"ValueRefused", [](TestHost&, IProvider& p) { p.SetValue("Settings.Flag", std::string("yes")); }, &kJson, 600,
     "Failed to validate against JSON schema: data: At /Settings/Flag of \"yes\" - "},
    {"InitRefused", [](TestHost& h, IProvider&) { h.Create(R"({"init": {"Bogus": 1}})"); }, &kJson, 600,
     "Failed to validate against JSON schema: Provider init for TestInstance : "},
    {"SchemaPath", [](TestHost&, IProvider& p) { p.GetSchema("x", DATA); }, &kProvider, 50000, "Unknown path: x"},
    {"UnknownEvent", [](TestHost&, IProvider& p) { p.RegisterForEvent("Info.Gone"); }, &kProvider, 50000,
     "Failed to register for event. Event is unknown in provider event schema"},
    {"UnsupportedSetValue", [](TestHost&, IProvider& p) { p.SetValue("Info.Name", std::string("x")); }, &kProvider,
     50000, "Unsupported method by provider: Info.Name :: SetValue"},
    {"CommandNotJson", [](TestHost&, IProvider& p) { p.ExecuteCommand("", "not json"); }, &kParseError, 101,
     "[json.exception.parse_error.101]"},
    {"ConfigurationEmpty", [](TestHost& h, IProvider&) { h.Create(""); }, &kParseError, 101,
     "[json.exception.parse_error.101]"},
    {"ConfigurationArray", [](TestHost& h, IProvider&) { h.Create("[]"); }, &kTypeError, 305,
     "[json.exception.type_error.305]"},
    // Thrown by the provider on request, for the classes no check throws.
    {"QelException", [](TestHost&, IProvider& p) { Throw(p, "QelException"); }, &kQel, 1,
     "Thrown on request: QelException"},
    {"FrameworkException", [](TestHost&, IProvider& p) { Throw(p, "FrameworkException"); }, &kFramework, 100,
     "Thrown on request: FrameworkException"},
    {"InvalidArgumentException", [](TestHost&, IProvider& p) { Throw(p, "InvalidArgumentException"); },
     &kInvalidArgument, 400, "Thrown on request: InvalidArgumentException"},
    {"JsonException", [](TestHost&, IProvider& p) { Throw(p, "JsonException"); }, &kJson, 600,
     "Thrown on request: JsonException"},
    {"ProviderException", [](TestHost&, IProvider& p) { Throw(p, "ProviderException"); }, &kProvider, 50000,
     "Thrown on request: ProviderException"},
    {"JsonTypeError", [](TestHost&, IProvider& p) { Throw(p, "nlohmann::json::type_error"); }, &kTypeError, 304,
     "[json.exception.type_error.304]"},
    {"StandardOutOfRange", [](TestHost&, IProvider& p) { Throw(p, "std::out_of_range"); }, &kOutOfRange, -1, ""},
};

// Each row gets a new host and provider. Members are destroyed in reverse order, so the provider
// is released before the host that loaded its plug-in; keep them declared in this order.
class ExceptionBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {
protected:
    TestHost host{kTestProviderPath};
    ProviderRef provider = host.Create();
};

TEST_P(ExceptionBoundaryTest, IsCaughtByItsClassWithItsCodeAndMessage) {
    const BoundaryCase& c = GetParam();
    // Stays null when the action returns normally. As a local it is also destroyed before the
    // fixture's host, so the exception object does not outlast the loaded plug-in.
    std::exception_ptr error;
    try {
        c.act(host, *provider.get());
    } catch (...) {
        // Keeps the exception alive beyond this handler, so one throw can be tried against all the
        // handlers and then read for its values.
        error = std::current_exception();
    }
    // Must be an ASSERT: it leaves the test before a null pointer reaches rethrow_exception.
    ASSERT_TRUE(error) << "nothing was thrown";
    for (std::size_t i = 0; i < c.catchers->catching.size(); ++i) {
        EXPECT_TRUE(c.catchers->catching[i](error)) << c.catchers->className << " missed by handler " << i;
    }
    for (std::size_t i = 0; i < c.catchers->notCatching.size(); ++i) {
        EXPECT_FALSE(c.catchers->notCatching[i](error)) << c.catchers->className << " caught by handler " << i;
    }
    // A second pass reads the values through the static types. The std::exception handler has to
    // come last, since it is a base of the other two and would take their exceptions first.
    try {
        std::rethrow_exception(error);
    } catch (const QelException& qel) {
        EXPECT_EQ(qel.ErrorCode, c.code);
        // rfind with position 0 can match only at index 0, so a result of 0 means "starts with";
        // anything else gives npos.
        EXPECT_EQ(std::string(qel.what()).rfind(c.messageStart, 0), 0u) << qel.what();
    } catch (const nlohmann::json::exception& json) {
        EXPECT_EQ(json.id, c.code);
        EXPECT_EQ(std::string(json.what()).rfind(c.messageStart, 0), 0u) << json.what();
    } catch (const std::exception& other) {
        // Also catches a class that lost its identity at the boundary: a JsonException arriving
        // here brings the expected code 600 and fails against -1.
        EXPECT_EQ(c.code, -1) << other.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Host, ExceptionBoundaryTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(HostFailureTest, AnExceptionOfTheHostPassesOutOfCreateInstanceUnchanged) {
    TestHost host(kTestProviderPath);
    // A type local to this test, unknown to the plug-in. If creation wrapped or translated it, the
    // handler below would not match and the test would fail.
    struct HostFault : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Creation raises one event per schema in the order DATA, EVENT, COMMAND, RESULT, INIT, so the
    // third call is the one for COMMAND.
    host.Framework().FailOnCall(RecordingFramework::Operation::RaiseEvent, 3,
                                std::make_exception_ptr(HostFault("host refused the event")));
    try {
        host.Create();
        FAIL() << "created";
    } catch (const HostFault& fault) {
        EXPECT_STREQ(fault.what(), "host refused the event");
    }
    // Two events went out before the refused third (COMMAND); none after it.
    EXPECT_EQ(host.Framework().Events().size(), 2u);
}

TEST(HostFailureTest, AFailedCreationLeavesTheApiObjectUsable) {
    TestHost host(kTestProviderPath);
    // The added space makes a name that is not registered, which also shows that class names are
    // compared without trimming.
    EXPECT_THROW(host.Create(&host.Framework(), std::string(kTestProviderClass) + " ", "{}"), FrameworkException);
    EXPECT_THROW(host.Create("[]"), nlohmann::json::type_error);
    // Uses the same API object after both failures, one for the class name and one for the
    // configuration.
    ProviderRef provider = host.Create();
    EXPECT_EQ(provider->GetData("Info.Name"), "\"TestProvider\"");
}

}  // namespace
}  // namespace Qel::Testing
