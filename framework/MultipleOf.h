#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace Qel {

// The rule of the "multipleOf" keyword: which divisors a schema may give, and
// which numbers are multiples of them.

// What is wrong with a divisor, or the empty text for one that divides: a
// divisor must be a number above 0, and an integer one below 2^63 (the
// validator library hands larger ones over as negative 64-bit integers).
std::string DivisorFault(const nlohmann::json& divisor);

// Whether dividing the number `instance` by `divisor` (one without
// DivisorFault) gives an integer:
// - An integer divisor, or a floating-point one without fractional part below
//   2^63, divides exactly: integer instances (signed or unsigned 64-bit) by
//   their remainder, a floating-point instance only when it has no fractional
//   part, and then by its exact value, mantissa times a power of two (every
//   double beyond 2^53 is an integer, and 1e300 is a multiple of 3 but not
//   of 7).
// - Any other divisor (fractional, or 2^63 and more) divides in floating
//   point: the quotient counts as an integer when it differs from the
//   nearest one by at most 4 epsilons of its size, more than rounding the two
//   decimal texts and the division can leave, so that 0.3 is a multiple of
//   0.1 though the doubles are not; a quotient of 2^52 or more (overflowed
//   to infinity included) is an integer in floating point, and one that
//   underflows to 0 from a number other than 0 is not.
// - 0 is a multiple of every divisor; an infinite or NaN instance of none.
bool IsMultipleOf(const nlohmann::json& instance, const nlohmann::json& divisor);

// The reason that a violation of "multipleOf" gives: "Value should be a
// multiple of " + the divisor, an integer in decimal digits, a floating-point
// divisor with six decimals.
std::string MultipleOfReason(const nlohmann::json& divisor);

}  // namespace Qel
