#include "platform/WideText.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace {

// The system's conversions count in int; no text of ours comes near that.
int CheckedLength(size_t length) {
    if (length > static_cast<size_t>(INT_MAX)) throw std::length_error("text too long to convert");
    return static_cast<int>(length);
}

}  // namespace

unsigned PlatFileSystemCodePage() { return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

unsigned PlatUtf8CodePage() { return CP_UTF8; }

std::wstring PlatWideFromNarrow(const std::string& text, unsigned codePage) {
    if (text.empty()) return std::wstring();
    const int length = CheckedLength(text.size());
    const int wideLength = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    if (wideLength > 0) ::MultiByteToWideChar(codePage, 0, text.data(), length, &wide[0], wideLength);
    return wide;
}

std::string PlatNarrowFromWide(const std::wstring& text, unsigned codePage) {
    if (text.empty()) return std::string();
    const int length = CheckedLength(text.size());
    const int narrowLength = ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(narrowLength), '\0');
    if (narrowLength > 0)
        ::WideCharToMultiByte(codePage, 0, text.data(), length, &narrow[0], narrowLength, nullptr, nullptr);
    return narrow;
}
