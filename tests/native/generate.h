// Random real-mode programs that this machine's own CPU can run the same way in a 16-bit
// segment of its own: no segment register loads, no CS, IF or IOPL, no I/O; every flag the
// 386 leaves undefined captured as far as it is defined, then defined again before anything
// reads it. Each program prints its registers, the flags it captured, its data and its stack
// through INT 21h AH=40h, then exits with AX=4C00h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace native {

using bytes = std::vector<std::uint8_t>;

// The CPUs a program is generated for: the 8086 and the 286 get only what they do as the 386 does.
enum class level { i8086, i286, i386 };

// One piece of a program: an instruction with the setup it needs and the capture of its flags.
// Pieces can be left out one by one (to make a failing program smaller): each stands alone.
struct piece {
    std::string name;
    bytes code;
};

struct program {
    level cpu = level::i386;
    std::uint64_t seed = 0;
    bytes prologue; // the registers and flags set
    std::vector<piece> pieces;
    bytes data; // the data area's and the stack's first contents
};

// Where a program keeps things, as offsets in its one segment.
constexpr std::uint16_t captures = 0x3000; // the flags captured, a word each
constexpr std::uint16_t registers = 0x3800; // EAX EBX ECX EDX ESI EDI EBP ESP EFLAGS at the end
constexpr std::uint16_t dataarea = 0x4000, datasize = 0x1000;
constexpr std::uint16_t stackarea = 0x5000, stacktop = 0x5800;
constexpr std::uint16_t dumpsize = stacktop - captures; // what it prints

program generate(std::uint64_t seed, level cpu, int count);
// The .COM file: code from 100h, the data area and the stack as the program starts.
bytes image(const program &p);
// The name of the register or area at a byte of the printed dump.
std::string whereindump(std::size_t at);
const char *levelname(level cpu);

} // namespace native
