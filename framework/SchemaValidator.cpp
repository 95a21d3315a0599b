#include "framework/SchemaValidator.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <regex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/constraint_builder.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace Qel {

namespace {

using nlohmann::json;

// The keyword under which a prepared schema object carries the index of its
// content keywords; the content constraint builder reads it.
const char* const kContentKeyword = "$qel:content";

struct ContentKeywords {
    std::string encoding;
    std::string mediaType;
};

[[noreturn]] void ThrowSchemaFault(const std::string& reason) {
    throw std::invalid_argument("Invalid schema - " + reason + "\n");
}

std::string EscapePointerToken(const std::string& token) {
    std::string escaped;
    for (const char c : token) {
        if (c == '~') {
            escaped += "~0";
        } else if (c == '/') {
            escaped += "~1";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Makes a working copy of a schema that valijson compiles the way a draft-07
// validator without loader and format checker does: annotations that
// valijson would act on are dropped, the faults that valijson would miss or
// only find while validating are raised here, and content keywords are
// handed to the content constraint.
class SchemaPreparer {
public:
    SchemaPreparer(json& root, std::vector<ContentKeywords>& content)
        : root_(root), content_(content) {}

    void Prepare() { PrepareSchema(root_); }

private:
    void PrepareSchema(json& node) {
        if (!node.is_object()) return;  // booleans are schemas; anything else valijson refuses

        const auto ref = node.find("$ref");
        if (ref != node.end() && ref->is_string()) {
            // Draft 07 ignores every keyword beside "$ref".
            CheckReference(ref->get<std::string>());
            return;
        }

        // Annotations, and "id", which is no keyword of draft 07 but would
        // change how valijson resolves references.
        node.erase("title");
        node.erase("description");
        node.erase("id");

        if (node.contains("format")) {
            ThrowSchemaFault("a format checker was not provided but a format keyword is present: " +
                             node["format"].dump(-1, ' ', false, json::error_handler_t::replace));
        }
        const auto pattern = node.find("pattern");
        if (pattern != node.end() && pattern->is_string()) CheckRegex(pattern->get<std::string>());

        const auto encoding = node.find("contentEncoding");
        const auto mediaType = node.find("contentMediaType");
        if (encoding != node.end() || mediaType != node.end()) {
            ContentKeywords keywords;
            if (encoding != node.end() && encoding->is_string()) keywords.encoding = *encoding;
            if (mediaType != node.end() && mediaType->is_string()) keywords.mediaType = *mediaType;
            content_.push_back(std::move(keywords));
            node[kContentKeyword] = content_.size() - 1;
        }

        for (const char* keyword : {"additionalItems", "additionalProperties", "contains", "not",
                                    "propertyNames", "if", "then", "else"}) {
            const auto child = node.find(keyword);
            if (child != node.end()) PrepareSchema(*child);
        }
        for (const char* keyword : {"items", "allOf", "anyOf", "oneOf"}) {
            const auto child = node.find(keyword);
            if (child == node.end()) continue;
            if (child->is_array()) {
                for (auto& element : *child) PrepareSchema(element);
            } else {
                PrepareSchema(*child);
            }
        }
        for (const char* keyword : {"properties", "patternProperties", "definitions", "dependencies"}) {
            const auto child = node.find(keyword);
            if (child == node.end() || !child->is_object()) continue;
            for (auto member = child->begin(); member != child->end(); ++member) {
                if (std::strcmp(keyword, "patternProperties") == 0) CheckRegex(member.key());
                PrepareSchema(member.value());  // dependency lists are arrays and are skipped
            }
        }
    }

    static void CheckRegex(const std::string& pattern) {
        try {
            std::regex compiled(pattern, std::regex::ECMAScript);
            (void)compiled;
        } catch (const std::regex_error& error) {
            ThrowSchemaFault("invalid regular expression '" + pattern + "': " + error.what());
        }
    }

    // Refuses references to other documents (there is no loader) and chains
    // of references that lead back to themselves without reaching a schema.
    void CheckReference(const std::string& ref) const {
        std::set<std::string> seen;
        std::string current = ref.empty() ? "#" : ref;
        for (;;) {
            const auto hash = current.find('#');
            if (hash != 0) ThrowSchemaFault("reference to a schema that would need loading: " + current);
            const std::string pointer = current.substr(1);
            if (!seen.insert(pointer).second) {
                ThrowSchemaFault("circular reference without a schema: " + ref);
            }
            const json* target = nullptr;
            try {
                target = &root_.at(json::json_pointer(pointer));
            } catch (const json::exception&) {
                return;  // valijson reports what it cannot resolve
            }
            if (!target->is_object()) return;
            const auto next = target->find("$ref");
            if (next == target->end() || !next->is_string()) return;
            current = next->get<std::string>();
        }
    }

    json& root_;
    std::vector<ContentKeywords>& content_;
};

// Runs the content checker for string instances; for other instances the
// content keywords say nothing.
class ContentConstraint : public valijson::constraints::PolyConstraint {
public:
    ContentConstraint(const ContentChecker* checker, ContentKeywords keywords)
        : checker_(checker), keywords_(std::move(keywords)) {}

    bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                  valijson::ValidationResults* results) const override {
        if (!target.isString()) return true;
        std::string reason;
        if (checker_ == nullptr || !*checker_) {
            reason = "a content checker was not provided but a contentEncoding or contentMediaType "
                     "for this string is present: '" +
                     keywords_.encoding + "' '" + keywords_.mediaType + "'";
        } else {
            try {
                (*checker_)(keywords_.encoding, keywords_.mediaType, json(target.asString()));
                return true;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& error) {
                reason = std::string("content-checking failed: ") + error.what();
            }
        }
        if (results != nullptr) results->pushError(context, reason);
        return false;
    }

private:
    Constraint* cloneInto(void* storage) const override { return new (storage) ContentConstraint(*this); }
    size_t sizeOf() const override { return sizeof(ContentConstraint); }

    const ContentChecker* checker_;
    ContentKeywords keywords_;
};

class ContentConstraintBuilder : public valijson::ConstraintBuilder {
public:
    ContentConstraintBuilder(const ContentChecker* checker, const std::vector<ContentKeywords>& content)
        : checker_(checker), content_(content) {}

    valijson::constraints::Constraint* make(const valijson::adapters::Adapter& value) const override {
        return new ContentConstraint(checker_, content_.at(static_cast<size_t>(value.asInteger())));
    }

private:
    const ContentChecker* checker_;
    const std::vector<ContentKeywords>& content_;
};

// The JSON pointer and the value that a valijson error context names. The
// context is "<root>" followed by one "[token]" per step.
std::pair<std::string, const json*> Locate(const json& instance, const std::vector<std::string>& context) {
    std::string pointer;
    const json* node = &instance;
    for (size_t i = 1; i < context.size(); ++i) {
        const std::string& step = context[i];
        const std::string token = step.size() >= 2 ? step.substr(1, step.size() - 2) : step;
        pointer += "/" + EscapePointerToken(token);
        if (node->is_object()) {
            const auto member = node->find(token);
            if (member != node->end()) node = &*member;
        } else if (node->is_array()) {
            const size_t index = std::strtoul(token.c_str(), nullptr, 10);
            if (index < node->size()) node = &(*node)[index];
        }
    }
    return {pointer, node};
}

// Whether a number stored as floating point is one that draft 07 counts as
// an integer (no fractional part) and that valijson can hold as one. valijson
// takes only numbers stored as integers for "integer"; numbers of 2^63 and
// more in magnitude stay floating point and are refused as before.
bool IsIntegralFloat(const json& node) {
    if (!node.is_number_float()) return false;
    const double value = node.get<double>();
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    return std::trunc(value) == value && value >= -kLimit && value < kLimit;
}

bool HoldsIntegralFloat(const json& node) {
    if (IsIntegralFloat(node)) return true;
    if (node.is_structured()) {
        for (const auto& element : node) {
            if (HoldsIntegralFloat(element)) return true;
        }
    }
    return false;
}

// Turns every integral floating-point number of `node` into the same
// integer. The other keywords compare numbers by their value, so only the
// "integer" type sees the difference.
void StoreIntegralFloatsAsIntegers(json& node) {
    if (IsIntegralFloat(node)) {
        node = static_cast<int64_t>(node.get<double>());
    } else if (node.is_structured()) {
        for (auto& element : node) StoreIntegralFloatsAsIntegers(element);
    }
}

[[noreturn]] void ThrowViolation(const json& instance, const std::vector<std::string>& context,
                                 const std::string& reason) {
    const auto located = Locate(instance, context);
    throw std::invalid_argument(ViolationText(located.first, *located.second, reason));
}

}  // namespace

std::string ViolationText(const std::string& pointer, const json& value, const std::string& reason) {
    return "At " + pointer + " of " + value.dump(-1, ' ', false, json::error_handler_t::replace) + " - " + reason +
           "\n";
}

struct SchemaValidator::Compiled {
    json schema;
    std::vector<ContentKeywords> content;
    valijson::Schema compiled;
};

SchemaValidator::SchemaValidator(ContentChecker contentChecker) : contentChecker_(std::move(contentChecker)) {}

SchemaValidator::~SchemaValidator() = default;

void SchemaValidator::SetRootSchema(const json& schema) {
    compiled_.reset();
    auto next = std::make_unique<Compiled>();
    next->schema = schema;
    SchemaPreparer(next->schema, next->content).Prepare();
    try {
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        parser.addConstraintBuilder(kContentKeyword, new ContentConstraintBuilder(&contentChecker_, next->content));
        valijson::adapters::NlohmannJsonAdapter adapter(next->schema);
        parser.populateSchema(adapter, next->compiled);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception& error) {
        ThrowSchemaFault(error.what());
    }
    compiled_ = std::move(next);
}

void SchemaValidator::Validate(const json& instance) const {
    if (!compiled_) throw std::logic_error("no root schema has been set for validating an instance");
    // The caller's instance is never changed: integral floating-point
    // numbers are validated in a copy, and messages name the caller's values.
    json integral;
    const json* validated = &instance;
    if (HoldsIntegralFloat(instance)) {
        integral = instance;
        StoreIntegralFloatsAsIntegers(integral);
        validated = &integral;
    }
    valijson::ValidationResults results;
    bool valid = false;
    try {
        valijson::Validator validator(valijson::Validator::kStrongTypes);
        valijson::adapters::NlohmannJsonAdapter target(*validated);
        valid = validator.validate(compiled_->compiled, target, &results);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        ThrowSchemaFault(error.what());
    }
    if (valid) return;
    // valijson lists the innermost error of a failed branch before the
    // errors of the schemas around it, so the first one is the deepest of
    // the first violation.
    valijson::ValidationResults::Error first;
    if (results.popError(first)) ThrowViolation(instance, first.context, first.description);
    ThrowViolation(instance, {"<root>"}, "instance invalid as per false-schema");
}

}  // namespace Qel
