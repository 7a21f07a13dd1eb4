// The board's memory and chipset: 640 KiB of RAM, the system ROM at F0000h and its mirror at
// E0000h, which bit 6 of register 11h (index port 22h, data port 24h) switches off.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "machine/machine.h"

namespace board {

namespace {

// E000-EFFF shows the ROM while the mirror is on; once it is off nothing answers there.
void showmirror(session &s)
{
    static const std::vector<std::uint8_t> open(romsize, 0xff);
    s.write(mirrorbase, mirrored(s.hardware) ? s.hardware.rom.data() : open.data(), romsize);
}

// Every port access goes into the trace, up to its cap; one to a port the board does not model
// (reads give FFh, writes go nowhere) is counted.
void traced(session &s, const portaccess &a)
{
    if (a.port != indexport && a.port != dataport)
        ++s.result.otherports;
    if (s.result.trace.size() < tracecap)
        s.result.trace.push_back(a);
    else
        ++s.result.untraced;
}

std::uint32_t onin(uc_engine *, std::uint32_t port, int size, void *user)
{
    auto &s = *static_cast<session *>(user);
    std::uint32_t value = size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffff;
    if (port == dataport && size == 1 && !s.bench)
        value = s.hardware.registers[s.hardware.index];
    traced(s, {false, static_cast<std::uint16_t>(port), value, size});
    return value;
}

void onout(uc_engine *, std::uint32_t port, int size, std::uint32_t value, void *user)
{
    auto &s = *static_cast<session *>(user);
    traced(s, {true, static_cast<std::uint16_t>(port), value, size});
    if (size != 1)
        return;
    if (port == indexport) {
        s.hardware.index = static_cast<std::uint8_t>(value);
    } else if (port == dataport) {
        s.hardware.registers[s.hardware.index] = static_cast<std::uint8_t>(value);
        if (s.hardware.index == mirrorreg) {
            showmirror(s);
            s.result.freed = !mirrored(s.hardware);
        }
    }
}

// A test bench's memory: RAM wherever the CPU reaches, the ports as the chipset's.
void startbench(session &s)
{
    s.ram.assign(benchsize, 0);
    if (s.hardware.type == cpu::i8086) {
        uc_mem_map_ptr(s.uc, 0, megabyte, UC_PROT_ALL, s.ram.data());
        uc_mem_map_ptr(s.uc, megabyte, wrapsize, UC_PROT_ALL, s.ram.data());
    } else {
        uc_mem_map_ptr(s.uc, 0, benchsize, UC_PROT_ALL, s.ram.data());
    }
}

} // namespace

void startchipset(session &s)
{
    uc_hook in, out;
    uc_hook_add(s.uc, &in, UC_HOOK_INSN, reinterpret_cast<void *>(onin), &s, 1, 0, UC_X86_INS_IN);
    uc_hook_add(s.uc, &out, UC_HOOK_INSN, reinterpret_cast<void *>(onout), &s, 1, 0, UC_X86_INS_OUT);
    if (s.bench) {
        startbench(s);
        return;
    }
    uc_mem_map_ptr(s.uc, 0, ramsize, UC_PROT_ALL, s.ram.data());
    // Not memory of the machine's: the first bytes past RAM, where an 8086's access runs before
    // the CPU model wraps it round the segment. Nothing may be left there.
    uc_mem_map(s.uc, ramsize, 0x1000, UC_PROT_ALL);
    // Past 1 MiB: on an 8086 RAM's first 64 KiB again, where its code and data wrap; for the
    // others a page where an access runs before the CPU model refuses it.
    if (s.hardware.type == cpu::i8086)
        uc_mem_map_ptr(s.uc, megabyte, wrapsize, UC_PROT_ALL, s.ram.data());
    else
        uc_mem_map(s.uc, megabyte, 0x1000, UC_PROT_ALL);
    // Writable for the emulator only: the CPU model puts every byte a program writes there back.
    uc_mem_map(s.uc, mirrorbase, 0x10000, UC_PROT_ALL);
    uc_mem_map(s.uc, rombase, romsize, UC_PROT_ALL);
    if (s.videoram)
        uc_mem_map(s.uc, videobase, videosize, UC_PROT_ALL);
    s.write(rombase, s.hardware.rom.data(), romsize);
    showmirror(s);
}

void session::write(std::uint32_t address, const void *data, std::uint32_t size)
{
    // Only the bytes that change: a fix-up that leaves a byte as the emulator wrote it, or a
    // push of the word that stood there, leaves its translation standing.
    std::vector<std::uint8_t> was(size);
    uc_mem_read(uc, address, was.data(), size);
    uc_mem_write(uc, address, data, size);
    const auto *now = static_cast<const std::uint8_t *>(data);
    for (std::uint32_t i = 0; i < size;) {
        if (was[i] == now[i]) {
            ++i;
            continue;
        }
        std::uint32_t end = i + 1;
        while (end < size && was[end] != now[end])
            ++end;
        droptranslations(*this, address + i, address + end);
        i = end;
    }
}

std::optional<std::uint8_t> session::keeps(std::uint32_t address) const
{
    if (bench || address < mirrorbase)
        return std::nullopt;
    if (address >= rombase)
        return hardware.rom[address - rombase];
    return mirrored(hardware) ? hardware.rom[address - mirrorbase] : 0xff;
}

std::uint32_t session::physical(std::uint32_t address) const
{
    return type == cpu::i8086 && address >= megabyte && address < megabyte + wrapsize ? address - megabyte : address;
}

bool unansweredat(const machine &m, std::uint32_t address)
{
    return address >= mirrorbase && address < rombase && !mirrored(m);
}

bool session::modelled(std::uint32_t address) const
{
    if (bench)
        return address < (type == cpu::i8086 ? megabyte : benchsize);
    return address < ramsize || (address >= mirrorbase && address < megabyte) ||
           (videoram && address >= videobase && address < videobase + videosize);
}

landing session::store(std::uint32_t address, const storer &by)
{
    if (!modelled(address))
        return {landing::nomemory, ""};
    if (watching != nullptr)
        if (landing l = watching->look(address, by); l.what != landing::memory)
            return l;
    if (address >= mirrorbase && !bench) // the ROM and its mirror keep their bytes
        return {unansweredat(hardware, address) ? landing::unanswered : landing::rom, ""};
    return {};
}

void session::pushing(const storer &by)
{
    if (watching != nullptr)
        watching->lookpush(by);
}

bool mirrored(const machine &m)
{
    return (m.registers[mirrorreg] & mirroroff) == 0;
}

bytes samplerom()
{
    bytes rom(romsize, 0xff);
    const auto put = [&rom](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), rom.begin() + at); };
    using namespace std::string_view_literals;
    put(0x0010, "386SLC Power Booster BIOS V1.0\r\n"sv);
    put(0x0040, "Copyright (C) 1990 Quadtel Corp. / Phoenix Technologies Ltd.\r\n"sv);
    put(0xfff0, "\xea\x5b\xe0\x00\xf0"sv); // reset: JMP F000:E05B
    put(0xfff5, "03/15/90"sv);
    put(0xfffe, "\xfa"sv); // model byte of the PS/2 Model 25
    return rom;
}

} // namespace board
