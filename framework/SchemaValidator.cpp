#include "framework/SchemaValidator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/constraint_builder.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "framework/MultipleOf.h"
#include "framework/SharedValidator.h"

namespace Qel {

namespace {

using nlohmann::json;

// The keyword under which a rewritten schema object carries the index of its
// content keywords; MarkedContentBuilder reads it.
const char* const kContentKeyword = "$qel:content";

// The keyword under which a rewritten schema object carries its
// "multipleOf", which valijson then leaves to DivisorBuilder.
const char* const kDivisorKeyword = "$qel:multipleOf";

// The member of a rewritten root schema that holds, by number, a rewritten
// copy of each schema object that a reference names; the reference then names
// the copy.
const char* const kReferencedKeyword = "$qel:referenced";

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

// The schema keywords that the walk over a schema acts on, in byte order of
// their names.
enum Keyword : size_t {
    kRef,
    kAdditionalItems,
    kAdditionalProperties,
    kAllOf,
    kAnyOf,
    kContains,
    kContentEncoding,
    kContentMediaType,
    kDefinitions,
    kDependencies,
    kDescription,
    kElse,
    kFormat,
    kId,
    kIf,
    kItems,
    kMultipleOf,
    kNot,
    kOneOf,
    kPattern,
    kPatternProperties,
    kProperties,
    kPropertyNames,
    kThen,
    kTitle,
    kKeywordCount
};

constexpr std::string_view kKeywordNames[kKeywordCount] = {
    "$ref",              "additionalItems", "additionalProperties", "allOf",       "anyOf",
    "contains",          "contentEncoding", "contentMediaType",     "definitions", "dependencies",
    "description",       "else",            "format",               "id",          "if",
    "items",             "multipleOf",      "not",                  "oneOf",       "pattern",
    "patternProperties", "properties",      "propertyNames",        "then",        "title"};

constexpr bool KeywordNamesAreSorted() {
    for (size_t i = 1; i < kKeywordCount; ++i) {
        if (!(kKeywordNames[i - 1] < kKeywordNames[i])) return false;
    }
    return true;
}
static_assert(KeywordNamesAreSorted(), "keywords of one first character must be neighbours");

// For each first character, the keywords that start with it: [first, last).
struct KeywordRange {
    size_t first = 0;
    size_t last = 0;
};

constexpr std::array<KeywordRange, 128> MakeKeywordRanges() {
    std::array<KeywordRange, 128> ranges{};
    for (size_t i = 0; i < kKeywordCount; ++i) {
        KeywordRange& range = ranges[static_cast<unsigned char>(kKeywordNames[i][0])];
        if (range.first == range.last) range.first = i;
        range.last = i + 1;
    }
    return ranges;
}
constexpr std::array<KeywordRange, 128> kKeywordRanges = MakeKeywordRanges();

// The keyword named `key`, or kKeywordCount. Most members of a schema are
// other keywords or property names, so the first character sorts them out.
Keyword FindKeyword(std::string_view key) {
    if (key.empty() || static_cast<unsigned char>(key[0]) >= kKeywordRanges.size()) return kKeywordCount;
    const KeywordRange range = kKeywordRanges[static_cast<unsigned char>(key[0])];
    for (size_t i = range.first; i < range.last; ++i) {
        if (kKeywordNames[i] == key) return static_cast<Keyword>(i);
    }
    return kKeywordCount;
}

// The members of one schema object that are keywords of the walk, found in
// one pass over its members. `Node` is json or const json.
template <typename Node>
struct KeywordMembers {
    Node* at[kKeywordCount] = {};

    explicit KeywordMembers(Node& node) {
        for (auto member = node.begin(); member != node.end(); ++member) {
            const Keyword keyword = FindKeyword(member.key());
            if (keyword != kKeywordCount) at[keyword] = &*member;
        }
    }

    bool IsReference() const { return at[kRef] != nullptr && at[kRef]->is_string(); }
};

// Calls `visit` on every subschema directly below a schema object, in a fixed
// keyword order, and `patternKey` on each "patternProperties" name before its
// subschema. Dependency lists are arrays and are passed to `visit`, which
// ignores everything but objects.
template <typename Node, typename Visit, typename PatternKey>
void ForEachSubschema(const KeywordMembers<Node>& members, Visit&& visit, PatternKey&& patternKey) {
    for (const Keyword keyword : {kAdditionalItems, kAdditionalProperties, kContains, kNot, kPropertyNames, kIf,
                                  kThen, kElse}) {
        if (members.at[keyword] != nullptr) visit(*members.at[keyword]);
    }
    for (const Keyword keyword : {kItems, kAllOf, kAnyOf, kOneOf}) {
        Node* child = members.at[keyword];
        if (child == nullptr) continue;
        if (child->is_array()) {
            for (auto& element : *child) visit(element);
        } else {
            visit(*child);
        }
    }
    for (const Keyword keyword : {kProperties, kPatternProperties, kDefinitions, kDependencies}) {
        Node* child = members.at[keyword];
        if (child == nullptr || !child->is_object()) continue;
        for (auto member = child->begin(); member != child->end(); ++member) {
            if (keyword == kPatternProperties) patternKey(member.key());
            visit(member.value());
        }
    }
}

// What valijson needs changed in a schema before it compiles it the way a
// draft-07 validator without loader and format checker does.
struct SchemaSurvey {
    // valijson would act on an "id", or refuse a title or description that is
    // no string: such schemas are compiled from a copy without them.
    bool annotationsToDrop = false;
    // Some schema object carries both content keywords; their content
    // constraint then needs both texts and is marked in a copy.
    bool pairedContentKeywords = false;
    // Some schema object carries one content keyword without the other.
    bool contentEncoding = false;
    bool contentMediaType = false;
    // Some schema object is a reference, through which valijson may reach
    // schema objects that the walk does not (a pointer to any member, one
    // written with %-escapes).
    bool references = false;
    // Some schema object carries "multipleOf", or, with references, some
    // object of the schema has a member of that name.
    bool divisors = false;
};

// Refuses a "multipleOf" that does not divide (DivisorFault).
void CheckDivisor(const json& divisor) {
    const std::string fault = DivisorFault(divisor);
    if (!fault.empty()) ThrowSchemaFault(fault);
}

// Whether some object at or below `node` has a member named `key`.
bool HoldsMember(const json& node, const char* key) {
    if (node.is_object() && node.contains(key)) return true;
    if (node.is_structured()) {
        for (const auto& element : node) {
            if (HoldsMember(element, key)) return true;
        }
    }
    return false;
}

// One reference token of a JSON pointer decoded as valijson decodes it: "~1"
// and "~0" first, then each "%" with the two characters after it read as a
// hexadecimal number (where no digit is read, the byte 0). False for a "%"
// without two characters after it or with a character that is no digit.
bool DecodeReferenceToken(std::string& token) {
    for (const auto& [escape, character] : {std::pair<const char*, const char*>{"~1", "/"}, {"~0", "~"}}) {
        for (size_t at = token.find(escape); at != std::string::npos; at = token.find(escape, at + 1)) {
            token.replace(at, 2, character);
        }
    }
    for (size_t at = token.find('%'); at != std::string::npos; at = token.find('%', at + 1)) {
        const std::string digits = token.substr(at + 1, 2);
        if (digits.size() != 2) return false;
        char* end = nullptr;
        const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
        if (end != digits.c_str() && *end != '\0') return false;
        token.replace(at, 3, 1, static_cast<char>(value));
    }
    return true;
}

// The node of `root` that valijson takes the reference `ref` to name, or null
// where valijson would not find one in `root` (another document, a token it
// cannot decode, a member or element that does not exist). Trailing slashes
// and empty tokens are dropped, and an array index is read as std::stoul
// reads it.
const json* ResolveLocalReference(const json& root, const std::string& ref) {
    if (ref.find('#') != 0) return nullptr;
    std::string pointer = ref.substr(1);
    pointer.erase(pointer.find_last_not_of('/') + 1);
    const json* node = &root;
    size_t at = 0;
    while (at < pointer.size()) {
        if (pointer[at] != '/') return nullptr;
        const size_t next = std::min(pointer.find('/', at + 1), pointer.size());
        std::string token = pointer.substr(at + 1, next - at - 1);
        at = next;
        if (!DecodeReferenceToken(token)) return nullptr;
        if (token.empty()) continue;
        if (node->is_array()) {
            if (token == "-") return nullptr;
            unsigned long index = 0;
            try {
                index = std::stoul(token);
            } catch (const std::logic_error&) {
                return nullptr;
            }
            if (index >= node->size()) return nullptr;
            node = &(*node)[index];
        } else if (node->is_object()) {
            const auto member = node->find(token);
            if (member == node->end()) return nullptr;
            node = &*member;
        } else {
            return nullptr;
        }
    }
    return node;
}

// The schema objects that valijson applies to the same value as the schema
// object `node`: the target of its reference, or else the subschemas of
// "allOf", "anyOf", "oneOf", "not", "if", "then", "else" and the schema form
// of "dependencies". Keywords that descend into a member, an element or a
// member name are left out. Booleans and other non-objects are left out too,
// since they apply nothing further.
std::vector<const json*> SameValueSubschemas(const json& root, const json& node) {
    std::vector<const json*> subschemas;
    const auto add = [&subschemas](const json& child) {
        if (child.is_object()) subschemas.push_back(&child);
    };
    const KeywordMembers<const json> members(node);
    if (members.IsReference()) {
        const json* target = ResolveLocalReference(root, members.at[kRef]->get_ref<const std::string&>());
        if (target != nullptr) add(*target);
        return subschemas;
    }
    for (const Keyword keyword : {kNot, kIf, kThen, kElse}) {
        if (members.at[keyword] != nullptr) add(*members.at[keyword]);
    }
    for (const Keyword keyword : {kAllOf, kAnyOf, kOneOf}) {
        const json* list = members.at[keyword];
        if (list == nullptr || !list->is_array()) continue;
        for (const json& element : *list) add(element);
    }
    const json* dependencies = members.at[kDependencies];
    if (dependencies != nullptr && dependencies->is_object()) {
        for (const json& dependency : *dependencies) add(dependency);  // property lists are arrays
    }
    return subschemas;
}

// Raises, before valijson compiles a schema, the faults that valijson would
// miss or only find while validating: "format" (there is no format checker),
// a pattern that is no ECMAScript regular expression, a "multipleOf" that is
// no number above 0, a reference to another document (there is no loader)
// a chain of references that leads back to itself without reaching a
// schema, and a schema object that references bring back to the same value
// it applies to (valijson would recurse on it without end). Patterns already
// found valid are not compiled again.
class SchemaChecker {
public:
    SchemaChecker(const json& root, std::unordered_set<std::string>& validPatterns)
        : root_(root), validPatterns_(validPatterns) {}

    SchemaSurvey Check() {
        CheckSchema(root_);
        // Without references the schema objects form a tree, in which nothing
        // applies itself again.
        if (survey_.references) CheckSameValueCycles();
        return survey_;
    }

private:
    void CheckSchema(const json& node) {
        if (!node.is_object()) return;  // booleans are schemas; anything else valijson refuses
        const KeywordMembers<const json> members(node);
        if (members.IsReference()) {
            // Draft 07 ignores every keyword beside "$ref".
            survey_.references = true;
            CheckReference(members.at[kRef]->get_ref<const std::string&>());
            return;
        }
        if (members.at[kId] != nullptr) survey_.annotationsToDrop = true;
        for (const Keyword annotation : {kTitle, kDescription}) {
            if (members.at[annotation] != nullptr && !members.at[annotation]->is_string()) {
                survey_.annotationsToDrop = true;
            }
        }
        if (members.at[kFormat] != nullptr) {
            ThrowSchemaFault("a format checker was not provided but a format keyword is present: " +
                             members.at[kFormat]->dump(-1, ' ', false, json::error_handler_t::replace));
        }
        if (members.at[kPattern] != nullptr && members.at[kPattern]->is_string()) {
            CheckRegex(members.at[kPattern]->get_ref<const std::string&>());
        }
        if (members.at[kMultipleOf] != nullptr) {
            CheckDivisor(*members.at[kMultipleOf]);
            survey_.divisors = true;
        }
        const bool encoding = members.at[kContentEncoding] != nullptr;
        const bool mediaType = members.at[kContentMediaType] != nullptr;
        if (encoding && mediaType) {
            survey_.pairedContentKeywords = true;
        } else if (encoding) {
            survey_.contentEncoding = true;
        } else if (mediaType) {
            survey_.contentMediaType = true;
        }
        ForEachSubschema(
            members, [this](const json& child) { CheckSchema(child); },
            [this](const std::string& pattern) { CheckRegex(pattern); });
    }

    void CheckRegex(const std::string& pattern) {
        if (validPatterns_.count(pattern) != 0) return;
        try {
            std::regex compiled(pattern, std::regex::ECMAScript);
            (void)compiled;
        } catch (const std::regex_error& error) {
            ThrowSchemaFault("invalid regular expression '" + pattern + "': " + error.what());
        }
        validPatterns_.insert(pattern);
    }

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
            const json* target = ResolveLocalReference(root_, current);
            if (target == nullptr) return;  // valijson reports what it cannot resolve
            if (!target->is_object()) return;
            const auto next = target->find("$ref");
            if (next == target->end() || !next->is_string()) return;
            current = next->get<std::string>();
        }
    }

    // Refuses a schema in which some schema object that valijson may compile
    // reaches itself again through references and the keywords that apply a
    // subschema to the same value (SameValueSubschemas). A cycle that passes
    // a keyword descending into the value ends with the value's depth and is
    // kept. The walks keep their own stacks: reference chains are not bounded
    // by the nesting of the text.
    void CheckSameValueCycles() const {
        // Every schema object valijson may compile: those below the root and
        // those that a reference names, wherever they stand.
        std::vector<const json*> schemas;
        std::unordered_set<const json*> found;
        const auto add = [&schemas, &found](const json& node) {
            if (node.is_object() && found.insert(&node).second) schemas.push_back(&node);
        };
        add(root_);
        for (size_t i = 0; i < schemas.size(); ++i) {
            const KeywordMembers<const json> members(*schemas[i]);
            if (members.IsReference()) {
                const json* target = ResolveLocalReference(root_, members.at[kRef]->get_ref<const std::string&>());
                if (target != nullptr) add(*target);
            } else {
                ForEachSubschema(members, add, [](const std::string&) {});
            }
        }

        // Depth-first over the same-value edges; an edge to a schema object
        // still on the stack closes a cycle.
        enum class Visit { kOnStack, kDone };
        struct Frame {
            const json* node;
            std::vector<const json*> next;
            size_t taken = 0;
        };
        std::unordered_map<const json*, Visit> visits;
        std::vector<Frame> stack;
        for (const json* start : schemas) {
            if (visits.count(start) != 0) continue;
            visits.emplace(start, Visit::kOnStack);
            stack.push_back({start, SameValueSubschemas(root_, *start)});
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.taken == top.next.size()) {
                    visits[top.node] = Visit::kDone;
                    stack.pop_back();
                    continue;
                }
                const json* next = top.next[top.taken++];
                const auto visit = visits.find(next);
                if (visit == visits.end()) {
                    visits.emplace(next, Visit::kOnStack);
                    stack.push_back({next, SameValueSubschemas(root_, *next)});
                } else if (visit->second == Visit::kOnStack) {
                    ThrowSameValueCycle(stack, next);
                }
            }
        }
    }

    // Names the first reference of the cycle that runs from `entry` up the
    // stack and back to it; a cycle always passes one, since the schema
    // objects below the root form a tree.
    template <typename Frames>
    [[noreturn]] static void ThrowSameValueCycle(const Frames& stack, const json* entry) {
        auto frame = stack.begin();
        while (frame->node != entry) ++frame;
        for (; frame != stack.end(); ++frame) {
            const KeywordMembers<const json> members(*frame->node);
            if (members.IsReference()) {
                ThrowSchemaFault("reference that applies the schema to the same value without end: " +
                                 members.at[kRef]->get_ref<const std::string&>());
            }
        }
        ThrowSchemaFault("schema that applies itself to the same value without end");
    }

    const json& root_;
    std::unordered_set<std::string>& validPatterns_;
    SchemaSurvey survey_;
};

// Makes the copy of a checked schema that valijson compiles, as its survey
// asks: drops the annotations and "id" that valijson would act on; with
// paired content keywords replaces the keywords of each schema object that
// has any by the index of their texts, which MarkedContentBuilder reads; and
// with divisors renames each "multipleOf" to kDivisorKeyword, so that the
// divisor is left to DivisorBuilder and valijson's own multipleOf check never
// runs.
//
// valijson also compiles schema objects that the walk of subschemas does not
// reach: whatever a reference names. With divisors, each reference that
// valijson would resolve is therefore made to name a rewritten copy of its
// target, kept under kReferencedKeyword of the root (one copy per target, so
// recursion stays recursion), and the target itself stays as written: the
// same object may also be a value of "enum" or a map of properties.
// References are resolved against the caller's schema.
class SchemaRewriter {
public:
    SchemaRewriter(const json& schema, const SchemaSurvey& survey, std::vector<ContentKeywords>& content)
        : schema_(schema), survey_(survey), content_(content) {}

    json Rewrite() {
        json rewritten = schema_;
        root_ = &rewritten;
        if (survey_.divisors && rewritten.is_object()) rewritten.erase(kReferencedKeyword);
        RewriteNode(rewritten);
        return rewritten;
    }

private:
    void RewriteNode(json& node) {
        if (!node.is_object()) return;
        const KeywordMembers<json> members(node);
        if (members.IsReference()) {
            if (survey_.divisors) Redirect(*members.at[kRef]);
            return;
        }
        if (survey_.pairedContentKeywords &&
            (members.at[kContentEncoding] != nullptr || members.at[kContentMediaType] != nullptr)) {
            ContentKeywords keywords;
            const json* encoding = members.at[kContentEncoding];
            const json* mediaType = members.at[kContentMediaType];
            if (encoding != nullptr && encoding->is_string()) keywords.encoding = *encoding;
            if (mediaType != nullptr && mediaType->is_string()) keywords.mediaType = *mediaType;
            content_.push_back(std::move(keywords));
            node[kContentKeyword] = content_.size() - 1;
        }
        json divisor;
        if (survey_.divisors) {
            node.erase(kDivisorKeyword);  // a member of that name means nothing to draft 07
            if (members.at[kMultipleOf] != nullptr) {
                CheckDivisor(*members.at[kMultipleOf]);  // a copy of a reference's target is not walked before
                divisor = *members.at[kMultipleOf];
            }
        }
        ForEachSubschema(
            members, [this](json& child) { RewriteNode(child); }, [](const std::string&) {});
        // Changed last: the members found above stay valid while they are used.
        if (!divisor.is_null()) {
            node.erase("multipleOf");
            node[kDivisorKeyword] = std::move(divisor);
        }
        if (survey_.pairedContentKeywords) {
            node.erase("contentEncoding");
            node.erase("contentMediaType");
        }
        node.erase("title");
        node.erase("description");
        node.erase("id");
    }

    void Redirect(json& ref) {
        const json* target = ResolveLocalReference(schema_, ref.get_ref<const std::string&>());
        if (target == nullptr || !target->is_object()) return;  // valijson reports it, or it holds no divisor
        auto copy = copies_.find(target);
        if (copy == copies_.end()) {
            const std::string number = std::to_string(copies_.size());
            copy = copies_.emplace(target, std::string("#/") + kReferencedKeyword + "/" + number).first;
            // Members of an object keep their place while others are added.
            json& rewritten = (*root_)[kReferencedKeyword][number] = *target;
            RewriteNode(rewritten);
        }
        ref = copy->second;
    }

    const json& schema_;
    const SchemaSurvey& survey_;
    std::vector<ContentKeywords>& content_;
    json* root_ = nullptr;
    std::map<const json*, std::string> copies_;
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

// Builds the content constraint of a schema object marked by RewriteSchema.
class MarkedContentBuilder : public valijson::ConstraintBuilder {
public:
    MarkedContentBuilder(const ContentChecker* checker, const std::vector<ContentKeywords>& content)
        : checker_(checker), content_(content) {}

    valijson::constraints::Constraint* make(const valijson::adapters::Adapter& value) const override {
        return new ContentConstraint(checker_, content_.at(static_cast<size_t>(value.asInteger())));
    }

private:
    const ContentChecker* checker_;
    const std::vector<ContentKeywords>& content_;
};

// Builds the content constraint of a schema object that carries only one of
// the two content keywords, the one this builder is registered for; the other
// text is empty.
class SingleContentBuilder : public valijson::ConstraintBuilder {
public:
    SingleContentBuilder(const ContentChecker* checker, bool encoding) : checker_(checker), encoding_(encoding) {}

    valijson::constraints::Constraint* make(const valijson::adapters::Adapter& value) const override {
        ContentKeywords keywords;
        if (value.isString()) (encoding_ ? keywords.encoding : keywords.mediaType) = value.asString();
        return new ContentConstraint(checker_, std::move(keywords));
    }

private:
    const ContentChecker* checker_;
    bool encoding_;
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

// Holds a number to "multipleOf" by IsMultipleOf; other instances pass.
// valijson hands an integer over as a signed 64-bit one, an unsigned one from
// 2^63 on as a negative number: a negative integer is therefore taken from
// the instance under validation, found by the error context.
class DivisorConstraint : public valijson::constraints::PolyConstraint {
public:
    DivisorConstraint(json divisor, const json* const* validating)
        : divisor_(std::move(divisor)), reason_(MultipleOfReason(divisor_)), validating_(validating) {}

    bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                  valijson::ValidationResults* results) const override {
        json number;
        if (target.isInteger()) {
            const int64_t value = target.getInteger();
            number = value;
            if (value < 0 && *validating_ != nullptr) {
                const json& located = *Locate(**validating_, context).second;
                if (located.is_number_unsigned() && static_cast<int64_t>(located.get<uint64_t>()) == value) {
                    number = located;
                }
            }
        } else if (target.isDouble()) {
            number = target.getDouble();
        } else {
            return true;
        }
        if (IsMultipleOf(number, divisor_)) return true;
        if (results != nullptr) results->pushError(context, reason_);
        return false;
    }

private:
    Constraint* cloneInto(void* storage) const override { return new (storage) DivisorConstraint(*this); }
    size_t sizeOf() const override { return sizeof(DivisorConstraint); }

    json divisor_;
    std::string reason_;
    const json* const* validating_;
};

// Builds the constraint of each kDivisorKeyword, which SchemaRewriter made
// of a "multipleOf" whose divisor it has checked.
class DivisorBuilder : public valijson::ConstraintBuilder {
public:
    explicit DivisorBuilder(const json* const* validating) : validating_(validating) {}

    valijson::constraints::Constraint* make(const valijson::adapters::Adapter& value) const override {
        json divisor;
        if (value.isInteger()) {
            divisor = value.getInteger();
        } else {
            divisor = value.getDouble();
        }
        return new DivisorConstraint(std::move(divisor), validating_);
    }

private:
    const json* const* validating_;
};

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
    valijson::Schema compiled;
    // The instance that Validate hands valijson, while it validates.
    const json* validating = nullptr;
};

// Kept from one root schema to the next: each regular expression is compiled
// once, by the check and by valijson's validator, whose cache is keyed by the
// pattern text.
struct SchemaValidator::Reusable {
    std::unordered_set<std::string> validPatterns;
    valijson::Validator validator{valijson::Validator::kStrongTypes};
    // The content checker is NoContentCheck, which passes every content: the
    // content keywords then decide nothing and get no constraint.
    bool contentAlwaysPasses = false;
};

SchemaValidator::SchemaValidator(ContentChecker contentChecker)
    : contentChecker_(std::move(contentChecker)), reusable_(std::make_unique<Reusable>()) {
    using CheckerFunction = void (*)(const std::string&, const std::string&, const json&);
    const CheckerFunction* function = contentChecker_.target<CheckerFunction>();
    reusable_->contentAlwaysPasses = function != nullptr && *function == &NoContentCheck;
}

SchemaValidator::~SchemaValidator() = default;

void SchemaValidator::SetRootSchema(const json& schema) {
    compiled_.reset();
    SchemaSurvey survey = SchemaChecker(schema, reusable_->validPatterns).Check();
    if (reusable_->contentAlwaysPasses) {
        survey.pairedContentKeywords = false;
        survey.contentEncoding = false;
        survey.contentMediaType = false;
    }
    // The caller's schema is compiled as it is unless valijson needs it changed.
    json rewritten;
    std::vector<ContentKeywords> content;
    const json* compiledFrom = &schema;
    if (survey.references && !survey.divisors) survey.divisors = HoldsMember(schema, "multipleOf");
    if (survey.annotationsToDrop || survey.pairedContentKeywords || survey.divisors) {
        rewritten = SchemaRewriter(schema, survey, content).Rewrite();
        compiledFrom = &rewritten;
    }
    auto next = std::make_unique<Compiled>();
    try {
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        // Each builder costs a lookup in every schema object: only those the
        // schema needs are added.
        if (survey.pairedContentKeywords) {
            parser.addConstraintBuilder(kContentKeyword, new MarkedContentBuilder(&contentChecker_, content));
        }
        if (survey.contentEncoding) {
            parser.addConstraintBuilder("contentEncoding", new SingleContentBuilder(&contentChecker_, true));
        }
        if (survey.contentMediaType) {
            parser.addConstraintBuilder("contentMediaType", new SingleContentBuilder(&contentChecker_, false));
        }
        if (survey.divisors) parser.addConstraintBuilder(kDivisorKeyword, new DivisorBuilder(&next->validating));
        valijson::adapters::NlohmannJsonAdapter adapter(*compiledFrom);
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
    struct Validating {
        Compiled& compiled;
        ~Validating() { compiled.validating = nullptr; }
    } validating{*compiled_};
    compiled_->validating = validated;
    try {
        valijson::adapters::NlohmannJsonAdapter target(*validated);
        valid = reusable_->validator.validate(compiled_->compiled, target, &results);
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
