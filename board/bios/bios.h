// The BIOS of a PS/2 Model 25, for a booted run: its entries in the F000h segment as rows of the
// board's table of services, its functions as rows of its own {interrupt, AH, name, handler}
// served by one dispatcher, the data area as POST leaves it, the floppies, the keyboard fed
// from the input, and the text screen.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "bios/bda.h"
#include "board.h"
#include "machine/machine.h"

namespace board {

constexpr std::uint16_t biossegment = 0xf000;

// Where the BIOS keeps its entries and tables in the F000h segment, at the addresses an
// IBM-compatible BIOS keeps them.
namespace rom {
constexpr std::uint16_t int19 = 0xe6f2;
constexpr std::uint16_t int09 = 0xe987;    // then INT 1Bh, for Ctrl-Break,
constexpr std::uint16_t int09eoi = 0xe98a; // then the EOI and IRET
constexpr std::uint16_t configtable = 0xe6f5; // INT 15h AH=C0h's
constexpr std::uint16_t int14 = 0xe739;
constexpr std::uint16_t int16 = 0xe82e;
constexpr std::uint16_t int13 = 0xec59;
constexpr std::uint16_t mediaparams = 0xe700; // each disk's kind, as floppyformats orders them
constexpr std::uint16_t diskparams = 0xefc7; // INT 1Eh's
constexpr std::uint16_t int17 = 0xefd2;
constexpr std::uint16_t int10 = 0xf065;
constexpr std::uint16_t videoparams = 0xf0a4; // INT 1Dh's
constexpr std::uint16_t int12 = 0xf841;
constexpr std::uint16_t int11 = 0xf84d;
constexpr std::uint16_t font8x16 = 0xc000;     // the 8x16 font, 256 characters
constexpr std::uint16_t font8x8upper = 0xd000; // the 8x8 font's characters 80h-FFh, INT 1Fh's
constexpr std::uint16_t functions = 0xd400;    // INT 10h AH=1Bh's static functionality table
constexpr std::uint16_t font8x8 = 0xfa6e;      // the 8x8 font's characters 00h-7Fh, INT 43h's
constexpr std::uint16_t int15 = 0xf859;
constexpr std::uint16_t int1a = 0xfe6e;
constexpr std::uint16_t int08 = 0xfea5;    // then INT 1Ch,
constexpr std::uint16_t int08eoi = 0xfea8; // then the EOI and IRET
constexpr std::uint16_t int1c = 0xff53;
constexpr std::uint16_t int1b = 0xff54;
constexpr std::uint16_t int05 = 0xff55;
constexpr std::uint16_t int18 = 0xff56;
constexpr std::uint16_t unserved = 0xff57;
constexpr std::uint16_t model = 0xfffe;
} // namespace rom

// A drive's disk: its bytes, changed in memory only, and its format (none: no disk).
struct drive {
    bytes image;
    const floppyformat *format = nullptr;
};

// A booted run: the machine's session, the drives, and what the BIOS counts.
struct biosrun : session {
    biosrun(machine &m, run &r, const setup &config) : session(m, r, config) {}
    std::array<drive, 2> drives;
    std::map<std::uint16_t, std::uint32_t> calls; // INT << 8 | AH: how often
    // The real-time clock, where the machine has one: the seconds from 1980-01-01 00:00:00 it
    // showed at power-on, moved by what a program sets, and the ticks since power-on.
    std::optional<std::int64_t> clock;
    std::uint64_t uptime = 0;
    std::function<bool(const screenview &, bool)> looks; // who looks at the screen, if anyone
};

// The registers a BIOS function reads and sets.
struct registerview {
    std::uint16_t ax, bx, cx, dx, si, di, bp, ds, es;
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    void setah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00ff) | v << 8); }
    void setal(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xff00) | v); }
};

// A call of a BIOS function as its handler has it: the registers and the data area, read once
// at the entry and written back once at the IRET; CF and ZF as the function returns them where
// it returns them; and where the run goes on instead of the IRET, if anywhere else.
struct call {
    biosrun &s;
    std::uint8_t interrupt;
    registerview r;
    dataarea data;
    std::optional<bool> carry, zero;
    std::optional<resume> instead;
};

// A function of the BIOS's: INT interrupt with AH=function (anyfunction: whatever AH holds, each
// counted apart; nofunction: an interrupt that takes none in AH, counted as 00h), its name, and
// its handler. sti: the entry enables interrupts first, so a tick due is taken there.
constexpr int anyfunction = -1;
constexpr int nofunction = -2;
struct function {
    std::uint8_t interrupt;
    int ah;
    const char *name;
    void (*serve)(call &c);
    bool sti = false;
};

// Each file's rows: video.cpp, keyboard.cpp, clock.cpp, disk.cpp, and bios.cpp's system ones.
std::span<const function> videofunctions();
std::span<const function> graphicsfunctions();
std::span<const function> keyboardfunctions();
std::span<const function> clockfunctions();
std::span<const function> diskfunctions();
std::span<const function> systemfunctions();

// The BIOS's entries, the rows of the board's table of services, in the F000h segment.
std::span<const service> biosentries();

// Ends the run: the function the call asks for is not provided.
void notprovided(call &c);
// Bytes the BIOS stores at the caller's address (a disk's sectors, a table asked for): what lands
// in the ROM, or where nothing answers, goes nowhere.
void storebytes(biosrun &s, std::uint32_t address, const void *data, std::uint32_t size);
// Shows a character the way INT 10h AH=0Eh does (video.cpp): on the screen, and to the output.
void teletype(call &c, std::uint8_t c8);
// video.cpp: the screen cleared as a mode set clears it, and the text screen's 25 lines; the
// screen shown to whoever looks at it, who may end the run there.
void clearscreen(biosrun &s, dataarea &data);
std::string screentext(biosrun &s);
void look(biosrun &s, bool waiting);
// graphics.cpp: the ROM's fonts (8 or 16 lines a character); the DAC's colours as a mode set
// loads them; a graphics mode set (false: no graphics mode of the MCGA's); in a graphics mode
// (false: a text mode), its text's columns and rows, a character written count times at page
// 0's cursor in colour BL, the window of the call's registers scrolled, the whole screen
// scrolled up a line; the screen's picture.
std::span<const unsigned char> romfont(int height);
void loadcolours(biosrun &s);
bool setgraphics(call &c, std::uint8_t mode);
bool graphicsgrid(std::uint8_t mode, int &columns, int &rows);
bool graphicscells(call &c, std::uint8_t ch, std::uint16_t count);
bool graphicsscroll(call &c, bool up);
bool graphicsline(call &c);
picture screenpicture(biosrun &s);
// clock.cpp: the tick's count, and INT 08h's entry; a clock set at power-on, and the tick count
// at its time of day.
void counttick(dataarea &data);
void setclock(biosrun &s, dataarea &data, const datetime &at);
// bios.cpp: the boot from drive A:.
resume bootfroma(biosrun &s);

} // namespace board
