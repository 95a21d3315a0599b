// Catches faults of the provider object's lifetime and reads: children
// requested wrongly, in the wrong order or despite a bad element; a
// delegate leaked on a failed construction; reference counts that delete
// too early, too late or twice; provider paths that resolve where they must
// fail (or the reverse); reads that refresh when they must not, skip or
// misapply the DATA check, or hand out the wrong node.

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
using Operation = RecordingFramework::Operation;

// The members named "", "a~b" and "a/b" are there for the path tests: they can be reached only
// through an empty token or an escape.
const json kDocument = json::parse(R"({"Info":{"Brand":"X","Features":[{"FeatureName":"F0"},{"FeatureName":"F1"}],
    "":"empty member","a~b":"tilde","a/b":"slash","Count":3}})");

class ChildrenTest : public ::testing::Test {
protected:
    RecordingFramework framework_;
};

TEST_F(ChildrenTest, ChildrenAreRequestedInOrder) {
    struct Case {
        const char* configuration;
        std::vector<RecordingFramework::ChildRequest> children;
    };
    // A missing, null or empty "children" means no requests and is no error. The child text is the
    // parsed element written out again, so blanks vanish and keys are sorted: "name", "x", "class"
    // in the input become "class", "name", "x".
    const std::vector<Case> cases = {
        {"{}", {}},
        {R"({"children":null})", {}},
        {R"({"children":[]})", {}},
        {R"({"children":{}})", {}},
        {R"({"children":[{"name":"n","x":[1, 2],"class":"C"}]})", {{"C", "n", R"({"class":"C","name":"n","x":[1,2]})"}}},
        {R"({"children":[{"class":"B","name":"b"},{"class":"A","name":"a"}]})",
         {{"B", "b", R"({"class":"B","name":"b"})"}, {"A", "a", R"({"class":"A","name":"a"})"}}},
        // Object members come in key order, not in the order of the text.
        {R"({"children":{"z":{"class":"Z","name":"z"},"a":{"class":"A","name":"a"}}})",
         {{"A", "a", R"({"class":"A","name":"a"})"}, {"Z", "z", R"({"class":"Z","name":"z"})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        // The framework is shared by all cases, so the requests of the previous case must be
        // dropped before the provider is built, since building it is what requests the children.
        framework_.ClearRecords();
        ProviderRef provider(MakeTestProvider(&framework_, {}, c.configuration, nullptr));
        const auto children = framework_.Children();
        // Fatal on purpose, because the loop below indexes both lists with the same i.
        ASSERT_EQ(children.size(), c.children.size());
        for (size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i].className, c.children[i].className);
            EXPECT_EQ(children[i].instanceName, c.children[i].instanceName);
            EXPECT_EQ(children[i].childText, c.children[i].childText);
        }
    }
}

TEST_F(ChildrenTest, BadChildrenFailAndDeleteTheDelegate) {
    struct Case {
        const char* configuration;
        int typeError;
        size_t childrenBefore;
        const char* messagePart;
    };
    // In the JSON library, type error 302 is a conversion from the wrong type and 305 is
    // operator[] used on a value that does not support it. A missing member reads as null, hence
    // "null" in the first rows. The last row shows that elements are handled one by one: A has
    // already been requested when B is found to lack its name.
    const std::vector<Case> cases = {
        {R"({"children":[{"class":"C"}]})", 302, 0, "null"},
        // "name" is read before "class".
        {R"({"children":[{"class":5}]})", 302, 0, "null"},
        {R"({"children":[{"name":"n"}]})", 302, 0, "null"},
        {R"({"children":[{"name":1,"class":"C"}]})", 302, 0, "number"},
        {R"({"children":[{"name":"n","class":["C"]}]})", 302, 0, "array"},
        {R"({"children":[null]})", 302, 0, "null"},
        {R"({"children":[5]})", 305, 0, ""},
        {R"({"children":"text"})", 305, 0, ""},
        {R"({"children":true})", 305, 0, ""},
        {R"({"children":[{"class":"A","name":"a"},{"class":"B"}]})", 302, 1, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        framework_.ClearRecords();
        bool destroyed = false;
        auto delegate = std::make_unique<TestDelegate>(&framework_, SchemaTextMap{}, c.configuration);
        // The flag is attached before the move below, which leaves this pointer null. It lives
        // outside the delegate so that it can be read once the delegate is gone.
        delegate->destroyed = &destroyed;
        try {
            // When a constructor throws, the destructor of that object does not run, so the
            // delegate is freed only if a smart pointer or a finished member owns it at that
            // moment.
            ProviderBase base(std::move(delegate));
            ADD_FAILURE() << "no exception";
        } catch (const json::type_error& error) {
            EXPECT_EQ(error.id, c.typeError);
            // An empty messagePart is found in any text, so the 305 rows check the error number
            // alone.
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(framework_.Children().size(), c.childrenBefore);
    }
}

TEST_F(ChildrenTest, HostExceptionPassesAndEarlierChildrenStay) {
    // The second request fails, which leaves one child already made. It stays recorded, as
    // construction does not undo earlier requests, while the delegate must still be deleted.
    framework_.FailOnCall(Operation::CreateChild, 2, std::make_exception_ptr(std::runtime_error("refused")));
    bool destroyed = false;
    auto delegate = std::make_unique<TestDelegate>(
        &framework_, SchemaTextMap{}, R"({"children":[{"class":"A","name":"a"},{"class":"B","name":"b"}]})");
    delegate->destroyed = &destroyed;
    EXPECT_THROW(ProviderBase(std::move(delegate)), std::runtime_error);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(framework_.Children().size(), 1u);
}

// The null pointer is turned into an exception at construction, so a provider without a delegate
// never comes into being.
TEST(ProviderBaseTest, NullDelegateIsRefused) {
    try {
        ProviderBase base(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const FrameworkException& error) {
        EXPECT_EQ(error.ErrorCode, 100);
        EXPECT_STREQ(error.what(), "Framework internal error: Null delegate");
    }
}

TEST(ProviderBaseTest, LastReleaseDeletesTheDelegate) {
    RecordingFramework framework;
    TestDelegate* delegate = nullptr;
    IProvider* provider = MakeTestProvider(&framework, {}, "{}", nullptr, &delegate);
    bool destroyed = false;
    // The raw delegate pointer is only borrowed from the provider. After the last Release it
    // dangles, so the test reads the flag and not the delegate.
    delegate->destroyed = &destroyed;

    EXPECT_EQ(provider->AddRef(), 1);
    EXPECT_EQ(provider->AddRef(), 2);
    EXPECT_EQ(provider->Release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(provider->Release(), 0);
    EXPECT_TRUE(destroyed);
}

// Deletion is tied to a Release that lands exactly on 0, not to the value 0 itself. The count here
// goes 0, -1, 0, 1, 0: the first Release misses 0, the first AddRef reaches it from below without
// deleting, and only the final Release deletes.
TEST(ProviderBaseTest, ReleaseBelowZeroDeletesNothing) {
    RecordingFramework framework;
    TestDelegate* delegate = nullptr;
    IProvider* provider = MakeTestProvider(&framework, {}, "{}", nullptr, &delegate);
    bool destroyed = false;
    delegate->destroyed = &destroyed;

    EXPECT_EQ(provider->Release(), -1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(provider->AddRef(), 0);  // passing 0 upwards deletes nothing either
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(provider->AddRef(), 1);
    EXPECT_EQ(provider->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(ProviderPathTest, SplitPathKeepsEmptyTokensButOneTrailing) {
    struct Case {
        const char* path;
        std::vector<std::string> tokens;
    };
    // A dot ends a token, and nothing is added for the empty rest after the last dot. So "a."
    // gives one token, "a.." gives "a" and an empty one, and "." gives a single empty token.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"Info.Brand", {"Info", "Brand"}},
        {"a..b", {"a", "", "b"}},
        {".a", {"", "a"}},
        {"a.", {"a"}},
        {"a..", {"a", ""}},
        {".", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ProviderBase::SplitPath(c.path), c.tokens);
    }
}

TEST(ProviderPathTest, PathsResolveOrFailWithTheirText) {
    struct Case {
        const char* path;
        std::string node;  // empty: the path must fail
    };
    // Tokens use the JSON Pointer escapes, ~0 for a tilde and ~1 for a slash; the raw spellings
    // "a~b" and "a/b" fail although members with those names exist. "Info." drops its trailing
    // token and yields the Info object, while "Info.." keeps one empty token and reaches the
    // member named "". Array indices must be plain decimals within range: a leading zero, a sign,
    // "-" and a number too large for 64 bits all fail.
    const std::vector<Case> cases = {
        {"Info.Brand", "\"X\""},
        {"Info.", kDocument["Info"].dump()},
        {"Info..", "\"empty member\""},
        {"Info.Features.0.FeatureName", "\"F0\""},
        {"Info.Features.1", R"({"FeatureName":"F1"})"},
        {"Info.a~0b", "\"tilde\""},
        {"Info.a~1b", "\"slash\""},
        {"Info..Brand", ""},
        {"/Info", ""},
        {"/", ""},
        {"Missing", ""},
        {".Info", ""},
        {"Info.Brand.x", ""},
        {"Info.Count.0", ""},
        {"Info.Features.00", ""},
        {"Info.Features.-", ""},
        {"Info.Features.x", ""},
        {"Info.Features.+1", ""},
        {"Info.Features.2", ""},
        {"Info.Features.99999999999999999999999", ""},
        {"Info.a/b", ""},
        {"Info.a~b", ""},
        {"Info.~", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // An empty string can mark failure because every JSON value serialises to some text; even
        // an empty string value gives two quotes.
        if (c.node.empty()) {
            try {
                ProviderBase::ResolvePath(c.path, kDocument);
                ADD_FAILURE() << "resolved";
            } catch (const InvalidArgumentException& error) {
                EXPECT_EQ(error.ErrorCode, 400);
                // One side is a std::string, so the texts are compared; two char pointers would be
                // compared by address.
                EXPECT_EQ(error.what(), std::string("Invalid path: ") + c.path);
            }
        } else {
            EXPECT_EQ(ProviderBase::ResolvePath(c.path, kDocument).dump(), c.node);
        }
    }
    // No tokens means no step down, so the node is the document itself.
    EXPECT_EQ(ProviderBase::ResolvePath("", kDocument), kDocument);
}

class ReadTest : public ::testing::Test {
protected:
    // The default DATA schema accepts any object, so tests that do not give their own schemas are
    // not disturbed by the check.
    ProviderBase* Make(json data, const SchemaTextMap& schemas = {{DATA, R"({"type":"object"})"}}) {
        return MakeTestProvider(&framework_, schemas, "{}", std::move(data), &delegate_);
    }

    RecordingFramework framework_;
    // Owned by the provider and valid only while that lives. Each test holds its provider in a
    // local, which goes away before the fixture's framework_ does.
    TestDelegate* delegate_ = nullptr;
};

TEST_F(ReadTest, GetDataRefreshesChecksAndReturnsTheNode) {
    ProviderRef provider(Make(kDocument));
    // The document holds "X" until the refresh, so reading "Refreshed" proves that the node was
    // taken afterwards.
    delegate_->onUpdate = [](json& data) { data["Info"]["Brand"] = "Refreshed"; };
    EXPECT_EQ(provider->GetData("Info.Brand"), "\"Refreshed\"");
    json whole = kDocument;
    whole["Info"]["Brand"] = "Refreshed";
    EXPECT_EQ(provider->GetData(""), whole.dump());
    EXPECT_EQ(delegate_->updatePaths, (std::vector<std::string>{"Info.Brand", ""}));
}

TEST_F(ReadTest, GetDataResolvesBeforeTheRefresh) {
    ProviderRef provider(Make(json{{"Info", json::object()}}));
    // The refresh would create Info.Brand, yet that path must fail as well: a path has to exist in
    // the document as it stands before the call, and a bad one never causes a refresh.
    delegate_->onUpdate = [](json& data) { data["Info"]["Brand"] = "late"; };
    for (const char* path : {"/Info", "Info.Brand", "Other"}) {
        SCOPED_TRACE(path);
        try {
            provider->GetData(path);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidArgumentException& error) {
            EXPECT_EQ(error.what(), std::string("Invalid path: ") + path);
        }
    }
    EXPECT_TRUE(delegate_->updatePaths.empty());
}

TEST_F(ReadTest, GetDataResolvesAgainAfterTheRefresh) {
    ProviderRef provider(Make(json{{"Info", {{"Brand", "X"}}}}));
    // The refresh replaces the whole document, so a node found before it can no longer be used and
    // the path must be resolved again. The new document is still an object and passes the default
    // schema, which leaves the lost path as the reason for the exception.
    delegate_->onUpdate = [](json& data) { data = json{{"Other", 1}}; };
    EXPECT_THROW(provider->GetData("Info.Brand"), InvalidArgumentException);
    EXPECT_EQ(delegate_->updatePaths.size(), 1u);
}

TEST_F(ReadTest, OnlyNonEmptyDocumentsAreChecked) {
    struct Case {
        const char* document;
        bool refused;
    };
    // Null, {} and [] count as empty and skip the check. An empty string and 0 do not, which
    // matches empty() of the JSON library: it is false for strings and numbers whatever their
    // value.
    const std::vector<Case> cases = {
        {"null", false}, {"{}", false}, {"[]", false}, {"\"\"", true}, {"0", true}, {"[1]", true}, {R"({"a":1})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // A DATA schema that refuses every value.
        ProviderRef provider(Make(json::parse(c.document), {{DATA, "false"}}));
        if (c.refused) {
            EXPECT_THROW(provider->GetData(""), JsonException);
        } else {
            EXPECT_EQ(provider->GetData(""), c.document);
        }
    }
}

TEST_F(ReadTest, FailedDataCheckKeepsTheRefreshedDocument) {
    ProviderRef provider(Make(json{{"Info", {{"Brand", "X"}}}},
                              {{DATA, R"({"properties":{"Info":{"properties":{"Brand":{"type":"string"}}}}})"}}));
    // The new value breaks the schema but not the path, so the call passes both resolutions and
    // fails in the check. The message gives the place from the document root, /Info/Brand,
    // although only "Info" was asked for.
    delegate_->onUpdate = [](json& data) { data["Info"]["Brand"] = 5; };
    try {
        provider->GetData("Info");
        ADD_FAILURE() << "no exception";
    } catch (const JsonException& error) {
        EXPECT_EQ(error.ErrorCode, 600);
        EXPECT_STREQ(error.what(),
                     "Failed to validate against JSON schema: data: At /Info/Brand of 5 - Value type not permitted "
                     "by 'type' constraint.\n");
    }
    // The refusal does not roll the document back; the delegate goes on holding the value that
    // failed.
    EXPECT_EQ(delegate_->GetDataDocument()["Info"]["Brand"], 5);
}

TEST_F(ReadTest, RefreshAndSerialisationFailuresPass) {
    ProviderRef provider(Make(json{{"Info", "X"}}));
    delegate_->onUpdate = [](json&) { throw std::runtime_error("engine gone"); };
    EXPECT_THROW(provider->GetData(""), std::runtime_error);
    // The byte 0xff cannot occur in UTF-8. The document is still an object and passes the schema,
    // so the failure comes only when the node is serialised, and it arrives as the library's own
    // exception.
    delegate_->onUpdate = [](json& data) { data["Info"] = "bad\xff"; };
    EXPECT_THROW(provider->GetData("Info"), json::type_error);
}

TEST_F(ReadTest, GetSchemaTakesOnlyTheEmptyPath) {
    ProviderRef provider(Make(kDocument, {{DATA, R"({"type":"object","title":"Data"})"}}));
    // The schema text is parsed and written out again, which puts "title" before "type". A known
    // kind without a supplied schema, EVENT, falls back to DefaultSchema, while the unknown kind 9
    // yields the text null.
    EXPECT_EQ(provider->GetSchema("", DATA), R"({"title":"Data","type":"object"})");
    EXPECT_EQ(provider->GetSchema("", EVENT), DefaultSchema.dump());
    EXPECT_EQ(provider->GetSchema("", 9), "null");
    try {
        provider->GetSchema("x", DATA);
        ADD_FAILURE() << "no exception";
    } catch (const ProviderException& error) {
        EXPECT_EQ(error.ErrorCode, 50000);
        EXPECT_STREQ(error.what(), "Unknown path: x");
    }
    EXPECT_TRUE(delegate_->updatePaths.empty());
}

TEST_F(ReadTest, EachKindReportsARefusalWithItsPrefix) {
    const char* const objectOnly = R"({"type":"object"})";
    ProviderRef provider(Make(nullptr, {{DATA, objectOnly},
                                        {EVENT, objectOnly},
                                        {COMMAND, objectOnly},
                                        {RESULT, objectOnly},
                                        {INIT, objectOnly},
                                        {7, objectOnly}}));
    // The cast is valid because Make builds a ProviderBase; it is needed to call ValidateByKind
    // directly.
    ProviderBase& base = static_cast<ProviderBase&>(*provider);
    // The two blanks after "At" surround an empty location, since the value refused is the root
    // itself.
    const std::string reason = "At  of 5 - Value type not permitted by 'type' constraint.\n";
    struct Case {
        SchemaKindValue kind;
        std::string message;
    };
    // INIT is reported as "config". EVENT and 7 have a schema too and accept an object like the
    // others; having no prefix matters only once a value is refused, and then the general text
    // replaces the validator's reason.
    const std::vector<Case> cases = {
        {DATA, "Failed to validate against JSON schema: data: " + reason},
        {COMMAND, "Failed to validate against JSON schema: command: " + reason},
        {RESULT, "Failed to validate against JSON schema: result: " + reason},
        {INIT, "Failed to validate against JSON schema: config: " + reason},
        {EVENT, "Framework internal error: unknown schema type"},
        {7, "Framework internal error: unknown schema type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_NO_THROW(base.ValidateByKind(c.kind, json::object()));
        try {
            base.ValidateByKind(c.kind, 5);
            ADD_FAILURE() << "no exception";
        } catch (const JsonException& error) {
            EXPECT_EQ(error.ErrorCode, 600);
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST_F(ReadTest, GetChildrenNamesMembersWithTheirTypes) {
    ProviderRef provider(Make(json::parse(R"({"b":1,"a":{"x":1},"c":[1],"d":"s","e":true,"f":null,"g":1.5,
        "h":-2,"i":{}})")));
    // Each member becomes an object of its own, in key order, and nested members are not descended
    // into. Integers, negative numbers and fractions are all "number".
    EXPECT_EQ(provider->GetChildren(""),
              R"([{"a":"object"},{"b":"number"},{"c":"array"},{"d":"string"},{"e":"boolean"},{"f":"null"},)"
              R"({"g":"number"},{"h":"number"},{"i":"object"}])");
    EXPECT_EQ(provider->GetChildren("a"), R"([{"x":"number"}])");
    // With no members to name, the answer is the text null and not an empty list. That holds for
    // an empty object, a string and an array alike, even though the array has an element.
    EXPECT_EQ(provider->GetChildren("i"), "null");
    EXPECT_EQ(provider->GetChildren("d"), "null");
    EXPECT_EQ(provider->GetChildren("c"), "null");
    EXPECT_THROW(provider->GetChildren("/a"), InvalidArgumentException);
    EXPECT_THROW(provider->GetChildren("z"), InvalidArgumentException);
    // Unlike GetData, listing children works on the document as it is and never refreshes it.
    EXPECT_TRUE(delegate_->updatePaths.empty());
}

}  // namespace
}  // namespace Qel::Testing
