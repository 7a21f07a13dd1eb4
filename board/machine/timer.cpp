// The timer: an 8254 (the 8253's successor, with its read-back command) at ports 40h-43h, clocked
// at 1.193182 MHz, and port 61h's timer-2 gate, speaker bit, refresh toggle and timer-2 output.
// Its clock runs with the CPU's instructions: 65,536 of its clocks a tick of the run's pace, so
// that counter 0 as POST leaves it (mode 3, a count of 65,536) wraps once a tick. Counter 0
// programmed in mode 2 or 3 sets the ticks' rate. Modes 0, 2 and 3 count as the data sheet has
// them; 1, 4 and 5 count down as mode 0 does.
#include <algorithm>

#include "machine/machine.h"

namespace board {

namespace {

constexpr std::uint32_t fullcount = 0x10000; // a count of 0 is 65,536
constexpr std::uint32_t refreshclocks = 18;  // port 61h bit 4 toggles every 15 us

// The timer's clocks since power-on, at the machine's time.
std::uint64_t clocks(const session &s)
{
    return machinetime(s) * fullcount / s.timer.tickinstructions;
}

std::uint32_t period(const pitcounter &c)
{
    return c.count == 0 ? fullcount : c.count;
}

// A counter's count and output at clock t.
void state(const pitcounter &c, std::uint64_t t, std::uint32_t &count, bool &out)
{
    const std::uint64_t e = c.gated ? c.frozen : t - c.loaded;
    const std::uint32_t n = period(c);
    if (!c.counting) {
        count = c.count;
        out = c.mode != 0;
        return;
    }
    if (c.mode == 2) {
        const std::uint32_t phase = static_cast<std::uint32_t>(e % n);
        count = n - phase;
        out = count != 1;
    } else if (c.mode == 3) {
        const std::uint32_t high = (n + 1) / 2, phase = static_cast<std::uint32_t>(e % n);
        out = phase < high;
        count = n - 2 * (out ? phase : phase - high);
    } else {
        count = static_cast<std::uint32_t>((n - e % fullcount) % fullcount);
        out = e >= n;
    }
    count &= 0xffff;
}

// Counter 0 in mode 2 or 3 ticks once a period: the machine's ticks at that rate from now on.
void setrate(session &s, const pitcounter &c)
{
    if (&c != &s.timer.counters[0] || (c.mode != 2 && c.mode != 3) || s.period == 0)
        return;
    timerrate(s, static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t{period(c)} * s.timer.tickinstructions / fullcount)));
}

std::uint8_t readcounter(session &s, pitcounter &c)
{
    if (c.statuslatched) {
        c.statuslatched = false;
        return c.status;
    }
    std::uint32_t count = 0;
    bool out = false;
    state(c, clocks(s), count, out);
    if (c.latched) // a latched count is read first, byte by byte as its access says
        count = c.latch;
    std::uint8_t b = 0;
    if (c.access == 1)
        b = static_cast<std::uint8_t>(count);
    else if (c.access == 2)
        b = static_cast<std::uint8_t>(count >> 8);
    else
        b = static_cast<std::uint8_t>(c.readhigh ? count >> 8 : count);
    if (c.access == 3)
        c.readhigh = !c.readhigh;
    if (c.latched && (c.access != 3 || !c.readhigh))
        c.latched = false;
    return b;
}

void writecounter(session &s, pitcounter &c, std::uint8_t v)
{
    if (c.access == 1)
        c.count = v;
    else if (c.access == 2)
        c.count = static_cast<std::uint16_t>(v << 8);
    else if (!c.writehigh)
        c.count = static_cast<std::uint16_t>((c.count & 0xff00) | v);
    else
        c.count = static_cast<std::uint16_t>((c.count & 0x00ff) | v << 8);
    if (c.access == 3) {
        c.writehigh = !c.writehigh;
        if (c.writehigh) // the low byte alone does not start the count
            return;
    }
    c.counting = true;
    c.loaded = clocks(s);
    c.frozen = 0;
    setrate(s, c);
}

// A read of a counter or of port 61h is a poll of the clock, to the rule for a machine that waits.
std::uint32_t incounter(session &s, int size, int n)
{
    polled(s, poll::clock);
    return size == 1 ? readcounter(s, s.timer.counters[n]) : allones(size);
}

template <int n>
std::uint32_t incounter(session &s, int size)
{
    return incounter(s, size, n);
}

template <int n>
void outcounter(session &s, int size, std::uint32_t value)
{
    if (size == 1)
        writecounter(s, s.timer.counters[n], static_cast<std::uint8_t>(value));
}

// The control word: a counter's access and mode, a latch of its count, or the 8254's read-back.
void outcontrol(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    const auto v = static_cast<std::uint8_t>(value);
    const int select = v >> 6, access = (v >> 4) & 3;
    const std::uint64_t now = clocks(s);
    if (select == 3) { // read-back: bit 5 clear latches the counts, bit 4 clear the status
        for (int n = 0; n < 3; ++n) {
            pitcounter &c = s.timer.counters[n];
            if (!(v & (2 << n)))
                continue;
            std::uint32_t count = 0;
            bool out = false;
            state(c, now, count, out);
            if (!(v & 0x20) && !c.latched) {
                c.latch = static_cast<std::uint16_t>(count);
                c.latched = true;
                c.readhigh = false;
            }
            if (!(v & 0x10) && !c.statuslatched) {
                c.status = static_cast<std::uint8_t>((out ? 0x80 : 0) | (c.counting ? 0 : 0x40) | c.access << 4 | c.mode << 1 | c.bcd);
                c.statuslatched = true;
            }
        }
        return;
    }
    pitcounter &c = s.timer.counters[select];
    if (access == 0) { // latch the count
        if (!c.latched) {
            std::uint32_t count = 0;
            bool out = false;
            state(c, now, count, out);
            c.latch = static_cast<std::uint16_t>(count);
            c.latched = true;
            c.readhigh = false;
        }
        return;
    }
    const int mode = (v >> 1) & 7;
    c.access = static_cast<std::uint8_t>(access);
    c.mode = static_cast<std::uint8_t>(mode > 5 ? mode & 3 : mode); // 6 and 7 are 2 and 3
    c.bcd = v & 1;
    c.counting = false;
    c.latched = c.statuslatched = false;
    c.readhigh = c.writehigh = false;
}

// Port 61h: bit 0 gates counter 2, bit 1 drives the speaker with it; bit 4 toggles with the
// memory's refresh, bit 5 is counter 2's output.
std::uint32_t insystem(session &s, int size)
{
    polled(s, poll::clock);
    if (size != 1)
        return allones(size);
    const std::uint64_t now = clocks(s);
    std::uint32_t count = 0;
    bool out = false;
    state(s.timer.counters[2], now, count, out);
    const bool refresh = (now / refreshclocks) & 1;
    return (s.timer.portb & 0x0f) | (refresh ? 0x10 : 0) | (out ? 0x20 : 0);
}

void outsystem(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    pitcounter &c = s.timer.counters[2];
    const bool gate = value & 1, was = s.timer.portb & 1;
    s.timer.portb = static_cast<std::uint8_t>(value);
    const std::uint64_t now = clocks(s);
    if (was && !gate) { // counting stops where it stands
        c.frozen = now - c.loaded;
        c.gated = true;
    } else if (!was && gate && c.gated) { // modes 2 and 3 start again from the count; 0 goes on
        c.gated = false;
        c.loaded = c.mode == 2 || c.mode == 3 ? now : now - c.frozen;
    }
}

} // namespace

void wiretimer(session &s)
{
    s.timer.tickinstructions = s.period != 0 ? s.period : pace(s.type);
    // As POST leaves it: counter 0 in mode 3 with a count of 65,536, counter 2 gated off.
    pitcounter &c0 = s.timer.counters[0];
    c0.access = 3;
    c0.mode = 3;
    c0.counting = true;
    s.timer.counters[2].gated = true;
    s.timer.counters[2].access = 3;
    s.timer.counters[2].mode = 3;
    claim(s, {0x40, incounter<0>, outcounter<0>, false, true});
    claim(s, {0x41, incounter<1>, outcounter<1>, false, true});
    claim(s, {0x42, incounter<2>, outcounter<2>, false, true});
    claim(s, {0x43, nullptr, outcontrol, false, true});
    claim(s, {0x61, insystem, outsystem, false, true});
}

// Instructions a tick at the machine's own pace, 18.2 ticks a second: a 386SLC at 16 MHz runs
// some 4 million instructions a second, the Model 25's own 8086 at 8 MHz some 0.8 million, a
// 286 at 10 MHz some 2 million.
std::uint32_t pace(cpu type)
{
    return type == cpu::i8086 ? 44'000 : type == cpu::i286 ? 110'000 : 220'000;
}

} // namespace board
