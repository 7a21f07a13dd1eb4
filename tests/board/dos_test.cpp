// The board's DOS: its services, ^C, a program's memory, and its checks of a driver's contract.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common.h"

namespace {

using namespace boardtest;
using namespace std::string_literals;

// The board's own checks of the driver contract, on tiny drivers that each break it once.
struct fault {
    const char *name;
    const char *message; // empty: the driver keeps the contract
    std::optional<board::address> endmem = std::nullopt;
    std::uint32_t ticks = board::tickperiod;
};

class drivercontract : public testing::TestWithParam<fault> {};

TEST_P(drivercontract, caughtAndNamed)
{
    const fault &f = GetParam();
    board::machine m;
    board::setup d;
    d.endmem = f.endmem;
    d.ticks = f.ticks;
    const board::run run = board::calldriver(m, readfile((DRIVERS "/"s + f.name + ".sys").c_str()), "C:\\X.SYS\r\n", d);
    if (*f.message == '\0') {
        EXPECT_EQ(run.how, board::ending::exited) << run.message;
        EXPECT_FALSE(run.freed);
        EXPECT_EQ(run.dosstack, 6u); // AX, BX and ES
    } else {
        EXPECT_EQ(run.how, board::ending::crashed);
        EXPECT_NE(run.message.find(f.message), std::string::npos) << run.message;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(fixtures, drivercontract, testing::Values(
    fault{"none",     ""},
    fault{"above",    ""},
    fault{"chardev",  "a character device header (attribute 8000h)"},
    fault{"stack",    "46 bytes of DOS's stack used by the interrupt entry (at most 40)"},
    fault{"units",    "a block driver with 1 unit: DOS links it"},
    fault{"resident", "256 bytes resident: the break address is 2000:0100"},
    fault{"prints40", "int 21h function 40h at 2000:003C is not allowed at INIT"},
    fault{"highhalf", "EDI not restored by the interrupt entry (55667788h, now 00007788h)"},
    fault{"cld",      "FLAGS not restored by the interrupt entry (0602h, now 0202h)"},
    fault{"keepes",   "the 2-byte write at 00603h by the instruction at 2000:0020 reaches 00603h, DOS's memory below the driver"},
    fault{"endmem",   "reaches 20800h, at or above the end of the memory DOS gave it, 20800h", board::address{0x2080, 0x0000}},
    fault{"sswindow", "pushed a word at 2000:03F4, into the code and data loaded from its file", board::address{0x9fc0, 0}, 1}),
    [](const testing::TestParamInfo<fault> &info) { return info.param.name; });
// clang-format on

// With BREAK=OFF DOS looks for a ^C at the console functions but 06h and 07h: a ^C waiting
// there stays, and the call goes on (here to a function the board does not provide).
TEST(boarddos, ctrlcNotAtDirectConsoleCalls)
{
    board::machine m;
    board::setup d;
    d.ctrlc = 1;
    for (const std::uint8_t function : {0x06, 0x07}) {
        // MOV AH,function; MOV DL,41h; INT 21h; MOV AX,4C05h; INT 21h
        const board::run r = board::execute(m, {0xb4, function, 0xb2, 0x41, 0xcd, 0x21, 0xb8, 0x05, 0x4c, 0xcd, 0x21}, {}, d);
        EXPECT_EQ(r.how, board::ending::unprovided) << int{function} << ": " << r.message;
        EXPECT_TRUE(r.ctrlcleft) << int{function};
    }
    // At 08h it is taken, and DOS's handler ends the program.
    const board::run taken = board::execute(m, {0xb4, 0x08, 0xcd, 0x21, 0xb8, 0x05, 0x4c, 0xcd, 0x21}, {}, d);
    EXPECT_EQ(taken.how, board::ending::exited) << taken.message;
    EXPECT_FALSE(taken.ctrlcleft);
}

TEST(boarddos, endsRunsThatItCannotServe)
{
    EXPECT_EQ(runcode(board::cpu::i386, {0xb4, 0x3d, 0xcd, 0x21}).how, board::ending::unprovided);
    EXPECT_EQ(runcode(board::cpu::i386, {0xcd, 0x10}).how, board::ending::unprovided);
    const board::run loop = runcode(board::cpu::i386, {0xeb, 0xfe});
    EXPECT_EQ(loop.how, board::ending::limit);
    EXPECT_EQ(loop.instructions, board::instructionlimit);
    // RET to the INT 20h at PSP:0000 ends with errorlevel 0.
    const board::run ret = runcode(board::cpu::i386, {0xb8, 0x00, 0x4c, 0xc3});
    EXPECT_EQ(ret.how, board::ending::exited);
    EXPECT_EQ(ret.errorlevel, 0);
}

TEST(boarddos, commandTailAsCommandComBuildsIt)
{
    EXPECT_EQ(board::commandtail({}), (bytes{0, '\r'}));
    EXPECT_EQ(board::commandtail({"a", "bc"}), (bytes{5, ' ', 'a', ' ', 'b', 'c', '\r'}));
    EXPECT_EQ(board::commandtail({std::string(125, 'x')}).size(), 128u);
    // DOS passes no more, and a CR would end the tail: refused, not cut.
    EXPECT_TRUE(board::commandtail({std::string(126, 'x')}).empty());
    EXPECT_TRUE(board::commandtail({"a\rb"}).empty());
    board::machine m;
    EXPECT_EQ(board::execute(m, {0xcd, 0x20}, {std::string(126, 'x')}).how, board::ending::refused);
}

// DOS's output functions read their buffer within DS, as DOS does, and the board caps output.
TEST(boarddos, outputWithinItsSegmentAndBounded)
{
    // MOV DX,FFFEh; MOV CX,4; MOV BX,1; MOV AH,40h; INT 21h: PSP:FFFE, FFFF, then 0000, 0001
    const board::run wrap = runcode(board::cpu::i386, {0xba, 0xfe, 0xff, 0xb9, 0x04, 0x00, 0xbb, 0x01, 0x00, 0xb4,
                                                       0x40, 0xcd, 0x21, 0xcd, 0x20});
    EXPECT_EQ(wrap.out, std::string("\0\0\xcd\x20", 4));
    // MOV AX,A000h; MOV DS,AX; XOR DX,DX; MOV AH,09h; INT 21h: nothing answers at A0000h
    const board::run unmapped = runcode(board::cpu::i386, {0xb8, 0x00, 0xa0, 0x8e, 0xd8, 0x31, 0xd2, 0xb4, 0x09,
                                                           0xcd, 0x21, 0xcd, 0x20});
    EXPECT_EQ(unmapped.how, board::ending::crashed);
    EXPECT_EQ(unmapped.out, "");
    // MOV AH,40h; MOV BX,1; MOV CX,FFFFh; XOR DX,DX; INT 21h; JMP back, for ever
    const board::run flood = runcode(board::cpu::i386, {0xb4, 0x40, 0xbb, 0x01, 0x00, 0xb9, 0xff, 0xff, 0x31, 0xd2,
                                                        0xcd, 0x21, 0xeb, 0xf2});
    EXPECT_EQ(flood.how, board::ending::crashed);
    EXPECT_NE(flood.message.find("wrote more than 1 MiB"), std::string::npos) << flood.message;
    EXPECT_LE(flood.out.size(), std::size_t{1} << 20);
}

// Memory a program or a driver was not given holds what was there before, not zeros: a driver
// that leaves its copy of the line unterminated there reads garbage, as on a real machine.
TEST(boarddos, freeMemoryIsNotClear)
{
    // MOV AL,[8000h]; MOV AH,4Ch; INT 21h: a byte far behind the program
    const board::run r = runcode(board::cpu::i386, {0xa0, 0x00, 0x80, 0xb4, 0x4c, 0xcd, 0x21});
    ASSERT_EQ(r.how, board::ending::exited) << r.message;
    EXPECT_NE(r.errorlevel, 0);
}

// The INT 21h's frame and DOS's ^C frame go through the board's memory: into the ROM, nowhere;
// with SP below 6, round the stack's segment.
TEST(boarddos, ctrlcFrameKeepsTheBoardsRules)
{
    // MOV DX,0120h; MOV AX,2523h; INT 21h; MOV AX,ss; MOV SS,AX; MOV SP,sp; MOV AH,02h; MOV DL,'A';
    // INT 21h; MOV AX,4C00h; INT 21h; NOPs; at 0120h the handler.
    const auto program = [](std::uint16_t ss, std::uint16_t sp, const bytes &handler) {
        bytes code = {0xba, 0x20, 0x01, 0xb8, 0x23, 0x25, 0xcd, 0x21, 0xb8, static_cast<std::uint8_t>(ss),
                      static_cast<std::uint8_t>(ss >> 8), 0x8e, 0xd0, 0xbc, static_cast<std::uint8_t>(sp),
                      static_cast<std::uint8_t>(sp >> 8), 0xb4, 0x02, 0xb2, 0x41, 0xcd, 0x21, 0xb8, 0x00, 0x4c, 0xcd, 0x21};
        code.resize(0x20, 0x90);
        return code + handler;
    };
    board::setup d;
    d.ctrlc = 2;
    board::machine m;
    // Into the ROM at F000:00FA: the handler runs; the frames of both INT 21h and of the INT 23h
    // went nowhere, three words each.
    const board::run rom = board::execute(m, program(0xf000, 0x0100, {0xb8, 0x07, 0x4c, 0xcd, 0x21}), {}, d);
    ASSERT_EQ(rom.how, board::ending::exited) << rom.message;
    EXPECT_EQ(rom.errorlevel, 7);
    EXPECT_EQ(rom.romwrites, 9u);
    // SP 0002h: the frame wraps to 2000:FFFC and back; the handler's IRET takes it, and DOS
    // runs the call again.
    const board::run wrap = board::execute(m, program(0x2000, 0x0002, {0xcf}), {}, d);
    ASSERT_EQ(wrap.how, board::ending::exited) << wrap.message;
    EXPECT_EQ(wrap.out, "^C\r\nA");
    EXPECT_EQ(wrap.errorlevel, 0);
}

// DOS does not promise DF clear; the 8086 path's printer must not run backwards through memory.
// DOS issues INT 23h as an instruction: the handler starts with IF clear, as after the timer's
// INT 08h.
TEST(boarddos, ctrlcHandlerEnteredWithIfClear)
{
    // MOV DX,0120h; MOV AX,2523h; INT 21h; MOV AH,02h; MOV DL,'A'; INT 21h; MOV AX,4C00h;
    // INT 21h; NOPs; at 0120h: PUSHF; POP AX; MOV CL,9; SHR AX,CL; AND AL,1; MOV AH,4Ch; INT 21h
    bytes code = {0xba, 0x20, 0x01, 0xb8, 0x23, 0x25, 0xcd, 0x21, 0xb4, 0x02, 0xb2, 0x41,
                  0xcd, 0x21, 0xb8, 0x00, 0x4c, 0xcd, 0x21};
    code.resize(0x20, 0x90);
    code = code + bytes{0x9c, 0x58, 0xb1, 0x09, 0xd3, 0xe8, 0x24, 0x01, 0xb4, 0x4c, 0xcd, 0x21};
    board::machine m;
    board::setup d;
    d.ctrlc = 2;
    const board::run r = board::execute(m, code, {}, d);
    ASSERT_EQ(r.how, board::ending::exited) << r.message;
    EXPECT_EQ(r.errorlevel, 0); // IF
}

} // namespace
