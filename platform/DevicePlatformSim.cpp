// The device seam on this machine: every call goes to the one simulated
// engine of the process.

#include "platform/DevicePlatform.h"

#include "simengine/SimEngine.h"

// The length, like the status result, is whatever the engine reports; nothing is checked or
// adjusted here, so a null pointer also reaches the engine as given.
PlatConfigRet PlatCmGetDeviceInterfaceListSize(uint32_t* length, const PlatGuid* interfaceClass,
                                               const char16_t* deviceId, uint32_t flags) {
    return Sim::Engine().CmGetDeviceInterfaceListSize(length, interfaceClass, deviceId, flags);
}

// Pairs with PlatCmGetDeviceInterfaceListSize: that call gives the length this buffer must have,
// and both should be asked with the same class, device id and flags.
PlatConfigRet PlatCmGetDeviceInterfaceList(const PlatGuid* interfaceClass, const char16_t* deviceId,
                                           char16_t* buffer, uint32_t length, uint32_t flags) {
    return Sim::Engine().CmGetDeviceInterfaceList(interfaceClass, deviceId, buffer, length, flags);
}

PlatConfigRet PlatCmGetDeviceInterfaceProperty(const char16_t* interfacePath,
                                               const PlatDevPropKey* key, uint32_t* propertyType,
                                               void* buffer, uint32_t* size, uint32_t flags) {
    return Sim::Engine().CmGetDeviceInterfaceProperty(interfacePath, key, propertyType, buffer,
                                                      size, flags);
}

// The instance stored through devInst is the engine's own, and PlatCmGetDevNodeProperty hands it
// back to the same engine by value.
PlatConfigRet PlatCmLocateDevNode(PlatDevInst* devInst, const char16_t* deviceId, uint32_t flags) {
    return Sim::Engine().CmLocateDevNode(devInst, deviceId, flags);
}

PlatConfigRet PlatCmGetDevNodeProperty(PlatDevInst devInst, const PlatDevPropKey* key,
                                       uint32_t* propertyType, void* buffer, uint32_t* size,
                                       uint32_t flags) {
    return Sim::Engine().CmGetDevNodeProperty(devInst, key, propertyType, buffer, size, flags);
}

// The handle comes from the engine and has a meaning only there. It must go back through the
// functions of this seam, never to a system call such as close or read.
PlatHandle PlatCreateFile(const char16_t* path, uint32_t access, uint32_t shareMode,
                          void* securityAttributes, uint32_t creation, uint32_t flagsAndAttributes,
                          PlatHandle templateFile) {
    return Sim::Engine().CreateFile(path, access, shareMode, securityAttributes, creation,
                                    flagsAndAttributes, templateFile);
}

// The overlapped record is passed on by address, not copied, so PlatGetOverlappedResult and
// PlatCancelIoEx can name the same request by the same pointer.
bool PlatDeviceIoControl(PlatHandle device, uint32_t controlCode, const void* input,
                         uint32_t inputLength, void* output, uint32_t outputLength,
                         uint32_t* bytesReturned, PlatOverlapped* overlapped) {
    return Sim::Engine().DeviceIoControl(device, controlCode, input, inputLength, output,
                                         outputLength, bytesReturned, overlapped);
}

bool PlatWriteFile(PlatHandle device, const void* buffer, uint32_t length, uint32_t* written,
                   PlatOverlapped* overlapped) {
    return Sim::Engine().WriteFile(device, buffer, length, written, overlapped);
}

bool PlatReadFile(PlatHandle device, void* buffer, uint32_t length, uint32_t* read,
                  PlatOverlapped* overlapped) {
    return Sim::Engine().ReadFile(device, buffer, length, read, overlapped);
}

// Events come from the same engine as device handles, which lets PlatWaitForSingleObject and
// PlatCloseHandle take either kind through one handle type.
PlatHandle PlatCreateEvent(void* securityAttributes, bool manualReset, bool initialState,
                           const char16_t* name) {
    return Sim::Engine().CreateEvent(securityAttributes, manualReset, initialState, name);
}

// The time-out goes to the engine unconverted; no wait of the operating system is made here.
uint32_t PlatWaitForSingleObject(PlatHandle object, uint32_t timeoutMs) {
    return Sim::Engine().WaitForSingleObject(object, timeoutMs);
}

bool PlatGetOverlappedResult(PlatHandle device, PlatOverlapped* overlapped, uint32_t* transferred,
                             bool wait) {
    return Sim::Engine().GetOverlappedResult(device, overlapped, transferred, wait);
}

bool PlatCancelIoEx(PlatHandle device, PlatOverlapped* overlapped) {
    return Sim::Engine().CancelIoEx(device, overlapped);
}

bool PlatCloseHandle(PlatHandle object) { return Sim::Engine().CloseHandle(object); }

// The pause is left to the engine, so its length in real time is the engine's matter.
void PlatSleep(uint32_t milliseconds) { Sim::Engine().Sleep(milliseconds); }

// Reads the engine's error, not errno or the system's. Ask right after the failing call, before
// another call into the engine can replace it.
uint32_t PlatGetLastError() { return Sim::Engine().GetLastError(); }

uint32_t PlatFormatMessage(uint32_t flags, const void* source, uint32_t messageId,
                           uint32_t languageId, char* buffer, uint32_t size, va_list* arguments) {
    return Sim::Engine().FormatMessage(flags, source, messageId, languageId, buffer, size,
                                       arguments);
}
