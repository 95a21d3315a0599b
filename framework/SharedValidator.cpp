/*
 * Runs each validation on one validator and under one mutex, both created on first use; the lock
 * spans both calls because Validate reads the root schema that SetRootSchema stored just before.
 */
#include "framework/SharedValidator.h"

#include <mutex>

namespace Qel {

namespace {

std::mutex& SharedValidatorLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void NoContentCheck(const std::string&, const std::string&, const nlohmann::json&) {}

SchemaValidator& SharedValidator() {
    static SchemaValidator validator(NoContentCheck);
    return validator;
}

void ValidateJson(const nlohmann::json& schema, const nlohmann::json& instance) {
    SchemaValidator& validator = SharedValidator();
    std::lock_guard<std::mutex> hold(SharedValidatorLock());
    validator.SetRootSchema(schema);
    validator.Validate(instance);
}

}  // namespace Qel
