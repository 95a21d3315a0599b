#pragma once

#include <cstdint>

#include "platform/PlatformTypes.h"

// The one way the engine link runs a device request: control requests,
// writes and reads all go through EngOverlappedRequest.

enum class EngIoKind : uint8_t { Control, Write, Read };

// Runs one overlapped request on `device` and waits for it at most
// ENG_IO_TIMEOUT_MS. The request owns its buffers: `input` is copied in at
// the start, and `output` is written only once the request has ended with
// success (at most `outputLength` bytes), so the caller's buffers may live
// anywhere, the stack included. True on success, with the byte count the
// driver reported in `transferred`.
//
// A request whose wait fails or times out is cancelled and its outcome
// collected, waiting at most ENG_CANCEL_WAIT_MS, before its event, record and
// buffers are released. If it is still pending then, they are kept alive for
// good (EngAbandonedRequestCount counts them) rather than released under the
// driver. Either way the request has failed.
bool EngOverlappedRequest(PlatHandle device, EngIoKind kind, uint32_t controlCode,
                          const void* input, uint32_t inputLength, void* output,
                          uint32_t outputLength, uint32_t* transferred);
