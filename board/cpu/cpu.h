// The CPU: a 386 on Unicorn, or an 8086 or 286 as far as a program can tell them apart. It runs
// a stretch of code and returns why it stopped; the machine above says where it goes on. It
// reaches memory only through the bus the machine hands it at power-on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "result.h"
#include "cpu/decode.h"
#include "cpu/unicorn.h"

namespace board {

constexpr std::uint32_t megabyte = 0x100000;
// An 8086's addresses wrap round 1 MiB: the 64 KiB past it are the first 64 KiB of RAM again.
constexpr std::uint32_t wrapsize = 0x10000;
constexpr std::uint32_t segsize = 0x10000; // a real-mode segment
constexpr std::uint32_t resetvector = 0xffff0; // FFFF:0000, where the CPU starts after a reset
constexpr std::uint32_t flagcf = 0x0001, flagpf = 0x0004, flagaf = 0x0010, flagzf = 0x0040, flagsf = 0x0080;
constexpr std::uint32_t flagtf = 0x0100, flagif = 0x0200, flagdf = 0x0400, flagof = 0x0800;

// Where the last instruction differs from the chosen CPU, and where its store went nowhere:
// what to put right once it has run.
struct fixup {
    bool pushedflags = false; // PUSHF on an 8086 or a 286: FLAGS bits 12-15 as they store them
    bool pushedsp = false;    // PUSH SP on an 8086: the decremented SP
    uc_x86_reg reg = UC_X86_REG_INVALID; // a register the 8086 leaves with another value
    std::uint32_t value = 0;
    uc_x86_reg negated = UC_X86_REG_INVALID; // IDIV's quotient, which the 8086 negates behind a REP
    bool sgdt = false;        // SGDT/SIDT on a 286, which stored its 6 bytes from here:
    std::uint32_t sgdtat = 0;
    bool rom = false;         // it stored into the ROM or the mirror
    bool unanswered = false;  // or into E000-EFFF with the mirror off
    bool open = false;        // or where nothing answers on the bus
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves; // bytes an 8086 wrote past a segment's end: from, to
    std::vector<std::pair<std::uint32_t, std::uint8_t>> restores; // bytes to put back: address, value
    [[gnu::always_inline]] bool due() const
    {
        return pushedflags || pushedsp || reg != UC_X86_REG_INVALID || negated != UC_X86_REG_INVALID || sgdt || rom ||
               unanswered || open || !moves.empty() || !restores.empty();
    }
    // As new, keeping the lists' memory: it is done at every instruction.
    void clear()
    {
        pushedflags = pushedsp = sgdt = rom = unanswered = open = false;
        reg = negated = UC_X86_REG_INVALID;
        moves.clear();
        restores.clear();
    }
};

// An instruction decoded before, at a linear address; valid while the generation it was made
// in stands.
struct decoded {
    std::uint32_t address = ~0U;
    std::uint32_t generation = 0;
    std::uint32_t size = 0;
    std::uint8_t code[16] = {};
    insn form; // its prefixes and opcode
    std::uint8_t segments = 0;
    bool lacks = false;   // something the chosen CPU lacks
    bool far = false;     // it may load CS: a far transfer or an interrupt
    bool fixable = false; // the board may run it itself, or set up a fix for it (unicorn.cpp)
    bool shifts = false;  // a shift into memory, whose flags Unicorn gets wrong (unicorn.cpp)
    bool plain = false;   // none of the above, nor anything else the code hook does for it
};
constexpr std::size_t decodedsize = 1024; // entries, by the address's low bits

// A block the engine translated, as the board counts it: valid while the generation of code it
// was read in stands, or while its bytes are the same. A quiet block's instructions all work on
// registers alone (decode.h's registersonly), the program's, away from a segment's end, a
// service's entry and the reset vector: nothing in it needs the board at run time, and it is
// counted whole as it starts.
struct translatedblock {
    std::uint32_t address = ~0U;
    std::uint16_t size = 0;
    std::uint16_t cs = 0;
    std::uint32_t generation = 0;
    std::uint64_t bytes = 0;  // a hash of them: the same in a later generation, it stands
    std::uint16_t count = 0;  // its instructions, where it is quiet
    std::uint16_t last = 0;   // its last instruction: from the block's start, and its bytes
    std::uint8_t lastsize = 0;
    bool quiet = false;
    bool bare = false;        // translated again without the code hook, or asked to be
    std::uint16_t runs = 0;   // counted whole with the code hook in it
};
constexpr std::size_t blockssize = 4096; // entries, two for each hash of the address
constexpr std::uint32_t quietbytes = 256; // a longer block is not read for quiet
// A quiet block is translated again without the code hook once it has run this often: what the
// translations cost pays off in a loop, not in code run a few times.
constexpr std::uint32_t hotruns = 256;

constexpr std::uint64_t notick = ~0ULL;

// Why a stretch of the run stopped, for the machine to go on from.
enum class why {
    ended,  // the engine returned of itself (the address it was to stop at, or its error), or
            // the run has ended (a fault, an exit: processor::stopped)
    jump,   // go on at seg:off: the CPU model restarts there
    tick,   // a timer tick is due before the instruction at seg:off
    halt,   // HLT with IF set: the next tick, then on at seg:off, behind it
    limit,  // the instruction limit
    reset,  // the code reached FFFF:0000, where a reset starts the CPU
};
struct stopreason {
    why reason = why::ended;
    std::uint16_t seg = 0, off = 0;
    std::uint32_t address = 0;
    uc_err err = UC_ERR_OK;
};

// The CPU's state as the hooks see it: the instruction running now, and what to do after it.
struct cpustate {
    // Instructions as decoded before, while the code the emulator translated stands: each is
    // valid in the generation of code (unicorn.h's codegeneration) it was decoded in.
    std::array<decoded, decodedsize> cache;
    std::array<translatedblock, blockssize> blocks;
    // The quiet block running now, counted as it started: the code hook leaves its instructions.
    std::uint32_t quietfrom = 0, quietto = 0, quietcount = 0;
    bool quietbare = false; // it is translated without the code hook, or is never to be
    // A block of code to translate again where the run restarts: without the code hook, which
    // is shown again as the block starts (bare), or with it, for a tick or the limit inside it.
    struct {
        enum { none, due, translating } state = none;
        bool bare = false;
        std::uint32_t from = 0, to = 0;
    } again;
    std::uint32_t stepping = ~0U; // the block run instruction by instruction, at its address
    // Whether a block may be translated without the code hook: Unicorn lets the board hide
    // it (unicorn.h's canhide), and no hook of the machine's sees every instruction.
    bool hideable = false;
    std::uint16_t cs = 0;
    std::uint16_t ip = 0;
    const decoded *now = nullptr; // its bytes, prefixes and opcode, decoded once for every hook
    // CS as read at the last instruction that could not know it: one after a far transfer or
    // an interrupt, or where a stretch of the run starts.
    bool csknown = false;
    std::uint16_t knowncs = 0;
    std::uint8_t segments = 0; // the segment registers it may address, one bit each
    // The bases of the segment registers read so far, one bit each: no segment register changes
    // before an instruction's last access, nor in an instruction decoded as plain (none loads
    // one); after any other, they are read again (rebase).
    std::uint8_t basesread = 0;
    bool rebase = false;
    std::array<std::uint32_t, 6> bases{};
    bool stackread = false; // SS:SP as it ran, read at its first store
    std::uint32_t stack = 0;
    bool shadow = false;       // the next instruction follows a load of SS: no interrupt before it
    bool shadowed = false;     // the instruction now running does
    bool running = false;      // the instruction at the code hook passed every check and runs
    // The last software interrupt the CPU took, and the instruction that made it.
    std::uint8_t lastint = 0;
    std::uint16_t intcs = 0, intip = 0;
    fixup after;
    stopreason stop; // why the engine was stopped
    // An exception one of the running instruction's accesses raised: the instruction is undone
    // from the registers as that access found them, and the exception taken, before the next.
    struct {
        bool due = false;
        std::uint8_t vector = 0;
        std::string message;
        std::array<std::uint32_t, 8> regs{}; // EAX to EDI, in ModRM's order
        std::array<std::uint16_t, 6> segs{}; // as cpustate::segments orders them
        std::uint32_t flags = 0;
    } fault;
    // What the board says of the CPU exception taken last, where nothing handles it: the run
    // ends with it at the vector's entry of the board's. Empty once a software INT is taken.
    std::string exception;
};

// Where a byte stored into the machine lands, as the machine judges it.
struct landing {
    enum kind {
        memory,     // RAM
        rom,        // the ROM or its mirror, which keep their bytes: it goes nowhere
        unanswered, // E000-EFFF with the mirror off: nothing answers, it goes nowhere
        open,       // where nothing answers on the bus: it goes nowhere
        refused,    // a driver's contract with DOS forbids it
        image,      // a push of the board's into a driver's own file
    } what = memory;
    std::string why; // refused: what the contract says of it
};

// Who stores a byte: an instruction of the CPU's, or a push of an interrupt's frame at SS:SP;
// own: of an INT of the program's (its frame counts against a driver's use of DOS's stack).
struct storer {
    bool push = false;
    bool own = false;
    std::uint16_t ss = 0, sp = 0;
};

// What the machine hands the CPU at power-on: its memory, as QEMU's CPU has the address space.
class bus {
public:
    // Where an address lands on the bus, as its address lines carry it: the Model 25's 20 lines
    // take what lies past 1 MiB round to its start. The emulator's accesses land there too.
    virtual std::uint32_t physical(std::uint32_t address) const = 0;
    // Whether anything answers a read at an address: where nothing does, the bus reads FFh.
    virtual bool answers(std::uint32_t address) const = 0;
    // A read where nothing answers, counted.
    virtual void openread() = 0;
    // The bytes at an address as they stand, read by the board itself (not counted as a read
    // of the CPU's): count of them, to.
    virtual void peek(std::uint32_t address, void *to, std::uint32_t count) const = 0;
    // The verdict on a byte stored at an address, before it lands.
    virtual landing store(std::uint32_t address, const storer &by) = 0;
    // The byte an address of the ROM or its mirror keeps whatever is stored there; none for RAM.
    virtual std::optional<std::uint8_t> keeps(std::uint32_t address) const = 0;
    // A push of a word at by.ss:by.sp is under way, before the verdicts on its bytes.
    virtual void pushing(const storer &by) = 0;
    // The one path of every byte the board itself writes: they change, and the CPU runs them
    // as they now stand.
    virtual void write(std::uint32_t address, const void *data, std::uint32_t size) = 0;
    // A read by the CPU's instruction of size bytes at an address, for whoever watches the
    // machine.
    virtual void reading(std::uint32_t address, std::uint32_t size) = 0;
    // Whether the board's own code serves the entry at an address.
    virtual bool serves(std::uint32_t address) const = 0;
    // Serves the entry at address as the CPU gets there, inside the engine's hook: true where
    // the entry's own code runs next (its IRET back to the caller), false where the engine was
    // stopped for the run to go on elsewhere, or to end.
    virtual bool serve(std::uint32_t address) = 0;

protected:
    ~bus() = default;
};

// The CPU of one run: the engine, the model's state, what Unicorn's faults leave to put right,
// and what it counts into the run.
struct processor {
    processor(board::cpu t, outcome &r) : type(t), result(r) {}
    uc_engine *uc = nullptr;
    board::cpu type;
    outcome &result;                // the instructions, the stores that went nowhere, how it ended
    bus *memory = nullptr;      // handed by the machine at power-on
    board::progress *counters = nullptr; // where the run stands, for whoever watches it from outside
    // The program's instruction before which the next timer tick is due, as the machine sets it
    // (notick: none comes).
    std::uint64_t nexttick = notick;
    std::uint64_t limit = 0;    // the program's instructions the run may take
    std::uint32_t boardfrom = 0, boardto = 0; // the board's own code: its instructions are not the program's
    bool stopped = false;       // the run has ended
    cpustate cpu;
    unicornstate unicorn; // what the board keeps of the emulator's own state, for its faults
};

// Ends the run with how and why; the first reason given stands.
void stop(processor &p, ending how, const std::string &message, int errorlevel = 0);
// Stops the engine to go on at seg:off.
void jump(processor &p, std::uint16_t seg, std::uint16_t off);
// From the engine's hook for an interrupt, which has run: goes on at seg:off inside the engine
// where nothing waits to be done between two stretches of the run, else as jump does.
void interruptto(processor &p, std::uint16_t seg, std::uint16_t off);

std::uint16_t reg16(uc_engine *uc, uc_x86_reg reg);
std::uint32_t reg32(uc_engine *uc, uc_x86_reg reg);
// The general registers in the order of a ModRM byte's fields: AX, CX, DX, BX, SP, BP, SI, DI.
extern const uc_x86_reg wordregs[8], doubleregs[8];
// And the byte registers in theirs: AL, CL, DL, BL, AH, CH, DH, BH.
extern const uc_x86_reg byteregs[8];
// The segment registers, in the order of the bits of cpustate::segments.
extern const uc_x86_reg segregs[6];
void setreg16(uc_engine *uc, uc_x86_reg reg, std::uint16_t value);
std::uint32_t linear(uc_engine *uc, uc_x86_reg seg, std::uint16_t off);
// CS:IP of the instruction running now.
std::string where(const processor &p);
// The chosen CPU cannot run the instruction at CS:IP, and why: the 286 and the 386 raise #UD,
// the 8086, which has no #UD, ends the run.
void cannotrun(processor &p, const std::string &why);
// The instruction at CS:IP raises CPU exception number: the CPU takes it through the vector
// table, as real mode does (an 8086's #DE returns behind the instruction, every other
// exception to it); where nothing handles it, the run ends with its name and CS:IP.
void cpuexception(processor &p, std::uint32_t number);
// The same with the board's own words for it, where nothing handles it.
void takeexception(processor &p, std::uint8_t number, const std::string &message);
class lazyname;
// The one way into an interrupt the CPU takes at CS:IP: through vector number, the frame
// returning to cs:ip pushed (own: by an INT of the program's), on at the handler; inhook: from
// the engine's hook for the interrupt, which may go on inside the engine.
void throughvector(processor &p, std::uint8_t number, std::uint16_t cs, std::uint16_t ip, const lazyname &who, bool own,
                   bool inhook);
// The instruction at CS:IP is INT number: through its vector, returning behind it; inhook: from
// the engine's hook for the interrupt, else from outside the engine.
void softwareint(processor &p, std::uint32_t number, bool inhook = true);

// The byte at SS:off, as the CPU reads the stack: SP wraps within its segment; at is where it
// lands.
std::uint8_t stackbyte(processor &p, std::uint16_t ss, std::uint16_t off, std::uint32_t &at);
// SS:SP, as a linear address, as the instruction running now found it: read once for its
// stores, before which SP does not change.
std::uint32_t instructionstack(processor &p);
// A write, or a push, that went nowhere: counted once for the instruction or the push.
void countnowhere(processor &p, bool rom, bool unanswered, bool open);
// FLAGS as the chosen CPU pushes them: bits 12-15 set on an 8086, clear on a 286 in real mode.
std::uint16_t pushedflags(const processor &p, std::uint32_t flags);

// The hooks that model the CPU, on the engine p.uc.
void startcpu(processor &p);
// A hook of the machine's before every instruction, after the CPU model's code hook: every
// block keeps the code hook from then on.
void watchinstructions(processor &p, void (*hook)(uc_engine *, std::uint64_t, std::uint32_t, void *), void *user);
// Runs from seg:off until a reason to stop, or until the linear address until (0: no such
// address).
stopreason runcpu(processor &p, std::uint16_t seg, std::uint16_t off, std::uint64_t until = 0);
// After the last stretch: what the last instruction left to put right, and Unicorn's state.
void endcpu(processor &p, const stopreason &last);
// A name made only where a message needs it: a callable that gives it, alive while the call
// that takes it runs.
class lazyname {
public:
    template <typename F>
    lazyname(const F &f) : context(&f), make([](const void *c) { return (*static_cast<const F *>(c))(); })
    {
    }
    std::string operator()() const { return make(context); }

private:
    const void *context;
    std::string (*make)(const void *);
};

// Pushes a word on SS:SP as the CPU does for an interrupt, through the machine's verdict on
// each byte; who names the pusher in a message.
void push16(processor &p, std::uint16_t value, const lazyname &who, bool own = false);
// Enters an interrupt as the CPU does: FLAGS, then the return address cs:ip, pushed, IF and TF
// clear; the caller goes on at the handler. Returns false where a push ended the run.
bool enterinterrupt(processor &p, std::uint16_t cs, std::uint16_t ip, const lazyname &who, bool own = false);
// The interrupt vector n, as SEG:OFF in the high and low halves.
std::uint32_t vectorof(processor &p, std::uint8_t n);
// An interrupt's frame on the stack, taken off as IRET takes it: IP, CS, FLAGS, SP wrapping
// within its segment, FFh where nothing answers.
struct interruptframe {
    std::uint16_t ip = 0, cs = 0, flags = 0;
};
interruptframe popframe(processor &p);

} // namespace board
