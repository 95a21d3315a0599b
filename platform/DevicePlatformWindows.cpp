// The device seam on Windows: every call goes to the Windows function it
// stands for, with the caller's arguments unchanged.

#include "platform/DevicePlatform.h"

#include <cstddef>

#include <windows.h>

#include <cfgmgr32.h>
#include <devpropdef.h>

// The seam's records and words are the Windows ones, so pointers to them are
// handed to Windows as they are.
static_assert(sizeof(PlatHandle) == sizeof(HANDLE), "a handle must fit PlatHandle");
// char16_t and WCHAR are distinct types even at equal size, so texts are passed by pointer cast
// and this check is what makes their units line up.
static_assert(sizeof(char16_t) == sizeof(WCHAR), "wide characters must be 16 bits");
// Out parameters are written by Windows through cast pointers. A wider ULONG or DWORD would make
// such a write run past the caller's 32-bit word.
static_assert(sizeof(uint32_t) == sizeof(ULONG) && sizeof(uint32_t) == sizeof(DWORD),
              "ULONG and DWORD must be 32 bits");
static_assert(sizeof(PlatGuid) == sizeof(GUID), "PlatGuid must be a GUID");
// The size alone would not notice swapped members. The offset check pins the id behind the 16-byte
// GUID, which gives 20 bytes in all.
static_assert(sizeof(PlatDevPropKey) == sizeof(DEVPROPKEY) &&
                  offsetof(PlatDevPropKey, propertyId) == offsetof(DEVPROPKEY, pid),
              "PlatDevPropKey must be a DEVPROPKEY");
// Windows writes the status words and signals the event of this record after the starting call has
// returned, so each checked member must sit exactly where Windows expects it.
static_assert(sizeof(PlatOverlapped) == sizeof(OVERLAPPED) &&
                  offsetof(PlatOverlapped, internal) == offsetof(OVERLAPPED, Internal) &&
                  offsetof(PlatOverlapped, internalHigh) == offsetof(OVERLAPPED, InternalHigh) &&
                  offsetof(PlatOverlapped, event) == offsetof(OVERLAPPED, hEvent),
              "PlatOverlapped must be an OVERLAPPED");
// Results are returned untranslated and callers compare them with the PLAT_ names, so equal values
// are what makes those comparisons work.
static_assert(PLAT_CR_SUCCESS == CR_SUCCESS && PLAT_CR_FAILURE == CR_FAILURE &&
                  PLAT_CR_BUFFER_SMALL == CR_BUFFER_SMALL &&
                  PLAT_CR_CALL_NOT_IMPLEMENTED == CR_CALL_NOT_IMPLEMENTED,
              "configuration-manager results must be the Windows values");
static_assert(PLAT_ERROR_IO_PENDING == ERROR_IO_PENDING &&
                  PLAT_ERROR_IO_INCOMPLETE == ERROR_IO_INCOMPLETE &&
                  PLAT_ERROR_OPERATION_ABORTED == ERROR_OPERATION_ABORTED &&
                  PLAT_ERROR_NOT_FOUND == ERROR_NOT_FOUND,
              "error codes must be the Windows values");
// PLAT_INFINITE travels the other way from the rest: it is a time-out handed in, and with another
// value an endless wait would become a finite one.
static_assert(PLAT_WAIT_OBJECT_0 == WAIT_OBJECT_0 && PLAT_WAIT_TIMEOUT == WAIT_TIMEOUT &&
                  PLAT_WAIT_FAILED == WAIT_FAILED && PLAT_INFINITE == INFINITE,
              "wait results must be the Windows values");

namespace {

// Only the type changes between integer and pointer. PLAT_INVALID_HANDLE, which is -1, becomes
// INVALID_HANDLE_VALUE and FromHandle turns it back.
HANDLE ToHandle(PlatHandle handle) { return reinterpret_cast<HANDLE>(handle); }

PlatHandle FromHandle(HANDLE handle) { return reinterpret_cast<PlatHandle>(handle); }

// The configuration manager takes some read-only texts and GUIDs through
// pointers to non-const; it does not write through them.
WCHAR* WideText(const char16_t* text) {
    return const_cast<WCHAR*>(reinterpret_cast<const WCHAR*>(text));
}

GUID* Guid(const PlatGuid* guid) { return const_cast<GUID*>(reinterpret_cast<const GUID*>(guid)); }

const DEVPROPKEY* PropKey(const PlatDevPropKey* key) {
    return reinterpret_cast<const DEVPROPKEY*>(key);
}

// A null pointer stays null through these casts, so an out parameter that Windows treats as
// optional can be left out by the caller too. DEVPROPTYPE is a ULONG as well, hence its use for
// property types.
ULONG* Ulong(uint32_t* word) { return reinterpret_cast<ULONG*>(word); }

DWORD* Dword(uint32_t* word) { return reinterpret_cast<DWORD*>(word); }

// Casts in place rather than copying, because Windows knows a pending request by the address of
// its record. The caller must keep the record alive and unmoved until the request has completed.
OVERLAPPED* Overlapped(PlatOverlapped* overlapped) {
    return reinterpret_cast<OVERLAPPED*>(overlapped);
}

using InterfacePropertyFunction = CONFIGRET(WINAPI*)(LPCWSTR, const DEVPROPKEY*, DEVPROPTYPE*,
                                                     PBYTE, PULONG, ULONG);

// CM_Get_Device_Interface_PropertyW is looked up when first used rather than
// imported: a system whose configuration manager lacks it (wine) must still
// load the library. cfgmgr32.dll itself is loaded by the other imports.
InterfacePropertyFunction InterfacePropertyEntry() {
    // The initializer of a local static runs once, even when threads race to it. A null result is
    // kept as well, so a system without the function is not searched again.
    static const InterfacePropertyFunction entry = [] {
        // GetModuleHandleW takes no reference, so there is nothing to release afterwards.
        HMODULE module = GetModuleHandleW(L"cfgmgr32.dll");
        // A missing module and a missing function both end as null, which leaves callers one case
        // to test.
        FARPROC address =
            module ? GetProcAddress(module, "CM_Get_Device_Interface_PropertyW") : nullptr;
        // The step through void (*)() satisfies GCC's check on casts between function types; the
        // address itself does not change.
        return reinterpret_cast<InterfacePropertyFunction>(reinterpret_cast<void (*)()>(address));
    }();
    return entry;
}

}  // namespace

PlatConfigRet PlatCmGetDeviceInterfaceListSize(uint32_t* length, const PlatGuid* interfaceClass,
                                               const char16_t* deviceId, uint32_t flags) {
    return CM_Get_Device_Interface_List_SizeW(Ulong(length), Guid(interfaceClass),
                                              WideText(deviceId), flags);
}

// The length counts 16-bit characters, not bytes, as does the size from
// PlatCmGetDeviceInterfaceListSize. Devices may arrive between the two calls, so
// PLAT_CR_BUFFER_SMALL here means asking for the size again.
PlatConfigRet PlatCmGetDeviceInterfaceList(const PlatGuid* interfaceClass, const char16_t* deviceId,
                                           char16_t* buffer, uint32_t length, uint32_t flags) {
    return CM_Get_Device_Interface_ListW(Guid(interfaceClass), WideText(deviceId),
                                         reinterpret_cast<WCHAR*>(buffer), length, flags);
}

PlatConfigRet PlatCmGetDeviceInterfaceProperty(const char16_t* interfacePath,
                                               const PlatDevPropKey* key, uint32_t* propertyType,
                                               void* buffer, uint32_t* size, uint32_t flags) {
    InterfacePropertyFunction entry = InterfacePropertyEntry();
    // Without the function the call ends before touching the type, buffer or size, so the caller
    // must look at the result before reading any of them.
    if (!entry) return PLAT_CR_CALL_NOT_IMPLEMENTED;
    return entry(WideText(interfacePath), PropKey(key), Ulong(propertyType),
                 static_cast<BYTE*>(buffer), Ulong(size), flags);
}

PlatConfigRet PlatCmLocateDevNode(PlatDevInst* devInst, const char16_t* deviceId, uint32_t flags) {
    return CM_Locate_DevNodeW(Dword(devInst), WideText(deviceId), flags);
}

// This one is linked by name, unlike the interface property above, so a system must provide it for
// the library to load.
PlatConfigRet PlatCmGetDevNodeProperty(PlatDevInst devInst, const PlatDevPropKey* key,
                                       uint32_t* propertyType, void* buffer, uint32_t* size,
                                       uint32_t flags) {
    return CM_Get_DevNode_PropertyW(devInst, PropKey(key), Ulong(propertyType),
                                    static_cast<BYTE*>(buffer), Ulong(size), flags);
}

// A failed open yields PLAT_INVALID_HANDLE, not 0, so a test against zero would miss it.
PlatHandle PlatCreateFile(const char16_t* path, uint32_t access, uint32_t shareMode,
                          void* securityAttributes, uint32_t creation, uint32_t flagsAndAttributes,
                          PlatHandle templateFile) {
    return FromHandle(CreateFileW(reinterpret_cast<const WCHAR*>(path), access, shareMode,
                                  static_cast<SECURITY_ATTRIBUTES*>(securityAttributes), creation,
                                  flagsAndAttributes, ToHandle(templateFile)));
}

// The const_cast only fits the parameter type of DeviceIoControl. With an overlapped record, false
// can also mean that the request has started: PlatGetLastError then gives PLAT_ERROR_IO_PENDING
// and both buffers must stay valid until it completes.
bool PlatDeviceIoControl(PlatHandle device, uint32_t controlCode, const void* input,
                         uint32_t inputLength, void* output, uint32_t outputLength,
                         uint32_t* bytesReturned, PlatOverlapped* overlapped) {
    return DeviceIoControl(ToHandle(device), controlCode, const_cast<void*>(input), inputLength,
                           output, outputLength, Dword(bytesReturned), Overlapped(overlapped)) !=
           FALSE;
}

bool PlatWriteFile(PlatHandle device, const void* buffer, uint32_t length, uint32_t* written,
                   PlatOverlapped* overlapped) {
    return WriteFile(ToHandle(device), buffer, length, Dword(written), Overlapped(overlapped)) !=
           FALSE;
}

bool PlatReadFile(PlatHandle device, void* buffer, uint32_t length, uint32_t* read,
                  PlatOverlapped* overlapped) {
    return ReadFile(ToHandle(device), buffer, length, Dword(read), Overlapped(overlapped)) != FALSE;
}

// CreateEventW reports failure with a null handle, so a failed call gives 0 here and not
// PLAT_INVALID_HANDLE as PlatCreateFile does.
PlatHandle PlatCreateEvent(void* securityAttributes, bool manualReset, bool initialState,
                           const char16_t* name) {
    return FromHandle(CreateEventW(static_cast<SECURITY_ATTRIBUTES*>(securityAttributes),
                                   manualReset, initialState,
                                   reinterpret_cast<const WCHAR*>(name)));
}

uint32_t PlatWaitForSingleObject(PlatHandle object, uint32_t timeoutMs) {
    return WaitForSingleObject(ToHandle(object), timeoutMs);
}

// With wait false, a request still running gives false and PLAT_ERROR_IO_INCOMPLETE. A cancelled
// one gives false and PLAT_ERROR_OPERATION_ABORTED.
bool PlatGetOverlappedResult(PlatHandle device, PlatOverlapped* overlapped, uint32_t* transferred,
                             bool wait) {
    return GetOverlappedResult(ToHandle(device), Overlapped(overlapped), Dword(transferred),
                               wait) != FALSE;
}

// Only asks for cancellation. The record and its buffers stay in use until the request's
// completion has been seen, and it may still finish normally. A null record means every request
// this process has pending on the handle.
bool PlatCancelIoEx(PlatHandle device, PlatOverlapped* overlapped) {
    return CancelIoEx(ToHandle(device), Overlapped(overlapped)) != FALSE;
}

bool PlatCloseHandle(PlatHandle object) { return CloseHandle(ToHandle(object)) != FALSE; }

void PlatSleep(uint32_t milliseconds) { Sleep(milliseconds); }

// Works because the wrappers above make no further system call after the one they wrap, so the
// thread's error is still that of the wrapped call.
uint32_t PlatGetLastError() { return GetLastError(); }

uint32_t PlatFormatMessage(uint32_t flags, const void* source, uint32_t messageId,
                           uint32_t languageId, char* buffer, uint32_t size, va_list* arguments) {
    return FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}
