// Inside the board: one run on the CPU emulator, and the helpers its parts share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "board.h"

namespace board {

constexpr std::uint32_t ramsize = 0xa0000; // 640 KiB
constexpr std::uint32_t mirrorbase = 0xe0000;
constexpr std::uint32_t rombase = 0xf0000;

// A driver's INIT: the caller whose registers and stack the driver must leave as they were.
struct caller {
    std::uint16_t ss = 0;
    std::uint16_t sp = 0;    // at the far call, below the return address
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
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves; // bytes an 8086 wrote past a segment's end: from, to
    std::vector<std::pair<std::uint32_t, std::uint8_t>> restores; // bytes to put back: address, value
};

struct session {
    session(machine &machine, run &result) : m(machine), r(result) {}
    machine &m;
    run &r;
    uc_engine *uc = nullptr;
    bool stopped = false;
    bool driver = false;   // at INIT: only some DOS functions are allowed
    caller call;
    // The instruction running now, as the code hook saw it.
    std::uint16_t cs = 0;
    std::uint16_t ip = 0;
    std::uint8_t code[16] = {};
    std::uint32_t size = 0;
    fixup after;
    // Set when the run was stopped to go on elsewhere: an 8086 wrapping IP, DOS calling a ^C
    // handler.
    bool restart = false;
    std::uint16_t restartseg = 0;
    std::uint16_t restartoff = 0;
};

// Ends the run with how and why; the first reason given stands.
void stop(session &s, ending how, const std::string &message, int errorlevel = 0);

std::uint16_t reg16(uc_engine *uc, uc_x86_reg reg);
void setreg16(uc_engine *uc, uc_x86_reg reg, std::uint16_t value);
std::uint32_t linear(uc_engine *uc, uc_x86_reg seg, std::uint16_t off);
// SEG:OFF in hex, as DEBUG shows an address.
std::string farhex(std::uint16_t seg, std::uint16_t off);
// CS:IP of the instruction running now.
std::string where(const session &s);
std::string hex(unsigned value, int digits);

// cpu.cpp: the engine for m's CPU, with the hooks that model it; false if it cannot start.
bool startcpu(session &s);
// Runs from seg:off until the run ends, or until the linear address until (0: no such address);
// returns the emulator's error.
uc_err runfrom(session &s, std::uint16_t seg, std::uint16_t off, std::uint64_t until = 0);
// chipset.cpp: RAM, the ROM and its mirror, and the chipset's ports.
void startchipset(session &s);
// The byte a ROM address holds, as the board shows it: the ROM, or the mirror while it is on.
std::uint8_t rombyte(const machine &m, std::uint32_t address);
// dos.cpp: int 20h and int 21h.
void dosinterrupt(session &s, std::uint32_t number);

} // namespace board
