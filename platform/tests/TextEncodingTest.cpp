// Catches faults in the platform's base64 and hexadecimal text encoding:
// wrong characters or padding, a needed size that does not count the NUL, a
// too-small buffer that is written anyway, unsupported forms that are let
// through, and a decoder that accepts text it should refuse or refuses text
// of the leniency it promises.

#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBase64Encode = PLAT_STRING_BASE64 | PLAT_STRING_NOCRLF;
constexpr uint32_t kHexEncode = PLAT_STRING_HEXRAW | PLAT_STRING_NOCRLF;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Size query, then the conversion, as the callers run them.
bool Encode(const std::vector<uint8_t>& bytes, uint32_t flags, std::string* text) {
    uint32_t size = 0;
    if (!PlatBinaryToString(bytes.data(), static_cast<uint32_t>(bytes.size()), flags, nullptr,
                            &size))
        return false;
    std::vector<char> buffer(size, 'x');
    uint32_t capacity = size;
    if (!PlatBinaryToString(bytes.data(), static_cast<uint32_t>(bytes.size()), flags,
                            buffer.data(), &capacity))
        return false;
    EXPECT_EQ(capacity + 1, size) << "written count excludes the NUL";
    EXPECT_EQ(buffer[capacity], '\0');
    *text = buffer.data();
    return true;
}

bool Decode(const std::string& text, uint32_t flags, std::vector<uint8_t>* bytes,
            uint32_t length = 0) {
    uint32_t size = 0;
    if (!PlatStringToBinary(text.c_str(), length, flags, nullptr, &size, nullptr, nullptr))
        return false;
    bytes->assign(size, 0xEE);
    uint32_t capacity = size;
    uint32_t skipped = 99;
    uint32_t used = 0;
    if (!PlatStringToBinary(text.c_str(), length, flags, bytes->data(), &capacity, &skipped,
                            &used))
        return false;
    EXPECT_EQ(capacity, size);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(used, flags);
    return true;
}

struct EncodeCase {
    std::string bytes;
    uint32_t flags;
    std::string text;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesTheStandardTextAndItsSize) {
    const EncodeCase& c = GetParam();
    std::string text;
    ASSERT_TRUE(Encode(Bytes(c.bytes), c.flags, &text));
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4648AndHex, EncodeTest,
    ::testing::Values(EncodeCase{"", kBase64Encode, ""}, EncodeCase{"f", kBase64Encode, "Zg=="},
                      EncodeCase{"fo", kBase64Encode, "Zm8="},
                      EncodeCase{"foo", kBase64Encode, "Zm9v"},
                      EncodeCase{"foob", kBase64Encode, "Zm9vYg=="},
                      EncodeCase{"fooba", kBase64Encode, "Zm9vYmE="},
                      EncodeCase{"foobar", kBase64Encode, "Zm9vYmFy"},
                      EncodeCase{std::string("\xfb\xff\xbf", 3), kBase64Encode, "+/+/"},
                      EncodeCase{"", kHexEncode, ""},
                      EncodeCase{std::string("\x00\x01\xab\xcd\xef\xff", 6), kHexEncode,
                                 "0001abcdefff"},
                      EncodeCase{"foobar", kHexEncode, "666f6f626172"}));

TEST(EncodeLongTest, LongInputStaysOnOneLine) {
    std::vector<uint8_t> bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::string base64;
    ASSERT_TRUE(Encode(bytes, kBase64Encode, &base64));
    EXPECT_EQ(base64.size(), 1368u);
    EXPECT_EQ(base64.find_first_of("\r\n"), std::string::npos);
    std::string hex;
    ASSERT_TRUE(Encode(bytes, kHexEncode, &hex));
    EXPECT_EQ(hex.size(), 2048u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(EncodeRefusalTest, RefusesWhatItCannotDo) {
    const uint8_t byte = 0x41;
    uint32_t size = 0;
    struct Case {
        const uint8_t* bytes;
        uint32_t count;
        uint32_t flags;
    } cases[] = {
        {&byte, 1, PLAT_STRING_BASE64},          // line breaks wanted
        {&byte, 1, PLAT_STRING_HEXRAW},          // line breaks wanted
        {&byte, 1, PLAT_STRING_HEX | PLAT_STRING_NOCRLF},  // separated hex
        {nullptr, 1, kBase64Encode},             // no bytes for a count
        {&byte, 0xFFFFFFFFu, kHexEncode},        // size beyond 32 bits
        {&byte, 0xFFFFFFFFu, kBase64Encode},
    };
    for (const Case& c : cases) {
        size = 7;
        EXPECT_FALSE(PlatBinaryToString(c.bytes, c.count, c.flags, nullptr, &size)) << c.flags;
        EXPECT_EQ(size, 7u);
    }
    EXPECT_FALSE(PlatBinaryToString(&byte, 1, kBase64Encode, nullptr, nullptr));
}

TEST(EncodeRefusalTest, TooSmallBufferIsNotWritten) {
    const std::vector<uint8_t> bytes = Bytes("foob");
    for (uint32_t flags : {kBase64Encode, kHexEncode}) {
        uint32_t size = 0;
        ASSERT_TRUE(PlatBinaryToString(bytes.data(), 4, flags, nullptr, &size));
        std::vector<char> buffer(size, 'x');
        uint32_t capacity = size - 1;
        EXPECT_FALSE(PlatBinaryToString(bytes.data(), 4, flags, buffer.data(), &capacity));
        EXPECT_EQ(capacity, size - 1);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(size, 'x'));
    }
}

TEST(RoundTripTest, EveryByteValueAndLengthComesBack) {
    for (size_t length = 1; length <= 300; ++length) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + length);
        for (auto [encode, decode] : {std::pair{kBase64Encode, PLAT_STRING_BASE64},
                                      std::pair{kHexEncode, PLAT_STRING_HEX}}) {
            std::string text;
            ASSERT_TRUE(Encode(bytes, encode, &text));
            std::vector<uint8_t> back;
            ASSERT_TRUE(Decode(text, decode, &back)) << text;
            EXPECT_EQ(back, bytes);
        }
    }
}

struct DecodeCase {
    std::string text;
    uint32_t flags;
    bool accepted;
    std::string bytes;  // when accepted
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, AcceptsItsLeniencyAndRefusesTheRest) {
    const DecodeCase& c = GetParam();
    std::vector<uint8_t> bytes;
    bool accepted = Decode(c.text, c.flags, &bytes);
    EXPECT_EQ(accepted, c.accepted) << '"' << c.text << '"';
    if (accepted && c.accepted) {
        EXPECT_EQ(bytes, Bytes(c.bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Base64, DecodeTest,
    ::testing::Values(
        DecodeCase{"Zm9vYmFy", PLAT_STRING_BASE64, true, "foobar"},
        DecodeCase{"Zg==", PLAT_STRING_BASE64, true, "f"},
        DecodeCase{"Zm8=", PLAT_STRING_BASE64, true, "fo"},
        DecodeCase{"Zg", PLAT_STRING_BASE64, true, "f"},           // padding left out
        DecodeCase{"Zm8", PLAT_STRING_BASE64, true, "fo"},
        DecodeCase{"Zm9v YmFy", PLAT_STRING_BASE64, true, "foobar"},  // white space skipped
        DecodeCase{" Zm\t9v\r\nYm Fy\n", PLAT_STRING_BASE64, true, "foobar"},
        DecodeCase{"Zg = =", PLAT_STRING_BASE64, true, "f"},
        DecodeCase{"Zh==", PLAT_STRING_BASE64, true, "f"},          // unused bits ignored
        DecodeCase{"", PLAT_STRING_BASE64, false, ""},
        DecodeCase{" \r\n", PLAT_STRING_BASE64, false, ""},
        DecodeCase{"Z", PLAT_STRING_BASE64, false, ""},             // one character holds no byte
        DecodeCase{"Zm9vY", PLAT_STRING_BASE64, false, ""},
        DecodeCase{"Zg=", PLAT_STRING_BASE64, false, ""},           // padding incomplete
        DecodeCase{"Zg===", PLAT_STRING_BASE64, false, ""},
        DecodeCase{"Zm9v=", PLAT_STRING_BASE64, false, ""},
        DecodeCase{"====", PLAT_STRING_BASE64, false, ""},
        DecodeCase{"Zg==Zg==", PLAT_STRING_BASE64, false, ""},      // data after the padding
        DecodeCase{"Zm=9", PLAT_STRING_BASE64, false, ""},
        DecodeCase{"Zm9v!", PLAT_STRING_BASE64, false, ""},
        DecodeCase{"Zm9v-_", PLAT_STRING_BASE64, false, ""},        // URL alphabet
        DecodeCase{"not, base64?", PLAT_STRING_BASE64, false, ""}));

INSTANTIATE_TEST_SUITE_P(
    Hex, DecodeTest,
    ::testing::Values(DecodeCase{"666f6f", PLAT_STRING_HEX, true, "foo"},
                      DecodeCase{"666F6F", PLAT_STRING_HEX, true, "foo"},
                      DecodeCase{"66 6f\r\n6f", PLAT_STRING_HEX, true, "foo"},
                      DecodeCase{"", PLAT_STRING_HEX, false, ""},
                      DecodeCase{"6", PLAT_STRING_HEX, false, ""},
                      DecodeCase{"666", PLAT_STRING_HEX, false, ""},
                      DecodeCase{"6 6", PLAT_STRING_HEX, false, ""},
                      DecodeCase{"66:6f", PLAT_STRING_HEX, false, ""},
                      DecodeCase{"zz", PLAT_STRING_HEX, false, ""}));

TEST(DecodeLengthTest, ReadsUpToTheFirstNulOrTheGivenLength) {
    const std::string text("Zm9v\0YmFy", 9);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Decode(text, PLAT_STRING_BASE64, &bytes));
    EXPECT_EQ(bytes, Bytes("foo"));
    ASSERT_TRUE(Decode(text, PLAT_STRING_BASE64, &bytes, 4));
    EXPECT_EQ(bytes, Bytes("foo"));
    EXPECT_FALSE(Decode(text, PLAT_STRING_BASE64, &bytes, 9)) << "a NUL inside the length";
}

TEST(DecodeRefusalTest, TooSmallBufferAndUnsupportedForms) {
    uint8_t buffer[2] = {0xEE, 0xEE};
    uint32_t capacity = 2;
    EXPECT_FALSE(PlatStringToBinary("Zm9v", 0, PLAT_STRING_BASE64, buffer, &capacity, nullptr,
                                    nullptr));
    EXPECT_EQ(capacity, 2u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[1], 0xEE);
    uint32_t size = 0;
    for (uint32_t flags : {kBase64Encode, PLAT_STRING_HEXRAW, 0u})
        EXPECT_FALSE(PlatStringToBinary("Zm9v", 0, flags, nullptr, &size, nullptr, nullptr));
    EXPECT_FALSE(PlatStringToBinary(nullptr, 0, PLAT_STRING_BASE64, nullptr, &size, nullptr,
                                    nullptr));
    EXPECT_FALSE(PlatStringToBinary("Zm9v", 0, PLAT_STRING_BASE64, nullptr, nullptr, nullptr,
                                    nullptr));
}

}  // namespace
