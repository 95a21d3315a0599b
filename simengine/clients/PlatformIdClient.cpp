// The simulated firmware's platform-id client.
//
// It answers the platform-id commands from the "platformId" section of the
// platform profile: capabilities, feature state (which the set command
// changes, so the next read shows it), OS control state, the 64-byte platform
// id and the refurbish counter. Signing and the certificate chain are real:
// the simulated firmware holds an ECDSA P-384 key, signs SHA-384 of the
// caller's bytes and answers the 96-byte r||s signature, and its chain of four
// DER certificates (root, two intermediates, leaf) ends in a certificate for
// that key.
//
// The key and the chain are a function of the profile's identity seed
// (PlatformIdIdentity), so every process on the same profile hands out the
// same chain; neither is a secret of any product.
//
// Profile section (every member optional, defaults in DefaultSection()):
//   capabilities        0..255: bit 0 feature supported, bit 1 attestation
//   featureState        boolean
//   osControlState      boolean; while false, the set command is refused
//   platformId          128 hexadecimal digits: the OEM half, then the VYRN
//                       half; bytes 60-61 hardware generation, 62-63 OEM
//                       vendor number (little-endian)
//   refurbishCounter    0..255
//   identitySeed        a text of 1 to 256 bytes from which the key and the
//                       chain are made (simulator only, not a secret); by
//                       default the platform id in lower-case hexadecimal,
//                       so each platform id has its own identity
//   certificateLengths  four lengths 0..65535 to answer in place of the real
//                       ones (the certificate area still holds the chain and
//                       is then sent whole, zero-filled after it)
//   failures            [{command, status, replyLength, skip, count}]: the
//                       client misanswers commands of that code, after
//                       letting `skip` (default 0) pass, for `count`
//                       (default 1; 0 = every one from then on) asks:
//                       without `replyLength` it answers the status word
//                       `status` (non-zero, default 1) alone; with
//                       `replyLength` (0..4096) it answers its normal reply
//                       cut to that many bytes (padded with zeros if
//                       longer), its status word replaced only if the entry
//                       gives `status`, e.g.
//                       {"command": 16, "replyLength": 8, "count": 0}
//                       Every command's reply can be cut so; its normal
//                       length is the one the engine link requires:
//                       9 bytes for capabilities (0), feature state (1),
//                       OS control state (3) and refurbish counter (6);
//                       76 for the platform id (5); 8 for set feature
//                       state (2, also when refused); 108 for sign data
//                       (16); 16 plus the four certificate lengths for the
//                       certificate chain (17), 3216 with
//                       `certificateLengths`. A refused request (bad size or
//                       payload, unknown command) is 8 bytes.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngKavoWire.h"
#include "engine/EngTransport.h"
#include "platform/TextEncoding.h"
#include "simengine/SimEngine.h"
#include "simengine/SimFirmwareClient.h"
#include "simengine/SimProfileFields.h"
#include "simengine/clients/PlatformIdIdentity.h"

namespace Sim {
namespace {

constexpr char kSection[] = "platformId";

// Statuses of refused requests.
constexpr uint32_t kStatusBadRequest = 1;      // wrong size, payload length or payload
constexpr uint32_t kStatusUnknownCommand = 2;  // no such command code
constexpr uint32_t kStatusNotUnderOsControl = 3;  // set state while the OS may not switch

// ---------------------------------------------------------------------------
// The profile section.

// The largest message the client takes and answers (its connect answer).
constexpr uint32_t kMaxMessageLength = 4096;

struct Failure {
    uint8_t command = 0;
    std::optional<uint32_t> status;       // the status word to answer
    std::optional<uint32_t> replyLength;  // the normal reply cut to this length
    uint32_t skip = 0;
    uint32_t count = 1;
    uint32_t seen = 0;  // matching asks so far
};

// How the injected failures bend the answer to one ask.
struct Misanswer {
    std::optional<uint32_t> status;
    std::optional<uint32_t> replyLength;
};

struct Settings {
    uint8_t capabilities = 0;
    bool featureState = false;
    bool osControlState = false;
    std::array<uint8_t, ENG_KAVO_PLATFORM_ID_SIZE> platformId{};
    uint8_t refurbishCounter = 0;
    std::string identitySeed;
    std::optional<std::array<uint16_t, ENG_KAVO_CERT_COUNT>> certificateLengths;
    std::vector<Failure> failures;
};

std::array<uint8_t, ENG_KAVO_PLATFORM_ID_SIZE> PlatformIdField(const nlohmann::json& value,
                                                               const std::string& path) {
    std::array<uint8_t, ENG_KAVO_PLATFORM_ID_SIZE> id{};
    const std::string why = "expected " + std::to_string(2 * ENG_KAVO_PLATFORM_ID_SIZE) +
                            " hexadecimal digits";
    if (!value.is_string()) RefuseField(path, why);
    const std::string& text = value.get_ref<const std::string&>();
    uint32_t size = static_cast<uint32_t>(id.size());
    if (text.size() != 2 * id.size() ||
        !PlatStringToBinary(text.c_str(), static_cast<uint32_t>(text.size()), PLAT_STRING_HEX,
                            id.data(), &size, nullptr, nullptr) ||
        size != id.size())
        RefuseField(path, why);
    return id;
}

constexpr size_t kIdentitySeedMaxLength = 256;

// The platform id as lower-case hexadecimal text.
std::string HexText(const std::array<uint8_t, ENG_KAVO_PLATFORM_ID_SIZE>& bytes) {
    char text[2 * ENG_KAVO_PLATFORM_ID_SIZE + 1] = {};
    uint32_t size = sizeof text;
    if (!PlatBinaryToString(bytes.data(), static_cast<uint32_t>(bytes.size()),
                            PLAT_STRING_HEXRAW | PLAT_STRING_NOCRLF, text, &size)) {
        std::fprintf(stderr, "simulated platform-id client: cannot write the platform id as text\n");
        std::abort();
    }
    return std::string(text, size);
}

Settings ParseSection(const nlohmann::json& section) {
    ProfileFields f(section, kSection);
    Settings s;
    s.capabilities = static_cast<uint8_t>(f.Unsigned("capabilities", 0xFF, s.capabilities));
    s.featureState = f.Bool("featureState", s.featureState);
    s.osControlState = f.Bool("osControlState", s.osControlState);
    if (const nlohmann::json* id = f.Member("platformId"))
        s.platformId = PlatformIdField(*id, f.Path("platformId"));
    s.refurbishCounter =
        static_cast<uint8_t>(f.Unsigned("refurbishCounter", 0xFF, s.refurbishCounter));
    if (f.Member("identitySeed")) {
        s.identitySeed = f.Text("identitySeed", kIdentitySeedMaxLength);
        if (s.identitySeed.empty()) RefuseField(f.Path("identitySeed"), "expected a non-empty text");
    } else {
        s.identitySeed = HexText(s.platformId);
    }
    if (f.Member("certificateLengths")) {
        const std::vector<uint64_t> lengths =
            f.Integers("certificateLengths", ENG_KAVO_CERT_COUNT, ENG_KAVO_CERT_COUNT, 0xFFFF);
        std::array<uint16_t, ENG_KAVO_CERT_COUNT> certificateLengths{};
        for (size_t i = 0; i < certificateLengths.size(); ++i)
            certificateLengths[i] = static_cast<uint16_t>(lengths[i]);
        s.certificateLengths = certificateLengths;
    }
    if (const nlohmann::json* failures = f.Member("failures")) {
        ForEachProfileEntry(*failures, f.Path("failures"), [&](ProfileFields& entry, size_t) {
            Failure failure;
            failure.command = static_cast<uint8_t>(entry.Required("command", 0xFF));
            if (entry.Member("replyLength"))
                failure.replyLength =
                    static_cast<uint32_t>(entry.Required("replyLength", kMaxMessageLength));
            if (entry.Member("status") || !failure.replyLength) {
                failure.status = static_cast<uint32_t>(entry.Unsigned("status", UINT32_MAX, 1));
                if (*failure.status == ENG_KAVO_STATUS_SUCCESS)
                    RefuseField(entry.Path("status"), "expected a non-zero status");
            }
            failure.skip = static_cast<uint32_t>(entry.Unsigned("skip", UINT32_MAX, failure.skip));
            failure.count = static_cast<uint32_t>(entry.Unsigned("count", UINT32_MAX, failure.count));
            s.failures.push_back(failure);
        });
    }
    f.Done();
    return s;
}

// ---------------------------------------------------------------------------
// The client.

class PlatformIdClient : public FirmwareClient {
public:
    explicit PlatformIdClient(Settings settings) : settings_(std::move(settings)) {}

    std::vector<uint8_t> HandleRequest(const std::vector<uint8_t>& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (request.size() != ENG_KAVO_REQUEST_SIZE || request[0] != 0) return Status(kStatusBadRequest);
        const uint8_t* message = request.data();
        const uint8_t command = message[ENG_KAVO_REQ_COMMAND_OFFSET];
        const uint16_t payloadLength = EngWireReadU16(message, ENG_KAVO_REQ_PAYLOAD_LENGTH_OFFSET);
        const Misanswer misanswer = Injected(command);
        if (misanswer.status && !misanswer.replyLength) return Status(*misanswer.status);
        std::vector<uint8_t> reply = Answer(command, message, payloadLength);
        if (misanswer.replyLength) {
            if (misanswer.status)
                EngWireWriteU32(reply.data(), ENG_KAVO_REPLY_STATUS_OFFSET, *misanswer.status);
            reply.resize(*misanswer.replyLength, 0);
        }
        return reply;
    }

private:
    std::vector<uint8_t> Answer(uint8_t command, const uint8_t* message, uint16_t payloadLength) {
        switch (command) {
            case ENG_KAVO_GET_CAPABILITIES:
                return ReadByte(message, payloadLength, settings_.capabilities);
            case ENG_KAVO_GET_FEATURE_STATE:
                return ReadByte(message, payloadLength, settings_.featureState ? 1 : 0);
            case ENG_KAVO_GET_OS_CONTROL_STATE:
                return ReadByte(message, payloadLength, settings_.osControlState ? 1 : 0);
            case ENG_KAVO_GET_REFURBISH_COUNTER:
                return ReadByte(message, payloadLength, settings_.refurbishCounter);
            case ENG_KAVO_GET_PLATFORM_ID:
                return GetPlatformId(message, payloadLength);
            case ENG_KAVO_SET_FEATURE_STATE:
                return SetFeatureState(message, payloadLength);
            case ENG_KAVO_SIGN_DATA:
                return SignData(message, payloadLength);
            case ENG_KAVO_GET_CERT_CHAIN:
                return GetCertChain(message, payloadLength);
            default:
                return Status(kStatusUnknownCommand);
        }
    }

    // A reply of `length` bytes (by default the status word alone) with
    // that status and zeros after it.
    static std::vector<uint8_t> Status(uint32_t status, size_t length = ENG_KAVO_STATUS_REPLY_LENGTH) {
        std::vector<uint8_t> reply(length, 0);
        EngWireWriteU32(reply.data(), ENG_KAVO_REPLY_STATUS_OFFSET, status);
        return reply;
    }

    // True if the payload has the command's length and every byte of the
    // payload area from `usedEnd` on is 0.
    static bool PayloadIs(const uint8_t* message, uint16_t payloadLength, uint16_t expected,
                          size_t usedEnd) {
        static const uint8_t kZeros[ENG_KAVO_REQUEST_SIZE] = {};
        return payloadLength == expected && usedEnd <= ENG_KAVO_REQUEST_SIZE &&
               std::memcmp(message + usedEnd, kZeros, ENG_KAVO_REQUEST_SIZE - usedEnd) == 0;
    }

    // Every failure entry counts the asks of its command; the later of two
    // entries that hit the same ask wins for what it gives.
    Misanswer Injected(uint8_t command) {
        Misanswer misanswer;
        for (Failure& f : settings_.failures) {
            if (f.command != command) continue;
            uint32_t ask = f.seen++;
            if (ask < f.skip || (f.count != 0 && ask - f.skip >= f.count)) continue;
            if (f.status) misanswer.status = f.status;
            if (f.replyLength) misanswer.replyLength = f.replyLength;
        }
        return misanswer;
    }

    std::vector<uint8_t> ReadByte(const uint8_t* message, uint16_t payloadLength, uint8_t value) {
        if (!PayloadIs(message, payloadLength, ENG_KAVO_READ_PAYLOAD_LENGTH, ENG_KAVO_REQ_PAYLOAD_OFFSET))
            return Status(kStatusBadRequest);
        std::vector<uint8_t> reply = Status(ENG_KAVO_STATUS_SUCCESS, ENG_KAVO_READ_BYTE_REPLY_LENGTH);
        reply[ENG_KAVO_REPLY_BYTE_OFFSET] = value;
        return reply;
    }

    std::vector<uint8_t> GetPlatformId(const uint8_t* message, uint16_t payloadLength) {
        if (!PayloadIs(message, payloadLength, ENG_KAVO_READ_PAYLOAD_LENGTH, ENG_KAVO_REQ_PAYLOAD_OFFSET))
            return Status(kStatusBadRequest);
        std::vector<uint8_t> reply = Status(ENG_KAVO_STATUS_SUCCESS, ENG_KAVO_PLATFORM_ID_REPLY_LENGTH);
        std::memcpy(reply.data() + ENG_KAVO_REPLY_PLATFORM_ID_OFFSET, settings_.platformId.data(),
                    ENG_KAVO_PLATFORM_ID_SIZE);
        return reply;
    }

    std::vector<uint8_t> SetFeatureState(const uint8_t* message, uint16_t payloadLength) {
        const uint8_t state = message[ENG_KAVO_REQ_STATE_OFFSET];
        if (!PayloadIs(message, payloadLength, ENG_KAVO_SET_STATE_PAYLOAD_LENGTH,
                       ENG_KAVO_REQ_STATE_OFFSET + 1) ||
            state > 1)
            return Status(kStatusBadRequest);
        if (!settings_.osControlState) return Status(kStatusNotUnderOsControl);
        settings_.featureState = state == 1;
        return Status(ENG_KAVO_STATUS_SUCCESS, ENG_KAVO_SET_STATE_REPLY_LENGTH);
    }

    std::vector<uint8_t> SignData(const uint8_t* message, uint16_t payloadLength) {
        const uint32_t selector = EngWireReadU32(message, ENG_KAVO_REQ_SIGN_SELECTOR_OFFSET);
        const uint32_t length = EngWireReadU32(message, ENG_KAVO_REQ_SIGN_LENGTH_OFFSET);
        if (selector != ENG_KAVO_SIGN_SELECTOR || length == 0 || length > ENG_KAVO_SIGN_MAX_DATA ||
            !PayloadIs(message, payloadLength, ENG_KAVO_SIGN_PAYLOAD_LENGTH,
                       ENG_KAVO_REQ_SIGN_DATA_OFFSET + length))
            return Status(kStatusBadRequest);
        const auto signature =
            Identity().Sign(message + ENG_KAVO_REQ_SIGN_DATA_OFFSET, length);
        std::vector<uint8_t> reply = Status(ENG_KAVO_STATUS_SUCCESS, ENG_KAVO_SIGN_REPLY_LENGTH);
        EngWireWriteU32(reply.data(), ENG_KAVO_REPLY_SIGN_LEAD_OFFSET,
                        static_cast<uint32_t>(ENG_KAVO_SIGNATURE_SIZE));
        std::memcpy(reply.data() + ENG_KAVO_REPLY_SIGNATURE_OFFSET, signature.data(),
                    signature.size());
        return reply;
    }

    // The real certificates one after the other, cut at the area's end; the
    // length fields are the real lengths unless the profile gives its own,
    // and then the whole area is sent (the chain, then zeros), so that the
    // lengths given are answered with the bytes they announce.
    std::vector<uint8_t> GetCertChain(const uint8_t* message, uint16_t payloadLength) {
        const uint32_t selector = EngWireReadU32(message, ENG_KAVO_REQ_CHAIN_SELECTOR_OFFSET);
        if (selector != ENG_KAVO_CHAIN_SELECTOR ||
            !PayloadIs(message, payloadLength, ENG_KAVO_CERT_CHAIN_PAYLOAD_LENGTH,
                       ENG_KAVO_REQ_CHAIN_SELECTOR_OFFSET + 4))
            return Status(kStatusBadRequest);
        const auto& chain = Identity().Chain();
        std::vector<uint8_t> area;
        for (const auto& cert : chain) area.insert(area.end(), cert.begin(), cert.end());
        if (area.size() > ENG_KAVO_CERT_DATA_SIZE || settings_.certificateLengths)
            area.resize(ENG_KAVO_CERT_DATA_SIZE, 0);
        std::vector<uint8_t> reply =
            Status(ENG_KAVO_STATUS_SUCCESS, ENG_KAVO_CERT_CHAIN_LENGTHS_REPLY_LENGTH + area.size());
        for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i) {
            uint16_t length = settings_.certificateLengths ? (*settings_.certificateLengths)[i]
                                                           : static_cast<uint16_t>(chain[i].size());
            EngWireWriteU16(reply.data(), ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i, length);
        }
        std::memcpy(reply.data() + ENG_KAVO_REPLY_CERT_DATA_OFFSET, area.data(), area.size());
        return reply;
    }

    // The key and chain of this platform's identity seed, made on first use.
    const PlatformIdIdentity& Identity() {
        if (!identity_) identity_ = PlatformIdIdentity::For(settings_.identitySeed);
        return *identity_;
    }

    std::mutex mutex_;
    Settings settings_;
    std::shared_ptr<const PlatformIdIdentity> identity_;
};

// A plausible, fully featured platform: the feature and attestation are
// supported, the feature is on and under OS control, and the platform id ends
// in hardware generation 7 and OEM vendor number 0x1E5A.
nlohmann::json DefaultSection() {
    return {
        {"capabilities",
         static_cast<unsigned>(ENG_KAVO_CAP_FEATURE_SUPPORTED | ENG_KAVO_CAP_ATTESTATION_SUPPORTED)},
        {"featureState", true},
        {"osControlState", true},
        {"platformId",
         "a0b1c2d3e4f5061728394a5b6c7d8e9f0f1e2d3c4b5a69788796a5b4c3d2e1f0"
         "5e1f2a3b4c5d6e7f8091a2b3c4d5e6f70819a2b3c4d5e6f7081920ab07005a1e"},
        {"refurbishCounter", 2u},
    };
}

nlohmann::json DefaultClients() {
    const PlatGuid& guid = EngClientGuidTable[ENG_CLIENT_PLATFORM_ID];
    return nlohmann::json::array({{{"guid", GuidText(guid)},
                                   {"protocolVersion", 1u},
                                   {"maxMessageLength", kMaxMessageLength}}});
}

const bool registered = [] {
    FirmwareModule module;
    module.section = kSection;
    module.defaultSection = DefaultSection();
    module.defaultClients = DefaultClients();
    module.install = [](SimEngine& engine, const nlohmann::json& section) {
        AttachClient(engine, EngClientGuidTable[ENG_CLIENT_PLATFORM_ID],
                     std::make_shared<PlatformIdClient>(ParseSection(section)));
    };
    RegisterFirmwareModule(std::move(module));
    return true;
}();

}  // namespace
}  // namespace Sim
