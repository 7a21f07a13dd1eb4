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

// The bus as a PC's: FFh where nothing answers, and writes there go nowhere, each counted; the
// screen's memory keeps what is written into it. Each row reads a byte at SEG:0000 after it wrote
// 5Ah there, as the errorlevel: MOV AX,seg; MOV DS,AX; MOV BYTE [0],5Ah; MOV AL,[0]; MOV AH,4Ch;
// INT 21h.
struct busrow {
    std::uint16_t seg;
    int errorlevel;
    std::uint32_t openreads, openwrites;
};

class boardbus : public testing::TestWithParam<busrow> {};

TEST_P(boardbus, answersAsAPcDoes)
{
    const busrow &b = GetParam();
    const bytes code = {0xb8, static_cast<std::uint8_t>(b.seg), static_cast<std::uint8_t>(b.seg >> 8), 0x8e, 0xd8,
                        0xc6, 0x06, 0x00, 0x00, 0x5a, 0xa0, 0x00, 0x00, 0xb4, 0x4c, 0xcd, 0x21};
    for (const board::cpu type : {board::cpu::i8086, board::cpu::i286, board::cpu::i386}) {
        const board::run r = runcode(type, code);
        ASSERT_EQ(r.how, ok) << r.message;
        EXPECT_EQ(r.errorlevel, b.errorlevel);
        EXPECT_EQ(r.openreads, b.openreads);
        EXPECT_EQ(r.openwrites, b.openwrites);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, boardbus, testing::Values(
    busrow{0xc000, 0xff, 1, 1}, // an adapter's ROM would be here: none is
    busrow{0xd000, 0xff, 1, 1},
    busrow{0xa000, 0xff, 1, 1}, // the MCGA's graphics memory, not mapped in its text modes
    busrow{0xb000, 0xff, 1, 1}, // a monochrome adapter's: the MCGA has none
    busrow{0xb800, 0x5a, 0, 0}, // the MCGA's text memory
    busrow{0x9000, 0x5a, 0, 0}  // RAM's last 64 KiB
    ), [](const testing::TestParamInfo<busrow> &info) {
        char name[8];
        std::snprintf(name, sizeof name, "at%04X", info.param.seg);
        return std::string(name);
    });
// clang-format on

// A word written at B800:0000 reads back, and a word read at C000:0000 is all ones.
TEST(boardbus, screenWordAndOpenWord)
{
    // MOV AX,B800h; MOV DS,AX; MOV WORD [0],1234h; MOV BX,[0]; MOV AX,C000h; MOV DS,AX; MOV CX,[0];
    // MOV AL,BL; XOR AL,BH; XOR AL,CL; XOR AL,CH; MOV AH,4Ch; INT 21h: 34h^12h^FFh^FFh = 26h
    const bytes code = {0xb8, 0x00, 0xb8, 0x8e, 0xd8, 0xc7, 0x06, 0x00, 0x00, 0x34, 0x12, 0x8b, 0x1e, 0x00, 0x00,
                        0xb8, 0x00, 0xc0, 0x8e, 0xd8, 0x8b, 0x0e, 0x00, 0x00, 0x88, 0xd8, 0x30, 0xf8, 0x30, 0xc8,
                        0x30, 0xe8, 0xb4, 0x4c, 0xcd, 0x21};
    const board::run r = runcode(board::cpu::i386, code);
    ASSERT_EQ(r.how, ok) << r.message;
    EXPECT_EQ(r.errorlevel, 0x26);
    EXPECT_EQ(r.openreads, 1u); // once for the word
}

} // namespace
