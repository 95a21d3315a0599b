// Catches faults that every backing of the platform's text encoding must be
// free of, the system's functions included: wrong characters, padding or
// case, line breaks, a needed size that does not count the NUL, bytes that do
// not come back, a decoder that reads past an embedded NUL or the given
// length, accepts characters outside its alphabet or fills a buffer that is
// too small.

#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/tests/TextEncodingCalls.h"

namespace {

using namespace TextEncodingCalls;

// `bytes` is a std::string so that a row can hold NUL and non-ASCII bytes; such rows pass an
// explicit length.
struct EncodeCase {
    std::string bytes;
    uint32_t flags;
    std::string text;
};

// Prints the expected text as the name of a failing row, because the input bytes may not be
// printable.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesTheStandardTextAndItsSize) {
    const EncodeCase& c = GetParam();
    std::string text;
    ASSERT_TRUE(Encode(Bytes(c.bytes), c.flags, &text));
    EXPECT_EQ(text, c.text);
}

// The rows "f" to "foobar" run twice through the three possible remainders of a length divided by
// 3, and so through two, one and no padding characters. The bytes fb ff bf split into the 6-bit
// values 62, 63, 62, 63, which yields the two characters of the alphabet that are neither letters
// nor digits. The row starting with 00 and 01 shows that leading zero digits are kept.
INSTANTIATE_TEST_SUITE_P(
    Rfc4648AndHex, EncodeTest,
    ::testing::Values(EncodeCase{"f", kBase64Encode, "Zg=="},
                      EncodeCase{"fo", kBase64Encode, "Zm8="},
                      EncodeCase{"foo", kBase64Encode, "Zm9v"},
                      EncodeCase{"foob", kBase64Encode, "Zm9vYg=="},
                      EncodeCase{"fooba", kBase64Encode, "Zm9vYmE="},
                      EncodeCase{"foobar", kBase64Encode, "Zm9vYmFy"},
                      EncodeCase{std::string("\xfb\xff\xbf", 3), kBase64Encode, "+/+/"},
                      EncodeCase{std::string("\x00\x01\xab\xcd\xef\xff", 6), kHexEncode,
                                 "0001abcdefff"},
                      EncodeCase{"foobar", kHexEncode, "666f6f626172"}));

// Long enough for an encoder that wraps its lines to show a break, which the short rows above
// could not reveal.
TEST(EncodeLongTest, LongInputStaysOnOneLine) {
    std::vector<uint8_t> bytes(1024);
    // 7 is odd, so the products modulo 256 run through all 256 byte values, four times over the
    // 1024 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::string base64;
    ASSERT_TRUE(Encode(bytes, kBase64Encode, &base64));
    // 1024 = 341 * 3 + 1, so there are 342 groups of four characters.
    EXPECT_EQ(base64.size(), 1368u);
    EXPECT_EQ(base64.find_first_of("\r\n"), std::string::npos);
    std::string hex;
    ASSERT_TRUE(Encode(bytes, kHexEncode, &hex));
    EXPECT_EQ(hex.size(), 2048u);
    // One search rules out line breaks, separators and upper-case digits together.
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// A refusal is allowed here because backings may differ on an empty input; one that reports
// success still has to replace the old text.
TEST(EncodeEmptyTest, CountZeroGivesNoText) {
    for (uint32_t flags : {kBase64Encode, kHexEncode}) {
        std::string text = "left";
        if (Encode({}, flags, &text)) {
            EXPECT_EQ(text, "") << flags;
        }
    }
}

// Lengths up to 300 cover each remainder modulo 3 many times, and from 256 on every byte value
// occurs in a single input.
TEST(RoundTripTest, EveryByteValueAndLengthComesBack) {
    for (size_t length = 1; length <= 300; ++length) {
        std::vector<uint8_t> bytes(length);
        // The odd factor 31 spreads the values, and adding the length shifts them, so inputs of
        // different lengths do not simply extend each other.
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + length);
        // The directions take different flags: encoding asks for text without line breaks, while
        // decoding names the plain form.
        for (auto [encode, decode] : {std::pair{kBase64Encode, PLAT_STRING_BASE64},
                                      std::pair{kHexEncode, PLAT_STRING_HEX}}) {
            std::string text;
            ASSERT_TRUE(Encode(bytes, encode, &text));
            std::vector<uint8_t> back;
            // Stops at the first refusal and shows its text, rather than repeating the failure for
            // each remaining length.
            ASSERT_TRUE(Decode(text, decode, &back)) << text;
            EXPECT_EQ(back, bytes);
        }
    }
}

// Limited to refusals expected of every backing; the finer rules on padding and white space are
// tested for our own decoder in TextEncodingPortableTest.cpp.
TEST(DecodeRefusalTest, CharactersOutsideTheAlphabetAreRefused) {
    struct Case {
        const char* text;
        uint32_t flags;
    } cases[] = {
        {"Zm9v!", PLAT_STRING_BASE64},
        {"Zm9v-_", PLAT_STRING_BASE64},  // URL alphabet
        {"not, base64?", PLAT_STRING_BASE64},
        {"66:6f", PLAT_STRING_HEX},
        {"zz", PLAT_STRING_HEX},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(Decode(c.text, c.flags, &bytes)) << c.text;
    }
}

TEST(DecodeRefusalTest, TooSmallBufferFails) {
    // Both texts stand for the three bytes of "foo", one more than the buffer takes. Only the
    // return value is checked, so a backing may have touched the buffer or the capacity.
    for (auto [text, flags] : {std::pair{"Zm9v", PLAT_STRING_BASE64}, std::pair{"666f6f", PLAT_STRING_HEX}}) {
        uint8_t buffer[2] = {};
        uint32_t capacity = 2;
        EXPECT_FALSE(PlatStringToBinary(text, 0, flags, buffer, &capacity, nullptr, nullptr)) << text;
    }
}

TEST(DecodeRefusalTest, MissingTextOrSizeFails) {
    uint32_t size = 0;
    EXPECT_FALSE(PlatStringToBinary(nullptr, 0, PLAT_STRING_BASE64, nullptr, &size, nullptr, nullptr));
    EXPECT_FALSE(PlatStringToBinary("Zm9v", 0, PLAT_STRING_BASE64, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(PlatBinaryToString(reinterpret_cast<const uint8_t*>("A"), 1, kBase64Encode, nullptr, nullptr));
}

TEST(DecodeLengthTest, ReadsUpToTheFirstNulOrTheGivenLength) {
    // The explicit length 9 keeps the NUL at index 4 and the four characters behind it; built from
    // the bare literal, the string would end before the NUL.
    const std::string text("Zm9v\0YmFy", 9);
    std::vector<uint8_t> bytes;
    // Decoding past the NUL would give "foobar", so "foo" proves where reading stopped.
    ASSERT_TRUE(Decode(text, PLAT_STRING_BASE64, &bytes));
    EXPECT_EQ(bytes, Bytes("foo"));
    ASSERT_TRUE(Decode(text, PLAT_STRING_BASE64, &bytes, 4));
    EXPECT_EQ(bytes, Bytes("foo"));
    // A given length is taken literally: the NUL then counts as a character of the text, and it is
    // outside the alphabet.
    EXPECT_FALSE(Decode(text, PLAT_STRING_BASE64, &bytes, 9)) << "a NUL inside the length";
}

}  // namespace
