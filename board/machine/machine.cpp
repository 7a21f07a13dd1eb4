// Bringing the machine up for a run, and the run's lifetime; the board's own code in low memory;
// the loop that answers why the CPU stopped; the timer's tick.
#include "machine/machine.h"

#include <algorithm>
#include <string_view>

#include "format.h"

namespace board {

session::session(machine &m, run &r, const setup &config) : processor(m.type, r), hardware(m), record(r), options(config)
{
    memory = this;
    counters = config.counters != nullptr ? config.counters : &local;
    period = config.ticks;
    nexttick = period != 0 ? period : notick;
    limit = config.limit;
    boardfrom = stubbase;
    boardto = stubbase + stubsize;
}

bool session::serves(std::uint32_t address) const
{
    for (const service &e : services)
        if (e.handler != nullptr && e.linear() == address)
            return true;
    return false;
}

namespace {

// The board's own code in low memory, each row's bytes at its place, and the vector table:
// each vector at the row that claims it, every other at the row that claims the rest.
void stubs(session &s)
{
    std::uint32_t vectors[256] = {};
    for (const service &e : s.services) {
        if (e.linear() < rombase) // the ROM's rows are in the ROM already
            s.write(e.linear(), e.code.data(), static_cast<std::uint32_t>(e.code.size()));
        if (e.vector == othervectors)
            std::fill(std::begin(vectors), std::end(vectors), vectorat(e.seg, e.off));
    }
    for (const service &e : s.services)
        if (e.vector >= 0 && e.vector < othervectors)
            vectors[e.vector] = vectorat(e.seg, e.off);
    s.write(0, vectors, sizeof vectors);
}

// The rows that lie in the ROM become its bytes, before the ROM and its mirror are mapped.
void intorom(session &s)
{
    for (const service &e : s.services)
        if (e.linear() >= rombase)
            std::copy(e.code.begin(), e.code.end(), s.hardware.rom.begin() + (e.linear() - rombase));
}


// Why the CPU stopped, answered: where the run goes on.
resume answer(session &s, const stopreason &stopped)
{
    switch (stopped.reason) {
    case why::ended:
        return over;
    case why::jump:
        return {true, stopped.seg, stopped.off};
    case why::tick:
        return tick(s, stopped.seg, stopped.off);
    case why::halt:
        return halted(s, stopped.seg, stopped.off);
    case why::limit:
        stop(s, ending::limit, "stopped after " + counted(s.limit, "instruction"));
        return over;
    case why::reset:
        stop(s, ending::crashed, "the program restarted the machine: its code reached FFFF:0000, where a reset starts the CPU");
        return over;
    }
    return over;
}

} // namespace

bool session::serve(std::uint32_t address)
{
    resume next = over;
    for (const service &e : services)
        if (e.handler != nullptr && e.linear() == address) {
            next = e.handler(*this);
            break;
        }
    if (next.back)
        return true;
    if (next.on)
        jump(*this, next.seg, next.off);
    else
        stop(*this, ending::crashed, "crash: the board's entry at " + where(*this) + " ended the run without a reason");
    return false;
}

bool unhandledexception(session &s)
{
    if (s.cpu.exception.empty())
        return false;
    stop(s, ending::crashed, s.cpu.exception);
    return true;
}


poweredon::poweredon(session &s, std::span<const service> services, wiring wire) : s(s)
{
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc) != UC_ERR_OK) {
        s.uc = nullptr;
        s.result.how = ending::failed;
        s.result.message = "cannot start the CPU emulator";
        return;
    }
    s.services = services;
    s.counters->engine = s.uc;
    s.counters->type = s.type;
    intorom(s);
    startcpu(s);
    wire(s);
    stubs(s);
}

poweredon::~poweredon()
{
    if (s.uc != nullptr)
        uc_close(s.uc);
    s.uc = nullptr;
    s.counters->engine = nullptr;
}

resume iret(session &s, std::optional<bool> carry, std::optional<bool> zero)
{
    if (!carry && !zero)
        return {true, 0, 0, true};
    // FLAGS, the frame's third word: SP wraps within its segment; where nothing keeps a byte
    // there, it is not changed.
    const std::uint16_t ss = reg16(s.uc, UC_X86_REG_SS);
    const auto off = static_cast<std::uint16_t>(reg16(s.uc, UC_X86_REG_SP) + 4);
    std::uint32_t at = 0;
    std::uint8_t low = stackbyte(s, ss, off, at);
    if (carry)
        low = static_cast<std::uint8_t>(*carry ? low | flagcf : low & ~flagcf);
    if (zero)
        low = static_cast<std::uint8_t>(*zero ? low | flagzf : low & ~flagzf);
    if (!s.keeps(at))
        s.write(at, &low, 1);
    return {true, 0, 0, true};
}

uc_err runfrom(session &s, std::uint16_t seg, std::uint16_t off, std::uint64_t until)
{
    stopreason stopped;
    for (bool first = true;; first = false) {
        if (!first)
            restarting(s); // the run goes on elsewhere, translated anew from there
        stopped = runcpu(s, seg, off, until);
        if (s.stopped)
            break;
        const resume next = answer(s, stopped);
        if (!next.on)
            break;
        seg = next.seg;
        off = next.off;
    }
    endcpu(s, stopped);
    // With no address to stop at, the engine returns only where the run ends, or of its own.
    if (until == 0 && !s.stopped)
        stop(s, ending::crashed, std::string("crash: ") + (stopped.err != UC_ERR_OK ? uc_strerror(stopped.err) : "the engine returned") +
                                     " after the instruction at " + where(s));
    return stopped.err;
}

} // namespace board
