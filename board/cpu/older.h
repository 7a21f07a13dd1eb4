// The 8086's and the 286's own ways, where Unicorn's 386 runs an instruction otherwise: what
// the CPU model does about them at the instruction (older.cpp), each as the chip's recorded
// states show it.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

namespace board {

// The 8086 runs these itself, and true where it did: SETMO and SETMOC (D0h-D3h /6), DAA and DAS.
bool setmo8086(processor &p, const decoded &e);
bool decimal8086(processor &p, const insn &d);
// The 8086's shifts and rotates by CL of 32 or more: true where the board ran it itself, else it
// runs with a count of the same effect.
bool shift8086(processor &p, const insn &d);
// AAA and AAS on the 8086, AH put right after.
void adjust8086(processor &p, const insn &d);
// A string instruction's #GP on the 286, its registers moved as the chip moves them.
void stringfault286(processor &p, const insn &d);
// The offset of the decoded instruction's 16-bit ModRM memory operand.
std::uint16_t operandoffset(processor &p, const decoded &e);

} // namespace board
