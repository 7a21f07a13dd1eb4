// The board's machine: the mirror at E000-EFFF and what a write to the ROM does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common.h"

namespace {

using namespace boardtest;
using namespace std::string_literals;

TEST(boardmirror, e000ShowsTheRomUntilBit6IsSet)
{
    // MOV AX,E000h; MOV ES,AX; MOV AL,ES:[0]; MOV AH,4Ch; INT 21h
    const bytes peek = {0xb8, 0x00, 0xe0, 0x8e, 0xc0, 0x26, 0xa0, 0x00, 0x00, 0xb4, 0x4c, 0xcd, 0x21};
    board::machine m;
    m.rom = rom(0, "Z");
    EXPECT_EQ(board::execute(m, peek, {}).errorlevel, 'Z');
    m.registers[0x11] = 0x40;
    EXPECT_EQ(board::execute(m, peek, {}).errorlevel, 0xff);
}

// A program that makes the tool's four port accesses itself sees E000 free at once.
TEST(boardmirror, programThatSetsBit6SeesE000Free)
{
    // MOV AL,11h; OUT 22h,AL; IN AL,24h; OR AL,40h; MOV AH,AL; MOV AL,11h; OUT 22h,AL; MOV AL,AH;
    // OUT 24h,AL; MOV AX,E000h; MOV ES,AX; MOV AL,ES:[0]; MOV AH,4Ch; INT 21h
    const bytes code = {0xb0, 0x11, 0xe6, 0x22, 0xe4, 0x24, 0x0c, 0x40, 0x88, 0xc4, 0xb0, 0x11, 0xe6, 0x22, 0x88,
                        0xe0, 0xe6, 0x24, 0xb8, 0x00, 0xe0, 0x8e, 0xc0, 0x26, 0xa0, 0x00, 0x00, 0xb4, 0x4c, 0xcd, 0x21};
    board::machine m;
    m.rom = rom(0, "Z");
    const board::run r = board::execute(m, code, {});
    ASSERT_EQ(r.how, board::ending::exited) << r.message;
    EXPECT_TRUE(r.freed);
    EXPECT_EQ(r.errorlevel, 0xff); // not the ROM's 'Z'
}

TEST(boardrealmode, romWritesAreCounted)
{
    // MOV AX,E000h; MOV ES,AX; MOV ES:[0],AX, with the mirror on and with it off
    const bytes code = {0xb8, 0x00, 0xe0, 0x8e, 0xc0, 0x26, 0xa3, 0x00, 0x00, 0xcd, 0x20};
    board::machine m;
    EXPECT_EQ(board::execute(m, code, {}).romwrites, 1u);
    m.registers[0x11] = 0x40;
    const board::run r = board::execute(m, code, {});
    EXPECT_EQ(r.how, board::ending::exited) << r.message;
    EXPECT_EQ(r.romwrites, 0u);
    EXPECT_EQ(r.freewrites, 1u); // nothing answers there
}

} // namespace
