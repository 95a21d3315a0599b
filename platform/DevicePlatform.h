#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/PlatformTypes.h"

// The device seam: every operating-system call that the engine link makes to
// find, open and talk to the engine's host-interface device, and every wait
// and sleep it makes, goes through these functions and nothing else.
//
// Each function stands for one Windows function and behaves as that function
// does. Two backings implement it: DevicePlatformWindows.cpp calls the real
// functions, DevicePlatformSim.cpp hands every call to the simulated engine.
// What callers may rely on, with either backing:
//   - results: a truth value (false = failed, the reason in PlatGetLastError),
//     a handle (PlatCreateFile gives PLAT_INVALID_HANDLE on failure,
//     PlatCreateEvent gives PLAT_NULL_HANDLE), or a configuration-manager code
//     (PLAT_CR_SUCCESS or a failure code; the last error says nothing about
//     it). Outputs of a failed call are not read: what it leaves in them is
//     not part of the contract;
//   - to Windows PLAT_INVALID_HANDLE is not a bad handle but the current
//     process: a close of it succeeds and a wait on it lasts as long as the
//     process, so callers never close it or wait on it. A request started on
//     it is refused at its start;
//   - overlapped requests (PlatDeviceIoControl, PlatWriteFile, PlatReadFile on a
//     handle opened with PLAT_FILE_FLAG_OVERLAPPED) either complete at once
//     (true), or return false with the last error PLAT_ERROR_IO_PENDING, or
//     return false with another error: that request was never started and its
//     event is not signalled. A started request signals its event when it has
//     ended, and the outcome and the byte count are collected with
//     PlatGetOverlappedResult. Until then the driver may write into the output
//     buffer and the overlapped record at any moment, so neither may be
//     released while the request is pending;
//   - time: PlatSleep and the waits take milliseconds. The Windows backing
//     waits for real; the simulated one runs on the simulated engine's virtual
//     clock, so no test of the engine link sleeps for real.
// The last error belongs to the calling thread.

// A configuration-manager result (CONFIGRET).
using PlatConfigRet = uint32_t;
// A device node of the configuration manager (DEVINST).
using PlatDevInst = uint32_t;

// The handle value that stands for no object where a function returns a null
// handle on failure (PlatCreateEvent).
constexpr PlatHandle PLAT_NULL_HANDLE = 0;

// A device property key (DEVPROPKEY).
struct PlatDevPropKey {
    PlatGuid category;
    uint32_t propertyId;
};

// The overlapped record of one request (OVERLAPPED, same layout on 64-bit
// Windows). `internal` and `internalHigh` belong to the driver while the
// request is pending; the engine reads the outcome only through
// PlatGetOverlappedResult.
struct PlatOverlapped {
    uintptr_t internal;
    uintptr_t internalHigh;
    uint32_t offset;
    uint32_t offsetHigh;
    PlatHandle event;
};

// Error codes of the calling thread's last error (Windows values).
constexpr uint32_t PLAT_ERROR_SUCCESS = 0;
constexpr uint32_t PLAT_ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t PLAT_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t PLAT_ERROR_ACCESS_DENIED = 5;
constexpr uint32_t PLAT_ERROR_INVALID_HANDLE = 6;
constexpr uint32_t PLAT_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t PLAT_ERROR_GEN_FAILURE = 31;
constexpr uint32_t PLAT_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t PLAT_ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t PLAT_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t PLAT_ERROR_MR_MID_NOT_FOUND = 317;
constexpr uint32_t PLAT_ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t PLAT_ERROR_IO_INCOMPLETE = 996;
constexpr uint32_t PLAT_ERROR_IO_PENDING = 997;
constexpr uint32_t PLAT_ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr uint32_t PLAT_ERROR_NOT_FOUND = 1168;

// Configuration-manager results and flags.
constexpr PlatConfigRet PLAT_CR_SUCCESS = 0x00;
constexpr PlatConfigRet PLAT_CR_INVALID_POINTER = 0x03;
constexpr PlatConfigRet PLAT_CR_NO_SUCH_DEVNODE = 0x0D;
constexpr PlatConfigRet PLAT_CR_FAILURE = 0x13;
constexpr PlatConfigRet PLAT_CR_BUFFER_SMALL = 0x1A;
constexpr PlatConfigRet PLAT_CR_NO_SUCH_VALUE = 0x25;
constexpr PlatConfigRet PLAT_CR_CALL_NOT_IMPLEMENTED = 0x34;
constexpr uint32_t PLAT_CM_GET_DEVICE_INTERFACE_LIST_PRESENT = 0x0;
constexpr uint32_t PLAT_CM_LOCATE_DEVNODE_NORMAL = 0x0;

// Device property types (DEVPROPTYPE) and the keys the engine reads.
constexpr uint32_t PLAT_DEVPROP_TYPE_UINT32 = 0x07;
constexpr uint32_t PLAT_DEVPROP_TYPE_STRING = 0x12;
constexpr PlatDevPropKey PLAT_DEVPKEY_DEVICE_INSTANCE_ID = {
    {0x78c34fc8, 0x104a, 0x4aca, {0x9e, 0xa4, 0x52, 0x4d, 0x52, 0x99, 0x6e, 0x57}}, 256};
constexpr PlatDevPropKey PLAT_DEVPKEY_DEVICE_PARENT = {
    {0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};
constexpr PlatDevPropKey PLAT_DEVPKEY_DEVICE_BUS_NUMBER = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 23};
constexpr PlatDevPropKey PLAT_DEVPKEY_DEVICE_ADDRESS = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 30};

inline bool operator==(const PlatDevPropKey& a, const PlatDevPropKey& b) {
    return a.category == b.category && a.propertyId == b.propertyId;
}

// Device open flags.
constexpr uint32_t PLAT_GENERIC_READ = 0x80000000;
constexpr uint32_t PLAT_GENERIC_WRITE = 0x40000000;
constexpr uint32_t PLAT_FILE_SHARE_READ = 0x1;
constexpr uint32_t PLAT_FILE_SHARE_WRITE = 0x2;
constexpr uint32_t PLAT_OPEN_EXISTING = 3;
constexpr uint32_t PLAT_FILE_FLAG_OVERLAPPED = 0x40000000;

// Wait results and the endless time-out.
constexpr uint32_t PLAT_WAIT_OBJECT_0 = 0x000;
constexpr uint32_t PLAT_WAIT_ABANDONED = 0x080;
constexpr uint32_t PLAT_WAIT_TIMEOUT = 0x102;
constexpr uint32_t PLAT_WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t PLAT_INFINITE = 0xFFFFFFFF;

// Message-text flags.
constexpr uint32_t PLAT_FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// CM_Get_Device_Interface_List_SizeW: the length in wide characters, final
// terminator included, of the list of interfaces of `interfaceClass`. The
// list itself is asked for only after this call succeeded with a length
// above 0: where the size query fails, the list call may not work at all
// (wine's ends the process).
PlatConfigRet PlatCmGetDeviceInterfaceListSize(uint32_t* length, const PlatGuid* interfaceClass,
                                               const char16_t* deviceId, uint32_t flags);
// CM_Get_Device_Interface_ListW: the NUL-separated interface paths, ended by an
// empty one, into `buffer` of `length` wide characters.
PlatConfigRet PlatCmGetDeviceInterfaceList(const PlatGuid* interfaceClass, const char16_t* deviceId,
                                           char16_t* buffer, uint32_t length, uint32_t flags);
// CM_Get_Device_Interface_PropertyW: one property of an interface; `size` is
// the buffer's size in bytes on entry and the property's size on return.
// PLAT_CR_CALL_NOT_IMPLEMENTED where the system does not offer the function.
PlatConfigRet PlatCmGetDeviceInterfaceProperty(const char16_t* interfacePath,
                                               const PlatDevPropKey* key, uint32_t* propertyType,
                                               void* buffer, uint32_t* size, uint32_t flags);
// CM_Locate_DevNodeW: the device node of a device instance id.
PlatConfigRet PlatCmLocateDevNode(PlatDevInst* devInst, const char16_t* deviceId, uint32_t flags);
// CM_Get_DevNode_PropertyW: one property of a device node, sized as above.
PlatConfigRet PlatCmGetDevNodeProperty(PlatDevInst devInst, const PlatDevPropKey* key,
                                       uint32_t* propertyType, void* buffer, uint32_t* size,
                                       uint32_t flags);

// CreateFileW: opens a device; PLAT_INVALID_HANDLE and the last error on
// failure.
PlatHandle PlatCreateFile(const char16_t* path, uint32_t access, uint32_t shareMode,
                          void* securityAttributes, uint32_t creation, uint32_t flagsAndAttributes,
                          PlatHandle templateFile);
// DeviceIoControl: one control request. With an overlapped record
// `bytesReturned` may be null; the count then comes from
// PlatGetOverlappedResult.
bool PlatDeviceIoControl(PlatHandle device, uint32_t controlCode, const void* input,
                         uint32_t inputLength, void* output, uint32_t outputLength,
                         uint32_t* bytesReturned, PlatOverlapped* overlapped);
// WriteFile: one message to the device.
bool PlatWriteFile(PlatHandle device, const void* buffer, uint32_t length, uint32_t* written,
                   PlatOverlapped* overlapped);
// ReadFile: one message from the device, at most `length` bytes.
bool PlatReadFile(PlatHandle device, void* buffer, uint32_t length, uint32_t* read,
                  PlatOverlapped* overlapped);
// CreateEventW: an event object; PLAT_NULL_HANDLE and the last error on
// failure.
PlatHandle PlatCreateEvent(void* securityAttributes, bool manualReset, bool initialState,
                           const char16_t* name);
// WaitForSingleObject: PLAT_WAIT_OBJECT_0 when the object is signalled within
// `timeoutMs` (an auto-reset event is reset by the wait), PLAT_WAIT_TIMEOUT
// when the time ran out, PLAT_WAIT_FAILED for a bad handle.
uint32_t PlatWaitForSingleObject(PlatHandle object, uint32_t timeoutMs);
// GetOverlappedResult: the outcome and byte count of a started request;
// `transferred` is required. With `wait` set it blocks until the request has
// ended; without it a pending request gives false with
// PLAT_ERROR_IO_INCOMPLETE.
bool PlatGetOverlappedResult(PlatHandle device, PlatOverlapped* overlapped, uint32_t* transferred,
                             bool wait);
// CancelIoEx: asks the driver to end the request of `overlapped` (every
// request of the handle when null). False with PLAT_ERROR_NOT_FOUND when that
// request is not pending; true only says that the cancel was passed on, not
// that anything was pending. A cancelled request may still end later, with or
// without its data (a honoured cancel ends it with
// PLAT_ERROR_OPERATION_ABORTED): its outcome must be collected before its
// buffers are released.
bool PlatCancelIoEx(PlatHandle device, PlatOverlapped* overlapped);
// CloseHandle: closes a device or an event handle.
bool PlatCloseHandle(PlatHandle object);
// Sleep: suspends the calling thread.
void PlatSleep(uint32_t milliseconds);
// GetLastError: the calling thread's last error code.
uint32_t PlatGetLastError();
// FormatMessageA: the system's text for a message code into `buffer` of
// `size` characters, terminated, and the number of characters before the
// terminator. 0 when the system has no text for the code, and 0 with
// PLAT_ERROR_INSUFFICIENT_BUFFER when the text and its terminator do not fit.
// The words of a text are the system's own (they differ between systems and
// languages); a text from the system ends with a line break ("\r\n").
uint32_t PlatFormatMessage(uint32_t flags, const void* source, uint32_t messageId,
                           uint32_t languageId, char* buffer, uint32_t size, va_list* arguments);
