// The timer's tick (INT 08h) and the time of day (INT 1Ah): the tick count at 0040:006Ch, midnight
// noted at 0040:0070h. The Model 25 has no clock of its own.
#include "bios/bios.h"

namespace board {

namespace {

constexpr std::uint32_t midnight = 0x1800b0; // ticks in a day

// INT 08h: the tick counted; then INT 1Ch and the IRET, which are code behind the entry.
void timer(call &c)
{
    counttick(c.data);
    c.instead = resume{true, biossegment, static_cast<std::uint16_t>(rom::int08 + 1)};
}

void readcount(call &c)
{
    c.r.cx = static_cast<std::uint16_t>(c.data.ticks >> 16);
    c.r.dx = static_cast<std::uint16_t>(c.data.ticks);
    c.r.setal(c.data.midnight);
    c.data.midnight = 0;
}

void setcount(call &c)
{
    c.data.ticks = std::uint32_t{c.r.cx} << 16 | c.r.dx;
    c.data.midnight = 0;
}

// The real-time clock's functions: there is none, CF set.
void noclock(call &c)
{
    c.carry = true;
}

// The time of day's entry enables interrupts first (sti), as the BIOS's does.
const function functions[] = {
    {0x08, nofunction, "the timer's tick", timer},
    {0x1a, 0x00, "read the tick count", readcount, true},
    {0x1a, 0x01, "set the tick count", setcount, true},
    {0x1a, 0x02, "read the clock's time", noclock, true},
    {0x1a, 0x03, "set the clock's time", noclock, true},
    {0x1a, 0x04, "read the clock's date", noclock, true},
    {0x1a, 0x05, "set the clock's date", noclock, true},
};

} // namespace

std::span<const function> clockfunctions()
{
    return functions;
}

void counttick(dataarea &data)
{
    if (++data.ticks >= midnight) {
        data.ticks = 0;
        data.midnight = 1;
    }
}

} // namespace board
