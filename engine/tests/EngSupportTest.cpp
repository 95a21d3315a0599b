// Catches faults in the support routines: bounds that let a text or a copy
// overrun its buffer, a cut text reported as success, the wrong result code
// for a bound, string routines that misreport or change the destination on
// failure, and error texts that are not terminated or not cleared.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/EngSupport.h"
#include "engine/EngTransport.h"
#include "platform/DevicePlatform.h"
#include "simengine/SimEngine.h"

namespace {

// Calls the engine's formatting, memory, string and error-text routines directly and checks both
// the result code and the bytes left behind. Bounds are tested from tables of cases, where a
// buffer is filled with a marker first so that a stray write shows up, and the other rules are
// tested with plain calls in a row. Two globals of the engine are shared with other tests: the
// driver-version words, which are put back after use, and the error-text buffer, which is
// overwritten. The variadic helper at the top exists because a va_list can only be started inside
// a function that takes variable arguments.
EngResult VFormat(char* buffer, uint64_t size, uint64_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
EngResult VFormat(char* buffer, uint64_t size, uint64_t count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    EngResult r = EngVFormat(buffer, size, count, format, arguments);
    // The result is kept in a local so that va_end runs before the return, as the language
    // requires for a started va_list.
    va_end(arguments);
    return r;
}

enum class Routine { Format, VFormat };

struct FormatCase {
    const char* name;
    Routine routine;
    // Size is the bytes the routine may use and count the characters it may write without the
    // terminator. They vary independently, so a case shows which of the two limits took effect.
    uint64_t size;
    uint64_t count;
    EngResult expected;
    const char* text;  // what the buffer holds afterwards (null: not checked)
};

// "%hu.%hu.%hu.%hu" of 1, 2, 3 and 4 is "1.2.3.4", seven characters.
class EngFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EngFormatTest, BoundsTheText) {
    const FormatCase c = GetParam();
    char buffer[32];
    // The whole array is marked, not just the first c.size bytes, so the loop at the end can tell
    // untouched bytes from written ones. For size 0 it checks all 32.
    std::memset(buffer, '#', sizeof buffer);
    unsigned short a = 1, b = 2, d = 3, e = 4;
    EngResult r = c.routine == Routine::Format
                      ? EngFormat(buffer, c.size, c.count, "%hu.%hu.%hu.%hu", a, b, d, e)
                      : VFormat(buffer, c.size, c.count, "%hu.%hu.%hu.%hu", a, b, d, e);
    EXPECT_EQ(r, c.expected);
    if (c.text) {
        EXPECT_STREQ(buffer, c.text);
    }
    // Nothing is written past the buffer's size.
    for (uint64_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
}

// The two routines treat count differently. With size 8 and count 8 EngFormat fails although the
// text would fit, while EngVFormat takes count 100 with size 8 and lets the size limit it. A cut
// text stays terminated: size 7 with count 6 leaves "1.2.3." and its terminator in the seventh
// byte.
INSTANTIATE_TEST_SUITE_P(
    Bounds, EngFormatTest,
    ::testing::Values(
        FormatCase{"Fits", Routine::Format, 16, 15, ENG_OK, "1.2.3.4"},
        FormatCase{"ExactlyFits", Routine::Format, 8, 7, ENG_OK, "1.2.3.4"},
        FormatCase{"CutAtCount", Routine::Format, 16, 5, ENG_ERR_FORMAT, "1.2.3"},
        FormatCase{"CutBySize", Routine::Format, 7, 6, ENG_ERR_FORMAT, "1.2.3."},
        FormatCase{"SizeZero", Routine::Format, 0, 0, ENG_ERR_FORMAT, nullptr},
        FormatCase{"CountZero", Routine::Format, 8, 0, ENG_ERR_BUFFER_TOO_SMALL, nullptr},
        FormatCase{"CountEqualsSize", Routine::Format, 8, 8, ENG_ERR_FORMAT, nullptr},
        FormatCase{"VFits", Routine::VFormat, 16, 15, ENG_OK, "1.2.3.4"},
        FormatCase{"VCutAtCount", Routine::VFormat, 16, 5, ENG_ERR_VFORMAT, "1.2.3"},
        FormatCase{"VCountAboveSizeFits", Routine::VFormat, 8, 100, ENG_OK, "1.2.3.4"},
        FormatCase{"VCountAboveSizeCut", Routine::VFormat, 6, 100, ENG_ERR_VFORMAT, "1.2.3"},
        FormatCase{"VSizeZero", Routine::VFormat, 0, 5, ENG_ERR_BUFFER_TOO_SMALL, nullptr},
        FormatCase{"VCountZero", Routine::VFormat, 8, 0, ENG_ERR_BUFFER_TOO_SMALL, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EngFormatMisuse, MissingArgumentsAndEmptyResults) {
    char buffer[8];
    const char* empty = "";
    // An empty result counts as a failure, with each routine's own code, so a caller cannot format
    // an empty text and expect ENG_OK.
    EXPECT_EQ(VFormat(buffer, sizeof buffer, 7, empty), ENG_ERR_VFORMAT);
    EXPECT_EQ(EngFormat(buffer, sizeof buffer, 7, empty), ENG_ERR_FORMAT);
    EXPECT_EQ(VFormat(nullptr, 8, 7, "%d", 1), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngFormat(nullptr, 8, 7, "%d", 1), ENG_ERR_INVALID_ARG);
    const char* noFormat = nullptr;
    EXPECT_EQ(EngFormat(buffer, 8, 7, noFormat), ENG_ERR_INVALID_ARG);
}

// The driver-version text: at most size - 1 characters.
struct VersionCase {
    uint32_t size;
    EngResult expected;
    const char* text;
};

class EngVersionStringTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(EngVersionStringTest, FormatsTheFourWords) {
    const VersionCase c = GetParam();
    // The version words are global, so they are saved here and copied back at the end. The checks
    // between are EXPECT, which carry on after a failure; an ASSERT would return early and leave
    // the changed words for later tests.
    const uint16_t saved[4] = {EngDriverVersion[0], EngDriverVersion[1], EngDriverVersion[2],
                               EngDriverVersion[3]};
    EngDriverVersion[0] = 10;
    EngDriverVersion[1] = 0;
    // The largest 16-bit value, so five digits is the most one word can take.
    EngDriverVersion[2] = 65535;
    EngDriverVersion[3] = 7;
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // Size 12 leaves room for eleven characters, so the final 7 is cut and the call fails; size 13
    // fits. Size 1 leaves room for none and has a different code from size 0.
    EXPECT_EQ(EngGetDriverVersionString(buffer, c.size), c.expected);
    if (c.text) {
        EXPECT_STREQ(buffer, c.text);
    }
    for (uint32_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
    std::memcpy(EngDriverVersion, saved, sizeof saved);
}

// "10.0.65535.7" is twelve characters.
INSTANTIATE_TEST_SUITE_P(Sizes, EngVersionStringTest,
                         ::testing::Values(VersionCase{0, ENG_ERR_FORMAT, nullptr},
                                           VersionCase{1, ENG_ERR_BUFFER_TOO_SMALL, nullptr},
                                           VersionCase{12, ENG_ERR_FORMAT, "10.0.65535."},
                                           VersionCase{13, ENG_OK, "10.0.65535.7"},
                                           VersionCase{32, ENG_OK, "10.0.65535.7"}));

TEST(EngVersionString, NeedsABuffer) { EXPECT_EQ(EngGetDriverVersionString(nullptr, 8), ENG_ERR_INVALID_ARG); }

TEST(EngMemory, CopyCompareZero) {
    uint8_t source[4] = {1, 2, 3, 4};
    uint8_t destination[4] = {9, 9, 9, 9};
    // A copy that does not fit is refused whole: the first byte is still 9, so the three bytes
    // that would have fitted were not copied either.
    EXPECT_EQ(EngMemCopy(destination, 3, source, 4), ENG_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(destination[0], 9);
    EXPECT_EQ(EngMemCopy(destination, 4, source, 4), ENG_OK);
    EXPECT_EQ(EngMemCompare(destination, source, 4), 0);
    EXPECT_EQ(EngMemCopy(destination, 4, source, 0), ENG_OK);
    EXPECT_EQ(EngMemCopy(nullptr, 4, source, 4), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngMemCopy(destination, 4, nullptr, 4), ENG_ERR_INVALID_ARG);

    uint8_t high[2] = {0x01, 0xFF};
    uint8_t low[2] = {0x01, 0x01};
    EXPECT_GT(EngMemCompare(high, low, 2), 0);  // compared as unsigned bytes
    EXPECT_LT(EngMemCompare(low, high, 2), 0);
    EXPECT_EQ(EngMemCompare(low, high, 1), 0);

    // The third argument is the byte count. The 123 has no visible effect: two bytes become zero
    // and the third keeps the 3 copied earlier.
    EXPECT_EQ(EngZeroMemory(destination, 123, 2), destination);
    EXPECT_EQ(destination[0], 0);
    EXPECT_EQ(destination[1], 0);
    EXPECT_EQ(destination[2], 3);

    void* block = EngCalloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(EngMemCompare(block, std::string(16, '\0').data(), 16), 0);
    EngFree(block);
    EngFree(EngMalloc(8));
    EngFree(nullptr);
}

TEST(EngStrings, CopyAppendTokeniseCompare) {
    char buffer[8];
    // Seven characters need eight bytes with the terminator, so 7 is one too few.
    EXPECT_EQ(EngStrCopy(buffer, 7, "seven77"), ENG_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(EngStrCopy(buffer, 8, "seven77"), ENG_OK);
    EXPECT_STREQ(buffer, "seven77");
    EXPECT_EQ(EngStrCopy(buffer, 0, "x"), ENG_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(EngStrCopy(nullptr, 8, "x"), ENG_ERR_INVALID_ARG);

    char joined[8] = "abc";
    // Three and four characters plus the terminator fill the eight bytes exactly, so even one more
    // character must fail.
    EXPECT_EQ(EngStrCat(joined, sizeof joined, "defg"), ENG_OK);
    EXPECT_STREQ(joined, "abcdefg");
    EXPECT_EQ(EngStrCat(joined, sizeof joined, "h"), ENG_ERR_STRCAT);
    EXPECT_STREQ(joined, "abcdefg");  // unchanged on failure
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // With no terminator inside the given size the end of the text cannot be found, so appending
    // even an empty text fails.
    EXPECT_EQ(EngStrCat(unterminated, sizeof unterminated, ""), ENG_ERR_STRCAT);
    EXPECT_EQ(EngStrCat(joined, 0, "x"), ENG_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(EngStrCat(joined, 8, nullptr), ENG_ERR_INVALID_ARG);

    char text[] = "a,b;;c";
    char* context = nullptr;
    char* token = nullptr;
    // Null text means "go on from the context", and here the context is still null, so there is
    // nothing to go on from.
    EXPECT_EQ(EngStrTok(&token, nullptr, ",;", &context), ENG_ERR_STRTOK);
    std::vector<std::string> tokens;
    EXPECT_EQ(EngStrTok(&token, text, ",;", &context), ENG_OK);
    // Running out of tokens is reported as ENG_OK with a null token, so the token ends the loop,
    // not the result. The ASSERT inside stops the loop if a call fails and leaves the token set.
    // The doubled semicolon gives no empty token.
    while (token) {
        tokens.push_back(token);
        ASSERT_EQ(EngStrTok(&token, nullptr, ",;", &context), ENG_OK);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(EngStrTok(nullptr, text, ",", &context), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngStrTok(&token, text, nullptr, &context), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngStrTok(&token, text, ",", nullptr), ENG_ERR_INVALID_ARG);

    EXPECT_EQ(EngStrICompare("MiXeD", "mixed"), 0);
    EXPECT_LT(EngStrICompare("abc", "ABD"), 0);
    // A null on either side gives 1, so the sign says nothing about order when an argument may be
    // null.
    EXPECT_EQ(EngStrICompare(nullptr, "a"), 1);
    EXPECT_EQ(EngStrICompare("a", nullptr), 1);
}

TEST(EngErrorTexts, SystemTextOrEmpty) {
    // Filled with a visible character so that leftovers of the old content cannot pass for cleared
    // bytes.
    std::memset(EngErrorTextBuffer, 'x', sizeof EngErrorTextBuffer);
    const char* text = EngErrorText(PLAT_ERROR_ACCESS_DENIED);
    // The returned pointer is the shared buffer itself, so a text must be used or copied before
    // the next call replaces it.
    EXPECT_EQ(text, EngErrorTextBuffer);
    EXPECT_STREQ(text, "Access is denied.\r\n");
    // A code without a system message: an empty text, the old one cleared.
    EXPECT_STREQ(EngErrorText(0xDEAD), "");
    // The whole buffer is checked, because a terminator in the first byte alone would satisfy the
    // comparison above and still leave the rest of the old message behind.
    for (char ch : EngErrorTextBuffer) EXPECT_EQ(ch, '\0');

    // The last error of this thread, as the last seam call left it.
    PlatHandle bad = PlatCreateFile(u"\\\\?\\NO#SUCH#DEVICE", 0, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(bad, PLAT_INVALID_HANDLE);
    // Has to follow the failed open directly, as another platform call in between could replace
    // the thread's last error.
    EXPECT_STREQ(EngLastErrorText(), "The system cannot find the file specified.\r\n");
}

}  // namespace
