#pragma once

#include <cstddef>
#include <cstdint>

namespace Qel::Fuzz {

// A schema text, a NUL byte and an instance text. Both are parsed; the
// instance is validated against the schema on the shared validator and on a
// validator object without a content checker, and checked as a schema
// container. Refusals are std::invalid_argument (and JsonException for the
// container); a text that does not parse ends the input.
void RunValidator(const uint8_t* data, size_t size);

}  // namespace Qel::Fuzz
