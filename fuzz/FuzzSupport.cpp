/*
 * Cuts fuzz inputs into text, sorts refused JSON from other failures and turns broken promises
 * into Finding exceptions. The functions keep no state between calls, so harnesses may use them in
 * any order.
 */
#include "fuzz/FuzzSupport.h"

#include <typeinfo>

#include "framework/JsonParse.h"

namespace Qel::Fuzz {

void Expect(bool condition, const std::string& message) {
    if (!condition) throw Finding(message);
}

std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

std::pair<std::string, std::string> SplitAtNul(const uint8_t* data, size_t size) {
    const std::string text = Text(data, size);
    const size_t nul = text.find('\0');
    if (nul == std::string::npos) return {text, std::string()};
    // Later NULs stay in the second part: a, NUL, b, NUL, c gives a and the three bytes b, NUL, c.
    return {text.substr(0, nul), text.substr(nul + 1)};
}

bool TryParseJson(const std::string& text, nlohmann::json& value) {
    try {
        // Assigned only once parsing has succeeded, so a refused text leaves the caller's value
        // unchanged.
        value = ParseJson(text);
        return true;
    } catch (const nlohmann::json::parse_error&) {
    } catch (const nlohmann::json::out_of_range& error) {
        if (error.id != 406) throw;
    }
    return false;
}

void ExpectOwnCode(const QelException& error) {
    // The reference yields the thrown object's dynamic type. The comparisons are exact, so a
    // subclass not listed here is expected to carry kQelErrorCode.
    const std::type_info& type = typeid(error);
    int32_t expected = kQelErrorCode;
    if (type == typeid(FrameworkException)) expected = kFrameworkErrorCode;
    else if (type == typeid(InvalidArgumentException)) expected = kInvalidArgumentErrorCode;
    else if (type == typeid(JsonException)) expected = kJsonErrorCode;
    else if (type == typeid(ProviderException)) expected = kProviderErrorCode;
    Expect(error.ErrorCode == expected, std::string(type.name()) + " thrown with code " +
                                            std::to_string(error.ErrorCode) + ": " + error.what());
}

}  // namespace Qel::Fuzz
