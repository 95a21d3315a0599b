// libFuzzer's entry point for one harness, named by QEL_FUZZ_HARNESS and
// declared in QEL_FUZZ_HEADER. With QEL_FUZZ_PLUGIN the harness is handed the
// provider API object of the plug-in linked into the target. Every input runs
// on a thread with the host's stack size (scaled for the sanitizers), so that
// what is safe on Linux's 8 MiB but not on a Windows thread's 1 MiB shows.
#include <cstddef>
#include <cstdint>

#include QEL_FUZZ_HEADER
#include "fuzz/FuzzSupport.h"
#include "tests/SmallStack.h"

#ifdef QEL_FUZZ_PLUGIN
#include "framework/IProviderApi.h"
#include "framework/ProviderExports.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef QEL_FUZZ_PLUGIN
    static IProviderApi* const api = ProviderApiCreate();
    Qel::Testing::RunOnHostStack([&] { QEL_FUZZ_HARNESS(*api, data, size); });
#else
    Qel::Testing::RunOnHostStack([&] { QEL_FUZZ_HARNESS(data, size); });
#endif
    return 0;
}
