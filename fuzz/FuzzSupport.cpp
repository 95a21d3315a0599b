#include "fuzz/FuzzSupport.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <typeinfo>

namespace Qel::Fuzz {

namespace {

struct HostStackCall {
    const std::function<void()>* body;
    std::exception_ptr error;
};

void* RunHostStackCall(void* argument) {
    auto* call = static_cast<HostStackCall*>(argument);
    try {
        (*call->body)();
    } catch (...) {
        call->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void RunOnHostStack(const std::function<void()>& body) {
    HostStackCall call{&body, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kHostStackBytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, RunHostStackCall, &call);
    pthread_attr_destroy(&attributes);
    if (created != 0) throw std::runtime_error(std::string("cannot start a thread: ") + std::strerror(created));
    pthread_join(thread, nullptr);
    if (call.error) std::rethrow_exception(call.error);
}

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
    return {text.substr(0, nul), text.substr(nul + 1)};
}

bool TryParseJson(const std::string& text, nlohmann::json& value) {
    try {
        value = nlohmann::json::parse(text);
        return true;
    } catch (const nlohmann::json::parse_error&) {
    } catch (const nlohmann::json::out_of_range& error) {
        if (error.id != 406) throw;
    }
    return false;
}

void ExpectOwnCode(const QelException& error) {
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
