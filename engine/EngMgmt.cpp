#include "engine/EngMgmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/EngTransport.h"

namespace {

// One exchange of the request of `code` (with `parameter` when given) with
// the management client, over a connection of its own. A reply shorter than
// `requiredLength` is ENG_ERR_SHORT_REPLY; `received` (when given) gets the
// reply's length.
EngResult Exchange(uint16_t code, const uint32_t* parameter, void* reply, uint64_t capacity,
                   uint64_t requiredLength, uint64_t* received = nullptr) {
    uint8_t request[ENG_MGMT_REQUEST_WITH_PARAMETER_SIZE];
    size_t requestLength = EngMgmtBuildRequest(code, parameter, request);
    uint64_t replyLength = capacity;
    const EngResult result = EngSendToClient(ENG_CLIENT_MANAGEMENT, request, requestLength, reply,
                                             &replyLength, requiredLength);
    if (received) *received = replyLength;
    return result;
}

bool Send(uint16_t code, const uint32_t* parameter, void* reply, uint64_t capacity) {
    if (!reply || capacity == 0) return false;
    return Exchange(code, parameter, reply, capacity, ENG_MGMT_REPLY_MIN_LENGTH) == ENG_OK;
}

// Sends into a zeroed reply buffer; true when a reply of at least
// `requiredLength` bytes (every field the caller reads) arrived with status
// 0. `received` (when given) gets the reply's length.
bool Ask(uint16_t code, const uint32_t* parameter, uint8_t* reply, size_t capacity,
         size_t requiredLength, uint64_t* received = nullptr) {
    std::memset(reply, 0, capacity);
    return Exchange(code, parameter, reply, capacity, requiredLength, received) == ENG_OK &&
           EngWireReadU32(reply, ENG_MGMT_REPLY_STATUS_OFFSET) == ENG_MGMT_STATUS_SUCCESS;
}

bool AskParam(uint16_t code, uint32_t parameter, uint8_t* reply, size_t capacity,
              size_t requiredLength) {
    return Ask(code, &parameter, reply, capacity, requiredLength);
}

// The u32 at `offset` of a one-word reply (0x11, 0x6F, 0x6B), 0 on failure.
uint32_t AskWord(uint16_t code, size_t offset, size_t requiredLength) {
    static_assert(ENG_MGMT_STATE_REPLY_SIZE == ENG_MGMT_WORD_6B_REPLY_SIZE &&
                      ENG_MGMT_STATE_REPLY_SIZE == ENG_MGMT_SCREEN_RELAY_REPLY_SIZE,
                  "the one-word replies share one capacity");
    uint8_t reply[ENG_MGMT_STATE_REPLY_SIZE];
    if (!Ask(code, nullptr, reply, sizeof reply, requiredLength)) return 0;
    return EngWireReadU32(reply, offset);
}

// A reply buffer and how much of it arrived.
struct ArrivedReply {
    const uint8_t* bytes;
    size_t capacity;
    uint64_t received;
};

// The characters at `offset`, at most `maxLength` of them, up to the first
// zero byte and never beyond the end of the reply buffer. None when the text
// runs into bytes that did not arrive: it counts only when its zero byte
// arrived, or every byte up to its length (or the buffer's end) did.
std::optional<std::string> ArrivedText(const ArrivedReply& reply, size_t offset,
                                       size_t maxLength) {
    std::string text;
    for (size_t i = offset; i < reply.capacity && text.size() < maxLength; ++i) {
        if (i >= reply.received) return std::nullopt;
        if (reply.bytes[i] == 0) break;
        text.push_back(static_cast<char>(reply.bytes[i]));
    }
    return text;
}

char* NewText(const std::string& text) {
    char* copy = new char[text.size() + 1]();
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

bool LoadByte46(EngMgmtCache* cache) {
    uint8_t reply[ENG_MGMT_BYTE_46_REPLY_SIZE];
    if (!Ask(ENG_MGMT_GET_BYTE_46, nullptr, reply, sizeof reply, ENG_MGMT_BYTE_46_REPLY_MIN_LENGTH))
        return false;
    cache->byte46 = reply[ENG_MGMT_BYTE_46_OFFSET];
    cache->byte46Valid = 1;
    return true;
}

// 0x58, then one 0x49 request for each mask bit. The flags count as worked
// out once 0x58 succeeded; a failed 0x49 request leaves its flag as it was.
void LoadFlags49(EngMgmtCache* cache) {
    uint8_t maskReply[ENG_MGMT_FLAG_MASK_REPLY_SIZE];
    if (!Ask(ENG_MGMT_GET_FLAG_MASK, nullptr, maskReply, sizeof maskReply,
             ENG_MGMT_FLAG_MASK_REPLY_MIN_LENGTH))
        return;
    const uint8_t mask = maskReply[ENG_MGMT_FLAG_MASK_OFFSET];

    uint8_t reply[ENG_MGMT_FLAGS_49_REPLY_SIZE];
    if ((mask & ENG_MGMT_FLAG_MASK_A) &&
        AskParam(ENG_MGMT_GET_FLAGS_49, ENG_MGMT_FLAGS_49_PARAMETER_A, reply, sizeof reply,
                 ENG_MGMT_FLAGS_49_A_REPLY_MIN_LENGTH))
        cache->flag49A = reply[ENG_MGMT_FLAGS_49_WORD_20_OFFSET] & 0x1;
    // Bits 1 and 0 ask the same request; with both set it goes out twice.
    if ((mask & ENG_MGMT_FLAG_MASK_B) &&
        AskParam(ENG_MGMT_GET_FLAGS_49, ENG_MGMT_FLAGS_49_PARAMETER_BC, reply, sizeof reply,
                 ENG_MGMT_FLAGS_49_B_REPLY_MIN_LENGTH))
        cache->flag49B = EngWireReadU32(reply, ENG_MGMT_FLAGS_49_WORD_20_OFFSET) != 0;
    if ((mask & ENG_MGMT_FLAG_MASK_C) &&
        AskParam(ENG_MGMT_GET_FLAGS_49, ENG_MGMT_FLAGS_49_PARAMETER_BC, reply, sizeof reply,
                 ENG_MGMT_FLAGS_49_C_REPLY_MIN_LENGTH))
        cache->flag49C = EngWireReadU32(reply, ENG_MGMT_FLAGS_49_WORD_24_OFFSET) != 0;
    cache->flags49Valid = 1;
}

// Loads the handle list into the cache unless it holds one. A failed load,
// a count above the list's room, or a reply without every handle it counts
// leaves the group empty.
bool LoadHandles(EngMgmtCache* cache) {
    if (cache->handlesValid) return true;
    uint64_t received = 0;
    if (Ask(ENG_MGMT_LIST_HANDLES, nullptr, cache->handleReply, sizeof cache->handleReply,
            EngMgmtHandleListReplyLength(0), &received)) {
        const uint32_t count = EngWireReadU32(cache->handleReply, ENG_MGMT_HANDLE_COUNT_OFFSET);
        if (count <= ENG_MGMT_HANDLE_MAX_COUNT && received >= EngMgmtHandleListReplyLength(count)) {
            cache->handlesValid = 1;
            return true;
        }
    }
    std::memset(cache->handleReply, 0, sizeof cache->handleReply);
    return false;
}

// The length-prefixed text of 0x56 or 0x36. A stated length beyond the text
// field gives none rather than a cut text: the reply contradicts itself.
char* LengthPrefixedText(uint16_t code, size_t capacity, size_t requiredLength, size_t lengthOffset,
                         size_t textOffset) {
    uint8_t reply[ENG_MGMT_STRING_56_REPLY_SIZE];
    static_assert(ENG_MGMT_STRING_56_REPLY_SIZE >= ENG_MGMT_STRING_36_REPLY_SIZE,
                  "one buffer serves both texts");
    uint64_t received = 0;
    if (!Ask(code, nullptr, reply, capacity, requiredLength, &received)) return nullptr;
    const uint16_t length = EngWireReadU16(reply, lengthOffset);
    if (length == 0 || length > ENG_MGMT_STRING_FIELD_SIZE) return nullptr;
    const std::optional<std::string> text = ArrivedText({reply, capacity, received}, textOffset, length);
    return text ? NewText(*text) : nullptr;
}

}  // namespace

bool EngMgmtSend(uint16_t code, void* reply, uint64_t capacity) {
    return Send(code, nullptr, reply, capacity);
}

bool EngMgmtSendParam(uint16_t code, uint32_t parameter, void* reply, uint64_t capacity) {
    return Send(code, &parameter, reply, capacity);
}

EngMgmtCache* EngMgmtCacheInit(EngMgmtCache* cache) {
    EngMgmtCacheReset(cache);
    return cache;
}

void EngMgmtCacheRelease(EngMgmtCache*) {}

void EngMgmtCacheReset(EngMgmtCache* cache) {
    if (cache) std::memset(cache, 0, sizeof *cache);
}

bool EngMgmtIsReady() { return EngMgmtGetState() == ENG_MGMT_STATE_READY; }

uint32_t EngMgmtGetState() {
    return AskWord(ENG_MGMT_GET_STATE, ENG_MGMT_STATE_OFFSET, ENG_MGMT_STATE_REPLY_MIN_LENGTH);
}

bool EngMgmtIsScreenRelayOn() {
    return AskWord(ENG_MGMT_GET_SCREEN_RELAY, ENG_MGMT_SCREEN_RELAY_OFFSET,
                   ENG_MGMT_SCREEN_RELAY_REPLY_MIN_LENGTH) != 0;
}

bool EngMgmtIsQlxDockCapable() {
    uint8_t reply[ENG_MGMT_QLX_DOCK_REPLY_SIZE];
    if (!Ask(ENG_MGMT_GET_QLX_DOCK, nullptr, reply, sizeof reply, ENG_MGMT_QLX_DOCK_REPLY_MIN_LENGTH))
        return false;
    // Capable only when one bit is common to all three bytes.
    uint8_t common = 0xFF;
    for (size_t i = 0; i < ENG_MGMT_QLX_DOCK_BYTE_COUNT; ++i)
        common &= reply[ENG_MGMT_QLX_DOCK_BYTES_OFFSET + i];
    return common != 0;
}

uint32_t EngMgmtGetWord6B() {
    return AskWord(ENG_MGMT_GET_WORD_6B, ENG_MGMT_WORD_6B_OFFSET, ENG_MGMT_WORD_6B_REPLY_MIN_LENGTH);
}

char* EngMgmtGetVersionSkuString() {
    uint8_t reply[ENG_MGMT_VERSIONS_REPLY_SIZE];
    uint64_t received = 0;
    if (!Ask(ENG_MGMT_GET_VERSIONS, nullptr, reply, sizeof reply,
             ENG_MGMT_VERSIONS_REPLY_MIN_LENGTH, &received))
        return nullptr;
    const ArrivedReply arrived{reply, sizeof reply, received};

    const std::optional<std::string> version =
        ArrivedText(arrived, ENG_MGMT_VERSIONS_VERSION_OFFSET, ENG_MGMT_VERSIONS_VERSION_MAX);
    const std::optional<std::string> build =
        ArrivedText(arrived, ENG_MGMT_VERSIONS_BUILD_OFFSET,
                    EngWireReadU16(reply, ENG_MGMT_VERSIONS_BUILD_LENGTH_OFFSET));
    const std::optional<std::string> sku =
        ArrivedText(arrived, ENG_MGMT_VERSIONS_SKU_OFFSET,
                    EngWireReadU16(reply, ENG_MGMT_VERSIONS_SKU_LENGTH_OFFSET));
    // The SKU's value is read from its whole text up to its zero byte (or the
    // reply's end), in C notation: 0x hexadecimal, a leading 0 octal, else
    // decimal; reading stops at the first character that does not fit.
    const std::optional<std::string> skuText =
        ArrivedText(arrived, ENG_MGMT_VERSIONS_SKU_OFFSET, sizeof reply);
    if (!version || !build || !sku || !skuText) return nullptr;

    std::string text = *version + "." + *build + " SKU:" + *sku;
    if (std::strtol(skuText->c_str(), nullptr, 0) & ENG_MGMT_SKU_CORPORATE_BIT)
        text += ",Corporate";

    // A text that does not fit is not returned at all: cut at the limit it
    // could show another version or SKU, or lose the corporate mark.
    if (text.size() > ENG_MGMT_VERSION_SKU_MAX_LENGTH) return nullptr;
    return NewText(text);
}

uint8_t EngMgmtGetByte46(EngMgmtCache* cache) {
    if (!cache) return 0;
    if (!cache->byte46Valid && !LoadByte46(cache)) return 0;
    return cache->byte46;
}

bool EngMgmtGetFlags49(EngMgmtCache* cache) {
    if (!cache) return false;
    if (!cache->flags49Valid) LoadFlags49(cache);
    return cache->flags49Valid && cache->flag49A;
}

bool EngMgmtAnyFlagSet(EngMgmtCache* cache) {
    if (!cache) return false;
    if (!cache->byte46Valid) LoadByte46(cache);
    if (!cache->flags49Valid) LoadFlags49(cache);
    return cache->byte46 == 2 || cache->flag49A || cache->flag49B || cache->flag49C;
}

char* EngMgmtGetString56() {
    return LengthPrefixedText(ENG_MGMT_GET_STRING_56, ENG_MGMT_STRING_56_REPLY_SIZE,
                              ENG_MGMT_STRING_56_REPLY_MIN_LENGTH, ENG_MGMT_STRING_56_LENGTH_OFFSET,
                              ENG_MGMT_STRING_56_TEXT_OFFSET);
}

char* EngMgmtGetString36() {
    return LengthPrefixedText(ENG_MGMT_GET_STRING_36, ENG_MGMT_STRING_36_REPLY_SIZE,
                              ENG_MGMT_STRING_36_REPLY_MIN_LENGTH, ENG_MGMT_STRING_36_LENGTH_OFFSET,
                              ENG_MGMT_STRING_36_TEXT_OFFSET);
}

void EngMgmtGetLinkInfo(uint32_t index, EngMgmtLinkInfo* info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    uint8_t reply[ENG_MGMT_LINK_INFO_REPLY_SIZE] = {};
    // The status is not tested. A failed exchange, or a reply that does not
    // carry the whole record, reads as the record of zeros, never as part of
    // one.
    if (Exchange(ENG_MGMT_GET_LINK_INFO, &index, reply, sizeof reply,
                 ENG_MGMT_LINK_INFO_REPLY_MIN_LENGTH) != ENG_OK)
        std::memset(reply, 0, sizeof reply);
    info->word16 = EngWireReadU32(reply, ENG_MGMT_LINK_WORD_16_OFFSET);
    info->word20 = EngWireReadU32(reply, ENG_MGMT_LINK_WORD_20_OFFSET);
    info->byte24 = reply[ENG_MGMT_LINK_BYTE_24_OFFSET];
    info->byte29 = reply[ENG_MGMT_LINK_BYTE_29_OFFSET];
    const uint8_t* address = reply + ENG_MGMT_LINK_ADDRESS_OFFSET;
    std::snprintf(info->hardwareAddress, sizeof info->hardwareAddress,
                  "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
}

uint32_t EngMgmtGetHandleCount(EngMgmtCache* cache) {
    if (!cache || !LoadHandles(cache)) return 0;
    return EngWireReadU32(cache->handleReply, ENG_MGMT_HANDLE_COUNT_OFFSET);
}

uint8_t* EngMgmtGetHandleEntries(EngMgmtCache* cache) {
    const uint32_t count = EngMgmtGetHandleCount(cache);
    if (count == 0) return nullptr;
    uint8_t* entries = new uint8_t[count * ENG_MGMT_HANDLE_ENTRY_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle =
            EngWireReadU32(cache->handleReply, ENG_MGMT_HANDLES_OFFSET + 4 * size_t{i});
        if (!AskParam(ENG_MGMT_GET_HANDLE_ENTRY, handle, entries + i * ENG_MGMT_HANDLE_ENTRY_SIZE,
                      ENG_MGMT_HANDLE_ENTRY_SIZE, ENG_MGMT_HANDLE_ENTRY_REPLY_MIN_LENGTH)) {
            delete[] entries;
            return nullptr;
        }
    }
    return entries;
}

bool EngMgmtRelayValue08To10() {
    uint8_t first[ENG_MGMT_VALUE_08_REPLY_SIZE];
    if (!Ask(ENG_MGMT_GET_VALUE_08, nullptr, first, sizeof first, ENG_MGMT_VALUE_08_REPLY_MIN_LENGTH))
        return false;
    uint8_t second[ENG_MGMT_RELAY_10_REPLY_SIZE];
    return AskParam(ENG_MGMT_RELAY_VALUE_10, EngWireReadU32(first, ENG_MGMT_VALUE_08_OFFSET), second,
                    sizeof second, ENG_MGMT_RELAY_10_REPLY_MIN_LENGTH);
}
