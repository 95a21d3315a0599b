#include "engine/EngKavo.h"

#include <cstring>
#include <new>

#include "engine/EngTransport.h"

namespace {

// A request of the fixed size: all zero but the command code and the payload
// length; the caller fills the payload.
struct KavoRequest {
    uint8_t bytes[ENG_KAVO_REQUEST_SIZE];

    KavoRequest(uint8_t command, uint16_t payloadLength) : bytes{} {
        bytes[ENG_KAVO_REQ_COMMAND_OFFSET] = command;
        EngWireWriteU16(bytes, ENG_KAVO_REQ_PAYLOAD_LENGTH_OFFSET, payloadLength);
    }
};

// One exchange with the platform-id client over a connection of its own. The
// reply buffer is zeroed first. Succeeds when the transfer succeeded with at
// least `requiredLength` bytes (the command's fields; a shorter reply is
// ENG_ERR_SHORT_REPLY) and the status is 0; `received` (if given) is then
// the reply's length.
bool KavoExchange(const KavoRequest& request, uint8_t* reply, uint64_t requiredLength,
                  uint64_t* received = nullptr) {
    std::memset(reply, 0, ENG_KAVO_REPLY_SIZE);
    uint64_t replyLength = ENG_KAVO_REPLY_SIZE;
    EngResult result = EngSendToClient(ENG_CLIENT_PLATFORM_ID, request.bytes, ENG_KAVO_REQUEST_SIZE,
                                       reply, &replyLength, requiredLength);
    if (received) *received = replyLength;
    return result == ENG_OK &&
           EngWireReadU32(reply, ENG_KAVO_REPLY_STATUS_OFFSET) == ENG_KAVO_STATUS_SUCCESS;
}

// A read command's reply byte tested non-zero; false when the exchange failed
// or the byte did not arrive.
bool ReadFlag(uint8_t command) {
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    return EngKavoGetFeatureData(command, reply) && reply[ENG_KAVO_REPLY_BYTE_OFFSET] != 0;
}

}  // namespace

EngKavoCaps* EngKavoCapsInit(EngKavoCaps* caps) {
    EngKavoCapsReset(caps);
    return caps;
}

void EngKavoCapsRelease(EngKavoCaps*) {}

// Clearing `capsValid` makes the next query ask the firmware again. Clearing the bits as well
// makes queries answer false until a load succeeds.
void EngKavoCapsReset(EngKavoCaps* caps) {
    if (!caps) return;
    caps->capabilities = 0;
    caps->capsValid = 0;
}

// Asks the firmware at most once per successful load. A failure is not cached: `capsValid` stays 0
// and the next call tries again.
bool EngKavoLoadCaps(EngKavoCaps* caps) {
    if (!caps) return false;
    if (caps->capsValid) return true;
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    if (!EngKavoGetFeatureData(ENG_KAVO_GET_CAPABILITIES, reply)) return false;
    caps->capabilities = reply[ENG_KAVO_REPLY_BYTE_OFFSET];
    caps->capsValid = 1;
    return true;
}

bool EngKavoIsSupported(EngKavoCaps* caps) {
    if (!caps) return false;
    // The result can be ignored because a failed load leaves the bits at 0 from the reset, which
    // reads as not supported.
    EngKavoLoadCaps(caps);
    return (caps->capabilities & ENG_KAVO_CAP_FEATURE_SUPPORTED) != 0;
}

bool EngKavoIsAttestationSupported(EngKavoCaps* caps) {
    if (!caps) return false;
    EngKavoLoadCaps(caps);
    return (caps->capabilities & ENG_KAVO_CAP_ATTESTATION_SUPPORTED) != 0;
}

bool EngKavoGetFeatureState(EngKavoCaps*) { return ReadFlag(ENG_KAVO_GET_FEATURE_STATE); }

bool EngKavoGetOsControlState(EngKavoCaps*) { return ReadFlag(ENG_KAVO_GET_OS_CONTROL_STATE); }

void EngKavoGetPlatformId(EngKavoCaps*, EngKavoPlatformId* platformId) {
    if (!platformId) return;
    // Zeroed before the exchange, so a failed read leaves an all-zero identifier, the only sign of
    // failure the caller gets.
    std::memset(platformId, 0, sizeof *platformId);
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    if (!EngKavoGetFeatureData(ENG_KAVO_GET_PLATFORM_ID, reply)) return;
    // The same bytes are delivered twice, once whole and once split into halves. The two 16-bit
    // fields are read at offsets within the identifier, not within the reply.
    const uint8_t* id = reply + ENG_KAVO_REPLY_PLATFORM_ID_OFFSET;
    std::memcpy(platformId->platformId, id, ENG_KAVO_PLATFORM_ID_SIZE);
    std::memcpy(platformId->oemId, id, ENG_KAVO_PLATFORM_ID_HALF_SIZE);
    std::memcpy(platformId->vyrnId, id + ENG_KAVO_PLATFORM_ID_HALF_SIZE,
                ENG_KAVO_PLATFORM_ID_HALF_SIZE);
    platformId->hwGen = EngWireReadU16(id, ENG_KAVO_PLATFORM_ID_HWGEN_OFFSET);
    platformId->oemVendorId = EngWireReadU16(id, ENG_KAVO_PLATFORM_ID_VENDOR_OFFSET);
}

// A result of 0 stands for a failed exchange as well as for a counter of 0.
uint8_t EngKavoGetRefurbishCounter(EngKavoCaps*) {
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    if (!EngKavoGetFeatureData(ENG_KAVO_GET_REFURBISH_COUNTER, reply)) return 0;
    return reply[ENG_KAVO_REPLY_BYTE_OFFSET];
}

bool EngKavoSetFeatureState(EngKavoCaps*, uint8_t state) {
    KavoRequest request(ENG_KAVO_SET_FEATURE_STATE, ENG_KAVO_SET_STATE_PAYLOAD_LENGTH);
    request.bytes[ENG_KAVO_REQ_STATE_OFFSET] = state;
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    return KavoExchange(request, reply, ENG_KAVO_SET_STATE_REPLY_LENGTH);
}

EngKavoSignature* EngKavoSignData(EngKavoCaps*, const uint8_t* data, uint32_t length) {
    if (!data || length == 0 || length > ENG_KAVO_SIGN_MAX_DATA) return nullptr;
    KavoRequest request(ENG_KAVO_SIGN_DATA, ENG_KAVO_SIGN_PAYLOAD_LENGTH);
    EngWireWriteU32(request.bytes, ENG_KAVO_REQ_SIGN_SELECTOR_OFFSET, ENG_KAVO_SIGN_SELECTOR);
    EngWireWriteU32(request.bytes, ENG_KAVO_REQ_SIGN_LENGTH_OFFSET, length);
    std::memcpy(request.bytes + ENG_KAVO_REQ_SIGN_DATA_OFFSET, data, length);
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    if (!KavoExchange(request, reply, ENG_KAVO_SIGN_REPLY_LENGTH)) return nullptr;
    auto* signature = new (std::nothrow) EngKavoSignature;
    if (!signature) return nullptr;
    signature->leadWord = EngWireReadU32(reply, ENG_KAVO_REPLY_SIGN_LEAD_OFFSET);
    std::memcpy(signature->signature, reply + ENG_KAVO_REPLY_SIGNATURE_OFFSET,
                ENG_KAVO_SIGNATURE_SIZE);
    return signature;
}

EngKavoCertChain* EngKavoGetCertChain(EngKavoCaps*) {
    KavoRequest request(ENG_KAVO_GET_CERT_CHAIN, ENG_KAVO_CERT_CHAIN_PAYLOAD_LENGTH);
    EngWireWriteU32(request.bytes, ENG_KAVO_REQ_CHAIN_SELECTOR_OFFSET, ENG_KAVO_CHAIN_SELECTOR);
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    uint64_t received = 0;
    if (!KavoExchange(request, reply, ENG_KAVO_CERT_CHAIN_LENGTHS_REPLY_LENGTH, &received))
        return nullptr;
    // Only certificates that arrived whole are handed on: zeros read from the
    // buffer beyond the reply are no part of the firmware's chain.
    uint16_t lengths[ENG_KAVO_CERT_COUNT];
    uint64_t announced = ENG_KAVO_REPLY_CERT_DATA_OFFSET;
    for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i) {
        lengths[i] = EngWireReadU16(reply, ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i);
        announced += lengths[i];
    }
    if (announced > received) return nullptr;
    auto* chain = new (std::nothrow) EngKavoCertChain;
    if (!chain) return nullptr;
    std::memcpy(chain->certLengths, lengths, sizeof lengths);
    std::memcpy(chain->certData, reply + ENG_KAVO_REPLY_CERT_DATA_OFFSET, ENG_KAVO_CERT_DATA_SIZE);
    return chain;
}

bool EngKavoGetFeatureData(uint8_t command, uint8_t* reply) {
    if (!reply) return false;
    return KavoExchange(KavoRequest(command, ENG_KAVO_READ_PAYLOAD_LENGTH), reply,
                        EngKavoRequiredReplyLength(command));
}
