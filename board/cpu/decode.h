// What the board reads of an x86 instruction before the CPU runs it: its prefixes, the
// segments it addresses, and whether the chosen CPU has it at all.
#pragma once

#include <cstdint>
#include <string>

#include "result.h"

namespace board {

// Segments, one bit each, in the order CS, DS, ES, SS, FS, GS.
enum : std::uint8_t { bitds = 2, bites = 4, bitss = 8 }; // CS is bit 0

// An instruction as far as the board's checks read it: its prefixes and its first bytes.
struct insn {
    std::uint32_t at = 0;   // where the opcode starts
    bool prefix386 = false; // 64h, 65h, 66h or 67h
    bool data32 = false;    // 66h
    bool addr32 = false;    // 67h
    int segment = -1;       // a segment prefix, as an index into segregs
    int lock = -1;          // where a LOCK prefix stands, from the first prefix
    std::uint8_t rep = 0;   // the last of F2h and F3h, or 0
    std::uint8_t op = 0;    // the opcode
    std::uint8_t second = 0; // the byte after it: ModRM, or 0Fh's second byte
    std::uint8_t third = 0;  // and the one after that
};

insn decode(const std::uint8_t *code, std::uint32_t size);
// The ModRM byte's reg field, which also picks an opcode's form in a group.
int regfield(const insn &d);
// The bytes of the instruction at code; 0 where it runs past size or past 15 bytes.
std::uint32_t length(const std::uint8_t *code, std::uint32_t size);
// FF /3 or FF /5 with a register operand, a far CALL or JMP with no far pointer to load: #UD
// on every CPU.
bool farregister(std::uint8_t op, std::uint8_t modrm);
// The segments the instruction addresses: its prefix or the default for its memory operand
// (SS for one based on BP, EBP or ESP, DS otherwise), SS for the stack, ES for a string's
// destination.
std::uint8_t addressed(const insn &d, const std::uint8_t *code, std::uint32_t size);
// Whether an access, a write or a read, of the instruction is its stack access rather than
// that of a memory operand: the stack's faults are #SS.
bool stackaccess(const insn &d, bool write);
// Whether a 386 takes LOCK before the instruction: one of the read-modify-write instructions
// (ADD, OR, ADC, SBB, AND, SUB, XOR, XCHG, NOT, NEG, INC, DEC, BTS, BTR, BTC) with a memory
// destination. Before anything else it raises #UD; the 8086 and the 286 ignore LOCK.
bool lockable(const insn &d);
// The segment prefix that means what the instruction means already: its own, or the default
// of its memory operand (DS where it has none).
std::uint8_t sameprefix(const insn &d, const std::uint8_t *code, std::uint32_t size);
// Whether the instruction works on the general registers and FLAGS alone on the chosen CPU:
// no memory, stack, port or interrupt, nothing that can fault, no segment register, SP, IF or
// TF changed, no prefix but the 386's size prefixes, no form the chosen CPU runs otherwise.
// Nor LOOPNE and LOOPE: without a code hook Unicorn 2.0.1 loses the flags of the instruction
// before one that ends the loop (`dec di` then `loopne` with CX 1 leaves DEC's SF and PF
// unset), which its hook's copy of FLAGS otherwise puts right.
bool registersonly(cpu type, const insn &d);
// What the chosen CPU lacks in this instruction, or an empty text when it can run it. The real
// CPU would fault or hang there.
std::string lacking(cpu type, const insn &d);

} // namespace board
