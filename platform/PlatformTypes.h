#pragma once

#include <cstdint>

// Basic types shared by the platform seam, the engine link and the simulated
// engine.

// An operating-system handle (device, event). PLAT_INVALID_HANDLE is the
// value of a handle that refers to nothing open.
using PlatHandle = intptr_t;
constexpr PlatHandle PLAT_INVALID_HANDLE = -1;

// A GUID in the Windows memory layout: u32, u16, u16, then 8 bytes; 16 bytes
// in all. These bytes are what the engine's connect request carries.
struct PlatGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(PlatGuid) == 16, "PlatGuid must have the Windows GUID layout");

inline bool operator==(const PlatGuid& a, const PlatGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}
inline bool operator!=(const PlatGuid& a, const PlatGuid& b) { return !(a == b); }
