// Finding, opening and locating the engine's host-interface device.

#include <cstring>

#include "engine/EngRetry.h"
#include "engine/EngSupport.h"
#include "engine/EngTransport.h"
#include "platform/DevicePlatform.h"

namespace {

// The present interfaces of the engine's class, as the configuration manager
// lists them (NUL-separated paths ending in an empty one), in a zeroed
// allocation the caller frees. 3 for a configuration-manager failure, 5 for a
// failed allocation, `noInterface` for an empty list; `*list` is set only on
// success.
EngResult ReadInterfaceList(char16_t** list, EngResult noInterface) {
    // Counted in char16_t units, not bytes; the allocation below does the conversion.
    uint32_t length = 0;
    if (PlatCmGetDeviceInterfaceListSize(&length, &ENG_DEVICE_INTERFACE_CLASS, nullptr,
                                         PLAT_CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        PLAT_CR_SUCCESS)
        return ENG_ERR_INVALID_ARG;
    if (length == 0) return noInterface;

    // The count is widened to 64 bits before the multiplication, so a large value cannot wrap in
    // 32 bits and yield a buffer smaller than the length passed to the second call.
    auto paths = static_cast<char16_t*>(EngCalloc(uint64_t{length} * sizeof(char16_t)));
    if (!paths) return ENG_ERR_NO_MEMORY;
    EngResult result = ENG_OK;
    // The set of devices can change between the size query and this call. A list that has become
    // empty shows as a leading NUL and counts as no interface, like a length of 0 above.
    if (PlatCmGetDeviceInterfaceList(&ENG_DEVICE_INTERFACE_CLASS, nullptr, paths, length,
                                     PLAT_CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        PLAT_CR_SUCCESS)
        result = ENG_ERR_INVALID_ARG;
    else if (paths[0] == u'\0')
        result = noInterface;
    // Failures after the allocation meet here, so the caller has nothing to free unless it gets
    // ENG_OK.
    if (result != ENG_OK) {
        EngFree(paths);
        return result;
    }
    *list = paths;
    return ENG_OK;
}

}  // namespace

// Opens the device for overlapped I/O. An error from the enumeration leaves `*deviceHandle`
// untouched, while a failed open leaves PLAT_INVALID_HANDLE in it.
EngResult EngOpenDevice(PlatHandle* deviceHandle) {
    if (!deviceHandle) return ENG_ERR_INVALID_ARG;
    char16_t* list = nullptr;
    EngResult result = ReadInterfaceList(&list, ENG_ERR_NO_DEVICE);
    if (result != ENG_OK) return result;
    // Only the first interface is ever used.
    *deviceHandle = PlatCreateFile(list, PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                                   PLAT_FILE_SHARE_READ | PLAT_FILE_SHARE_WRITE, nullptr,
                                   PLAT_OPEN_EXISTING, PLAT_FILE_FLAG_OVERLAPPED, PLAT_NULL_HANDLE);
    // The path is needed only for the open, so the list is freed before the outcome is examined,
    // on success and failure alike.
    EngFree(list);
    return *deviceHandle == PLAT_INVALID_HANDLE ? ENG_ERR_DEVICE_IO : ENG_OK;
}

// Each attempt runs the whole of EngOpenDevice, enumeration included, so a later attempt works
// from a fresh interface list rather than a stale path.
EngResult EngOpenDeviceRetry(PlatHandle* deviceHandle) {
    return EngRetry([&] { return EngOpenDevice(deviceHandle); });
}

EngResult EngEnumerateInterfaces(void* /*reserved1*/, void* /*reserved2*/,
                                 char16_t** interfaceList) {
    if (!interfaceList) return ENG_ERR_INVALID_ARG;
    *interfaceList = nullptr;
    // On success the caller owns the list and frees it; on failure the pointer stays null. An
    // empty list gives ENG_ERR_NO_INTERFACE here, where opening gives ENG_ERR_NO_DEVICE.
    return ReadInterfaceList(interfaceList, ENG_ERR_NO_INTERFACE);
}

namespace {

constexpr uint32_t ENG_PROPERTY_TEXT_CHARS = 260;

// `text` must hold ENG_PROPERTY_TEXT_CHARS characters. The size is passed in bytes: 260 characters
// of two bytes make 520.
bool ReadTextProperty(PlatDevInst node, const PlatDevPropKey& key, char16_t* text) {
    uint32_t type = 0;
    uint32_t size = ENG_PROPERTY_TEXT_CHARS * sizeof(char16_t);
    return PlatCmGetDevNodeProperty(node, &key, &type, text, &size, 0) == PLAT_CR_SUCCESS;
}

bool ReadWordProperty(PlatDevInst node, const PlatDevPropKey& key, uint32_t* word) {
    uint32_t type = 0;
    uint32_t size = sizeof(uint32_t);
    return PlatCmGetDevNodeProperty(node, &key, &type, word, &size, 0) == PLAT_CR_SUCCESS;
}

bool Locate(const char16_t* instanceId, PlatDevInst* node) {
    return PlatCmLocateDevNode(node, instanceId, PLAT_CM_LOCATE_DEVNODE_NORMAL) ==
           PLAT_CR_SUCCESS;
}

}  // namespace

// Follows the device tree upwards: interface path to instance id, then to the parent, and with a
// non-zero `climbToGrandparent` one level further. The location reported is that ancestor's, not
// the device's own. The outputs are written only after every lookup has succeeded.
EngResult EngGetDeviceLocation(const char16_t* interfacePath, uint8_t* bus, uint8_t* device,
                               uint8_t* function, int climbToGrandparent) {
    if (!bus || !device || !function) return ENG_ERR_INVALID_ARG;

    char16_t instanceId[ENG_PROPERTY_TEXT_CHARS] = {};
    uint32_t type = 0;
    uint32_t size = sizeof instanceId;
    if (PlatCmGetDeviceInterfaceProperty(interfacePath, &PLAT_DEVPKEY_DEVICE_INSTANCE_ID, &type,
                                         instanceId, &size, 0) != PLAT_CR_SUCCESS)
        return ENG_ERR_INVALID_ARG;

    PlatDevInst node = 0;
    char16_t parentId[ENG_PROPERTY_TEXT_CHARS] = {};
    if (!Locate(instanceId, &node) || !ReadTextProperty(node, PLAT_DEVPKEY_DEVICE_PARENT, parentId))
        return ENG_ERR_INVALID_ARG;

    // Moves `node` to the parent and reads the parent of that. The result replaces `parentId`, so
    // the code below handles both depths alike.
    if (climbToGrandparent != 0) {
        char16_t grandparentId[ENG_PROPERTY_TEXT_CHARS] = {};
        if (!Locate(parentId, &node) ||
            !ReadTextProperty(node, PLAT_DEVPKEY_DEVICE_PARENT, grandparentId))
            return ENG_ERR_INVALID_ARG;
        std::memcpy(parentId, grandparentId, sizeof parentId);
    }

    // The address holds the device number from bit 16 up and the function number in its low bits:
    // 0x001C0002 gives device 28, function 2. Each output keeps eight bits.
    uint32_t busNumber = 0;
    uint32_t address = 0;
    if (!Locate(parentId, &node) || !ReadWordProperty(node, PLAT_DEVPKEY_DEVICE_BUS_NUMBER, &busNumber) ||
        !ReadWordProperty(node, PLAT_DEVPKEY_DEVICE_ADDRESS, &address))
        return ENG_ERR_INVALID_ARG;

    *bus = static_cast<uint8_t>(busNumber & 0xFF);
    *device = static_cast<uint8_t>((address >> 16) & 0xFF);
    *function = static_cast<uint8_t>(address & 0xFF);
    return ENG_OK;
}
