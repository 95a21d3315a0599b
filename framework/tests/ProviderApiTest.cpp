// Catches faults at the plug-in's entry: wrong constants from the exports,
// a manifest copy that overruns, under-reports or writes the size when it
// must not, providers created for refused class names or a null framework,
// API objects that share or leak state, and exceptions that lose their code
// or cannot be caught by their base classes.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ProviderApi.h"
#include "framework/ProviderExports.h"
#include "framework/ProviderRegistry.h"
#include "framework/QelException.h"
#include "framework/tests/TestDelegate.h"
#include "framework/tests/TestPlugin.h"
#include "host/RecordingFramework.h"

namespace Qel::Testing {
namespace {

// Each export is called twice so that a value altered by the first call would show on the second.
TEST(ExportsTest, ConstantsAreTheSameOnEveryCall) {
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(ProviderApiRevision(), 4);
        EXPECT_EQ(GetDllVersion(), 0x0002000127740025ULL);
        EXPECT_EQ(GetDllBuildType(), 0u);
    }
    // 2.1.10100.37 as four 16-bit fields.
    const uint64_t version = GetDllVersion();
    // The shift by 48 leaves just the top field, so no mask is needed here. In 0x0002000127740025
    // the third field is 0x2774, which is 10100, and the last is 0x25, which is 37.
    EXPECT_EQ(version >> 48, 2u);
    EXPECT_EQ((version >> 32) & 0xffff, 1u);
    EXPECT_EQ((version >> 16) & 0xffff, 10100u);
    EXPECT_EQ(version & 0xffff, 37u);
}

TEST(ExportsTest, DestroyIgnoresNull) { ProviderApiDestroy(nullptr); }

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override { api_ = ProviderApiCreate(); }
    void TearDown() override { ProviderApiDestroy(api_); }

    // The size includes the terminating zero, so n - 1 in the table below is exactly the length of
    // the text and still one byte short.
    const uint32_t needed_ = static_cast<uint32_t>(PluginManifest().size() + 1);
    IProviderApi* api_ = nullptr;
};

TEST_F(ManifestTest, SizesGiveTheirStatusAndSize) {
    struct Case {
        const char* name;
        bool withBuffer;
        uint32_t size;
        MarshalStatus status;
        uint32_t sizeAfter;
        bool copied;
    };
    const uint32_t n = needed_;
    // The caller's size is overwritten only together with kMarshalBufferTooSmall, and then with n.
    // Size counts before the buffer: a null buffer with size 0 is reported as too small, and only
    // a null buffer with a sufficient size, n + 50, gives kMarshalNoBuffer.
    const std::vector<Case> cases = {
        {"zero size, no buffer", false, 0, kMarshalBufferTooSmall, n, false},
        {"zero size, buffer", true, 0, kMarshalBufferTooSmall, n, false},
        {"length without terminator", true, n - 1, kMarshalBufferTooSmall, n, false},
        {"exact size", true, n, kMarshalCopied, n, true},
        {"larger size keeps the caller's value", true, n + 50, kMarshalCopied, n + 50, true},
        {"no buffer, size large enough", false, n + 50, kMarshalNoBuffer, n + 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer exceeds the largest size claimed, n + 50, so a copy that wrongly fills the
        // whole claimed size stays inside the vector and is seen as a lost '#' instead of
        // corrupting memory.
        std::vector<char> buffer(n + 60, '#');
        uint32_t size = c.size;
        EXPECT_EQ(api_->GetManifest(c.withBuffer ? buffer.data() : nullptr, &size), c.status);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.copied) {
            EXPECT_STREQ(buffer.data(), PluginManifest().c_str());
            EXPECT_EQ(buffer[n], '#');  // nothing written past the terminator
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

TEST_F(ManifestTest, TwoApiObjectsAreIndependent) {
    IProviderApi* second = ProviderApiCreate();
    // This check is fatal because going on with one shared pointer would destroy the object below
    // and then again in TearDown.
    ASSERT_NE(second, api_);
    // Declared before ref, the framework is destroyed after it, so the provider does not outlive
    // the framework it was created with.
    RecordingFramework framework;
    IProvider* provider = second->CreateInstance(&framework, kTestProviderClass, "{}");
    ProviderApiDestroy(second);

    // The first object and the provider made through the destroyed one
    // still work.
    std::vector<char> buffer(needed_);
    uint32_t size = needed_;
    ASSERT_EQ(api_->GetManifest(buffer.data(), &size), kMarshalCopied);
    EXPECT_EQ(std::string(buffer.data()), PluginManifest());
    ProviderRef ref(provider);
    EXPECT_EQ(ref->GetData("Info.Name"), "\"test\"");
}

TEST(DefaultProviderApiTest, HasEmptyManifestAndRegistry) {
    ProviderApi api;
    uint32_t size = 0;
    EXPECT_EQ(api.GetManifest(nullptr, &size), kMarshalBufferTooSmall);
    // An empty manifest still needs one byte, for its terminator.
    EXPECT_EQ(size, 1u);
    RecordingFramework framework;
    EXPECT_THROW(api.CreateInstance(&framework, kTestProviderClass, "{}"), FrameworkException);
}

class CreateInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = ProviderApiCreate();
        // The counter is shared by all tests in the program, so each test here must start it from
        // zero.
        testFactoryCalls = 0;
    }
    void TearDown() override { ProviderApiDestroy(api_); }

    IProviderApi* api_ = nullptr;
    RecordingFramework framework_;
};

TEST_F(CreateInstanceTest, RefusedRequestsFailWithTheClassName) {
    struct Case {
        const char* name;
        bool nullFramework;
        std::string className;
    };
    // A null framework is refused even for a registered class. Names must match exactly: a change
    // of case or one trailing blank is enough to miss. An entry that exists but holds nothing
    // callable fails with the same code and text as an unknown name.
    const std::vector<Case> cases = {
        {"null framework, registered class", true, kTestProviderClass},
        {"null framework, framework class", true, "Zarne.Qel.Framework"},
        {"unknown class", false, "Test.Unknown"},
        {"other case", false, "test.framework.provider"},
        {"trailing blank", false, std::string(kTestProviderClass) + " "},
        {"entry without callable", false, "Test.Empty.Factory"},
        {"framework class with a framework", false, "Zarne.Qel.Framework"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            api_->CreateInstance(c.nullFramework ? nullptr : &framework_, c.className, "{}");
            ADD_FAILURE() << "no exception";
        } catch (const FrameworkException& error) {
            EXPECT_EQ(error.ErrorCode, 100);
            EXPECT_EQ(std::string(error.what()), "Failed to create instance of " + c.className);
        }
    }
    // Checked after all seven refusals: none of them got as far as running the test factory or
    // calling the framework.
    EXPECT_EQ(testFactoryCalls, 0);
    EXPECT_TRUE(framework_.CallLog().empty());

    // The registry is as it was: the registered name still works.
    ProviderRef ref(api_->CreateInstance(&framework_, kTestProviderClass, "{}"));
    EXPECT_EQ(testFactoryCalls, 1);
    // A lookup that inserted missing names, as operator[] on a map does, would have raised this
    // count.
    EXPECT_EQ(PluginRegistry().size(), 2u);
}

TEST_F(CreateInstanceTest, EachCallMakesANewProviderWithCountZero) {
    IProvider* first = api_->CreateInstance(&framework_, kTestProviderClass, "{}");
    IProvider* second = api_->CreateInstance(&framework_, kTestProviderClass, "{}");
    // Both providers are alive here, so different addresses prove that they are different objects.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->AddRef(), 1);
    EXPECT_EQ(second->AddRef(), 1);
    // A Release that reaches 0 deletes the provider, so the pointer must not be used after it.
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(testFactoryCalls, 2);
}

TEST_F(CreateInstanceTest, FactoryExceptionsPassUnchanged) {
    try {
        // The parser's own exception type must arrive here; the wording and code used for refused
        // class names are not put over it.
        api_->CreateInstance(&framework_, kTestProviderClass, "");
        ADD_FAILURE() << "no exception";
    } catch (const nlohmann::json::parse_error&) {
    }
    // The configuration below names one child, so its single CreateChild request is the call that
    // fails.
    framework_.FailOnCall(RecordingFramework::Operation::CreateChild, 1,
                          std::make_exception_ptr(std::runtime_error("host refuses")));
    EXPECT_THROW(
        {
            try {
                api_->CreateInstance(&framework_, kTestProviderClass, R"({"children":[{"class":"c","name":"n"}]})");
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "host refuses");
                // Rethrowing hands the same exception on to EXPECT_THROW, which checks its type
                // after the message has been checked here.
                throw;
            }
        },
        std::runtime_error);
}

TEST(ExceptionFamilyTest, EachClassIsCaughtByItsBasesAndKeepsItsCode) {
    // The thrower runs anew for each handler under test. One that throws nothing would pass the
    // first two blocks in silence and is reported by the EXPECT_THROW at the end.
    const auto check = [](auto thrower, int32_t code, bool isFramework) {
        try {
            thrower();
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "message");
        }
        try {
            thrower();
        } catch (const QelException& error) {
            EXPECT_EQ(error.ErrorCode, code);
            const QelException copy = error;  // copying keeps message and code
            EXPECT_EQ(copy.ErrorCode, code);
            EXPECT_STREQ(copy.what(), "message");
        }
        bool caughtAsFramework = false;
        // Handlers are tried in order, so FrameworkException must come before its base
        // QelException; the other way round the flag would stay false for every class.
        try {
            thrower();
        } catch (const FrameworkException&) {
            caughtAsFramework = true;
        } catch (const QelException&) {
        }
        EXPECT_EQ(caughtAsFramework, isFramework);
        EXPECT_THROW(thrower(), std::runtime_error);
    };
    // QelException and ProviderException are the two that a handler for FrameworkException must
    // not catch.
    check([] { throw QelException("message", kQelErrorCode); }, 1, false);
    check([] { throw FrameworkException("message", kFrameworkErrorCode); }, 100, true);
    check([] { throw InvalidArgumentException("message", kInvalidArgumentErrorCode); }, 400, true);
    check([] { throw JsonException("message", kJsonErrorCode); }, 600, true);
    check([] { throw ProviderException("message", kProviderErrorCode); }, 50000, false);
}

}  // namespace
}  // namespace Qel::Testing
