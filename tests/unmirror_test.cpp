/*
 * Runs unmirror() on fake ports and checks both the exact order of accesses and the registers left
 * behind.
 */
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake.h"
#include "unmirror.h"

namespace {

class unmirrorvalue : public testing::TestWithParam<std::uint8_t> {};

TEST_P(unmirrorvalue, fourAccessesSetBit6)
{
    const std::uint8_t before = GetParam();
    const std::uint8_t after = before | 0x40;
    fake::reset();
    fake::registers[0x11] = before;
    fake::registers[0x10] = 0x5a;

    unmirror();

    // Index 11h goes to port 22h before the read and again before the write.
    const std::vector<fake::portaccess> expected = {
        {true, 0x22, 0x11}, {false, 0x24, before}, {true, 0x22, 0x11}, {true, 0x24, after}};
    EXPECT_EQ(fake::trace, expected);
    EXPECT_EQ(fake::registers[0x11], after);
    EXPECT_EQ(fake::registers[0x10], 0x5a);
}

// 00h becomes 40h and BFh FFh; 40h and FFh must be written back unchanged.
INSTANTIATE_TEST_SUITE_P(register11, unmirrorvalue, testing::Values(0x00, 0x40, 0xbf, 0xff));

} // namespace
