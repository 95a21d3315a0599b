#pragma once

// What the test provider plug-in announces, shared with the tests that drive
// it through the host.
namespace Qel::Testing {

// The one provider class of the plug-in, as its manifest names it.
inline constexpr const char* kTestProviderClass = "Qel.Test.Provider";
// The name of its attach entry, which the host's default node takes.
inline constexpr const char* kTestProviderAttachName = "TestProvider";
// The "Name" in its data document unless "init" gives one.
inline constexpr const char* kTestProviderDefaultName = "TestProvider";

}  // namespace Qel::Testing
