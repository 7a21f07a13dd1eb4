// The BIOS of a PS/2 Model 25, for a booted run: its entries in the F000h segment as rows of the
// board's table of services, the data area as POST leaves it, the floppies, the keyboard fed
// from the input, and the text screen.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "board.h"
#include "machine/machine.h"

namespace board {

constexpr std::uint16_t biossegment = 0xf000;
constexpr std::uint32_t biosdata = 0x400; // 0040:0000

// A drive's disk: its bytes, changed in memory only, and its geometry.
struct drive {
    bytes image; // empty: no disk
    std::uint8_t sectors = 0; // a track
    std::uint8_t heads = 2;
    std::uint8_t cylinders = 80;
};

// A booted run: the machine's session, the drives, the keys still to come, and what the BIOS
// counts.
struct biosrun : session {
    biosrun(machine &m, run &r, const setup &config) : session(m, r, config) {}
    std::array<drive, 2> drives;
    std::string keys;     // the input, as typed
    std::size_t next = 0; // the next key's place in it
    std::uint8_t status = 0; // INT 13h's last status
    // Polling the keyboard in vain since the tick count idlesince, with nothing shown or read.
    bool idle = false;
    std::uint32_t idlesince = 0;
    std::uint32_t polls = 0;  // since then
    std::uint32_t prompt = 0; // of them, with an INT 28h, DOS's idle call, since the one before
    std::uint32_t int28 = 0;  // INT 28h taken, at the last poll
    std::map<std::uint16_t, std::uint32_t> calls; // INT << 8 | AH: how often
};

// The BIOS's rows, in the F000h segment (bios.cpp).
std::span<const service> biosentries();
// disk.cpp: INT 13h for the floppies.
resume int13(session &base);
// Shows a character the way INT 10h AH=0Eh does (bios.cpp): on the screen, and to the output.
void teletype(biosrun &s, std::uint8_t c);

} // namespace board
