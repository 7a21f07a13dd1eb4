// INT 13h for the floppies: a 720 KB disk has 80 cylinders, 2 heads and 9 sectors a track, a
// 1.44 MB one 18. Writes change the disk in memory; no image file is ever written. Each call's
// status stays at 0040:0041h for AH=01h.
#include "bios/bios.h"

namespace board {

namespace {

// The BIOS's status codes.
enum : std::uint8_t { fine = 0x00, badcommand = 0x01, notfound = 0x04, timeout = 0x80 };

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
        if (sector == 0 || sector > d->sectors || head >= d->heads || cylinder >= d->cylinders)
            break;
        const std::size_t at = ((std::size_t{cylinder} * d->heads + head) * d->sectors + sector - 1) * 512;
        if (at + 512 > d->image.size())
            break;
        if (verify)
            continue;
        if (write) { // FFh from where nothing answers
            for (std::uint32_t i = 0; i < 512; ++i)
                uc_mem_read(s.uc, s.physical(buffer + i), &d->image[at + i], 1);
        } else if (buffer + 512 <= ramsize) {
            s.write(buffer, &d->image[at], 512);
        } else {
            for (std::uint32_t i = 0; i < 512; ++i) // what lands in the ROM, or where nothing answers, goes nowhere
                if (!s.keeps(buffer + i))
                    s.write(s.physical(buffer + i), &d->image[at + i], 1);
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
    c.r.bx = d->sectors == 18 ? 0x0004 : 0x0003;
    c.r.cx = static_cast<std::uint16_t>((d->cylinders - 1) << 8 | d->sectors);
    c.r.dx = static_cast<std::uint16_t>((d->heads - 1) << 8 | (c.s.drives[1].image.empty() ? 1 : 2));
    c.r.es = biossegment;
    c.r.di = rom::diskparams;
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

// A call of the disks' is no idle machine's; on a hard disk (DL 80h and up) every function
// fails: there is none.
template <void (*serve)(call &)>
void floppy(call &c)
{
    c.s.idle = false;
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
    {0x13, 0x08, "the drive's parameters", floppy<parameters>},
    {0x13, 0x15, "the drive's type", floppy<drivetype>},
    {0x13, 0x16, "whether the disk changed", floppy<changed>},
};

} // namespace

std::span<const function> diskfunctions()
{
    return functions;
}

} // namespace board
