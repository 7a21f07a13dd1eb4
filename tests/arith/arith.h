// The arithmetic the board's CPU is checked on against this machine's own: instruction forms
// with register operands, operand values from a fixed seed, and which results and flags the 386
// defines for each. Built into both sides, the board's (64-bit) and the host's (32-bit, where
// DAA and the other BCD instructions still run), so both walk the same cases in the same order.
#pragma once

#include <cstdint>
#include <vector>

namespace arith {

// How the 386 defines an instruction's results and flags.
enum class rule { shift, rotate, rotatecarry, shiftdouble, bcd, asciiadjust, aam, aad, multiply, divide, bittest,
                  bitscan, enter };

struct form {
    const char *name;
    rule r;
    std::uint8_t op[4]; // the opcode and its ModRM (AX, EAX as the destination, BX, EBX as the source), then
    int length;         // an immediate, if any
    int bits;           // the operand size: 16 or 32 (8 for the BCD and ASCII adjustments)
    bool rep;           // an F3h prefix first
};

struct testcase {
    int form;
    std::uint32_t eax, ebx, ecx, edx;
    std::uint16_t flags; // CF, PF, AF, ZF, SF, OF as they stand before
    std::uint8_t imm;    // AAM's and AAD's base; ENTER's level
    std::uint16_t size;  // ENTER's frame size
    bool overlap;        // ENTER with BP at SP, so that its first copy reads the BP it pushed
};

// The registers and FLAGS after the instruction; for ENTER and LEAVE, SP and BP after each
// and the stack around the frame.
struct result {
    std::uint32_t reg[4];
    std::uint32_t flags;
};
constexpr std::uint32_t stacktop = 0xf000;       // SP before ENTER, within 64 KiB
constexpr std::uint32_t below = 144, above = 0x100; // the stack bytes kept: below SP, above it
constexpr std::uint32_t stackbytes = below + above;
struct frame {
    std::uint16_t sp, bp;           // after ENTER
    std::uint16_t leavesp, leavebp; // after LEAVE
    std::uint8_t stack[stackbytes]; // from stacktop - below
};
// What the stack holds before ENTER, at stacktop - below + i.
inline std::uint8_t pattern(std::uint32_t i)
{
    return static_cast<std::uint8_t>(i * 37 + 11);
}

constexpr std::uint16_t flaginputs = 0x08d5; // OF, SF, ZF, AF, PF, CF
constexpr std::uint32_t cf = 0x001, pf = 0x004, af = 0x010, zf = 0x040, sf = 0x080, of = 0x800;

const std::vector<form> &forms();
std::vector<testcase> cases();
// The instruction's bytes, for a CPU in real mode (16-bit operands by default) or in 32-bit
// protected mode (32-bit by default): the operand-size prefix is the other way round.
std::vector<std::uint8_t> encode(const testcase &c, bool realmode);
// What the 386 defines of the result: the flags, and which of EAX, EBX, ECX, EDX.
struct defined {
    std::uint32_t flags;
    bool reg[4];
};
defined definedby(const testcase &c);

} // namespace arith
