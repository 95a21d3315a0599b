// Catches faults in our own base64 and hexadecimal encoder beyond what every
// backing promises: unsupported forms or sizes that are let through, a
// too-small buffer or a size that a failed call writes anyway, the empty
// text of a count of 0, and a decoder that accepts text it should refuse or
// refuses text of the leniency it promises.

#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/tests/TextEncodingCalls.h"

namespace {

using namespace TextEncodingCalls;

// Stricter than the test of the same suite in TextEncodingTest.cpp, which lets a backing refuse a
// count of 0: here the call has to succeed for both forms.
TEST(EncodeEmptyTest, CountZeroGivesTheEmptyText) {
    for (uint32_t flags : {kBase64Encode, kHexEncode}) {
        // The old content shows whether the output was replaced: a call that returned true without
        // setting the text would leave "left" and fail the comparison.
        std::string text = "left";
        ASSERT_TRUE(Encode({}, flags, &text)) << flags;
        EXPECT_EQ(text, "");
    }
}

// Each case is a size query with no buffer, so `size` is the one output that a failing call could
// still change.
TEST(EncodeRefusalTest, RefusesWhatItCannotDo) {
    // A single byte also stands behind the counts of 0xFFFFFFFF, so those calls have to be refused
    // from the count alone, before any byte is read. With the NUL, hexadecimal would need 2 *
    // 4294967295 + 1 = 8589934591 characters and base64 4 * 1431655765 + 1 = 5726623061, both
    // above the 32-bit maximum of 4294967295.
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
        // Set again for each case, so that a size written by one case cannot make the next one
        // fail as well.
        size = 7;
        EXPECT_FALSE(PlatBinaryToString(c.bytes, c.count, c.flags, nullptr, &size)) << c.flags;
        EXPECT_EQ(size, 7u);
    }
    // Without a size pointer there is neither a place for the needed size nor a known capacity, so
    // even a supported form is refused.
    EXPECT_FALSE(PlatBinaryToString(&byte, 1, kBase64Encode, nullptr, nullptr));
}

TEST(EncodeRefusalTest, TooSmallBufferIsNotWritten) {
    // Four bytes give eight characters in both forms, "Zm9vYg==" and "666f6f62", so the needed
    // size with the NUL is 9.
    const std::vector<uint8_t> bytes = Bytes("foob");
    for (uint32_t flags : {kBase64Encode, kHexEncode}) {
        uint32_t size = 0;
        // Has to stop the test on failure: with `size` still 0, `size - 1` below would wrap to
        // 4294967295.
        ASSERT_TRUE(PlatBinaryToString(bytes.data(), 4, flags, nullptr, &size));
        std::vector<char> buffer(size, 'x');
        // One short of the need: 8 holds the text but not its NUL, the closest miss there is.
        uint32_t capacity = size - 1;
        EXPECT_FALSE(PlatBinaryToString(bytes.data(), 4, flags, buffer.data(), &capacity));
        EXPECT_EQ(capacity, size - 1);
        // Compares the whole buffer, so a partial write before the refusal is noticed wherever it
        // lands.
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(size, 'x'));
    }
}

// One row of the decoder tables; `bytes` is compared only when the row expects acceptance and the
// decoder accepts.
struct DecodeCase {
    std::string text;
    uint32_t flags;
    bool accepted;
    std::string bytes;  // when accepted
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DecodeCase; a failing row then shows its text instead of a dump of the object.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, AcceptsItsLeniencyAndRefusesTheRest) {
    const DecodeCase& c = GetParam();
    std::vector<uint8_t> bytes;
    bool accepted = Decode(c.text, c.flags, &bytes);
    EXPECT_EQ(accepted, c.accepted) << '"' << c.text << '"';
    // Skipped when the verdicts differ, since that has already been reported and there are no two
    // results to compare.
    if (accepted && c.accepted) {
        EXPECT_EQ(bytes, Bytes(c.bytes));
    }
}

// Each character carries 6 bits, which explains the edge rows. "Zm8" has 18 bits, enough for the
// 16 of "fo". In "Zh==" the values 25 and 33 give 011001 100001: the first eight bits are 0x66,
// "f", and the last four are dropped. "Zm9vY" leaves one character after a full group, and 6 bits
// make no byte.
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

// Digits count in pairs: white space may stand between pairs, as in "66 6f", but not inside one,
// as in "6 6". Both letter cases are accepted, and an odd number of digits is refused.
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

TEST(DecodeRefusalTest, TooSmallBufferAndUnsupportedForms) {
    // The fill value makes a stray write visible; "Zm9v" decodes to the three bytes of "foo", one
    // more than fits.
    uint8_t buffer[2] = {0xEE, 0xEE};
    uint32_t capacity = 2;
    EXPECT_FALSE(PlatStringToBinary("Zm9v", 0, PLAT_STRING_BASE64, buffer, &capacity, nullptr,
                                    nullptr));
    EXPECT_EQ(capacity, 2u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[1], 0xEE);
    uint32_t size = 0;
    // The text is valid base64, so the refusal has to come from the flags. The encoder's own flags
    // are among them: a form that can be written is not thereby one that can be read.
    for (uint32_t flags : {kBase64Encode, PLAT_STRING_HEXRAW, 0u})
        EXPECT_FALSE(PlatStringToBinary("Zm9v", 0, flags, nullptr, &size, nullptr, nullptr));
    EXPECT_FALSE(PlatStringToBinary(nullptr, 0, PLAT_STRING_BASE64, nullptr, &size, nullptr,
                                    nullptr));
    EXPECT_FALSE(PlatStringToBinary("Zm9v", 0, PLAT_STRING_BASE64, nullptr, nullptr, nullptr,
                                    nullptr));
}

}  // namespace
