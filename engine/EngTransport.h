#pragma once

#include <cstdint>

#include "engine/EngResult.h"
#include "platform/PlatformTypes.h"

// The engine link's transport: finds and opens the engine's host-interface
// device, binds it to one firmware client, writes one request and reads one
// reply. Every firmware question runs EngConnectClient, then EngTransact once
// if that returned ENG_OK, then releases every connection it was handed,
// whatever the results.

// Retry and time-out rules of every connect step and overlapped request.
constexpr uint32_t ENG_RETRY_COUNT = 3;
constexpr uint32_t ENG_RETRY_DELAY_MS = 2000;
constexpr uint32_t ENG_IO_TIMEOUT_MS = 10000;

// The device interface class under which the engine's driver registers.
extern const PlatGuid ENG_DEVICE_INTERFACE_CLASS;

// Control requests of the engine's host-interface driver.
constexpr uint32_t ENG_IOCTL_GET_DRIVER_VERSION = 0x8000E000;  // out: 8 bytes
constexpr uint32_t ENG_IOCTL_CONNECT_CLIENT = 0x8000E004;      // in: 16-byte GUID, out: 5 bytes
constexpr uint32_t ENG_IOCTL_GET_STATUS_WORD = 0x8000E00C;     // in: u32 word 0..5, out: u32
constexpr uint32_t ENG_IOCTL_GET_DRIVER_WORD = 0x8000E04C;     // out: u32

// Client indexes that the callers use, and the aliases that EngConnectClient
// resolves (22 -> 5, 24 -> 10, 25 -> 1, 23 -> 5 or 6 by protocol version).
constexpr uint32_t ENG_CLIENT_MANAGEMENT = 0;
constexpr uint32_t ENG_CLIENT_FIRMWARE_INFO = 5;
constexpr uint32_t ENG_CLIENT_FIRMWARE_INFO_ALT = 6;
constexpr uint32_t ENG_CLIENT_PLATFORM_ID = 19;
constexpr uint32_t ENG_CLIENT_LEDRA_LOG = 20;
constexpr uint32_t ENG_CLIENT_RULES = 22;
constexpr uint32_t ENG_CLIENT_ITEMS = 23;
constexpr uint32_t ENG_CLIENT_TABLE_SIZE = 21;

// The firmware client GUIDs, addressed by index 0 to 20.
extern const PlatGuid EngClientGuidTable[ENG_CLIENT_TABLE_SIZE];

// The driver's version words, written by step 2 of every connect.
extern uint16_t EngDriverVersion[4];

// One connection to one firmware client. Allocated by EngConnectClient and
// released by the caller with EngDisconnect.
struct EngConnection {
    PlatGuid clientGuid;
    uint8_t protocolVersion;
    uint32_t maxMessageLength;
    PlatHandle deviceHandle;
    uint32_t connected;
};

EngResult EngConnectClient(uint32_t clientIndex, EngConnection** connection);
EngResult EngTransact(EngConnection* connection, const void* request, uint64_t requestLength,
                      void* reply, uint64_t* replyLength);
EngResult EngDisconnect(EngConnection* connection);
EngResult EngOpenDevice(PlatHandle* deviceHandle);
EngResult EngIoctl(PlatHandle deviceHandle, uint32_t controlCode, const void* input,
                   uint32_t inputLength, void* output, uint32_t outputLength,
                   uint32_t* bytesReturned);

// Further operations of the library.
EngResult EngSendToClient(uint32_t clientIndex, const void* request, uint64_t requestLength,
                          void* reply, uint64_t* replyLength, uint64_t minimumReplyLength);
EngResult EngWriteMessage(EngConnection* connection, const void* buffer, uint32_t length);
EngResult EngReadMessage(EngConnection* connection, void* buffer, uint32_t* length);
EngResult EngGetStatusWord(uint8_t wordNumber, uint32_t* value);
EngResult EngGetDriverWord(uint32_t* value);
EngResult EngOpenDeviceRetry(PlatHandle* deviceHandle);
EngResult EngConnectClientGuid(const PlatGuid* clientGuid, EngConnection* connection);
EngResult EngGetDriverVersionString(char* buffer, uint32_t size);
EngResult EngEnumerateInterfaces(void* reserved1, void* reserved2, char16_t** interfaceList);
EngResult EngGetDeviceLocation(const char16_t* interfacePath, uint8_t* bus, uint8_t* device,
                               uint8_t* function, int climbToGrandparent);
EngResult EngGetMaxMessageLength(EngConnection* connection, uint64_t* maxMessageLength);
EngResult EngAllocMessageBuffer(EngConnection* connection, void** buffer, uint64_t* size);
EngResult EngAllocMessageBufferEx(EngConnection* connection, void* reserved, void** buffer,
                                  uint64_t* size);
EngResult EngNop();
