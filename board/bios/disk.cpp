// INT 13h for the floppies: a 720 KB disk has 80 cylinders, 2 heads and 9 sectors a track, a
// 1.44 MB one 18. Writes change the disk in memory; no image file is ever written.
#include <algorithm>

#include "bios/bios.h"
#include "format.h"

namespace board {

namespace {

// The BIOS's status codes.
enum : std::uint8_t { fine = 0x00, badcommand = 0x01, notfound = 0x04, timeout = 0x80 };

// The drive DL names, if there is a disk in it.
drive *driveof(biosrun &s, std::uint8_t dl)
{
    return dl < 2 && !s.drives[dl].image.empty() ? &s.drives[dl] : nullptr;
}

// Ends a call with its status in AH and CF, noted for AH=01h.
resume done(biosrun &s, std::uint8_t status)
{
    s.status = status;
    setreg16(s.uc, UC_X86_REG_AX, static_cast<std::uint16_t>((reg16(s.uc, UC_X86_REG_AX) & 0x00ff) | status << 8));
    return iret(s, status != fine);
}

// AL sectors from CH/CL/DH (cylinder, sector from 1, head) to ES:BX, or from there: each sector
// must lie on the disk, else the BIOS stops there with 04h.
resume transfer(biosrun &s, drive &d, bool write, bool verify)
{
    uc_engine *uc = s.uc;
    const std::uint16_t ax = reg16(uc, UC_X86_REG_AX), cx = reg16(uc, UC_X86_REG_CX), dx = reg16(uc, UC_X86_REG_DX);
    const std::uint8_t count = static_cast<std::uint8_t>(ax);
    const unsigned cylinder = (cx >> 8) | (cx & 0xc0) << 2, head = dx >> 8;
    unsigned sector = cx & 0x3f;
    std::uint32_t buffer = linear(uc, UC_X86_REG_ES, reg16(uc, UC_X86_REG_BX));
    unsigned moved = 0;
    for (; moved < count; ++moved, ++sector, buffer += 512) {
        if (sector == 0 || sector > d.sectors || head >= d.heads || cylinder >= d.cylinders)
            break;
        const std::size_t at = ((std::size_t{cylinder} * d.heads + head) * d.sectors + sector - 1) * 512;
        if (at + 512 > d.image.size())
            break;
        if (verify)
            continue;
        if (write) { // FFh from where nothing answers
            for (std::uint32_t i = 0; i < 512; ++i)
                uc_mem_read(uc, s.physical(buffer + i), &d.image[at + i], 1);
        } else if (buffer + 512 <= ramsize) {
            s.write(buffer, &d.image[at], 512);
        } else {
            for (std::uint32_t i = 0; i < 512; ++i) // what lands in the ROM, or where nothing answers, goes nowhere
                if (!s.keeps(buffer + i))
                    s.write(s.physical(buffer + i), &d.image[at + i], 1);
        }
    }
    setreg16(uc, UC_X86_REG_AX, static_cast<std::uint16_t>((ax & 0xff00) | moved));
    return done(s, moved == count && count != 0 ? fine : notfound);
}

} // namespace

resume int13(session &base)
{
    auto &s = static_cast<biosrun &>(base);
    uc_engine *uc = s.uc;
    const std::uint8_t function = static_cast<std::uint8_t>(reg16(uc, UC_X86_REG_AX) >> 8);
    const std::uint8_t dl = static_cast<std::uint8_t>(reg16(uc, UC_X86_REG_DX));
    ++s.calls[static_cast<std::uint16_t>(0x13 << 8 | function)];
    s.idle = false;
    if (dl >= 0x80) // no hard disk
        return done(s, badcommand);
    drive *d = driveof(s, dl);
    switch (function) {
    case 0x00: // reset
        return done(s, d != nullptr || dl < 2 ? fine : timeout);
    case 0x01: { // the last status
        const std::uint8_t last = s.status;
        setreg16(uc, UC_X86_REG_AX, static_cast<std::uint16_t>(last));
        return iret(s, last != fine);
    }
    case 0x02: // read, write, verify
    case 0x03:
    case 0x04:
        if (d == nullptr)
            return done(s, timeout);
        return transfer(s, *d, function == 0x03, function == 0x04);
    case 0x08: // the drive's parameters
        if (d == nullptr)
            return done(s, badcommand);
        setreg16(uc, UC_X86_REG_BX, d->sectors == 18 ? 0x0004 : 0x0003);
        setreg16(uc, UC_X86_REG_CX, static_cast<std::uint16_t>((d->cylinders - 1) << 8 | d->sectors));
        setreg16(uc, UC_X86_REG_DX, static_cast<std::uint16_t>((d->heads - 1) << 8 | (s.drives[1].image.empty() ? 1 : 2)));
        setreg16(uc, UC_X86_REG_ES, biossegment);
        setreg16(uc, UC_X86_REG_DI, 0xefc7);
        setreg16(uc, UC_X86_REG_AX, 0);
        s.status = fine;
        return iret(s, false);
    case 0x15: // the drive's type: a diskette drive without a change line, or none
        setreg16(uc, UC_X86_REG_AX, static_cast<std::uint16_t>((d != nullptr || dl == 0 ? 0x01 : 0x00) << 8));
        return iret(s, false);
    case 0x16: // whether the disk changed: never
        return done(s, d != nullptr ? fine : timeout);
    default:
        stop(s, ending::unprovided, "int 13h function " + hex(function, 2) + " at " + where(s) + " is not provided");
        return over;
    }
}

} // namespace board
