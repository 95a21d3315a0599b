#include "fuzz/BrandReplyExpectations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/EngFwWire.h"
#include "engine/EngMgmtWire.h"
#include "fuzz/FuzzSupport.h"

namespace Qel::Fuzz {

namespace {

// A reply that reached the engine link whole: at least `required` bytes and
// no more than the `capacity` it was read into.
bool Whole(const std::vector<uint8_t>& reply, size_t required, size_t capacity) {
    return reply.size() >= required && reply.size() <= capacity;
}

// The management exchanges of `code` (with `parameter` when given), in order.
std::vector<const FirmwareExchange*> MgmtExchanges(const FirmwareLog& log, uint16_t code,
                                                   std::optional<uint32_t> parameter = std::nullopt) {
    std::vector<const FirmwareExchange*> found;
    for (const auto& exchange : log) {
        const auto& request = exchange.request;
        if (request.size() < ENG_MGMT_HEADER_SIZE ||
            EngWireReadU32(request.data(), ENG_MGMT_REQ_COMMAND_OFFSET) != (ENG_MGMT_COMMAND_PREFIX | code))
            continue;
        if (parameter && (request.size() < ENG_MGMT_REQUEST_WITH_PARAMETER_SIZE ||
                          EngWireReadU32(request.data(), ENG_MGMT_REQ_PARAMETER_OFFSET) != *parameter))
            continue;
        found.push_back(&exchange);
    }
    return found;
}

const FirmwareExchange* LastMgmtExchange(const FirmwareLog& log, uint16_t code) {
    const std::vector<const FirmwareExchange*> found = MgmtExchanges(log, code);
    return found.empty() ? nullptr : found.back();
}

// A management reply that its command may use: whole up to `required` bytes,
// with status 0.
bool MgmtAnswered(const FirmwareExchange* exchange, size_t required, size_t capacity) {
    return exchange && Whole(exchange->reply, required, capacity) &&
           ReplyU32(exchange->reply, ENG_MGMT_REPLY_STATUS_OFFSET) == ENG_MGMT_STATUS_SUCCESS;
}

// The u32 at `offset` of the last reply of `code`, 0 unless it was answered.
uint32_t Word(const FirmwareLog& log, uint16_t code, size_t offset, size_t required, size_t capacity) {
    const FirmwareExchange* exchange = LastMgmtExchange(log, code);
    return MgmtAnswered(exchange, required, capacity) ? ReplyU32(exchange->reply, offset) : 0;
}

// The bytes of the `occurrence`-th read of `item` into a destination of
// `width` bytes as the brand state must take them: none unless the size reply
// carried result byte 0 and the whole size word, and the read reply every
// byte asked for.
std::optional<std::vector<uint8_t>> ItemBytes(const FirmwareLog& log, uint32_t item, uint32_t width,
                                              size_t occurrence) {
    auto isRequest = [item](const FirmwareExchange& exchange, size_t size, uint8_t command) {
        return exchange.request.size() == size && exchange.request[ENG_FW_GROUP_OFFSET] == ENG_FW_GROUP_ITEMS &&
               exchange.request[ENG_FW_COMMAND_OFFSET] == command &&
               EngWireReadU32(exchange.request.data(), ENG_FW_ITEM_ID_OFFSET) == item;
    };
    size_t seen = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (!isRequest(log[i], ENG_FW_GET_ITEM_SIZE_REQUEST_SIZE, ENG_FW_CMD_GET_ITEM_SIZE) || seen++ != occurrence)
            continue;
        const auto& size = log[i].reply;
        if (!Whole(size, ENG_FW_ITEM_SIZE_REPLY_MIN_LENGTH, ENG_FW_ITEM_SIZE_REPLY_SIZE) ||
            ReplyU8(size, ENG_FW_RESULT_OFFSET) != ENG_FW_RESULT_SUCCESS || i + 1 >= log.size() ||
            !isRequest(log[i + 1], ENG_FW_READ_ITEM_REQUEST_SIZE, ENG_FW_CMD_READ_ITEM))
            return std::nullopt;
        const uint64_t length = EngFwReadItemReplyLength(std::min(ReplyU32(size, ENG_FW_ITEM_SIZE_OFFSET), width));
        const auto& read = log[i + 1].reply;
        if (!Whole(read, length, length)) return std::nullopt;
        return std::vector<uint8_t>(read.begin() + ENG_FW_READ_ITEM_DATA_OFFSET, read.end());
    }
    return std::nullopt;
}

// The length-prefixed text of the last reply of `code`: the reply's bytes
// from `textOffset`, every one of which arrived, ending at its length or at a
// zero byte that arrived.
void ExpectArrivedText(const char* text, const FirmwareLog& log, uint16_t code, size_t required, size_t capacity,
                       size_t lengthOffset, size_t textOffset, const std::string& name) {
    if (!text) return;
    const size_t length = std::strlen(text);
    Expect(length <= ENG_MGMT_STRING_FIELD_SIZE, name + " longer than its field");
    const FirmwareExchange* exchange = LastMgmtExchange(log, code);
    Expect(MgmtAnswered(exchange, required, capacity), name + " from a reply without its length");
    const auto& reply = exchange->reply;
    const size_t stated = ReplyLe(reply, lengthOffset, 2);
    Expect(reply.size() >= textOffset + length && std::memcmp(reply.data() + textOffset, text, length) == 0 &&
               (length == stated || reply.size() > textOffset + length),
           name + " made of bytes that did not arrive");
}

}  // namespace

void ExpectManagementReady(bool ready, const FirmwareLog& log) {
    Expect(ready == (Word(log, ENG_MGMT_GET_STATE, ENG_MGMT_STATE_OFFSET, ENG_MGMT_STATE_REPLY_MIN_LENGTH,
                          ENG_MGMT_STATE_REPLY_SIZE) == ENG_MGMT_STATE_READY),
           "management readiness that is not the firmware's whole state");
}

void ExpectManagementWords(uint32_t state, bool screenRelayOn, bool qlxDockCapable, uint32_t word6B, bool relayed,
                           const FirmwareLog& log) {
    Expect(state == Word(log, ENG_MGMT_GET_STATE, ENG_MGMT_STATE_OFFSET, ENG_MGMT_STATE_REPLY_MIN_LENGTH,
                         ENG_MGMT_STATE_REPLY_SIZE),
           "management state that is not the firmware's whole word");
    Expect(screenRelayOn == (Word(log, ENG_MGMT_GET_SCREEN_RELAY, ENG_MGMT_SCREEN_RELAY_OFFSET,
                                  ENG_MGMT_SCREEN_RELAY_REPLY_MIN_LENGTH, ENG_MGMT_SCREEN_RELAY_REPLY_SIZE) != 0),
           "screen relay state that is not the firmware's whole word");
    const FirmwareExchange* dock = LastMgmtExchange(log, ENG_MGMT_GET_QLX_DOCK);
    Expect(qlxDockCapable == (MgmtAnswered(dock, ENG_MGMT_QLX_DOCK_REPLY_MIN_LENGTH, ENG_MGMT_QLX_DOCK_REPLY_SIZE) &&
                              (ReplyU8(dock->reply, ENG_MGMT_QLX_DOCK_BYTES_OFFSET) &
                               ReplyU8(dock->reply, ENG_MGMT_QLX_DOCK_BYTES_OFFSET + 1) &
                               ReplyU8(dock->reply, ENG_MGMT_QLX_DOCK_BYTES_OFFSET + 2)) != 0),
           "dock capability that is not the firmware's three whole bytes");
    Expect(word6B == Word(log, ENG_MGMT_GET_WORD_6B, ENG_MGMT_WORD_6B_OFFSET, ENG_MGMT_WORD_6B_REPLY_MIN_LENGTH,
                          ENG_MGMT_WORD_6B_REPLY_SIZE),
           "word 0x6B that is not the firmware's whole word");
    if (!relayed) return;
    const FirmwareExchange* value = LastMgmtExchange(log, ENG_MGMT_GET_VALUE_08);
    const FirmwareExchange* relay = LastMgmtExchange(log, ENG_MGMT_RELAY_VALUE_10);
    Expect(MgmtAnswered(value, ENG_MGMT_VALUE_08_REPLY_MIN_LENGTH, ENG_MGMT_VALUE_08_REPLY_SIZE) &&
               MgmtAnswered(relay, ENG_MGMT_RELAY_10_REPLY_MIN_LENGTH, ENG_MGMT_RELAY_10_REPLY_SIZE) &&
               EngWireReadU32(relay->request.data(), ENG_MGMT_REQ_PARAMETER_OFFSET) ==
                   ReplyU32(value->reply, ENG_MGMT_VALUE_08_OFFSET),
           "a relay reported done without the firmware's whole value");
}

void ExpectVersionSku(const char* text, const FirmwareLog& log) {
    if (!text) return;
    Expect(std::strlen(text) <= ENG_MGMT_VERSION_SKU_MAX_LENGTH, "version text too long");
    Expect(MgmtAnswered(LastMgmtExchange(log, ENG_MGMT_GET_VERSIONS), ENG_MGMT_VERSIONS_REPLY_MIN_LENGTH,
                        ENG_MGMT_VERSIONS_REPLY_SIZE),
           "a version text from a reply without both text lengths");
}

void ExpectLengthPrefixedTexts(const char* text56, const char* text36, const FirmwareLog& log) {
    ExpectArrivedText(text56, log, ENG_MGMT_GET_STRING_56, ENG_MGMT_STRING_56_REPLY_MIN_LENGTH,
                      ENG_MGMT_STRING_56_REPLY_SIZE, ENG_MGMT_STRING_56_LENGTH_OFFSET, ENG_MGMT_STRING_56_TEXT_OFFSET,
                      "string 0x56");
    ExpectArrivedText(text36, log, ENG_MGMT_GET_STRING_36, ENG_MGMT_STRING_36_REPLY_MIN_LENGTH,
                      ENG_MGMT_STRING_36_REPLY_SIZE, ENG_MGMT_STRING_36_LENGTH_OFFSET, ENG_MGMT_STRING_36_TEXT_OFFSET,
                      "string 0x36");
}

void ExpectByte46(uint8_t byte46, const FirmwareLog& log) {
    const FirmwareExchange* reply = LastMgmtExchange(log, ENG_MGMT_GET_BYTE_46);
    Expect(byte46 == (MgmtAnswered(reply, ENG_MGMT_BYTE_46_REPLY_MIN_LENGTH, ENG_MGMT_BYTE_46_REPLY_SIZE)
                          ? ReplyU8(reply->reply, ENG_MGMT_BYTE_46_OFFSET)
                          : 0),
           "byte 0x46 that is not the firmware's");
}

void ExpectFlags49(const EngMgmtCache& cache, const FirmwareLog& log) {
    auto setBy = [&](uint32_t parameter, size_t required, size_t offset, size_t width, uint64_t mask) {
        for (const FirmwareExchange* exchange : MgmtExchanges(log, ENG_MGMT_GET_FLAGS_49, parameter))
            if (MgmtAnswered(exchange, required, ENG_MGMT_FLAGS_49_REPLY_SIZE) &&
                (ReplyLe(exchange->reply, offset, width) & mask) != 0)
                return true;
        return false;
    };
    Expect(!cache.flag49A || setBy(ENG_MGMT_FLAGS_49_PARAMETER_A, ENG_MGMT_FLAGS_49_A_REPLY_MIN_LENGTH,
                                   ENG_MGMT_FLAGS_49_WORD_20_OFFSET, 1, 0x1),
           "flag A set without a whole reply that sets it");
    Expect(!cache.flag49B || setBy(ENG_MGMT_FLAGS_49_PARAMETER_BC, ENG_MGMT_FLAGS_49_B_REPLY_MIN_LENGTH,
                                   ENG_MGMT_FLAGS_49_WORD_20_OFFSET, 4, UINT32_MAX),
           "flag B set without a whole reply that sets it");
    Expect(!cache.flag49C || setBy(ENG_MGMT_FLAGS_49_PARAMETER_BC, ENG_MGMT_FLAGS_49_C_REPLY_MIN_LENGTH,
                                   ENG_MGMT_FLAGS_49_WORD_24_OFFSET, 4, UINT32_MAX),
           "flag C set without a whole reply that sets it");
    if (cache.flags49Valid) {
        bool maskAnswered = false;
        for (const FirmwareExchange* exchange : MgmtExchanges(log, ENG_MGMT_GET_FLAG_MASK))
            maskAnswered |= MgmtAnswered(exchange, ENG_MGMT_FLAG_MASK_REPLY_MIN_LENGTH, ENG_MGMT_FLAG_MASK_REPLY_SIZE);
        Expect(maskAnswered, "flags worked out without a whole mask reply");
    }
}

void ExpectLinkInfo(const EngMgmtLinkInfo& info, const FirmwareLog& log) {
    // The status is not examined: a whole reply is the record, anything else
    // the record of zeros.
    const FirmwareExchange* exchange = LastMgmtExchange(log, ENG_MGMT_GET_LINK_INFO);
    std::vector<uint8_t> fields(ENG_MGMT_LINK_INFO_REPLY_SIZE, 0);
    if (exchange && Whole(exchange->reply, ENG_MGMT_LINK_INFO_REPLY_MIN_LENGTH, ENG_MGMT_LINK_INFO_REPLY_SIZE))
        fields = exchange->reply;
    const uint8_t* address = fields.data() + ENG_MGMT_LINK_ADDRESS_OFFSET;
    char text[ENG_MGMT_HARDWARE_ADDRESS_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    Expect(info.reserved0 == 0 && info.reserved1 == 0 && info.word16 == ReplyU32(fields, ENG_MGMT_LINK_WORD_16_OFFSET) &&
               info.word20 == ReplyU32(fields, ENG_MGMT_LINK_WORD_20_OFFSET) &&
               info.byte24 == fields[ENG_MGMT_LINK_BYTE_24_OFFSET] &&
               info.byte29 == fields[ENG_MGMT_LINK_BYTE_29_OFFSET] && std::strcmp(info.hardwareAddress, text) == 0,
           "a link record that is neither the firmware's whole reply nor zeros");
}

void ExpectHandles(uint32_t count, const uint8_t* entries, uint32_t listed, const FirmwareLog& log) {
    if (count != 0) {
        const FirmwareExchange* list = LastMgmtExchange(log, ENG_MGMT_LIST_HANDLES);
        Expect(MgmtAnswered(list, EngMgmtHandleListReplyLength(count), ENG_MGMT_HANDLE_LIST_REPLY_SIZE) &&
                   ReplyU32(list->reply, ENG_MGMT_HANDLE_COUNT_OFFSET) == count,
               "a handle count from a reply without every handle it counts");
    }
    if (!entries) return;
    const std::vector<const FirmwareExchange*> replies = MgmtExchanges(log, ENG_MGMT_GET_HANDLE_ENTRY);
    Expect(replies.size() >= listed, "handle entries without their requests");
    for (uint32_t i = 0; i < listed; ++i) {
        const FirmwareExchange* reply = replies[replies.size() - listed + i];
        Expect(MgmtAnswered(reply, ENG_MGMT_HANDLE_ENTRY_REPLY_MIN_LENGTH, ENG_MGMT_HANDLE_ENTRY_REPLY_SIZE) &&
                   std::memcmp(entries + i * ENG_MGMT_HANDLE_ENTRY_SIZE, reply->reply.data(),
                               ENG_MGMT_HANDLE_ENTRY_SIZE) == 0,
               "a handle entry that is not the firmware's whole reply");
    }
}

void ExpectRule(EngResult result, uint32_t value, const FirmwareLog& log) {
    if (result != ENG_OK) return;
    Expect(!log.empty(), "a rule value without a reply");
    const auto& reply = log.back().reply;
    Expect(Whole(reply, ENG_FW_RULE_REPLY_SIZE, ENG_FW_RULE_REPLY_SIZE) &&
               ReplyU8(reply, ENG_FW_RESULT_OFFSET) == ENG_FW_RESULT_SUCCESS &&
               ReplyU8(reply, ENG_FW_RULE_VALUE_LENGTH_OFFSET) == ENG_FW_RULE_VALUE_LENGTH &&
               value == ReplyU32(reply, ENG_FW_RULE_VALUE_OFFSET),
           "a rule value that is not the firmware's whole reply");
}

void ExpectItemRead(EngResult result, const std::vector<uint8_t>& destination, uint8_t fill, uint32_t item,
                    size_t occurrence, const FirmwareLog& log) {
    const uint32_t width = static_cast<uint32_t>(destination.size());
    const std::optional<std::vector<uint8_t>> bytes = ItemBytes(log, item, width, occurrence);
    Expect((result == ENG_OK) == bytes.has_value(),
           "an item read that succeeded without the whole item, or failed with it");
    // The bytes asked for are the item's; the rest of the destination stays.
    std::vector<uint8_t> expected(width, fill);
    if (result == ENG_OK) std::copy(bytes->begin(), bytes->end(), expected.begin());
    Expect(destination == expected, "an item that is not the firmware's");
}

void ExpectBrandWords(uint32_t requestedFlags, uint32_t qualifiedFlags, uint64_t qualifiedFeatures,
                      uint64_t qualifiedFeaturesPolicy, uint64_t featureMapRevision, const FirmwareLog& log) {
    // In loading order, stopping at the first item that did not arrive whole:
    // the words as far as they were read, the brand flags only when all five
    // were.
    static const std::pair<uint32_t, uint32_t> items[] = {
        {ENG_ITEM_REQUESTED_BRAND, ENG_ITEM_BRAND_WIDTH},
        {ENG_ITEM_QUALIFIED_BRAND, ENG_ITEM_BRAND_WIDTH},
        {ENG_ITEM_QUALIFIED_FEATURES, ENG_ITEM_WORD64_WIDTH},
        {ENG_ITEM_QUALIFIED_FEATURES_POLICY, ENG_ITEM_WORD64_WIDTH},
        {ENG_ITEM_FEATURE_MAP_REVISION, ENG_ITEM_WORD64_WIDTH}};
    uint64_t values[5] = {};
    size_t loaded = 0;
    for (const auto& [item, width] : items) {
        const std::optional<std::vector<uint8_t>> bytes = ItemBytes(log, item, width, 0);
        if (!bytes) break;
        values[loaded++] = ReplyLe(*bytes, 0, bytes->size());
    }
    const bool all = loaded == 5;
    Expect(requestedFlags == (all ? values[0] : 0) && qualifiedFlags == (all ? values[1] : 0),
           "brand flags that are not the firmware's whole items");
    Expect(qualifiedFeatures == values[2], "qualified features that are not the firmware's whole item");
    Expect(qualifiedFeaturesPolicy == values[3], "qualified-features policy that is not the firmware's whole item");
    Expect(featureMapRevision == (all ? values[4] : 0), "feature-map revision that is not the firmware's whole item");
}

void ExpectLedraState(bool active, const FirmwareLog& log) {
    const bool whole = !log.empty() && Whole(log.back().reply, ENG_LEDRA_STATE_REPLY_MIN_LENGTH, ENG_LEDRA_STATE_REPLY_SIZE);
    const std::vector<uint8_t> reply = whole ? log.back().reply : std::vector<uint8_t>{};
    Expect(active == (whole && ReplyU32(reply, ENG_LEDRA_STATUS_OFFSET) == ENG_LEDRA_STATUS_SUCCESS &&
                      !(ReplyU8(reply, ENG_LEDRA_FLAGS_OFFSET) & ENG_LEDRA_FLAG_NOT_ACTIVE) &&
                      ReplyU32(reply, ENG_LEDRA_STATE_OFFSET) == ENG_LEDRA_STATE_ACTIVE),
           "a Ledra Log state that is not the firmware's whole reply");
}

void ExpectLedraRecord(const std::vector<uint8_t>& record, const FirmwareLog& log) {
    // The reply after a whole status of 0, zero-filled, or all zeros.
    std::vector<uint8_t> expected(ENG_LEDRA_RECORD_REPLY_SIZE, 0);
    if (!log.empty()) {
        const auto& reply = log.back().reply;
        if (Whole(reply, ENG_LEDRA_STATUS_REPLY_MIN_LENGTH, ENG_LEDRA_RECORD_REPLY_SIZE) &&
            ReplyU32(reply, ENG_LEDRA_STATUS_OFFSET) == ENG_LEDRA_STATUS_SUCCESS)
            std::copy(reply.begin(), reply.end(), expected.begin());
    }
    Expect(record == expected, "a Ledra Log record that is neither the firmware's reply nor zeros");
}

}  // namespace Qel::Fuzz
