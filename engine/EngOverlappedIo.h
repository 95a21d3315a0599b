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

// Hands the caller what a request received: its own zeroed output block of
// the requested length, of which the driver filled `count` bytes. The block
// is valid only during the call.
using EngIoReceiver = void (*)(void* context, const uint8_t* output, uint32_t count);

enum class EngIoOutcome : uint8_t { Succeeded, Failed, NoMemory };

// The same request with the output left in the request's own block, which
// `receive` reads once the request has ended with success; the block is the
// only buffer the driver writes into and is kept alive with the request as
// above. NoMemory when that block cannot be allocated (no device request is
// made then), Failed for every other failure.
EngIoOutcome EngOverlappedRequestReceive(PlatHandle device, EngIoKind kind, uint32_t controlCode,
                                         const void* input, uint32_t inputLength,
                                         uint32_t outputLength, EngIoReceiver receive,
                                         void* context, uint32_t* transferred);
