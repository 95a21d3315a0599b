/*
 * Copies an operation's text into a caller's buffer; a retry with a larger buffer runs the
 * operation again.
 */
#include "framework/MarshalString.h"

#include <cstring>

namespace Qel {

MarshalStatus MarshalString(const std::function<std::string()>& operation, char* buffer, uint32_t* size) {
    if (buffer == nullptr) return kMarshalNoBuffer;
    const std::string text = operation();
    // Counts the terminator: "abc" needs 4 bytes, so a capacity of 3 is too small.
    const uint64_t needed = static_cast<uint64_t>(text.size()) + 1;
    const uint64_t capacity = *size;
    if (capacity < needed) {
        *size = static_cast<uint32_t>(needed);
        return kMarshalBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
    *size = static_cast<uint32_t>(needed);
    return kMarshalCopied;
}

}  // namespace Qel
