#pragma once

#include <cstdint>

#include "engine/EngKavoWire.h"

// The platform-id client commands. Each operation builds one request, sends it
// over a connection of its own and turns the reply into a truth value, a byte,
// a filled record or a heap block. Failures never leave as result codes: an
// operation that fails answers false, 0, an all-zero record or a null block,
// so a caller cannot tell a missing engine from a refusing firmware. A reply
// shorter than the fields its command reads (EngKavoRequiredReplyLength) is
// such a failure: no answer is ever made of part of a field.

// The client object of one provider call. It caches the capability byte for
// its own lifetime: once one capability ask has succeeded, neither capability
// operation sends anything again on this object.
struct EngKavoCaps {
    uint8_t capabilities;  // byte 8 of the last successful capability reply, else 0
    uint8_t capsValid;     // 1 once capabilities holds a reply, else 0
};

// The platform id and its parts, filled by EngKavoGetPlatformId.
struct EngKavoPlatformId {
    uint8_t platformId[ENG_KAVO_PLATFORM_ID_SIZE];  // OEM half, then VYRN half
    uint8_t vyrnId[ENG_KAVO_PLATFORM_ID_HALF_SIZE];  // platformId bytes 32 to 63
    uint8_t oemId[ENG_KAVO_PLATFORM_ID_HALF_SIZE];   // platformId bytes 0 to 31
    uint16_t hwGen;                                  // platformId bytes 60, 61
    uint16_t oemVendorId;                            // platformId bytes 62, 63
};

// Made with new by EngKavoSignData; the caller deletes it.
struct EngKavoSignature {
    uint32_t leadWord;  // the reply's u32 at offset 8
    uint8_t signature[ENG_KAVO_SIGNATURE_SIZE];
};

// Made with new by EngKavoGetCertChain; the caller deletes it. Certificate i
// starts in certData at the sum of the lengths before it. The lengths are as
// the firmware sent them, and the reply carried every byte they announce.
struct EngKavoCertChain {
    uint16_t certLengths[ENG_KAVO_CERT_COUNT];
    uint8_t certData[ENG_KAVO_CERT_DATA_SIZE];
};

// Sets both fields to 0 and returns the object.
EngKavoCaps* EngKavoCapsInit(EngKavoCaps* caps);
// Does nothing; the counterpart of EngKavoCapsInit.
void EngKavoCapsRelease(EngKavoCaps* caps);
// Sets both fields to 0.
void EngKavoCapsReset(EngKavoCaps* caps);

// True if the capabilities are cached; otherwise one capability exchange,
// which on success fills the cache and answers true, and on failure changes
// nothing and answers false.
bool EngKavoLoadCaps(EngKavoCaps* caps);
// Bit 0 (feature supported) and bit 1 (attestation supported) of the cached
// capability byte, loading it first while the cache is empty.
bool EngKavoIsSupported(EngKavoCaps* caps);
bool EngKavoIsAttestationSupported(EngKavoCaps* caps);

// True if the exchange succeeds, the reply byte arrived and is not 0.
bool EngKavoGetFeatureState(EngKavoCaps* caps);
bool EngKavoGetOsControlState(EngKavoCaps* caps);

// Zeroes the record, then fills it from a successful exchange whose reply
// carried the whole 64-byte id; otherwise the record stays all zero.
void EngKavoGetPlatformId(EngKavoCaps* caps, EngKavoPlatformId* platformId);

// The counter byte, 0 on failure (a reply without it included).
uint8_t EngKavoGetRefurbishCounter(EngKavoCaps* caps);

// True if the firmware accepted the state byte (1 on, 0 off): the reply's
// status word arrived and is 0.
bool EngKavoSetFeatureState(EngKavoCaps* caps, uint8_t state);

// A new signature block, or null without data, for 0 or more than 1024
// bytes (nothing is sent then) or when the exchange fails, the reply's
// 96 signature bytes (up to offset 108) included.
EngKavoSignature* EngKavoSignData(EngKavoCaps* caps, const uint8_t* data, uint32_t length);

// A new certificate-chain block, or null when the exchange fails or the
// reply is shorter than its four lengths and the certificates they announce.
EngKavoCertChain* EngKavoGetCertChain(EngKavoCaps* caps);

// The bare exchange of a command with an empty payload. `reply` holds
// ENG_KAVO_REPLY_SIZE bytes; it is zeroed first and then holds whatever reply
// arrived. True if the exchange succeeded with at least the command's
// required reply length (EngKavoRequiredReplyLength); false and nothing sent
// without a reply buffer.
bool EngKavoGetFeatureData(uint8_t command, uint8_t* reply);
