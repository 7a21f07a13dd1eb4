// DOS: its entries in low memory and the services a small tool calls, and a .COM's PSP and
// start.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "dos/dos.h"
#include "dos/doslayout.h"
#include "format.h"

namespace board {

namespace {

constexpr std::uint32_t pspbase = std::uint32_t{pspsegment} << 4;
constexpr std::size_t outputcap = 1 << 20; // far more than a tool of this kind writes

dosrun &dosof(session &s)
{
    return static_cast<dosrun &>(s);
}

// Output, within the cap.
void emit(dosrun &s, std::string &to, const std::string &data)
{
    if (s.result.out.size() + s.result.err.size() + data.size() > outputcap) {
        stop(s, ending::crashed, "stopped at " + where(s) + ": the program wrote more than 1 MiB");
        return;
    }
    to += data;
}

// Reads a byte at seg:off, as DOS does: FFh where nothing answers, counted.
bool readbyte(dosrun &s, std::uint16_t seg, std::uint16_t off, char &c)
{
    const std::uint32_t at = s.physical((std::uint32_t{seg} << 4) + off);
    uc_mem_read(s.uc, at, &c, 1);
    if (!s.answers(at))
        s.openread();
    return true;
}

// DOS's IRET back to the caller, with CF as the function returns it where it returns one.
resume dosreturn(dosrun &s)
{
    const std::optional<bool> carry = s.os.carry;
    s.os.carry.reset();
    return iret(s, carry);
}

// A ^C waits: DOS calls INT 23h as if the program had, at its INT 21h, so that the function
// runs again if the handler returns. DOS's own handler (ctrlcoffset) ends the program with
// errorlevel 0.
resume ctrlc(dosrun &s)
{
    s.options.ctrlc = 0;
    s.os.ctrlcat = s.os.calls;
    s.record.ctrlcat = s.os.calls;
    const std::uint32_t handler = vectorof(s, 0x23);
    s.record.ctrlcby = handler == stubvector(ctrlcoffset)  ? ctrlchandler::dos
                       : handler == stubvector(iretoffset) ? ctrlchandler::configsys
                                                           : ctrlchandler::own;
    emit(s, s.result.out, "^C\r\n");
    const interruptframe f = popframe(s);
    const std::uint32_t flags = f.flags;
    uc_reg_write(s.uc, UC_X86_REG_EFLAGS, &flags);
    if (!enterinterrupt(s, s.cpu.intcs, s.cpu.intip, [&] { return "DOS's INT 23h at " + where(s); }))
        return over;
    return {true, static_cast<std::uint16_t>(handler >> 16), static_cast<std::uint16_t>(handler)};
}

// The int 21h functions, each with what DOS allows of it.
void charout(dosrun &s)
{
    const std::uint16_t ax = reg16(s.uc, UC_X86_REG_AX);
    const char c = static_cast<char>(reg16(s.uc, UC_X86_REG_DX) & 0xff);
    emit(s, s.result.out, std::string(1, c));
    setreg16(s.uc, UC_X86_REG_AX, (ax & 0xff00) | static_cast<std::uint8_t>(c));
}

// String output, up to '$', within DS.
void stringout(dosrun &s)
{
    const std::uint16_t ds = reg16(s.uc, UC_X86_REG_DS), dx = reg16(s.uc, UC_X86_REG_DX);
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
    setreg16(s.uc, UC_X86_REG_AX, (reg16(s.uc, UC_X86_REG_AX) & 0xff00) | '$');
}

void setvector(dosrun &s)
{
    const std::uint32_t v = std::uint32_t{reg16(s.uc, UC_X86_REG_DS)} << 16 | reg16(s.uc, UC_X86_REG_DX);
    s.write(std::uint32_t{static_cast<std::uint8_t>(reg16(s.uc, UC_X86_REG_AX))} * 4, &v, 4);
}

void version(dosrun &s)
{
    setreg16(s.uc, UC_X86_REG_AX, facts(s.options.dos).ax);
    setreg16(s.uc, UC_X86_REG_BX, facts(s.options.dos).bx);
    setreg16(s.uc, UC_X86_REG_CX, 0);
}

void getvector(dosrun &s)
{
    const std::uint32_t v = vectorof(s, static_cast<std::uint8_t>(reg16(s.uc, UC_X86_REG_AX)));
    setreg16(s.uc, UC_X86_REG_ES, static_cast<std::uint16_t>(v >> 16));
    setreg16(s.uc, UC_X86_REG_BX, static_cast<std::uint16_t>(v));
}

void notprovided(dosrun &s, const std::string &what)
{
    stop(s, ending::unprovided, what + " at " + where(s) + " is not provided");
}

// Write to a handle, from DS:DX on within DS: standard output and standard error.
void handlewrite(dosrun &s)
{
    const std::uint16_t handle = reg16(s.uc, UC_X86_REG_BX);
    if (handle != 1 && handle != 2) {
        notprovided(s, "int 21h function 40h on handle " + std::to_string(handle));
        return;
    }
    const std::uint16_t ds = reg16(s.uc, UC_X86_REG_DS), dx = reg16(s.uc, UC_X86_REG_DX);
    const std::uint16_t count = reg16(s.uc, UC_X86_REG_CX);
    std::string data(count, '\0');
    for (std::uint16_t n = 0; n < count; ++n)
        if (!readbyte(s, ds, static_cast<std::uint16_t>(dx + n), data[n]))
            return;
    emit(s, handle == 1 ? s.result.out : s.result.err, data);
    setreg16(s.uc, UC_X86_REG_AX, count);
    s.os.carry = false;
}

void exitwith(dosrun &s)
{
    stop(s, ending::exited, "", reg16(s.uc, UC_X86_REG_AX) & 0xff);
}

// Every int 21h function DOS knows of: whether INIT may call it, whether DOS looks for a ^C at
// it with BREAK=OFF (the console functions), and its service, where the board provides it.
struct function {
    std::uint8_t number;
    bool atinit;
    bool console;
    void (*serve)(dosrun &s);
};
const function functions[] = {
    {0x01, true, true, nullptr},    {0x02, true, true, charout},    {0x03, true, true, nullptr},
    {0x04, true, true, nullptr},    {0x05, true, true, nullptr},    {0x06, true, false, nullptr},
    {0x07, true, false, nullptr},   {0x08, true, true, nullptr},    {0x09, true, true, stringout},
    {0x0a, true, true, nullptr},    {0x0b, true, true, nullptr},    {0x0c, true, true, nullptr},
    {0x25, false, false, setvector}, {0x30, true, false, version},  {0x35, false, false, getvector},
    {0x40, false, false, handlewrite}, {0x4c, false, false, exitwith},
};

const function &functionof(std::uint8_t number)
{
    static const function unknown{0, false, false, nullptr};
    for (const function &f : functions)
        if (f.number == number)
            return f;
    return unknown;
}

// The entries of DOS's in low memory, as the CPU reaches them.
resume int21(session &base)
{
    dosrun &s = dosof(base);
    const std::uint8_t number = reg16(s.uc, UC_X86_REG_AX) >> 8;
    const function &f = functionof(number);
    if (s.driver && !f.atinit) {
        stop(s, ending::crashed, "broke the driver contract: int 21h function " + hex(number, 2) + " at " + where(s) +
                                     " is not allowed at INIT");
        return over;
    }
    ++s.os.calls;
    if (s.options.ctrlc != 0 && s.os.calls >= s.options.ctrlc && (s.options.breakon || f.console))
        return ctrlc(s);
    if (f.serve == nullptr)
        notprovided(s, "int 21h function " + hex(number, 2));
    else
        f.serve(s);
    return s.stopped ? over : dosreturn(s);
}

resume int20(session &base)
{
    dosrun &s = dosof(base);
    if (s.driver)
        stop(s, ending::crashed, "broke the driver contract: int 20h at " + where(s) + " ends a program, and INIT has none");
    else
        stop(s, ending::exited, "", 0);
    return over;
}

resume dosctrlc(session &base)
{
    dosrun &s = dosof(base);
    s.record.ctrlcended = s.os.ctrlcat;
    stop(s, ending::exited, "", 0);
    return over;
}

resume timerdone(session &base)
{
    return endofinterrupt(base);
}

resume int24(session &base)
{
    notprovided(dosof(base), "int 24h");
    return over;
}

resume nohandler(session &base)
{
    if (!unhandledexception(base))
        notprovided(dosof(base), "int " + hex(base.cpu.lastint, 2));
    return over;
}

using namespace std::string_view_literals;

// The board's code in low memory, a row an entry: the HLT the far calls into a driver return
// to; DOS's ^C handler and its entries, an IRET each, which the board serves before it runs;
// the IRET that stands at INT 23h during CONFIG.SYS; and the BIOS's INT 08h: PUSH AX, PUSH BX,
// PUSH DS, then back, the EOI and IRET, with IF clear throughout. Every vector that no row claims points at
// the entry that says the board does not provide it.
const service entries[] = {
    {stubsegment, hltoffset, "\xf4"sv, novector, "the far call's return", nullptr},
    {stubsegment, ctrlcoffset, "\xcf"sv, 0x23, "DOS's ^C handler", dosctrlc},
    {stubsegment, iretoffset, "\xcf"sv, novector, "INT 23h during CONFIG.SYS", nullptr},
    {stubsegment, 0x0020, "\x50\x53\x1e\x1f\x5b\x58"sv, 0x08, "the BIOS's timer", nullptr},
    {stubsegment, 0x0026, "\xcf"sv, novector, "the BIOS's timer's EOI and IRET", timerdone},
    {stubsegment, 0x0030, "\xcf"sv, 0x20, "DOS's INT 20h", int20},
    {stubsegment, 0x0034, "\xcf"sv, 0x21, "DOS's INT 21h", int21},
    {stubsegment, 0x0038, "\xcf"sv, 0x24, "DOS's INT 24h", int24},
    {stubsegment, 0x003c, "\xcf"sv, othervectors, "nothing serves this vector", nohandler},
};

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

std::span<const service> lowmemory()
{
    return entries;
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

std::string refusal(const bytes &file, bool driver, const std::string &name)
{
    if (file.empty())
        return name + " is empty";
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z')
        return name + " is an .EXE (MZ header); the board runs .COM programs and .SYS drivers";
    if (file.size() >= 4 && file[0] == 0x7f && file[1] == 'E' && file[2] == 'L' && file[3] == 'F')
        return name + " is an ELF file (7Fh 'ELF'), a program for Linux; the board runs .COM programs and .SYS drivers";
    const std::size_t most = driver ? maxdriver : maxcom;
    if (file.size() > most)
        return name + " is larger than " + counted(most, "byte");
    if (driver && file.size() < sizeof(deviceheader))
        return name + " is " + counted(file.size(), "byte") +
               "; a driver is a device header of 18 bytes and its code, within 64 KiB";
    return "";
}

std::string tailrefusal(const std::vector<std::string> &args)
{
    return commandtail(args).empty() ? "DOS passes a program at most 126 characters, and no CR, after its name" : "";
}

std::string linerefusal(const std::string &line)
{
    return line.size() > linemax ? "a CONFIG.SYS line of " + counted(line.size(), "byte") + "; the board takes at most " +
                                       std::to_string(linemax)
                                 : "";
}

run execute(machine &m, const bytes &program, const std::vector<std::string> &args, const setup &config)
{
    run r;
    r.message = refusal(program, false, "the program");
    if (r.message.empty())
        r.message = tailrefusal(args);
    if (!r.message.empty()) {
        r.how = ending::refused;
        return r;
    }
    dosrun s{m, r, config};
    s.os.imagebase = pspbase + 0x100;
    s.os.imageend = s.os.imagebase + static_cast<std::uint32_t>(program.size());
    const poweredon power(s, lowmemory(), wirepc);
    if (!power.on())
        return r;
    uc_engine *uc = s.uc;
    const bytes header = psp(args);
    s.write(pspbase, header.data(), static_cast<std::uint32_t>(header.size()));
    s.write(pspbase + 0x100, program.data(), static_cast<std::uint32_t>(program.size()));
    const std::uint16_t returnaddress = 0; // RET from the program lands on INT 20h
    s.write(pspbase + 0xfffe, &returnaddress, 2);
    dosregisters(uc, m.entryflags);

    runfrom(s, pspsegment, 0x100);
    r.ctrlcleft = s.options.ctrlc != 0;
    r.calls = s.os.calls;
    return r;
}

} // namespace board
