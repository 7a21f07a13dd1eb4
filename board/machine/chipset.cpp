// The PC's parts on the bus: 640 KiB of RAM, the MCGA's memory at A0000h and B8000h, the system ROM at
// F0000h and its mirror at E0000h, which bit 6 of the chipset's register 11h (index port 22h,
// data port 24h) switches off. Nothing answers anywhere else.
#include <algorithm>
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

std::uint32_t readindex(session &, int size)
{
    return allones(size);
}

void writeindex(session &s, int size, std::uint32_t value)
{
    if (size == 1)
        s.hardware.index = static_cast<std::uint8_t>(value);
}

std::uint32_t readdata(session &s, int size)
{
    return size == 1 ? s.hardware.registers[s.hardware.index] : readindex(s, size);
}

void writedata(session &s, int size, std::uint32_t value)
{
    if (size != 1)
        return;
    s.hardware.registers[s.hardware.index] = static_cast<std::uint8_t>(value);
    if (s.hardware.index == mirrorreg) {
        showmirror(s);
        s.result.freed = !mirrored(s.hardware);
    }
}

// Free memory is not clear on a PC that has booted: past the BIOS's data it holds what was
// there before, the CONFIG.SYS text among it.
void leftovers(session &s)
{
    const std::string_view left = "DEVICE=C:\\DOS\\EMM386.EXE I=E000-EFFF\r\n";
    for (std::uint32_t i = 0; i < ramsize - 0x500; ++i)
        s.map.bytes[0x500 + i] = static_cast<std::uint8_t>(left[i % left.size()]);
}

} // namespace

void wirepc(session &s)
{
    claim(s, 0, ramsize, part::ram);
    claim(s, videobase, videobase + videosize, part::ram);
    wiremcga(s);
    claim(s, mirrorbase, rombase, part::mirror);
    claim(s, rombase, megabyte, part::rom);
    claim(s, {indexport, readindex, writeindex, true});
    claim(s, {dataport, readdata, writedata, true});
    wiretimer(s);
    wirepic(s);
    wirekeyboard(s);
    std::copy(s.hardware.rom.begin(), s.hardware.rom.end(), s.map.bytes.begin() + rombase);
    leftovers(s);
    mapbus(s);
    showmirror(s);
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
