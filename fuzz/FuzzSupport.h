#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/QelException.h"

// What every fuzz harness shares: how an input is cut into its parts, and
// which failures count as normal outcomes. A harness throws Finding when an
// outcome breaks a promise of the code under test, and lets every exception
// it does not expect pass; under libFuzzer either ends the process and keeps
// the input, in the replay tests either fails the test.

namespace Qel::Fuzz {

class Finding : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Throws Finding with `message` unless `condition` holds.
void Expect(bool condition, const std::string& message);

// The input as text, bytes unchanged.
std::string Text(const uint8_t* data, size_t size);

// The input cut at its first NUL byte: the text before it and the text
// after it (empty when there is no NUL).
std::pair<std::string, std::string> SplitAtNul(const uint8_t* data, size_t size);

// Throws Finding unless a QelException carries its own class's code.
void ExpectOwnCode(const QelException& error);

// Parses a text as the system does. A text that the JSON library refuses
// (its parse error, or its out-of-range error 406 for a number beyond a
// double) gives false.
bool TryParseJson(const std::string& text, nlohmann::json& value);

// Runs a host-facing operation. The exceptions that the provider framework
// documents for refused input are normal outcomes and end the operation:
// the QelException family (with each class's own code), the JSON library's
// refusal of a text (as in TryParseJson), and its type errors 302 and 305 (a
// member of the wrong type, a value that is not an object). Every other
// exception passes.
template <typename Operation>
void AllowRefusals(Operation&& operation) {
    try {
        operation();
    } catch (const QelException& error) {
        ExpectOwnCode(error);
    } catch (const nlohmann::json::parse_error&) {
    } catch (const nlohmann::json::out_of_range& error) {
        if (error.id != 406) throw;
    } catch (const nlohmann::json::type_error& error) {
        if (error.id != 302 && error.id != 305) throw;
    }
}

}  // namespace Qel::Fuzz
