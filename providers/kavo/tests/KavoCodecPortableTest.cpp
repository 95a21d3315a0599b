// Catches faults in the codec over our own text encoder where the outcome
// rests on that encoder's leniency: a decoder that hands back bytes for a
// base64 text with a dangling character, and a hexadecimal result whose size
// follows the separators instead of the text's length.

#include "providers/kavo/KavoCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace Qel {
namespace {

TEST(KavoCodecPortableTest, DanglingBase64CharacterGivesNothing) {
    EXPECT_EQ(Base64Decode("Zm9vY"), std::vector<uint8_t>{});
}

TEST(KavoCodecPortableTest, HexSeparatorsShrinkTheBytesNotTheSize) {
    EXPECT_EQ(HexDecode("66 6f 6f"), (std::vector<uint8_t>{0x66, 0x6F, 0x6F, 0x00}));
}

}  // namespace
}  // namespace Qel
