// Whether the machine waits for a key: the one rule, fed by the bus. A machine waits where it
// polls the keyboard (or the clock) again and again and nothing happens between the polls: no
// byte of memory stands otherwise than it stood at the poll before (but the stack's, the quiet
// ranges', the BIOS's tick count among them, and a few bytes that keep taking values they took
// before), no port but the quiet ones (the timer's, the interrupt controller's, the keyboard's,
// the display's status) was touched, no disk was read or written. A read that
// waits until a key comes waits at once. A machine that waits gets the next key of the input;
// with none left, the run ends there. One that waits for the clock has its time skipped.
#include <algorithm>
#include <unordered_set>

#include "machine/machine.h"

namespace board {

namespace {

constexpr std::uint32_t quietpolls = 16;     // polls in a row, nothing happening between them
constexpr std::uint32_t clockticks = 91;     // where the clock is read between them: 5 s of its time
constexpr std::size_t changes = 4096;        // bytes kept between two polls, past which the machine is busy
constexpr std::size_t turningbytes = 8;      // bytes a quiet stretch may keep changing,
constexpr std::size_t turningvalues = 4096;  // and the values they may go through
constexpr std::uint32_t stackbelow = 64, stackabove = 256; // a store this near SS:SP is the stack's

bool nearstack(session &s, std::uint32_t address, std::uint32_t stack)
{
    const std::uint32_t top = s.physical(stack == stackofinstruction ? instructionstack(s) : stack);
    return address + stackbelow >= top && address < top + stackabove;
}

bool inquiet(const waitrule &w, std::uint32_t address)
{
    return std::any_of(w.quiet.begin(), w.quiet.end(), [&](const auto &r) { return address >= r.first && address < r.second; });
}

// Whether something new happened since the last poll: a byte that stands otherwise than it
// stood then, at a value it did not take before in the quiet stretch, or at one of more than a
// few addresses (a loop that waits keeps a countdown, or saves its stack pointer: the same
// bytes take the same values again and again; work moves on), or something stirred. The bytes
// kept let go.
bool happened(session &s)
{
    waitrule &w = s.waiting;
    bool fresh = false;
    for (const auto &[address, byte] : w.was) {
        w.marked[address >> 3] &= static_cast<std::uint8_t>(~(1u << (address & 7)));
        const std::uint8_t now = s.map.bytes[address];
        if (now == byte)
            continue;
        fresh = w.turning.insert(address << 8 | now).second || fresh;
        if (std::find(w.turners.begin(), w.turners.end(), address) == w.turners.end())
            w.turners.push_back(address);
    }
    w.was.clear();
    const bool busy = w.stirred || w.turners.size() > turningbytes || w.turning.size() > turningvalues;
    if (busy) {
        w.turning.clear();
        w.turners.clear();
    }
    w.stirred = false;
    return fresh || busy;
}

} // namespace

void notestore(session &s, std::uint32_t address, std::uint32_t stack)
{
    waitrule &w = s.waiting;
    if (!w.on || w.stirred || address >= s.map.bytes.size() || (w.marked[address >> 3] >> (address & 7) & 1))
        return;
    if (inquiet(w, address) || nearstack(s, address, stack))
        return;
    if (w.was.size() == changes) {
        w.stirred = true;
        return;
    }
    w.marked[address >> 3] |= static_cast<std::uint8_t>(1u << (address & 7));
    w.was.emplace_back(address, s.map.bytes[address]);
}

void stir(session &s)
{
    s.waiting.stirred = true;
}

bool polled(session &s, poll kind)
{
    waitrule &w = s.waiting;
    if (!w.on)
        return false;
    const auto restart = [&] {
        w.polls = 0;
        w.keyboard = w.clock = w.ticking = false;
        w.since = machinetime(s);
    };
    if (happened(s))
        restart();
    ++w.polls;
    // The clock watched: polled since the keyboard's last poll.
    if (kind == poll::clock) {
        w.clock = w.ticking = true;
    } else {
        w.clock = w.ticking;
        w.ticking = false;
        w.keyboard = true;
    }
    if (kind != poll::blocking && w.polls < quietpolls)
        return false;
    // A machine that watches the clock waits for it: its time skipped to the next tick, for up
    // to 5 s where it polls the keyboard too (a boot menu's countdown, which a key would cut
    // short), for as long as it waits where it polls nothing else.
    const bool fortime = kind != poll::blocking && w.clock &&
                         (!w.keyboard || machinetime(s) - w.since < std::uint64_t{clockticks} * std::max<std::uint32_t>(s.period, 1));
    w.polls = 0;
    if (fortime) {
        skiptotick(s);
        return false;
    }
    restart();
    if (!keyspending(s)) {
        typekey(s);
    } else if (kind == poll::blocking && s.result.instructions == w.blockedat) {
        s.record.waited = true; // a key the machine cannot take: nothing ran since it last asked
        stop(s, ending::exited, "", 0);
    }
    if (kind == poll::blocking)
        w.blockedat = s.result.instructions;
    return true;
}

} // namespace board
