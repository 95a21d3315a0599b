#include "engine/EngOverlappedIo.h"

#include <atomic>
#include <cstring>

#include "engine/EngSupport.h"
#include "engine/EngTransport.h"
#include "platform/DevicePlatform.h"

namespace {

// One request and everything the driver may write into or read from while it
// is pending: the overlapped record, the event, the input and the output, in
// one heap block.
struct EngIoRequest {
    PlatOverlapped overlapped;
    PlatHandle event;
    EngIoRequest* nextAbandoned;
    uint32_t inputLength;
    uint32_t outputLength;

    uint8_t* Input() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint8_t* Output() { return Input() + inputLength; }
};

// Requests kept alive because the driver never let go of them. Reachable from
// here, so they stay valid (and are not reported as leaks) for the life of
// the process.
std::atomic<EngIoRequest*> abandonedRequests{nullptr};
std::atomic<uint64_t> abandonedCount{0};

void Abandon(EngIoRequest* request) {
    request->nextAbandoned = abandonedRequests.load();
    while (!abandonedRequests.compare_exchange_weak(request->nextAbandoned, request)) {
    }
    abandonedCount.fetch_add(1);
}

void Release(EngIoRequest* request) {
    PlatCloseHandle(request->event);
    EngFree(request);
}

bool Start(PlatHandle device, EngIoKind kind, uint32_t controlCode, EngIoRequest* request) {
    PlatOverlapped* overlapped = &request->overlapped;
    switch (kind) {
        case EngIoKind::Control:
            return PlatDeviceIoControl(device, controlCode,
                                       request->inputLength ? request->Input() : nullptr,
                                       request->inputLength,
                                       request->outputLength ? request->Output() : nullptr,
                                       request->outputLength, nullptr, overlapped);
        case EngIoKind::Write:
            return PlatWriteFile(device, request->Input(), request->inputLength, nullptr,
                                 overlapped);
        case EngIoKind::Read:
            return PlatReadFile(device, request->Output(), request->outputLength, nullptr,
                                overlapped);
    }
    return false;
}

// The wait failed or timed out: the request may still be pending in the
// driver. Cancel it and collect its outcome within ENG_CANCEL_WAIT_MS; only a
// request known to have ended is released.
void EndAfterFailedWait(PlatHandle device, EngIoRequest* request) {
    PlatCancelIoEx(device, &request->overlapped);
    PlatWaitForSingleObject(request->event, ENG_CANCEL_WAIT_MS);
    uint32_t transferred = 0;
    if (!PlatGetOverlappedResult(device, &request->overlapped, &transferred, false) &&
        PlatGetLastError() == PLAT_ERROR_IO_INCOMPLETE) {
        Abandon(request);
        return;
    }
    Release(request);
}

}  // namespace

EngIoOutcome EngOverlappedRequestReceive(PlatHandle device, EngIoKind kind, uint32_t controlCode,
                                         const void* input, uint32_t inputLength,
                                         uint32_t outputLength, EngIoReceiver receive,
                                         void* context, uint32_t* transferred) {
    // The overlapped record and the request's own buffers in one zeroed
    // block: its copy of the input, and the only output buffer there is.
    if (!input) inputLength = 0;
    auto request = static_cast<EngIoRequest*>(
        EngCalloc(sizeof(EngIoRequest) + uint64_t{inputLength} + outputLength));
    if (!request) return EngIoOutcome::NoMemory;
    request->inputLength = inputLength;
    request->outputLength = outputLength;
    if (inputLength) std::memcpy(request->Input(), input, inputLength);

    // 1. An unnamed auto-reset event, not signalled.
    PlatHandle event = PlatCreateEvent(nullptr, false, false, nullptr);
    if (event == PLAT_NULL_HANDLE) {
        EngFree(request);
        return EngIoOutcome::Failed;
    }
    // 2. The overlapped record: zero status, offset 0, the event.
    request->overlapped.event = event;
    request->event = event;

    // 3. Start it; a false return is accepted only as "pending".
    if (!Start(device, kind, controlCode, request) &&
        PlatGetLastError() != PLAT_ERROR_IO_PENDING) {
        Release(request);
        return EngIoOutcome::Failed;
    }

    // 4. Wait for it, bounded.
    if (PlatWaitForSingleObject(event, ENG_IO_TIMEOUT_MS) != PLAT_WAIT_OBJECT_0) {
        EndAfterFailedWait(device, request);
        return EngIoOutcome::Failed;
    }

    // 5. Collect the outcome; the request has ended, so this does not wait.
    uint32_t count = 0;
    bool succeeded = PlatGetOverlappedResult(device, &request->overlapped, &count, true);
    if (succeeded) {
        if (receive)
            receive(context, request->Output(),
                    count < request->outputLength ? count : request->outputLength);
        if (transferred) *transferred = count;
    }

    // 6. The event (and the request's block) on every path.
    Release(request);
    return succeeded ? EngIoOutcome::Succeeded : EngIoOutcome::Failed;
}

bool EngOverlappedRequest(PlatHandle device, EngIoKind kind, uint32_t controlCode,
                          const void* input, uint32_t inputLength, void* output,
                          uint32_t outputLength, uint32_t* transferred) {
    EngIoReceiver copy = [](void* destination, const uint8_t* received, uint32_t count) {
        std::memcpy(destination, received, count);
    };
    return EngOverlappedRequestReceive(device, kind, controlCode, input, inputLength,
                                       output ? outputLength : 0, output ? copy : nullptr, output,
                                       transferred) == EngIoOutcome::Succeeded;
}

uint64_t EngAbandonedRequestCount() { return abandonedCount.load(); }
