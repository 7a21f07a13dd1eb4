// A PS/2 Model 25 with the 386SLC upgrade board, as far as a DOS program or a device driver can
// tell: the CPU (on Unicorn), 640 KiB of RAM, the system ROM and its mirror at E0000h, the
// board's chipset behind ports 22h/24h, and the few DOS services a small tool calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace board {

constexpr std::size_t romsize = 0x10000;
constexpr std::uint16_t indexport = 0x22;
constexpr std::uint16_t dataport = 0x24;
constexpr std::uint8_t mirrorreg = 0x11;
constexpr std::uint8_t mirroroff = 0x40;       // bit 6 of register 11h set: E000-EFFF is free
constexpr std::uint16_t pspsegment = 0x1000;   // where a .COM is loaded
constexpr std::uint16_t driversegment = 0x2000; // where a driver is loaded
constexpr std::uint64_t instructionlimit = 1'000'000; // the tools here run under 40,000
constexpr std::uint32_t tickperiod = 256;             // instructions between timer ticks
constexpr std::size_t maxcom = 0xff00;     // the largest .COM DOS loads
constexpr std::size_t maxdriver = 0x10000; // a driver's file, within one segment
constexpr std::size_t linemax = 0x400;     // the CONFIG.SYS line the board hands a driver

// What stays from one run to the next: the hardware.
struct machine {
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(romsize, 0xff); // F0000h-FFFFFh
    cpu type = cpu::i386;
    std::array<std::uint8_t, 256> registers{}; // the chipset's register file
    std::uint8_t index = 0;                    // latched by a write to port 22h
    std::uint16_t entryflags = 0x0202;         // FLAGS as DOS starts a program
};

// A real-mode address, as SEG:OFF.
struct address {
    std::uint16_t seg = 0;
    std::uint16_t off = 0;
    std::uint32_t linear() const { return (std::uint32_t{seg} << 4) + off; }
};

// The kernels the board can be: what each hands a program and a driver, as measured on each.
enum class kernel { freedos, edrdos, msdos2, msdos4, msdos5 };

// How a kernel hands a driver its CONFIG.SYS line (configline says each).
enum class lineform { asgiven, freedos, edrdos, msdos2, msdos4 };

struct kernelfacts {
    const char *name;
    std::uint16_t ax, bx; // int 21h AH=30h: AL the major version, AH the minor, BH the OEM
    address endmem;       // INIT's +0Eh for a driver at driversegment
    bool passesend;       // +0Eh is the end of the driver's memory (DOS 5 and later)
    lineform line;
};

const kernelfacts &facts(kernel k);
std::optional<kernel> kernelnamed(const std::string &name); // "freedos" ...
std::string kernelnames();                                  // "freedos, ... or msdos5"

// How DOS is set up for a run.
struct setup {
    kernel dos = kernel::msdos5;
    std::uint32_t ctrlc = 0;  // a ^C arrives before the program's ctrlc-th int 21h call; 0: none
    bool breakon = false;     // BREAK=ON: DOS looks for a ^C at every int 21h call
    std::uint32_t ticks = tickperiod; // instructions between timer ticks while IF is set; 0: none
    std::optional<address> endmem; // INIT's +0Eh, where not the kernel's own
    std::uint64_t limit = instructionlimit; // the program's instructions a run may take
    progress *counters = nullptr; // where the run keeps its progress, if anywhere
};

// A driver's INIT request as the driver left it.
struct request {
    std::uint16_t status = 0;
    std::uint8_t units = 0;
    std::uint16_t breakoff = 0;
    std::uint16_t breakseg = 0;
    std::uint32_t resident = 0; // bytes DOS would keep: from the driver's start to its break
    bool returned = false;      // INIT came back to DOS: the fields above are the driver's
    bool operator==(const request &) const = default;
};

// What took a ^C when DOS called INT 23h: DOS's own handler, which ends the program; the IRET
// that stands there during CONFIG.SYS; or a handler the program or driver set.
enum class ctrlchandler { none, dos, configsys, own };

// A run's outcome, with what DOS and a driver, or a booted machine, leave besides.
// A picture: width x height pixels, a line after another, 3 bytes (red, green, blue) each.
struct picture {
    int width = 0, height = 0;
    std::string rgb;
    bool operator==(const picture &) const = default;
};

struct run : outcome {
    request init;        // a driver's
    std::uint32_t dosstack = 0;  // a driver's: bytes of DOS's stack it wrote below the return address
    std::uint32_t ownstack = 0;  // a driver's: the most bytes of a stack of its own it used
    bool ctrlcleft = false;      // the ^C was still waiting at the end
    std::uint32_t calls = 0;     // int 21h calls the program or driver made
    std::uint32_t ctrlcended = 0; // DOS's ^C handler ended the program at this call; 0: no ^C did
    std::uint32_t ctrlcat = 0;    // the call at which DOS took the ^C and called INT 23h; 0: none
    ctrlchandler ctrlcby = ctrlchandler::none; // what INT 23h was then
    // A booted run's:
    bool waited = false;  // it ended waiting for a key after the input ended
    std::string screen;   // the text screen as it ended, 25 lines
    std::string disk;     // drive A's image as it ended, where asked for
    std::string diskb;    // and drive B's
    std::string services; // the BIOS functions called, a line each: "int 13h 02h: 57"
    std::string streamerror; // why the text shown could not be handed on as it showed, if so
    bool quit = false;       // ended by whoever looked at the screen (a session's quit key)
    picture screenshot;      // the screen as the MCGA showed it at the end, where asked for
    std::uint32_t skippedkeys = 0; // escape sequences the board does not know, skipped
    bool operator==(const run &) const = default;
};

using bytes = std::vector<std::uint8_t>;

// Loads program at the PSP's segment, offset 100h, with the command tail built from args, and
// runs it to its end.
run execute(machine &m, const bytes &program, const std::vector<std::string> &args, const setup &config = {});

// Loads driver at driversegment:0000 and calls its strategy and interrupt entries, as DOS does,
// with a request for command (0: INIT) whose CONFIG.SYS line holds the bytes of line.
run calldriver(machine &m, const bytes &driver, const std::string &line, const setup &config = {},
               std::uint8_t command = 0);

// A booted run: the board powered on with its BIOS, booting the floppy in drive A: as a PC does.
constexpr std::uint64_t bootlimit = 4'000'000'000; // the kernels boot in some millions of instructions
// A date and time of day, as a real-time clock keeps them.
struct datetime {
    int year = 1980, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    bool operator==(const datetime &) const = default;
};
// Why text is no date and time YYYY-MM-DDTHH:MM:SS from 1980 to 2099; empty where it is one.
std::string clockrefusal(const std::string &text, datetime &to);
// The text screen as the machine shows it: its cells (the character in the low byte, the
// attribute in the high) row by row, columns wide (80 or 40), the cursor where it is shown,
// and the video mode.
struct screenview {
    std::array<std::uint16_t, 80 * 25> cells{};
    int columns = 80;
    int row = 0, column = 0;
    bool cursor = true;
    std::uint8_t mode = 3;
    bool operator==(const screenview &) const = default;
};
struct bootsetup {
    bytes a;           // drive A:'s disk: a 360 KB, 720 KB, 1.2 MB or 1.44 MB image
    bytes b;           // drive B:'s, or empty for no disk
    std::string keys;  // typed at the keyboard, a byte a key (a key each time the machine waits for one)
    // More of the keys, read as the machine waits for one and none is left: appended to the
    // string; false at the input's end. soon: the key so far may begin a longer one (ESC, CR),
    // and only what comes soon belongs to it, so nothing may be added. None: keys is all of it.
    std::function<bool(std::string &, bool soon)> typist;
    std::optional<std::uint32_t> ticks; // instructions between timer ticks; none: the machine's own pace
    std::optional<datetime> clock; // a real-time clock set to this at power-on; none: no clock
    std::uint64_t limit = bootlimit;
    bool keepdisk = false;      // run::disk gets drive A:'s disk as it ended
    bool keepdiskb = false;     // run::diskb drive B:'s
    bool keepscreenshot = false; // run::screenshot the screen's picture
    // What the machine shows, as it shows it: the text since the last call, whenever the
    // machine polls the keyboard or waits for a key, and at the end (run::out keeps only its
    // last character then); none: only at the end, in run::out.
    std::function<void(const std::string &)> shows;
    // Someone who looks at the screen as the machine runs: at each timer tick, and before each
    // key is typed (waiting: true, the machine waits for it); false ends the run there.
    std::function<bool(const screenview &, bool waiting)> looks;
    // Escape sequences the board does not know: skipped, each counted (true), or the end of
    // the run (false).
    bool skipunknown = false;
    progress *counters = nullptr;
};
run boot(machine &m, const bootsetup &b);
// The disks the board's drives take, each a drive of its own kind: its bytes, its geometry (512
// bytes a sector), and the drive's type as INT 13h AH=08h gives it in BL.
struct floppyformat {
    const char *name; // "720 KB"
    std::size_t bytes;
    std::uint8_t cylinders, heads, sectors; // sectors a track
    std::uint8_t type;
};
constexpr floppyformat floppyformats[] = {
    {"360 KB", 368640, 40, 2, 9, 1},
    {"720 KB", 737280, 80, 2, 9, 3},
    {"1.2 MB", 1228800, 80, 2, 15, 2},
    {"1.44 MB", 1474560, 80, 2, 18, 4},
};
constexpr std::size_t floppy720 = 737280, floppy144 = 1474560; // the largest
// The format of a disk of size bytes, or none.
const floppyformat *formatof(std::size_t size);
// Why the board will not take image as a floppy (and, where boots, boot from it), named name in
// the message; empty where it will.
std::string floppyrefusal(const bytes &image, const std::string &name, bool boots = true);

// A CPU's state as a test of one instruction gives it: the 8086's registers, and bytes of memory
// at their physical addresses.
struct registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, sp = 0, bp = 0, si = 0, di = 0;
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0, flags = 0;
};
struct teststate {
    registers regs;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> ram;
};
// The chosen CPU on a test bench: RAM wherever it reaches in real mode, with no ROM, no mirror,
// no DOS and no timer. The state is set, instructions run as the board runs any, and the state
// read back: the registers, and the bytes at its addresses. The run ends at the limit after
// them, or where the CPU model ends it.
run runstate(cpu type, teststate &state, std::uint64_t instructions = 1);

// Why the board will not run file as a program (driver: load it as a driver), named name in the
// message: empty, an .EXE, an ELF file, too large, a driver too short for its header; empty
// where it will. The command line and the library ask the same.
std::string refusal(const bytes &file, bool driver, const std::string &name);
// Why DOS could not pass args after a program's name; empty where it can.
std::string tailrefusal(const std::vector<std::string> &args);
// Why the board will not hand a driver this CONFIG.SYS line; empty where it will.
std::string linerefusal(const std::string &line);

bool mirrored(const machine &m);

// The PSP's command tail as COMMAND.COM builds it: length, text, CR. Empty when DOS could not
// pass args: over 126 characters, or a CR in one.
bytes commandtail(const std::vector<std::string> &args);

// The line kernel k hands a driver for DEVICE=C:\NAME ARG...; MS-DOS 5: the name and arguments,
// CR, LF.
std::string configline(const std::string &name, const std::vector<std::string> &args,
                       kernel k = kernel::msdos5);

// "1 byte", "2 bytes".
std::string counted(std::uint64_t n, const std::string &thing);

// The built-in ROM: a BIOS banner with the vendor name in mixed case near its start.
bytes samplerom();

} // namespace board
