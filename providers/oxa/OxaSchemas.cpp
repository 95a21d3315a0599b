#include "providers/oxa/OxaSchemas.h"

namespace Qel {

// Enumerations list their texts in the order the host is shown them, which is
// not the order of the text tables: the state enumerations put "Unknown"
// last, and FeatureClass leaves "Unknown" out.
const std::string OxaDataSchema = R"({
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
          "enum": ["Unknown Brand", "Zarne Xend(R) Summit", "Zarne Xend(R) Basis", "Zarne(R)-based PC"]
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
                "enum": [
                  "Zarne(R) Kavo Marker",
                  "Zarne(R) Ledra Log",
                  "Zarne(R) Steward Basic",
                  "Zarne(R) VKT",
                  "Sideband Screen Relay",
                  "Zarne(R) Rapid Restore",
                  "Zarne(R) Far Wipe",
                  "Sideband over QLX Dock",
                  "Zarne(R) Live Firmware Guard",
                  "Zarne(R) Resource Shield",
                  "Zarne(R) Posture Digest",
                  "Drive-held Firmware Rescue",
                  "Zarne(R) NPQS"
                ]
              },
              "FeatureInfo": {
                "type": "object",
                "properties": {
                  "FeaturePresence": {
                    "description": "Field indicating whether feature is present (supported) or absent (unsupported) on the platform",
                    "enum": ["Present", "Absent", "N/A", "Unknown"]
                  },
                  "FeatureActive": {
                    "description": "Field indicating whether feature is active (ready for servicing) or not",
                    "enum": ["Active", "Inactive", "N/A", "Unknown"]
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
          "enum": ["Unknown Brand", "Zarne Xend(R) Summit", "Zarne Xend(R) Basis", "Zarne(R)-based PC"],
          "description": "OEM requested brand"
        },
        "QualifiedBrandEntitlements": {
          "type": "integer",
          "description": "Brand entitlements qualified by the VYRN"
        },
        "QualifiedBrand": {
          "enum": ["Unknown Brand", "Zarne Xend(R) Summit", "Zarne Xend(R) Basis", "Zarne(R)-based PC"],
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
                "enum": [
                  "Zarne(R) Kavo Marker Policy",
                  "Zarne(R) Ledra Log Policy",
                  "Zarne(R) Steward Basic Policy",
                  "Zarne(R) VKT Policy",
                  "Sideband Screen Relay Policy",
                  "Zarne(R) Rapid Restore Policy",
                  "Zarne(R) Far Wipe Policy",
                  "Sideband over QLX Dock Policy",
                  "Zarne(R) Live Firmware Guard Policy",
                  "Zarne(R) Resource Shield Policy",
                  "Zarne(R) Posture Digest Policy",
                  "Drive-held Firmware Rescue Policy",
                  "Zarne(R) NPQS Policy"
                ]
              },
              "FeatureConfig": {
                "type": "object",
                "properties": {
                  "FeatureClass": {
                    "description": "field describing feature's class name",
                    "enum": ["Mandatory", "Not allowed", "Optional"]
                  },
                  "FeatureSupported": {
                    "description": "field indicating whether feature is supported on the platform",
                    "enum": ["Supported", "Unsupported", "N/A", "Unknown"]
                  },
                  "FeatureEnabled": {
                    "description": "field indicating whether feature is currently enabled on the platform",
                    "enum": ["Enabled", "Disabled", "N/A", "Unknown"]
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

// Built after OxaDataSchema (same translation unit), so the copy is of the
// finished text.
const SchemaTextMap OxaSchemaMap = {{DATA, OxaDataSchema}};

}  // namespace Qel
