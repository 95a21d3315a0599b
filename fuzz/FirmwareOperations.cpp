#include "fuzz/FirmwareOperations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/EngKavo.h"
#include "engine/EngMgmt.h"
#include "engine/EngTransport.h"
#include "framework/IProvider.h"
#include "framework/QelException.h"
#include "fuzz/FuzzSupport.h"
#include "host/RecordingFramework.h"
#include "providers/kavo/KavoCodec.h"
#include "providers/kavo/KavoProvider.h"
#include "providers/oxa/BrandState.h"
#include "providers/oxa/OxaProvider.h"
#include "providers/oxa/OxaTexts.h"
#include "simengine/SimEngine.h"

namespace Qel::Fuzz {

namespace {

using nlohmann::json;

constexpr uint32_t kAnsweringClients[] = {ENG_CLIENT_MANAGEMENT, ENG_CLIENT_FIRMWARE_INFO,
                                          ENG_CLIENT_FIRMWARE_INFO_ALT, ENG_CLIENT_PLATFORM_ID,
                                          ENG_CLIENT_LEDRA_LOG};

// A provider of one operation over its own host framework, released at the end.
class Provider {
public:
    explicit Provider(IProvider* (*factory)(IFramework*, const std::string&))
        : provider_(factory(&framework_, "{}")) {
        provider_->AddRef();
    }
    ~Provider() { provider_->Release(); }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    IProvider* operator->() { return provider_; }

private:
    RecordingFramework framework_;
    IProvider* provider_;
};

// The last platform-id request of `command` and its reply; null when the
// caller does not know the exchanges or the request never reached the client.
const FirmwareExchange* FindKavoExchange(const std::vector<FirmwareExchange>* log, uint8_t command) {
    if (!log) return nullptr;
    const FirmwareExchange* found = nullptr;
    for (const auto& exchange : *log) {
        if (exchange.request.size() == ENG_KAVO_REQUEST_SIZE &&
            exchange.request[ENG_KAVO_REQ_COMMAND_OFFSET] == command)
            found = &exchange;
    }
    return found;
}

// A reply as the engine link sees it: zero-filled to the reply buffer's size.
uint8_t ReplyByte(const std::vector<uint8_t>& reply, size_t offset) {
    return offset < reply.size() ? reply[offset] : 0;
}

uint32_t ReplyU32(const std::vector<uint8_t>& reply, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(ReplyByte(reply, offset + i)) << (8 * i);
    return value;
}

std::string SliceBase64(const std::vector<uint8_t>& reply, size_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = ReplyByte(reply, offset + i);
    return Base64Encode(bytes.data(), static_cast<uint32_t>(length));
}

// The platform-id reply that a successful command must have had: it reached
// the engine link whole (no longer than the reply buffer) with status 0.
void ExpectAcceptedReply(const FirmwareExchange& exchange, const char* command) {
    const auto& reply = exchange.reply;
    Expect(reply.size() >= ENG_KAVO_REPLY_MIN_LENGTH && reply.size() <= ENG_KAVO_REPLY_SIZE,
           std::string(command) + " answered success for a reply of " + std::to_string(reply.size()) + " bytes");
    Expect(ReplyU32(reply, ENG_KAVO_REPLY_STATUS_OFFSET) == ENG_KAVO_STATUS_SUCCESS,
           std::string(command) + " answered success for a reply with a failure status");
}

void KavoGetSignature(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const json result = json::parse(provider->ExecuteCommand("", R"({"GetSignature":{"DataToSign":"AAECAwQFBgcICQoLDA0ODw=="}})"));
    const json& answer = result.at("Configuration").at("GetSignature");
    if (!answer.at("success").get<bool>()) return;
    const FirmwareExchange* exchange = FindKavoExchange(log, ENG_KAVO_SIGN_DATA);
    if (!exchange) return;
    ExpectAcceptedReply(*exchange, "GetSignature");
    Expect(exchange->reply.size() >= ENG_KAVO_REPLY_SIGNATURE_OFFSET + ENG_KAVO_SIGNATURE_SIZE,
           "GetSignature answered success for a sign reply of " + std::to_string(exchange->reply.size()) +
               " bytes, without the whole signature");
    Expect(answer.at("Signature") == SliceBase64(exchange->reply, ENG_KAVO_REPLY_SIGNATURE_OFFSET, ENG_KAVO_SIGNATURE_SIZE),
           "GetSignature published another signature than the firmware's");
}

void KavoGetCertChain(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const json result = json::parse(provider->ExecuteCommand("", R"({"GetCertChain":null})"));
    const json& answer = result.at("Configuration").at("GetCertChain");
    if (!answer.at("success").get<bool>()) return;
    const FirmwareExchange* exchange = FindKavoExchange(log, ENG_KAVO_GET_CERT_CHAIN);
    if (!exchange) return;
    ExpectAcceptedReply(*exchange, "GetCertChain");
    const auto& reply = exchange->reply;
    Expect(reply.size() >= ENG_KAVO_REPLY_CERT_DATA_OFFSET,
           "GetCertChain answered success for a chain reply of " + std::to_string(reply.size()) +
               " bytes, without the certificate lengths");
    size_t offset = ENG_KAVO_REPLY_CERT_DATA_OFFSET;
    const json& certificates = answer.at("CertChain");
    for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i) {
        const size_t length = ReplyByte(reply, ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i) |
                              (ReplyByte(reply, ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i + 1) << 8);
        Expect(reply.size() >= offset + length,
               "GetCertChain answered success for a chain reply of " + std::to_string(reply.size()) +
                   " bytes, without certificate " + std::to_string(i) + "'s bytes");
        Expect(certificates.at(i) == SliceBase64(reply, offset, length),
               "GetCertChain published another certificate than the firmware's");
        offset += length;
    }
}

void KavoSetFeatureState(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const json result = json::parse(provider->ExecuteCommand("", R"({"SetFeatureState":{"State":true}})"));
    if (!result.at("Configuration").at("SetFeatureState").at("success").get<bool>()) return;
    if (const FirmwareExchange* exchange = FindKavoExchange(log, ENG_KAVO_SET_FEATURE_STATE))
        ExpectAcceptedReply(*exchange, "SetFeatureState");
}

// Whether the engine link takes the reply as a successful answer.
bool Accepted(const FirmwareExchange* exchange) {
    return exchange && exchange->reply.size() >= ENG_KAVO_REPLY_MIN_LENGTH &&
           exchange->reply.size() <= ENG_KAVO_REPLY_SIZE &&
           ReplyU32(exchange->reply, ENG_KAVO_REPLY_STATUS_OFFSET) == ENG_KAVO_STATUS_SUCCESS;
}

// A data read. Firmware values outside the DATA schema (a refurbish counter
// above 5) make the read fail with the framework's JsonException, which is
// the documented answer; null then.
std::optional<json> ReadData(Provider& provider) {
    try {
        const std::string text = provider->GetData("");
        Expect(json::accept(text), "the data is no JSON");
        return json::parse(text);
    } catch (const JsonException& error) {
        ExpectOwnCode(error);
        return std::nullopt;
    }
}

void KavoData(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const std::optional<json> document = ReadData(provider);
    if (!log || !document) return;
    // The read commands publish what an accepted reply carries (bytes that
    // did not arrive read as zero) and zeros or false after a failure.
    const json& data = document->at("Configuration");
    const FirmwareExchange* id = FindKavoExchange(log, ENG_KAVO_GET_PLATFORM_ID);
    std::vector<uint8_t> expectedId(ENG_KAVO_PLATFORM_ID_SIZE, 0);
    if (Accepted(id))
        for (size_t i = 0; i < expectedId.size(); ++i)
            expectedId[i] = ReplyByte(id->reply, ENG_KAVO_REPLY_PLATFORM_ID_OFFSET + i);
    Expect(data.at("KAVO") == HexEncode(expectedId.data(), static_cast<uint32_t>(expectedId.size())),
           "the published platform id is not the firmware's");
    const FirmwareExchange* counter = FindKavoExchange(log, ENG_KAVO_GET_REFURBISH_COUNTER);
    Expect(data.at("RefurbishCounter") == (Accepted(counter) ? ReplyByte(counter->reply, ENG_KAVO_REPLY_BYTE_OFFSET) : 0),
           "the published refurbish counter is not the firmware's");
    const FirmwareExchange* state = FindKavoExchange(log, ENG_KAVO_GET_FEATURE_STATE);
    Expect(data.at("FeatureState") == (Accepted(state) && ReplyByte(state->reply, ENG_KAVO_REPLY_BYTE_OFFSET) != 0),
           "the published feature state is not the firmware's");
}

// --- the brand identity's replies: a value only from a reply that carried
// every field read ---

// A reply that reached the engine link whole: at least `required` bytes and
// no more than the `capacity` it was read into.
bool Whole(const std::vector<uint8_t>& reply, size_t required, size_t capacity) {
    return reply.size() >= required && reply.size() <= capacity;
}

uint64_t ReplyLe(const std::vector<uint8_t>& reply, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(ReplyByte(reply, offset + i)) << (8 * i);
    return value;
}

bool IsMgmtRequest(const FirmwareExchange& exchange, uint16_t code) {
    return exchange.request.size() >= ENG_MGMT_HEADER_SIZE &&
           EngWireReadU32(exchange.request.data(), ENG_MGMT_REQ_COMMAND_OFFSET) == (ENG_MGMT_COMMAND_PREFIX | code);
}

// The management exchanges of `code` (with `parameter` when given), in order.
std::vector<const FirmwareExchange*> MgmtExchanges(const std::vector<FirmwareExchange>& log, uint16_t code,
                                                   std::optional<uint32_t> parameter = std::nullopt) {
    std::vector<const FirmwareExchange*> found;
    for (const auto& exchange : log) {
        if (!IsMgmtRequest(exchange, code)) continue;
        if (parameter && (exchange.request.size() < ENG_MGMT_REQUEST_WITH_PARAMETER_SIZE ||
                          EngWireReadU32(exchange.request.data(), ENG_MGMT_REQ_PARAMETER_OFFSET) != *parameter))
            continue;
        found.push_back(&exchange);
    }
    return found;
}

const FirmwareExchange* LastMgmtExchange(const std::vector<FirmwareExchange>* log, uint16_t code) {
    if (!log) return nullptr;
    const std::vector<const FirmwareExchange*> found = MgmtExchanges(*log, code);
    return found.empty() ? nullptr : found.back();
}

// A management reply that the command may use: whole up to `required` bytes
// and status 0.
bool MgmtAnswered(const FirmwareExchange* exchange, size_t required, size_t capacity) {
    return exchange && Whole(exchange->reply, required, capacity) &&
           ReplyU32(exchange->reply, ENG_MGMT_REPLY_STATUS_OFFSET) == ENG_MGMT_STATUS_SUCCESS;
}

// The value of an item's size and read exchanges as the brand state must see
// it: none unless the size reply carried its result byte as 0 and the whole
// size word, and the read reply every byte asked for.
std::optional<std::vector<uint8_t>> ItemFromLog(const std::vector<FirmwareExchange>& log, uint32_t item,
                                                uint32_t width, size_t occurrence = 0) {
    const FirmwareExchange* size = nullptr;
    const FirmwareExchange* read = nullptr;
    size_t seen = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        const auto& request = log[i].request;
        if (request.size() != ENG_FW_GET_ITEM_SIZE_REQUEST_SIZE || request[ENG_FW_GROUP_OFFSET] != ENG_FW_GROUP_ITEMS ||
            request[ENG_FW_COMMAND_OFFSET] != ENG_FW_CMD_GET_ITEM_SIZE ||
            EngWireReadU32(request.data(), ENG_FW_ITEM_ID_OFFSET) != item)
            continue;
        if (seen++ != occurrence) continue;
        size = &log[i];
        if (i + 1 < log.size() && log[i + 1].request.size() == ENG_FW_READ_ITEM_REQUEST_SIZE &&
            log[i + 1].request[ENG_FW_COMMAND_OFFSET] == ENG_FW_CMD_READ_ITEM &&
            EngWireReadU32(log[i + 1].request.data(), ENG_FW_ITEM_ID_OFFSET) == item)
            read = &log[i + 1];
        break;
    }
    if (!size || !read || !Whole(size->reply, ENG_FW_ITEM_SIZE_REPLY_MIN_LENGTH, ENG_FW_ITEM_SIZE_REPLY_SIZE) ||
        ReplyByte(size->reply, ENG_FW_RESULT_OFFSET) != ENG_FW_RESULT_SUCCESS)
        return std::nullopt;
    const uint32_t asked = std::min(ReplyU32(size->reply, ENG_FW_ITEM_SIZE_OFFSET), width);
    const uint64_t length = EngFwReadItemReplyLength(asked);
    if (!Whole(read->reply, length, length)) return std::nullopt;
    return std::vector<uint8_t>(read->reply.begin() + ENG_FW_READ_ITEM_DATA_OFFSET, read->reply.end());
}

// The five brand items as the brand state loads them: in order, stopping at
// the first one that did not arrive whole.
struct BrandItemsFromLog {
    std::optional<uint64_t> values[5];
    bool all = false;
};

BrandItemsFromLog BrandItemsOf(const std::vector<FirmwareExchange>& log) {
    static const std::pair<uint32_t, uint32_t> items[] = {
        {ENG_ITEM_REQUESTED_BRAND, ENG_ITEM_BRAND_WIDTH},
        {ENG_ITEM_QUALIFIED_BRAND, ENG_ITEM_BRAND_WIDTH},
        {ENG_ITEM_QUALIFIED_FEATURES, ENG_ITEM_WORD64_WIDTH},
        {ENG_ITEM_QUALIFIED_FEATURES_POLICY, ENG_ITEM_WORD64_WIDTH},
        {ENG_ITEM_FEATURE_MAP_REVISION, ENG_ITEM_WORD64_WIDTH}};
    BrandItemsFromLog loaded;
    for (size_t i = 0; i < 5; ++i) {
        const std::optional<std::vector<uint8_t>> bytes = ItemFromLog(log, items[i].first, items[i].second);
        if (!bytes) return loaded;
        loaded.values[i] = ReplyLe(*bytes, 0, bytes->size());
    }
    loaded.all = true;
    return loaded;
}

// The published words and brand entitlements are the items' values as far as
// they were read, 0 for the failed one and every later one, and the brand
// entitlements only when all five were read.
void ExpectBrandWords(const BrandItemsFromLog& items, uint32_t requested, uint32_t qualified,
                      uint64_t qualifiedFeatures, uint64_t policy, uint64_t revision) {
    Expect(requested == (items.all ? *items.values[0] : 0) && qualified == (items.all ? *items.values[1] : 0),
           "brand entitlements that are not the firmware's whole items");
    Expect(qualifiedFeatures == items.values[2].value_or(0), "qualified features that are not the firmware's whole item");
    Expect(policy == (items.values[2] ? items.values[3].value_or(0) : 0),
           "qualified-features policy that is not the firmware's whole item");
    Expect(revision == (items.all ? *items.values[4] : 0), "feature-map revision that is not the firmware's whole item");
}

void ExpectManagementReady(bool ready, const std::vector<FirmwareExchange>* log) {
    const FirmwareExchange* state = LastMgmtExchange(log, ENG_MGMT_GET_STATE);
    if (!log) return;
    Expect(ready == (MgmtAnswered(state, ENG_MGMT_STATE_REPLY_MIN_LENGTH, ENG_MGMT_STATE_REPLY_SIZE) &&
                     ReplyU32(state->reply, ENG_MGMT_STATE_OFFSET) == ENG_MGMT_STATE_READY),
           "management readiness that is not the firmware's whole state");
}

void OxaData(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateOxaProvider);
    const std::optional<json> document = ReadData(provider);
    if (!log || !document) return;
    const json& data = document->at("Configuration");
    const json& revision = data.at("FeatureMapTableRevision");
    const uint64_t revisionWord = revision.at("Major").get<uint64_t>() | revision.at("Minor").get<uint64_t>() << 16 |
                                  revision.at("Hotfix").get<uint64_t>() << 32 | revision.at("Build").get<uint64_t>() << 48;
    ExpectBrandWords(BrandItemsOf(*log), data.at("RequestedBrandEntitlements").get<uint32_t>(),
                     data.at("QualifiedBrandEntitlements").get<uint32_t>(), data.at("QualifiedFeatures").get<uint64_t>(),
                     data.at("QualifiedFeaturesPolicy").get<uint64_t>(), revisionWord);
}

void KavoCapabilities(const std::vector<FirmwareExchange>*) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EngKavoIsSupported(&caps);
    EngKavoLoadCaps(&caps);
    EngKavoIsAttestationSupported(&caps);
    EngKavoCapsReset(&caps);
    EngKavoIsAttestationSupported(&caps);
    EngKavoCapsRelease(&caps);
}

void KavoStates(const std::vector<FirmwareExchange>*) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EngKavoGetFeatureState(&caps);
    EngKavoGetOsControlState(&caps);
    EngKavoGetRefurbishCounter(&caps);
    EngKavoCapsRelease(&caps);
}

void KavoPlatformId(const std::vector<FirmwareExchange>*) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EngKavoPlatformId id;
    std::memset(&id, 0xA5, sizeof id);
    EngKavoGetPlatformId(&caps, &id);
    Expect(std::memcmp(id.oemId, id.platformId, sizeof id.oemId) == 0 &&
               std::memcmp(id.vyrnId, id.platformId + ENG_KAVO_PLATFORM_ID_HALF_SIZE, sizeof id.vyrnId) == 0,
           "the platform id's halves differ from the id");
    EngKavoCapsRelease(&caps);
}

void KavoSetState(const std::vector<FirmwareExchange>*) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EngKavoSetFeatureState(&caps, 1);
    EngKavoSetFeatureState(&caps, 0);
    EngKavoCapsRelease(&caps);
}

void KavoSign(const std::vector<FirmwareExchange>*) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    const uint8_t data[ENG_KAVO_SIGN_MAX_DATA] = {1, 2, 3};
    std::unique_ptr<EngKavoSignature> small(EngKavoSignData(&caps, data, 3));
    std::unique_ptr<EngKavoSignature> largest(EngKavoSignData(&caps, data, sizeof data));
    EngKavoCapsRelease(&caps);
}

void KavoChain(const std::vector<FirmwareExchange>*) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    std::unique_ptr<EngKavoCertChain> chain(EngKavoGetCertChain(&caps));
    EngKavoCapsRelease(&caps);
}

void KavoFeatureData(const std::vector<FirmwareExchange>*) {
    std::vector<uint8_t> reply(ENG_KAVO_REPLY_SIZE);
    EngKavoGetFeatureData(ENG_KAVO_GET_PLATFORM_ID, reply.data());
}

// The u32 at `offset` of a one-word reply as its command must read it.
uint32_t WordFromLog(const std::vector<FirmwareExchange>* log, uint16_t code, size_t offset, size_t required,
                     size_t capacity) {
    const FirmwareExchange* exchange = LastMgmtExchange(log, code);
    return MgmtAnswered(exchange, required, capacity) ? ReplyU32(exchange->reply, offset) : 0;
}

void MgmtWords(const std::vector<FirmwareExchange>* log) {
    ExpectManagementReady(EngMgmtIsReady(), log);
    const uint32_t state = EngMgmtGetState();
    const uint32_t relay = EngMgmtIsScreenRelayOn();
    const bool dock = EngMgmtIsQlxDockCapable();
    const uint32_t word = EngMgmtGetWord6B();
    const bool relayed = EngMgmtRelayValue08To10();
    if (!log) return;
    Expect(state == WordFromLog(log, ENG_MGMT_GET_STATE, ENG_MGMT_STATE_OFFSET, ENG_MGMT_STATE_REPLY_MIN_LENGTH,
                                ENG_MGMT_STATE_REPLY_SIZE),
           "management state that is not the firmware's whole word");
    Expect(relay == (WordFromLog(log, ENG_MGMT_GET_SCREEN_RELAY, ENG_MGMT_SCREEN_RELAY_OFFSET,
                                 ENG_MGMT_SCREEN_RELAY_REPLY_MIN_LENGTH, ENG_MGMT_SCREEN_RELAY_REPLY_SIZE) != 0),
           "screen relay state that is not the firmware's whole word");
    const FirmwareExchange* dockReply = LastMgmtExchange(log, ENG_MGMT_GET_QLX_DOCK);
    Expect(dock == (MgmtAnswered(dockReply, ENG_MGMT_QLX_DOCK_REPLY_MIN_LENGTH, ENG_MGMT_QLX_DOCK_REPLY_SIZE) &&
                    (ReplyByte(dockReply->reply, ENG_MGMT_QLX_DOCK_BYTES_OFFSET) &
                     ReplyByte(dockReply->reply, ENG_MGMT_QLX_DOCK_BYTES_OFFSET + 1) &
                     ReplyByte(dockReply->reply, ENG_MGMT_QLX_DOCK_BYTES_OFFSET + 2)) != 0),
           "dock capability that is not the firmware's three whole bytes");
    Expect(word == WordFromLog(log, ENG_MGMT_GET_WORD_6B, ENG_MGMT_WORD_6B_OFFSET, ENG_MGMT_WORD_6B_REPLY_MIN_LENGTH,
                               ENG_MGMT_WORD_6B_REPLY_SIZE),
           "word 0x6B that is not the firmware's whole word");
    if (relayed) {
        const FirmwareExchange* value = LastMgmtExchange(log, ENG_MGMT_GET_VALUE_08);
        const FirmwareExchange* relay10 = LastMgmtExchange(log, ENG_MGMT_RELAY_VALUE_10);
        Expect(MgmtAnswered(value, ENG_MGMT_VALUE_08_REPLY_MIN_LENGTH, ENG_MGMT_VALUE_08_REPLY_SIZE) &&
                   MgmtAnswered(relay10, ENG_MGMT_RELAY_10_REPLY_MIN_LENGTH, ENG_MGMT_RELAY_10_REPLY_SIZE) &&
                   EngWireReadU32(relay10->request.data(), ENG_MGMT_REQ_PARAMETER_OFFSET) ==
                       ReplyU32(value->reply, ENG_MGMT_VALUE_08_OFFSET),
               "a relay reported done without the firmware's whole value");
    }
}

void MgmtVersionSku(const std::vector<FirmwareExchange>* log) {
    std::unique_ptr<char[]> text(EngMgmtGetVersionSkuString());
    if (!text) return;
    Expect(std::strlen(text.get()) <= ENG_MGMT_VERSION_SKU_MAX_LENGTH, "version text too long");
    if (log)
        Expect(MgmtAnswered(LastMgmtExchange(log, ENG_MGMT_GET_VERSIONS), ENG_MGMT_VERSIONS_REPLY_MIN_LENGTH,
                            ENG_MGMT_VERSIONS_REPLY_SIZE),
               "a version text from a reply without both text lengths");
}

// A length-prefixed text is the reply's bytes from `textOffset`, every one of
// which arrived, ending at its length or at a zero byte that arrived.
void ExpectArrivedText(const char* text, const std::vector<FirmwareExchange>* log, uint16_t code, size_t required,
                       size_t capacity, size_t lengthOffset, size_t textOffset, const std::string& name) {
    if (!text) return;
    const size_t length = std::strlen(text);
    Expect(length <= ENG_MGMT_STRING_FIELD_SIZE, name + " longer than its field");
    const FirmwareExchange* exchange = LastMgmtExchange(log, code);
    if (!log) return;
    Expect(MgmtAnswered(exchange, required, capacity), name + " from a reply without its length");
    const auto& reply = exchange->reply;
    const size_t stated = ReplyByte(reply, lengthOffset) | (ReplyByte(reply, lengthOffset + 1) << 8);
    Expect(reply.size() >= textOffset + length &&
               std::memcmp(reply.data() + textOffset, text, length) == 0 &&
               (length == stated || reply.size() > textOffset + length),
           name + " made of bytes that did not arrive");
}

void MgmtStrings(const std::vector<FirmwareExchange>* log) {
    std::unique_ptr<char[]> text56(EngMgmtGetString56());
    ExpectArrivedText(text56.get(), log, ENG_MGMT_GET_STRING_56, ENG_MGMT_STRING_56_REPLY_MIN_LENGTH,
                      ENG_MGMT_STRING_56_REPLY_SIZE, ENG_MGMT_STRING_56_LENGTH_OFFSET, ENG_MGMT_STRING_56_TEXT_OFFSET,
                      "string 0x56");
    std::unique_ptr<char[]> text36(EngMgmtGetString36());
    ExpectArrivedText(text36.get(), log, ENG_MGMT_GET_STRING_36, ENG_MGMT_STRING_36_REPLY_MIN_LENGTH,
                      ENG_MGMT_STRING_36_REPLY_SIZE, ENG_MGMT_STRING_36_LENGTH_OFFSET, ENG_MGMT_STRING_36_TEXT_OFFSET,
                      "string 0x36");
}

// Each cached flag is set only by a 0x49 reply that carried its whole field.
void ExpectFlagsFromWholeReplies(const EngMgmtCache& cache, const std::vector<FirmwareExchange>* log) {
    if (!log) return;
    auto setBy = [&](uint32_t parameter, size_t required, size_t offset, size_t width, uint64_t mask) {
        for (const FirmwareExchange* exchange : MgmtExchanges(*log, ENG_MGMT_GET_FLAGS_49, parameter))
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
    if (cache.flags49Valid)
        Expect(!MgmtExchanges(*log, ENG_MGMT_GET_FLAG_MASK).empty(), "flags worked out without their mask");
}

void MgmtFlags(const std::vector<FirmwareExchange>* log) {
    EngMgmtCache cache;
    EngMgmtCacheInit(&cache);
    const uint8_t byte46 = EngMgmtGetByte46(&cache);
    const FirmwareExchange* byteReply = LastMgmtExchange(log, ENG_MGMT_GET_BYTE_46);
    if (log)
        Expect(byte46 == (MgmtAnswered(byteReply, ENG_MGMT_BYTE_46_REPLY_MIN_LENGTH, ENG_MGMT_BYTE_46_REPLY_SIZE)
                              ? ReplyByte(byteReply->reply, ENG_MGMT_BYTE_46_OFFSET)
                              : 0),
               "byte 0x46 that is not the firmware's");
    EngMgmtGetFlags49(&cache);
    ExpectFlagsFromWholeReplies(cache, log);
    EngMgmtAnyFlagSet(&cache);
    EngMgmtCacheReset(&cache);
    EngMgmtAnyFlagSet(&cache);
    ExpectFlagsFromWholeReplies(cache, log);
    EngMgmtCacheRelease(&cache);
}

void MgmtLinkInfo(const std::vector<FirmwareExchange>* log) {
    EngMgmtLinkInfo info;
    std::memset(&info, 0xA5, sizeof info);
    EngMgmtGetLinkInfo(1, &info);
    Expect(std::strlen(info.hardwareAddress) == ENG_MGMT_HARDWARE_ADDRESS_TEXT_SIZE - 1,
           "hardware address text of another length");
    const FirmwareExchange* exchange = LastMgmtExchange(log, ENG_MGMT_GET_LINK_INFO);
    if (!log) return;
    // The status is not examined: a whole reply is the record, anything else
    // the record of zeros.
    std::vector<uint8_t> fields(ENG_MGMT_LINK_INFO_REPLY_SIZE, 0);
    if (exchange && Whole(exchange->reply, ENG_MGMT_LINK_INFO_REPLY_MIN_LENGTH, ENG_MGMT_LINK_INFO_REPLY_SIZE))
        fields = exchange->reply;
    const uint8_t* address = fields.data() + ENG_MGMT_LINK_ADDRESS_OFFSET;
    char text[ENG_MGMT_HARDWARE_ADDRESS_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    Expect(info.reserved0 == 0 && info.reserved1 == 0 &&
               info.word16 == ReplyU32(fields, ENG_MGMT_LINK_WORD_16_OFFSET) &&
               info.word20 == ReplyU32(fields, ENG_MGMT_LINK_WORD_20_OFFSET) &&
               info.byte24 == fields[ENG_MGMT_LINK_BYTE_24_OFFSET] && info.byte29 == fields[ENG_MGMT_LINK_BYTE_29_OFFSET] &&
               std::strcmp(info.hardwareAddress, text) == 0,
           "a link record that is neither the firmware's whole reply nor zeros");
}

void MgmtHandles(const std::vector<FirmwareExchange>* log) {
    EngMgmtCache cache;
    EngMgmtCacheInit(&cache);
    const uint32_t count = EngMgmtGetHandleCount(&cache);
    Expect(count <= 33, "more than 33 handles");
    if (log && count != 0) {
        const FirmwareExchange* list = LastMgmtExchange(log, ENG_MGMT_LIST_HANDLES);
        Expect(MgmtAnswered(list, EngMgmtHandleListReplyLength(count), ENG_MGMT_HANDLE_LIST_REPLY_SIZE) &&
                   ReplyU32(list->reply, ENG_MGMT_HANDLE_COUNT_OFFSET) == count,
               "a handle count from a reply without every handle it counts");
    }
    std::unique_ptr<uint8_t[]> entries(EngMgmtGetHandleEntries(&cache));
    if (log && entries) {
        const uint32_t listed = EngMgmtGetHandleCount(&cache);  // the list the entries were asked for
        const std::vector<const FirmwareExchange*> replies = MgmtExchanges(*log, ENG_MGMT_GET_HANDLE_ENTRY);
        Expect(replies.size() >= listed, "handle entries without their requests");
        for (uint32_t i = 0; i < listed; ++i) {
            const FirmwareExchange* reply = replies[replies.size() - listed + i];
            Expect(MgmtAnswered(reply, ENG_MGMT_HANDLE_ENTRY_REPLY_MIN_LENGTH, ENG_MGMT_HANDLE_ENTRY_REPLY_SIZE) &&
                       std::memcmp(entries.get() + i * ENG_MGMT_HANDLE_ENTRY_SIZE, reply->reply.data(),
                                   ENG_MGMT_HANDLE_ENTRY_SIZE) == 0,
                   "a handle entry that is not the firmware's whole reply");
        }
    }
    EngMgmtCacheRelease(&cache);
}

void BrandRules(const std::vector<FirmwareExchange>* log) {
    for (uint32_t rule : {ENG_RULE_SUPPORT_A, ENG_RULE_SUPPORT_B, ENG_RULE_AUXILIARY, ENG_RULE_ENABLED}) {
        uint32_t value = 0xA5A5A5A5;
        if (BrandState::ReadCapabilityRule(rule, &value) != ENG_OK || !log || log->empty()) continue;
        const auto& reply = log->back().reply;
        Expect(Whole(reply, ENG_FW_RULE_REPLY_SIZE, ENG_FW_RULE_REPLY_SIZE) &&
                   ReplyByte(reply, ENG_FW_RESULT_OFFSET) == ENG_FW_RESULT_SUCCESS &&
                   ReplyByte(reply, ENG_FW_RULE_VALUE_LENGTH_OFFSET) == ENG_FW_RULE_VALUE_LENGTH &&
                   value == ReplyU32(reply, ENG_FW_RULE_VALUE_OFFSET),
               "a rule value that is not the firmware's whole reply");
    }
}

void BrandItems(const std::vector<FirmwareExchange>* log) {
    // Exactly the destination's width, so that a write beyond it is caught.
    size_t occurrence = 0;
    for (uint32_t width : {ENG_ITEM_BRAND_WIDTH, ENG_ITEM_WORD64_WIDTH, ENG_ITEM_QLX_DOCK_WIDTH}) {
        std::vector<uint8_t> destination(width, 0xA5);
        const EngResult result = BrandState::ReadFirmwareItem(ENG_ITEM_QUALIFIED_FEATURES, destination.data(), width);
        if (!log) continue;
        const auto item = ItemFromLog(*log, ENG_ITEM_QUALIFIED_FEATURES, width, occurrence++);
        Expect((result == ENG_OK) == item.has_value(), "an item read that succeeded without the whole item, or failed with it");
        if (result != ENG_OK) {
            Expect(destination == std::vector<uint8_t>(width, 0xA5), "a failed item read wrote its destination");
            continue;
        }
        // The bytes asked for are the item's; the rest of the destination stays.
        std::vector<uint8_t> expected(width, 0xA5);
        std::copy(item->begin(), item->end(), expected.begin());
        Expect(destination == expected, "an item that is not the firmware's");
    }
}

void BrandReaders(const std::vector<FirmwareExchange>* log) {
    BrandState state;
    FeatureMapRevision revision{};
    state.GetFeatureMapRevision(revision);
    BrandRecord requested{};
    state.ReadRequestedBrand(requested);
    BrandRecord qualified{};
    state.ReadQualifiedBrand(qualified);
    Expect(requested.brandIndex < BrandNames.size() && qualified.brandIndex < BrandNames.size(),
           "brand index outside the brand texts");
    const uint64_t qualifiedFeatures = state.GetQualifiedFeatures();
    const uint64_t policy = state.GetQualifiedFeaturesPolicy();
    if (log)
        ExpectBrandWords(BrandItemsOf(*log), requested.flags, qualified.flags, qualifiedFeatures, policy,
                         uint64_t{revision.major} | uint64_t{revision.minor} << 16 | uint64_t{revision.hotfix} << 32 |
                             uint64_t{revision.build} << 48);
    ExpectManagementReady(state.IsManagementReady(), log);
}

void BrandFeatures(const std::vector<FirmwareExchange>*) {
    BrandState state;
    for (int i = 0; i < static_cast<int>(kOxaFeatureCount); ++i) {
        FeatureStatus status{};
        state.GetFeatureStatus(i, status);
        Expect(status.featureClass < FeatureClassNames.size() && status.presence < PresenceNames.size() &&
                   status.presence < SupportStateNames.size() && status.enabled < EnabledStateNames.size() &&
                   status.active < ActiveStateNames.size(),
               "feature " + std::to_string(i) + " has a state outside its texts");
    }
}

void LedraLog(const std::vector<FirmwareExchange>* log) {
    const bool active = IsLedraLogActive();
    if (log && !log->empty()) {
        const auto& reply = log->back().reply;
        Expect(active == (Whole(reply, ENG_LEDRA_STATE_REPLY_MIN_LENGTH, ENG_LEDRA_STATE_REPLY_SIZE) &&
                          ReplyU32(reply, ENG_LEDRA_STATUS_OFFSET) == ENG_LEDRA_STATUS_SUCCESS &&
                          !(ReplyByte(reply, ENG_LEDRA_FLAGS_OFFSET) & ENG_LEDRA_FLAG_NOT_ACTIVE) &&
                          ReplyU32(reply, ENG_LEDRA_STATE_OFFSET) == ENG_LEDRA_STATE_ACTIVE),
               "a Ledra Log state that is not the firmware's whole reply");
    }
    LedraLogKey key;
    const uint8_t keyBytes[ENG_LEDRA_KEY_SIZE] = {1};
    key.Set(keyBytes, sizeof keyBytes);
    std::vector<uint8_t> record(ENG_LEDRA_RECORD_REPLY_SIZE, 0xA5);
    ReadLedraLogRecord(&key, record.data());
    if (log && !log->empty()) {
        // The reply after a whole status of 0, zero-filled, or all zeros.
        const auto& reply = log->back().reply;
        std::vector<uint8_t> expected(ENG_LEDRA_RECORD_REPLY_SIZE, 0);
        if (Whole(reply, ENG_LEDRA_STATUS_REPLY_MIN_LENGTH, ENG_LEDRA_RECORD_REPLY_SIZE) &&
            ReplyU32(reply, ENG_LEDRA_STATUS_OFFSET) == ENG_LEDRA_STATUS_SUCCESS)
            std::copy(reply.begin(), reply.end(), expected.begin());
        Expect(record == expected, "a Ledra Log record that is neither the firmware's reply nor zeros");
    }
}

struct Operation {
    const char* name;
    void (*run)(const std::vector<FirmwareExchange>* log);
};

// New operations go at the end: a seed's first byte is its operation's index.
constexpr Operation kOperations[] = {
    {"kavo-get-signature", KavoGetSignature},
    {"kavo-get-cert-chain", KavoGetCertChain},
    {"kavo-set-feature-state", KavoSetFeatureState},
    {"kavo-data", KavoData},
    {"oxa-data", OxaData},
    {"eng-kavo-capabilities", KavoCapabilities},
    {"eng-kavo-states", KavoStates},
    {"eng-kavo-platform-id", KavoPlatformId},
    {"eng-kavo-set-state", KavoSetState},
    {"eng-kavo-sign", KavoSign},
    {"eng-kavo-cert-chain", KavoChain},
    {"eng-kavo-feature-data", KavoFeatureData},
    {"eng-mgmt-words", MgmtWords},
    {"eng-mgmt-version-sku", MgmtVersionSku},
    {"eng-mgmt-strings", MgmtStrings},
    {"eng-mgmt-flags", MgmtFlags},
    {"eng-mgmt-link-info", MgmtLinkInfo},
    {"eng-mgmt-handles", MgmtHandles},
    {"brand-rules", BrandRules},
    {"brand-items", BrandItems},
    {"brand-readers", BrandReaders},
    {"brand-features", BrandFeatures},
    {"ledra-log", LedraLog},
};

}  // namespace

void AnswerAllClients(FirmwareAnswer answer, std::vector<FirmwareExchange>& log) {
    auto shared = std::make_shared<FirmwareAnswer>(std::move(answer));
    for (uint32_t index : kAnsweringClients) {
        Sim::Engine().Attach(EngClientGuidTable[index],
                             std::make_shared<Sim::FunctionClient>([shared, index, &log](const std::vector<uint8_t>& request) {
                                 std::vector<uint8_t> reply = (*shared)(index, request);
                                 log.push_back({request, reply});
                                 return reply;
                             }));
    }
}

size_t FirmwareOperationCount() { return sizeof kOperations / sizeof kOperations[0]; }

const char* FirmwareOperationName(size_t index) { return kOperations[index % FirmwareOperationCount()].name; }

void RunFirmwareOperation(size_t index, const std::vector<FirmwareExchange>* log) {
    kOperations[index % FirmwareOperationCount()].run(log);
}

}  // namespace Qel::Fuzz
