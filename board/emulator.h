// Inside the board: one run on the CPU emulator, and the helpers its parts share.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "board.h"
#include "cpu/decode.h"
#include "cpu/unicorn.h"

namespace board {

constexpr std::uint32_t ramsize = 0xa0000; // 640 KiB
constexpr std::uint32_t mirrorbase = 0xe0000;
constexpr std::uint32_t rombase = 0xf0000;
constexpr std::uint32_t megabyte = 0x100000;
constexpr std::uint32_t resetvector = 0xffff0; // FFFF:0000, where the CPU starts after a reset
// An 8086's addresses wrap round 1 MiB: the 64 KiB past it are the first 64 KiB of RAM again.
constexpr std::uint32_t wrapsize = 0x10000;
constexpr std::uint32_t segsize = 0x10000; // a real-mode segment
constexpr std::uint32_t flagzf = 0x0040, flagtf = 0x0100, flagif = 0x0200;

// DOS's and the BIOS's own code in low memory, where the interrupt vectors point: the far calls
// into a driver return to a HLT at 0050:0000, 0050:0010 is DOS's ^C handler for a program (it
// ends it), 0050:0018 the IRET that stands at INT 23h during CONFIG.SYS, 0050:0020 the BIOS's
// timer handler, then DOS's entries for INT 20h, INT 21h and INT 24h, and where every vector
// nothing serves points. The board serves an entry when the CPU gets there, however it came.
constexpr std::uint16_t stubsegment = 0x0050;
constexpr std::uint16_t ctrlcoffset = 0x0010;
constexpr std::uint16_t iretoffset = 0x0018;
constexpr std::uint16_t tickoffset = 0x0020;
constexpr std::uint16_t int20offset = 0x0030;
constexpr std::uint16_t int21offset = 0x0034;
constexpr std::uint16_t int24offset = 0x0038;
constexpr std::uint16_t nohandleroffset = 0x003c;
constexpr std::uint32_t stubvector(std::uint16_t off)
{
    return std::uint32_t{stubsegment} << 16 | off;
}

// A driver's INIT: the caller whose registers and stack the driver must leave as they were.
struct caller {
    std::uint16_t ss = 0;
    std::uint16_t sp = 0;    // at the far call: the return address
    std::uint32_t depth = 0; // bytes of the caller's stack written below sp
};

// Where the chosen CPU differs from Unicorn's 386, and where the board ignores a write: what to
// put right once the instruction has run.
struct fixup {
    bool pushedflags = false; // PUSHF on an 8086 or a 286: FLAGS bits 12-15 as they store them
    bool pushedsp = false;    // PUSH SP on an 8086: the decremented SP
    uc_x86_reg reg = UC_X86_REG_INVALID; // a register the 8086 leaves with another value
    std::uint32_t value = 0;
    bool table = false;           // SGDT/SIDT on a 286, which stored its 6 bytes from here:
    std::uint32_t tablestore = 0;
    bool rom = false;                          // it wrote to the ROM or the mirror
    bool unanswered = false;                   // or to E000-EFFF with the mirror off
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves; // bytes an 8086 wrote past a segment's end: from, to
    std::vector<std::pair<std::uint32_t, std::uint8_t>> restores; // bytes to put back: address, value
    bool due() const
    {
        return pushedflags || pushedsp || reg != UC_X86_REG_INVALID || table || rom || unanswered || !moves.empty() ||
               !restores.empty();
    }
    // As new, keeping the lists' memory: it is done at every instruction.
    void clear()
    {
        pushedflags = pushedsp = table = rom = unanswered = false;
        reg = UC_X86_REG_INVALID;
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
    insn in; // its prefixes and opcode
    std::uint8_t segments = 0;
    bool lacks = false;     // something the chosen CPU lacks
    bool far = false;       // it may load CS: a far transfer or an interrupt
    bool special = false; // the board may run it itself (unicorn.cpp)
};
constexpr std::size_t decodedsize = 1024; // entries, by the address's low bits

// The CPU's state as the hooks see it: the instruction running now, and what to do after it.
struct cpustate {
    // Instructions as decoded before, while the code the emulator translated stands: each is
    // valid in the generation of code (unicorn.h's codegeneration) it was decoded in.
    std::array<decoded, decodedsize> cache;
    std::uint16_t cs = 0;
    std::uint16_t ip = 0;
    const decoded *now = nullptr; // its bytes, prefixes and opcode, decoded once for every hook
    // CS as read at the last instruction that could not know it: one after a far transfer or
    // an interrupt, or where a stretch of the run starts.
    bool csknown = false;
    std::uint16_t knowncs = 0;
    std::uint8_t segments = 0; // the segment registers it may address, one bit each
    bool shadow = false;       // it follows a load of SS: no interrupt before it
    std::uint32_t sincetick = 0;
    fixup after;
    // Set when the run was stopped to go on elsewhere: an 8086 wrapping IP, DOS calling a ^C
    // handler, a timer tick, the emulator's cache to empty.
    bool restart = false;
    std::uint16_t restartseg = 0;
    std::uint16_t restartoff = 0;
};

// A driver's contract with DOS at INIT: what it may write, and the stacks it uses.
struct contract {
    caller call;
    std::uint32_t endmem = 0; // the end of memory DOS gave it, linear; 0: no limit
    // DOS's memory below the driver that it may write: the request and DOS's stack, from, to.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> doswritable;
    // Its own stack: the highest and lowest SP seen while SS is not DOS's.
    std::uint16_t owntop = 0, ownlow = 0xffff;
};

// DOS's state for the run.
struct dosstate {
    std::uint32_t calls = 0;                   // int 21h calls so far
    std::uint32_t imagebase = 0, imageend = 0; // the program's or driver's file in memory
    // The last software interrupt the CPU took, and the instruction that made it.
    std::uint8_t lastint = 0;
    std::uint16_t intcs = 0, intip = 0;
    std::optional<bool> carry; // CF as the function being served returns it
    std::uint32_t ctrlcat = 0; // the call at which DOS took a ^C
};

struct session {
    session(machine &m, run &r, const setup &d) : hardware(m), result(r), options(d) {}
    machine &hardware;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(ramsize); // mapped at 0, and past 1 MiB for an 8086
    run &result;
    setup options;
    uc_engine *uc = nullptr;
    bool stopped = false;
    cpustate cpu;
    std::optional<contract> driver; // a driver's, at INIT; a program has none
    dosstate os;
    unicornstate unicorn; // what the board keeps of the emulator's own state, for its faults
};

// A register and the value the board puts in it.
struct regvalue {
    uc_x86_reg reg;
    const char *name;
    std::uint32_t value;
};

// The session running now, if any, for what contains it; keepwatch tells the container where
// the run stands.
extern session *current;
void keepwatch(const session &s);

// Ends the run with how and why; the first reason given stands.
void stop(session &s, ending how, const std::string &message, int errorlevel = 0);
// Stops the emulator to go on at seg:off.
void jump(session &s, std::uint16_t seg, std::uint16_t off);

std::uint16_t reg16(uc_engine *uc, uc_x86_reg reg);
std::uint32_t reg32(uc_engine *uc, uc_x86_reg reg);
// The general registers in the order of a ModRM byte's fields: AX, CX, DX, BX, SP, BP, SI, DI.
extern const uc_x86_reg wordregs[8], doubleregs[8];
void setreg16(uc_engine *uc, uc_x86_reg reg, std::uint16_t value);
std::uint32_t linear(uc_engine *uc, uc_x86_reg seg, std::uint16_t off);
// SEG:OFF in hex, as DEBUG shows an address.
std::string farhex(std::uint16_t seg, std::uint16_t off);
// CS:IP of the instruction running now.
std::string where(const session &s);
std::string hex(unsigned value, int digits);
const char *cpuname(cpu type); // "386"
// Ends the run: the chosen CPU cannot run the instruction at CS:IP, and why.
void cannotrun(session &s, const std::string &why);
// Ends the run with the CPU exception number at CS:IP.
void cpuexception(session &s, std::uint32_t number);

// machine.cpp: the machine powered on for one run: the CPU emulator opened, with the hooks that
// model the CPU and the chipset, RAM with what a booted PC leaves in it, the ROM, the board's
// own code in low memory and its vectors; current is the session. On every path out, the
// emulator is closed and current cleared. Without an emulator, s.result says why.
class poweredon {
public:
    explicit poweredon(session &s);
    ~poweredon();
    poweredon(const poweredon &) = delete;
    poweredon &operator=(const poweredon &) = delete;
    bool on() const { return s.uc != nullptr; }

private:
    session &s;
};
// Code the board itself provides, DOS's and the BIOS's, whose instructions are not the program's.
bool boardcode(std::uint64_t address);
// Enters an interrupt as the CPU does: FLAGS, then the return address cs:ip, pushed through the
// board's memory (who names the pusher in a broken contract; own: the frame counts against a
// driver's use of DOS's stack), IF and TF clear, on at handler (segment in the high half).
void enterinterrupt(session &s, std::uint32_t handler, std::uint16_t cs, std::uint16_t ip, const std::string &who,
                    bool own = false);
// The interrupt vector n.
std::uint32_t vectorof(session &s, std::uint8_t n);
// A timer tick before the instruction at cs:ip: the BIOS's INT 08h.
void tick(session &s, std::uint16_t cs, std::uint16_t ip);
// cpu.cpp: the hooks that model the CPU, on the emulator s.uc.
void startcpu(session &s);
// Runs from seg:off until the run ends, or until the linear address until (0: no such address);
// returns the emulator's error.
uc_err runfrom(session &s, std::uint16_t seg, std::uint16_t off, std::uint64_t until = 0);
// Pushes a word on SS:SP as the CPU does for an interrupt, through the board's memory model;
// what names the pusher goes into a broken contract's message.
void push16(session &s, std::uint16_t value, const std::string &who, bool own = false);
// chipset.cpp: RAM, the ROM and its mirror, and the chipset's ports.
void startchipset(session &s);
// Every byte the board itself writes into the machine goes through here: DOS's services and
// loader, DOS's and the BIOS's pushes, the chipset's mirror, the CPU model's fix-ups. The bytes
// change, and the CPU runs them as they now stand: where it had translated any of them, the
// run restarts before its next instruction. The CPU's own stores reach the same rule through
// the write hook (wrote).
void memwrite(session &s, std::uint32_t address, const void *data, std::uint32_t size);
// The byte a ROM address holds, as the board shows it: the ROM, or the mirror while it is on.
std::uint8_t rombyte(const machine &m, std::uint32_t address);
// Where a linear address lands: on an 8086, past 1 MiB, in RAM's first 64 KiB.
std::uint32_t physical(const machine &m, std::uint32_t address);
// Whether nothing answers at a linear address: E000-EFFF with the mirror off.
bool unansweredat(const machine &m, std::uint32_t address);
// Whether the board models memory at a linear address: RAM, the mirror's area and the ROM.
bool modelled(std::uint32_t address);
// driver.cpp: whether a write of the byte at t breaks the driver's contract with DOS, and how
// (memory at or above the end DOS gave it, or DOS's own below it); empty where the driver may
// write, and for a program. The CPU's writes and the pushes of DOS and the BIOS all ask it.
std::string breaks(const session &s, std::uint32_t t);
// dos.cpp: true where the CPU is at one of DOS's entries (INT 20h, 21h, 23h, 24h, a vector that
// nothing serves), which the board has then served.
bool dosentry(session &s, std::uint32_t address);

} // namespace board
