#pragma once

// What the platform-id client must receive, written from the message layout
// by hand (not from the engine link's own constants), for tests that assert
// the exact request bytes.

#include <cstdint>
#include <vector>

namespace KavoExpect {

using Bytes = std::vector<uint8_t>;

// 1036 bytes: the command code at 1, the u16 payload length at 2 and 3, the
// payload from 4, every other byte 0.
inline Bytes Request(uint8_t command, uint16_t payloadLength, const Bytes& payload = {}) {
    Bytes request(1036, 0);
    request[1] = command;
    request[2] = static_cast<uint8_t>(payloadLength);
    request[3] = static_cast<uint8_t>(payloadLength >> 8);
    for (size_t i = 0; i < payload.size(); ++i) request[4 + i] = payload[i];
    return request;
}

inline Bytes Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// The sign request's payload: u32 1, u32 n, the n bytes.
inline Bytes SignPayload(const Bytes& data) {
    Bytes payload = Le32(1);
    const Bytes n = Le32(static_cast<uint32_t>(data.size()));
    payload.insert(payload.end(), n.begin(), n.end());
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

inline Bytes CapabilitiesRequest() { return Request(0x00, 0); }
inline Bytes FeatureStateRequest() { return Request(0x01, 0); }
inline Bytes SetFeatureStateRequest(uint8_t state) { return Request(0x02, 1, {state}); }
inline Bytes OsControlStateRequest() { return Request(0x03, 0); }
inline Bytes PlatformIdRequest() { return Request(0x05, 0); }
inline Bytes RefurbishCounterRequest() { return Request(0x06, 0); }
inline Bytes SignRequest(const Bytes& data) { return Request(0x10, 1032, SignPayload(data)); }
inline Bytes CertChainRequest() { return Request(0x11, 4, Le32(1)); }

}  // namespace KavoExpect
