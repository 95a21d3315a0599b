#include "fuzz/FirmwareOperations.h"

#include <cstring>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/EngKavo.h"
#include "engine/EngMgmt.h"
#include "engine/EngTransport.h"
#include "framework/IProvider.h"
#include "framework/QelException.h"
#include "fuzz/BrandReplyExpectations.h"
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

void OxaData(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateOxaProvider);
    const std::optional<json> document = ReadData(provider);
    if (!log || !document) return;
    const json& data = document->at("Configuration");
    const json& revision = data.at("FeatureMapTableRevision");
    ExpectBrandWords(data.at("RequestedBrandEntitlements").get<uint32_t>(),
                     data.at("QualifiedBrandEntitlements").get<uint32_t>(), data.at("QualifiedFeatures").get<uint64_t>(),
                     data.at("QualifiedFeaturesPolicy").get<uint64_t>(),
                     revision.at("Major").get<uint64_t>() | revision.at("Minor").get<uint64_t>() << 16 |
                         revision.at("Hotfix").get<uint64_t>() << 32 | revision.at("Build").get<uint64_t>() << 48,
                     *log);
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

void MgmtWords(const std::vector<FirmwareExchange>* log) {
    const bool ready = EngMgmtIsReady();
    if (log) ExpectManagementReady(ready, *log);
    const uint32_t state = EngMgmtGetState();
    const bool screenRelayOn = EngMgmtIsScreenRelayOn();
    const bool qlxDockCapable = EngMgmtIsQlxDockCapable();
    const uint32_t word6B = EngMgmtGetWord6B();
    const bool relayed = EngMgmtRelayValue08To10();
    if (log) ExpectManagementWords(state, screenRelayOn, qlxDockCapable, word6B, relayed, *log);
}

void MgmtVersionSku(const std::vector<FirmwareExchange>* log) {
    std::unique_ptr<char[]> text(EngMgmtGetVersionSkuString());
    if (text) Expect(std::strlen(text.get()) <= ENG_MGMT_VERSION_SKU_MAX_LENGTH, "version text too long");
    if (log) ExpectVersionSku(text.get(), *log);
}

void MgmtStrings(const std::vector<FirmwareExchange>* log) {
    std::unique_ptr<char[]> text56(EngMgmtGetString56());
    std::unique_ptr<char[]> text36(EngMgmtGetString36());
    // Each text comes from a 256-byte field of its reply.
    if (text56) Expect(std::strlen(text56.get()) <= 256, "string 0x56 longer than its field");
    if (text36) Expect(std::strlen(text36.get()) <= 256, "string 0x36 longer than its field");
    if (log) ExpectLengthPrefixedTexts(text56.get(), text36.get(), *log);
}

void MgmtFlags(const std::vector<FirmwareExchange>* log) {
    EngMgmtCache cache;
    EngMgmtCacheInit(&cache);
    const uint8_t byte46 = EngMgmtGetByte46(&cache);
    if (log) ExpectByte46(byte46, *log);
    EngMgmtGetFlags49(&cache);
    if (log) ExpectFlags49(cache, *log);
    EngMgmtAnyFlagSet(&cache);
    EngMgmtCacheReset(&cache);
    EngMgmtAnyFlagSet(&cache);
    if (log) ExpectFlags49(cache, *log);
    EngMgmtCacheRelease(&cache);
}

void MgmtLinkInfo(const std::vector<FirmwareExchange>* log) {
    EngMgmtLinkInfo info;
    std::memset(&info, 0xA5, sizeof info);
    EngMgmtGetLinkInfo(1, &info);
    Expect(std::strlen(info.hardwareAddress) == ENG_MGMT_HARDWARE_ADDRESS_TEXT_SIZE - 1,
           "hardware address text of another length");
    if (log) ExpectLinkInfo(info, *log);
}

void MgmtHandles(const std::vector<FirmwareExchange>* log) {
    EngMgmtCache cache;
    EngMgmtCacheInit(&cache);
    const uint32_t count = EngMgmtGetHandleCount(&cache);
    Expect(count <= 33, "more than 33 handles");
    std::unique_ptr<uint8_t[]> entries(EngMgmtGetHandleEntries(&cache));
    // The list the entries were asked for (loaded again when the first load failed).
    if (log) ExpectHandles(count, entries.get(), EngMgmtGetHandleCount(&cache), *log);
    EngMgmtCacheRelease(&cache);
}

void BrandRules(const std::vector<FirmwareExchange>* log) {
    for (uint32_t rule : {ENG_RULE_SUPPORT_A, ENG_RULE_SUPPORT_B, ENG_RULE_AUXILIARY, ENG_RULE_ENABLED}) {
        uint32_t value = 0xA5A5A5A5;
        const EngResult result = BrandState::ReadCapabilityRule(rule, &value);
        if (log) ExpectRule(result, value, *log);
    }
}

void BrandItems(const std::vector<FirmwareExchange>* log) {
    // Exactly the destination's width, so that a write beyond it is caught.
    size_t occurrence = 0;
    for (uint32_t width : {ENG_ITEM_BRAND_WIDTH, ENG_ITEM_WORD64_WIDTH, ENG_ITEM_QLX_DOCK_WIDTH}) {
        std::vector<uint8_t> destination(width, 0xA5);
        const EngResult result = BrandState::ReadFirmwareItem(ENG_ITEM_QUALIFIED_FEATURES, destination.data(), width);
        if (log) ExpectItemRead(result, destination, 0xA5, ENG_ITEM_QUALIFIED_FEATURES, occurrence++, *log);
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
        ExpectBrandWords(requested.flags, qualified.flags, qualifiedFeatures, policy,
                         uint64_t{revision.major} | uint64_t{revision.minor} << 16 | uint64_t{revision.hotfix} << 32 |
                             uint64_t{revision.build} << 48,
                         *log);
    const bool ready = state.IsManagementReady();
    if (log) ExpectManagementReady(ready, *log);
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
    if (log) ExpectLedraState(active, *log);
    LedraLogKey key;
    const uint8_t keyBytes[ENG_LEDRA_KEY_SIZE] = {1};
    key.Set(keyBytes, sizeof keyBytes);
    std::vector<uint8_t> record(ENG_LEDRA_RECORD_REPLY_SIZE, 0xA5);
    ReadLedraLogRecord(&key, record.data());
    if (log) ExpectLedraRecord(record, *log);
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
