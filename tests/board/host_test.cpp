// The board's host side: a run across the pipe from its child.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common.h"
#include "host/contain.h"

namespace {

using namespace boardtest;
using namespace std::string_literals;

// The run crosses the pipe from the contained child whole: each field as it was.
TEST(boardcontain, runSurvivesThePipe)
{
    board::run r;
    r.how = board::ending::unprovided;
    r.errorlevel = 254;
    r.message = "a message";
    r.out = std::string("out\0put", 7);
    r.err = "err";
    r.trace = {{true, 0x22, 0x11, 1}, {false, 0x24, 0x45, 2}};
    r.instructions = 0x123456789ULL;
    r.freed = true;
    r.init = {0x0100, 3, 0x1234, 0x2000, 77, true};
    r.romwrites = 5;
    r.freewrites = 6;
    r.calls = 7;
    r.ctrlcended = 2;
    r.ctrlcat = 2;
    r.ctrlcby = board::ctrlchandler::own;
    r.otherports = 8;
    r.untraced = 9;
    r.waited = true;
    r.screen = "C:\\>";
    r.disk = std::string("\xeb\x3c\x90\0", 4);
    r.services = "int 13h 02h: 3\n";
    r.dosstack = 24;
    r.ownstack = 70;
    r.ctrlcleft = true;
    board::machine m;
    m.index = 0x11;
    for (std::size_t i = 0; i < m.registers.size(); ++i)
        m.registers[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = board::serialize(r, m);
    board::run back;
    board::machine chipset;
    ASSERT_TRUE(board::deserialize(text, back, chipset));
    EXPECT_TRUE(back == r);
    EXPECT_EQ(chipset.index, m.index);
    EXPECT_EQ(chipset.registers, m.registers);
    // Cut short, or with a byte too many, it is refused.
    EXPECT_FALSE(board::deserialize(text.substr(0, text.size() - 1), back, chipset));
    EXPECT_FALSE(board::deserialize(text + "x", back, chipset));
}

// The members of an aggregate, counted by how many values its braces take.
struct anything {
    template <typename T>
    operator T() const; // NOLINT: converts to any member's type
};
template <typename T, typename... A>
constexpr std::size_t members()
{
    if constexpr (requires { T{A{}..., anything{}}; })
        return members<T, A..., anything>();
    else
        return sizeof...(A);
}

// Every field of a run crosses: a default run's text has a number (8 bytes) for each field of
// its own, of its outcome and of its request, each text and list empty; the chipset's index and its register
// file of 256 bytes follow. A field added to board::run and not to the pipe's list fails here.
TEST(boardcontain, everyFieldOfARunCrosses)
{
    // The run's own members, its outcome (a base, one value of its braces) and request in place
    // of theirs.
    constexpr std::size_t fields =
        members<board::run>() - 2 + members<board::outcome>() + members<board::request>() + members<board::picture>() - 1;
    const board::machine m;
    EXPECT_EQ(board::serialize(board::run{}, m).size(), 8 * fields + 8 + 8 + m.registers.size());
}

} // namespace
