#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/IProviderApi.h"

// Harnesses of a plug-in's host-facing operations. Each takes the plug-in's
// provider API object (the one ProviderApiCreate hands out) and one input,
// creates the manifest's provider over a recording host framework on the
// default simulated platform, drives it and releases it. Refusals that the
// framework documents are normal outcomes (see AllowRefusals); anything else
// that escapes, and every broken promise (Finding), ends the run.

namespace Qel::Fuzz {

// The input is the namespace node's configuration text for CreateInstance.
void RunProviderConfiguration(IProviderApi& api, const uint8_t* data, size_t size);

// Byte 0 picks the schema kind (0 to 6); the rest is a provider path for
// GetData, GetSchema, GetChildren and ExecuteCommand, plain and buffer forms.
void RunProviderPath(IProviderApi& api, const uint8_t* data, size_t size);

// The input is a command text for ExecuteCommand at the root, plain and
// buffer form.
void RunProviderCommand(IProviderApi& api, const uint8_t* data, size_t size);

// A provider path, a NUL byte and a value text, written through every
// SetValue form: the text as a C string and as a string, and the number and
// truth value that the text spells (strtod, strtoll, "true").
void RunProviderValue(IProviderApi& api, const uint8_t* data, size_t size);

}  // namespace Qel::Fuzz
