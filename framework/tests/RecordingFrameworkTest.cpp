// Catches faults of the recording host object that the framework's tests
// rely on: calls recorded out of order or despite an injected failure,
// failures injected on the wrong call, and counts that miss failed calls.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/RecordingFramework.h"

namespace Qel::Testing {
namespace {

using Operation = RecordingFramework::Operation;

// Six calls are made but five are logged, because SetInstanceName leaves no entry. The two name
// reads on either side of it show that the rename takes effect at once.
TEST(RecordingFrameworkTest, RecordsCallsInOrder) {
    RecordingFramework framework("First");
    EXPECT_EQ(framework.GetInstanceName(), "First");
    framework.RaiseEvent("e1", 0);
    framework.CreateChild("C", "n", "{}");
    framework.SetInstanceName("Second");
    EXPECT_EQ(framework.GetInstanceName(), "Second");
    framework.RaiseEvent("e2", 3);

    // The sizes are asserted rather than expected, since the indexing that follows would run past
    // the end of a shorter vector.
    ASSERT_EQ(framework.Events().size(), 2u);
    EXPECT_EQ(framework.Events()[1].reserved, 3);
    EXPECT_EQ(framework.EventTexts(), (std::vector<std::string>{"e1", "e2"}));
    ASSERT_EQ(framework.Children().size(), 1u);
    EXPECT_EQ(framework.Children()[0].className, "C");
    EXPECT_EQ(framework.Children()[0].instanceName, "n");
    EXPECT_EQ(framework.Children()[0].childText, "{}");
    EXPECT_EQ(framework.CallLog(), (std::vector<Operation>{Operation::GetInstanceName, Operation::RaiseEvent,
                                                           Operation::CreateChild, Operation::GetInstanceName,
                                                           Operation::RaiseEvent}));
    EXPECT_EQ(framework.InstanceNameCalls(), 2u);

    // Clearing drops the log and the counts but keeps the instance name, which is a setting and
    // not a record.
    framework.ClearRecords();
    EXPECT_TRUE(framework.CallLog().empty());
    EXPECT_EQ(framework.CallCount(Operation::RaiseEvent), 0u);
    EXPECT_EQ(framework.GetInstanceName(), "Second");
}

TEST(RecordingFrameworkTest, FailsTheChosenCalls) {
    RecordingFramework framework;
    framework.FailOnCall(Operation::CreateChild, 2);
    // Without an exception of its own an injected failure arrives as std::runtime_error, as for
    // CreateChild above; here the given one is thrown. The final true makes the failure last from
    // the second call on.
    framework.FailOnCall(Operation::RaiseEvent, 2, std::make_exception_ptr(std::logic_error("chosen")), true);

    framework.CreateChild("A", "a", "{}");
    EXPECT_THROW(framework.CreateChild("B", "b", "{}"), std::runtime_error);
    framework.CreateChild("C", "c", "{}");  // only the second call fails
    ASSERT_EQ(framework.Children().size(), 2u);
    EXPECT_EQ(framework.Children()[1].className, "C");
    // The count includes the failed call while Children() does not: three calls, two children.
    EXPECT_EQ(framework.CallCount(Operation::CreateChild), 3u);

    framework.RaiseEvent("1", 0);
    EXPECT_THROW(framework.RaiseEvent("2", 0), std::logic_error);
    EXPECT_THROW(framework.RaiseEvent("3", 0), std::logic_error);  // and every one after it
    // Once the failure is cleared the fourth call succeeds and is recorded, so the texts jump from
    // "1" to "4".
    framework.ClearFailure(Operation::RaiseEvent);
    framework.RaiseEvent("4", 0);
    EXPECT_EQ(framework.EventTexts(), (std::vector<std::string>{"1", "4"}));
}

}  // namespace
}  // namespace Qel::Testing
