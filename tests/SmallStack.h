#pragma once

// Runs test code on a thread with a stack of a chosen size, the way a host
// may call a plug-in from a thread with a small stack (1 MiB is the usual
// Windows thread stack; Linux's 8 MiB main thread hides overflows). The
// stack is painted before the run and guarded below, so an overflow ends the
// test at once and the most stack that the run used can be read back. On
// Linux the stack is ours (mmap, an inaccessible page below it); on Windows
// it is the thread's own reservation, painted from inside the thread.

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

#ifdef _WIN32

// Runs `work` on a new thread whose stack reservation is `stackBytes` and
// waits for it. An exception of `work` is thrown again here. When `measure`
// is set, returns the number of stack bytes the thread touched below its
// first frame (otherwise 0).
inline std::size_t RunOnStack(std::size_t stackBytes, const std::function<void()>& work, bool measure = false) {
    struct Run {
        const std::function<void()>* work;
        bool measure;
        std::exception_ptr error;
        std::size_t used;
    } run{&work, measure, nullptr, 0};
    const auto body = [](LPVOID argument) -> DWORD {
        Run& r = *static_cast<Run*>(argument);
        constexpr unsigned char kPaint = 0xA5;
        // Below the lowest usable bytes lie the guard pages that end the
        // thread on overflow; painting stays clear of them. The paint goes
        // downwards, page after page, as the stack itself grows.
        constexpr std::size_t kGuardMargin = 64 * 1024;
        constexpr std::size_t kFrameMargin = 4 * 1024;
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        volatile unsigned char here = 0;
        const auto at = [](std::uintptr_t address) { return reinterpret_cast<volatile unsigned char*>(address); };
        const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(&here) - kFrameMargin;
        const std::uintptr_t bottom = low + kGuardMargin;
        if (r.measure)
            for (std::uintptr_t p = top; p >= bottom; --p) *at(p) = kPaint;
        try {
            (*r.work)();
        } catch (...) {
            r.error = std::current_exception();
        }
        if (!r.measure) return 0;
        std::uintptr_t deepest = bottom;
        while (deepest < top && *at(deepest) == kPaint) ++deepest;
        r.used = static_cast<std::size_t>(top - deepest) + kFrameMargin;
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, stackBytes, body, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        throw std::runtime_error("RunOnStack: CreateThread failed with " + std::to_string(GetLastError()));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (run.error) std::rethrow_exception(run.error);
    return run.used;
}

#else

// Runs `work` on a new thread whose stack holds `stackBytes` and waits for
// it. An exception of `work` is thrown again here. When `measure` is set,
// returns the number of stack bytes the thread touched, the thread's own
// start-up included (otherwise 0).
inline std::size_t RunOnStack(std::size_t stackBytes, const std::function<void()>& work, bool measure = false) {
    constexpr unsigned char kPaint = 0xA5;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    stackBytes = (stackBytes + page - 1) / page * page;
    void* mapped = mmap(nullptr, stackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("RunOnStack: no memory for the stack");
    unsigned char* guard = static_cast<unsigned char*>(mapped);
    unsigned char* stack = guard + page;
    mprotect(guard, page, PROT_NONE);
    if (measure) std::memset(stack, kPaint, stackBytes);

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

    std::size_t untouched = stackBytes;
    if (measure) {
        untouched = 0;
        while (untouched < stackBytes && stack[untouched] == kPaint) ++untouched;
    }
    munmap(mapped, stackBytes + page);
    if (run.error) std::rethrow_exception(run.error);
    return stackBytes - untouched;
}

#endif

// Runs `work` on a stack of the host's usual thread size (scaled under
// AddressSanitizer); see RunOnStack.
inline void RunOnHostStack(const std::function<void()>& work) {
    RunOnStack(kHostThreadStackBytes * kStackScale, work);
}

}  // namespace Qel::Testing
