// Inside the board: one run on the CPU emulator, and the helpers its parts share.
#pragma once

#include <cstdint>
#include <string>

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

struct session {
    session(machine &machine, run &result) : m(machine), r(result) {}
    machine &m;
    run &r;
    uc_engine *uc = nullptr;
    bool stopped = false;
    bool pushed = false;   // the last instruction was PUSHF
    bool driver = false;   // at INIT: only some DOS functions are allowed
    caller call;
};

// Ends the run with how and why; the first reason given stands.
void stop(session &s, ending how, const std::string &message, int errorlevel = 0);

std::uint16_t reg16(uc_engine *uc, uc_x86_reg reg);
void setreg16(uc_engine *uc, uc_x86_reg reg, std::uint16_t value);
std::uint32_t linear(uc_engine *uc, uc_x86_reg seg, std::uint16_t off);
// SEG:OFF in hex, as DEBUG shows an address.
std::string farhex(std::uint16_t seg, std::uint16_t off);
// CS:IP, less back bytes (the INT hook sees IP past the INT instruction).
std::string where(uc_engine *uc, std::uint16_t back = 0);
std::string hex(unsigned value, int digits);

// cpu.cpp: the engine for m's CPU, with the hooks that model it; false if it cannot start.
bool startcpu(session &s);
// chipset.cpp: RAM, the ROM and its mirror, and the chipset's ports.
void startchipset(session &s);
// dos.cpp: int 20h and int 21h.
void dosinterrupt(session &s, std::uint32_t number);

} // namespace board
