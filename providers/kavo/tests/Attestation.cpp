/*
 * Checks with OpenSSL that a certificate chain is linked by signatures and ends in a P-384 key,
 * and that a raw signature over some data matches a certificate. Both checks parse DER through the
 * same strict helper; the first returns a description of the problem, empty when there is none,
 * and the second a plain yes or no.
 */
#include "providers/kavo/tests/Attestation.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace KavoTest {

namespace {

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr ParseDer(const std::vector<uint8_t>& der) {
    // d2i_X509 moves this pointer past what it has read, so a copy is passed and then compared
    // with the end of the input.
    const unsigned char* in = der.data();
    X509Ptr cert(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    if (cert && in != der.data() + der.size()) cert.reset();  // bytes left over
    return cert;
}

}  // namespace

// Expects the root first: certificate 0 is checked against its own key, and each later one against
// the key of the one before it. Only signatures are verified, not names or validity periods.
std::string ChainProblem(const std::vector<std::vector<uint8_t>>& chain) {
    std::vector<X509Ptr> certs;
    for (size_t i = 0; i < chain.size(); ++i) {
        certs.push_back(ParseDer(chain[i]));
        if (!certs.back()) return "certificate " + std::to_string(i) + " is no DER certificate";
    }
    // Has to come before certs.back() below, which needs at least one element.
    if (certs.empty()) return "no certificates";
    for (size_t i = 0; i < certs.size(); ++i) {
        X509* issuer = certs[i == 0 ? 0 : i - 1].get();
        if (X509_verify(certs[i].get(), X509_get0_pubkey(issuer)) != 1)
            return "certificate " + std::to_string(i) + " is not signed by its issuer";
    }
    char group[64] = {};
    size_t groupLength = 0;
    if (EVP_PKEY_get_group_name(X509_get0_pubkey(certs.back().get()), group, sizeof group,
                                &groupLength) != 1 ||
        std::string(group) != "secp384r1")
        return "the last certificate holds no P-384 key";
    return "";
}

bool SignatureVerifies(const std::vector<uint8_t>& certificate, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& signature) {
    X509Ptr cert = ParseDer(certificate);
    // 96 bytes are the two 48-byte numbers r and s of a P-384 signature, one after the other, most
    // significant byte first.
    if (!cert || signature.size() != 96) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(signature.data(), 48, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 48, 48, nullptr);
    // On success the signature object takes over r and s; until then they have to be freed
    // separately. The free functions accept null, so one branch serves every failure.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the output, hence OPENSSL_free below. The
    // conversion is needed because EVP_DigestVerify expects ECDSA signatures in DER form, not as
    // raw r and s.
    unsigned char* der = nullptr;
    int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The order guards the later steps: a failed encoding gives a length of 0 or less, which must
    // not reach the cast to size_t.
    bool verified = derLength > 0 && context &&
                    EVP_DigestVerifyInit(context, nullptr, EVP_sha384(), nullptr,
                                         X509_get0_pubkey(cert.get())) == 1 &&
                    EVP_DigestVerify(context, der, static_cast<size_t>(derLength), data.data(),
                                     data.size()) == 1;
    EVP_MD_CTX_free(context);
    OPENSSL_free(der);
    return verified;
}

}  // namespace KavoTest
