// The interrupt controller: the Model 25's one 8259A at ports 20h and 21h, its ICWs and OCWs,
// mask, request and in-service registers, as its data sheet has them. The timer's counter 0
// raises IRQ0 once a tick, the keyboard IRQ1 for each code; the controller hands the highest
// request (IRQ0 the highest) to the CPU, through the vector its ICW2 names, when the CPU's IF is
// set, the level is not masked and no level as high is in service; an EOI ends a service.
#include <algorithm>

#include "machine/machine.h"
#include "format.h"

namespace board {

namespace {

// IRQ0's edges up to now: its request bit set, and the next a period on (edges while it is set
// are one request).
void raise(session &s)
{
    if (s.period == 0 || machinetime(s) < s.timeredge)
        return;
    s.pic.irr |= 1;
    s.timeredge = machinetime(s) + s.period;
}

// The level the controller hands the CPU now: the highest requested and not masked, where no
// level as high is in service; -1 none.
int pending(const picstate &p)
{
    if (p.init != 0)
        return -1;
    for (int level = 0; level < 8; ++level) {
        if (p.isr & (1 << level))
            return -1;
        if (p.irr & ~p.imr & (1 << level))
            return level;
    }
    return -1;
}

// Where a request may now be taken: the CPU asks at its next instruction, else at the next edge.
void rearm(session &s)
{
    s.nexttick = pending(s.pic) >= 0 ? s.result.instructions : s.period != 0 ? s.timeredge - s.skipped : notick;
}

// An EOI: the service of a level ended (non-specific: the highest in service), and the keyboard's
// next code let in.
void endservice(session &s, int level = -1)
{
    picstate &p = s.pic;
    p.isr = static_cast<std::uint8_t>(level < 0 ? p.isr & (p.isr - 1) : p.isr & ~(1 << level));
    feedkeyboard(s);
}

std::uint32_t readcommand(session &s, int size)
{
    raise(s);
    return size == 1 ? (s.pic.readisr ? s.pic.isr : s.pic.irr) : allones(size);
}

void writecommand(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    picstate &p = s.pic;
    const auto v = static_cast<std::uint8_t>(value);
    if (v & 0x10) { // ICW1: the mask and the service cleared, reading the requests; ICW2 next
        p.imr = 0;
        p.isr = 0;
        p.readisr = false;
        p.single = v & 0x02;
        p.icw4 = v & 0x01;
        p.autoeoi = false;
        p.init = 2;
    } else if (v & 0x08) { // OCW3: which register a read of 20h gives
        if (v & 0x02)
            p.readisr = v & 0x01;
    } else if ((v & 0x20) != 0) { // OCW2's EOI: specific (its level), or the highest in service
        endservice(s, v & 0x40 ? v & 7 : -1);
    }
    rearm(s);
}

std::uint32_t readmask(session &s, int size)
{
    return size == 1 ? s.pic.imr : allones(size);
}

void writemask(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    picstate &p = s.pic;
    const auto v = static_cast<std::uint8_t>(value);
    if (p.init == 2) { // ICW2: the vectors' base; then ICW3 for a cascade, ICW4 where asked
        p.base = v & 0xf8;
        p.init = !p.single ? 3 : p.icw4 ? 4 : 0;
    } else if (p.init == 3) {
        p.init = p.icw4 ? 4 : 0;
    } else if (p.init == 4) {
        p.autoeoi = v & 0x02;
        p.init = 0;
    } else { // OCW1: the mask
        p.imr = v;
    }
    rearm(s);
}

} // namespace

void wirepic(session &s)
{
    // As POST leaves it: vectors from 08h, IRQ0, 1 and 6 (the timer, the keyboard, the floppies)
    // unmasked.
    s.pic = picstate{};
    s.pic.imr = 0xbc;
    s.timeredge = s.period != 0 ? s.period : 0;
    claim(s, {0x20, readcommand, writecommand, false, true});
    claim(s, {0x21, readmask, writemask, false, true});
}

bool tickdue(const session &s)
{
    return s.result.instructions >= s.nexttick;
}

resume tick(session &s, std::uint16_t cs, std::uint16_t ip)
{
    raise(s);
    const int level = pending(s.pic);
    if (level < 0) {
        rearm(s);
        return {true, cs, ip};
    }
    picstate &p = s.pic;
    p.irr &= static_cast<std::uint8_t>(~(1 << level));
    if (!p.autoeoi)
        p.isr |= static_cast<std::uint8_t>(1 << level);
    rearm(s);
    const std::uint32_t handler = vectorof(s, static_cast<std::uint8_t>(p.base + level));
    if (!enterinterrupt(s, cs, ip, [&] { return (level == 0 ? "a timer tick at " : "IRQ" + std::to_string(level) + " at ") + farhex(cs, ip); }))
        return over;
    return {true, static_cast<std::uint16_t>(handler >> 16), static_cast<std::uint16_t>(handler)};
}

resume halted(session &s, std::uint16_t cs, std::uint16_t ip)
{
    s.timeredge = std::min(s.timeredge, machinetime(s)); // the next edge comes while it waits
    raise(s);
    if (pending(s.pic) < 0 && !(s.pic.imr & 0x02)) // a key, where one may come, wakes it
        polled(s, poll::blocking);
    if (s.stopped)
        return over;
    if (pending(s.pic) < 0) {
        stop(s, ending::crashed, "crash: HLT before " + farhex(cs, ip) +
                                     ": the timer's IRQ0 is masked or in service, and nothing else wakes the CPU");
        return over;
    }
    return tick(s, cs, ip);
}

void skiptotick(session &s)
{
    if (s.period == 0 || s.timeredge <= machinetime(s))
        return;
    s.skipped += s.timeredge - machinetime(s);
    raise(s);
    rearm(s);
}

void raiseirq(session &s, int irq)
{
    s.pic.irr |= static_cast<std::uint8_t>(1 << irq);
    rearm(s);
}

bool inservice(const session &s, int irq)
{
    return s.pic.isr & (1 << irq);
}

void timerrate(session &s, std::uint32_t period)
{
    s.period = period;
    s.timeredge = machinetime(s) + period;
    rearm(s);
}

resume endofinterrupt(session &s)
{
    endservice(s);
    rearm(s);
    return iret(s);
}

} // namespace board
