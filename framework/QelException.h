#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The exception family through which the framework reports every failure.
// Each class is thrown with its own code only. The classes carry default
// visibility so that their type information is shared with the host, which
// catches them by type across the library boundary.

#define QEL_VISIBLE __attribute__((visibility("default")))

namespace Qel {

class QEL_VISIBLE QelException : public std::runtime_error {
public:
    QelException(const std::string& message, int32_t code)
        : std::runtime_error(message), ErrorCode(code) {}

    int32_t ErrorCode;
};

class QEL_VISIBLE FrameworkException : public QelException {
public:
    FrameworkException(const std::string& message, int32_t code) : QelException(message, code) {}
};

class QEL_VISIBLE InvalidArgumentException : public FrameworkException {
public:
    InvalidArgumentException(const std::string& message, int32_t code)
        : FrameworkException(message, code) {}
};

class QEL_VISIBLE JsonException : public FrameworkException {
public:
    JsonException(const std::string& message, int32_t code) : FrameworkException(message, code) {}
};

class QEL_VISIBLE ProviderException : public QelException {
public:
    ProviderException(const std::string& message, int32_t code) : QelException(message, code) {}
};

// The codes each class is thrown with.
constexpr int32_t kQelErrorCode = 1;
constexpr int32_t kFrameworkErrorCode = 100;
constexpr int32_t kInvalidArgumentErrorCode = 400;
constexpr int32_t kJsonErrorCode = 600;
constexpr int32_t kProviderErrorCode = 50000;

}  // namespace Qel
