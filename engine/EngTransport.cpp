// Binding the device to a firmware client and moving one request and one
// reply.
//
// A connection passes through: allocated (no device, `connected` 0), open
// (`deviceHandle` valid, `connected` 1), bound to its client
// (`maxMessageLength` and `protocolVersion` set), released (EngDisconnect).
// Only a bound connection is fit for EngTransact; each is used for one
// request and one reply.

#include "engine/EngTransport.h"

#include <cstring>

#include "engine/EngOverlappedIo.h"
#include "engine/EngRetry.h"
#include "engine/EngSupport.h"
#include "engine/EngWireBytes.h"
#include "platform/DevicePlatform.h"

// Holds zeros until a connect reads the version, and keeps the last answer after that connection
// is released. EngGetDriverVersionString formats these words without asking the device.
uint16_t EngDriverVersion[4];

namespace {

EngConnection* NewConnection() {
    auto connection = static_cast<EngConnection*>(EngCalloc(sizeof(EngConnection)));
    // The zeroed block already means unbound, but the handle needs its explicit marker:
    // CloseDevice compares against PLAT_INVALID_HANDLE to decide whether there is a device to
    // close.
    if (connection) connection->deviceHandle = PLAT_INVALID_HANDLE;
    return connection;
}

// EngDriverVersion is shared by every connect, on whatever thread it runs;
// its words are stored and loaded one by one without tearing, so concurrent
// connects overwrite each other's answer but never race on it.
void StoreDriverVersion(const uint16_t (&words)[4]) {
    for (int i = 0; i < 4; ++i) __atomic_store_n(&EngDriverVersion[i], words[i], __ATOMIC_RELAXED);
}

uint16_t LoadDriverVersion(int i) { return __atomic_load_n(&EngDriverVersion[i], __ATOMIC_RELAXED); }

// Closes the device of a connection, if open, and marks it unbound.
void CloseDevice(EngConnection* connection) {
    if (connection->deviceHandle != PLAT_INVALID_HANDLE) PlatCloseHandle(connection->deviceHandle);
    // Resetting the handle lets CloseDevice run again on the same record without closing twice, as
    // happens when ConnectItemsClient closes it and a later EngDisconnect follows.
    connection->deviceHandle = PLAT_INVALID_HANDLE;
    connection->connected = 0;
}

// Which of the three connect steps failed.
enum class ConnectStep { None, Open, DriverVersion, ClientConnect };

struct StepsOutcome {
    EngResult result;
    ConnectStep failed;
};

// Steps 1 to 3 of a connect on `connection`, whose clientGuid is set: open
// the device, read the driver version into EngDriverVersion, connect the
// client. Each step is retried.
StepsOutcome RunConnectSteps(EngConnection* connection) {
    PlatHandle handle = PLAT_INVALID_HANDLE;
    EngResult result = EngRetry([&] { return EngOpenDevice(&handle); });
    // The open's own result is passed on, while the two later steps report only ENG_ERR_DEVICE_IO.
    // HandBack uses that difference to decide whether the record survives.
    if (result != ENG_OK) return {result, ConnectStep::Open};
    // Stored before the next steps run, so that if one of them fails the record owns the open
    // device and EngDisconnect or CloseDevice can close it.
    connection->deviceHandle = handle;
    connection->connected = 1;

    result = EngRetry([&] {
        uint16_t words[4] = {};
        uint32_t bytes = 0;
        EngResult r = EngIoctl(connection->deviceHandle, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0,
                               words, ENG_DRIVER_VERSION_SIZE, &bytes);
        if (r == ENG_OK) StoreDriverVersion(words);
        // An answer of the wrong length counts as a failed try and is retried like a failed
        // request.
        return r == ENG_OK && bytes == ENG_DRIVER_VERSION_SIZE ? ENG_OK : ENG_ERR_DEVICE_IO;
    });
    if (result != ENG_OK) return {ENG_ERR_DEVICE_IO, ConnectStep::DriverVersion};

    result = EngRetry([&] {
        uint8_t answer[ENG_CONNECT_ANSWER_SIZE] = {};
        uint32_t bytes = 0;
        EngResult r = EngIoctl(connection->deviceHandle, ENG_IOCTL_CONNECT_CLIENT,
                               &connection->clientGuid, ENG_CLIENT_GUID_SIZE, answer,
                               ENG_CONNECT_ANSWER_SIZE, &bytes);
        // The length is checked before decoding, so a short answer leaves maxMessageLength and
        // protocolVersion as they were.
        if (r != ENG_OK || bytes != ENG_CONNECT_ANSWER_SIZE) return ENG_ERR_DEVICE_IO;
        connection->maxMessageLength = EngWireReadU32(answer, ENG_CONNECT_ANSWER_MAX_LENGTH_OFFSET);
        connection->protocolVersion = answer[ENG_CONNECT_ANSWER_VERSION_OFFSET];
        return ENG_OK;
    });
    if (result != ENG_OK) return {ENG_ERR_DEVICE_IO, ConnectStep::ClientConnect};
    return {ENG_OK, ConnectStep::None};
}

// The outcome of the steps when the record goes back to the caller as it is:
// 0 bound; 23 with the record (never opened, or open and unbound); any other
// failure of the open releases it.
EngResult HandBack(EngConnection* connection, StepsOutcome outcome, EngConnection** out) {
    // With ENG_ERR_DEVICE_IO the caller receives a record despite the failure and has to release
    // it with EngDisconnect. On the other failures *out stays as the caller set it, which is null
    // for EngConnectClient.
    if (outcome.result == ENG_OK || outcome.result == ENG_ERR_DEVICE_IO) {
        *out = connection;
        return outcome.result;
    }
    EngDisconnect(connection);
    return outcome.result;
}

// Index 23: entry 5 if it speaks protocol version 1, else entry 6.
EngResult ConnectItemsClient(EngConnection* connection, EngConnection** out) {
    connection->clientGuid = EngClientGuidTable[ENG_CLIENT_FIRMWARE_INFO];
    StepsOutcome first = RunConnectSteps(connection);
    if (first.result != ENG_OK) {
        // The record is reused for the second attempt, but RunConnectSteps overwrites
        // deviceHandle, so a device left open by a failed later step must be closed first.
        CloseDevice(connection);
    } else if (connection->protocolVersion == 1) {
        *out = connection;
        return ENG_OK;
    } else {
        // This client did connect, but with another protocol version. The whole record is
        // replaced, so its message length and version cannot carry over into the second attempt.
        EngDisconnect(connection);
        connection = NewConnection();
        if (!connection) return ENG_ERR_NO_MEMORY;
    }
    connection->clientGuid = EngClientGuidTable[ENG_CLIENT_FIRMWARE_INFO_ALT];
    // The second attempt is final: its protocol version is not checked, and its failures follow
    // the usual HandBack rules.
    return HandBack(connection, RunConnectSteps(connection), out);
}

}  // namespace

EngResult EngIoctl(PlatHandle deviceHandle, uint32_t controlCode, const void* input,
                   uint32_t inputLength, void* output, uint32_t outputLength,
                   uint32_t* bytesReturned) {
    // The byte count is mandatory because success alone does not show that the full answer
    // arrived; callers compare it with the size they expect.
    if (deviceHandle == PLAT_INVALID_HANDLE || !bytesReturned) return ENG_ERR_INVALID_ARG;
    return EngOverlappedRequest(deviceHandle, EngIoKind::Control, controlCode, input, inputLength,
                                output, outputLength, bytesReturned)
               ? ENG_OK
               : ENG_ERR_DEVICE_IO;
}

// The out pointer is cleared before the first step that can fail, so a caller can tell from it
// alone whether there is a record to release, as EngSendToClient does.
EngResult EngConnectClient(uint32_t clientIndex, EngConnection** connection) {
    if (!connection) return ENG_ERR_INVALID_ARG;
    *connection = nullptr;

    EngConnection* record = NewConnection();
    if (!record) return ENG_ERR_NO_MEMORY;

    uint32_t entry;
    // Indexes inside the table select their own entry. The later branches are aliases outside it,
    // such as 24 for entry 10 and 25 for entry 1; growing the table over an alias number would
    // make its branch unreachable.
    if (clientIndex < ENG_CLIENT_TABLE_SIZE) {
        entry = clientIndex;
    } else if (clientIndex == ENG_CLIENT_RULES) {
        entry = ENG_CLIENT_FIRMWARE_INFO;
    } else if (clientIndex == 24) {
        entry = 10;
    } else if (clientIndex == 25) {
        entry = 1;
    } else if (clientIndex == ENG_CLIENT_ITEMS) {
        // Returns directly because this path chooses its own GUIDs and may free the record and
        // allocate another, so `record` must not be used afterwards.
        return ConnectItemsClient(record, connection);
    } else {
        EngDisconnect(record);
        return ENG_ERR_INVALID_ARG;
    }
    record->clientGuid = EngClientGuidTable[entry];
    return HandBack(record, RunConnectSteps(record), connection);
}

// Works on a record the caller already has, which must be a heap block of this library with no
// device open. It is kept on ENG_OK and ENG_ERR_DEVICE_IO; a null GUID or another failure frees
// it, so the caller's pointer is then dead.
EngResult EngConnectClientGuid(const PlatGuid* clientGuid, EngConnection* connection) {
    if (!connection) return ENG_ERR_INVALID_ARG;
    if (!clientGuid) {
        EngDisconnect(connection);
        return ENG_ERR_INVALID_ARG;
    }
    connection->clientGuid = *clientGuid;
    StepsOutcome outcome = RunConnectSteps(connection);
    if (outcome.result == ENG_OK || outcome.result == ENG_ERR_DEVICE_IO) return outcome.result;
    EngDisconnect(connection);
    return outcome.result;
}

// Accepts a record in whatever state a connect left it, opened or not. The pointer is invalid
// afterwards.
EngResult EngDisconnect(EngConnection* connection) {
    if (!connection) return ENG_ERR_INVALID_ARG;
    CloseDevice(connection);
    connection->maxMessageLength = 0;
    EngFree(connection);
    return ENG_OK;
}

EngResult EngTransact(EngConnection* connection, const void* request, uint64_t requestLength,
                      void* reply, uint64_t* replyLength) {
    if (!connection || !request || !reply || !replyLength || requestLength == 0 ||
        *replyLength == 0 || connection->connected == 0)
        return ENG_ERR_INVALID_ARG;
    // A record from NewConnection has maxMessageLength 0 until its client is connected, so an open
    // but unbound one fails here. The limit comes from a 32-bit field, so the narrowing cast below
    // loses nothing.
    if (requestLength > connection->maxMessageLength) return ENG_ERR_SIZE;

    uint32_t written = 0;
    if (!EngOverlappedRequest(connection->deviceHandle, EngIoKind::Write, 0, request,
                              static_cast<uint32_t>(requestLength), nullptr, 0, &written))
        return ENG_ERR_DEVICE_IO;

    // The read asks for maxMessageLength bytes into the request's own zeroed
    // block, and the reply goes from there into the caller's buffer.
    struct ReplyCopy {
        uint8_t* reply;
        uint64_t capacity;
        uint64_t received;
    } copy{static_cast<uint8_t*>(reply), *replyLength, 0};
    EngIoReceiver receive = [](void* context, const uint8_t* received, uint32_t count) {
        auto c = static_cast<ReplyCopy*>(context);
        // Recorded before the capacity check because the callback cannot return an error; the
        // comparison after the read turns it into ENG_ERR_SIZE.
        c->received = count;
        if (count > c->capacity) return;
        std::memcpy(c->reply, received, count);
        // Clears the rest of the caller's buffer: a 16-byte reply in a 64-byte buffer is followed
        // by 48 zeros. With capacity 8 the same reply would leave the buffer untouched.
        std::memset(c->reply + count, 0, c->capacity - count);
    };
    uint32_t readBytes = 0;
    switch (EngOverlappedRequestReceive(connection->deviceHandle, EngIoKind::Read, 0, nullptr, 0,
                                        connection->maxMessageLength, receive, &copy, &readBytes)) {
        // The request has already been written by now, so calling again after either failure sends
        // it a second time.
        case EngIoOutcome::NoMemory: return ENG_ERR_NO_MEMORY;
        case EngIoOutcome::Failed: return ENG_ERR_READ;
        case EngIoOutcome::Succeeded: break;
    }
    if (copy.received > copy.capacity) return ENG_ERR_SIZE;
    *replyLength = copy.received;
    return ENG_OK;
}

EngResult EngSendToClient(uint32_t clientIndex, const void* request, uint64_t requestLength,
                          void* reply, uint64_t* replyLength, uint64_t minimumReplyLength) {
    if (!request || !reply || !replyLength || *replyLength == 0) return ENG_ERR_INVALID_ARG;
    EngConnection* connection = nullptr;
    EngResult result = EngConnectClient(clientIndex, &connection);
    if (result == ENG_OK) {
        result = EngTransact(connection, request, requestLength, reply, replyLength);
        // A short reply is still delivered: its bytes are in `reply` and its real length in
        // *replyLength.
        if (result == ENG_OK && *replyLength < minimumReplyLength) result = ENG_ERR_SHORT_REPLY;
    }
    // Tests the pointer rather than the result, since a connect that failed with ENG_ERR_DEVICE_IO
    // also hands over a record.
    if (connection) EngDisconnect(connection);
    return result;
}

EngResult EngWriteMessage(EngConnection* connection, const void* buffer, uint32_t length) {
    if (!connection || !buffer || length == 0) return ENG_ERR_INVALID_ARG;
    if (length > connection->maxMessageLength) return ENG_ERR_SIZE;
    uint32_t written = 0;
    return EngOverlappedRequest(connection->deviceHandle, EngIoKind::Write, 0, buffer, length,
                                nullptr, 0, &written)
               ? ENG_OK
               : ENG_ERR_DEVICE_IO;
}

EngResult EngReadMessage(EngConnection* connection, void* buffer, uint32_t* length) {
    if (!connection || !buffer || !length || *length == 0) return ENG_ERR_INVALID_ARG;
    // The clamped length is written back before the read: asking for 4096 with a limit of 512
    // reads 512, and *length stays 512 if the read fails.
    if (*length > connection->maxMessageLength) *length = connection->maxMessageLength;
    uint32_t received = 0;
    if (!EngOverlappedRequest(connection->deviceHandle, EngIoKind::Read, 0, nullptr, 0, buffer,
                              *length, &received))
        return ENG_ERR_READ;
    *length = received;
    return ENG_OK;
}

EngResult EngGetStatusWord(uint8_t wordNumber, uint32_t* value) {
    if (!value || wordNumber < 1 || wordNumber > ENG_STATUS_WORD_COUNT) return ENG_ERR_INVALID_ARG;
    PlatHandle handle = PLAT_INVALID_HANDLE;
    // Status words need only the open device, not a client. The open is tried once here; only the
    // request below is retried.
    EngResult result = EngOpenDevice(&handle);
    if (result != ENG_OK) return result;
    // Callers count from 1 and the device from 0, so word 1 is sent as 0. The range check above
    // keeps 0 from wrapping.
    const uint32_t deviceWordNumber = wordNumber - 1u;
    result = EngRetry([&] {
        uint32_t bytes = 0;
        EngResult r = EngIoctl(handle, ENG_IOCTL_GET_STATUS_WORD, &deviceWordNumber,
                               ENG_STATUS_WORD_SIZE, value, ENG_STATUS_WORD_SIZE, &bytes);
        return r == ENG_OK && bytes == ENG_STATUS_WORD_SIZE ? ENG_OK : ENG_ERR_DEVICE_IO;
    });
    // Closed once after the last try, because all tries share this handle.
    PlatCloseHandle(handle);
    return result == ENG_OK ? ENG_OK : ENG_ERR_DEVICE_IO;
}

EngResult EngGetDriverWord(uint32_t* value) {
    if (!value) return ENG_ERR_INVALID_ARG;
    PlatHandle handle = PLAT_INVALID_HANDLE;
    EngResult result = EngOpenDevice(&handle);
    if (result != ENG_OK) return result;
    uint32_t bytes = 0;
    // A single try, unlike EngGetStatusWord. The handle is closed before the result is judged, so
    // both outcomes release it.
    result = EngIoctl(handle, ENG_IOCTL_GET_DRIVER_WORD, nullptr, 0, value, ENG_DRIVER_WORD_SIZE,
                      &bytes);
    PlatCloseHandle(handle);
    return result == ENG_OK && bytes == ENG_DRIVER_WORD_SIZE ? ENG_OK : ENG_ERR_DEVICE_IO;
}

EngResult EngGetDriverVersionString(char* buffer, uint32_t size) {
    if (!buffer) return ENG_ERR_INVALID_ARG;
    // Size 0 must stop here, or size - 1 below would wrap to a huge count.
    if (size == 0) return ENG_ERR_FORMAT;
    return EngFormat(buffer, size, size - 1u, "%hu.%hu.%hu.%hu", LoadDriverVersion(0),
                     LoadDriverVersion(1), LoadDriverVersion(2), LoadDriverVersion(3));
}

EngResult EngGetMaxMessageLength(EngConnection* connection, uint64_t* maxMessageLength) {
    // `connected` is set when the device opens, so a record whose client step failed passes this
    // check and reports 0.
    if (!connection || !maxMessageLength || connection->connected == 0) return ENG_ERR_INVALID_ARG;
    *maxMessageLength = connection->maxMessageLength;
    return ENG_OK;
}

EngResult EngAllocMessageBuffer(EngConnection* connection, void** buffer, uint64_t* size) {
    if (!connection || !buffer || !size || connection->connected == 0) return ENG_ERR_INVALID_ARG;
    // The block is zeroed, belongs to the caller and is released with EngFree; EngDisconnect does
    // not free it. Both out values are left alone on failure.
    void* block = EngCalloc(connection->maxMessageLength);
    if (!block) return ENG_ERR_NO_MEMORY;
    *buffer = block;
    *size = connection->maxMessageLength;
    return ENG_OK;
}

EngResult EngAllocMessageBufferEx(EngConnection* connection, void* /*reserved*/, void** buffer,
                                  uint64_t* size) {
    return EngAllocMessageBuffer(connection, buffer, size);
}

EngResult EngNop() { return ENG_OK; }
