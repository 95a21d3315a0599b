/*
 * Holds the JSON Schema texts for the provider's data, commands and results, and groups them by
 * kind for the base class. Their length limits follow from the encodings: 32 bytes are 64
 * hexadecimal digits, a 96-byte signature is 96 / 3 * 4 = 128 base64 characters, and 1024 bytes to
 * sign need 342 groups, 1368 characters. In draft 07 "contentEncoding" is an annotation, so the
 * provider's own decoding decides whether a text is really base64. A change to a member that
 * KavoProvider writes has to be made here too, because unknown members are refused inside
 * "Configuration".
 */
#include "providers/kavo/KavoSchemas.h"

namespace Qel {

// "readonly" and the two "Description" members are no schema keywords; they
// are carried for the reader and have no effect on validation.
const std::string KavoDataSchema = R"({
  "$schema": "http://json-schema.org/draft-07/schema",
  "title": "Kavo Marker (KAVO) Data Schema 1.0",
  "type": "object",
  "properties": {
    "Configuration": {
      "type": "object",
      "title": "KAVO configuration",
      "readonly": "true",
      "properties": {
        "FeatureSupported": {
          "type": "boolean",
          "description": "Flag indicating whether KAVO feature is supported"
        },
        "AttestationSupported": {
          "type": "boolean",
          "description": "Flag indicating whether KAVO attestation is supported"
        },
        "FeatureState": {
          "type": "boolean",
          "description": "Flag indicating whether KAVO feature is enabled or disabled"
        },
        "FeatureOSControlState": {
          "type": "boolean",
          "description": "Flag indicating whether host with OS admin can enable or disable KAVO feature"
        },
        "OEMPlatformID": {
          "type": "string",
          "minLength": 64,
          "maxLength": 64,
          "contentEncoding": "base16",
          "description": "32-byte OEM Platform ID"
        },
        "VYRNPlatformID": {
          "type": "string",
          "minLength": 64,
          "maxLength": 64,
          "contentEncoding": "base16",
          "description": "32-byte VYRN Hardware ID"
        },
        "KAVO": {
          "type": "string",
          "minLength": 128,
          "maxLength": 128,
          "contentEncoding": "base16",
          "description": "64-byte Kavo Marker, concatenation of OEMPlatformID and VYRNPlatformID"
        },
        "RefurbishCounter": {
          "type": "integer",
          "maximum": 5
        },
        "HWGen": {
          "type": "integer",
          "Description": "Platform generation"
        },
        "OEMID": {
          "type": "integer",
          "Description": "The vendor ID allocated by PCI-SIG"
        }
      },
      "additionalProperties": false
    }
  },
  "additionalProperties": false
})";

// The commands are described under "Configuration"; the root constrains
// nothing else, so members beside it are not validated.
const std::string KavoCommandSchema = R"({
  "$schema": "http://json-schema.org/draft-07/schema",
  "title": "Kavo Marker (KAVO) Command Schema 1.0",
  "type": "object",
  "properties": {
    "Configuration": {
      "type": "object",
      "properties": {
        "GetSignature": {
          "type": "object",
          "properties": {
            "DataToSign": {
              "type": "string",
              "description": "Binary data to sign, maximum length is 1024 bytes",
              "contentEncoding": "base64",
              "minLength": 4,
              "maxLength": 1368
            }
          },
          "additionalProperties": false,
          "required": ["DataToSign"]
        },
        "GetCertChain": {
          "type": "null",
          "description": "Get On-Die CA certificate chain"
        },
        "SetFeatureState": {
          "type": "object",
          "properties": {
            "State": {
              "type": "boolean",
              "description": "Enable or disable KAVO feature state"
            }
          },
          "additionalProperties": false,
          "required": ["State"]
        }
      },
      "additionalProperties": false
    }
  }
})";

// "minimum" and "maximum" of the certificate items apply to numbers only and
// do not constrain the certificate texts.
const std::string KavoResultSchema = R"({
  "$schema": "http://json-schema.org/draft-07/schema",
  "title": "Kavo Marker (KAVO) Result Schema 1.0",
  "type": "object",
  "properties": {
    "Configuration": {
      "type": "object",
      "properties": {
        "GetSignature": {
          "type": "object",
          "properties": {
            "success": {"type": "boolean"},
            "error": {"type": "string"},
            "DataToSign": {
              "type": "string",
              "description": "Binary data to sign, maximum length is 1024 bytes",
              "contentEncoding": "base64",
              "minLength": 4,
              "maxLength": 1368
            },
            "Signature": {
              "type": "string",
              "description": "Signature over user provided data, length of signature using ECDSA384_WITH_SHA384 is 96 bytes",
              "contentEncoding": "base64",
              "minLength": 128,
              "maxLength": 128
            },
            "SignatureMechanism": {
              "enum": ["ECDSA384_WITH_SHA384"]
            }
          },
          "additionalProperties": false,
          "required": ["success"]
        },
        "GetCertChain": {
          "type": "object",
          "properties": {
            "success": {"type": "boolean"},
            "error": {"type": "string"},
            "CertChain": {
              "type": "array",
              "minItems": 4,
              "maxItems": 4,
              "items": {
                "type": "string",
                "description": "X509 DER PKI certficate",
                "contentEncoding": "base64",
                "minimum": 0,
                "maximum": 1068
              }
            }
          },
          "additionalProperties": false,
          "required": ["success"]
        },
        "SetFeatureState": {
          "type": "object",
          "properties": {
            "success": {"type": "boolean"},
            "error": {"type": "string"}
          },
          "additionalProperties": false,
          "required": ["success"]
        }
      },
      "additionalProperties": false
    }
  },
  "additionalProperties": false
})";

// Has to stay below the three strings: objects in one source file are initialised in the order of
// their definitions, so a map placed above them would read strings not yet constructed. That order
// does not extend to other source files, so a provider, whose constructor hands this map to
// ProviderDelegate, should not be created during their static initialisation. The results require
// only "success", which lets a failed command omit its signature or certificates. The
// 1368-character limit is looser than the 1024-byte one, since that much text without padding
// holds 1026 bytes; data over the limit comes back with success false.
const SchemaTextMap KavoSchemaMap = {
    {DATA, KavoDataSchema},
    {COMMAND, KavoCommandSchema},
    {RESULT, KavoResultSchema},
};

}  // namespace Qel
