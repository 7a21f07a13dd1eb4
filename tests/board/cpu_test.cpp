// The board's CPU: real mode as each CPU has it, what each lacks, code that rewrites itself, and
// the small programs of tests/programs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common.h"

namespace {

using namespace boardtest;
using namespace std::string_literals;

// PUSHF; POP AX; MOV AL,AH; MOV AH,4Ch; INT 21h: the errorlevel is FLAGS' high byte.
const bytes pushflags = {0x9c, 0x58, 0x88, 0xe0, 0xb4, 0x4c, 0xcd, 0x21};

TEST(boardcpu, flagsBits12To15AsEachCpuPushesThem)
{
    EXPECT_EQ(runcode(board::cpu::i8086, pushflags).errorlevel & 0xf0, 0xf0);
    EXPECT_EQ(runcode(board::cpu::i286, pushflags).errorlevel & 0xf0, 0x00);
    // A 386 keeps what POPF put there: PUSH 7202h; POPF; then as above.
    bytes set = {0x68, 0x02, 0x72, 0x9d};
    set.insert(set.end(), pushflags.begin(), pushflags.end());
    EXPECT_EQ(runcode(board::cpu::i386, set).errorlevel & 0xf0, 0x70);
}

struct opcode {
    const char *name;
    bytes code; // followed by MOV AX,4C00h; INT 21h
    bool on8086;
    bool on286;
};

class boardopcodes : public testing::TestWithParam<opcode> {};

TEST_P(boardopcodes, crashWhereTheCpuLacksThem)
{
    const opcode &o = GetParam();
    bytes code = o.code;
    code.insert(code.end(), {0xb8, 0x00, 0x4c, 0xcd, 0x21});
    for (const auto &[type, runs] : {std::pair{board::cpu::i8086, o.on8086}, std::pair{board::cpu::i286, o.on286},
                                     std::pair{board::cpu::i386, true}}) {
        if (type == board::cpu::i8086 && o.code[0] >= 0x64 && o.code[0] <= 0x67)
            continue; // Jcc on the 8086: the row jcc8086
        const board::run r = runcode(type, code);
        EXPECT_EQ(r.how, runs ? board::ending::exited : board::ending::crashed) << r.message;
        // Why: the CPU lacks the instruction at its start.
        const std::string name = type == board::cpu::i8086 ? "8086" : type == board::cpu::i286 ? "286" : "386";
        expectmessage(r.message, runs ? "" : ("crash: the " + name + " cannot run the instruction at 1000:0100 (").c_str());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, boardopcodes, testing::Values(
    opcode{"nop",         {0x90},                   true,  true},
    opcode{"esPrefix",    {0x26, 0x8a, 0x07},       true,  true},
    opcode{"operand32",   {0x66, 0x90},             false, false},
    opcode{"address32",   {0x67, 0x8a, 0x05, 0x00, 0x01, 0x00, 0x00},       false, false},
    opcode{"fsPrefix",    {0x64, 0x8a, 0x07},       false, false},
    opcode{"movzx",       {0x0f, 0xb6, 0xc0},       false, false},
    opcode{"smsw",        {0x0f, 0x01, 0xe0},       false, true},
    // The 8086 runs 60h-6Fh as 70h-7Fh, C1h as C3h and C8h as CAh: here JO and JP not taken, RET
    // to the PSP's INT 20h, and RETF 4 to the exit pushed for it.
    opcode{"pusha",       {0x60, 0x61},             true,  true},
    opcode{"pushImm",     {0x6a, 0x01, 0x58},       true,  true},
    opcode{"shlImm",      {0xc1, 0xe0, 0x02},       true,  true},
    // PUSH CS; MOV AX,010Ah; PUSH AX; ENTER 4,0; LEAVE
    opcode{"enterLeave",  {0x0e, 0xb8, 0x0a, 0x01, 0x50, 0xc8, 0x04, 0x00, 0x00, 0xc9}, true, true}),
    [](const testing::TestParamInfo<opcode> &info) { return info.param.name; });
// clang-format on

// Real mode as each CPU has it, and what the board tells a program apart from a crash. Each
// program ends, if it gets there, with MOV AH,4Ch; INT 21h: its errorlevel is AL.
struct behaviour {
    const char *name;
    bytes code;
    board::ending how[3]; // on the 8086, the 286, the 386
    int errorlevel[3];    // when it exited
    const char *message;  // of the 386 run, when it did not exit
    const char *older[2] = {"", ""}; // of the 8086's and the 286's, when they did not exit
};

// The 8086 reads 64h-67h as Jcc where the 286 and the 386 see 386 prefixes: a row that is about
// those runs on the 286 and the 386 only (the row jcc8086 shows the 8086's reading).
constexpr const char *asjcc = "(64h-67h as Jcc)";

class boardrealmode : public testing::TestWithParam<behaviour> {};

TEST_P(boardrealmode, asEachCpu)
{
    const behaviour &b = GetParam();
    bytes code = b.code;
    code.insert(code.end(), {0xb4, 0x4c, 0xcd, 0x21});
    const board::cpu cpus[] = {board::cpu::i8086, board::cpu::i286, board::cpu::i386};
    for (int c = 0; c < 3; ++c) {
        if (c == 0 && std::string_view(b.older[0]) == asjcc)
            continue;
        const board::run r = runcode(cpus[c], code);
        EXPECT_EQ(r.how, b.how[c]) << "cpu " << c << ": " << r.message;
        if (r.how == board::ending::exited && b.how[c] == board::ending::exited) {
            EXPECT_EQ(r.errorlevel, b.errorlevel[c]) << "cpu " << c;
        }
        // Each CPU's own message where it does not exit: the 386's in message, the others' in older.
        const char *want = c == 2 ? b.message : b.older[c];
        if (b.how[c] != board::ending::exited) {
            EXPECT_NE(*want, '\0') << "cpu " << c << ": no message to check";
            EXPECT_NE(r.message.find(want), std::string::npos) << "cpu " << c << ": " << r.message;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, boardrealmode, testing::Values(
    // MOV ESI,10000h; MOV AL,[ESI]
    behaviour{"offsetPastFFFF", {0x66, 0xbe, 0x00, 0x00, 0x01, 0x00, 0x67, 0x8a, 0x06},
              {crash, crash, crash}, {0, 0, 0}, "#GP: the 1-byte read at 20000h by the instruction at 1000:0106",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // MOV ESI,80000000h; MOV AL,[ESI]: #GP as the 386 raises it, wherever the offset points in
    // the 4 GiB (the emulator's read there found no memory)
    behaviour{"offsetFarPastFFFF", {0x66, 0xbe, 0x00, 0x00, 0x00, 0x80, 0x67, 0x8a, 0x06},
              {crash, crash, crash}, {0, 0, 0}, "#GP: the 1-byte read at 80010000h by the instruction at 1000:0106",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // MOV WORD [FFFFh],1234h; MOV AL,[0000h]: the 8086 writes 12h at offset 0
    behaviour{"wordAtFFFF", {0xc7, 0x06, 0xff, 0xff, 0x34, 0x12, 0xa0, 0x00, 0x00},
              {ok, crash, crash}, {0x12, 0, 0}, "#GP: the 2-byte write at 1FFFFh",
              {"", "#GP: the 2-byte write at 1FFFFh by the instruction at 1000:0100 runs past the end of its segment"}},
    // MOV BYTE [FFFFh],90h (NOP); JMP FFFFh: the 8086 runs on at 0000h, INT 20h
    behaviour{"ipPastFFFF", {0xc6, 0x06, 0xff, 0xff, 0x90, 0xe9, 0xf7, 0xfe},
              {ok, crash, crash}, {0, 0, 0}, "#GP: the code ran past 1000:FFFF",
              {"", "#GP: the code ran past 1000:FFFF, the end of its segment"}},
    // XOR CX,CX; DIV CX
    behaviour{"divideByZero", {0x31, 0xc9, 0xf7, 0xf1},
              {crash, crash, crash}, {0, 0, 0}, "CPU exception 0 (#DE, divide error) at 1000:0102",
              {"CPU exception 0 (#DE, divide error) at 1000:0102", "CPU exception 0 (#DE, divide error) at 1000:0102"}},
    // Fifteen operand-size prefixes and a NOP: longer than any instruction may be
    behaviour{"overlong", bytes(15, 0x66) + bytes{0x90},
              {crash, crash, crash}, {0, 0, 0}, "the 386 cannot run the instruction at 1000:0100 (#UD or #GP: bytes that make no instruction)",
              {"the 8086 cannot run the instruction at 1000:0100 (#UD or #GP: bytes that make no instruction)", "the 286 cannot run the instruction at 1000:0100 (#UD or #GP: bytes that make no instruction)"}},
    // INT 6 is an INT like any other, which Unicorn reports as an invalid opcode
    behaviour{"int6", {0xcd, 0x06},
              {none, none, none}, {0, 0, 0}, "int 06h at 1000:0100 is not provided",
              {"int 06h at 1000:0100 is not provided", "int 06h at 1000:0100 is not provided"}},
    behaviour{"int3", {0xcc},
              {none, none, none}, {0, 0, 0}, "int 03h at 1000:0100 is not provided",
              {"int 03h at 1000:0100 is not provided", "int 03h at 1000:0100 is not provided"}},
    // A divide error through the program's own INT 0 handler, which makes the divisor 2 and
    // counts: the 8086 returns behind the DIV, the 286 and the 386 run it again.
    // XOR AX,AX; MOV ES,AX; MOV ES:[0],011Ch; MOV ES:[2],CS; MOV AX,10; XOR BX,BX; DIV BL;
    // MOV AL,[0124h]; JMP 0125h; handler: MOV BL,2; INC BYTE CS:[0124h]; IRET; the count
    behaviour{"divideErrorHooked", {0x31, 0xc0, 0x8e, 0xc0, 0x26, 0xc7, 0x06, 0x00, 0x00, 0x1c, 0x01, 0x26, 0x8c, 0x0e,
                                    0x02, 0x00, 0xb8, 0x0a, 0x00, 0x31, 0xdb, 0xf6, 0xf3, 0xa0, 0x24, 0x01, 0xeb, 0x09,
                                    0xb3, 0x02, 0x2e, 0xfe, 0x06, 0x24, 0x01, 0xcf, 0x00},
              {ok, ok, ok}, {1, 1, 1}, ""},
    // #GP through the program's own INT 0Dh handler, on the 286 and the 386: the ADD across DS's
    // end is undone (its byte at FFFFh stays 0), and FLAGS pushed are the CMP's (97h); the 8086
    // would wrap it round the segment, which the board models for writes only.
    // XOR AX,AX; MOV ES,AX; MOV ES:[34h],011Fh; MOV ES:[36h],CS; MOV AX,1; CMP AX,2;
    // MOV BX,FFFFh; ADD [BX],AX; MOV AL,0; JMP 0128h; handler: MOV BP,SP; MOV AL,[BP+4];
    // ADD AL,[FFFFh]
    behaviour{"accessFaultHooked", {0x31, 0xc0, 0x8e, 0xc0, 0x26, 0xc7, 0x06, 0x34, 0x00, 0x1f, 0x01, 0x26, 0x8c,
                                    0x0e, 0x36, 0x00, 0xb8, 0x01, 0x00, 0x3d, 0x02, 0x00, 0xbb, 0xff, 0xff, 0x01,
                                    0x07, 0xb0, 0x00, 0xeb, 0x09, 0x89, 0xe5, 0x8a, 0x46, 0x04, 0x02, 0x06, 0xff,
                                    0xff},
              {crash, ok, ok}, {0, 0x97, 0x97}, "",
              {"the 2-byte read at 1FFFFh by the instruction at 1000:0119 wraps round, which the board models for writes only", ""}},
    // #UD through the program's own INT 6 handler, which steps over the two bytes: the 286 and
    // the 386 have it; the 8086 has no #UD.
    // XOR AX,AX; MOV ES,AX; MOV ES:[18h],0117h; MOV ES:[1Ah],CS; 0F 0Bh; MOV AL,[0125h];
    // JMP 0126h; handler: PUSH BP; MOV BP,SP; ADD WORD [BP+2],2; POP BP; INC BYTE CS:[0125h];
    // IRET; the count
    behaviour{"invalidOpcodeHooked", {0x31, 0xc0, 0x8e, 0xc0, 0x26, 0xc7, 0x06, 0x18, 0x00, 0x17, 0x01, 0x26, 0x8c,
                                      0x0e, 0x1a, 0x00, 0x0f, 0x0b, 0xa0, 0x25, 0x01, 0xeb, 0x0f, 0x55, 0x89, 0xe5,
                                      0x83, 0x46, 0x02, 0x02, 0x5d, 0x2e, 0xfe, 0x06, 0x25, 0x01, 0xcf, 0x00},
              {crash, ok, ok}, {0, 1, 1}, "",
              {"the 8086 cannot run the instruction at 1000:0110 (#UD or #GP: bytes that make no instruction)", ""}},
    // MOV AL,7Fh; ADD AL,1; INTO
    behaviour{"into", {0xb0, 0x7f, 0x04, 0x01, 0xce},
              {none, none, none}, {0, 0, 0}, "int 04h at 1000:0104 is not provided",
              {"int 04h at 1000:0104 is not provided", "int 04h at 1000:0104 is not provided"}},
    // MOV AX,F000h; MOV ES,AX; MOV BYTE ES:[0],41h; MOV AL,ES:[0]: ROM keeps its FFh
    behaviour{"romWriteIgnored", {0xb8, 0x00, 0xf0, 0x8e, 0xc0, 0x26, 0xc6, 0x06, 0x00, 0x00, 0x41, 0x26, 0xa0, 0x00, 0x00},
              {ok, ok, ok}, {0xff, 0xff, 0xff}, ""},
    // PUSH SP; POP AX; MOV BX,SP; SUB AX,BX: the 8086 pushes SP after it decrements it
    behaviour{"pushSp", {0x54, 0x58, 0x89, 0xe3, 0x29, 0xd8},
              {ok, ok, ok}, {0xfe, 0, 0}, ""},
    // MOV AX,1; MOV CL,32; SHL AX,CL: only the 8086 shifts by all 32
    behaviour{"shiftBy32", {0xb8, 0x01, 0x00, 0xb1, 0x20, 0xd3, 0xe0},
              {ok, ok, ok}, {0, 1, 1}, ""},
    // SGDT [0200h]; MOV AL,[0205h]: the 286 stores FFh as the sixth byte
    behaviour{"sgdtSixthByte", {0x0f, 0x01, 0x06, 0x00, 0x02, 0xa0, 0x05, 0x02},
              {crash, ok, ok}, {0, 0xff, 0}, "",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", ""}},
    // MOV ESI,FFFFFFFEh; MOV AL,[ESI]: DS's base less 2 as a linear address, in another segment
    behaviour{"negativeOffset", {0x66, 0xbe, 0xfe, 0xff, 0xff, 0xff, 0x67, 0x8a, 0x06},
              {crash, crash, crash}, {0, 0, 0}, "#GP: the 1-byte read at 0FFFEh by the instruction at 1000:0106 runs past",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // MOV AX,2000h; MOV DS,AX; MOV EBX,FFFFFFF0h; MOV [EBX],AL: the PSP's segment is no excuse
    behaviour{"negativeOffsetWrite", {0xb8, 0x00, 0x20, 0x8e, 0xd8, 0x66, 0xbb, 0xf0, 0xff, 0xff, 0xff, 0x67, 0x88, 0x03},
              {crash, crash, crash}, {0, 0, 0}, "#GP: the 1-byte write at 1FFF0h",
              {asjcc, "the 286 cannot run the instruction at 1000:0105 (a 386 prefix)"}},
    // MOV AX,0884h; MOV DS,AX; MOV AX,[FFFFh]: a word across DS's end, inside the PSP's segment
    behaviour{"wordAcrossDsEnd", {0xb8, 0x84, 0x08, 0x8e, 0xd8, 0xa1, 0xff, 0xff},
              {crash, crash, crash}, {0, 0, 0}, "#GP: the 2-byte read at 1883Fh",
              {"the 2-byte read at 1883Fh by the instruction at 1000:0105 wraps round, which the board models for writes only", "#GP: the 2-byte read at 1883Fh by the instruction at 1000:0105 runs past the end of its segment"}},
    // MOV BP,FFFFh; MOV AX,[BP]: a word across SS's end
    behaviour{"wordAcrossSsEnd", {0xbd, 0xff, 0xff, 0x8b, 0x46, 0x00},
              {crash, crash, crash}, {0, 0, 0}, "#SS: the 2-byte read at 1FFFFh",
              {"the 2-byte read at 1FFFFh by the instruction at 1000:0103 wraps round, which the board models for writes only", "#GP: the 2-byte read at 1FFFFh by the instruction at 1000:0103 runs past the end of its segment"}},
    // MOV SP,1; PUSH AX: the stack's write across SS's end is #SS on the 386, #GP on the 286 (the
    // chip's recorded states); the 8086 wraps it
    behaviour{"pushAcrossSsEnd", {0xbc, 0x01, 0x00, 0x50},
              {ok, crash, crash}, {0, 0, 0}, "#SS: the 2-byte write at 1FFFFh by the instruction at 1000:0103",
              {"", "#GP: the 2-byte write at 1FFFFh by the instruction at 1000:0103 runs past the end of its segment"}},
    // MOV SP,FFFFh; RET: and its read
    behaviour{"retAcrossSsEnd", {0xbc, 0xff, 0xff, 0xc3},
              {crash, crash, crash}, {0, 0, 0}, "#SS: the 2-byte read at 1FFFFh",
              {"the 2-byte read at 1FFFFh by the instruction at 1000:0103 wraps round, which the board models for writes only", "#GP: the 2-byte read at 1FFFFh by the instruction at 1000:0103 runs past the end of its segment"}},
    // An instruction across CS's end: the 8086 takes its last byte from the segment's start; the
    // 286 and the 386 raise #GP. MOV BYTE [FFFFh],B0h; MOV WORD [0],E92Ah; MOV WORD [2],0110h;
    // JMP FFFFh; there MOV AL,2Ah, then at 0001h JMP 0114h, the exit
    behaviour{"codeAcrossCsEnd", {0xc6, 0x06, 0xff, 0xff, 0xb0, 0xc7, 0x06, 0x00, 0x00, 0x2a, 0xe9, 0xc7, 0x06, 0x02,
                                  0x00, 0x10, 0x01, 0xe9, 0xeb, 0xfe},
              {ok, crash, crash}, {0x2a, 0, 0}, "#GP: the instruction at 1000:FFFF runs past the end of its segment",
              {"", "#GP: the instruction at 1000:FFFF runs past the end of its segment"}},
    // MOV AX,1800h; MOV ES,AX; MOV SI,FFFFh; LODSW: LODS reads DS:SI alone, so the word across
    // DS's end is #GP though ES would hold it
    behaviour{"lodsAcrossDsEnd", {0xb8, 0x00, 0x18, 0x8e, 0xc0, 0xbe, 0xff, 0xff, 0xad},
              {crash, crash, crash}, {0, 0, 0}, "#GP: the 2-byte read at 1FFFFh by the instruction at 1000:0108 runs past the end of its segment",
              {"the 2-byte read at 1FFFFh by the instruction at 1000:0108 wraps round", "#GP: the 2-byte read at 1FFFFh by the instruction at 1000:0108 runs past the end of its segment"}},
    // MOV BX,FFFFh; PUSH [BX]: the operand's read across DS's end is #GP, though DS is SS
    behaviour{"pushOperandAcrossDsEnd", {0xbb, 0xff, 0xff, 0xff, 0x37},
              {crash, crash, crash}, {0, 0, 0}, "#GP: the 2-byte read at 1FFFFh",
              {"the 2-byte read at 1FFFFh by the instruction at 1000:0103 wraps round, which the board models for writes only", "#GP: the 2-byte read at 1FFFFh by the instruction at 1000:0103 runs past the end of its segment"}},
    // MOV AX,0CA4h; MOV DS,AX; MOV WORD [FFFFh],1234h; MOV AL,[0000h]: the 8086 wraps the write
    behaviour{"wordAtFFFFinCA4", {0xb8, 0xa4, 0x0c, 0x8e, 0xd8, 0xc7, 0x06, 0xff, 0xff, 0x34, 0x12, 0xa0, 0x00, 0x00},
              {ok, crash, crash}, {0x12, 0, 0}, "#GP: the 2-byte write at 1CA3Fh",
              {"", "#GP: the 2-byte write at 1CA3Fh by the instruction at 1000:0105 runs past the end of its segment"}},
    // The same in segment 9000h, whose end is the end of RAM
    behaviour{"wordAtFFFFin9000", {0xb8, 0x00, 0x90, 0x8e, 0xd8, 0xc7, 0x06, 0xff, 0xff, 0x34, 0x12, 0xa0, 0x00, 0x00},
              {ok, crash, crash}, {0x12, 0, 0}, "#GP: the 2-byte write at 9FFFFh",
              {"", "#GP: the 2-byte write at 9FFFFh by the instruction at 1000:0105 runs past the end of its segment"}},
    // And in F000h, the ROM: both bytes go nowhere
    behaviour{"wordAtFFFFinF000", {0xb8, 0x00, 0xf0, 0x8e, 0xd8, 0xc7, 0x06, 0xff, 0xff, 0x34, 0x12, 0xa0, 0x00, 0x00},
              {ok, crash, crash}, {0xff, 0, 0}, "#GP: the 2-byte write at FFFFFh",
              {"", "#GP: the 2-byte write at FFFFFh by the instruction at 1000:0105 runs past the end of its segment"}},
    // A NOP at 9000:FFFF and INT 20h at 9000:0000, then JMP 9000:FFFF: the 8086 wraps IP
    behaviour{"ipPastFFFFin9000", {0xb8, 0x00, 0x90, 0x8e, 0xd8, 0xc6, 0x06, 0xff, 0xff, 0x90, 0xc7, 0x06, 0x00, 0x00,
                                   0xcd, 0x20, 0xea, 0xff, 0xff, 0x00, 0x90},
              {ok, crash, crash}, {0, 0, 0}, "#GP: the code ran past 9000:FFFF",
              {"", "#GP: the code ran past 9000:FFFF, the end of its segment"}},
    // MOV AX,4C6Ch; GS: INT 21h: INT n behind a prefix is still the software interrupt
    behaviour{"prefixedInt21", {0xb8, 0x6c, 0x4c, 0x65, 0xcd, 0x21},
              {crash, crash, ok}, {0, 0, 0x6c}, "",
              {asjcc, "the 286 cannot run the instruction at 1000:0103 (a 386 prefix)"}},
    // O32 HLT with IF set: the next timer tick wakes the CPU, and it runs on behind the HLT
    behaviour{"prefixedHlt", {0x66, 0xf4},
              {crash, crash, ok}, {0, 0, 0}, "",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // CLI; HLT: nothing wakes it
    behaviour{"hltWithIfClear", {0xfa, 0xf4},
              {crash, crash, crash}, {0, 0, 0}, "crash: HLT at 1000:0101, with IF clear: nothing wakes the CPU",
              {"HLT at 1000:0101, with IF clear: nothing wakes the CPU", "HLT at 1000:0101, with IF clear: nothing wakes the CPU"}},
    behaviour{"cpuid", {0x0f, 0xa2},
              {crash, crash, crash}, {0, 0, 0}, "(CPUID, an instruction of the 486 or later)",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0100 (a 0Fh opcode)"}},
    behaviour{"bswap", {0x66, 0x0f, 0xc8},
              {crash, crash, crash}, {0, 0, 0}, "(BSWAP, an instruction of the 486 or later)",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    behaviour{"xadd", {0x0f, 0xc1, 0xc0},
              {crash, crash, crash}, {0, 0, 0}, "(XADD",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0100 (a 0Fh opcode)"}},
    behaviour{"cmpxchg", {0x0f, 0xb1, 0xc8},
              {crash, crash, crash}, {0, 0, 0}, "(CMPXCHG",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0100 (a 0Fh opcode)"}},
    behaviour{"rdtsc", {0x0f, 0x31},
              {crash, crash, crash}, {0, 0, 0}, "(RDTSC",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0100 (a 0Fh opcode)"}},
    behaviour{"cmovz", {0x0f, 0x44, 0xc0},
              {crash, crash, crash}, {0, 0, 0}, "(CMOVcc",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0100 (a 0Fh opcode)"}},
    behaviour{"wbinvd", {0x0f, 0x09},
              {crash, crash, crash}, {0, 0, 0}, "(WBINVD",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0100 (a 0Fh opcode)"}},
    behaviour{"invlpg", {0x0f, 0x01, 0x3f},
              {crash, crash, crash}, {0, 0, 0}, "(INVLPG",
              {"the 8086 cannot run the instruction at 1000:0100 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0100 (a 0Fh opcode)"}},
    // STC; 66h 04h; MOV AL,7; JMP +2; MOV AL,9: JBE on the 8086, taken; a 386 prefix on the 286;
    // on the 386 ADD AL,B0h, then POP ES
    behaviour{"jcc8086", {0xf9, 0x66, 0x04, 0xb0, 0x07, 0xeb, 0x02, 0xb0, 0x09},
              {ok, crash, ok}, {9, 0, 0xb0}, "",
              {"", "the 286 cannot run the instruction at 1000:0101 (a 386 prefix)"}},
    // With no coprocessor every CPU goes on past ESC.
    behaviour{"fninit", {0xdb, 0xe3},
              {ok, ok, ok}, {0, 0, 0}, ""},
    behaviour{"fld", {0xd9, 0x06, 0x00, 0x01},
              {ok, ok, ok}, {0, 0, 0}, ""},
    // O32 FNSTENV [0200h]: the 386 goes on past it as past any ESC; the 286 has no such prefix
    behaviour{"o32Esc", {0x66, 0xd9, 0x36, 0x00, 0x02},
              {crash, crash, ok}, {0, 0, 0}, "",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // A coprocessor probe: FNINIT; MOV WORD [0200h],5A5Ah; FNSTSW [0200h]; MOV AL,[0200h]:
    // nothing stores the status word, so none is found
    behaviour{"coprocessorProbe", {0xdb, 0xe3, 0xc7, 0x06, 0x00, 0x02, 0x5a, 0x5a, 0xdd, 0x3e, 0x00, 0x02, 0xa0, 0x00, 0x02},
              {ok, ok, ok}, {0x5a, 0x5a, 0x5a}, ""},
    // MOV FS,AX; MOV AX,FS: the 386's segment registers; the 8086 reads the reg field's low bits
    // (ES)
    behaviour{"movFs", {0x8e, 0xe0, 0x8c, 0xe0},
              {ok, crash, ok}, {0, 0, 0x00}, "",
              {"", "the 286 cannot run the instruction at 1000:0100 (FS or GS, the 386's)"}},
    // MOV EDX,80000000h; XOR EAX,EAX; MOV ECX,-1; IDIV ECX: a quotient of 2^63, where the
    // emulator's own division would kill the host
    behaviour{"idiv32Overflow", {0x66, 0xba, 0x00, 0x00, 0x00, 0x80, 0x66, 0x31, 0xc0, 0x66, 0xb9, 0xff, 0xff, 0xff,
                                 0xff, 0x66, 0xf7, 0xf9},
              {crash, crash, crash}, {0, 0, 0}, "CPU exception 0 (#DE, divide error) at 1000:010F",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // The same dividend by 1: no divisor helps
    behaviour{"idiv32OverflowBy1", {0x66, 0xba, 0x00, 0x00, 0x00, 0x80, 0x66, 0x31, 0xc0, 0x66, 0xb9, 0x01, 0x00, 0x00,
                                    0x00, 0x66, 0xf7, 0xf9},
              {crash, crash, crash}, {0, 0, 0}, "CPU exception 0 (#DE, divide error) at 1000:010F",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // MOV EDX,5; XOR EAX,EAX; MOV ECX,5; DIV ECX: a quotient past 32 bits
    behaviour{"div32Overflow", {0x66, 0xba, 0x05, 0x00, 0x00, 0x00, 0x66, 0x31, 0xc0, 0x66, 0xb9, 0x05, 0x00, 0x00,
                                0x00, 0x66, 0xf7, 0xf1},
              {crash, crash, crash}, {0, 0, 0}, "CPU exception 0 (#DE, divide error) at 1000:010F",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // MOV DX,8000h; XOR AX,AX; MOV CX,-1; IDIV CX
    behaviour{"idiv16Overflow", {0xba, 0x00, 0x80, 0x31, 0xc0, 0xb9, 0xff, 0xff, 0xf7, 0xf9},
              {crash, crash, crash}, {0, 0, 0}, "CPU exception 0 (#DE, divide error) at 1000:0108",
              {"CPU exception 0 (#DE, divide error) at 1000:0108", "CPU exception 0 (#DE, divide error) at 1000:0108"}},
    behaviour{"aam0", {0xd4, 0x00},
              {crash, crash, crash}, {0, 0, 0}, "CPU exception 0 (#DE, divide error) at 1000:0100",
              {"CPU exception 0 (#DE, divide error) at 1000:0100", "CPU exception 0 (#DE, divide error) at 1000:0100"}},
    // MOV WORD [6000h],8001h; MOV CL,1; SHL WORD [6000h],CL; then AL = CF | OF >> 8: PUSHF;
    // POP AX; AND AX,0801h; OR AL,AH. The memory form's flags are the register form's.
    behaviour{"shlMemoryByCl", {0xc7, 0x06, 0x00, 0x60, 0x01, 0x80, 0xb1, 0x01, 0xd3, 0x26, 0x00, 0x60, 0x9c, 0x58,
                                0x25, 0x01, 0x08, 0x08, 0xe0},
              {ok, ok, ok}, {9, 9, 9}, ""},
    // MOV WORD [6000h],8000h; XOR BX,BX; MOV CL,1; SHLD [6000h],BX,CL: 0, CF from bit 15, OF
    // as the sign changed
    behaviour{"shldMemoryByCl", {0xc7, 0x06, 0x00, 0x60, 0x00, 0x80, 0x31, 0xdb, 0xb1, 0x01, 0x0f, 0xa5, 0x1e, 0x00,
                                 0x60, 0x9c, 0x58, 0x25, 0x01, 0x08, 0x08, 0xe0},
              {crash, crash, ok}, {0, 0, 9}, "",
              {"the 8086 cannot run the instruction at 1000:010A (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:010A (a 0Fh opcode)"}},
    // MOV ESP,1234FFF0h; MOV EBP,77777777h; ENTER 8,0 with a 32-bit operand: EBP is ESP after
    // the push, 1234FFECh. MOV EAX,EBP; SHR EAX,24
    behaviour{"enter32SetsEbp", {0x66, 0xbc, 0xf0, 0xff, 0x34, 0x12, 0x66, 0xbd, 0x77, 0x77, 0x77, 0x77, 0x66, 0xc8,
                                 0x08, 0x00, 0x00, 0x66, 0x89, 0xe8, 0x66, 0xc1, 0xe8, 0x18},
              {crash, crash, ok}, {0, 0, 0x12}, "",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // The test for a 486 that DOS programs make: PUSHFD; POP EAX; MOV ECX,EAX; XOR EAX,40000h;
    // PUSH EAX; POPFD; PUSHFD; POP EAX; XOR EAX,ECX; SHR EAX,18; AND AL,1: AC stays 0 on a 386
    behaviour{"popfdKeepsAcClear", {0x66, 0x9c, 0x66, 0x58, 0x66, 0x89, 0xc1, 0x66, 0x35, 0x00, 0x00, 0x04, 0x00, 0x66,
                                    0x50, 0x66, 0x9d, 0x66, 0x9c, 0x66, 0x58, 0x66, 0x31, 0xc8, 0x66, 0xc1, 0xe8, 0x12,
                                    0x24, 0x01},
              {crash, crash, ok}, {0, 0, 0}, "",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // The same with ID, bit 21, the test for CPUID
    behaviour{"popfdKeepsIdClear", {0x66, 0x9c, 0x66, 0x58, 0x66, 0x89, 0xc1, 0x66, 0x35, 0x00, 0x00, 0x20, 0x00, 0x66,
                                    0x50, 0x66, 0x9d, 0x66, 0x9c, 0x66, 0x58, 0x66, 0x31, 0xc8, 0x66, 0xc1, 0xe8, 0x15,
                                    0x24, 0x01},
              {crash, crash, ok}, {0, 0, 0}, "",
              {asjcc, "the 286 cannot run the instruction at 1000:0100 (a 386 prefix)"}},
    // MOV BYTE [ES:0],5Ah with ES=0; MOV AX,FFFFh; MOV DS,AX; MOV AL,[0010h]: the Model 25's bus
    // has 20 address lines, so every CPU on it reads 00000h
    behaviour{"readPast1MiB", {0x31, 0xc0, 0x8e, 0xc0, 0x26, 0xc6, 0x06, 0x00, 0x00, 0x5a, 0xb8, 0xff, 0xff, 0x8e,
                               0xd8, 0xa0, 0x10, 0x00},
              {ok, ok, ok}, {0x5a, 0x5a, 0x5a}, ""},
    // MOV AX,4C2Ah; INT 21h put at 0000:0000, then JMP FFFF:0010: every CPU runs it there
    behaviour{"codePast1MiB", {0x31, 0xc0, 0x8e, 0xc0, 0x26, 0xc7, 0x06, 0x00, 0x00, 0xb8, 0x2a, 0x26, 0xc7, 0x06,
                               0x02, 0x00, 0x4c, 0xcd, 0x26, 0xc6, 0x06, 0x04, 0x00, 0x21, 0xea, 0x10, 0x00, 0xff, 0xff},
              {ok, ok, ok}, {0x2a, 0x2a, 0x2a}, ""},
    // MOV AX,2000h; MOV SS,AX; MOV SP,FFFEh; MOV WORD SS:[FFFEh],0017h; MOV WORD SS:[0],1010h;
    // RETF; MOV AX,SP: the selector comes from SS:0000 as SP wraps, and SP ends at 2
    behaviour{"retfAcrossSpWrap", {0xb8, 0x00, 0x20, 0x8e, 0xd0, 0xbc, 0xfe, 0xff, 0x36, 0xc7, 0x06, 0xfe, 0xff, 0x17,
                                   0x00, 0x36, 0xc7, 0x06, 0x00, 0x00, 0x10, 0x10, 0xcb, 0x89, 0xe0},
              {ok, ok, ok}, {2, 2, 2}, ""},
    // The same with RETF 4: SP ends at 6
    behaviour{"retfImmAcrossSpWrap", {0xb8, 0x00, 0x20, 0x8e, 0xd0, 0xbc, 0xfe, 0xff, 0x36, 0xc7, 0x06, 0xfe, 0xff, 0x19,
                                      0x00, 0x36, 0xc7, 0x06, 0x00, 0x00, 0x10, 0x10, 0xca, 0x04, 0x00, 0x89, 0xe0},
              {ok, ok, ok}, {6, 6, 6}, ""},
    // MOV AX,2000h; MOV SS,AX; MOV SP,FFFEh; MOV WORD SS:[FFFEh],0110h; RET; MOV AX,SP
    behaviour{"retAtFFFE", {0xb8, 0x00, 0x20, 0x8e, 0xd0, 0xbc, 0xfe, 0xff, 0x36, 0xc7, 0x06, 0xfe, 0xff, 0x10, 0x01,
                            0xc3, 0x89, 0xe0},
              {ok, ok, ok}, {0, 0, 0}, ""},
    // MOV SP,FFFEh; POP AX; MOV AX,SP
    behaviour{"popAtFFFE", {0xbc, 0xfe, 0xff, 0x58, 0x89, 0xe0},
              {ok, ok, ok}, {0, 0, 0}, ""},
    // MOV BP,SP; SUB SP,8; MOV WORD [BP-2],1234h; MOV WORD [BP-4],5678h; ENTER 0,3; then AX is 0
    // when the new frame holds 1234h, 5678h and the frame pointer: MOV AX,[BP-2]; XOR AX,1234h;
    // MOV BX,[BP-4]; XOR BX,5678h; OR AX,BX; MOV BX,[BP-6]; XOR BX,BP; OR AX,BX
    behaviour{"enterCopiesTheFrame", {0x89, 0xe5, 0x83, 0xec, 0x08, 0xc7, 0x46, 0xfe, 0x34, 0x12, 0xc7, 0x46, 0xfc, 0x78,
                                      0x56, 0xc8, 0x00, 0x00, 0x03, 0x8b, 0x46, 0xfe, 0x35, 0x34, 0x12, 0x8b, 0x5e, 0xfc,
                                      0x81, 0xf3, 0x78, 0x56, 0x09, 0xd8, 0x8b, 0x5e, 0xfa, 0x31, 0xeb, 0x09, 0xd8},
              {crash, ok, ok}, {0, 0, 0}, "",
              // the 8086 runs C8h as RETF imm16, to where the words on its stack point
              {"the 2-byte read at 1FFFFh by the instruction at 0050:0024 wraps round", ""}},
    // MOV BX,8; REP BSR AX,BX: the 386 ignores REP (LZCNT would give 12)
    behaviour{"repBsr", {0xbb, 0x08, 0x00, 0xf3, 0x0f, 0xbd, 0xc3},
              {crash, crash, ok}, {0, 0, 3}, "",
              {"the 8086 cannot run the instruction at 1000:0103 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0103 (a 0Fh opcode)"}},
    // MOV AX,7; XOR BX,BX; REP BSF AX,BX; JNZ +2; ADD AL,10h: a zero source sets ZF and leaves AX
    behaviour{"repBsfOfZero", {0xb8, 0x07, 0x00, 0x31, 0xdb, 0xf3, 0x0f, 0xbc, 0xc3, 0x75, 0x02, 0x04, 0x10},
              {crash, crash, ok}, {0, 0, 0x17}, "",
              {"the 8086 cannot run the instruction at 1000:0105 (a 0Fh opcode)", "the 286 cannot run the instruction at 1000:0105 (a 0Fh opcode)"}},
    // MOV AX,5; LOCK CMP AX,BX: #UD on the 386; the 8086 and the 286 ignore LOCK
    behaviour{"lockCmp", {0xb8, 0x05, 0x00, 0xf0, 0x39, 0xd8},
              {ok, ok, crash}, {5, 5, 0}, "the 386 cannot run the instruction at 1000:0103 (#UD: LOCK before an instruction that cannot be locked)"},
    // MOV BYTE [0200h],3; MOV AX,4; LOCK ADD [0200h],AX; MOV AL,[0200h]: lockable everywhere
    behaviour{"lockAddMemory", {0xc6, 0x06, 0x00, 0x02, 0x03, 0xb8, 0x04, 0x00, 0xf0, 0x01, 0x06, 0x00, 0x02, 0xa0, 0x00,
                                0x02},
              {ok, ok, ok}, {7, 7, 7}, ""}),
    [](const testing::TestParamInfo<behaviour> &info) { return info.param.name; });
// clang-format on

// Code that writes into code the emulator has translated: each instruction runs once and is
// counted once, to an end that depends on the input alone. The random programs ended at a
// time limit once, at a count that changed from run to run.
struct rewriting {
    const char *name;
    bytes code;
    board::cpu cpu;
    std::uint8_t reg11;
    std::vector<std::string> args;
    std::uint64_t limit;
    board::ending how;
    std::uint64_t instructions;
    const char *message;
};

class boardrewriting : public testing::TestWithParam<rewriting> {};

TEST_P(boardrewriting, exactEnd)
{
    const rewriting &w = GetParam();
    board::machine m;
    m.type = w.cpu;
    m.registers[board::mirrorreg] = w.reg11;
    board::setup d;
    d.limit = w.limit;
    const board::run r = board::execute(m, w.code, w.args, d);
    EXPECT_EQ(r.how, w.how) << r.message;
    EXPECT_EQ(r.instructions, w.instructions);
    expectmessage(r.message, w.message);
}

// MOV ECX,n; then n times: MOV BYTE [010Bh],40h (INC AX, over the NOP that follows); NOP;
// DEC BX; LOOPD; and INT 20h.
bytes rewritenext(std::uint32_t n)
{
    return {0x66, 0xb9, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            0x00, 0xc6, 0x06, 0x0b, 0x01, 0x40, 0x90, 0x4b, 0x67, 0xe2, 0xf6, 0xcd, 0x20};
}

// MOV ECX,n; then n times: INC WORD [0114h], a variable behind the loop; DEC BX; LOOPD; and
// INT 20h.
bytes variablebeside(std::uint32_t n)
{
    return {0x66, 0xb9, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            0x00, 0xff, 0x06, 0x14, 0x01, 0x4b, 0x67, 0xe2, 0xf8, 0xcd, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, boardrewriting, testing::Values(
    rewriting{"rewritesTheNextInstruction", rewritenext(5000), board::cpu::i386, 0, {}, board::instructionlimit,
              board::ending::exited, 1 + 4 * 5000 + 1, ""},
    rewriting{"variableBesideTheLoop", variablebeside(5000), board::cpu::i386, 0, {}, board::instructionlimit,
              board::ending::exited, 1 + 3 * 5000 + 1, ""},
    // JG back into the PSP, whose ADDs write into the block they run
    // MOV CX,1000; MOV BX,[0107h]; then 1000 times MOV [0107h],BX, which stores its own bytes
    // back, and LOOP; INT 20h: each store the emulator runs again is one instruction
    rewriting{"storesItsOwnBytesBack", {0xb9, 0xe8, 0x03, 0x8b, 0x1e, 0x07, 0x01, 0x89, 0x1e, 0x07, 0x01, 0xe2, 0xfa,
                                        0xcd, 0x20},
              board::cpu::i386, 0, {}, board::instructionlimit, board::ending::exited, 2 + 2 * 1000 + 1, ""},
    // The same twice, then MOV AX,0012h; MOV DS,AX; MOV [FFFFh],AX: a write across DS's end in
    // the code's page, which Unicorn no longer showed the board after such stores
    rewriting{"writeAfterStoresIntoItsCode", {0xb9, 0x02, 0x00, 0x8b, 0x1e, 0x07, 0x01, 0x89, 0x1e, 0x07, 0x01, 0xe2,
                                              0xfa, 0xb8, 0x12, 0x00, 0x8e, 0xd8, 0xa3, 0xff, 0xff, 0xcd, 0x20},
              board::cpu::i386, 0, {}, board::instructionlimit, board::ending::crashed, 9,
              "#GP: the 2-byte write at 1011Fh by the instruction at 1000:0112"},
    rewriting{"pspRewritesItsBlock", {0x7f, 0xee}, board::cpu::i386, 0, {}, 20'000,
              board::ending::limit, 20'000, "stopped after 20000 instructions"},
    // It spins in the PSP, writing into its own block at almost every instruction
    rewriting{"random286", {0x7a, 0x93, 0xb5, 0x58, 0x17, 0x7f, 0xc5, 0xff, 0x07, 0xa8}, board::cpu::i286, 0x0e, {},
              50'000, board::ending::limit, 50'000, "stopped after 50000 instructions"},
    rewriting{"random386", {0x92, 0xbd, 0x89, 0xe4, 0x7b, 0x2e, 0x20, 0x48, 0x13, 0x10, 0x31, 0x5a}, board::cpu::i386, 0,
              {"\x8e\xe2\x3f\x3f\xb1"}, board::instructionlimit, board::ending::crashed, 5'988,
              "#SS: the 2-byte write at 1FFFFh by the instruction at 1000:2232 runs past the end of its segment"}),
    [](const testing::TestParamInfo<rewriting> &info) { return info.param.name; });
// clang-format on

// Small programs of tests/programs, each with what the CPU named does. writes.asm: code the CPU
// has run, rewritten by each of the board's own writers: the CPU runs the new bytes, and knows
// CS after a far transfer run twice. dos.asm: DOS reached through the interrupt vectors.
struct rewritten {
    const char *name;
    board::cpu cpu;
    std::uint32_t ctrlc;
    std::uint32_t ticks;
    std::uint16_t romat; // where rombytes go in F000h
    bytes rombytes;
    board::ending how;
    int errorlevel;
    const char *message;       // when it did not exit
    std::uint64_t instructions; // 0: not checked
    std::uint32_t romwrites;
};

class boardprograms : public testing::TestWithParam<rewritten> {};

TEST_P(boardprograms, asTheCpuRunsThem)
{
    const rewritten &w = GetParam();
    board::machine m;
    m.type = w.cpu;
    std::copy(w.rombytes.begin(), w.rombytes.end(), m.rom.begin() + w.romat);
    board::setup d;
    d.ctrlc = w.ctrlc;
    d.ticks = w.ticks;
    const board::run r = board::execute(m, readfile((PROGRAMS "/"s + w.name + ".com").c_str()), {}, d);
    ASSERT_EQ(r.how, w.how) << r.message;
    if (r.how == board::ending::exited) {
        EXPECT_EQ(r.errorlevel, w.errorlevel);
    }
    expectmessage(r.message, w.message);
    if (w.instructions != 0) {
        EXPECT_EQ(r.instructions, w.instructions);
    }
    EXPECT_EQ(r.romwrites, w.romwrites);
}

constexpr std::uint32_t tick = board::tickperiod;
std::string programname(const testing::TestParamInfo<rewritten> &info)
{
    const board::cpu c = info.param.cpu;
    return std::string(info.param.name) + (c == board::cpu::i8086 ? "On8086" : c == board::cpu::i286 ? "On286" : "On386");
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(writes, boardprograms, testing::Values(
    // DOS's AH=25h turns a RETF into INT 21h, then into HLT
    rewritten{"dosvector",    board::cpu::i386,  0, tick, 0, {}, ok, 7, "", 13, 0},
    rewritten{"dosvectorhlt", board::cpu::i386,  0, tick, 0, {}, crash, 0, "HLT at 0000:0200", 0, 0},
    // DOS's INT 23h frame: MOV AL,00h into MOV AL,01h
    rewritten{"ctrlcframe",   board::cpu::i386,  2, tick, 0, {}, ok, 1, "", 0, 0},
    // The mirror switched off under the ROM's RETF: FF FF
    rewritten{"mirror",       board::cpu::i386,  0, tick, 0x2000, {0xcb}, crash, 0, "at E000:2000 (#UD", 0, 0},
    // The 8086's wrap: MOV AL,05h into RETF
    rewritten{"wrap8086",     board::cpu::i8086, 0, tick, 0, {}, ok, 9, "", 0, 0},
    // MOV BYTE CS:[0106h],90h; RETF in the ROM: the write goes nowhere, counted once, run once
    rewritten{"romstore",     board::cpu::i386,  0, tick, 0x0100, {0x2e, 0xc6, 0x06, 0x06, 0x01, 0x90, 0xcb}, ok, 3, "", 5, 1},
    // A far CALL run twice by the emulator: CS is the one it loaded, on every x86
    rewritten{"farcallrerun", board::cpu::i386,  0, tick, 0, {}, ok, 0xf0, "", 5, 0},
    rewritten{"farcallrerun", board::cpu::i8086, 0, tick, 0, {}, ok, 0xf0, "", 5, 0},
    // The tick's frame: RETF into a near RET
    rewritten{"tickframe",    board::cpu::i386,  0, 1,    0, {}, ok, 42, "", 0, 0},
    // The 8086's PUSHF: OR AL,imm8 into CLD; its PUSH SP: INC DX into INC AX
    rewritten{"pushf8086",    board::cpu::i8086, 0, tick, 0, {}, ok, 0, "", 0, 0},
    rewritten{"pushsp8086",   board::cpu::i8086, 0, tick, 0, {}, ok, 6, "", 0, 0},
    // ENTER's frame copy over the next instruction
    rewritten{"enterframe",   board::cpu::i286,  0, tick, 0, {}, ok, 7, "", 0, 0},
    rewritten{"enterframe",   board::cpu::i386,  0, tick, 0, {}, ok, 7, "", 0, 0},
    // The 286's sixth byte of SGDT: ADD AL,AH into JMP AX
    rewritten{"sgdt286",      board::cpu::i286,  0, tick, 0, {}, ok, 2, "", 0, 0}),
    programname);
INSTANTIATE_TEST_SUITE_P(dos, boardprograms, testing::Values(
    // A hook of INT 21h runs first: AH=09h becomes an exit with 42
    rewritten{"hook21",       board::cpu::i386,  0, tick, 0, {}, ok, 42, "", 14, 0},
    // One that chains with PUSHF and CALL FAR reaches DOS, which returns to it
    rewritten{"chain21",      board::cpu::i386,  0, tick, 0, {}, ok, 2, "", 27, 0},
    rewritten{"chain21",      board::cpu::i8086, 0, tick, 0, {}, ok, 2, "", 27, 0},
    // INT 20h, 23h and 24h through the program's own handlers; INT 23h to DOS's, which ends it
    rewritten{"hook20",       board::cpu::i386,  0, tick, 0, {}, ok, 20, "", 0, 0},
    rewritten{"hook23",       board::cpu::i386,  0, tick, 0, {}, ok, 0x47, "", 0, 0},
    rewritten{"dos23",        board::cpu::i386,  0, tick, 0, {}, ok, 0, "", 1, 0},
    // The timer: counter 2's 1 ms through port 61h, 1,193 of its clocks, which run at the CPU's
    // pace (65,536 a tick of 220,000 instructions on the 386, 44,000 on the 8086): 1,001 and 201
    // polls of four instructions
    rewritten{"delay",        board::cpu::i386,  0, 0,    0, {}, ok, 125, "", 4020, 0},
    rewritten{"delay",        board::cpu::i8086, 0, 0,    0, {}, ok, 25, "", 0, 0},
    // The interrupt controller: IRQ0 masked comes never, unmasked once until its EOI
    rewritten{"pic",          board::cpu::i386,  0, tick, 0, {}, ok, 15, "", 3092, 0},
    rewritten{"pic",          board::cpu::i8086, 0, tick, 0, {}, ok, 15, "", 3092, 0},
    // The 8254's read-back of counter 2's status in mode 2: output high, loaded, both bytes
    rewritten{"readback",     board::cpu::i386,  0, tick, 0, {}, ok, 0xb4, "", 11, 0},
    // The trap flag: each #DB returns behind the instruction it follows, on every CPU
    rewritten{"trap",         board::cpu::i8086, 0, tick, 0, {}, ok, 3, "", 0, 0},
    rewritten{"trap",         board::cpu::i286,  0, tick, 0, {}, ok, 3, "", 0, 0},
    rewritten{"trap",         board::cpu::i386,  0, tick, 0, {}, ok, 3, "", 0, 0},
    // A loop of registers alone, counted a block at a time and run without the code hook once
    // hot: a tick inside its block comes where the count reaches it (every 256 and every 37
    // instructions), new bytes in it are counted as they now are, and LOOPNE's FLAGS stay DEC's
    rewritten{"quietticks",   board::cpu::i386,  0, tick, 0, {}, ok, 53, "", 2465, 0},
    rewritten{"quietticks",   board::cpu::i286,  0, 37,   0, {}, ok, 121, "", 2873, 0},
    rewritten{"quietticks",   board::cpu::i8086, 0, 37,   0, {}, ok, 121, "", 2873, 0},
    rewritten{"quietrewrite", board::cpu::i386,  0, tick, 0, {}, ok, 0xee, "", 2113, 0},
    rewritten{"quietrewrite", board::cpu::i286,  0, 37,   0, {}, ok, 0xee, "", 2113, 0},
    rewritten{"quietloopne",  board::cpu::i386,  0, tick, 0, {}, ok, 0x84, "", 3005, 0},
    // A vector set where nothing answers: the CPU runs the bus's FFh bytes there
    rewritten{"garbage",      board::cpu::i386,  0, tick, 0, {}, crash, 0, "the 386 cannot run the instruction at A000:0000 (#UD or #GP: bytes that make no instruction)", 0, 0}),
    programname);
// clang-format on

// In the ROM's segment too: a NOP at F000:FFFF, INT 20h at F000:0000, and JMP F000:FFFF.
TEST(boardrealmode, ipWrapsInTheRomSegmentOn8086)
{
    board::machine m;
    m.type = board::cpu::i8086;
    m.rom = rom(0x0000, "\xcd\x20");
    m.rom[0xffff] = 0x90;
    const board::run r = board::execute(m, {0xea, 0xff, 0xff, 0x00, 0xf0}, {});
    EXPECT_EQ(r.how, board::ending::exited) << r.message;
    m.type = board::cpu::i386;
    EXPECT_EQ(board::execute(m, {0xea, 0xff, 0xff, 0x00, 0xf0}, {}).how, board::ending::crashed);
}

// The program code at 1000:0100, with bytes of RAM set too (address, value), as a bench's
// state: its registers 1000h in every segment, SP 0400h.
board::teststate programat(const board::bytes &code, const std::vector<std::pair<std::uint32_t, std::uint8_t>> &ram)
{
    const std::uint32_t base = 0x10000;
    board::teststate start;
    start.regs.cs = start.regs.ds = start.regs.es = start.regs.ss = 0x1000;
    start.regs.ip = 0x0100;
    start.regs.sp = 0x0400;
    start.regs.flags = 0x0002;
    for (std::size_t i = 0; i < code.size(); ++i)
        start.ram.emplace_back(base + 0x100 + static_cast<std::uint32_t>(i), code[i]);
    start.ram.insert(start.ram.end(), ram.begin(), ram.end());
    return start;
}

// Steps the program from start one instruction at a time, length times, and at each count k
// that checked(k) names, runs it again from start with the limit at k: the registers and the
// bytes must be the steps'. Returns the state after the last step.
template <typename F>
board::teststate stepagainstlimit(board::cpu type, const board::teststate &start, std::uint64_t length, F checked)
{
    board::teststate stepped = start;
    for (std::uint64_t k = 1; k <= length; ++k) {
        board::runstate(type, stepped, 1);
        if (!checked(k))
            continue;
        board::teststate whole = start;
        board::runstate(type, whole, k);
        const board::registers &a = whole.regs, &b = stepped.regs;
        EXPECT_TRUE(a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.sp == b.sp && a.bp == b.bp &&
                    a.si == b.si && a.di == b.di && a.cs == b.cs && a.ip == b.ip && a.flags == b.flags)
            << "after " << k << " instructions: IP " << a.ip << " in one run, " << b.ip << " a step at a time";
        EXPECT_EQ(whole.ram, stepped.ram) << "after " << k << " instructions";
    }
    return stepped;
}

// The limit stops a run at exactly its count: a short program's state after its first k
// instructions, for every k up to its length, is its state after k runs of one instruction
// each, on each CPU: the registers, the program's bytes and its stack.
TEST(boardcpu, limitStopsAtEveryCount)
{
    // 1000:0100: MOV AX,1234h; MOV BX,0200h; MOV [BX+2],AX; PUSH AX; CALL +3; JMP $+7 (over
    // the subroutine); INC WORD [BX]; ADD AX,[BX+2]; RET; MOV CX,3; LOOP $; MOV SI,BX; MOV DI,0210h;
    // MOV CX,4; MOVSB; MOVSB; POP DX; XCHG AX,DX; NOP (no REP: the bench finishes one that a
    // limit stops in it, as one instruction of a recorded state)
    const board::bytes code = {0xb8, 0x34, 0x12, 0xbb, 0x00, 0x02, 0x89, 0x47, 0x02, 0x50, 0xe8, 0x02, 0x00,
                               0xeb, 0x07, 0xff, 0x07, 0x03, 0x47, 0x02, 0xc3, 0x90, 0xb9, 0x03, 0x00, 0xe2,
                               0xfe, 0x89, 0xde, 0xbf, 0x10, 0x02, 0xb9, 0x04, 0x00, 0xa4, 0xa4, 0x5a, 0x92, 0x90};
    std::vector<std::pair<std::uint32_t, std::uint8_t>> ram;
    for (std::uint32_t a = 0x200; a < 0x220; ++a) // its data, and its stack's top
        ram.emplace_back(0x10000 + a, static_cast<std::uint8_t>(a));
    for (std::uint32_t a = 0x3f0; a < 0x400; ++a)
        ram.emplace_back(0x10000 + a, 0);
    for (const board::cpu type : {board::cpu::i8086, board::cpu::i286, board::cpu::i386}) {
        // its 21 instructions, the LOOP taken three times
        const board::teststate end = stepagainstlimit(type, programat(code, ram), 21, [](std::uint64_t) { return true; });
        EXPECT_EQ(end.regs.ip, 0x0100 + code.size()) << "the program did not run to its end";
    }
}

// The same with a loop of registers alone (INC AX; ADD DX,AX; XOR DX,5A5Ah; LOOP), 300 times
// round, then MOV [BX],DX and NOP: counted a block at a time, run without the code hook once
// it is hot, the limit stops it at each count of the loop's last rounds and of its end as a
// run of one instruction at a time does.
TEST(boardcpu, limitStopsInsideAHotBlock)
{
    const board::bytes code = {0xb9, 0x2c, 0x01, 0xbb, 0x00, 0x02, 0x40, 0x01, 0xc2, 0x81,
                               0xf2, 0x5a, 0x5a, 0xe2, 0xf7, 0x89, 0x17, 0x90};
    const std::uint64_t length = 2 + 300 * 4 + 2;
    for (const board::cpu type : {board::cpu::i8086, board::cpu::i386}) {
        const board::teststate end = stepagainstlimit(type, programat(code, {{0x10200, 0}, {0x10201, 0}}), length,
                                                      [&](std::uint64_t k) { return k >= length - 60 || k % 97 == 0; });
        EXPECT_EQ(end.regs.ip, 0x0100 + code.size()) << "the program did not run to its end";
        EXPECT_EQ(end.regs.cx, 0);
    }
}

} // namespace
