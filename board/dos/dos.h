// DOS as the board gives it to a program or a driver: its entries in low memory and their
// services, a .COM's PSP and start, a driver's INIT and the contract it keeps with DOS.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "board.h"
#include "machine/machine.h"

namespace board {

// The board's code in low memory, at stubsegment: the far calls into a driver return to a HLT
// at 0000h, DOS's ^C handler for a program (it ends it) is at 0010h, and the IRET that stands at
// INT 23h during CONFIG.SYS at 0018h.
constexpr std::uint16_t hltoffset = 0x0000;
constexpr std::uint16_t ctrlcoffset = 0x0010;
constexpr std::uint16_t iretoffset = 0x0018;
// Every entry of the board's code, DOS's and the BIOS's (dos.cpp).
std::span<const service> lowmemory();

// A register and the value DOS puts in it.
struct regvalue {
    uc_x86_reg reg;
    const char *name;
    std::uint32_t value;
};

// A driver's INIT: the caller whose registers and stack the driver must leave as they were.
struct caller {
    std::uint16_t ss = 0;
    std::uint16_t sp = 0;    // at the far call: the return address
    std::uint32_t depth = 0; // bytes of the caller's stack written below sp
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
    std::optional<bool> carry;                 // CF as the function being served returns it
    std::uint32_t ctrlcat = 0;                 // the call at which DOS took a ^C
};

// A run under the board's DOS: the machine's session, DOS's state, and a driver's contract,
// which watches every byte stored into the machine while INIT runs.
struct dosrun : session, watcher {
    dosrun(machine &m, run &r, const setup &config) : session(m, r, config) {}
    dosstate os;
    std::optional<contract> driver;
    // driver.cpp: whether a byte at address breaks the driver's contract with DOS, and how
    // (memory at or above the end DOS gave it, or DOS's own below it; a push of the board's
    // into the driver's own file); the CPU's stores and the pushes of DOS and the BIOS all ask.
    landing look(std::uint32_t address, const storer &by) override;
    // A push on DOS's stack by the driver's own INT counts against its use of that stack.
    void lookpush(const storer &by) override;
};

} // namespace board
