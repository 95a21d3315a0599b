#pragma once

// Checks of the engine's attestation material with OpenSSL, for the tests
// only: a DER certificate chain and an ECDSA P-384 r||s signature over
// SHA-384.

#include <cstdint>
#include <string>
#include <vector>

namespace KavoTest {

// Empty when the chain holds: every certificate parses as DER, the first is
// self-signed, each later one is signed by the key of the one before it, and
// the last one holds a P-384 key. Otherwise a text that says what fails.
std::string ChainProblem(const std::vector<std::vector<uint8_t>>& chain);

// True when `signature` (96 bytes, r then s) is a valid ECDSA signature over
// SHA-384 of `data` by the key of the DER certificate `certificate`.
bool SignatureVerifies(const std::vector<uint8_t>& certificate, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& signature);

}  // namespace KavoTest
