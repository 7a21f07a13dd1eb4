// The machine around the CPU: its bus, on which each part claims its memory and its ports (640
// KiB of RAM, the screen's memory at B8000h, the system ROM at F0000h and its mirror at E0000h,
// the chipset's ports 22h/24h) and nothing answers elsewhere; the timer; and the board's own
// code in low memory with the services it serves there. One run's lifetime, and its loop: the
// CPU runs a stretch, says why it stopped, and the machine says where it goes on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "board.h"
#include "cpu/cpu.h"

namespace board {

constexpr std::uint32_t ramsize = 0xa0000; // 640 KiB
constexpr std::uint32_t mirrorbase = 0xe0000;
constexpr std::uint32_t rombase = 0xf0000;
constexpr std::uint32_t videobase = 0xb8000; // the MCGA's memory as its text modes map it
constexpr std::uint32_t videosize = 0x8000;
constexpr std::uint32_t graphicsbase = 0xa0000; // and its graphics modes' 64 KiB
constexpr std::uint32_t graphicssize = 0x10000;
constexpr std::uint32_t pagesize = 0x1000; // the bus's map is kept a 4 KiB page at a time
constexpr std::size_t tracecap = 1'000'000; // accesses of traced ports the trace keeps; the rest are counted

// The board's own code, DOS's and the BIOS's, lies in low memory at stubsegment, where the
// interrupt vectors point. The CPU serves an entry there when it gets to it, however it came.
constexpr std::uint16_t stubsegment = 0x0050;
constexpr std::uint32_t stubbase = std::uint32_t{stubsegment} << 4;
constexpr std::uint32_t stubsize = 0x40;
constexpr std::uint32_t stubvector(std::uint16_t off)
{
    return std::uint32_t{stubsegment} << 16 | off;
}
// An interrupt vector: seg:off in its high and low halves.
constexpr std::uint32_t vectorat(std::uint16_t seg, std::uint16_t off)
{
    return std::uint32_t{seg} << 16 | off;
}

struct session;

// What answers at a page of the bus.
enum class part : std::uint8_t {
    open,   // nothing: a read gives FFh, a write goes nowhere
    ram,    // RAM, the screen's memory among it
    rom,    // the system ROM, which keeps its bytes
    mirror, // E000-EFFF: the ROM's copy while the mirror is on, nothing once it is off
};

// What a read of size bytes gives where nothing drives the bus: all ones.
constexpr std::uint32_t allones(int size)
{
    return 0xffffffffu >> (32 - 8 * size);
}

// A port a part answers: what a read of it gives, and what a write does; traced: each access a
// line of the run's trace (the chipset's), else counted for its port.
struct portrow {
    std::uint16_t port;
    std::uint32_t (*in)(session &s, int size);
    void (*out)(session &s, int size, std::uint32_t value);
    bool traced = false;
    bool quiet = false; // an access to it is nothing happening, to the rule for a machine that waits
};

// Where a run goes on after a service or an event: at seg:off, or nowhere (it has ended); or,
// after a service, through the entry's own IRET, to the caller.
struct resume {
    bool on = false;
    std::uint16_t seg = 0, off = 0;
    bool back = false;
};
constexpr resume over{};

// The interrupt vectors a row of the board's code claims.
constexpr int novector = -1;     // none
constexpr int othervectors = 256; // every vector no other row claims

// An entry of the board's own code: its place (seg:off: in stubsegment for DOS's, in the ROM's
// F000h for the BIOS's), its bytes, the vector that points at it, its name, and the handler that
// serves it when the CPU gets there (none: its bytes run as they are, or are data). The stubs
// and the vector table are made from the rows; a row in the ROM is part of the ROM, its mirror
// too.
struct service {
    std::uint16_t seg, off;
    std::string_view code;
    int vector;
    const char *name;
    resume (*handler)(session &s);
    std::uint32_t linear() const { return (std::uint32_t{seg} << 4) + off; }
};

// Looks at every byte stored into the machine before it lands, and at every push: a driver's
// contract with DOS. refused or image where the byte must not land there; memory where it may.
class watcher {
public:
    virtual landing look(std::uint32_t address, const storer &by) = 0;
    virtual void lookpush(const storer &by) = 0;

protected:
    ~watcher() = default;
};

// A counter of the timer: its access (1 the low byte, 2 the high, 3 both, low first), mode and
// count as programmed; the clock it was loaded at; a latched count or status; gate 2's stop.
struct pitcounter {
    std::uint8_t access = 3, mode = 0, bcd = 0;
    std::uint16_t count = 0;
    bool counting = false;
    std::uint64_t loaded = 0;
    bool gated = false;
    std::uint64_t frozen = 0; // the clocks it had counted when its gate went low
    bool latched = false, readhigh = false, writehigh = false;
    std::uint16_t latch = 0;
    bool statuslatched = false;
    std::uint8_t status = 0;
};
// The interrupt controller's registers, and where its initialization stands.
struct picstate {
    std::uint8_t imr = 0, irr = 0, isr = 0; // the mask, the requests, the service
    std::uint8_t base = 0x08;               // ICW2: IRQ0's vector
    int init = 0;                           // the ICW a write of 21h is: 2, 3 or 4; 0 none
    bool single = true, icw4 = false, autoeoi = false;
    bool readisr = false; // OCW3: a read of 20h gives the service, not the requests
};

// The keyboard and its controller: the scan codes typed and not yet taken, one at a time, into
// the output buffer a read of port 60h empties; the controller's command byte (bit 0: IRQ1 when
// the buffer fills) and the byte a command waits for.
struct keyboardstate {
    std::deque<std::uint8_t> codes;
    std::uint8_t out = 0;
    bool full = false;
    std::uint8_t command = 0x45;
    std::uint8_t awaiting = 0; // a controller command whose byte comes through port 60h; 0 none
};

// The typist at the keyboard: the input as read so far, the next key's place in it, more of it
// read as the machine waits for a key (false at its end), and what the machine showed, handed
// on before each key.
struct typing {
    std::string keys;
    std::size_t next = 0;
    std::function<bool(std::string &, bool soon)> more; // as bootsetup::typist
    bool ended = true;
    std::function<void()> watches; // what the typist does before each key: looks at the screen
    bool skipunknown = false;      // an escape sequence the board does not know: skipped, counted
    std::function<void(const std::string &)> shows;
    std::size_t shown = 0;
};

// The one rule for a machine that waits: polls of the keyboard (or the clock) between which
// nothing happened, several in a row. What happened since the last poll: the bytes that were
// to change (each address once, with its byte as it stood), a port other than the quiet ones,
// a disk. Addresses in quiet ranges (the BIOS's tick count) and near the stack never count.
struct waitrule {
    bool on = false;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> was;
    std::vector<std::uint8_t> marked; // a bit an address: in was
    bool stirred = false;
    std::vector<std::uint32_t> turners;        // the bytes that changed in the quiet stretch,
    std::unordered_set<std::uint32_t> turning; // and their values: address << 8 | value
    std::uint32_t polls = 0;   // quiet polls in a row
    bool keyboard = false;     // the keyboard among them
    bool clock = false;        // the clock watched: polled since the keyboard's last poll
    bool ticking = false;      // the clock polled since the keyboard's last poll
    std::uint64_t since = 0;   // the instruction the quiet began at
    std::uint64_t blockedat = ~std::uint64_t{0}; // the instruction at the last read that waits
    std::vector<std::pair<std::uint32_t, std::uint32_t>> quiet; // [from, to)
    std::uint32_t clockfrom = 0, clockto = 0; // a read there is a poll of the clock
};
// What a poll was: the keyboard's status, the clock, a read that waits until a key comes.
enum class poll { keyboard, clock, blocking };

// The MCGA's DAC: 256 colours of 6-bit red, green and blue, the index a write (3C8h) or a read
// (3C7h) of 3C9h starts at, and which of the three components comes next; the pixel mask (3C6h).
struct dacstate {
    std::array<std::array<std::uint8_t, 3>, 256> colours{};
    std::uint8_t writeat = 0, readat = 0, component = 0, mask = 0xff;
    bool reading = false;
    // The graphics memory at A0000h: answering there (window), or kept here while it does not.
    bool window = false;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(graphicssize);
};

struct pitstate {
    std::array<pitcounter, 3> counters;
    std::uint8_t portb = 0;             // port 61h as written
    std::uint32_t tickinstructions = 1; // instructions to 65,536 of its clocks
};

// The bus as a run's parts laid it out: the bytes behind every address it reaches (the bus's
// 1 MiB, and on a test bench the 64 KiB past it), what answers at each page, the ports the
// parts answer, and the address lines that reach them.
struct busmap {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(megabyte);
    std::vector<part> pages = std::vector<part>(megabyte / pagesize, part::open);
    std::vector<portrow> ports;
    std::uint32_t lines = 0xfffff; // the Model 25's 20 address lines
};

// One run: the CPU, the hardware it runs on, what DOS was set up as, the board's own code, and
// the bus the CPU reaches memory through.
struct session : processor, bus {
    session(machine &m, run &r, const setup &config);
    machine &hardware;
    run &record; // the run's outcome, with what the layers above add to it
    busmap map;
    setup options;
    std::span<const service> services; // the board's own code, as the layer above lays it out
    watcher *watching = nullptr;        // a driver's contract, at INIT; a program has none
    progress local;                     // where the run stands, when nobody watches it
    std::uint32_t period = 0;           // the program's instructions from one timer tick to the next; 0: none
    pitstate timer;                     // the timer chip, a part of the PC's
    picstate pic;                       // the interrupt controller, another
    std::uint64_t timeredge = 0;        // the machine's time at which the timer's next IRQ0 comes
    std::uint64_t skipped = 0;          // the time the machine's waits for the clock skipped
    keyboardstate keyboard;             // the keyboard and its controller
    dacstate dac;                       // the MCGA's colours
    typing typist;                      // the keys typed at it
    waitrule waiting;                   // whether the machine waits for a key

    std::uint32_t physical(std::uint32_t address) const final;
    bool answers(std::uint32_t address) const final;
    void openread() final;
    void peek(std::uint32_t address, void *to, std::uint32_t count) const final;
    landing store(std::uint32_t address, const storer &by) final;
    std::optional<std::uint8_t> keeps(std::uint32_t address) const final;
    void pushing(const storer &by) final;
    // Every byte the board itself writes into the machine goes through here: DOS's services and
    // loader, DOS's and the BIOS's pushes, the chipset's mirror, the CPU model's fix-ups. The
    // bytes change, and the CPU runs them as they now stand: where it had translated any of them,
    // the run restarts before its next instruction. The CPU's own stores reach the same rule
    // through its write hook.
    void write(std::uint32_t address, const void *data, std::uint32_t size) final;
    void reading(std::uint32_t address, std::uint32_t size) final;
    bool serves(std::uint32_t address) const final;
    bool serve(std::uint32_t address) final;
};

// The machine's time, counted in instructions: those run, and those skipped where the machine
// only waited for the clock (as QEMU's icount warps its clock where the CPU idles).
inline std::uint64_t machinetime(const session &s)
{
    return s.result.instructions + s.skipped;
}

// How the parts are laid out on the bus for a run: the PC's, or a CPU's test bench.
using wiring = void (*)(session &s);

// The machine powered on for one run: the CPU emulator opened, with the hooks that model the
// CPU, the parts wired on its bus, the board's own code in low memory from services and the
// vectors to it. On every path out the emulator is closed. Without an emulator, the run says
// why.
class poweredon {
public:
    poweredon(session &s, std::span<const service> services, wiring wire);
    ~poweredon();
    poweredon(const poweredon &) = delete;
    poweredon &operator=(const poweredon &) = delete;
    bool on() const { return s.uc != nullptr; }

private:
    session &s;
};

// Runs from seg:off until the run ends, or until the linear address until (0: no such
// address): each stretch the CPU runs stops for a reason the machine answers (an entry's
// service, a tick, a jump, the limit, a reset). Without until, a run the engine left before its
// end has crashed. Returns the emulator's error.
uc_err runfrom(session &s, std::uint16_t seg, std::uint16_t off, std::uint64_t until = 0);

// At an entry of the board's that handles nothing: where the CPU came there taking an exception,
// the run ends with the CPU model's words for it. Returns whether it did.
bool unhandledexception(session &s);

// pic.cpp: the interrupt controller's ports, as POST leaves them. A timer tick due before the
// instruction at cs:ip: IRQ0 requested, and taken through its vector where the controller hands
// it to the CPU (else the run goes on there); the next one a period on. Whether the CPU should
// ask now. A HLT that waits for the next tick. The timer's rate set to a period. An EOI, the
// last IRQ's service ended, and the service's IRET.
void wirepic(session &s);
resume tick(session &s, std::uint16_t cs, std::uint16_t ip);
bool tickdue(const session &s);
resume halted(session &s, std::uint16_t cs, std::uint16_t ip);
void timerrate(session &s, std::uint32_t period);
resume endofinterrupt(session &s);
// The machine waits for the clock: its time skipped to the timer's next IRQ0.
void skiptotick(session &s);
// An interrupt request on line irq (the keyboard's IRQ1), taken as the controller hands it on.
void raiseirq(session &s, int irq);
bool inservice(const session &s, int irq);

// A service's return to the caller through the entry's IRET, with CF and ZF as the service
// returns them where it returns them: set in the FLAGS of the caller's frame.
resume iret(session &s, std::optional<bool> carry = std::nullopt, std::optional<bool> zero = std::nullopt);

// The RAM of a test bench: 1 MiB, and past it the 64 KiB less 16 bytes that a 286's or a 386's
// real mode reaches (on an 8086, RAM's first 64 KiB again).
constexpr std::uint32_t benchsize = megabyte + wrapsize;

// memory.cpp: a part claims pages from..to of the bus, or a port.
void claim(session &s, std::uint32_t from, std::uint32_t to, part what);
void claim(session &s, const portrow &port);
// The bus mapped into the emulator, and its ports hooked, once the parts have claimed theirs.
void mapbus(session &s);
// The PC: the Model 25 with the board, each part claiming its own (chipset.cpp), free memory
// as a booted PC leaves it.
void wirepc(session &s);
// timer.cpp: the timer chip's ports, 40h-43h and 61h, as POST leaves them; and the CPU's own
// pace: its instructions in a tick of 18.2 a second.
void wiretimer(session &s);
std::uint32_t pace(cpu type);
// mcga.cpp: the MCGA's DAC at ports 3C6h-3C9h and its status at 3DAh (the display's retrace,
// 70 frames a second of the machine's time); its memory at A0000h answering there, or not.
void wiremcga(session &s);
void graphicswindow(session &s, bool on);
// keyboard.cpp: the keyboard's ports 60h and 64h; whether it holds codes not yet taken; the
// next key of the input typed (its codes queued, the first in the output buffer), false where
// the run ends instead (the input ended: the machine waits for ever; or holds an escape sequence
// the board does not know); the next code into the output buffer where it is empty and IRQ1 is
// not in service; what the machine showed handed on.
void wirekeyboard(session &s);
bool keyspending(const session &s);
bool typekey(session &s);
void feedkeyboard(session &s);
void handon(session &s);
// A port's read or write as the CPU would make it, by the board's own code (the BIOS's INT 09h).
std::uint32_t portin(session &s, std::uint16_t port);
void portout(session &s, std::uint16_t port, std::uint8_t value);
// wait.cpp: the rule for a machine that waits, fed by the bus: a byte at address about to be
// stored, with SS:SP as a linear address then (stackofinstruction: the running instruction's,
// asked only where the rule needs it); something else happening (a disk, a port); a poll, and
// whether the machine now waits (where it does, the next key is typed, or the run ends).
constexpr std::uint32_t stackofinstruction = ~0U;
void notestore(session &s, std::uint32_t address, std::uint32_t stack);
void stir(session &s);
bool polled(session &s, poll kind);
// A CPU's test bench: RAM wherever the CPU reaches in real mode, nothing else (bench.cpp).
void wirebench(session &s);

} // namespace board
