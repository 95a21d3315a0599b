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
// The key and the chain are a function of the profile's identity seed: the
// private keys are drawn from it, every certificate field is fixed and the
// certificates' signatures are reproducible, so every process on the same
// profile hands out the same chain and each one's signatures verify against
// the other's. They are a fixture of this simulator, not a secret of any
// product, and the seed is no secret either: anyone who has it has the keys.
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
//                       ones (the certificate area still holds the chain)
//   failures            [{command, status, skip, count}]: the client answers
//                       `status` (non-zero, default 1) to commands of that
//                       code, after letting `skip` (default 0) pass, for
//                       `count` (default 1; 0 = every one from then on) asks

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngKavoWire.h"
#include "engine/EngTransport.h"
#include "platform/TextEncoding.h"
#include "simengine/SimEngine.h"
#include "simengine/SimFirmwareClient.h"
#include "simengine/SimProfileFields.h"

namespace Sim {
namespace {

constexpr char kSection[] = "platformId";

// Statuses of refused requests.
constexpr uint32_t kStatusBadRequest = 1;      // wrong size, payload length or payload
constexpr uint32_t kStatusUnknownCommand = 2;  // no such command code
constexpr uint32_t kStatusNotUnderOsControl = 3;  // set state while the OS may not switch

constexpr size_t kEcdsaP384CoordinateSize = 48;

// ---------------------------------------------------------------------------
// The simulated firmware's attestation key and certificate chain.

// OpenSSL objects owned by a std::unique_ptr that frees them with `Free`.
template <typename T, void (*Free)(T*)>
struct OpensslFree {
    void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using OpensslPtr = std::unique_ptr<T, OpensslFree<T, Free>>;
using PkeyPtr = OpensslPtr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = OpensslPtr<X509, X509_free>;
using BnPtr = OpensslPtr<BIGNUM, BN_free>;
using BnCtxPtr = OpensslPtr<BN_CTX, BN_CTX_free>;
using GroupPtr = OpensslPtr<EC_GROUP, EC_GROUP_free>;
using PointPtr = OpensslPtr<EC_POINT, EC_POINT_free>;

// The simulator cannot go on without its key material; like any other
// breakdown of the simulator itself this is reported loudly, never as an
// answer the code under test could take for the firmware's.
[[noreturn]] void OpensslFailure(const char* what) {
    std::fprintf(stderr, "simulated platform-id client: OpenSSL failed to %s\n", what);
    std::abort();
}


using Digest = std::array<uint8_t, kEcdsaP384CoordinateSize>;

using Parts = std::vector<std::pair<const void*, size_t>>;

// SHA-384 over the parts, one after the other.
Digest Sha384(const Parts& parts) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha384(), nullptr) == 1;
    for (const auto& [data, length] : parts)
        ok = ok && EVP_DigestUpdate(context, data, length) == 1;
    Digest digest{};
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest.data(), &length) == 1 && length == digest.size();
    EVP_MD_CTX_free(context);
    if (!ok) OpensslFailure("hash");
    return digest;
}

// The P-384 curve, its order, and a number context for the arithmetic below.
struct Curve {
    GroupPtr group{EC_GROUP_new_by_curve_name(NID_secp384r1)};
    BnCtxPtr bn{BN_CTX_new()};
    const BIGNUM* Order() const { return EC_GROUP_get0_order(group.get()); }
    Curve() {
        if (!group || !bn) OpensslFailure("set up the P-384 curve");
    }
};

// A number in [1, n-1] drawn from SHA-384 of the parts and a counter: the
// first candidate that falls in range (nearly always the first).
BnPtr ScalarFrom(const Curve& curve, Parts parts) {
    uint32_t counter = 0;
    parts.emplace_back(&counter, sizeof counter);
    for (;; ++counter) {
        const Digest digest = Sha384(parts);
        BnPtr value(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
        if (!value) OpensslFailure("make a number");
        if (!BN_is_zero(value.get()) && BN_cmp(value.get(), curve.Order()) < 0) return value;
    }
}

// A P-384 key pair with the private scalar `d`.
struct KeyPair {
    BnPtr d;
    PkeyPtr key;
};

KeyPair KeyFromScalar(const Curve& curve, BnPtr d) {
    PointPtr publicPoint(EC_POINT_new(curve.group.get()));
    uint8_t publicKey[1 + 2 * kEcdsaP384CoordinateSize];
    if (!publicPoint ||
        EC_POINT_mul(curve.group.get(), publicPoint.get(), d.get(), nullptr, nullptr,
                     curve.bn.get()) != 1 ||
        EC_POINT_point2oct(curve.group.get(), publicPoint.get(), POINT_CONVERSION_UNCOMPRESSED,
                           publicKey, sizeof publicKey, curve.bn.get()) != sizeof publicKey)
        OpensslFailure("make a public key");
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    if (!builder ||
        !OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "secp384r1", 0) ||
        !OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, publicKey,
                                          sizeof publicKey) ||
        !(params = OSSL_PARAM_BLD_to_param(builder)))
        OpensslFailure("describe a key");
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    const bool made = context && EVP_PKEY_fromdata_init(context) == 1 &&
                      EVP_PKEY_fromdata(context, &key, EVP_PKEY_KEYPAIR, params) == 1;
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    if (!made) OpensslFailure("make a P-384 key");
    return {std::move(d), PkeyPtr(key)};
}

// ECDSA over `digest` with a nonce drawn from the private scalar and the
// digest, so that the same key signs the same bytes the same way; the DER
// ECDSA-Sig-Value. (The library's own signing draws its nonce at random.)
std::vector<uint8_t> SignDigestReproducibly(const Curve& curve, const BIGNUM* d,
                                            const Digest& digest) {
    uint8_t secret[kEcdsaP384CoordinateSize];
    if (BN_bn2binpad(d, secret, sizeof secret) != static_cast<int>(sizeof secret))
        OpensslFailure("encode a scalar");
    static const char kNonceLabel[] = "simulated platform-id nonce";
    const BIGNUM* n = curve.Order();
    BN_CTX* bn = curve.bn.get();
    BnPtr e(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
    PointPtr point(EC_POINT_new(curve.group.get()));
    BnPtr x(BN_new()), r(BN_new()), s(BN_new()), rd(BN_new()), kInverse(BN_new());
    if (!e || !point || !x || !r || !s || !rd || !kInverse) OpensslFailure("make numbers");
    for (uint32_t attempt = 0;; ++attempt) {
        BnPtr k = ScalarFrom(curve, {{kNonceLabel, sizeof kNonceLabel},
                                     {secret, sizeof secret},
                                     {digest.data(), digest.size()},
                                     {&attempt, sizeof attempt}});
        // r = x(kG) mod n, s = k^-1 (e + r d) mod n, neither 0.
        if (EC_POINT_mul(curve.group.get(), point.get(), k.get(), nullptr, nullptr, bn) != 1 ||
            EC_POINT_get_affine_coordinates(curve.group.get(), point.get(), x.get(), nullptr,
                                            bn) != 1 ||
            BN_nnmod(r.get(), x.get(), n, bn) != 1 ||
            BN_mod_mul(rd.get(), r.get(), d, n, bn) != 1 ||
            BN_mod_add(s.get(), e.get(), rd.get(), n, bn) != 1 ||
            !BN_mod_inverse(kInverse.get(), k.get(), n, bn) ||
            BN_mod_mul(s.get(), s.get(), kInverse.get(), n, bn) != 1)
            OpensslFailure("sign");
        if (!BN_is_zero(r.get()) && !BN_is_zero(s.get())) break;
    }
    ECDSA_SIG* signature = ECDSA_SIG_new();
    if (!signature || ECDSA_SIG_set0(signature, r.get(), s.get()) != 1)
        OpensslFailure("make a signature");
    r.release();
    s.release();
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    if (length <= 0) OpensslFailure("encode a signature");
    std::vector<uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) OpensslFailure("make a certificate extension");
    int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    if (!added) OpensslFailure("add a certificate extension");
}

// A certificate for `subject`, signed by `issuerKey` (self-signed when
// `issuer` is null). Every field is fixed (serial, validity from 2025 to
// 2045, names, extensions derived from the keys) and the signature is
// reproducible, so the same keys always give the same DER bytes.
X509Ptr MakeCertificate(const Curve& curve, const KeyPair& subject, const char* commonName,
                        long serial, X509* issuer, const KeyPair& issuerKey,
                        const char* basicConstraints, const char* keyUsage) {
    X509Ptr cert(X509_new());
    if (!cert) OpensslFailure("make a certificate");
    X509* c = cert.get();
    X509_NAME* name = X509_get_subject_name(c);
    if (!X509_set_version(c, 2) || !ASN1_INTEGER_set(X509_get_serialNumber(c), serial) ||
        !ASN1_TIME_set_string_X509(X509_getm_notBefore(c), "20250101000000Z") ||
        !ASN1_TIME_set_string_X509(X509_getm_notAfter(c), "20450101000000Z") ||
        !X509_set_pubkey(c, subject.key.get()) ||
        !X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("Simulated VYRN Engine"),
                                    -1, -1, 0) ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) ||
        !X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name))
        OpensslFailure("fill a certificate");
    X509* signer = issuer ? issuer : c;
    AddExtension(c, signer, NID_basic_constraints, basicConstraints);
    AddExtension(c, signer, NID_key_usage, keyUsage);
    AddExtension(c, signer, NID_subject_key_identifier, "hash");
    AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    // The library signs first, which fills in the algorithm identifiers; its
    // signature (random nonce) is then replaced by the reproducible one over
    // the same to-be-signed bytes.
    if (X509_sign(c, issuerKey.key.get(), EVP_sha384()) <= 0) OpensslFailure("sign a certificate");
    unsigned char* tbs = nullptr;
    const int tbsLength = i2d_re_X509_tbs(c, &tbs);
    if (tbsLength <= 0) OpensslFailure("encode a certificate");
    const Digest digest = Sha384({{tbs, static_cast<size_t>(tbsLength)}});
    OPENSSL_free(tbs);
    const std::vector<uint8_t> signature =
        SignDigestReproducibly(curve, issuerKey.d.get(), digest);
    const ASN1_BIT_STRING* field = nullptr;
    X509_get0_signature(&field, nullptr, c);
    if (!field ||
        ASN1_BIT_STRING_set(const_cast<ASN1_BIT_STRING*>(field),
                            const_cast<unsigned char*>(signature.data()),
                            static_cast<int>(signature.size())) != 1 ||
        X509_verify(c, issuerKey.key.get()) != 1)
        OpensslFailure("sign a certificate");
    return cert;
}

std::vector<uint8_t> DerOf(X509* cert) {
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) OpensslFailure("encode a certificate");
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(cert, &out) != length) OpensslFailure("encode a certificate");
    return der;
}

struct Attestation {
    PkeyPtr key;  // the leaf certificate's key: the one that signs
    std::array<std::vector<uint8_t>, ENG_KAVO_CERT_COUNT> chain;  // DER, root first
};

// The four keys and the chain of one identity seed: each private scalar is
// drawn from the seed and the certificate's role.
Attestation MakeAttestation(const std::string& seed) {
    const Curve curve;
    auto keyOf = [&](const char* role) {
        static const char kKeyLabel[] = "simulated platform-id key";
        return KeyFromScalar(curve, ScalarFrom(curve, {{kKeyLabel, sizeof kKeyLabel},
                                                       {role, std::strlen(role) + 1},
                                                       {seed.data(), seed.size()}}));
    };
    KeyPair rootKey = keyOf("root");
    KeyPair firstKey = keyOf("manufacturing");
    KeyPair secondKey = keyOf("on-die");
    KeyPair leafKey = keyOf("attestation");
    const char* caUsage = "critical,keyCertSign,cRLSign";
    X509Ptr root = MakeCertificate(curve, rootKey, "Simulated VYRN Engine Root CA", 1, nullptr,
                                   rootKey, "critical,CA:TRUE", caUsage);
    X509Ptr first = MakeCertificate(curve, firstKey, "Simulated VYRN Engine Manufacturing CA", 2,
                                    root.get(), rootKey, "critical,CA:TRUE,pathlen:1", caUsage);
    X509Ptr second = MakeCertificate(curve, secondKey, "Simulated VYRN Engine On-Die CA", 3,
                                     first.get(), firstKey, "critical,CA:TRUE,pathlen:0", caUsage);
    X509Ptr leaf = MakeCertificate(curve, leafKey,
                                   "Simulated VYRN Engine Platform Id Attestation", 4, second.get(),
                                   secondKey, "critical,CA:FALSE", "critical,digitalSignature");
    Attestation attestation;
    attestation.chain = {DerOf(root.get()), DerOf(first.get()), DerOf(second.get()),
                         DerOf(leaf.get())};
    attestation.key = std::move(leafKey.key);
    return attestation;
}

// Made on first use of each seed and kept for the process: profiles are
// loaded again and again (every reset), the identities they name are few.
std::shared_ptr<const Attestation> AttestationFor(const std::string& seed) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Attestation>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto& attestation = made[seed];
    if (!attestation) attestation = std::make_shared<const Attestation>(MakeAttestation(seed));
    return attestation;
}

// ECDSA over SHA-384 of `data`, as r||s with 48 bytes each.
std::array<uint8_t, ENG_KAVO_SIGNATURE_SIZE> Sign(EVP_PKEY* key, const uint8_t* data, size_t length) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) OpensslFailure("make a digest context");
    std::vector<uint8_t> der;
    size_t derLength = 0;
    bool signedOk =
        EVP_DigestSignInit(context, nullptr, EVP_sha384(), nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &derLength, data, length) == 1;
    if (signedOk) {
        der.resize(derLength);
        signedOk = EVP_DigestSign(context, der.data(), &derLength, data, length) == 1;
    }
    EVP_MD_CTX_free(context);
    if (!signedOk) OpensslFailure("sign");
    const unsigned char* in = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(derLength));
    if (!signature) OpensslFailure("decode a signature");
    std::array<uint8_t, ENG_KAVO_SIGNATURE_SIZE> rs{};
    bool converted =
        BN_bn2binpad(ECDSA_SIG_get0_r(signature), rs.data(), kEcdsaP384CoordinateSize) ==
            static_cast<int>(kEcdsaP384CoordinateSize) &&
        BN_bn2binpad(ECDSA_SIG_get0_s(signature), rs.data() + kEcdsaP384CoordinateSize,
                     kEcdsaP384CoordinateSize) == static_cast<int>(kEcdsaP384CoordinateSize);
    ECDSA_SIG_free(signature);
    if (!converted) OpensslFailure("convert a signature");
    return rs;
}

// ---------------------------------------------------------------------------
// The profile section.

struct Failure {
    uint8_t command = 0;
    uint32_t status = 1;
    uint32_t skip = 0;
    uint32_t count = 1;
    uint32_t seen = 0;  // matching asks so far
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
            failure.status = static_cast<uint32_t>(entry.Unsigned("status", UINT32_MAX, failure.status));
            if (failure.status == ENG_KAVO_STATUS_SUCCESS)
                RefuseField(entry.Path("status"), "expected a non-zero status");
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
        if (uint32_t status = InjectedStatus(command)) return Status(status);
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

private:
    // A reply of the status word alone, or with `dataLength` data bytes.
    static std::vector<uint8_t> Status(uint32_t status, size_t dataLength = 0) {
        std::vector<uint8_t> reply(ENG_KAVO_REPLY_DATA_OFFSET + dataLength, 0);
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

    uint32_t InjectedStatus(uint8_t command) {
        uint32_t status = ENG_KAVO_STATUS_SUCCESS;
        for (Failure& f : settings_.failures) {
            if (f.command != command) continue;
            uint32_t ask = f.seen++;
            if (ask >= f.skip && (f.count == 0 || ask - f.skip < f.count)) status = f.status;
        }
        return status;
    }

    std::vector<uint8_t> ReadByte(const uint8_t* message, uint16_t payloadLength, uint8_t value) {
        if (!PayloadIs(message, payloadLength, ENG_KAVO_READ_PAYLOAD_LENGTH, ENG_KAVO_REQ_PAYLOAD_OFFSET))
            return Status(kStatusBadRequest);
        std::vector<uint8_t> reply = Status(ENG_KAVO_STATUS_SUCCESS, 1);
        reply[ENG_KAVO_REPLY_BYTE_OFFSET] = value;
        return reply;
    }

    std::vector<uint8_t> GetPlatformId(const uint8_t* message, uint16_t payloadLength) {
        if (!PayloadIs(message, payloadLength, ENG_KAVO_READ_PAYLOAD_LENGTH, ENG_KAVO_REQ_PAYLOAD_OFFSET))
            return Status(kStatusBadRequest);
        std::vector<uint8_t> reply(ENG_KAVO_REPLY_PLATFORM_ID_OFFSET + ENG_KAVO_PLATFORM_ID_SIZE, 0);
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
        return Status(ENG_KAVO_STATUS_SUCCESS);
    }

    std::vector<uint8_t> SignData(const uint8_t* message, uint16_t payloadLength) {
        const uint32_t selector = EngWireReadU32(message, ENG_KAVO_REQ_SIGN_SELECTOR_OFFSET);
        const uint32_t length = EngWireReadU32(message, ENG_KAVO_REQ_SIGN_LENGTH_OFFSET);
        if (selector != ENG_KAVO_SIGN_SELECTOR || length == 0 || length > ENG_KAVO_SIGN_MAX_DATA ||
            !PayloadIs(message, payloadLength, ENG_KAVO_SIGN_PAYLOAD_LENGTH,
                       ENG_KAVO_REQ_SIGN_DATA_OFFSET + length))
            return Status(kStatusBadRequest);
        const auto signature =
            Sign(Identity().key.get(), message + ENG_KAVO_REQ_SIGN_DATA_OFFSET, length);
        std::vector<uint8_t> reply(ENG_KAVO_REPLY_SIGNATURE_OFFSET + ENG_KAVO_SIGNATURE_SIZE, 0);
        EngWireWriteU32(reply.data(), ENG_KAVO_REPLY_SIGN_LEAD_OFFSET,
                        static_cast<uint32_t>(ENG_KAVO_SIGNATURE_SIZE));
        std::memcpy(reply.data() + ENG_KAVO_REPLY_SIGNATURE_OFFSET, signature.data(),
                    signature.size());
        return reply;
    }

    // The real certificates one after the other, cut at the area's end; the
    // length fields are the real lengths unless the profile gives its own.
    std::vector<uint8_t> GetCertChain(const uint8_t* message, uint16_t payloadLength) {
        const uint32_t selector = EngWireReadU32(message, ENG_KAVO_REQ_CHAIN_SELECTOR_OFFSET);
        if (selector != ENG_KAVO_CHAIN_SELECTOR ||
            !PayloadIs(message, payloadLength, ENG_KAVO_CERT_CHAIN_PAYLOAD_LENGTH,
                       ENG_KAVO_REQ_CHAIN_SELECTOR_OFFSET + 4))
            return Status(kStatusBadRequest);
        const auto& chain = Identity().chain;
        std::vector<uint8_t> area;
        for (const auto& cert : chain) area.insert(area.end(), cert.begin(), cert.end());
        if (area.size() > ENG_KAVO_CERT_DATA_SIZE) area.resize(ENG_KAVO_CERT_DATA_SIZE);
        std::vector<uint8_t> reply(ENG_KAVO_REPLY_CERT_DATA_OFFSET + area.size(), 0);
        for (size_t i = 0; i < ENG_KAVO_CERT_COUNT; ++i) {
            uint16_t length = settings_.certificateLengths ? (*settings_.certificateLengths)[i]
                                                           : static_cast<uint16_t>(chain[i].size());
            EngWireWriteU16(reply.data(), ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET + 2 * i, length);
        }
        std::memcpy(reply.data() + ENG_KAVO_REPLY_CERT_DATA_OFFSET, area.data(), area.size());
        return reply;
    }

    // The key and chain of this platform's identity seed, made on first use.
    const Attestation& Identity() {
        if (!identity_) identity_ = AttestationFor(settings_.identitySeed);
        return *identity_;
    }

    std::mutex mutex_;
    Settings settings_;
    std::shared_ptr<const Attestation> identity_;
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
                                   {"maxMessageLength", 4096u}}});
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
