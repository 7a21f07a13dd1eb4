// The bus: the parts claim their pages and ports, and where none does nothing answers (a read
// gives FFh, a write goes nowhere, both counted), as QEMU's unassigned space reads all ones. The
// verdict on every byte stored, and the one path of every byte the board writes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"

namespace board {

namespace {

// An access to a traced port goes into the trace, up to its cap; one to any other port is
// counted for it, and one to a port no part answers (reads give all ones, writes go nowhere)
// counted besides.
void traced(session &s, const portrow *p, const portaccess &a)
{
    if (p == nullptr || !p->traced)
        ++s.result.portuse[a.port][a.out ? 1 : 0];
    else if (s.result.trace.size() < tracecap)
        s.result.trace.push_back(a);
    else
        ++s.result.untraced;
}

const portrow *portat(const session &s, std::uint32_t port)
{
    for (const portrow &p : s.map.ports)
        if (p.port == port)
            return &p;
    return nullptr;
}

// A port's access: answered by its part (a port no part answers counted), traced or counted,
// and, but on a quiet port, something happening.
std::uint32_t in(session &s, std::uint32_t port, int size)
{
    const portrow *p = portat(s, port);
    const std::uint32_t value = p != nullptr && p->in != nullptr ? p->in(s, size) : allones(size);
    if (p == nullptr)
        ++s.result.otherports;
    if (p == nullptr || !p->quiet)
        stir(s);
    traced(s, p, {false, static_cast<std::uint16_t>(port), value, size});
    return value;
}

void out(session &s, std::uint32_t port, int size, std::uint32_t value)
{
    const portrow *p = portat(s, port);
    if (p == nullptr)
        ++s.result.otherports;
    if (p == nullptr || !p->quiet)
        stir(s);
    traced(s, p, {true, static_cast<std::uint16_t>(port), value, size});
    if (p != nullptr && p->out != nullptr)
        p->out(s, size, value);
}

std::uint32_t onin(uc_engine *, std::uint32_t port, int size, void *user)
{
    return in(*static_cast<session *>(user), port, size);
}

void onout(uc_engine *, std::uint32_t port, int size, std::uint32_t value, void *user)
{
    out(*static_cast<session *>(user), port, size, value);
}

// Past what the bus maps at power-on (a 386 in protected mode reaches 4 GiB): each page is
// the page its address lines carry it to, mapped as the emulator first reaches it.
bool onunmapped(uc_engine *uc, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *user)
{
    auto &s = *static_cast<session *>(user);
    const std::uint64_t last = std::min<std::uint64_t>(address + static_cast<std::uint64_t>(std::max(size, 1)) - 1, 0xffffffffULL);
    for (std::uint64_t page = address & ~std::uint64_t{pagesize - 1}; page <= last; page += pagesize) {
        const std::uint32_t to = s.physical(static_cast<std::uint32_t>(page));
        if (to + pagesize <= s.map.bytes.size())
            uc_mem_map_ptr(uc, page, pagesize, UC_PROT_ALL, s.map.bytes.data() + to);
        else
            uc_mem_map(uc, page, pagesize, UC_PROT_ALL); // a test bench's RAM
    }
    return true;
}

part partat(const session &s, std::uint32_t address)
{
    const std::uint32_t page = s.physical(address) / pagesize;
    return page < s.map.pages.size() ? s.map.pages[page] : part::ram;
}

} // namespace

std::uint32_t portin(session &s, std::uint16_t port)
{
    return in(s, port, 1);
}

void portout(session &s, std::uint16_t port, std::uint8_t value)
{
    out(s, port, 1, value);
}

void claim(session &s, std::uint32_t from, std::uint32_t to, part what)
{
    for (std::uint32_t page = from / pagesize; page < to / pagesize && page < s.map.pages.size(); ++page)
        s.map.pages[page] = what;
}

void claim(session &s, const portrow &port)
{
    s.map.ports.push_back(port);
}

void mapbus(session &s)
{
    busmap &m = s.map;
    for (std::size_t page = 0; page < m.pages.size(); ++page)
        if (m.pages[page] == part::open)
            std::fill_n(m.bytes.begin() + static_cast<std::ptrdiff_t>(page * pagesize), pagesize, 0xff);
    uc_mem_map_ptr(s.uc, 0, m.bytes.size(), UC_PROT_ALL, m.bytes.data());
    if (s.physical(megabyte) == 0) // the 64 KiB less 16 bytes real mode reaches past 1 MiB
        uc_mem_map_ptr(s.uc, megabyte, wrapsize, UC_PROT_ALL, m.bytes.data());
    uc_hook in, out, unmapped;
    uc_hook_add(s.uc, &in, UC_HOOK_INSN, reinterpret_cast<void *>(onin), &s, 1, 0, UC_X86_INS_IN);
    uc_hook_add(s.uc, &out, UC_HOOK_INSN, reinterpret_cast<void *>(onout), &s, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(s.uc, &unmapped, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(onunmapped), &s, 1, 0);
}

std::uint32_t session::physical(std::uint32_t address) const
{
    return address & map.lines;
}

bool session::answers(std::uint32_t address) const
{
    const part p = partat(*this, address);
    return p == part::ram || p == part::rom || (p == part::mirror && mirrored(hardware));
}

void session::peek(std::uint32_t address, void *to, std::uint32_t count) const
{
    // The bus's bytes are the emulator's memory itself, but for a test bench's past its map.
    if (address + count <= map.bytes.size())
        std::copy_n(map.bytes.begin() + address, count, static_cast<std::uint8_t *>(to));
    else
        uc_mem_read(uc, address, to, count);
}

void session::reading(std::uint32_t address, std::uint32_t size)
{
    if (waiting.on && address < waiting.clockto && address + size > waiting.clockfrom)
        polled(*this, poll::clock);
}

void session::openread()
{
    ++result.openreads;
}

std::optional<std::uint8_t> session::keeps(std::uint32_t address) const
{
    const std::uint32_t at = physical(address);
    switch (partat(*this, at)) {
    case part::ram:
        return std::nullopt;
    case part::rom:
        return hardware.rom[at - rombase];
    case part::mirror:
        return mirrored(hardware) ? hardware.rom[at - mirrorbase] : 0xff;
    case part::open:
        break;
    }
    return 0xff;
}

landing session::store(std::uint32_t address, const storer &by)
{
    if (watching != nullptr)
        if (landing l = watching->look(physical(address), by); l.what != landing::memory)
            return l;
    switch (partat(*this, address)) {
    case part::ram:
        notestore(*this, physical(address), by.push ? (std::uint32_t{by.ss} << 4) + by.sp : stackofinstruction);
        return {};
    case part::rom: // the ROM and its mirror keep their bytes
        return {landing::rom, ""};
    case part::mirror:
        return {mirrored(hardware) ? landing::rom : landing::unanswered, ""};
    case part::open:
        break;
    }
    return {landing::open, ""};
}

void session::pushing(const storer &by)
{
    if (watching != nullptr)
        watching->lookpush(by);
}

void session::write(std::uint32_t address, const void *data, std::uint32_t size)
{
    // The bus's bytes are the emulator's memory itself (mapped from them), which keeps its
    // translations of code whatever is written there, as uc_mem_write does: the board drops
    // them itself. Only the bytes that change: a fix-up that leaves a byte as the emulator
    // wrote it, or a push of the word that stood there, leaves its translation standing.
    const auto *now = static_cast<const std::uint8_t *>(data);
    const bool mapped = address + size <= map.bytes.size();
    std::uint8_t small[64];
    std::vector<std::uint8_t> large;
    std::uint8_t *was = mapped ? map.bytes.data() + address : small;
    if (!mapped) { // past the bus's bytes: a test bench's RAM beyond its map
        if (size > sizeof small) {
            large.resize(size);
            was = large.data();
        }
        uc_mem_read(uc, address, was, size);
        uc_mem_write(uc, address, data, size);
    }
    std::uint32_t stack = ~0U; // SS:SP, read at the first byte that changes
    for (std::uint32_t i = 0; i < size;) {
        if (was[i] == now[i]) {
            ++i;
            continue;
        }
        std::uint32_t end = i + 1;
        while (end < size && was[end] != now[end])
            ++end;
        if (stack == ~0U)
            stack = (std::uint32_t{reg16(uc, UC_X86_REG_SS)} << 4) + reg16(uc, UC_X86_REG_SP);
        for (std::uint32_t b = i; b < end && mapped; ++b)
            notestore(*this, address + b, stack);
        if (mapped)
            std::copy(now + i, now + end, was + i);
        droptranslations(*this, address + i, address + end);
        i = end;
    }
}

} // namespace board
