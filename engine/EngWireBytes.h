#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian fields of the firmware's messages: the one byte-order helper
// of the engine link, the brand state and the simulated engine. Every
// multi-byte field of every client's requests and replies is read and
// written with these.

// The value of the `width` bytes (at most 8) at `offset`, first byte lowest.
inline uint64_t EngWireReadLe(const uint8_t* message, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width && i < 8; ++i)
        value |= static_cast<uint64_t>(message[offset + i]) << (8 * i);
    return value;
}

// Writes the low `width` bytes (at most 8) of `value` at `offset`, lowest first.
inline void EngWireWriteLe(uint8_t* message, size_t offset, size_t width, uint64_t value) {
    for (size_t i = 0; i < width && i < 8; ++i)
        message[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t EngWireReadU16(const uint8_t* message, size_t offset) {
    return static_cast<uint16_t>(EngWireReadLe(message, offset, 2));
}
inline uint32_t EngWireReadU32(const uint8_t* message, size_t offset) {
    return static_cast<uint32_t>(EngWireReadLe(message, offset, 4));
}
inline void EngWireWriteU16(uint8_t* message, size_t offset, uint16_t value) {
    EngWireWriteLe(message, offset, 2, value);
}
inline void EngWireWriteU32(uint8_t* message, size_t offset, uint32_t value) {
    EngWireWriteLe(message, offset, 4, value);
}
