// The BIOS of a booted run: one dispatcher for every function's row, the entries and tables in
// the ROM, the system's own functions (equipment, memory, ports, system services, the boot), the
// data area as POST leaves it, and the boot.
#include "bios/bios.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "format.h"

namespace board {

namespace {

const std::span<const function> tables[] = {videofunctions(), graphicsfunctions(), keyboardfunctions(), clockfunctions(),
                                             diskfunctions(), systemfunctions()};

// Ends the run: INT n with AH=ah is no function the BIOS provides.
void unprovided(session &s, std::uint8_t n, std::uint8_t ah)
{
    stop(s, ending::unprovided, "int " + hex(n, 2) + " function " + hex(ah, 2) + " at " + where(s) + " is not provided");
}

const function *functionof(std::uint8_t n, std::uint8_t ah)
{
    for (const std::span<const function> table : tables)
        for (const function &f : table)
            if (f.interrupt == n && (f.ah < 0 || f.ah == ah))
                return &f;
    return nullptr;
}

const uc_x86_reg viewregs[] = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI,
                               UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_DS, UC_X86_REG_ES};
constexpr std::size_t viewsize = std::size(viewregs);
static_assert(sizeof(registerview) == viewsize * 2);

registerview readregisters(uc_engine *uc)
{
    std::uint16_t values[viewsize] = {};
    void *to[viewsize];
    for (std::size_t i = 0; i < viewsize; ++i)
        to[i] = &values[i];
    uc_reg_read_batch(uc, const_cast<int *>(reinterpret_cast<const int *>(viewregs)), to, viewsize);
    registerview r{};
    std::memcpy(&r, values, sizeof r);
    return r;
}

// The registers the handler changed, and the bytes of the data area: each written once.
void writeback(const call &c, const registerview &was, const dataarea &before)
{
    std::uint16_t now[viewsize], old[viewsize];
    std::memcpy(now, &c.r, sizeof now);
    std::memcpy(old, &was, sizeof old);
    for (std::size_t i = 0; i < viewsize; ++i)
        if (now[i] != old[i])
            setreg16(c.s.uc, viewregs[i], now[i]);
    const auto *a = reinterpret_cast<const std::uint8_t *>(&c.data);
    const auto *b = reinterpret_cast<const std::uint8_t *>(&before);
    if (std::memcmp(a, b, sizeof(dataarea)) == 0)
        return;
    for (std::uint32_t i = 0; i < sizeof(dataarea); ++i)
        if (a[i] != b[i])
            c.s.write(biosdata + i, a + i, 1);
}

// A call at the entry of INT n at F000:entry: a tick due taken first where the entry enables
// interrupts (and the call made again after its IRET), the call counted, served by its row or
// said not provided, and back through the IRET with CF and ZF as the function returns them.
resume dispatch(session &base, std::uint8_t n, std::uint16_t entry)
{
    auto *booted = dynamic_cast<biosrun *>(&base);
    if (booted == nullptr) {
        stop(base, ending::crashed, "the BIOS's INT " + hex(n, 2) + " entry was reached in a run without the BIOS");
        return over;
    }
    biosrun &s = *booted;
    const registerview was = readregisters(s.uc);
    const function *f = functionof(n, was.ah());
    if (f != nullptr && f->sti && tickdue(s))
        return tick(s, biossegment, entry);
    ++s.calls[static_cast<std::uint16_t>(n << 8 | (f != nullptr && f->ah == nofunction ? 0 : was.ah()))];
    call c{s, n, was, {}, std::nullopt, std::nullopt, std::nullopt};
    s.peek(biosdata, &c.data, sizeof c.data);
    const dataarea before = c.data;
    if (f != nullptr)
        f->serve(c);
    else
        notprovided(c);
    writeback(c, was, before);
    if (s.stopped)
        return over;
    if (c.instead)
        return *c.instead;
    return iret(s, c.carry, c.zero);
}

template <std::uint8_t n, std::uint16_t entry>
resume bioscall(session &s)
{
    return dispatch(s, n, entry);
}

// INT 11h and 12h: the words POST left in the data area.
void equipment(call &c)
{
    c.r.ax = c.data.equipment;
}

void memorysize(call &c)
{
    c.r.ax = c.data.memorykb;
}

// INT 14h and 17h: the serial and the parallel ports; none is there, and the BIOS returns as it
// came.
void noport(call &)
{
}

// INT 15h: a Model 25's system services: its configuration table, and nothing else (AH=86h, CF).
void configuration(call &c)
{
    c.r.es = biossegment;
    c.r.bx = rom::configtable;
    c.r.setah(0);
    c.carry = false;
}

void nosystemservice(call &c)
{
    c.r.setah(0x86);
    c.carry = true;
}

void nobasic(call &c)
{
    stop(c.s, ending::crashed, "the machine found nothing to boot: INT 18h at " + where(c.s) + ", and the board has no ROM BASIC");
}

void bootstrap(call &c)
{
    c.instead = bootfroma(c.s);
}

// count characters of the ROM's font of height lines from the character first.
std::string_view fontrow(int height, int first, int count)
{
    const std::span<const unsigned char> font = romfont(height);
    return {reinterpret_cast<const char *>(font.data()) + first * height, static_cast<std::size_t>(count * height)};
}

const function functions[] = {
    {0x11, nofunction, "the equipment", equipment},
    {0x12, nofunction, "the memory size", memorysize},
    {0x14, anyfunction, "the serial ports", noport},
    {0x15, 0xc0, "the configuration table", configuration},
    {0x15, anyfunction, "the other system services", nosystemservice},
    {0x17, anyfunction, "the parallel ports", noport},
    {0x18, nofunction, "ROM BASIC", nobasic},
    {0x19, nofunction, "the bootstrap", bootstrap},
};

resume nohandler(session &base)
{
    if (unhandledexception(base))
        return over;
    unprovided(base, base.cpu.lastint, static_cast<std::uint8_t>(reg16(base.uc, UC_X86_REG_AX) >> 8));
    return over;
}

using namespace std::string_view_literals;

// The BIOS's entries and tables, at the addresses an IBM-compatible BIOS keeps them; every other
// vector at the entry that says the board does not provide it. The ROM's first 4 KiB, which the
// tool reads, keep their bytes.
// INT 15h C0h's table: 8 bytes, the model FAh, submodel 01h and revision 00h of a Model 25.
// INT 1Dh's: the 6845's parameters for 40x25, 80x25, graphics and monochrome, the pages'
// sizes, the columns and the mode register's values, as IBM's BIOS has them.
const service entries[] = {
    {biossegment, rom::int19, "\xcf"sv, 0x19, "INT 19h, the bootstrap", bioscall<0x19, rom::int19>},
    {biossegment, rom::configtable, "\x08\x00\xfa\x01\x00\x00\x00\x00\x00\x00"sv, novector, "INT 15h C0h's configuration table", nullptr},
    {biossegment, rom::mediaparams,
     "\xdf\x02\x25\x02\x09\x2a\xff\x50\xf6\x0f\x08"  // 360 KB
     "\xdf\x02\x25\x02\x09\x2a\xff\x50\xf6\x0f\x08"  // 720 KB
     "\xdf\x02\x25\x02\x0f\x1b\xff\x54\xf6\x0f\x08"  // 1.2 MB
     "\xaf\x02\x25\x02\x12\x1b\xff\x6c\xf6\x0f\x08"sv, // 1.44 MB
     novector, "the diskette parameters of each kind of disk", nullptr},
    {biossegment, rom::int09, "\xcf\xcd\x1b"sv, 0x09, "INT 09h, the keyboard's IRQ1", bioscall<0x09, rom::int09>},
    {biossegment, rom::int09eoi, "\xcf"sv, novector, "INT 09h's EOI and IRET, after INT 1Bh", endofinterrupt},
    {biossegment, rom::int14, "\xcf"sv, 0x14, "INT 14h, the serial ports", bioscall<0x14, rom::int14>},
    {biossegment, rom::int16, "\xcf"sv, 0x16, "INT 16h, the keyboard", bioscall<0x16, rom::int16>},
    {biossegment, rom::int13, "\xcf"sv, 0x13, "INT 13h, the floppies", bioscall<0x13, rom::int13>},
    {biossegment, rom::diskparams, "\xaf\x02\x25\x02\x12\x1b\xff\x6c\xf6\x0f\x08"sv, 0x1e, "INT 1Eh, the diskette parameters", nullptr},
    {biossegment, rom::int17, "\xcf"sv, 0x17, "INT 17h, the parallel ports", bioscall<0x17, rom::int17>},
    {biossegment, rom::int10, "\xcf"sv, 0x10, "INT 10h, the screen", bioscall<0x10, rom::int10>},
    {biossegment, rom::videoparams,
     "\x38\x28\x2d\x0a\x1f\x06\x19\x1c\x02\x07\x06\x07\x00\x00\x00\x00"
     "\x71\x50\x5a\x0a\x1f\x06\x19\x1c\x02\x07\x06\x07\x00\x00\x00\x00"
     "\x38\x28\x2d\x0a\x7f\x06\x64\x70\x02\x01\x06\x07\x00\x00\x00\x00"
     "\x61\x50\x52\x0f\x19\x06\x19\x19\x02\x0d\x0b\x0c\x00\x00\x00\x00"
     "\x00\x08\x00\x10\x00\x40\x00\x40"
     "\x28\x28\x50\x50\x28\x28\x50\x50"
     "\x2c\x28\x2d\x29\x2a\x2e\x1e\x29"sv,
     0x1d, "INT 1Dh, the video parameters", nullptr},
    {biossegment, rom::font8x16, fontrow(16, 0, 256), novector, "the 8x16 font", nullptr},
    {biossegment, rom::font8x8upper, fontrow(8, 128, 128), 0x1f, "INT 1Fh, the 8x8 font's characters 80h-FFh", nullptr},
    {biossegment, rom::functions, "\x7f\x00\x0a\x00\x00\x00\x00\x04\x02\x01\x00\x00\x00\x00\x00\x00"sv, novector,
     "INT 10h AH=1Bh's static functionality table: modes 00h-06h, 11h, 13h, 400 lines", nullptr},
    {biossegment, rom::font8x8, fontrow(8, 0, 128), 0x43, "INT 43h, the 8x8 font's characters 00h-7Fh", nullptr},
    {biossegment, rom::int12, "\xcf"sv, 0x12, "INT 12h, the memory size", bioscall<0x12, rom::int12>},
    {biossegment, rom::int11, "\xcf"sv, 0x11, "INT 11h, the equipment", bioscall<0x11, rom::int11>},
    {biossegment, rom::int15, "\xcf"sv, 0x15, "INT 15h, the system services", bioscall<0x15, rom::int15>},
    {biossegment, rom::int1a, "\xcf"sv, 0x1a, "INT 1Ah, the time of day", bioscall<0x1a, rom::int1a>},
    {biossegment, rom::int08, "\xcf\xcd\x1c"sv, 0x08, "INT 08h, the timer", bioscall<0x08, rom::int08>},
    {biossegment, rom::int08eoi, "\xcf"sv, novector, "INT 08h's EOI and IRET, after INT 1Ch", endofinterrupt},
    {biossegment, rom::int1c, "\xcf"sv, 0x1c, "INT 1Ch, the timer's hook", nullptr},
    {biossegment, rom::int1b, "\xcf"sv, 0x1b, "INT 1Bh, Ctrl-Break", nullptr},
    {biossegment, rom::int05, "\xcf"sv, 0x05, "INT 05h, print screen", nullptr},
    {biossegment, rom::int18, "\xcf"sv, 0x18, "INT 18h, ROM BASIC", bioscall<0x18, rom::int18>},
    {biossegment, rom::unserved, "\xcf"sv, othervectors, "nothing serves this vector", nohandler},
    {biossegment, rom::model, "\xfa"sv, novector, "the model byte: a PS/2 Model 25", nullptr},
};

// The data area as POST leaves it on a Model 25 with an MCGA in 80x25 colour text.
void poweron(biosrun &s, const std::optional<datetime> &clock)
{
    dataarea d{};
    if (clock)
        setclock(s, d, *clock);
    const int floppies = s.drives[1].image.empty() ? 1 : 2;
    d.equipment = static_cast<std::uint16_t>(0x0021 | (floppies - 1) << 6);
    d.memorykb = ramsize / 1024;
    d.kbdhead = d.kbdtail = d.kbdstart = offsetof(dataarea, kbdbuffer);
    d.kbdend = offsetof(dataarea, kbdbuffer) + sizeof d.kbdbuffer;
    d.videomode = 3;
    d.columns = 80;
    d.pagesize = 0x1000;
    d.cursorshape = 0x0607;
    d.crtport = 0x3d4;
    d.crtmode = 0x29;
    d.palette = 0x30;
    d.rows = 24;
    d.charheight = 16;
    clearscreen(s, d);
    loadcolours(s);
    s.write(biosdata, &d, sizeof d);
}

} // namespace

std::span<const function> systemfunctions()
{
    return functions;
}

std::span<const service> biosentries()
{
    return entries;
}

void notprovided(call &c)
{
    unprovided(c.s, c.interrupt, c.r.ah());
}

void storebytes(biosrun &s, std::uint32_t address, const void *data, std::uint32_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    if (address + size <= ramsize) {
        s.write(address, bytes, size);
        return;
    }
    for (std::uint32_t i = 0; i < size; ++i)
        if (!s.keeps(address + i))
            s.write(s.physical(address + i), bytes + i, 1);
}

// The boot: drive A:'s first sector at 0000:7C00h, its 55AAh checked, on there with DL=0.
resume bootfroma(biosrun &s)
{
    const bytes &a = s.drives[0].image;
    if (a.size() < 512 || a[510] != 0x55 || a[511] != 0xaa) {
        stop(s, ending::crashed, "the machine found nothing to boot: drive A:'s first sector does not end in 55AAh");
        return over;
    }
    s.write(0x7c00, a.data(), 512);
    uc_engine *uc = s.uc;
    const std::uint32_t flags = 0x0202;
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
    for (const uc_x86_reg r : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        setreg16(uc, r, 0);
    setreg16(uc, UC_X86_REG_SP, 0x7c00);
    setreg16(uc, UC_X86_REG_DX, 0x0000);
    return {true, 0x0000, 0x7c00};
}

const floppyformat *formatof(std::size_t size)
{
    for (const floppyformat &f : floppyformats)
        if (f.bytes == size)
            return &f;
    return nullptr;
}

std::string floppyrefusal(const bytes &image, const std::string &name, bool boots)
{
    if (formatof(image.size()) == nullptr) {
        std::string takes;
        for (std::size_t i = 0; i < std::size(floppyformats); ++i)
            takes += std::string(i == 0 ? "" : i + 1 < std::size(floppyformats) ? ", " : " or ") + "a " +
                     floppyformats[i].name + " (" + std::to_string(floppyformats[i].bytes) + " bytes)";
        return name + " is " + counted(image.size(), "byte") + ", no floppy image: the board's drives take " + takes + " disk";
    }
    if (boots && (image[510] != 0x55 || image[511] != 0xaa))
        return name + " does not boot: its first sector does not end in 55AAh";
    return "";
}

run boot(machine &m, const bootsetup &b)
{
    run r;
    r.message = floppyrefusal(b.a, "the image in drive A:");
    if (r.message.empty() && !b.b.empty())
        r.message = floppyrefusal(b.b, "the image in drive B:", false);
    if (!r.message.empty()) {
        r.how = ending::refused;
        return r;
    }
    setup config;
    config.ticks = b.ticks.value_or(pace(m.type));
    config.limit = b.limit;
    config.counters = b.counters;
    biosrun s{m, r, config};
    s.boardfrom = rombase;
    s.boardto = megabyte;
    for (int i = 0; i < 2; ++i) {
        drive &d = s.drives[i];
        d.image = i == 0 ? b.a : b.b;
        d.format = formatof(d.image.size());
    }
    s.typist.keys = b.keys;
    s.typist.more = b.typist;
    s.typist.ended = !b.typist;
    s.typist.shows = b.shows;
    s.typist.skipunknown = b.skipunknown;
    s.looks = b.looks;
    if (b.looks)
        s.typist.watches = [&s] { look(s, true); };
    const poweredon power(s, biosentries(), wirepc);
    if (!power.on())
        return r;
    // The rule for a machine that waits: the BIOS's tick count and the motors' timeout change
    // as the machine waits, and a read of the count is a poll of the clock.
    s.waiting.on = true;
    s.waiting.marked.assign(megabyte / 8, 0);
    s.waiting.clockfrom = biosdata + offsetof(dataarea, ticks);
    s.waiting.clockto = biosdata + offsetof(dataarea, midnight) + 1;
    s.waiting.quiet = {{biosdata + offsetof(dataarea, motortimeout), biosdata + offsetof(dataarea, motortimeout) + 1},
                       {s.waiting.clockfrom, s.waiting.clockto}};
    poweron(s, b.clock);
    if (const resume at = bootfroma(s); at.on)
        runfrom(s, at.seg, at.off);
    handon(s);
    r.screen = screentext(s);
    if (b.keepdisk)
        r.disk.assign(s.drives[0].image.begin(), s.drives[0].image.end());
    if (b.keepdiskb)
        r.diskb.assign(s.drives[1].image.begin(), s.drives[1].image.end());
    if (b.keepscreenshot)
        r.screenshot = screenpicture(s);
    for (const auto &[what, count] : s.calls)
        r.services += "int " + hex(what >> 8, 2) + " " + hex(what & 0xff, 2) + ": " + std::to_string(count) + "\n";
    return r;
}

} // namespace board
