#include "framework/MultipleOf.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Qel {

namespace {

using nlohmann::json;

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr int kMantissaBits = std::numeric_limits<double>::digits;  // 53

// A quotient this close to an integer, relative to its size, is one.
constexpr double kQuotientTolerance = 4 * std::numeric_limits<double>::epsilon();

// The divisor as an exact integer, or 0 for one that divides in floating
// point.
uint64_t IntegerDivisor(const json& divisor) {
    if (divisor.is_number_integer()) return divisor.get<uint64_t>();
    const double value = divisor.get<double>();
    if (std::trunc(value) == value && value < kTwoTo63) return static_cast<uint64_t>(value);
    return 0;
}

bool IsIntegerMultiple(uint64_t magnitude, uint64_t divisor) { return magnitude % divisor == 0; }

bool IsIntegerMultiple(int64_t value, uint64_t divisor) {
    // Negated in unsigned arithmetic: the magnitude of -2^63 does not fit int64.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return IsIntegerMultiple(magnitude, divisor);
}

bool IsIntegerMultiple(double value, uint64_t divisor) {
    if (!std::isfinite(value) || std::trunc(value) != value) return false;
    const double magnitude = std::fabs(value);
    if (magnitude < kTwoTo63) return IsIntegerMultiple(static_cast<uint64_t>(magnitude), divisor);
    // magnitude = mantissa * 2^(exponent - 53), exactly, with exponent > 63.
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    uint64_t remainder = static_cast<uint64_t>(std::ldexp(fraction, kMantissaBits)) % divisor;
    // remainder < divisor < 2^63, so doubling it never overflows.
    for (int bit = kMantissaBits; bit < exponent && remainder != 0; ++bit) {
        remainder = (remainder * 2) % divisor;
    }
    return remainder == 0;
}

bool IsFloatingMultiple(double value, double divisor) {
    if (value == 0) return true;
    if (!std::isfinite(value)) return false;
    const double quotient = value / divisor;
    if (std::isinf(quotient)) return true;
    if (quotient == 0) return false;
    return std::fabs(quotient - std::nearbyint(quotient)) <= kQuotientTolerance * std::fabs(quotient);
}

}  // namespace

std::string DivisorFault(const json& divisor) {
    const auto text = [&divisor] { return divisor.dump(-1, ' ', false, json::error_handler_t::replace); };
    if (!divisor.is_number() || !(divisor.get<double>() > 0)) return "multipleOf must be a number above 0: " + text();
    if (divisor.is_number_unsigned() &&
        divisor.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return "multipleOf beyond the 64-bit signed integers: " + text();
    }
    return {};
}

bool IsMultipleOf(const json& instance, const json& divisor) {
    const uint64_t integerDivisor = IntegerDivisor(divisor);
    if (integerDivisor == 0) return IsFloatingMultiple(instance.get<double>(), divisor.get<double>());
    if (instance.is_number_unsigned()) return IsIntegerMultiple(instance.get<uint64_t>(), integerDivisor);
    if (instance.is_number_integer()) return IsIntegerMultiple(instance.get<int64_t>(), integerDivisor);
    return IsIntegerMultiple(instance.get<double>(), integerDivisor);
}

std::string MultipleOfReason(const json& divisor) {
    const std::string value =
        divisor.is_number_integer() ? std::to_string(divisor.get<int64_t>()) : std::to_string(divisor.get<double>());
    return "Value should be a multiple of " + value;
}

}  // namespace Qel
