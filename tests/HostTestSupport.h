#pragma once

#include <string>

// Where the build put what the end-to-end tests load and run.
namespace Qel::Testing {

inline const std::string kTestProviderPath = QEL_TEST_PROVIDER_PATH;
inline const std::string kIncompletePluginPath = QEL_INCOMPLETE_PLUGIN_PATH;
inline const std::string kQelHostPath = QEL_HOST_PATH;

// The file name of the test provider's library.
#ifdef _WIN32
inline const std::string kTestProviderFileName = "qel_test_provider.dll";
#else
inline const std::string kTestProviderFileName = "libqel_test_provider.so";
#endif

}  // namespace Qel::Testing
