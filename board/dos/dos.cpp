// DOS: the services a small tool calls, and a .COM's PSP and start.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "dos/doslayout.h"
#include "emulator.h"

namespace board {

namespace {

constexpr std::uint32_t pspbase = std::uint32_t{pspsegment} << 4;
constexpr std::size_t outputcap = 1 << 20; // far more than a tool of this kind writes

// INIT may call only these DOS functions.
bool initsafe(std::uint8_t function)
{
    return (function >= 0x01 && function <= 0x0c) || function == 0x30;
}

// The console functions, at which DOS looks for a ^C with BREAK=OFF.
bool console(std::uint8_t function)
{
    return function >= 0x01 && function <= 0x0c && function != 0x06 && function != 0x07;
}

// Output, within the cap.
void emit(session &s, std::string &to, const std::string &data)
{
    if (s.result.out.size() + s.result.err.size() + data.size() > outputcap) {
        stop(s, ending::crashed, "stopped at " + where(s) + ": the program wrote more than 1 MiB");
        return;
    }
    to += data;
}

// Reads a byte at seg:off, as DOS does, or stops the run where nothing answers there.
bool readbyte(session &s, std::uint16_t seg, std::uint16_t off, char &c)
{
    const std::uint32_t at = (std::uint32_t{seg} << 4) + off;
    if (modelled(at) && uc_mem_read(s.uc, at, &c, 1) == UC_ERR_OK)
        return true;
    stop(s, ending::crashed, "crash: int 21h at " + where(s) + " reads its buffer at " + farhex(seg, off) +
                                 ", where no memory is");
    return false;
}

// The interrupt's frame on the caller's stack, taken off: IP, CS, FLAGS, as IRET takes them.
struct frame {
    std::uint16_t ip = 0, cs = 0, flags = 0;
};
frame popframe(session &s)
{
    uc_engine *uc = s.uc;
    const std::uint32_t base = std::uint32_t{reg16(uc, UC_X86_REG_SS)} << 4;
    const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
    std::uint16_t words[3] = {};
    for (std::uint16_t i = 0; i < 6; ++i) { // SP wraps within its segment
        const std::uint32_t at = physical(s.hardware, base + static_cast<std::uint16_t>(sp + i));
        std::uint8_t b = 0xff; // where nothing answers
        if (modelled(at))
            uc_mem_read(uc, at, &b, 1);
        words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | b << (8 * (i % 2)));
    }
    setreg16(uc, UC_X86_REG_SP, static_cast<std::uint16_t>(sp + 6));
    return {words[0], words[1], words[2]};
}

// DOS's IRET back to the caller, with CF as the function returns it where it returns one.
void dosreturn(session &s)
{
    const frame f = popframe(s);
    std::uint32_t flags = f.flags;
    if (s.os.carry)
        flags = *s.os.carry ? flags | 1u : flags & ~1u;
    s.os.carry.reset();
    uc_reg_write(s.uc, UC_X86_REG_EFLAGS, &flags);
    jump(s, f.cs, f.ip);
}

// A ^C waits: DOS calls INT 23h as if the program had, at its INT 21h, so that the function
// runs again if the handler returns. DOS's own handler (ctrlcoffset) ends the program with
// errorlevel 0.
void ctrlc(session &s)
{
    s.options.ctrlc = 0;
    s.os.ctrlcat = s.os.calls;
    s.result.ctrlcat = s.os.calls;
    const std::uint32_t handler = vectorof(s, 0x23);
    s.result.ctrlcby = handler == stubvector(ctrlcoffset)  ? ctrlchandler::dos
                       : handler == stubvector(iretoffset) ? ctrlchandler::configsys
                                                           : ctrlchandler::own;
    emit(s, s.result.out, "^C\r\n");
    const frame f = popframe(s);
    const std::uint32_t flags = f.flags;
    uc_reg_write(s.uc, UC_X86_REG_EFLAGS, &flags);
    enterinterrupt(s, handler, s.os.intcs, s.os.intip, "DOS's INT 23h at " + where(s));
}

void dosfunction(session &s)
{
    uc_engine *uc = s.uc;
    const std::uint16_t ax = reg16(uc, UC_X86_REG_AX);
    const std::uint8_t function = ax >> 8;
    if (s.driver && !initsafe(function)) {
        stop(s, ending::crashed, "broke the driver contract: int 21h function " + hex(function, 2) + " at " + where(s) +
                                     " is not allowed at INIT");
        return;
    }
    ++s.os.calls;
    if (s.options.ctrlc != 0 && s.os.calls >= s.options.ctrlc && (s.options.breakon || console(function))) {
        ctrlc(s);
        return;
    }
    const std::uint16_t ds = reg16(uc, UC_X86_REG_DS);
    const std::uint16_t dx = reg16(uc, UC_X86_REG_DX);
    switch (function) {
    case 0x02: { // character output
        const char c = static_cast<char>(dx & 0xff);
        emit(s, s.result.out, std::string(1, c));
        setreg16(uc, UC_X86_REG_AX, (ax & 0xff00) | static_cast<std::uint8_t>(c));
        return;
    }
    case 0x09: { // string output, up to '$', within DS
        std::string text;
        char c = 0;
        for (std::uint32_t n = 0; n < 0x10000; ++n) {
            if (!readbyte(s, ds, static_cast<std::uint16_t>(dx + n), c))
                return;
            if (c == '$')
                break;
            text += c;
        }
        if (c != '$') {
            stop(s, ending::crashed, "crash: int 21h function 09h at " + where(s) + ": no '$' in the 64 KiB from " +
                                         farhex(ds, dx));
            return;
        }
        emit(s, s.result.out, text);
        setreg16(uc, UC_X86_REG_AX, (ax & 0xff00) | '$');
        return;
    }
    case 0x25: { // set an interrupt vector
        const std::uint32_t v = std::uint32_t{ds} << 16 | dx;
        memwrite(s, std::uint32_t{static_cast<std::uint8_t>(ax)} * 4, &v, 4);
        return;
    }
    case 0x30: // the kernel's version
        setreg16(uc, UC_X86_REG_AX, facts(s.options.k).ax);
        setreg16(uc, UC_X86_REG_BX, facts(s.options.k).bx);
        setreg16(uc, UC_X86_REG_CX, 0);
        return;
    case 0x35: { // get an interrupt vector
        const std::uint32_t v = vectorof(s, static_cast<std::uint8_t>(ax));
        setreg16(uc, UC_X86_REG_ES, static_cast<std::uint16_t>(v >> 16));
        setreg16(uc, UC_X86_REG_BX, static_cast<std::uint16_t>(v));
        return;
    }
    case 0x40: { // write to a handle, from DS:DX on within DS
        const std::uint16_t handle = reg16(uc, UC_X86_REG_BX);
        if (handle != 1 && handle != 2)
            break;
        const std::uint16_t count = reg16(uc, UC_X86_REG_CX);
        std::string data(count, '\0');
        for (std::uint16_t n = 0; n < count; ++n)
            if (!readbyte(s, ds, static_cast<std::uint16_t>(dx + n), data[n]))
                return;
        emit(s, handle == 1 ? s.result.out : s.result.err, data);
        setreg16(uc, UC_X86_REG_AX, count);
        s.os.carry = false;
        return;
    }
    case 0x4c:
        stop(s, ending::exited, "", ax & 0xff);
        return;
    default:
        break;
    }
    std::string what = "int 21h function " + hex(function, 2);
    if (function == 0x40)
        what += " on handle " + std::to_string(reg16(uc, UC_X86_REG_BX));
    stop(s, ending::unprovided, what + " at " + where(s) + " is not provided");
}

// The PSP as DOS leaves it for a .COM: INT 20h at 0, the top of memory, the command tail.
bytes psp(const std::vector<std::string> &args)
{
    programprefix p{};
    p.int20[0] = 0xcd;
    p.int20[1] = 0x20;
    p.memtop = 0xa000;
    p.ctrlc = {ctrlcoffset, stubsegment}; // DOS's own handler
    p.dosentry[0] = 0xcd;
    p.dosentry[1] = 0x21;
    p.dosentry[2] = 0xcb;
    std::fill(p.fcb1 + 1, p.fcb1 + 12, ' '); // two empty FCBs: blank names
    std::fill(p.fcb2 + 1, p.fcb2 + 12, ' ');
    const bytes tail = commandtail(args);
    std::copy(tail.begin(), tail.end(), p.tail);
    const auto *raw = reinterpret_cast<const std::uint8_t *>(&p);
    return bytes(raw, raw + sizeof p);
}

// Registers as DOS leaves them for a .COM, with the high halves of the 32-bit ones not zero.
void dosregisters(uc_engine *uc, std::uint16_t flags)
{
    const regvalue values[] = {
        {UC_X86_REG_EAX, "EAX", 0x12340000}, {UC_X86_REG_EBX, "EBX", 0x56780000},
        {UC_X86_REG_ECX, "ECX", 0x9abc00ff}, {UC_X86_REG_EDX, "EDX", 0xdef00000 | pspsegment},
        {UC_X86_REG_ESI, "ESI", 0x13570100}, {UC_X86_REG_EDI, "EDI", 0x2468fffe},
        {UC_X86_REG_EBP, "EBP", 0x1122091c}, {UC_X86_REG_ESP, "ESP", 0x5a5afffe},
        {UC_X86_REG_EFLAGS, "FLAGS", flags},
    };
    for (const auto &[reg, name, value] : values)
        uc_reg_write(uc, reg, &value);
    for (const uc_x86_reg seg : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        setreg16(uc, seg, pspsegment);
    setreg16(uc, UC_X86_REG_FS, 0);
    setreg16(uc, UC_X86_REG_GS, 0);
}

} // namespace

namespace {

// The kernels, as measured on each: a row each, in the order of kernel, and the rest follows
// from it (--dos, its help, the driver's line). MS-DOS 2 and 4 leave at +0Eh what the previous
// driver returned there: nothing before the first.
const kernelfacts kernels[] = {
    {"freedos", 0x0a07, 0xfd28, {0x7c9a, 0xfff0}, true, lineform::freedos},
    {"edrdos", 0x0a07, 0xee00, {0x860d, 0x0000}, true, lineform::edrdos},
    {"msdos2", 0x0002, 0xff00, {0x0000, 0x0000}, false, lineform::msdos2},
    {"msdos4", 0x0004, 0xff00, {0x0000, 0x0000}, false, lineform::msdos4},
    {"msdos5", 0x0005, 0x0000, {0x9fc0, 0x0000}, true, lineform::asgiven},
};

} // namespace

const kernelfacts &facts(kernel k)
{
    return kernels[static_cast<int>(k)];
}

std::optional<kernel> kernelnamed(const std::string &name)
{
    for (std::size_t i = 0; i < std::size(kernels); ++i)
        if (name == kernels[i].name)
            return static_cast<kernel>(i);
    return std::nullopt;
}

std::string kernelnames()
{
    std::string names;
    for (std::size_t i = 0; i < std::size(kernels); ++i)
        names += std::string(i == 0 ? "" : i + 1 < std::size(kernels) ? ", " : " or ") + kernels[i].name;
    return names;
}

std::string configline(const std::string &name, const std::vector<std::string> &args, kernel k)
{
    std::string text = "C:\\" + name;
    for (const std::string &a : args)
        text += " " + a;
    const lineform form = facts(k).line;
    if (form == lineform::asgiven)
        return text + "\r\n";
    for (char &c : text) // the others upper-case the line, arguments included
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (form == lineform::msdos2) { // the blank after the name, or the CR, becomes a NUL
        const std::size_t name = text.find(' ');
        if (name == std::string::npos)
            return text + '\0' + "\n";
        text[name] = '\0';
        return text + "\r\n";
    }
    if (form == lineform::freedos) // a blank after the last word, and a NUL after the line
        return text + " \r\n" + std::string(1, '\0');
    if (args.empty()) // the name, a blank, LF
        return text + " \n";
    return text + (form == lineform::edrdos ? "\r\n\r" : "\r\n");
}

bool dosentry(session &s, std::uint32_t address)
{
    const std::uint32_t off = address - (std::uint32_t{stubsegment} << 4);
    if (off != ctrlcoffset && off != int20offset && off != int21offset && off != int24offset && off != nohandleroffset)
        return false;
    s.cpu.cs = s.os.intcs; // what the board says of the call names the INT that made it
    s.cpu.ip = s.os.intip;
    if (off == ctrlcoffset) {
        s.result.ctrlcended = s.os.ctrlcat;
        stop(s, ending::exited, "", 0);
    } else if (off == int21offset) {
        dosfunction(s);
        if (!s.stopped && !s.cpu.restart)
            dosreturn(s);
    } else if (off == int20offset && s.driver) {
        stop(s, ending::crashed, "broke the driver contract: int 20h at " + where(s) + " ends a program, and INIT has none");
    } else if (off == int20offset) {
        stop(s, ending::exited, "", 0);
    } else {
        const unsigned n = off == int24offset ? 0x24 : s.os.lastint;
        stop(s, ending::unprovided, "int " + hex(n, 2) + " at " + where(s) + " is not provided");
    }
    return true;
}

bytes commandtail(const std::vector<std::string> &args)
{
    std::string text;
    for (const std::string &a : args)
        text += " " + a;
    if (text.size() > 126 || text.find('\r') != std::string::npos)
        return {};
    bytes tail(text.size() + 2);
    tail[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), tail.begin() + 1);
    tail.back() = '\r';
    return tail;
}

run execute(machine &m, const bytes &program, const std::vector<std::string> &args, const setup &d)
{
    run r;
    const bytes tail = commandtail(args);
    if (program.empty() || program.size() > maxcom || tail.empty()) {
        r.how = ending::refused;
        r.message = tail.empty() ? "DOS passes a program at most 126 characters, and no CR, after its name"
                                 : "a .COM is 1 to " + std::to_string(maxcom) + " bytes";
        return r;
    }
    session s{m, r, d};
    s.os.imagebase = pspbase + 0x100;
    s.os.imageend = s.os.imagebase + static_cast<std::uint32_t>(program.size());
    const poweredon power(s);
    if (!power.on())
        return r;
    uc_engine *uc = s.uc;
    const bytes header = psp(args);
    memwrite(s, pspbase, header.data(), header.size());
    memwrite(s, pspbase + 0x100, program.data(), program.size());
    const std::uint16_t returnaddress = 0; // RET from the program lands on INT 20h
    memwrite(s, pspbase + 0xfffe, &returnaddress, 2);
    dosregisters(uc, m.entryflags);

    const uc_err err = runfrom(s, pspsegment, 0x100);
    if (!s.stopped) {
        std::string message = "crash: ";
        message += err != UC_ERR_OK ? uc_strerror(err) : "the program ran off without exiting";
        stop(s, ending::crashed, message + " after the instruction at " + where(s));
    }
    r.ctrlcleft = s.options.ctrlc != 0;
    r.calls = s.os.calls;
    return r;
}

} // namespace board
