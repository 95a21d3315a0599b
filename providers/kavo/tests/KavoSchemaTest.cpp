// Catches faults in the platform-id provider's three schemas: a constraint
// lost or loosened (an identifier text of the wrong length, a refurbish
// counter above 5, a signature or chain of the wrong size, an unknown member)
// so that a bad document or result reaches the host; a constraint that
// refuses what the provider must hand out or take in; and a title,
// description or marker text that the host reads differently from the
// published one.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/SchemaKind.h"
#include "framework/SharedValidator.h"
#include "providers/kavo/KavoSchemas.h"

namespace {

using nlohmann::json;

// Checks the provider's schema texts in two ways. One test looks up single values in the parsed
// schemas by JSON pointer and compares them exactly. The other runs sample documents through
// Qel::ValidateJson and expects either no exception or std::invalid_argument. The samples come
// from small builders that start from an acceptable document, are held in DocumentCase rows, and
// reach one shared test body through three instantiations, one for each schema. A schema is parsed
// again for every row, so no row can affect another.
json Parsed(const std::string& text) { return json::parse(text); }

// Whole texts are compared, so two schemas filed under each other's kind would be found even
// though the count is right.
TEST(KavoSchemaTest, MapHoldsTheThreeSchemasByKind) {
    // The size is checked as well because the lookups below would not notice an additional entry.
    ASSERT_EQ(Qel::KavoSchemaMap.size(), 3u);
    EXPECT_EQ(Qel::KavoSchemaMap.at(Qel::DATA), Qel::KavoDataSchema);
    EXPECT_EQ(Qel::KavoSchemaMap.at(Qel::COMMAND), Qel::KavoCommandSchema);
    EXPECT_EQ(Qel::KavoSchemaMap.at(Qel::RESULT), Qel::KavoResultSchema);
}

TEST(KavoSchemaTest, TextsThatReachTheHost) {
    const std::string draft07 = "http://json-schema.org/draft-07/schema";
    const std::string base64 = "base64";
    // The values are compared as JSON, so type, letter case and spelling all count. The readonly
    // marker is the text "true" and not a boolean, and HWGen and OEMID carry Description with a
    // capital D. Tidying such a text in a schema makes its row fail.
    const struct {
        const std::string* schema;
        const char* pointer;
        json value;
    } cases[] = {
        {&Qel::KavoDataSchema, "/$schema", draft07},
        {&Qel::KavoDataSchema, "/title", "Kavo Marker (KAVO) Data Schema 1.0"},
        {&Qel::KavoDataSchema, "/properties/Configuration/title", "KAVO configuration"},
        {&Qel::KavoDataSchema, "/properties/Configuration/readonly", "true"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/FeatureSupported/description",
         "Flag indicating whether KAVO feature is supported"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/AttestationSupported/description",
         "Flag indicating whether KAVO attestation is supported"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/FeatureState/description",
         "Flag indicating whether KAVO feature is enabled or disabled"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/FeatureOSControlState/description",
         "Flag indicating whether host with OS admin can enable or disable KAVO feature"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/OEMPlatformID/description",
         "32-byte OEM Platform ID"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/OEMPlatformID/contentEncoding", "base16"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/VYRNPlatformID/description",
         "32-byte VYRN Hardware ID"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/VYRNPlatformID/contentEncoding", "base16"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/KAVO/description",
         "64-byte Kavo Marker, concatenation of OEMPlatformID and VYRNPlatformID"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/KAVO/contentEncoding", "base16"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/HWGen/Description", "Platform generation"},
        {&Qel::KavoDataSchema, "/properties/Configuration/properties/OEMID/Description",
         "The vendor ID allocated by PCI-SIG"},
        {&Qel::KavoCommandSchema, "/$schema", draft07},
        {&Qel::KavoCommandSchema, "/title", "Kavo Marker (KAVO) Command Schema 1.0"},
        {&Qel::KavoCommandSchema,
         "/properties/Configuration/properties/GetSignature/properties/DataToSign/description",
         "Binary data to sign, maximum length is 1024 bytes"},
        {&Qel::KavoCommandSchema,
         "/properties/Configuration/properties/GetSignature/properties/DataToSign/contentEncoding", base64},
        {&Qel::KavoCommandSchema, "/properties/Configuration/properties/GetCertChain/description",
         "Get On-Die CA certificate chain"},
        {&Qel::KavoCommandSchema,
         "/properties/Configuration/properties/SetFeatureState/properties/State/description",
         "Enable or disable KAVO feature state"},
        {&Qel::KavoResultSchema, "/$schema", draft07},
        {&Qel::KavoResultSchema, "/title", "Kavo Marker (KAVO) Result Schema 1.0"},
        {&Qel::KavoResultSchema,
         "/properties/Configuration/properties/GetSignature/properties/DataToSign/description",
         "Binary data to sign, maximum length is 1024 bytes"},
        {&Qel::KavoResultSchema,
         "/properties/Configuration/properties/GetSignature/properties/DataToSign/contentEncoding", base64},
        {&Qel::KavoResultSchema,
         "/properties/Configuration/properties/GetSignature/properties/Signature/description",
         "Signature over user provided data, length of signature using ECDSA384_WITH_SHA384 is 96 bytes"},
        {&Qel::KavoResultSchema,
         "/properties/Configuration/properties/GetSignature/properties/Signature/contentEncoding", base64},
        {&Qel::KavoResultSchema,
         "/properties/Configuration/properties/GetCertChain/properties/CertChain/items/description",
         "X509 DER PKI certficate"},
        {&Qel::KavoResultSchema,
         "/properties/Configuration/properties/GetCertChain/properties/CertChain/items/contentEncoding", base64},
    };
    for (const auto& c : cases) {
        const json schema = Parsed(*c.schema);
        // The pointer walks one member per slash, so a row also fixes where in the schema its text
        // stands.
        const json::json_pointer at(c.pointer);
        // Checked first so that a missing text is reported with its path; the lookup below would
        // throw instead.
        ASSERT_TRUE(schema.contains(at)) << c.pointer;
        EXPECT_EQ(schema[at], c.value) << c.pointer;
    }
    // The marker keywords stand only where written: no lower-case
    // description beside the two capital-D ones, no description for the
    // refurbish counter.
    const json data = Parsed(Qel::KavoDataSchema);
    // A reference into data, which must stay alive while members is used. Both are const, so
    // looking a name up cannot add it.
    const json& members = data["properties"]["Configuration"]["properties"];
    for (const char* name : {"HWGen", "OEMID", "RefurbishCounter"})
        EXPECT_FALSE(members[name].contains("description")) << name;
    // Only the refurbish counter is checked for the capital-D form, as the table above requires
    // that form on the other two.
    EXPECT_FALSE(members["RefurbishCounter"].contains("Description"));
}

// A document against one of the schemas, and whether it passes.
struct DocumentCase {
    // Becomes part of the test's name, so it must be unique within its suite and made of letters
    // and digits.
    const char* name;
    // A pointer, so that a row can be built without reading or copying the schema text.
    const std::string* schema;
    json document;
    bool valid;
};

// GoogleTest finds this overload through the argument's namespace. Without it, a failing row would
// be shown as a dump of the object's bytes.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

// Names the tests after their rows in place of the default running index, so a single row can be
// picked with a test filter.
std::string CaseName(const ::testing::TestParamInfo<DocumentCase>& param) { return param.param.name; }

// Needs no set-up of its own; it exists so that the three instantiations below can share one test
// body.
class KavoDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(KavoDocumentTest, ValidatesAsTheSchemaSays) {
    const DocumentCase& c = GetParam();
    // A refusal must be std::invalid_argument: any other exception type fails the row, so a crash
    // of another kind inside validation does not count as a correct refusal. For an acceptable
    // document, any exception is a failure.
    if (c.valid)
        EXPECT_NO_THROW(Qel::ValidateJson(Parsed(*c.schema), c.document)) << c.document.dump();
    else
        EXPECT_THROW(Qel::ValidateJson(Parsed(*c.schema), c.document), std::invalid_argument)
            << c.document.dump();
}

// A complete data document with all ten members, which must pass as it stands. The identifier
// texts have their exact lengths, two hexadecimal digits per byte: 64 characters for 32 bytes and
// 128 for 64. The counter is at its highest value, 5. KAVO is deliberately not the two halves
// joined, and the document still passes, so the schema checks the length of the marker but not its
// agreement with the halves.
json Refreshed() {
    return {{"Configuration",
             {{"FeatureSupported", true},
              {"AttestationSupported", false},
              {"FeatureState", true},
              {"FeatureOSControlState", false},
              {"OEMPlatformID", std::string(64, 'a')},
              {"VYRNPlatformID", std::string(64, '0')},
              {"KAVO", std::string(128, 'f')},
              {"HWGen", 65535},
              {"OEMID", 0},
              {"RefurbishCounter", 5}}}};
}

// Changes one member of the acceptable document, so a refusal can come from that member alone. A
// name that is not there yet is added, which is how the unknown-member row is made. A null value
// removes the member, so this helper cannot build a document that holds a null.
json RefreshedWith(const char* member, const json& value) {
    json document = Refreshed();
    if (value.is_null())
        document["Configuration"].erase(member);
    else
        document["Configuration"][member] = value;
    return document;
}

// Wraps the result of one signature command. The given members are merged over success and error,
// so a row may replace those two as well; an empty object leaves just the two.
json SignatureResult(const json& members) {
    json out = {{"success", true}, {"error", "No error"}};
    out.update(members);
    return {{"Configuration", {{"GetSignature", out}}}};
}

// Builds a chain of the given length from identical texts, since the count alone is under test.
// Four pass although they are equal, so the schema does not ask for distinct certificates.
json ChainResult(size_t count) {
    return {{"Configuration",
             {{"GetCertChain", {{"success", true}, {"error", "No error"},
                                {"CertChain", json(std::vector<std::string>(count, ""))}}}}}};
}

// The rows below are built during static initialisation, possibly before the schema strings are.
// Taking an address is valid even then; the texts are read later, when the tests run.
const std::string* const kData = &Qel::KavoDataSchema;
const std::string* const kCommand = &Qel::KavoCommandSchema;
const std::string* const kResult = &Qel::KavoResultSchema;

// The length rows stand next to the limits: 63 and 65 characters are refused where 64 pass, and a
// marker of 64 is refused where 128 pass. The document with four flags passes, so identifiers,
// generation, vendor id and counter are optional, and the empty document passes, so Configuration
// is too. Unknown names are refused at both levels.
INSTANTIATE_TEST_SUITE_P(
    Data, KavoDocumentTest,
    ::testing::Values(
        DocumentCase{"refreshed", kData, Refreshed(), true},
        DocumentCase{"fourFlagsOnly", kData,
                     {{"Configuration",
                       {{"FeatureSupported", false}, {"AttestationSupported", false}, {"FeatureState", false},
                        {"FeatureOSControlState", false}}}},
                     true},
        DocumentCase{"emptyDocument", kData, json::object(), true},
        DocumentCase{"counterSix", kData, RefreshedWith("RefurbishCounter", 6), false},
        DocumentCase{"halfIdTooShort", kData, RefreshedWith("OEMPlatformID", std::string(63, 'a')), false},
        DocumentCase{"halfIdTooLong", kData, RefreshedWith("VYRNPlatformID", std::string(65, 'a')), false},
        DocumentCase{"emptyIdText", kData, RefreshedWith("KAVO", ""), false},
        DocumentCase{"idOfHalfLength", kData, RefreshedWith("KAVO", std::string(64, 'a')), false},
        DocumentCase{"flagAsText", kData, RefreshedWith("FeatureState", "true"), false},
        DocumentCase{"generationAsText", kData, RefreshedWith("HWGen", "1"), false},
        DocumentCase{"unknownMember", kData, RefreshedWith("Extra", 1), false},
        DocumentCase{"unknownTopMember", kData, {{"Other", json::object()}}, false}),
    CaseName);

// The length limits apply to the base64 text: 1024 bytes take 342 groups of four characters, which
// is 1368, so that length passes and 1369 does not. The lower limit is one group, so AAAA passes
// and AAA does not. Inside Configuration, GetCertChain must be null, State must be a boolean, and
// an unknown command or additional member is refused.
INSTANTIATE_TEST_SUITE_P(
    Command, KavoDocumentTest,
    ::testing::Values(
        DocumentCase{"emptyCommand", kCommand, json::object(), true},
        // The root constrains Configuration alone: top-level commands pass
        // whatever they hold.
        DocumentCase{"topLevelSignature", kCommand, {{"GetSignature", {{"DataToSign", "A"}}}}, true},
        DocumentCase{"topLevelChainWithValue", kCommand, {{"GetCertChain", 5}}, true},
        DocumentCase{"signatureInConfiguration", kCommand,
                     {{"Configuration", {{"GetSignature", {{"DataToSign", "AAAA"}}}}}}, true},
        DocumentCase{"dataToSignTooShort", kCommand,
                     {{"Configuration", {{"GetSignature", {{"DataToSign", "AAA"}}}}}}, false},
        DocumentCase{"dataToSignTooLong", kCommand,
                     {{"Configuration", {{"GetSignature", {{"DataToSign", std::string(1369, 'A')}}}}}}, false},
        DocumentCase{"dataToSignLongest", kCommand,
                     {{"Configuration", {{"GetSignature", {{"DataToSign", std::string(1368, 'A')}}}}}}, true},
        DocumentCase{"signatureWithoutData", kCommand, {{"Configuration", {{"GetSignature", json::object()}}}}, false},
        DocumentCase{"chainNull", kCommand, {{"Configuration", {{"GetCertChain", nullptr}}}}, true},
        DocumentCase{"chainWithValue", kCommand, {{"Configuration", {{"GetCertChain", json::object()}}}}, false},
        DocumentCase{"stateBoolean", kCommand, {{"Configuration", {{"SetFeatureState", {{"State", false}}}}}}, true},
        DocumentCase{"stateText", kCommand, {{"Configuration", {{"SetFeatureState", {{"State", "false"}}}}}}, false},
        DocumentCase{"stateExtraMember", kCommand,
                     {{"Configuration", {{"SetFeatureState", {{"State", true}, {"Note", 1}}}}}}, false},
        DocumentCase{"unknownCommandInConfiguration", kCommand, {{"Configuration", {{"Refresh", nullptr}}}}, false}),
    CaseName);

// A 96-byte signature is exactly 128 base64 characters without padding, so 127 and 129 are
// refused. A signature result with just success and error passes, since a failed command has no
// signature to show. SetFeatureState is refused without success, while the long certificate row
// passes without error. Unlike the command schema, this one refuses a member beside Configuration.
INSTANTIATE_TEST_SUITE_P(
    Result, KavoDocumentTest,
    ::testing::Values(
        DocumentCase{"signed", kResult,
                     SignatureResult({{"Signature", std::string(128, 'A')},
                                      {"SignatureMechanism", "ECDSA384_WITH_SHA384"},
                                      {"DataToSign", "AAAA"}}),
                     true},
        DocumentCase{"failedSignature", kResult, SignatureResult(json::object()), true},
        DocumentCase{"signatureTooShort", kResult, SignatureResult({{"Signature", std::string(127, 'A')}}), false},
        DocumentCase{"signatureTooLong", kResult, SignatureResult({{"Signature", std::string(129, 'A')}}), false},
        DocumentCase{"otherMechanism", kResult, SignatureResult({{"SignatureMechanism", "ECDSA256_WITH_SHA256"}}),
                     false},
        DocumentCase{"echoTooShort", kResult, SignatureResult({{"DataToSign", "AA"}}), false},
        DocumentCase{"withoutSuccess", kResult, {{"Configuration", {{"SetFeatureState", {{"error", "No error"}}}}}},
                     false},
        DocumentCase{"stateResult", kResult,
                     {{"Configuration", {{"SetFeatureState", {{"success", false}, {"error", "Internal error"}}}}}},
                     true},
        DocumentCase{"fourCertificates", kResult, ChainResult(4), true},
        DocumentCase{"threeCertificates", kResult, ChainResult(3), false},
        DocumentCase{"fiveCertificates", kResult, ChainResult(5), false},
        DocumentCase{"longCertificateText", kResult,
                     {{"Configuration",
                       {{"GetCertChain",
                         {{"success", true},
                          {"CertChain", json(std::vector<std::string>(4, std::string(4268, 'A')))}}}}}},
                     true},
        DocumentCase{"unrecognisedCommand", kResult,
                     {{"Configuration", {{"", {{"success", false}, {"error", "Internal error"}}}}}}, false},
        DocumentCase{"memberBesideConfiguration", kResult,
                     {{"Configuration", json::object()}, {"Extra", 1}}, false}),
    CaseName);

}  // namespace
