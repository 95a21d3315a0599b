// Catches faults in the platform-id provider's codec: texts of the wrong
// length, case or padding, line breaks, a decoder that hands back bytes for
// text it should refuse or reads past an embedded NUL, and dotted numbers in
// the wrong byte order.

#include "providers/kavo/KavoCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Qel {
namespace {

// Calls the codec's functions directly on fixed inputs and compares whole results, so neither the
// plug-in nor an engine takes part. Expected bytes are written as strings and turned into vectors
// by one helper that copies by length, so NULs would survive. The tests share no state and can run
// in any order.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(KavoCodecTest, HexEncodeGivesTwoLowerCaseDigitsPerByte) {
    const std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(HexEncode(zeros.data(), 32), std::string(64, '0'));
    std::vector<uint8_t> id(64);
    // The values run from 0xC0 to 0xC0 + 63 = 0xFF, so each first digit is a letter and a change
    // of case would show.
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xC0 + i);
    const std::string text = HexEncode(id.data(), 64);
    ASSERT_EQ(text.size(), 128u);
    EXPECT_EQ(text.substr(0, 6), "c0c1c2");
    EXPECT_EQ(text.substr(122), "fdfeff");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(KavoCodecTest, Base64EncodeIsOneLineWithPadding) {
    // 96 bytes are 32 groups of three, hence 128 characters and no padding; a single byte below
    // needs two padding signs.
    std::vector<uint8_t> signature(96);
    for (size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<uint8_t>(i * 13);
    const std::string text = Base64Encode(signature.data(), 96);
    EXPECT_EQ(text.size(), 128u);
    EXPECT_EQ(text.find_first_of("=\r\n"), std::string::npos);
    const uint8_t one = 0xFF;
    EXPECT_EQ(Base64Encode(&one, 1), "/w==");
    EXPECT_EQ(Base64Encode(Bytes("foobar").data(), 6), "Zm9vYmFy");
}

TEST(KavoCodecTest, CountZeroGivesTheEmptyText) {
    const uint8_t byte = 1;
    EXPECT_EQ(Base64Encode(&byte, 0), "");
    EXPECT_EQ(HexEncode(&byte, 0), "");
}

TEST(KavoCodecTest, Base64DecodeGivesTheBytesOrNothing) {
    // Refused text and empty text both decode to an empty vector, so a caller cannot tell them
    // apart by the result.
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zg==", "f"},
        {std::string("Zm9v\0YmFy", 9), "foo"},  // only what stands before the NUL
        {"", ""},
        {"Zm9v!mFy", ""},
        {std::string("\0Zm9v", 5), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), Bytes(c.bytes)) << c.text;
}

TEST(KavoCodecTest, Base64RoundTripsUpToTheSignableMaximum) {
    // 1, 2 and 3 bytes cover each padding length, and 1023, 1024 and 1025 do so again around the
    // limit.
    for (uint32_t count : {1u, 2u, 3u, 1023u, 1024u, 1025u}) {
        std::vector<uint8_t> data(count);
        for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
        EXPECT_EQ(Base64Decode(Base64Encode(data.data(), count)), data) << count;
    }
}

TEST(KavoCodecTest, HexDecodeGivesHalfTheLengthInBytes) {
    EXPECT_EQ(HexDecode("00abFF"), (std::vector<uint8_t>{0x00, 0xAB, 0xFF}));
    EXPECT_EQ(HexDecode(""), std::vector<uint8_t>{});
    EXPECT_EQ(HexDecode("0g"), std::vector<uint8_t>{});
    EXPECT_EQ(HexDecode("abc"), std::vector<uint8_t>{});
}

TEST(KavoCodecTest, FormatDottedDecimalMostSignificantByteFirst) {
    EXPECT_EQ(FormatDottedDecimal(0), "0.0.0.0");
    // 258 is 1 * 256 + 2, so the last two numbers are 1 and 2.
    EXPECT_EQ(FormatDottedDecimal(258), "0.0.1.2");
    EXPECT_EQ(FormatDottedDecimal(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(FormatDottedDecimal(0x0A00FF01u), "10.0.255.1");
}

TEST(KavoCodecTest, CodecInitZeroesTheRecord) {
    // Starts from non-zero words so that the zeros checked below can only come from the call.
    CodecRecord record{{1, 2, 3}};
    EXPECT_EQ(CodecInit(&record), 0);
    EXPECT_EQ(record.words[0], 0u);
    EXPECT_EQ(record.words[1], 0u);
    EXPECT_EQ(record.words[2], 0u);
}

}  // namespace
}  // namespace Qel
