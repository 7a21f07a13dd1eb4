// The machine around the CPU: its bus, on which each part claims its memory and its ports (640
// KiB of RAM, the screen's memory at B8000h, the system ROM at F0000h and its mirror at E0000h,
// the chipset's ports 22h/24h) and nothing answers elsewhere; the timer; and the board's own
// code in low memory with the services it serves there. One run's lifetime, and its loop: the
// CPU runs a stretch, says why it stopped, and the machine says where it goes on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"
#include "cpu/cpu.h"

namespace board {

constexpr std::uint32_t ramsize = 0xa0000; // 640 KiB
constexpr std::uint32_t mirrorbase = 0xe0000;
constexpr std::uint32_t rombase = 0xf0000;
constexpr std::uint32_t videobase = 0xb8000; // the MCGA's memory as its text modes map it
constexpr std::uint32_t videosize = 0x8000;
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
    std::uint64_t timeredge = 0;        // the instruction before which the timer's next IRQ0 comes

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
    void interrupted(std::uint8_t) override {}
    bool serves(std::uint32_t address) const final;
    bool serve(std::uint32_t address) final;
};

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
// A CPU's test bench: RAM wherever the CPU reaches in real mode, nothing else (bench.cpp).
void wirebench(session &s);

} // namespace board
