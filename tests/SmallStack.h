#pragma once

// Runs test code on a thread with a stack of a chosen size, the way a host
// may call a plug-in from a thread with a small stack (1 MiB is the usual
// Windows thread stack; Linux's 8 MiB main thread hides overflows). The
// stack is ours, painted before the run and guarded by an inaccessible page
// below it, so an overflow ends the test with SIGSEGV at once and the most
// stack that the run used can be read back.

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_TEST_STACK_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TEST_STACK_INSTRUMENTED 1
#endif
#endif

namespace Qel::Testing {

constexpr std::size_t kHostThreadStackBytes = std::size_t{1} << 20;

// AddressSanitizer pads every frame with guard zones; the schema validator's
// frames grow about thirteenfold, the JSON library's serialisation's about
// twenty-five-fold. Under it
// the stacks of these tests are scaled by this factor, so that the
// instrumented build still runs the same cases; the plain build is the one
// whose figures hold for the shipped plug-ins.
#ifdef QEL_TEST_STACK_INSTRUMENTED
constexpr std::size_t kStackScale = 16;
#else
constexpr std::size_t kStackScale = 1;
#endif

// Runs `work` on a new thread whose stack holds `stackBytes` and waits for
// it. An exception of `work` is thrown again here. Returns the number of
// stack bytes the thread touched, the thread's own start-up included.
inline std::size_t RunOnStack(std::size_t stackBytes, const std::function<void()>& work) {
    constexpr unsigned char kPaint = 0xA5;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    stackBytes = (stackBytes + page - 1) / page * page;
    void* mapped = mmap(nullptr, stackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("RunOnStack: no memory for the stack");
    unsigned char* guard = static_cast<unsigned char*>(mapped);
    unsigned char* stack = guard + page;
    mprotect(guard, page, PROT_NONE);
    std::memset(stack, kPaint, stackBytes);

    struct Run {
        const std::function<void()>* work;
        std::exception_ptr error;
    } run{&work, nullptr};
    const auto body = [](void* argument) -> void* {
        Run& r = *static_cast<Run*>(argument);
        try {
            (*r.work)();
        } catch (...) {
            r.error = std::current_exception();
        }
        return nullptr;
    };

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, stackBytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, body, &run);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        munmap(mapped, stackBytes + page);
        throw std::runtime_error("RunOnStack: pthread_create failed with " + std::to_string(created));
    }
    pthread_join(thread, nullptr);

    std::size_t untouched = 0;
    while (untouched < stackBytes && stack[untouched] == kPaint) ++untouched;
    munmap(mapped, stackBytes + page);
    if (run.error) std::rethrow_exception(run.error);
    return stackBytes - untouched;
}

// Runs `work` on a stack of the host's usual thread size (scaled under
// AddressSanitizer); see RunOnStack.
inline std::size_t RunOnHostStack(const std::function<void()>& work) {
    return RunOnStack(kHostThreadStackBytes * kStackScale, work);
}

}  // namespace Qel::Testing
