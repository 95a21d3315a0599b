// The Ledra Log client's state and record reads.
#include <cstring>

#include "engine/EngTransport.h"
#include "providers/oxa/BrandState.h"

namespace Qel {

LedraLogKey::LedraLogKey() { Reset(); }

LedraLogKey::~LedraLogKey() = default;

bool LedraLogKey::Set(const uint8_t* source, int length) {
    // Checked before the key is touched, so a rejected call keeps the earlier key.
    if (!source || length < 1 || length > static_cast<int>(ENG_LEDRA_KEY_SIZE)) return false;
    // Clears what a longer earlier key left behind: after a 3-byte key the other 17 bytes are
    // zero.
    Reset();
    std::memcpy(bytes_, source, static_cast<size_t>(length));
    return true;
}

void LedraLogKey::Reset() { std::memset(bytes_, 0, sizeof bytes_); }

bool IsLedraLogActive() {
    uint8_t request[ENG_LEDRA_GET_STATE_REQUEST_SIZE];
    EngLedraBuildGetState(request);
    uint8_t reply[ENG_LEDRA_STATE_REPLY_SIZE] = {};
    uint64_t replyLength = sizeof reply;
    const EngResult result = EngSendToClient(ENG_CLIENT_LEDRA_LOG, request, sizeof request, reply,
                                             &replyLength, ENG_LEDRA_STATE_REPLY_MIN_LENGTH);
    return result == ENG_OK &&
           EngWireReadU32(reply, ENG_LEDRA_STATUS_OFFSET) == ENG_LEDRA_STATUS_SUCCESS &&
           !(reply[ENG_LEDRA_FLAGS_OFFSET] & ENG_LEDRA_FLAG_NOT_ACTIVE) &&
           EngWireReadU32(reply, ENG_LEDRA_STATE_OFFSET) == ENG_LEDRA_STATE_ACTIVE;
}

void ReadLedraLogRecord(const LedraLogKey* key, uint8_t* buffer) {
    if (!key || !buffer) return;
    std::memset(buffer, 0, ENG_LEDRA_RECORD_REPLY_SIZE);
    uint8_t request[ENG_LEDRA_READ_RECORD_REQUEST_SIZE];
    EngLedraBuildReadRecord(key->Bytes(), request);
    uint64_t replyLength = ENG_LEDRA_RECORD_REPLY_SIZE;
    const EngResult result = EngSendToClient(ENG_CLIENT_LEDRA_LOG, request, sizeof request, buffer,
                                             &replyLength, ENG_LEDRA_STATUS_REPLY_MIN_LENGTH);
    if (result != ENG_OK ||
        EngWireReadU32(buffer, ENG_LEDRA_STATUS_OFFSET) != ENG_LEDRA_STATUS_SUCCESS)
        std::memset(buffer, 0, ENG_LEDRA_RECORD_REPLY_SIZE);
}

}  // namespace Qel
