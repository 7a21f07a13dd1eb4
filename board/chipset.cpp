// The board's memory and chipset: 640 KiB of RAM, the system ROM at F0000h and its mirror at
// E0000h, which bit 6 of register 11h (index port 22h, data port 24h) switches off.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "emulator.h"
#include "files.h"

namespace board {

namespace {

// E000-EFFF shows the ROM while the mirror is on; once it is off nothing answers there.
void showmirror(session &s)
{
    static const std::vector<std::uint8_t> open(romsize, 0xff);
    memwrite(s, mirrorbase, mirrored(s.m) ? s.m.rom.data() : open.data(), romsize);
}

std::uint32_t onin(uc_engine *, std::uint32_t port, int size, void *user)
{
    auto &s = *static_cast<session *>(user);
    std::uint32_t value = size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffff;
    if (port == dataport && size == 1)
        value = s.m.registers[s.m.index];
    s.r.trace.push_back({false, static_cast<std::uint16_t>(port), value, size});
    return value;
}

void onout(uc_engine *, std::uint32_t port, int size, std::uint32_t value, void *user)
{
    auto &s = *static_cast<session *>(user);
    s.r.trace.push_back({true, static_cast<std::uint16_t>(port), value, size});
    if (size != 1)
        return;
    if (port == indexport) {
        s.m.index = static_cast<std::uint8_t>(value);
    } else if (port == dataport) {
        s.m.registers[s.m.index] = static_cast<std::uint8_t>(value);
        if (s.m.index == mirrorreg) {
            showmirror(s);
            s.r.freed = !mirrored(s.m);
        }
    }
}

} // namespace

void startchipset(session &s)
{
    uc_mem_map_ptr(s.uc, 0, ramsize, UC_PROT_ALL, s.ram.data());
    // Not memory of the machine's: the first bytes past RAM, where an 8086's access runs before
    // the CPU model wraps it round the segment. Nothing may be left there.
    uc_mem_map(s.uc, ramsize, 0x1000, UC_PROT_ALL);
    // Past 1 MiB: on an 8086 RAM's first 64 KiB again, where its code and data wrap; for the
    // others a page where an access runs before the CPU model refuses it.
    if (s.m.type == cpu::i8086)
        uc_mem_map_ptr(s.uc, megabyte, wrapsize, UC_PROT_ALL, s.ram.data());
    else
        uc_mem_map(s.uc, megabyte, 0x1000, UC_PROT_ALL);
    // Writable for the emulator only: the CPU model puts every byte a program writes there back.
    uc_mem_map(s.uc, mirrorbase, 0x10000, UC_PROT_ALL);
    uc_mem_map(s.uc, rombase, romsize, UC_PROT_ALL);
    memwrite(s, rombase, s.m.rom.data(), romsize);
    showmirror(s);
    uc_hook in, out;
    uc_hook_add(s.uc, &in, UC_HOOK_INSN, reinterpret_cast<void *>(onin), &s, 1, 0, UC_X86_INS_IN);
    uc_hook_add(s.uc, &out, UC_HOOK_INSN, reinterpret_cast<void *>(onout), &s, 1, 0, UC_X86_INS_OUT);
}

void memwrite(session &s, std::uint32_t address, const void *data, std::uint32_t size)
{
    // Only the bytes that change: a fix-up that leaves a byte as the emulator wrote it, or a
    // push of the word that stood there, leaves its translation standing.
    std::vector<std::uint8_t> was(size);
    uc_mem_read(s.uc, address, was.data(), size);
    uc_mem_write(s.uc, address, data, size);
    const auto *now = static_cast<const std::uint8_t *>(data);
    for (std::uint32_t i = 0; i < size;) {
        if (was[i] == now[i]) {
            ++i;
            continue;
        }
        std::uint32_t end = i + 1;
        while (end < size && was[end] != now[end])
            ++end;
        boardwrote(s, address + i, address + end);
        i = end;
    }
}

std::uint8_t rombyte(const machine &m, std::uint32_t address)
{
    if (address >= rombase)
        return m.rom[address - rombase];
    return mirrored(m) ? m.rom[address - mirrorbase] : 0xff;
}

std::uint32_t physical(const machine &m, std::uint32_t address)
{
    return m.type == cpu::i8086 && address >= megabyte && address < megabyte + wrapsize ? address - megabyte : address;
}

bool modelled(std::uint32_t address)
{
    return address < ramsize || (address >= mirrorbase && address < megabyte);
}

bool mirrored(const machine &m)
{
    return (m.registers[mirrorreg] & mirroroff) == 0;
}

bool loadrom(const std::string &path, bytes &rom, std::string &error, std::string &note)
{
    bytes data;
    if (!readfile(path, 0x100000, data, error))
        return false;
    if (data.size() < romsize) {
        error = path + " is " + counted(data.size(), "byte") +
                "; a ROM file is 64 KiB, or a dump of up to 1 MiB whose last 64 KiB are the system ROM";
        return false;
    }
    if (data.size() % romsize != 0)
        note = path + " is " + counted(data.size(), "byte") +
               ", not a whole number of 64 KiB: the board maps its last 64 KiB, from byte " +
               std::to_string(data.size() - romsize) +
               " on, at F0000h; the file may carry a header or a trailing byte";
    rom.assign(data.end() - romsize, data.end());
    return true;
}

namespace {
constexpr std::string_view vendor = "QUADTEL";
constexpr std::size_t window = 0x1001; // F000:0000 to F000:1000, both read
} // namespace

std::optional<std::uint16_t> vendorat(const bytes &rom)
{
    const auto same = [](std::uint8_t b, char c) { return std::toupper(b) == c; };
    const auto last = rom.begin() + static_cast<std::ptrdiff_t>(std::min(window, rom.size()));
    for (auto at = rom.begin(); at < last; ++at)
        if (static_cast<std::size_t>(rom.end() - at) >= vendor.size() &&
            std::equal(vendor.begin(), vendor.end(), at, [&](char c, std::uint8_t b) { return same(b, c); }))
            return static_cast<std::uint16_t>(at - rom.begin());
    return std::nullopt;
}

std::optional<std::uint16_t> toolfinds(const bytes &rom)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < window && pos < rom.size(); ++pos) {
        if ((rom[pos] & 0xdf) != static_cast<std::uint8_t>(vendor[count]))
            count = 0;
        else if (++count == vendor.size())
            return static_cast<std::uint16_t>(pos + 1 - vendor.size());
    }
    return std::nullopt;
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
