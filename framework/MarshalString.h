#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/IProvider.h"

namespace Qel {

// Hands the text of `operation` over through a caller's buffer:
// - a null buffer gives kMarshalNoBuffer; the operation does not run and
//   `size` is neither read nor written;
// - otherwise the operation runs first (its exceptions pass, buffer and size
//   untouched); a capacity (*size) below the text length + 1 gives
//   kMarshalBufferTooSmall with the needed size written to *size;
// - otherwise the text and its NUL are copied to the start of the buffer,
//   the bytes after them are left alone, *size becomes the text length + 1
//   and the result is kMarshalCopied.
MarshalStatus MarshalString(const std::function<std::string()>& operation, char* buffer, uint32_t* size);

}  // namespace Qel
