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

// The clients that AnswerAllClients attaches. Each value is also the client's index in
// EngClientGuidTable and is passed on to the answer function.
constexpr uint32_t kAnsweringClients[] = {ENG_CLIENT_MANAGEMENT, ENG_CLIENT_FIRMWARE_INFO,
                                          ENG_CLIENT_FIRMWARE_INFO_ALT, ENG_CLIENT_PLATFORM_ID,
                                          ENG_CLIENT_LEDRA_LOG};

// A provider of one operation over its own host framework, released at the end.
class Provider {
public:
    // The reference taken here is given back in the destructor, so the provider lives exactly as
    // long as this object. Copying is deleted because a copy would release the same reference
    // twice.
    explicit Provider(IProvider* (*factory)(IFramework*, const std::string&))
        : provider_(factory(&framework_, "{}")) {
        provider_->AddRef();
    }
    ~Provider() { provider_->Release(); }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    IProvider* operator->() { return provider_; }

private:
    // Must stay declared before provider_: members are built in this order, and the factory is
    // given this object's address. It is also destroyed after the destructor has released the
    // provider, so the provider never outlives its framework.
    RecordingFramework framework_;
    IProvider* provider_;
};

// The last platform-id request of `command` and its reply; null when the
// caller does not know the exchanges or the request never reached the client.
const FirmwareExchange* FindKavoExchange(const std::vector<FirmwareExchange>* log, uint8_t command) {
    if (!log) return nullptr;
    const FirmwareExchange* found = nullptr;
    // The loop does not stop at the first match, so a command that was sent several times yields
    // its last exchange, the one whose reply the published values should come from.
    for (const auto& exchange : *log) {
        // The log mixes the requests of all clients. The size is tested first, which singles out
        // requests of the platform-id layout and keeps the command offset inside the vector.
        if (exchange.request.size() == ENG_KAVO_REQUEST_SIZE &&
            exchange.request[ENG_KAVO_REQ_COMMAND_OFFSET] == command)
            found = &exchange;
    }
    return found;
}

// Every platform-id request of `command` with its reply, in order.
std::vector<const FirmwareExchange*> FindKavoExchanges(const std::vector<FirmwareExchange>* log, uint8_t command) {
    std::vector<const FirmwareExchange*> found;
    if (!log) return found;
    for (const auto& exchange : *log) {
        if (exchange.request.size() == ENG_KAVO_REQUEST_SIZE &&
            exchange.request[ENG_KAVO_REQ_COMMAND_OFFSET] == command)
            found.push_back(&exchange);
    }
    return found;
}

// The one exchange that an engine-link call makes, picked from the log as it
// grows: construct it just before the call and read it just after.
class CallExchange {
public:
    explicit CallExchange(const std::vector<FirmwareExchange>* log) : log_(log), mark_(log ? log->size() : 0) {}
    // Whether the caller knows the exchanges at all.
    bool Known() const { return log_ != nullptr; }
    // The exchange made since construction; null if the request reached no
    // client. Valid until the log grows again.
    const FirmwareExchange* Get() const { return log_ && log_->size() > mark_ ? &(*log_)[mark_] : nullptr; }

private:
    const std::vector<FirmwareExchange>* log_;
    size_t mark_;
};

std::string SliceBase64(const std::vector<uint8_t>& reply, size_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = ReplyU8(reply, offset + i);
    return Base64Encode(bytes.data(), static_cast<uint32_t>(length));
}

// Whether a platform-id reply is a successful answer that carries every byte
// of the field of `width` bytes at `offset`: it fits the reply buffer, its
// status word arrived and is 0, and the whole field arrived. Nothing the
// engine link answers may rest on a field of a reply for which this is false.
bool Carries(const FirmwareExchange* exchange, size_t offset, size_t width) {
    if (!exchange) return false;
    const auto& reply = exchange->reply;
    return reply.size() <= ENG_KAVO_REPLY_SIZE && reply.size() >= ENG_KAVO_REPLY_STATUS_OFFSET + sizeof(uint32_t) &&
           ReplyU32(reply, ENG_KAVO_REPLY_STATUS_OFFSET) == ENG_KAVO_STATUS_SUCCESS && reply.size() >= offset + width;
}

bool CarriesStatus(const FirmwareExchange* exchange) {
    return Carries(exchange, ENG_KAVO_REPLY_STATUS_OFFSET, sizeof(uint32_t));
}

bool CarriesByte(const FirmwareExchange* exchange) { return Carries(exchange, ENG_KAVO_REPLY_BYTE_OFFSET, 1); }

bool CarriesSignature(const FirmwareExchange* exchange) {
    return Carries(exchange, ENG_KAVO_REPLY_SIGN_LEAD_OFFSET, sizeof(uint32_t)) &&
           Carries(exchange, ENG_KAVO_REPLY_SIGNATURE_OFFSET, ENG_KAVO_SIGNATURE_SIZE);
}

// The four lengths and every certificate byte they announce.
bool CarriesChain(const FirmwareExchange* exchange) {
    if (!Carries(exchange, ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET, ENG_KAVO_CERT_COUNT * sizeof(uint16_t))) return false;
    size_t total = 0;
    for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i)
        total += ReplyU16(exchange->reply, ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i);
    return Carries(exchange, ENG_KAVO_REPLY_CERT_DATA_OFFSET, total);
}

// The platform-id record that a platform-id reply must give: the id when
// the reply carries all 64 bytes of it, else all zero.
EngKavoPlatformId ExpectedPlatformId(const FirmwareExchange* exchange) {
    EngKavoPlatformId id;
    std::memset(&id, 0, sizeof id);
    if (!Carries(exchange, ENG_KAVO_REPLY_PLATFORM_ID_OFFSET, ENG_KAVO_PLATFORM_ID_SIZE)) return id;
    for (size_t i = 0; i < ENG_KAVO_PLATFORM_ID_SIZE; ++i)
        id.platformId[i] = ReplyU8(exchange->reply, ENG_KAVO_REPLY_PLATFORM_ID_OFFSET + i);
    std::memcpy(id.oemId, id.platformId, sizeof id.oemId);
    std::memcpy(id.vyrnId, id.platformId + ENG_KAVO_PLATFORM_ID_HALF_SIZE, sizeof id.vyrnId);
    id.hwGen = static_cast<uint16_t>(id.platformId[ENG_KAVO_PLATFORM_ID_HWGEN_OFFSET] |
                                     (id.platformId[ENG_KAVO_PLATFORM_ID_HWGEN_OFFSET + 1] << 8));
    id.oemVendorId = static_cast<uint16_t>(id.platformId[ENG_KAVO_PLATFORM_ID_VENDOR_OFFSET] |
                                           (id.platformId[ENG_KAVO_PLATFORM_ID_VENDOR_OFFSET + 1] << 8));
    return id;
}

// A provider command answers success exactly when its reply carries what the
// command reads; the request always reaches the client in these runs.
void ExpectSuccessIff(bool success, bool carried, const char* command, const FirmwareExchange* exchange) {
    const std::string length = exchange ? std::to_string(exchange->reply.size()) + " bytes" : "no reply";
    Expect(!success || carried, std::string(command) + " answered success for a reply of " + length +
                                    " that does not carry what the command reads");
    Expect(success || !carried, std::string(command) + " failed for a whole reply of " + length);
}

void KavoGetSignature(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const json result = json::parse(provider->ExecuteCommand("", R"({"GetSignature":{"DataToSign":"AAECAwQFBgcICQoLDA0ODw=="}})"));
    const json& answer = result.at("Configuration").at("GetSignature");
    const bool success = answer.at("success").get<bool>();
    if (!log) return;
    const FirmwareExchange* exchange = FindKavoExchange(log, ENG_KAVO_SIGN_DATA);
    ExpectSuccessIff(success, CarriesSignature(exchange), "GetSignature", exchange);
    if (!success) return;
    Expect(answer.at("Signature") == SliceBase64(exchange->reply, ENG_KAVO_REPLY_SIGNATURE_OFFSET, ENG_KAVO_SIGNATURE_SIZE),
           "GetSignature published another signature than the firmware's");
}

void KavoGetCertChain(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const json result = json::parse(provider->ExecuteCommand("", R"({"GetCertChain":null})"));
    const json& answer = result.at("Configuration").at("GetCertChain");
    const bool success = answer.at("success").get<bool>();
    if (!log) return;
    const FirmwareExchange* exchange = FindKavoExchange(log, ENG_KAVO_GET_CERT_CHAIN);
    ExpectSuccessIff(success, CarriesChain(exchange), "GetCertChain", exchange);
    if (!success) return;
    const auto& reply = exchange->reply;
    size_t offset = ENG_KAVO_REPLY_CERT_DATA_OFFSET;
    const json& certificates = answer.at("CertChain");
    for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i) {
        const size_t length = ReplyU16(reply, ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i);
        Expect(certificates.at(i) == SliceBase64(reply, offset, length),
               "GetCertChain published another certificate than the firmware's");
        offset += length;
    }
}

void KavoSetFeatureState(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const json result = json::parse(provider->ExecuteCommand("", R"({"SetFeatureState":{"State":true}})"));
    const bool success = result.at("Configuration").at("SetFeatureState").at("success").get<bool>();
    if (!log) return;
    const FirmwareExchange* exchange = FindKavoExchange(log, ENG_KAVO_SET_FEATURE_STATE);
    ExpectSuccessIff(success, CarriesStatus(exchange), "SetFeatureState", exchange);
}

// A data read. Firmware values outside the DATA schema (a refurbish counter
// above 5) make the read fail with the framework's JsonException, which is
// the documented answer; null then.
std::optional<json> ReadData(Provider& provider) {
    try {
        const std::string text = provider->GetData("");
        // json::accept tests the text without throwing, so bad JSON is reported with this message
        // and not as a parse error from the next line.
        Expect(json::accept(text), "the data is no JSON");
        return json::parse(text);
    } catch (const JsonException& error) {
        // Only JsonException is taken as an answer. Any other exception leaves the function and
        // counts as unexpected.
        ExpectOwnCode(error);
        return std::nullopt;
    }
}

void KavoData(const std::vector<FirmwareExchange>* log) {
    Provider provider(CreateKavoProvider);
    const std::optional<json> document = ReadData(provider);
    if (!log || !document) return;
    // Every member is the firmware's value when the reply of its command
    // carried it whole, and the failure default otherwise: never a value
    // made of the bytes that arrived and zeros.
    const json& data = document->at("Configuration");
    const EngKavoPlatformId id = ExpectedPlatformId(FindKavoExchange(log, ENG_KAVO_GET_PLATFORM_ID));
    Expect(data.at("KAVO") == HexEncode(id.platformId, sizeof id.platformId) &&
               data.at("OEMPlatformID") == HexEncode(id.oemId, sizeof id.oemId) &&
               data.at("VYRNPlatformID") == HexEncode(id.vyrnId, sizeof id.vyrnId) &&
               data.at("HWGen") == id.hwGen && data.at("OEMID") == id.oemVendorId,
           "the published platform id is not the firmware's nor the all-zero record");
    // The capability byte of the first ask that carried it (a second ask
    // follows only a failed first one).
    uint8_t capabilities = 0;
    const std::vector<const FirmwareExchange*> asks = FindKavoExchanges(log, ENG_KAVO_GET_CAPABILITIES);
    const bool firstCarried = !asks.empty() && CarriesByte(asks[0]);
    for (const FirmwareExchange* ask : asks)
        if (CarriesByte(ask)) {
            capabilities = ask->reply[ENG_KAVO_REPLY_BYTE_OFFSET];
            break;
        }
    Expect(data.at("FeatureSupported") == (firstCarried && (capabilities & ENG_KAVO_CAP_FEATURE_SUPPORTED) != 0),
           "the published feature support is not the firmware's");
    Expect(data.at("AttestationSupported") == ((capabilities & ENG_KAVO_CAP_ATTESTATION_SUPPORTED) != 0),
           "the published attestation support is not the firmware's");
    const FirmwareExchange* counter = FindKavoExchange(log, ENG_KAVO_GET_REFURBISH_COUNTER);
    Expect(data.at("RefurbishCounter") == (CarriesByte(counter) ? counter->reply[ENG_KAVO_REPLY_BYTE_OFFSET] : 0),
           "the published refurbish counter is not the firmware's");
    const struct {
        const char* member;
        uint8_t command;
    } states[] = {{"FeatureState", ENG_KAVO_GET_FEATURE_STATE},
                  {"FeatureOSControlState", ENG_KAVO_GET_OS_CONTROL_STATE}};
    for (const auto& [member, command] : states) {
        const FirmwareExchange* state = FindKavoExchange(log, command);
        Expect(data.at(member) == (CarriesByte(state) && state->reply[ENG_KAVO_REPLY_BYTE_OFFSET] != 0),
               std::string("the published ") + member + " is not the firmware's");
    }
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

// One capability operation on `caps`: while nothing is cached it asks once,
// and caches the byte only from a reply that carried it; with a cached byte
// it sends nothing and changes nothing.
void CapabilityStep(const std::vector<FirmwareExchange>* log, EngKavoCaps& caps, const char* name,
                    bool (*operation)(EngKavoCaps*), bool (*answerFromCache)(const EngKavoCaps&)) {
    const EngKavoCaps before = caps;
    const CallExchange call(log);
    const bool answer = operation(&caps);
    Expect(answer == answerFromCache(caps), std::string(name) + " answered otherwise than its cache");
    if (!call.Known()) return;
    const FirmwareExchange* exchange = call.Get();
    if (before.capsValid) {
        Expect(!exchange && caps.capsValid == 1 && caps.capabilities == before.capabilities,
               std::string(name) + " asked again or changed a cached capability byte");
    } else if (CarriesByte(exchange)) {
        Expect(caps.capsValid == 1 && caps.capabilities == exchange->reply[ENG_KAVO_REPLY_BYTE_OFFSET],
               std::string(name) + " cached another capability byte than the firmware's");
    } else {
        Expect(caps.capsValid == 0 && caps.capabilities == before.capabilities,
               std::string(name) + " cached a capability byte from a reply without it");
    }
}

void KavoCapabilities(const std::vector<FirmwareExchange>* log) {
    auto supported = [](const EngKavoCaps& c) { return (c.capabilities & ENG_KAVO_CAP_FEATURE_SUPPORTED) != 0; };
    auto attestation = [](const EngKavoCaps& c) { return (c.capabilities & ENG_KAVO_CAP_ATTESTATION_SUPPORTED) != 0; };
    auto loaded = [](const EngKavoCaps& c) { return c.capsValid != 0; };
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    CapabilityStep(log, caps, "EngKavoIsSupported", EngKavoIsSupported, supported);
    CapabilityStep(log, caps, "EngKavoLoadCaps", EngKavoLoadCaps, loaded);
    CapabilityStep(log, caps, "EngKavoIsAttestationSupported", EngKavoIsAttestationSupported, attestation);
    EngKavoCapsReset(&caps);
    CapabilityStep(log, caps, "EngKavoIsAttestationSupported", EngKavoIsAttestationSupported, attestation);
    EngKavoCapsRelease(&caps);
}

void KavoStates(const std::vector<FirmwareExchange>* log) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    const struct {
        const char* name;
        bool (*operation)(EngKavoCaps*);
    } flags[] = {{"EngKavoGetFeatureState", EngKavoGetFeatureState},
                 {"EngKavoGetOsControlState", EngKavoGetOsControlState}};
    for (const auto& [name, operation] : flags) {
        const CallExchange call(log);
        const bool state = operation(&caps);
        const FirmwareExchange* exchange = call.Get();
        if (call.Known())
            Expect(state == (CarriesByte(exchange) && exchange->reply[ENG_KAVO_REPLY_BYTE_OFFSET] != 0),
                   std::string(name) + " answered otherwise than the firmware's byte");
    }
    const CallExchange call(log);
    const uint8_t counter = EngKavoGetRefurbishCounter(&caps);
    const FirmwareExchange* exchange = call.Get();
    if (call.Known())
        Expect(counter == (CarriesByte(exchange) ? exchange->reply[ENG_KAVO_REPLY_BYTE_OFFSET] : 0),
               "EngKavoGetRefurbishCounter answered otherwise than the firmware's byte");
    EngKavoCapsRelease(&caps);
}

void KavoPlatformId(const std::vector<FirmwareExchange>* log) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EngKavoPlatformId id;
    std::memset(&id, 0xA5, sizeof id);
    const CallExchange call(log);
    EngKavoGetPlatformId(&caps, &id);
    Expect(std::memcmp(id.oemId, id.platformId, sizeof id.oemId) == 0 &&
               std::memcmp(id.vyrnId, id.platformId + ENG_KAVO_PLATFORM_ID_HALF_SIZE, sizeof id.vyrnId) == 0,
           "the platform id's halves differ from the id");
    if (call.Known()) {
        const EngKavoPlatformId expected = ExpectedPlatformId(call.Get());
        Expect(std::memcmp(id.platformId, expected.platformId, sizeof id.platformId) == 0 &&
                   id.hwGen == expected.hwGen && id.oemVendorId == expected.oemVendorId,
               "the platform id record is neither the firmware's id nor all zero");
    }
    EngKavoCapsRelease(&caps);
}

void KavoSetState(const std::vector<FirmwareExchange>* log) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    for (uint8_t state : {1, 0}) {
        const CallExchange call(log);
        const bool accepted = EngKavoSetFeatureState(&caps, state);
        if (call.Known())
            ExpectSuccessIff(accepted, CarriesStatus(call.Get()), "EngKavoSetFeatureState", call.Get());
    }
    EngKavoCapsRelease(&caps);
}

void KavoSign(const std::vector<FirmwareExchange>* log) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    const uint8_t data[ENG_KAVO_SIGN_MAX_DATA] = {1, 2, 3};
    for (uint32_t length : {uint32_t{3}, uint32_t{sizeof data}}) {
        const CallExchange call(log);
        std::unique_ptr<EngKavoSignature> signature(EngKavoSignData(&caps, data, length));
        if (!call.Known()) continue;
        const FirmwareExchange* exchange = call.Get();
        ExpectSuccessIff(signature != nullptr, CarriesSignature(exchange), "EngKavoSignData", exchange);
        if (signature)
            Expect(signature->leadWord == ReplyU32(exchange->reply, ENG_KAVO_REPLY_SIGN_LEAD_OFFSET) &&
                       std::memcmp(signature->signature, exchange->reply.data() + ENG_KAVO_REPLY_SIGNATURE_OFFSET,
                                   ENG_KAVO_SIGNATURE_SIZE) == 0,
                   "EngKavoSignData handed on another signature than the firmware's");
    }
    EngKavoCapsRelease(&caps);
}

void KavoChain(const std::vector<FirmwareExchange>* log) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    const CallExchange call(log);
    std::unique_ptr<EngKavoCertChain> chain(EngKavoGetCertChain(&caps));
    if (call.Known()) {
        const FirmwareExchange* exchange = call.Get();
        ExpectSuccessIff(chain != nullptr, CarriesChain(exchange), "EngKavoGetCertChain", exchange);
        if (chain) {
            size_t total = 0;
            for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i) {
                Expect(chain->certLengths[i] == ReplyU16(exchange->reply, ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i),
                       "EngKavoGetCertChain handed on other certificate lengths than the firmware's");
                total += chain->certLengths[i];
            }
            Expect(std::memcmp(chain->certData, exchange->reply.data() + ENG_KAVO_REPLY_CERT_DATA_OFFSET, total) == 0,
                   "EngKavoGetCertChain handed on other certificates than the firmware's");
        }
    }
    EngKavoCapsRelease(&caps);
}

void KavoFeatureData(const std::vector<FirmwareExchange>* log) {
    std::vector<uint8_t> reply(ENG_KAVO_REPLY_SIZE, 0xA5);
    const CallExchange call(log);
    const bool succeeded = EngKavoGetFeatureData(ENG_KAVO_GET_PLATFORM_ID, reply.data());
    if (!call.Known()) return;
    const FirmwareExchange* exchange = call.Get();
    ExpectSuccessIff(succeeded, Carries(exchange, ENG_KAVO_REPLY_PLATFORM_ID_OFFSET, ENG_KAVO_PLATFORM_ID_SIZE),
                     "EngKavoGetFeatureData", exchange);
    if (succeeded) {
        std::vector<uint8_t> expected = exchange->reply;
        expected.resize(ENG_KAVO_REPLY_SIZE, 0);
        Expect(reply == expected, "EngKavoGetFeatureData's buffer is not the reply followed by zeros");
    }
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
        // Each value is used as an index into a table of texts. presence is checked against two
        // tables because it selects from both, and the shorter one sets the limit.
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

// All operations share one signature so that they fit in one table; those that compare nothing
// leave the log unnamed.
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
    // The clients share one answer function instead of a copy each, so state it keeps, such as a
    // position in the input, advances across all of them in the order of the requests.
    auto shared = std::make_shared<FirmwareAnswer>(std::move(answer));
    for (uint32_t index : kAnsweringClients) {
        // The callback keeps a reference to the caller's log, which must therefore outlive the
        // attached clients. The answer function is held by shared_ptr and needs no such care.
        Sim::Engine().Attach(EngClientGuidTable[index],
                             std::make_shared<Sim::FunctionClient>([shared, index, &log](const std::vector<uint8_t>& request) {
                                 std::vector<uint8_t> reply = (*shared)(index, request);
                                 // Logged before it is returned, in its original length, so the
                                 // checks can tell a short or overlong reply from what the engine
                                 // link made of it.
                                 log.push_back({request, reply});
                                 return reply;
                             }));
    }
}

size_t FirmwareOperationCount() { return sizeof kOperations / sizeof kOperations[0]; }

// The index wraps round, so any value names an operation: with the 23 entries of the table, 25
// gives entry 2, "kavo-set-feature-state".
const char* FirmwareOperationName(size_t index) { return kOperations[index % FirmwareOperationCount()].name; }

// Wraps the index in the same way as FirmwareOperationName, so the name and the operation run
// always agree. The log may be null; the operation then runs without comparing its results to the
// exchanges.
void RunFirmwareOperation(size_t index, const std::vector<FirmwareExchange>* log) {
    kOperations[index % FirmwareOperationCount()].run(log);
}

}  // namespace Qel::Fuzz
