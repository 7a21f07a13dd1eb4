// The MCGA's ports as programs touch them directly: the DAC's pixel mask (3C6h), its read and write
// indexes (3C7h, 3C8h) and data (3C9h: red, green, blue in turn, 6 bits each, the index moving on
// after blue), as IBM documents the MCGA's and the VGA's DAC; and the status register at 3DAh,
// whose bit 3 is the vertical retrace and bit 0 the display disabled, 70 frames a second. Its
// 64 KiB at A0000h answer in the modes that use them (11h and 13h) and nowhere else, as the
// MCGA's text modes leave that space unmapped.
#include "machine/machine.h"

namespace board {

namespace {

constexpr std::uint64_t frameclocks = 1193182 / 70; // the timer's clocks a frame
constexpr std::uint64_t retraceclocks = frameclocks / 20;

std::uint32_t inmask(session &s, int size)
{
    return size == 1 ? s.dac.mask : allones(size);
}

void outmask(session &s, int size, std::uint32_t value)
{
    if (size == 1)
        s.dac.mask = static_cast<std::uint8_t>(value);
}

// 3C7h read: whether the DAC was last set to read (03h) or to write (00h).
std::uint32_t instate(session &s, int size)
{
    return size == 1 ? (s.dac.reading ? 0x03 : 0x00) : allones(size);
}

// 3C7h and 3C8h: the index the next reads (or writes) of 3C9h start at, from red.
template <bool reading>
void outindex(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    (reading ? s.dac.readat : s.dac.writeat) = static_cast<std::uint8_t>(value);
    s.dac.component = 0;
    s.dac.reading = reading;
}

std::uint32_t inwriteindex(session &s, int size)
{
    return size == 1 ? s.dac.writeat : allones(size);
}

std::uint32_t indata(session &s, int size)
{
    if (size != 1)
        return allones(size);
    dacstate &d = s.dac;
    const std::uint8_t v = d.colours[d.readat][d.component];
    if (++d.component == 3) {
        d.component = 0;
        ++d.readat;
    }
    return v;
}

void outdata(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    dacstate &d = s.dac;
    d.colours[d.writeat][d.component] = static_cast<std::uint8_t>(value & 0x3f);
    if (++d.component == 3) {
        d.component = 0;
        ++d.writeat;
    }
}

// The display's status, from the timer's clock: a poll of the clock, to the rule for a machine
// that waits.
std::uint32_t instatus(session &s, int size)
{
    polled(s, poll::clock);
    const std::uint64_t clocks = machinetime(s) * 65536 / s.timer.tickinstructions;
    const bool retrace = clocks % frameclocks < retraceclocks;
    return size == 1 ? (retrace ? 0x09 : 0x00) | (clocks % 64 < 16 ? 0x01 : 0x00) : allones(size);
}

} // namespace

void wiremcga(session &s)
{
    s.dac = dacstate{};
    claim(s, {0x3c6, inmask, outmask, false, true});
    claim(s, {0x3c7, instate, outindex<true>, false, true});
    claim(s, {0x3c8, inwriteindex, outindex<false>, false, true});
    claim(s, {0x3c9, indata, outdata});
    claim(s, {0x3da, instatus, nullptr, false, true});
}

void graphicswindow(session &s, bool on)
{
    dacstate &d = s.dac;
    if (on == d.window)
        return;
    d.window = on;
    if (!on)
        s.peek(graphicsbase, d.memory.data(), graphicssize);
    claim(s, graphicsbase, graphicsbase + graphicssize, on ? part::ram : part::open);
    if (on) {
        s.write(graphicsbase, d.memory.data(), graphicssize);
    } else {
        const std::vector<std::uint8_t> open(graphicssize, 0xff);
        s.write(graphicsbase, open.data(), graphicssize);
    }
}

} // namespace board
