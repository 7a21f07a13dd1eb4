// INT 13h for the floppies, each drive of the kind its disk is (360 KB, 720 KB, 1.2 MB, 1.44 MB:
// board.h's floppyformats). Writes and formats change the disk in memory; no image file is ever
// written. Each call's status stays at 0040:0041h for AH=01h.
#include <algorithm>

#include "bios/bios.h"

namespace board {

namespace {

// The BIOS's status codes.
enum : std::uint8_t { fine = 0x00, badcommand = 0x01, notfound = 0x04, nomedia = 0x0c, timeout = 0x80 };

// The diskette parameters for a format, in the ROM (bios.cpp's rows): the table of the n-th of
// floppyformats.
std::uint16_t paramsof(const floppyformat *f)
{
    return static_cast<std::uint16_t>(rom::mediaparams + 11 * (f - floppyformats));
}

// Where sector (from 1) of cylinder and head lies in the disk's bytes; none off the disk.
std::optional<std::size_t> sectorat(const drive &d, unsigned cylinder, unsigned head, unsigned sector)
{
    const floppyformat &f = *d.format;
    if (sector == 0 || sector > f.sectors || head >= f.heads || cylinder >= f.cylinders)
        return std::nullopt;
    return ((std::size_t{cylinder} * f.heads + head) * f.sectors + sector - 1) * 512;
}

// The drive DL names, if there is a disk in it.
drive *driveof(call &c)
{
    const std::uint8_t dl = c.r.dl();
    return dl < 2 && !c.s.drives[dl].image.empty() ? &c.s.drives[dl] : nullptr;
}

// Ends a call with its status in AH and CF, kept for AH=01h.
void done(call &c, std::uint8_t status)
{
    c.data.diskstatus = status;
    c.r.setah(status);
    c.carry = status != fine;
}

// AL sectors from CH/CL/DH (cylinder, sector from 1, head) to ES:BX, or from there: each sector
// must lie on the disk, else the BIOS stops there with 04h.
void transfer(call &c, bool write, bool verify)
{
    drive *d = driveof(c);
    if (d == nullptr) {
        done(c, timeout);
        return;
    }
    biosrun &s = c.s;
    const std::uint8_t count = c.r.al();
    const unsigned cylinder = c.r.ch() | (c.r.cl() & 0xc0) << 2, head = c.r.dh();
    unsigned sector = c.r.cl() & 0x3f;
    std::uint32_t buffer = (std::uint32_t{c.r.es} << 4) + c.r.bx;
    unsigned moved = 0;
    for (; moved < count; ++moved, ++sector, buffer += 512) {
        const std::optional<std::size_t> found = sectorat(*d, cylinder, head, sector);
        if (!found)
            break;
        const std::size_t at = *found;
        if (verify)
            continue;
        if (write) { // FFh from where nothing answers
            for (std::uint32_t i = 0; i < 512; ++i)
                uc_mem_read(s.uc, s.physical(buffer + i), &d->image[at + i], 1);
        } else {
            storebytes(s, buffer, &d->image[at], 512);
        }
    }
    c.r.setal(static_cast<std::uint8_t>(moved));
    done(c, moved == count && count != 0 ? fine : notfound);
}

void reset(call &c)
{
    done(c, driveof(c) != nullptr || c.r.dl() < 2 ? fine : timeout);
}

void laststatus(call &c)
{
    const std::uint8_t last = c.data.diskstatus;
    c.r.ax = last;
    c.carry = last != fine;
}

void read(call &c)
{
    transfer(c, false, false);
}

void write(call &c)
{
    transfer(c, true, false);
}

void verify(call &c)
{
    transfer(c, false, true);
}

// The drive's geometry, and the diskette parameters' table.
void parameters(call &c)
{
    const drive *d = driveof(c);
    if (d == nullptr) {
        done(c, badcommand);
        return;
    }
    const floppyformat &f = *d->format;
    c.r.bx = f.type;
    c.r.cx = static_cast<std::uint16_t>((f.cylinders - 1) << 8 | f.sectors);
    c.r.dx = static_cast<std::uint16_t>((f.heads - 1) << 8 | (c.s.drives[1].image.empty() ? 1 : 2));
    c.r.es = biossegment;
    c.r.di = paramsof(&f);
    c.r.ax = 0;
    c.data.diskstatus = fine;
    c.carry = false;
}

// The drive's type: a diskette drive without a change line, or none.
void drivetype(call &c)
{
    c.r.ax = static_cast<std::uint16_t>((driveof(c) != nullptr || c.r.dl() == 0 ? 0x01 : 0x00) << 8);
    c.carry = false;
}

// Whether the disk changed: never.
void changed(call &c)
{
    done(c, driveof(c) != nullptr ? fine : timeout);
}

// A track formatted: AL sectors at cylinder CH, head DH, their address fields (cylinder, head,
// sector, size) at ES:BX; each sector the address names filled with the parameters' fill byte
// (INT 1Eh's table, F6h as POST leaves it). The disk's own geometry decides what lies on it.
void formattrack(call &c)
{
    drive *d = driveof(c);
    if (d == nullptr) {
        done(c, timeout);
        return;
    }
    std::uint32_t table = 0;
    c.s.peek(0x1e * 4, &table, 4);
    std::uint8_t fill = 0xf6;
    c.s.peek(c.s.physical(((table >> 16) << 4) + (table & 0xffff) + 8), &fill, 1);
    const std::uint32_t fields = (std::uint32_t{c.r.es} << 4) + c.r.bx;
    for (unsigned i = 0; i < c.r.al(); ++i) {
        std::uint8_t field[4] = {};
        c.s.peek(c.s.physical(fields + 4 * i), field, 4);
        const std::optional<std::size_t> at = sectorat(*d, c.r.ch(), c.r.dh(), field[2]);
        if (!at || field[0] != c.r.ch() || field[1] != c.r.dh() || field[3] != 2) {
            done(c, notfound);
            return;
        }
        std::fill_n(d->image.begin() + static_cast<std::ptrdiff_t>(*at), 512, fill);
    }
    done(c, fine);
}

// The kind of disk a format is to make (AL: 1, a 360 KB disk in a 360 KB drive; 2, in a 1.2 MB
// drive; 3, a 1.2 MB disk; 4, a 720 KB one): taken, for each drive formats the disk it holds.
void dasdtype(call &c)
{
    done(c, driveof(c) != nullptr ? fine : timeout);
}

// The media a format is to make (CH and CL's top bits: the last cylinder; CL: sectors a
// track): supported where it is the disk's own, with ES:DI at its parameters; 0Ch otherwise.
void mediatype(call &c)
{
    const drive *d = driveof(c);
    if (d == nullptr) {
        done(c, timeout);
        return;
    }
    const unsigned last = c.r.ch() | (c.r.cl() & 0xc0) << 2, sectors = c.r.cl() & 0x3f;
    if (last + 1 != d->format->cylinders || sectors != d->format->sectors) {
        done(c, nomedia);
        return;
    }
    c.r.es = biossegment;
    c.r.di = paramsof(d->format);
    done(c, fine);
}

// A call of the disks' is the machine at work, to the rule for a machine that waits; on a hard disk (DL 80h and up) every function
// fails: there is none.
template <void (*serve)(call &)>
void floppy(call &c)
{
    stir(c.s);
    if (c.r.dl() >= 0x80)
        done(c, badcommand);
    else
        serve(c);
}

const function functions[] = {
    {0x13, 0x00, "reset", floppy<reset>},
    {0x13, 0x01, "the last status", floppy<laststatus>},
    {0x13, 0x02, "read", floppy<read>},
    {0x13, 0x03, "write", floppy<write>},
    {0x13, 0x04, "verify", floppy<verify>},
    {0x13, 0x05, "format a track", floppy<formattrack>},
    {0x13, 0x08, "the drive's parameters", floppy<parameters>},
    {0x13, 0x15, "the drive's type", floppy<drivetype>},
    {0x13, 0x16, "whether the disk changed", floppy<changed>},
    {0x13, 0x17, "the kind of disk to format", floppy<dasdtype>},
    {0x13, 0x18, "the media to format", floppy<mediatype>},
};

} // namespace

std::span<const function> diskfunctions()
{
    return functions;
}

} // namespace board
