// The BIOS of a booted run: the data area as POST leaves it, the timer, the MCGA's text modes,
// the keyboard fed from the input, the services a DOS kernel asks for at boot, and the boot.
#include "bios/bios.h"

#include <algorithm>
#include <cstring>

#include "format.h"

namespace board {

namespace {

constexpr std::size_t outputcap = 16 << 20; // far more than a session at the prompt shows
// After the input ended, a machine that polls the keyboard in vain, showing nothing and reading
// no disk, waits for a key: DOS's prompt, which calls INT 28h between its polls, after 16 such
// polls; any other loop after 5 s of the machine's own time (91 ticks, more than a boot menu's
// countdown), or after 10,000,000 polls where no tick comes.
constexpr std::uint32_t idleprompt = 16;
constexpr std::uint32_t idleticks = 91;
constexpr std::uint32_t idlepolls = 10'000'000;
constexpr std::uint32_t midnight = 0x1800b0; // ticks in a day

biosrun &biosof(session &s)
{
    return static_cast<biosrun &>(s);
}

std::uint8_t ah(const session &s)
{
    return static_cast<std::uint8_t>(reg16(s.uc, UC_X86_REG_AX) >> 8);
}

std::uint8_t al(const session &s)
{
    return static_cast<std::uint8_t>(reg16(s.uc, UC_X86_REG_AX));
}

void setah(session &s, std::uint8_t v)
{
    setreg16(s.uc, UC_X86_REG_AX, static_cast<std::uint16_t>((reg16(s.uc, UC_X86_REG_AX) & 0x00ff) | v << 8));
}

void setal(session &s, std::uint8_t v)
{
    setreg16(s.uc, UC_X86_REG_AX, static_cast<std::uint16_t>((reg16(s.uc, UC_X86_REG_AX) & 0xff00) | v));
}

// The data area's bytes and words, at their offsets from 0040:0000.
std::uint8_t data8(session &s, std::uint16_t off)
{
    std::uint8_t v = 0;
    uc_mem_read(s.uc, biosdata + off, &v, 1);
    return v;
}
std::uint16_t data16(session &s, std::uint16_t off)
{
    std::uint16_t v = 0;
    uc_mem_read(s.uc, biosdata + off, &v, 2);
    return v;
}
std::uint32_t data32(session &s, std::uint16_t off)
{
    std::uint32_t v = 0;
    uc_mem_read(s.uc, biosdata + off, &v, 4);
    return v;
}
template <typename T>
void setdata(session &s, std::uint16_t off, T v)
{
    s.write(biosdata + off, &v, sizeof v);
}

// The data area's fields the BIOS keeps.
enum : std::uint16_t {
    equipment = 0x10, memorysize = 0x13, shiftflags = 0x17, kbdhead = 0x1a, kbdtail = 0x1c,
    diskstatus = 0x41, videomode = 0x49, columns = 0x4a, pagesize = 0x4c, pagestart = 0x4e, cursors = 0x50,
    cursorshape = 0x60, activepage = 0x62, crtport = 0x63, crtmode = 0x65, palette = 0x66, tickcount = 0x6c,
    tickwrap = 0x70, harddisks = 0x75, kbdstart = 0x80, kbdend = 0x82, rows = 0x84, charheight = 0x85,
};

// Counted, for the run's list of BIOS functions.
void called(biosrun &s, std::uint8_t n, std::uint8_t function)
{
    ++s.calls[static_cast<std::uint16_t>(n << 8 | function)];
}

resume notprovided(session &s, std::uint8_t n)
{
    stop(s, ending::unprovided,
         "int " + hex(n, 2) + " function " + hex(ah(s), 2) + " at " + where(s) + " is not provided");
    return over;
}

// The text screen: the active page's cells, as the MCGA keeps them at B8000h.
struct screen {
    std::uint8_t cols, page;
    std::uint16_t start; // of the page
};
screen screenof(session &s, std::uint8_t page)
{
    const std::uint8_t cols = data8(s, columns) == 40 ? 40 : 80;
    return {cols, page, static_cast<std::uint16_t>(page * (cols == 40 ? 0x800 : 0x1000))};
}
std::uint32_t cellat(const screen &v, int row, int col)
{
    return videobase + v.start + static_cast<std::uint32_t>((row * v.cols + col) * 2);
}
void putcell(session &s, const screen &v, int row, int col, std::uint8_t c, std::optional<std::uint8_t> attr)
{
    const std::uint32_t at = cellat(v, row, col);
    s.write(at, &c, 1);
    if (attr)
        s.write(at + 1, &*attr, 1);
}

// Scrolls the window from (top, left) to (bottom, right) up (or down) by n lines; 0: clears it.
// The page is read, moved and written back whole.
void scroll(session &s, const screen &v, int n, bool up, std::uint8_t attr, int top, int left, int bottom, int right)
{
    bottom = std::min(bottom, 24);
    right = std::min(right, v.cols - 1);
    if (top > bottom || left > right)
        return;
    const int height = bottom - top + 1;
    if (n <= 0 || n > height)
        n = height;
    const std::uint32_t size = 25u * v.cols * 2;
    std::vector<std::uint8_t> was(size), now;
    uc_mem_read(s.uc, cellat(v, 0, 0), was.data(), size);
    now = was;
    const auto at = [&](int row, int col) { return static_cast<std::size_t>((row * v.cols + col) * 2); };
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + n : row - n;
        for (int col = left; col <= right; ++col) {
            const bool moved = from >= top && from <= bottom;
            now[at(row, col)] = moved ? was[at(from, col)] : ' ';
            now[at(row, col) + 1] = moved ? was[at(from, col) + 1] : attr;
        }
    }
    s.write(cellat(v, 0, 0), now.data(), size);
}

void clearscreen(session &s)
{
    std::vector<std::uint8_t> blank(videosize);
    for (std::size_t i = 0; i < blank.size(); i += 2) {
        blank[i] = ' ';
        blank[i + 1] = 0x07;
    }
    s.write(videobase, blank.data(), videosize);
    for (int page = 0; page < 8; ++page)
        setdata<std::uint16_t>(s, static_cast<std::uint16_t>(cursors + 2 * page), 0);
}

void emit(biosrun &s, const std::string &text)
{
    if (s.result.out.size() + text.size() > outputcap) {
        stop(s, ending::crashed, "stopped at " + where(s) + ": the machine showed more than 16 MiB of text");
        return;
    }
    s.result.out += text;
    s.idle = false;
}

} // namespace

void teletype(biosrun &s, std::uint8_t c)
{
    emit(s, std::string(1, static_cast<char>(c)));
    const screen v = screenof(s, data8(s, activepage));
    const auto cursor = static_cast<std::uint16_t>(cursors + 2 * v.page);
    int col = data8(s, cursor), row = data8(s, static_cast<std::uint16_t>(cursor + 1));
    if (c == '\r') {
        col = 0;
    } else if (c == '\n') {
        ++row;
    } else if (c == '\b') {
        col = col > 0 ? col - 1 : 0;
    } else if (c != 7) { // BEL sounds, and moves nothing
        putcell(s, v, row, col, c, std::nullopt);
        if (++col >= v.cols) {
            col = 0;
            ++row;
        }
    }
    if (row > 24) {
        std::uint8_t attr = 0x07;
        uc_mem_read(s.uc, cellat(v, 24, 0) + 1, &attr, 1);
        scroll(s, v, 1, true, attr, 0, 0, 24, v.cols - 1);
        row = 24;
    }
    setdata(s, cursor, static_cast<std::uint8_t>(col));
    setdata(s, static_cast<std::uint16_t>(cursor + 1), static_cast<std::uint8_t>(row));
}

namespace {

// INT 10h: the MCGA's text modes, 80x25 (2, 3) and 40x25 (0, 1).
resume int10(session &base)
{
    biosrun &s = biosof(base);
    uc_engine *uc = s.uc;
    const std::uint8_t function = ah(s);
    called(s, 0x10, function);
    const std::uint16_t bx = reg16(uc, UC_X86_REG_BX), cx = reg16(uc, UC_X86_REG_CX), dx = reg16(uc, UC_X86_REG_DX);
    const std::uint8_t page = function == 0x0e || function == 0x13 ? static_cast<std::uint8_t>(bx >> 8) : static_cast<std::uint8_t>(bx >> 8) & 7;
    const auto cursor = [&](std::uint8_t pg) { return static_cast<std::uint16_t>(cursors + 2 * (pg & 7)); };
    switch (function) {
    case 0x00: { // set the mode
        const std::uint8_t mode = al(s) & 0x7f;
        if (mode > 3) {
            stop(s, ending::unprovided, "int 10h at " + where(s) + " asks for video mode " + hex(mode, 2) +
                                            ", a graphics mode; the board shows the MCGA's text modes 0-3 only");
            return over;
        }
        setdata(s, videomode, mode);
        setdata<std::uint16_t>(s, columns, mode < 2 ? 40 : 80);
        setdata<std::uint16_t>(s, pagesize, mode < 2 ? 0x800 : 0x1000);
        setdata<std::uint16_t>(s, pagestart, 0);
        setdata<std::uint8_t>(s, activepage, 0);
        if (!(al(s) & 0x80))
            clearscreen(s);
        break;
    }
    case 0x01: // the cursor's shape
        setdata(s, cursorshape, cx);
        break;
    case 0x02: // set the cursor
        setdata(s, cursor(page), dx & 0xff);
        setdata(s, static_cast<std::uint16_t>(cursor(page) + 1), static_cast<std::uint8_t>(dx >> 8));
        break;
    case 0x03: // read the cursor
        setreg16(uc, UC_X86_REG_DX, data16(s, cursor(page)));
        setreg16(uc, UC_X86_REG_CX, data16(s, cursorshape));
        break;
    case 0x05: // the active page
        setdata<std::uint8_t>(s, activepage, al(s) & 7);
        setdata(s, pagestart, static_cast<std::uint16_t>(screenof(s, al(s) & 7).start));
        break;
    case 0x06: // scroll the window up, or down
    case 0x07: {
        const screen v = screenof(s, data8(s, activepage));
        scroll(s, v, al(s), function == 0x06, static_cast<std::uint8_t>(bx >> 8), cx >> 8, cx & 0xff, dx >> 8, dx & 0xff);
        break;
    }
    case 0x08: { // read the character and attribute at the cursor
        const screen v = screenof(s, page);
        std::uint16_t cell = 0;
        uc_mem_read(uc, cellat(v, data8(s, static_cast<std::uint16_t>(cursor(page) + 1)), data8(s, cursor(page))), &cell, 2);
        setreg16(uc, UC_X86_REG_AX, cell);
        break;
    }
    case 0x09: // write the character (and attribute) CX times at the cursor, which stays
    case 0x0a: {
        const screen v = screenof(s, page);
        int row = data8(s, static_cast<std::uint16_t>(cursor(page) + 1)), col = data8(s, cursor(page));
        for (std::uint16_t n = 0; n < cx && row <= 24; ++n) {
            putcell(s, v, row, col, al(s), function == 0x09 ? std::optional<std::uint8_t>(bx & 0xff) : std::nullopt);
            if (++col >= v.cols) {
                col = 0;
                ++row;
            }
        }
        emit(s, std::string(cx, static_cast<char>(al(s))));
        break;
    }
    case 0x0e: // teletype
        teletype(s, al(s));
        break;
    case 0x0f: // the mode
        setreg16(uc, UC_X86_REG_AX, static_cast<std::uint16_t>(data8(s, columns) << 8 | data8(s, videomode)));
        setreg16(uc, UC_X86_REG_BX, static_cast<std::uint16_t>((bx & 0x00ff) | data8(s, activepage) << 8));
        break;
    case 0x11: // the EGA's and VGA's character generator and alternate functions: not the MCGA's
    case 0x12:
        break;
    case 0x13: { // write a string at DH:DL from ES:BP
        const std::uint16_t es = reg16(uc, UC_X86_REG_ES), bp = reg16(uc, UC_X86_REG_BP);
        const std::uint8_t mode = al(s);
        const std::uint16_t saved = data16(s, cursor(page));
        setdata(s, cursor(page), dx);
        for (std::uint16_t n = 0; n < cx; ++n) {
            std::uint8_t c = 0;
            uc_mem_read(uc, (std::uint32_t{es} << 4) + static_cast<std::uint16_t>(bp + n * (mode & 2 ? 2 : 1)), &c, 1);
            teletype(s, c);
        }
        if (!(mode & 1))
            setdata(s, cursor(page), saved);
        break;
    }
    case 0x1a: // the display combination: the MCGA with a colour display
        if (al(s) == 0) {
            setal(s, 0x1a);
            setreg16(uc, UC_X86_REG_BX, 0x000c);
        }
        break;
    default:
        return notprovided(s, 0x10);
    }
    return s.stopped ? over : iret(s);
}

// The key the input's next bytes make, as a US keyboard gives it: its scan code and character.
// CR LF, CR and LF are one Enter. Returns the bytes it takes, 0 at the input's end.
std::size_t keyat(const std::string &keys, std::size_t at, std::uint16_t &key)
{
    if (at >= keys.size())
        return 0;
    // Scan codes of the printable characters from blank to '~', and of the control keys.
    static const std::uint8_t printable[95] = {
        0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0a, 0x0b, 0x09, 0x0d, 0x33, 0x0c, 0x34, 0x35, // ' '-'/'
        0x0b, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x27, 0x27, 0x33, 0x0d, 0x34, 0x35, // '0'-'?'
        0x03, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // '@'-'O'
        0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a, 0x2b, 0x1b, 0x07, 0x0c, // 'P'-'_'
        0x29, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // '`'-'o'
        0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a, 0x2b, 0x1b, 0x29,       // 'p'-'~'
    };
    const auto c = static_cast<std::uint8_t>(keys[at]);
    if (c == '\r' || c == '\n') {
        key = 0x1c0d;
        return c == '\r' && at + 1 < keys.size() && keys[at + 1] == '\n' ? 2 : 1;
    }
    std::uint8_t scan = 0;
    if (c >= 0x20 && c <= 0x7e)
        scan = printable[c - 0x20];
    else if (c == 0x08)
        scan = 0x0e; // Backspace
    else if (c == 0x09)
        scan = 0x0f; // Tab
    else if (c == 0x1b)
        scan = 0x01; // Esc
    else if (c >= 0x01 && c <= 0x1a)
        scan = printable['a' - 0x20 + c - 1]; // Ctrl and a letter: 03h is Ctrl-C
    key = static_cast<std::uint16_t>(scan << 8 | c);
    return 1;
}

// An empty poll of the keyboard after the input ended: whether the machine now waits for a key.
bool idling(biosrun &s)
{
    const std::uint32_t now = data32(s, tickcount);
    const std::uint32_t idles = s.cpu.int28;
    if (!s.idle || now < s.idlesince) {
        s.idle = true;
        s.idlesince = now;
        s.polls = 0;
        s.prompt = 0;
        s.int28 = idles;
    }
    ++s.polls;
    if (idles != s.int28)
        ++s.prompt;
    s.int28 = idles;
    return s.prompt >= idleprompt || now - s.idlesince >= idleticks || s.polls >= idlepolls;
}

// The run ends: the machine waits for a key that will not come.
resume waitforever(biosrun &s)
{
    s.result.waited = true;
    stop(s, ending::exited, "", 0);
    return over;
}

constexpr std::uint16_t int16entry = 0xe82e, int1aentry = 0xfe6e;
std::optional<resume> sti(biosrun &s, std::uint16_t entry);

// INT 16h: the keyboard, its keys the input's bytes.
resume int16(session &base)
{
    biosrun &s = biosof(base);
    if (const auto ticked = sti(s, int16entry))
        return *ticked;
    const std::uint8_t function = ah(s);
    called(s, 0x16, function);
    std::uint16_t key = 0;
    const std::size_t n = keyat(s.keys, s.next, key);
    switch (function) {
    case 0x00: // read a key, waiting for it
    case 0x10:
        if (n == 0)
            return waitforever(s);
        s.next += n;
        setreg16(s.uc, UC_X86_REG_AX, key);
        return iret(s);
    case 0x01: // is there a key? ZF clear with it in AX, set without
    case 0x11:
        if (n != 0) {
            setreg16(s.uc, UC_X86_REG_AX, key);
            return iret(s, std::nullopt, false);
        }
        if (s.next >= s.keys.size() && idling(s))
            return waitforever(s);
        return iret(s, std::nullopt, true);
    case 0x02: // the shift keys: none held
    case 0x12:
        setreg16(s.uc, UC_X86_REG_AX, static_cast<std::uint16_t>(function == 0x12 ? 0 : (reg16(s.uc, UC_X86_REG_AX) & 0xff00) | data8(s, shiftflags)));
        return iret(s);
    default:
        return notprovided(s, 0x16);
    }
}

// A tick counted at 0040:006Ch, midnight noted at 0040:0070h.
void counttick(biosrun &s)
{
    std::uint32_t count = data32(s, tickcount) + 1;
    if (count >= midnight) {
        count = 0;
        setdata<std::uint8_t>(s, tickwrap, 1);
    }
    setdata(s, tickcount, count);
}

// INT 08h: the tick counted; then INT 1Ch and the IRET, which are code behind the entry.
resume int08(session &base)
{
    counttick(biosof(base));
    return {true, biossegment, 0xfea6};
}

// The keyboard's and the clock's services run with interrupts on, as the BIOS's STI has them: a
// tick due while a program polls them with IF clear is taken there, through vector 08h (so INT
// 1Ch and any hook of either run), and the call is made again after its IRET.
std::optional<resume> sti(biosrun &s, std::uint16_t entry)
{
    if (s.ticks == 0 || s.cpu.sincetick < s.ticks)
        return std::nullopt;
    s.cpu.sincetick = 0;
    return tick(s, biossegment, entry);
}

resume int11(session &base)
{
    called(biosof(base), 0x11, 0);
    setreg16(base.uc, UC_X86_REG_AX, data16(base, equipment));
    return iret(base);
}

resume int12(session &base)
{
    called(biosof(base), 0x12, 0);
    setreg16(base.uc, UC_X86_REG_AX, data16(base, memorysize));
    return iret(base);
}

// INT 14h and 17h: the serial and the parallel ports; none is there, and the BIOS returns as it
// came.
resume int14(session &base)
{
    called(biosof(base), 0x14, ah(base));
    return iret(base);
}

resume int17(session &base)
{
    called(biosof(base), 0x17, ah(base));
    return iret(base);
}

// INT 15h: a Model 25's system services: its configuration table, and nothing else.
resume int15(session &base)
{
    called(biosof(base), 0x15, ah(base));
    if (ah(base) == 0xc0) {
        setreg16(base.uc, UC_X86_REG_ES, biossegment);
        setreg16(base.uc, UC_X86_REG_BX, 0xe6f5);
        setah(base, 0);
        return iret(base, false);
    }
    setah(base, 0x86);
    return iret(base, true);
}

resume int18(session &base)
{
    stop(base, ending::crashed, "the machine found nothing to boot: INT 18h at " + where(base) + ", and the board has no ROM BASIC");
    return over;
}

resume bootfroma(biosrun &s);

resume int19(session &base)
{
    called(biosof(base), 0x19, 0);
    return bootfroma(biosof(base));
}

// INT 1Ah: the tick count; the Model 25 has no clock of its own.
resume int1a(session &base)
{
    biosrun &s = biosof(base);
    if (const auto ticked = sti(s, int1aentry))
        return *ticked;
    const std::uint8_t function = ah(s);
    called(s, 0x1a, function);
    if (function == 0x00) {
        const std::uint32_t count = data32(s, tickcount);
        setreg16(s.uc, UC_X86_REG_CX, static_cast<std::uint16_t>(count >> 16));
        setreg16(s.uc, UC_X86_REG_DX, static_cast<std::uint16_t>(count));
        setal(s, data8(s, tickwrap));
        setdata<std::uint8_t>(s, tickwrap, 0);
        return iret(s);
    }
    if (function == 0x01) {
        setdata(s, tickcount, std::uint32_t{reg16(s.uc, UC_X86_REG_CX)} << 16 | reg16(s.uc, UC_X86_REG_DX));
        setdata<std::uint8_t>(s, tickwrap, 0);
        return iret(s);
    }
    if (function >= 0x02 && function <= 0x05)
        return iret(s, true); // no real-time clock
    return notprovided(s, 0x1a);
}

resume nohandler(session &base)
{
    return unhandledexception(base) ? over : notprovided(base, base.cpu.lastint);
}

using namespace std::string_view_literals;

// The BIOS's entries, at the addresses an IBM-compatible BIOS keeps them, and its tables; every
// other vector at the entry that says the board does not provide it. The ROM's first 4 KiB,
// which the tool reads, keep their bytes.
const service entries[] = {
    {biossegment, 0xe6f2, "\xcf"sv, 0x19, "INT 19h, the bootstrap", int19},
    {biossegment, 0xe6f5, "\x08\x00\xfa\x00\x00\x00\x00\x00\x00\x00"sv, novector, "INT 15h C0h's configuration table", nullptr},
    {biossegment, 0xe739, "\xcf"sv, 0x14, "INT 14h, the serial ports", int14},
    {biossegment, int16entry, "\xcf"sv, 0x16, "INT 16h, the keyboard", int16},
    {biossegment, 0xec59, "\xcf"sv, 0x13, "INT 13h, the floppies", int13},
    {biossegment, 0xefc7, "\xaf\x02\x25\x02\x12\x1b\xff\x6c\xf6\x0f\x08"sv, 0x1e, "INT 1Eh, the diskette parameters", nullptr},
    {biossegment, 0xefd2, "\xcf"sv, 0x17, "INT 17h, the parallel ports", int17},
    {biossegment, 0xf065, "\xcf"sv, 0x10, "INT 10h, the screen", int10},
    {biossegment, 0xf841, "\xcf"sv, 0x12, "INT 12h, the memory size", int12},
    {biossegment, 0xf84d, "\xcf"sv, 0x11, "INT 11h, the equipment", int11},
    {biossegment, 0xf859, "\xcf"sv, 0x15, "INT 15h, the system services", int15},
    {biossegment, int1aentry, "\xcf"sv, 0x1a, "INT 1Ah, the time of day", int1a},
    {biossegment, 0xfea5, "\xcf\xcd\x1c\xcf"sv, 0x08, "INT 08h, the timer", int08},
    {biossegment, 0xff53, "\xcf"sv, 0x1c, "INT 1Ch, the timer's hook", nullptr},
    {biossegment, 0xff54, "\xcf"sv, 0x1b, "INT 1Bh, Ctrl-Break", nullptr},
    {biossegment, 0xff55, "\xcf"sv, 0x05, "INT 05h, print screen", nullptr},
    {biossegment, 0xff56, "\xcf"sv, 0x18, "INT 18h, ROM BASIC", int18},
    {biossegment, 0xff57, "\xcf"sv, othervectors, "nothing serves this vector", nohandler},
    {biossegment, 0xfffe, "\xfa"sv, novector, "the model byte: a PS/2 Model 25", nullptr},
};

// The data area as POST leaves it on a Model 25 with an MCGA in 80x25 colour text.
void dataarea(biosrun &s)
{
    const std::vector<std::uint8_t> zero(0x100);
    s.write(biosdata, zero.data(), 0x100);
    const int floppies = s.drives[1].image.empty() ? 1 : 2;
    setdata<std::uint16_t>(s, equipment, static_cast<std::uint16_t>(0x0021 | (floppies - 1) << 6));
    setdata<std::uint16_t>(s, memorysize, ramsize / 1024);
    setdata<std::uint16_t>(s, kbdhead, 0x1e);
    setdata<std::uint16_t>(s, kbdtail, 0x1e);
    setdata<std::uint16_t>(s, kbdstart, 0x1e);
    setdata<std::uint16_t>(s, kbdend, 0x3e);
    setdata<std::uint8_t>(s, videomode, 3);
    setdata<std::uint16_t>(s, columns, 80);
    setdata<std::uint16_t>(s, pagesize, 0x1000);
    setdata<std::uint16_t>(s, cursorshape, 0x0607);
    setdata<std::uint16_t>(s, crtport, 0x3d4);
    setdata<std::uint8_t>(s, crtmode, 0x29);
    setdata<std::uint8_t>(s, palette, 0x30);
    setdata<std::uint8_t>(s, rows, 24);
    setdata<std::uint8_t>(s, charheight, 16);
    setdata<std::uint8_t>(s, harddisks, 0);
    clearscreen(s);
}

} // namespace

std::span<const service> biosentries()
{
    return entries;
}

namespace {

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

// Instructions a tick at the machine's own pace, 18.2 ticks a second: a 386SLC at 16 MHz runs
// some 4 million instructions a second, the Model 25's own 8086 at 8 MHz some 0.8 million, a
// 286 at 10 MHz some 2 million.
std::uint32_t pace(cpu type)
{
    return type == cpu::i8086 ? 44'000 : type == cpu::i286 ? 110'000 : 220'000;
}

// The text screen's 25 lines as they ended, without their trailing blanks.
std::string screentext(biosrun &s)
{
    const screen v = screenof(s, data8(s, activepage));
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int col = 0; col < v.cols; ++col) {
            std::uint8_t c = 0;
            uc_mem_read(s.uc, cellat(v, row, col), &c, 1);
            line += static_cast<char>(c == 0 ? ' ' : c);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace

std::string floppyrefusal(const bytes &image, const std::string &name, bool boots)
{
    if (image.size() != floppy720 && image.size() != floppy144)
        return name + " is " + counted(image.size(), "byte") + ", no floppy image: the board's drives take a 720 KB (" +
               std::to_string(floppy720) + " bytes) or a 1.44 MB (" + std::to_string(floppy144) + " bytes) disk";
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
        d.sectors = d.image.size() == floppy144 ? 18 : 9;
    }
    s.keys = b.keys;
    const poweredon power(s, biosentries(), wirepc);
    if (!power.on())
        return r;
    dataarea(s);
    const resume at = bootfroma(s);
    if (at.on) {
        const uc_err err = runfrom(s, at.seg, at.off);
        if (!s.stopped)
            stop(s, ending::crashed, std::string("crash: ") + (err != UC_ERR_OK ? uc_strerror(err) : "the machine ran off") +
                                         " after the instruction at " + where(s));
    }
    r.screen = screentext(s);
    if (b.keepdisk)
        r.disk.assign(s.drives[0].image.begin(), s.drives[0].image.end());
    for (const auto &[what, count] : s.calls)
        r.services += "int " + hex(what >> 8, 2) + " " + hex(what & 0xff, 2) + ": " + std::to_string(count) + "\n";
    return r;
}

} // namespace board
