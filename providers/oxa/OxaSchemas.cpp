/*
 * Builds the JSON Schema text of the brand data document once, during static initialisation, and
 * files it under its kind in a map. Small helpers turn rows of the shared text tables into JSON
 * array text, and the builder splices those arrays into a literal schema as its enumerations. A
 * text changed in a table therefore changes the schema with it, while member names, types and
 * required lists are fixed in the literal and must be edited here by hand. The result is joined as
 * plain text and is not parsed in this unit.
 */
#include "providers/oxa/OxaSchemas.h"

#include <array>
#include <cstddef>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "providers/oxa/OxaTexts.h"

namespace Qel {

namespace {

// The rows of a text table, in the order given, each followed by `suffix`,
// as the text of a JSON array. The enumerations are taken from the tables
// that the refresh publishes from, so the schema admits exactly the texts
// the refresh writes.
template <size_t N>
std::string Rows(const std::array<const char*, N>& table, std::initializer_list<size_t> order,
                 const char* suffix = "") {
    // Starting from an explicit array matters for an empty order: it dumps as [], whereas a
    // default-constructed value would dump as null and break the enumeration.
    nlohmann::json rows = nlohmann::json::array();
    // The row is made a std::string first because two char pointers cannot be added. at() throws
    // std::out_of_range for a row past the table; as the schema is built during static
    // initialisation, such a mistake ends the program at startup instead of publishing a wrong
    // text.
    for (size_t row : order) rows.push_back(std::string(table.at(row)) + suffix);
    // dump() supplies the brackets, the quotes and any escaping, so callers splice the result in
    // without quotes of their own. ClassRows, for instance, yields ["Mandatory","Not
    // allowed","Optional"].
    return rows.dump();
}

// Takes the whole table in its own order, row 0 included, so "Unknown Brand" is an admitted brand.
// Use Rows instead where a row must be left out or moved.
template <size_t N>
std::string AllRows(const std::array<const char*, N>& table, const char* suffix = "") {
    nlohmann::json rows = nlohmann::json::array();
    for (const char* text : table) rows.push_back(std::string(text) + suffix);
    return rows.dump();
}

// The host is shown the states in another order than the tables hold them:
// the yes state, the no state, "N/A", and "Unknown" last.
std::string StateRows(const std::array<const char*, 4>& table) { return Rows(table, {1, 2, 3, 0}); }

// "Mandatory", "Not allowed", "Optional": a class the refresh never writes
// ("Unknown") is left out.
std::string ClassRows() { return Rows(FeatureClassNames, {2, 1, 3}); }

// Every object sets additionalProperties to false, so a member added to the published document
// must be added here too, or the document no longer conforms. The required lists are looser than
// the member lists: Info, FeatureActive and both configuration brand names may be absent. The
// feature arrays have no length or uniqueness rule, so a missing or repeated feature still
// conforms.
std::string BuildOxaDataSchema() {
    // Spliced in three places: Brand, RequestedBrand and QualifiedBrand. A new brand row is
    // admitted by all of them at once.
    const std::string brands = AllRows(BrandNames);
    const std::string features = AllRows(FeatureNames);
    // Same rows and order as the feature names, each with the suffix, as in "Zarne(R) VKT Policy".
    const std::string policies = AllRows(FeatureNames, kFeaturePolicySuffix);
    // The raw literal ends at the first closing parenthesis directly followed by a double quote.
    // Descriptions may hold parentheses, but none may end in one just before its closing quote.
    // Each splice replaces the whole value after "enum":, so the comma that follows, where one is
    // needed, belongs to the next literal piece.
    return R"({
      "$schema": "http://json-schema.org/draft-07/schema#",
      "title": "Oxa Crest (OXA) Data Schema 1.0",
      "type": "object",
      "properties": {
        "Info": {
          "title": "Oxa Crest Information",
          "type": "object",
          "readonly": "true",
          "properties": {
            "Brand": {
              "type": "string",
              "enum": )" + brands + R"(
            },
            "Version": {
              "type": "string",
              "description": "QX firmware version"
            },
            "Features": {
              "type": "array",
              "description": "Feature presence and active state information",
              "items": {
                "type": "object",
                "properties": {
                  "FeatureName": {
                    "enum": )" + features + R"(
                  },
                  "FeatureInfo": {
                    "type": "object",
                    "properties": {
                      "FeaturePresence": {
                        "description": "Field indicating whether feature is present (supported) or absent (unsupported) on the platform",
                        "enum": )" + StateRows(PresenceNames) + R"(
                      },
                      "FeatureActive": {
                        "description": "Field indicating whether feature is active (ready for servicing) or not",
                        "enum": )" + StateRows(ActiveStateNames) + R"(
                      }
                    },
                    "additionalProperties": false,
                    "required": ["FeaturePresence"]
                  }
                },
                "additionalProperties": false,
                "required": ["FeatureName", "FeatureInfo"]
              }
            }
          },
          "additionalProperties": false
        },
        "Configuration": {
          "title": "Oxa Crest Configuration",
          "type": "object",
          "readonly": "true",
          "properties": {
            "RequestedBrandEntitlements": {
              "type": "integer",
              "description": "OEM requested brand entitlements"
            },
            "RequestedBrand": {
              "enum": )" + brands + R"(,
              "description": "OEM requested brand"
            },
            "QualifiedBrandEntitlements": {
              "type": "integer",
              "description": "Brand entitlements qualified by the VYRN"
            },
            "QualifiedBrand": {
              "enum": )" + brands + R"(,
              "description": "Brand qualified by the VYRN"
            },
            "QualifiedFeatures": {
              "type": "integer",
              "description": "64-bit bitmap indicating whether a particular feature is qualified by the VYRN"
            },
            "QualifiedFeaturesPolicy": {
              "type": "integer",
              "description": "64-bit bitmap indicating policy of a particular feature qualified by the VYRN"
            },
            "FeatureMapTableRevision": {
              "type": "object",
              "description": "Features map table revision",
              "properties": {
                "Major": {"type": "integer"},
                "Minor": {"type": "integer"},
                "Hotfix": {"type": "integer"},
                "Build": {"type": "integer"}
              },
              "additionalProperties": false,
              "required": ["Major", "Minor", "Hotfix", "Build"]
            },
            "FeaturesConfiguration": {
              "type": "array",
              "description": "Friendly description of feature configurations",
              "items": {
                "type": "object",
                "properties": {
                  "FeaturePolicyName": {
                    "enum": )" + policies + R"(
                  },
                  "FeatureConfig": {
                    "type": "object",
                    "properties": {
                      "FeatureClass": {
                        "description": "field describing feature's class name",
                        "enum": )" + ClassRows() + R"(
                      },
                      "FeatureSupported": {
                        "description": "field indicating whether feature is supported on the platform",
                        "enum": )" + StateRows(SupportStateNames) + R"(
                      },
                      "FeatureEnabled": {
                        "description": "field indicating whether feature is currently enabled on the platform",
                        "enum": )" + StateRows(EnabledStateNames) + R"(
                      }
                    },
                    "additionalProperties": false,
                    "required": ["FeatureClass", "FeatureSupported", "FeatureEnabled"]
                  }
                },
                "additionalProperties": false,
                "required": ["FeaturePolicyName", "FeatureConfig"]
              }
            }
          },
          "required": [
            "RequestedBrandEntitlements",
            "QualifiedBrandEntitlements",
            "QualifiedFeatures",
            "QualifiedFeaturesPolicy",
            "FeatureMapTableRevision",
            "FeaturesConfiguration"
          ],
          "additionalProperties": false
        }
      },
      "required": ["Configuration"],
      "additionalProperties": false
    })";
}

}  // namespace

// Building at static initialisation works in whatever order the units are initialised, since the
// tables it reads are constexpr. The reverse does not hold: a static object in another unit that
// reads this string or the map in its own initialiser may run before they are constructed.
const std::string OxaDataSchema = BuildOxaDataSchema();

// Built after OxaDataSchema (same translation unit), so the copy is of the
// finished text.
const SchemaTextMap OxaSchemaMap = {{DATA, OxaDataSchema}};

}  // namespace Qel
