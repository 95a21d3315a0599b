#pragma once

// The simulated platform-id client's identity: an ECDSA P-384 key and its
// chain of four DER certificates (root, two intermediates, leaf), made from an
// identity seed alone. The private keys are drawn from the seed, every
// certificate field is fixed and the certificates' signatures are
// reproducible, so every process hands out the same chain for the same seed,
// and each one's signatures verify against the other's chain. A fixture of
// the simulator: neither the seed nor the keys are secrets of any product.

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngKavoWire.h"

namespace Sim {

class PlatformIdIdentity {
public:
    // The identity of `seed`, made on its first use and kept for the process:
    // profiles are loaded again and again (every reset), the seeds they name
    // are few.
    static std::shared_ptr<const PlatformIdIdentity> For(const std::string& seed);

    explicit PlatformIdIdentity(const std::string& seed);

    // The chain, root first.
    const std::array<std::vector<uint8_t>, ENG_KAVO_CERT_COUNT>& Chain() const { return chain_; }
    // ECDSA with the leaf's key over SHA-384 of `data`, as r||s with 48 bytes
    // each.
    std::array<uint8_t, ENG_KAVO_SIGNATURE_SIZE> Sign(const uint8_t* data, size_t length) const;

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::array<std::vector<uint8_t>, ENG_KAVO_CERT_COUNT> chain_;
};

}  // namespace Sim
