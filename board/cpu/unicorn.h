// What the board does about the faults of its CPU emulator, Unicorn 2.0.1, apart from the CPU
// model: each workaround says which fault it answers and how to see it. The CPU model calls
// these at fixed points: when the engine starts, before each instruction, at each byte an
// instruction writes, and between two stretches of a run outside the engine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "result.h"

namespace board {

struct processor;
struct insn;

// The registers an instruction may change, but CS, EIP and FLAGS: EAX to EDI, ESP, DS, ES, SS,
// FS, GS.
using registerfile = std::array<std::uint32_t, 13>;

// Bytes of an instruction that Unicorn's 386 refuses or reads otherwise than the chosen CPU (a
// LOCK the 8086 and the 286 ignore, a form of the 8086's own, an 8086 instruction's bytes past
// its segment's end, which the CPU takes from the segment's start): while the instruction runs,
// they hold what the chosen CPU reads there, and then their own again.
struct standin {
    enum { none, wanted, patched, done } state = none;
    std::uint32_t at = 0; // the first byte
    std::uint32_t count = 1;
    std::array<std::uint8_t, 16> with{}, was{};
    std::uint16_t cs = 0, ip = 0; // the instruction
};

struct unicornstate {
    // The bytes of the instructions the emulator has translated, and the last block marked.
    std::vector<bool> translated = std::vector<bool>(0x110000); // 1 MiB, and an 8086's wrap past it
    std::uint64_t lastblock = ~0ULL;
    bool pastmegabyte = false; // a block of it lay past 1 MiB
    // Translations since the emulator's cache was last emptied.
    std::uint32_t translations = 0;
    // Moves on whenever translated code changes or is dropped: a store of the CPU's into it, a
    // byte the board writes there, the cache emptied.
    std::uint32_t generation = 1;
    std::uint32_t restartedin = 0; // the generation of the last restart
    // Bytes of translated code the instruction running now wrote, and the registers as they
    // stood at the first such write.
    std::vector<std::uint32_t> rewritten;
    registerfile registers{};
    // A store into translated code may have left the emulator's TLB without the write hook.
    bool tlbstale = false;
    // Translated bytes the board itself wrote, whose blocks the emulator must drop: from, to.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> todrop;
    // ENTER's frame copies to store after it: address, byte.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> framecopies;
    // REP BSF or REP BSR to make of TZCNT's or LZCNT's result.
    std::uint8_t bitscan = 0; // BCh or BDh
    uc_x86_reg bitscanreg = UC_X86_REG_INVALID;
    uc_hook code = 0; // the CPU model's code hook, where it can be hidden
    std::uint32_t bitscanwas = 0;
    std::uint32_t bitscanbits = 16;
    // FLAGS bits to set (flagmask) to flagvalue before the next instruction, outside the engine.
    std::uint32_t flagmask = 0, flagvalue = 0;
    bool popfd = false;           // a POPFD or IRETD on the 386, whose EFLAGS has no bits 18-21
    std::optional<std::uint32_t> ebp; // EBP after an ENTER with a 32-bit operand
    standin patch;
    // An 8086 Jcc of its own that the board takes, run again to read FLAGS where a stretch starts.
    std::uint32_t jccat = ~0U;
    // RCL or RCR on the 286, whose OF the chip takes from the result (and CF): the operand's
    // register (none: memory, whose store is kept here), its bits, the direction.
    struct {
        bool due = false;
        bool left = false;
        std::uint32_t bits = 8;
        uc_x86_reg reg = UC_X86_REG_INVALID;
        std::uint32_t stored = 0;
    } rotate;
};

// Instructions translated after which the emulator's cache of translated code is emptied
// (unicorn.cpp says why).
constexpr std::uint32_t flushevery = 1'500'000;

// The generation of translated code: what the CPU model decoded in another is gone.
std::uint32_t codegeneration(const processor &p);
// When the engine starts: the hook that counts what the emulator translates.
void maptranslations(processor &p);
// At the start of each block the engine runs: its bytes are translated code.
void marktranslated(processor &p, std::uint64_t address, std::uint32_t size);
// A block of bytes bytes is dropped and translated again where it runs next: counted as that
// many instructions translated, at the most.
void retranslating(processor &p, std::uint32_t bytes);
// The CPU model's code hook, as uc_hook_add gave it, with its callback and user data: whether
// it can be hidden from the translator while one block is translated without it.
bool canhide(processor &p, uc_hook code, void *callback, void *user);
// Hides the code hook from the translator (hidden), or shows it again.
void hidecode(processor &p, bool hidden);
// First at each instruction: true when the emulator runs again the store it has just run, which
// is no new instruction.
bool isrerun(processor &p, std::uint16_t cs, std::uint32_t off);
// After the last instruction, with the board's own fix-ups: what Unicorn did wrong in it.
void mendunicorn(processor &p);
// Whether mendunicorn has anything to do.
inline bool unicornmends(const unicornstate &u)
{
    return !u.framecopies.empty() || u.bitscan != 0 || !u.rewritten.empty() || u.popfd || u.ebp || u.rotate.due;
}
// Then, before this instruction: true when the run must first restart here, outside the engine.
bool mustrestart(processor &p, std::uint16_t cs, std::uint32_t off);
// Whether isrerun, or mustrestart, can be true: the CPU model asks them only then.
inline bool mayrerun(const unicornstate &u)
{
    return !u.rewritten.empty();
}
inline bool mayrestart(const unicornstate &u)
{
    return u.patch.state != standin::none || u.tlbstale || u.flagmask != 0 || u.translations >= flushevery;
}
// Whether takeover may act on the instruction, from its bytes alone: the CPU model asks once
// for each decode, and calls takeover only for those. Both read one table of fixes.
bool mayrunitself(const insn &d);
// Before the instruction runs, once the CPU model has taken it: whether the board has run it
// itself or ended the run (done), or has it run again, not counted as an instruction yet.
enum class fixed { no, done, uncounted };
fixed takeover(processor &p, const insn &d, std::uint64_t address);
// The 8086's instruction at CS:IP runs on past its segment's end, where the CPU takes its bytes
// from the segment's start: the board runs it again with those bytes past the end, not yet
// counted. Returns whether it does; false for one that runs so already.
bool wrapcode8086(processor &p, std::uint32_t address);
// A form the chosen CPU runs as another that Unicorn has (the 8086's own, TEST's /1): the board
// runs it again as that form, not yet counted (uncounted), or runs it itself (done).
fixed runsas(processor &p, const insn &d, std::uint64_t address);
// FLAGS bits to set to value outside the engine, before the next instruction.
void setflagsafter(processor &p, std::uint32_t mask, std::uint32_t value);
// An instruction undone: none of the FLAGS it was to leave.
void dropflagsafter(processor &p);
// The instruction writes the byte at t.
void instructionwrites(processor &p, std::uint32_t t);
// The instruction stores value, of size bytes, at address (once for the whole store): asked
// where the instruction shifts into memory or a rotate's store is kept.
void shiftflags(processor &p, std::uint32_t address, int size, std::uint64_t value);
bool shiftsintomemory(const insn &d);
inline bool rotating(const unicornstate &u)
{
    return u.rotate.due;
}
// The board itself wrote the bytes from, to (the machine's one path of its writes): where the
// emulator had translated any, the run restarts before the next instruction, translated anew.
void droptranslations(processor &p, std::uint32_t from, std::uint32_t to);
// Whether something waits to be done outside the engine, between two stretches of the run.
bool betweenstretches(const processor &p);
// Outside the engine: before each stretch of a run, when the run restarts elsewhere, at its end.
void beforerun(processor &p);
void restarting(processor &p);
void endrun(processor &p);
// Unicorn's size for bytes it cannot decode as an instruction.
bool undecodable(std::uint32_t size);
// Instructions Unicorn aborts on as it translates them, before any hook sees them: FF /3 and /5
// with a register operand (decode.h's farregister), and these LOCK forms.
bool lockaborts(const insn &d);
// In the child, when Unicorn aborted translating the block at CS:EIP: the instruction it could
// not translate, and what the chosen CPU does there, where the board knows it.
struct untranslatable {
    ending how;
    std::string message;
};
std::optional<untranslatable> abortedat(uc_engine *uc, cpu type, std::uint16_t cs, std::uint32_t eip);

} // namespace board
