/*
 * Turns a seed text into a P-384 signing key and the DER certificates that vouch for it, then
 * signs caller data with that key. The seed is hashed into private scalars, the scalars become key
 * pairs, and the pairs are certified from the root downwards, so an issuer must be finished before
 * the certificate below it is made. Certificates get a hash-derived nonce to stay byte-identical
 * between runs, while caller data is signed by OpenSSL itself. Finished identities are kept in a
 * process-wide table by seed and handed out as shared, const objects. An OpenSSL error on these
 * paths ends the process instead of reaching the caller.
 */
#include "simengine/clients/PlatformIdIdentity.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace Sim {
namespace {

// 384 bits / 8 = 48 bytes. The same width serves a curve coordinate, a private scalar, r, s and a
// SHA-384 digest, so Digest below is sized with it too.
constexpr size_t kEcdsaP384CoordinateSize = 48;

// OpenSSL objects owned by a std::unique_ptr that frees them with `Free`.
template <typename T, void (*Free)(T*)>
struct OpensslFree {
    // std::unique_ptr calls its deleter only for a non-null pointer, so Free needs no check here.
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
    // `what` completes the sentence, so callers pass a verb phrase such as "hash". Because abort()
    // ends the process, callers may come here without first freeing the raw OpenSSL objects they
    // hold.
    std::fprintf(stderr, "simulated platform-id client: OpenSSL failed to %s\n", what);
    std::abort();
}


using Digest = std::array<uint8_t, kEcdsaP384CoordinateSize>;

using Parts = std::vector<std::pair<const void*, size_t>>;

// SHA-384 over the parts, one after the other.
Digest Sha384(const Parts& parts) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // `ok` carries the first failure through the later steps, which are then skipped, so a null
    // context is never used and the single free below serves success and failure alike.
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
    // The returned pointer is borrowed from `group`: it must not be freed and is valid only while
    // this Curve lives.
    const BIGNUM* Order() const { return EC_GROUP_get0_order(group.get()); }
    Curve() {
        // The member initialisers have already run when this body starts, so one test here covers
        // both allocations. `bn` is scratch space that the arithmetic functions write to, so a
        // Curve must not be used by two threads at once.
        if (!group || !bn) OpensslFailure("set up the P-384 curve");
    }
};

// A number in [1, n-1] drawn from SHA-384 of the parts and a counter: the
// first candidate that falls in range (nearly always the first).
BnPtr ScalarFrom(const Curve& curve, Parts parts) {
    uint32_t counter = 0;
    // The list holds the address of `counter`, not its value, so the ++counter of the loop changes
    // the next hash without rebuilding the list. `parts` is a by-value copy, so this pointer to a
    // local never reaches the caller's list.
    parts.emplace_back(&counter, sizeof counter);
    for (;; ++counter) {
        const Digest digest = Sha384(parts);
        BnPtr value(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
        if (!value) OpensslFailure("make a number");
        // An out-of-range candidate is thrown away rather than reduced mod n, which keeps the
        // result evenly spread over the range. The order of P-384 lies just below 2^384, so a
        // 384-bit digest hardly ever fails the test.
        if (!BN_is_zero(value.get()) && BN_cmp(value.get(), curve.Order()) < 0) return value;
    }
}

// A P-384 key pair with the private scalar `d`.
struct KeyPair {
    // The bare scalar is kept beside the OpenSSL key because SignDigestReproducibly computes with
    // the number itself.
    BnPtr d;
    PkeyPtr key;
};

// The public point is computed here as d times the generator, since the import below is given both
// halves of the pair. Takes over `d` and hands it back inside the KeyPair.
KeyPair KeyFromScalar(const Curve& curve, BnPtr d) {
    PointPtr publicPoint(EC_POINT_new(curve.group.get()));
    // Uncompressed point form: one format byte, then x and y, 1 + 2 * 48 = 97 bytes.
    uint8_t publicKey[1 + 2 * kEcdsaP384CoordinateSize];
    if (!publicPoint ||
        EC_POINT_mul(curve.group.get(), publicPoint.get(), d.get(), nullptr, nullptr,
                     curve.bn.get()) != 1 ||
        EC_POINT_point2oct(curve.group.get(), publicPoint.get(), POINT_CONVERSION_UNCOMPRESSED,
                           publicKey, sizeof publicKey, curve.bn.get()) != sizeof publicKey)
        OpensslFailure("make a public key");
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    // The builder refers to `d` and `publicKey` until OSSL_PARAM_BLD_to_param copies them into
    // `params`, so both must stay alive and unchanged up to that call.
    if (!builder ||
        !OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "secp384r1", 0) ||
        !OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, publicKey,
                                          sizeof publicKey) ||
        !(params = OSSL_PARAM_BLD_to_param(builder)))
        OpensslFailure("describe a key");
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    // The outcome is stored instead of acted on at once so that the context, parameters and
    // builder are freed first; the new key has its own copy of the values.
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
    // Padded to the full 48 bytes, so a scalar with leading zero bytes still gives a hash input of
    // fixed length.
    uint8_t secret[kEcdsaP384CoordinateSize];
    if (BN_bn2binpad(d, secret, sizeof secret) != static_cast<int>(sizeof secret))
        OpensslFailure("encode a scalar");
    static const char kNonceLabel[] = "simulated platform-id nonce";
    const BIGNUM* n = curve.Order();
    BN_CTX* bn = curve.bn.get();
    // The digest is exactly as long as the order, so ECDSA uses it whole. It may still be n or
    // more; the BN_mod_add below reduces the sum.
    BnPtr e(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
    PointPtr point(EC_POINT_new(curve.group.get()));
    BnPtr x(BN_new()), r(BN_new()), s(BN_new()), rd(BN_new()), kInverse(BN_new());
    if (!e || !point || !x || !r || !s || !rd || !kInverse) OpensslFailure("make numbers");
    for (uint32_t attempt = 0;; ++attempt) {
        // `attempt` is hashed in because all other inputs are fixed: without it, a retry after a
        // zero r or s would draw the same k and loop forever. The label differs from the one used
        // for keys, which keeps nonces and private scalars apart.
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
    // ECDSA_SIG_set0 took ownership of both numbers, so the smart pointers must let go or they
    // would be freed twice. This has to come after the success check, as a failed call takes
    // nothing.
    r.release();
    s.release();
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer itself, which is why it is released
    // with OPENSSL_free after the copy.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    if (length <= 0) OpensslFailure("encode a signature");
    std::vector<uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

// The text in `value` is parsed against both certificates, because the key identifiers are derived
// from them. The subject's public key must therefore be set before this is called. X509_add_ext
// stores a copy, so the extension made here is freed either way.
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
    // Version 2 is the encoding of X.509 v3, which extensions require. `name` points into the
    // certificate, so the entries are added in place; the issuer name is set last because a
    // self-signed certificate copies its own, by then complete, subject name.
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
    // Must follow the subject key identifier: for the root the signer is this same certificate,
    // and "always" makes the call fail if the signer has no key identifier to copy.
    AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    // The library signs first, which fills in the algorithm identifiers; its
    // signature (random nonce) is then replaced by the reproducible one over
    // the same to-be-signed bytes.
    if (X509_sign(c, issuerKey.key.get(), EVP_sha384()) <= 0) OpensslFailure("sign a certificate");
    unsigned char* tbs = nullptr;
    // The "re" variant encodes the to-be-signed part afresh instead of using a cached encoding, so
    // the digest covers the fields as they now stand.
    const int tbsLength = i2d_re_X509_tbs(c, &tbs);
    if (tbsLength <= 0) OpensslFailure("encode a certificate");
    const Digest digest = Sha384({{tbs, static_cast<size_t>(tbsLength)}});
    OPENSSL_free(tbs);
    const std::vector<uint8_t> signature =
        SignDigestReproducibly(curve, issuerKey.d.get(), digest);
    const ASN1_BIT_STRING* field = nullptr;
    X509_get0_signature(&field, nullptr, c);
    // The accessor returns the certificate's own bit string as const, so the cast lets the
    // signature be overwritten in place. X509_verify then proves that the hand-computed signature
    // matches the issuer's key before the certificate is used.
    if (!field ||
        ASN1_BIT_STRING_set(const_cast<ASN1_BIT_STRING*>(field),
                            const_cast<unsigned char*>(signature.data()),
                            static_cast<int>(signature.size())) != 1 ||
        X509_verify(c, issuerKey.key.get()) != 1)
        OpensslFailure("sign a certificate");
    return cert;
}

std::vector<uint8_t> DerOf(X509* cert) {
    // The first call only measures. The second writes and moves `out` past the end, so it is given
    // a separate pointer.
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) OpensslFailure("encode a certificate");
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(cert, &out) != length) OpensslFailure("encode a certificate");
    return der;
}

}  // namespace

void PlatformIdIdentity::KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

// The four keys and the chain of one identity seed: each private scalar is
// drawn from the seed and the certificate's role.
PlatformIdIdentity::PlatformIdIdentity(const std::string& seed) {
    const Curve curve;
    auto keyOf = [&](const char* role) {
        static const char kKeyLabel[] = "simulated platform-id key";
        // The role is hashed with its terminating zero, so role and seed cannot run together:
        // "root" with seed "x" differs from a role "rootx" with an empty seed. Changing the label
        // or a role name changes the derived key and with it the chain.
        return KeyFromScalar(curve, ScalarFrom(curve, {{kKeyLabel, sizeof kKeyLabel},
                                                       {role, std::strlen(role) + 1},
                                                       {seed.data(), seed.size()}}));
    };
    KeyPair rootKey = keyOf("root");
    KeyPair firstKey = keyOf("manufacturing");
    KeyPair secondKey = keyOf("on-die");
    KeyPair leafKey = keyOf("attestation");
    const char* caUsage = "critical,keyCertSign,cRLSign";
    // Each call needs the finished issuer above it, for its name and key identifier. The path
    // lengths fit the depth: pathlen:1 allows one more CA below the first intermediate, and
    // pathlen:0 allows only end certificates below the second.
    X509Ptr root = MakeCertificate(curve, rootKey, "Simulated VYRN Engine Root CA", 1, nullptr,
                                   rootKey, "critical,CA:TRUE", caUsage);
    X509Ptr first = MakeCertificate(curve, firstKey, "Simulated VYRN Engine Manufacturing CA", 2,
                                    root.get(), rootKey, "critical,CA:TRUE,pathlen:1", caUsage);
    X509Ptr second = MakeCertificate(curve, secondKey, "Simulated VYRN Engine On-Die CA", 3,
                                     first.get(), firstKey, "critical,CA:TRUE,pathlen:0", caUsage);
    X509Ptr leaf = MakeCertificate(curve, leafKey,
                                   "Simulated VYRN Engine Platform Id Attestation", 4, second.get(),
                                   secondKey, "critical,CA:FALSE", "critical,digitalSignature");
    // Root first, leaf last; callers that index the chain rely on this order. These are byte
    // copies, so the X509 objects can go when the constructor returns.
    chain_ = {DerOf(root.get()), DerOf(first.get()), DerOf(second.get()), DerOf(leaf.get())};
    // Only the leaf key is kept, as it signs caller data. release() passes ownership to key_; the
    // three CA keys are freed at the end of this scope.
    key_.reset(leafKey.key.release());
}

std::shared_ptr<const PlatformIdIdentity> PlatformIdIdentity::For(const std::string& seed) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const PlatformIdIdentity>> made;
    // Held while an identity is being made, so threads asking for the same seed at once get one
    // shared object instead of building it twice; other seeds wait too. Entries are never removed,
    // so an identity lives as long as the process.
    std::lock_guard<std::mutex> lock(mutex);
    auto& identity = made[seed];
    if (!identity) identity = std::make_shared<const PlatformIdIdentity>(seed);
    return identity;
}

std::array<uint8_t, ENG_KAVO_SIGNATURE_SIZE> PlatformIdIdentity::Sign(const uint8_t* data,
                                                                  size_t length) const {
    // The context is local to the call, so signing changes no member. The input is hashed with
    // SHA-384 inside EVP_DigestSign; pass the raw bytes, not a digest.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) OpensslFailure("make a digest context");
    std::vector<uint8_t> der;
    size_t derLength = 0;
    bool signedOk =
        EVP_DigestSignInit(context, nullptr, EVP_sha384(), nullptr, key_.get()) == 1 &&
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
    // DER integers vary in length, so both are padded to fixed halves: r in bytes 0 to 47, s in 48
    // to 95. An r that needs only 47 bytes gets one leading zero. r and s belong to `signature`,
    // which is freed only after both are copied.
    bool converted =
        BN_bn2binpad(ECDSA_SIG_get0_r(signature), rs.data(), kEcdsaP384CoordinateSize) ==
            static_cast<int>(kEcdsaP384CoordinateSize) &&
        BN_bn2binpad(ECDSA_SIG_get0_s(signature), rs.data() + kEcdsaP384CoordinateSize,
                     kEcdsaP384CoordinateSize) == static_cast<int>(kEcdsaP384CoordinateSize);
    ECDSA_SIG_free(signature);
    if (!converted) OpensslFailure("convert a signature");
    return rs;
}

}  // namespace Sim
