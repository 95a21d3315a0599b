/*
 * Answers reads and commands for the platform id by asking the platform-id client and writing the
 * answers as JSON. Each refresh or command opens its own client object through a scope guard, so
 * no client state outlives a call. A refresh overwrites members of the data document held by the
 * base class; a command builds a separate result and leaves that document alone. Binary values
 * pass through the codec, as hexadecimal for ids and base64 for signatures and certificates.
 */
#include "providers/kavo/KavoProvider.h"

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngKavo.h"
#include "framework/JsonParse.h"
#include "framework/ProviderFactory.h"
#include "providers/kavo/KavoCodec.h"
#include "providers/kavo/KavoSchemas.h"

namespace Qel {

namespace {

constexpr char kConfiguration[] = "Configuration";
constexpr char kSignatureMechanism[] = "ECDSA384_WITH_SHA384";
constexpr char kNoError[] = "No error";
constexpr char kInternalError[] = "Internal error";

// The platform-id client object of one provider call, released also when an
// exception ends the call.
class KavoCall {
public:
    // Initialisation and release are paired by the object's lifetime; copying is deleted because
    // two copies would release the same client data twice.
    KavoCall() { EngKavoCapsInit(&caps_); }
    ~KavoCall() { EngKavoCapsRelease(&caps_); }
    KavoCall(const KavoCall&) = delete;
    KavoCall& operator=(const KavoCall&) = delete;
    EngKavoCaps* Caps() { return &caps_; }

private:
    EngKavoCaps caps_;
};

// The text up to its first NUL character.
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

KavoProvider::KavoProvider(IFramework* framework, const std::string& configuration)
    : ProviderDelegate(framework, KavoSchemaMap, configuration) {
    // The base class has to be constructed first, as it holds the document. Indexing adds
    // "Configuration" if it is not there yet.
    nlohmann::json& config = GetDataDocument()[kConfiguration];
    config["FeatureSupported"] = false;
    config["AttestationSupported"] = false;
    config["FeatureState"] = false;
    config["FeatureOSControlState"] = false;
}

KavoProvider::~KavoProvider() = default;

void KavoProvider::UpdateData(const std::string&) {
    // Has to live to the end of the function, since the queries below share its client data.
    KavoCall call;
    EngKavoPlatformId id;
    EngKavoGetPlatformId(call.Caps(), &id);
    nlohmann::json& config = GetDataDocument()[kConfiguration];
    config["FeatureSupported"] = EngKavoIsSupported(call.Caps());
    config["AttestationSupported"] = EngKavoIsAttestationSupported(call.Caps());
    config["FeatureState"] = EngKavoGetFeatureState(call.Caps());
    config["FeatureOSControlState"] = EngKavoGetOsControlState(call.Caps());
    // sizeof gives the byte count because the ids are arrays; the data schema expects 64 digits
    // for each 32-byte half and 128 for the whole.
    config["OEMPlatformID"] = HexEncode(id.oemId, sizeof id.oemId);
    config["VYRNPlatformID"] = HexEncode(id.vyrnId, sizeof id.vyrnId);
    config["KAVO"] = HexEncode(id.platformId, sizeof id.platformId);
    // The casts make each value an unsigned JSON number, whatever integer type the client uses.
    config["HWGen"] = static_cast<uint64_t>(id.hwGen);
    config["OEMID"] = static_cast<uint64_t>(id.oemVendorId);
    config["RefurbishCounter"] = static_cast<uint64_t>(EngKavoGetRefurbishCounter(call.Caps()));
}

std::string KavoProvider::ExecuteCommand(const std::string&, const std::string& command) {
    nlohmann::json request = ParseJson(command);
    nlohmann::json result;
    KavoCall call;
    // Stays empty when no known command is found; the two final assignments then report the
    // failure under an empty key.
    std::string name;
    bool success = false;

    if (request.is_object() && request.contains("GetSignature")) {
        name = "GetSignature";
        // Writing access: a null value becomes an object and a missing
        // DataToSign is added as null, which then fails the string test.
        const std::string dataToSign = request["GetSignature"]["DataToSign"].get<std::string>();
        // Text that the decoder refuses gives empty bytes, which end as a failed signature and not
        // as an exception.
        const std::vector<uint8_t> data = Base64Decode(dataToSign);
        // The returned object belongs to the caller, and the unique_ptr deletes it even if
        // building the JSON throws.
        std::unique_ptr<EngKavoSignature> signature(
            EngKavoSignData(call.Caps(), data.data(), static_cast<uint32_t>(data.size())));
        if (signature) {
            nlohmann::json& out = result[kConfiguration][name];
            out["Signature"] = Base64Encode(signature->signature, sizeof signature->signature);
            out["SignatureMechanism"] = kSignatureMechanism;
            // The decoder stopped at the first NUL too, so the echoed text is the part that was
            // actually signed.
            out["DataToSign"] = UpToNul(dataToSign);
            success = true;
        }
    } else if (request.is_object() && request.contains("GetCertChain")) {
        name = "GetCertChain";
        std::unique_ptr<EngKavoCertChain> chain(EngKavoGetCertChain(call.Caps()));
        if (chain) {
            size_t total = 0;
            for (uint16_t length : chain->certLengths) total += length;
            // Checked before any certificate is read, because the loop trusts the lengths. Adding
            // 16-bit lengths in a size_t cannot wrap. A larger total leaves success false and no
            // "CertChain" member.
            if (total <= sizeof chain->certData) {
                nlohmann::json& certs = result[kConfiguration][name]["CertChain"];
                size_t offset = 0;
                for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i) {
                    // The certificates lie end to end, so the order matters: with lengths 500 and
                    // 400 the second starts at 500 and the third at 900. Assigning index 0 turns
                    // the null value into an array.
                    certs[i] = Base64Encode(chain->certData + offset, chain->certLengths[i]);
                    offset += chain->certLengths[i];
                }
                success = true;
            }
        }
    } else if (request.is_object() && request.contains("SetFeatureState")) {
        name = "SetFeatureState";
        // Throws on a value that is not a boolean, before the feature state is changed.
        const bool state = request["SetFeatureState"]["State"].get<bool>();
        success = EngKavoSetFeatureState(call.Caps(), state ? 1 : 0);
    }

    // Shared by all branches, so failed and unknown commands also return a complete result.
    result[kConfiguration][name]["success"] = success;
    result[kConfiguration][name]["error"] = success ? kNoError : kInternalError;
    return result.dump();
}

IProvider* CreateKavoProvider(IFramework* framework, const std::string& configuration) {
    return CreateProvider<KavoProvider>(framework, configuration);
}

}  // namespace Qel
