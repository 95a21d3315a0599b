// Catches faults of the buffer-filling forms: a copy that overruns the
// buffer, writes past the terminator or reports the wrong size or status;
// an operation run without a buffer or not run with a too small one;
// buffer or size touched when the operation throws; and a buffer form
// whose text differs from its plain operation.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/MarshalString.h"
#include "framework/ModuleProperties.h"
#include "framework/ProviderBase.h"
#include "framework/QelException.h"
#include "framework/SchemaKind.h"
#include "framework/tests/FakeModulePlatform.h"
#include "framework/tests/TestDelegate.h"
#include "host/RecordingFramework.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

// Checks MarshalString alone with small lambdas, then a provider's buffer overloads through
// BufferFormTest, which builds a provider over a recording framework and a scripted delegate.
// Buffers start out filled with '#' or a known text, so a stray write shows. Run counters and the
// delegate's records tell whether an operation ran. The size argument goes in as the capacity and
// comes back from a copy or a refusal as the bytes needed, terminator included, so it has to be
// set again before a call that wants the full capacity.
TEST(MarshalStringTest, CapacitiesGiveTheirStatusSizeAndBytes) {
    const std::string text = "{\"a\":1}";
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    struct Case {
        const char* name;
        bool withBuffer;
        uint32_t capacity;
        MarshalStatus status;
        // The text has 7 characters, so needed is 8: capacity 7 is refused and reports 8, capacity
        // 8 is copied, and capacity 16 is copied with the size lowered to 8. Without a buffer the
        // size stays at 100, because the text is not produced.
        uint32_t sizeAfter;
        bool copied;
        int runs;
    };
    const std::vector<Case> cases = {
        {"no buffer", false, 100, kMarshalNoBuffer, 100, false, 0},
        {"capacity 0", true, 0, kMarshalBufferTooSmall, needed, false, 1},
        {"capacity of the length", true, needed - 1, kMarshalBufferTooSmall, needed, false, 1},
        {"capacity of the length + 1", true, needed, kMarshalCopied, needed, true, 1},
        {"larger capacity is lowered", true, needed + 8, kMarshalCopied, needed, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        // The 16 spare bytes keep the largest capacity tried, 16, and the byte checked after the
        // terminator inside the vector.
        std::vector<char> buffer(needed + 16, '#');
        uint32_t size = c.capacity;
        const auto status = MarshalString([&] { ++runs; return text; }, c.withBuffer ? buffer.data() : nullptr, &size);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(runs, c.runs);
        if (c.copied) {
            EXPECT_EQ(std::string(buffer.data()), text);
            EXPECT_EQ(buffer[needed], '#');  // bytes after the terminator keep their values
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

// The size pointer is null as well, so the buffer has to be tested before the size is read.
TEST(MarshalStringTest, NullBufferNeedsNoSize) {
    int runs = 0;
    EXPECT_EQ(MarshalString([&] { ++runs; return std::string("x"); }, nullptr, nullptr), kMarshalNoBuffer);
    EXPECT_EQ(runs, 0);
}

TEST(MarshalStringTest, ExceptionLeavesBufferAndSize) {
    char buffer[8] = "keep";
    uint32_t size = sizeof buffer;
    // The return type is spelled out because a lambda that just throws would be deduced to return
    // void, not a string.
    EXPECT_THROW(MarshalString([]() -> std::string { throw std::runtime_error("fails"); }, buffer, &size),
                 std::runtime_error);
    EXPECT_EQ(size, sizeof buffer);
    EXPECT_STREQ(buffer, "keep");
}

// The three schemas admit any JSON object, so the data, commands and results used here pass
// validation. framework_ is declared before provider_ and is therefore destroyed after it, which
// matters because the provider was built with its address.
class BufferFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider_ = std::make_unique<ProviderRef>(MakeTestProvider(
            &framework_,
            {{DATA, R"({"type":"object"})"}, {COMMAND, R"({"type":"object"})"}, {RESULT, R"({"type":"object"})"}},
            "{}", json{{"Info", {{"Brand", "X"}, {"Count", 2}}}}, &delegate_));
        // The delegate records a command before it calls back, so the count includes the current
        // run: the first result is {"run":1}, the second {"run":2}. A repeated run is thus visible
        // in the text itself.
        delegate_->onCommand = [this](const std::string&, const std::string&) {
            return R"({"run":)" + std::to_string(delegate_->commands.size()) + "}";
        };
    }

    IProviderMarshaled& Provider() { return **provider_; }

    RecordingFramework framework_;
    TestDelegate* delegate_ = nullptr;
    std::unique_ptr<ProviderRef> provider_;
    std::vector<char> buffer_ = std::vector<char>(512, '#');
};

TEST_F(BufferFormTest, FormsGiveThePlainText) {
    uint32_t size = 512;
    ASSERT_EQ(Provider().GetData("Info", buffer_.data(), &size), kMarshalCopied);
    EXPECT_EQ(std::string(buffer_.data()), Provider().GetData("Info"));
    EXPECT_EQ(size, Provider().GetData("Info").size() + 1);

    // The copy above lowered size to the length of its own text plus 1, and a longer schema text
    // would then be refused.
    size = 512;
    ASSERT_EQ(Provider().GetSchema("", DATA, buffer_.data(), &size), kMarshalCopied);
    EXPECT_EQ(std::string(buffer_.data()), Provider().GetSchema("", DATA));

    size = 512;
    ASSERT_EQ(Provider().GetChildren("Info", buffer_.data(), &size), kMarshalCopied);
    // A literal instead of the plain form also pins the content: children are listed with their
    // JSON type, not their value.
    EXPECT_EQ(std::string(buffer_.data()), R"([{"Brand":"string"},{"Count":"number"}])");
}

TEST_F(BufferFormTest, NoBufferRunsNothing) {
    uint32_t size = 512;
    EXPECT_EQ(Provider().GetData("Info", nullptr, &size), kMarshalNoBuffer);
    EXPECT_EQ(Provider().ExecuteCommand("", "{}", nullptr, nullptr), kMarshalNoBuffer);
    // The path "x" is unknown and would throw if the operation ran, so this status shows that it
    // did not.
    EXPECT_EQ(Provider().GetSchema("x", DATA, nullptr, &size), kMarshalNoBuffer);
    EXPECT_EQ(size, 512u);
    EXPECT_TRUE(delegate_->updatePaths.empty());
    EXPECT_TRUE(delegate_->commands.empty());
}

TEST_F(BufferFormTest, TooSmallBufferStillRunsTheOperation) {
    uint32_t size = 0;
    EXPECT_EQ(Provider().GetData("", buffer_.data(), &size), kMarshalBufferTooSmall);
    EXPECT_EQ(delegate_->updatePaths.size(), 1u);
    EXPECT_EQ(buffer_[0], '#');

    size = 3;
    EXPECT_EQ(Provider().ExecuteCommand("", "{}", buffer_.data(), &size), kMarshalBufferTooSmall);
    // {"run":1} has 9 characters, so size becomes 10. The next call passes that 10 straight back,
    // which is exactly enough for {"run":2}.
    EXPECT_EQ(size, std::string(R"({"run":1})").size() + 1);
    // The second call runs the command again and receives its own result.
    EXPECT_EQ(Provider().ExecuteCommand("", "{}", buffer_.data(), &size), kMarshalCopied);
    EXPECT_EQ(std::string(buffer_.data()), R"({"run":2})");
    EXPECT_EQ(delegate_->commands.size(), 2u);
}

TEST_F(BufferFormTest, OperationExceptionsPassWithSizeUnchanged) {
    uint32_t size = 512;
    try {
        Provider().GetSchema("x", DATA, buffer_.data(), &size);
        ADD_FAILURE() << "no exception";
    } catch (const ProviderException& error) {
        EXPECT_STREQ(error.what(), "Unknown path: x");
    }
    EXPECT_THROW(Provider().GetData("/Info", buffer_.data(), &size), InvalidArgumentException);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(buffer_[0], '#');
}

TEST_F(BufferFormTest, PropertiesFormIgnoresItsFirstArgument) {
    FakeModulePlatform platform;
    ScopedModulePlatform scope(platform);
    const std::string plain = Provider().GetProperties();
    int unused = 7;
    // The casts give both list elements the type void*, which the braced list needs to have one
    // element type.
    for (void* first : {static_cast<void*>(nullptr), static_cast<void*>(&unused)}) {
        uint32_t size = 512;
        ASSERT_EQ(Provider().GetProperties(first, buffer_.data(), &size), kMarshalCopied);
        EXPECT_EQ(std::string(buffer_.data()), plain);
        EXPECT_EQ(size, plain.size() + 1);
    }
}

}  // namespace
}  // namespace Qel::Testing
