// libFuzzer's entry point for one harness, named by QEL_FUZZ_HARNESS and
// declared in QEL_FUZZ_HEADER. With QEL_FUZZ_PLUGIN the harness is handed the
// provider API object of the plug-in linked into the target.
#include <cstddef>
#include <cstdint>

#include QEL_FUZZ_HEADER

#ifdef QEL_FUZZ_PLUGIN
#include "framework/IProviderApi.h"
#include "framework/ProviderExports.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef QEL_FUZZ_PLUGIN
    static IProviderApi* const api = ProviderApiCreate();
    QEL_FUZZ_HARNESS(*api, data, size);
#else
    QEL_FUZZ_HARNESS(data, size);
#endif
    return 0;
}
