/*
 * Turns the exception being handled into a text report by rethrowing it and letting a ladder of
 * handlers find its type. The coded family and the JSON library's family go through formatters
 * that add their number, and every branch ends in the same writer. Other standard exceptions are
 * named by their demangled dynamic class.
 */
#include "host/FailureReport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "framework/QelException.h"

namespace Qel::Host {

namespace {

void Write(std::ostream& out, const std::string& className, const std::string& detail, const std::string& message) {
    out << className << detail << ": " << message;
    // The emptiness test comes first because back() on an empty string is undefined; a message
    // that already ends in a newline gets no second one.
    if (message.empty() || message.back() != '\n') out << '\n';
}

void WriteCoded(std::ostream& out, const char* className, const QelException& error) {
    Write(out, className, " (code " + std::to_string(error.ErrorCode) + ")", error.what());
}

void WriteJson(std::ostream& out, const char* className, const nlohmann::json::exception& error) {
    Write(out, className, " (id " + std::to_string(error.id) + ")", error.what());
}

// The dynamic class of an exception, demangled.
std::string ClassName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                               std::free);
    // When demangling fails, the raw type name is still reported.
    return status == 0 && name ? name.get() : type.name();
}

}  // namespace

void ReportCurrentException(std::ostream& out) {
    // Handlers are tried from top to bottom, so each base class must stay below its derived
    // classes. With QelException first, a JsonException would be reported as Qel::QelException.
    try {
        // With no exception being handled, a bare throw calls std::terminate and none of the
        // handlers below runs.
        throw;
    } catch (const InvalidArgumentException& error) {
        WriteCoded(out, "Qel::InvalidArgumentException", error);
    } catch (const JsonException& error) {
        WriteCoded(out, "Qel::JsonException", error);
    } catch (const FrameworkException& error) {
        WriteCoded(out, "Qel::FrameworkException", error);
    } catch (const ProviderException& error) {
        WriteCoded(out, "Qel::ProviderException", error);
    } catch (const QelException& error) {
        WriteCoded(out, "Qel::QelException", error);
    } catch (const nlohmann::json::parse_error& error) {
        WriteJson(out, "nlohmann::json::parse_error", error);
    } catch (const nlohmann::json::invalid_iterator& error) {
        WriteJson(out, "nlohmann::json::invalid_iterator", error);
    } catch (const nlohmann::json::type_error& error) {
        WriteJson(out, "nlohmann::json::type_error", error);
    } catch (const nlohmann::json::out_of_range& error) {
        WriteJson(out, "nlohmann::json::out_of_range", error);
    } catch (const nlohmann::json::other_error& error) {
        WriteJson(out, "nlohmann::json::other_error", error);
    } catch (const nlohmann::json::exception& error) {
        WriteJson(out, "nlohmann::json::exception", error);
    } catch (const std::exception& error) {
        Write(out, ClassName(typeid(error)), "", error.what());
    } catch (...) {
        Write(out, "unknown exception", "", "no message");
    }
}

}  // namespace Qel::Host
