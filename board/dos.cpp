// DOS: the services a small tool calls, a .COM's PSP and start, and a device driver's INIT as
// the kernel calls it, with the contract the driver must keep.
#include <algorithm>

#include "emulator.h"

namespace board {

namespace {

constexpr std::uint32_t pspbase = std::uint32_t{pspsegment} << 4;
constexpr std::uint32_t driverbase = std::uint32_t{driversegment} << 4;

// DOS's own code: the far calls into a driver return to a HLT at 0050:0000, and 0050:0010 is
// DOS's ^C handler. A driver is called from a small stack of DOS's, with the request and the
// CONFIG.SYS line in DOS's memory below.
constexpr std::uint16_t stubsegment = 0x0050;
constexpr std::uint16_t ctrlcoffset = 0x0010;
constexpr std::uint16_t requestsegment = 0x0060;
constexpr std::uint16_t linesegment = 0x0070;
constexpr std::uint16_t stacksegment = 0x00b0;
constexpr std::uint16_t stacktop = 0x0400;
constexpr std::uint32_t callerstack = 40; // bytes of DOS's stack a driver may use
constexpr std::size_t outputcap = 1 << 20;  // far more than a tool of this kind writes

// INIT may call only these DOS functions.
bool initsafe(std::uint8_t function)
{
    return (function >= 0x01 && function <= 0x0c) || function == 0x30;
}

void setcarry(uc_engine *uc, bool carry)
{
    std::uint32_t flags = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    flags = carry ? flags | 1u : flags & ~1u;
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}

// Output, within the cap.
void emit(session &s, std::string &to, const std::string &data)
{
    if (s.r.out.size() + s.r.err.size() + data.size() > outputcap) {
        stop(s, ending::crashed, "stopped at " + where(s) + ": the program wrote more than 1 MiB");
        return;
    }
    to += data;
}

// Reads a byte at seg:off, as DOS does, or stops the run where nothing answers there.
bool readbyte(session &s, std::uint16_t seg, std::uint16_t off, char &c)
{
    if (uc_mem_read(s.uc, (std::uint32_t{seg} << 4) + off, &c, 1) == UC_ERR_OK)
        return true;
    stop(s, ending::crashed, "crash: int 21h at " + where(s) + " reads its buffer at " + farhex(seg, off) +
                                 ", where no memory is");
    return false;
}

std::uint32_t vector(uc_engine *uc, std::uint8_t number)
{
    std::uint32_t v = 0;
    uc_mem_read(uc, std::uint32_t{number} * 4, &v, 4);
    return v;
}

constexpr std::uint32_t dosctrlc = std::uint32_t{stubsegment} << 16 | ctrlcoffset;

// A ^C waits: DOS calls INT 23h as if the program had, at its INT 21h, so that the function
// runs again if the handler returns. DOS's own handler ends the program with errorlevel 0.
void ctrlc(session &s)
{
    s.m.ctrlc = false;
    uc_engine *uc = s.uc;
    emit(s, s.r.out, "^C\r\n");
    const std::uint32_t handler = vector(uc, 0x23);
    if (handler == dosctrlc) {
        stop(s, ending::exited, "", 0);
        return;
    }
    const std::uint16_t sp = reg16(uc, UC_X86_REG_SP) - 6;
    const std::uint16_t frame[3] = {s.ip, s.cs, reg16(uc, UC_X86_REG_FLAGS)};
    uc_mem_write(uc, linear(uc, UC_X86_REG_SS, sp), frame, sizeof frame);
    setreg16(uc, UC_X86_REG_SP, sp);
    s.restart = true;
    s.restartseg = static_cast<std::uint16_t>(handler >> 16);
    s.restartoff = static_cast<std::uint16_t>(handler);
    uc_emu_stop(uc);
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
    if ((function == 0x02 || function == 0x09) && s.m.ctrlc && !s.driver) {
        ctrlc(s);
        return;
    }
    const std::uint16_t ds = reg16(uc, UC_X86_REG_DS);
    const std::uint16_t dx = reg16(uc, UC_X86_REG_DX);
    switch (function) {
    case 0x02: { // character output
        const char c = static_cast<char>(dx & 0xff);
        emit(s, s.r.out, std::string(1, c));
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
        emit(s, s.r.out, text);
        setreg16(uc, UC_X86_REG_AX, (ax & 0xff00) | '$');
        return;
    }
    case 0x25: { // set an interrupt vector
        const std::uint32_t v = std::uint32_t{ds} << 16 | dx;
        uc_mem_write(uc, std::uint32_t{static_cast<std::uint8_t>(ax)} * 4, &v, 4);
        return;
    }
    case 0x30: // version: DOS 5.0
        setreg16(uc, UC_X86_REG_AX, 0x0005);
        setreg16(uc, UC_X86_REG_BX, 0);
        setreg16(uc, UC_X86_REG_CX, 0);
        return;
    case 0x35: { // get an interrupt vector
        const std::uint32_t v = vector(uc, static_cast<std::uint8_t>(ax));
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
        emit(s, handle == 1 ? s.r.out : s.r.err, data);
        setreg16(uc, UC_X86_REG_AX, count);
        setcarry(uc, false);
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
    bytes p(0x100, 0);
    p[0x00] = 0xcd;
    p[0x01] = 0x20;
    p[0x02] = 0x00; // first segment past the program's memory: A000h
    p[0x03] = 0xa0;
    p[0x0e] = ctrlcoffset; // the ^C vector DOS restores at the program's end: its own
    p[0x10] = stubsegment;
    p[0x50] = 0xcd; // INT 21h, RETF
    p[0x51] = 0x21;
    p[0x52] = 0xcb;
    std::fill(p.begin() + 0x5d, p.begin() + 0x68, ' '); // two empty FCBs
    std::fill(p.begin() + 0x6d, p.begin() + 0x78, ' ');
    const bytes tail = commandtail(args);
    std::copy(tail.begin(), tail.end(), p.begin() + 0x80);
    return p;
}

struct regvalue {
    uc_x86_reg reg;
    const char *name;
    std::uint32_t value;
};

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

// What DOS holds in its registers when it calls a driver: ES:BX the request, and in every other
// register something the driver must give back, high halves included. The interrupt entry is
// called with DF set, so that a driver that clears it must set it again.
std::vector<regvalue> callerregisters(std::uint32_t flags)
{
    return {
        {UC_X86_REG_EAX, "EAX", 0x12345678}, {UC_X86_REG_EBX, "EBX", 0x9abc0000},
        {UC_X86_REG_ECX, "ECX", 0xdef01357}, {UC_X86_REG_EDX, "EDX", 0x2468ace0},
        {UC_X86_REG_ESI, "ESI", 0x11223344}, {UC_X86_REG_EDI, "EDI", 0x55667788},
        {UC_X86_REG_EBP, "EBP", 0x99aabbcc}, {UC_X86_REG_ESP, "ESP", 0x7e7e0000u | stacktop},
        {UC_X86_REG_DS, "DS", 0x0040},       {UC_X86_REG_ES, "ES", requestsegment},
        {UC_X86_REG_FS, "FS", 0x1234},       {UC_X86_REG_GS, "GS", 0x5678},
        {UC_X86_REG_SS, "SS", stacksegment}, {UC_X86_REG_EFLAGS, "FLAGS", flags},
    };
}

// Records how deep below the far call's return address the driver wrote into DOS's stack.
void onstackwrite(uc_engine *, uc_mem_type, std::uint64_t address, int, std::int64_t, void *user)
{
    auto &s = *static_cast<session *>(user);
    const auto off = static_cast<std::uint16_t>(address - (std::uint32_t{s.call.ss} << 4));
    const std::uint32_t used = 0x10000 - static_cast<std::uint16_t>(off - s.call.sp);
    s.call.depth = std::max(s.call.depth, used == 0x10000 ? 0 : used);
}

// Calls the driver's entry at offset entry as DOS does, and checks that it returns with every
// register as it was and used no more of DOS's stack than it may.
void farcall(session &s, std::uint16_t entry, const char *name, std::uint32_t flags)
{
    uc_engine *uc = s.uc;
    const std::vector<regvalue> before = callerregisters(flags);
    for (const auto &[reg, regname, value] : before)
        uc_reg_write(uc, reg, &value);
    const std::uint16_t sp = stacktop - 4;
    const std::uint16_t ret[2] = {0, stubsegment};
    uc_mem_write(uc, (std::uint32_t{stacksegment} << 4) + sp, ret, sizeof ret);
    setreg16(uc, UC_X86_REG_SP, sp);
    s.call = {stacksegment, sp, 0};

    const uc_err err = runfrom(s, driversegment, entry, std::uint32_t{stubsegment} << 4);
    if (s.stopped)
        return;
    const std::string from = std::string(" by the ") + name + " entry";
    if (err != UC_ERR_OK || reg16(uc, UC_X86_REG_CS) != stubsegment) {
        stop(s, ending::crashed, "crash: " + std::string(err != UC_ERR_OK ? uc_strerror(err) : "no far return") +
                                     " after the instruction at " + where(s));
        return;
    }
    // An 8086 or a 286 in real mode has no FLAGS bits 12-15 to restore.
    const std::uint32_t flagbits = s.m.type == cpu::i386 ? 0xffff : 0x0fff;
    for (const auto &[reg, regname, value] : before) {
        std::uint32_t now = 0;
        uc_reg_read(uc, reg, &now);
        const std::uint32_t mask = reg == UC_X86_REG_EFLAGS ? flagbits : ~0u;
        if ((now & mask) != (value & mask)) {
            const int digits = value > 0xffff ? 8 : 4;
            stop(s, ending::crashed, std::string("broke the driver contract: ") + regname + " not restored" + from +
                                         " (" + hex(value & mask, digits) + ", now " + hex(now & mask, digits) + ")");
            return;
        }
    }
    if (s.call.depth > callerstack)
        stop(s, ending::crashed, "broke the driver contract: " + std::to_string(s.call.depth) +
                                     " bytes of DOS's stack used" + from + " (at most " +
                                     std::to_string(callerstack) + ")");
}

std::uint16_t word(const bytes &b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// What DOS would keep of the driver after INIT, or why it would link it into its chain.
void checkinit(session &s, const request &q)
{
    std::string why;
    if (q.status != 0x0100)
        why = "INIT status " + hex(q.status, 4) + ", not 0100h";
    else if (q.units != 0)
        why = "a block driver with " + std::to_string(q.units) + (q.units == 1 ? " unit" : " units") +
              ": DOS links it into its chain";
    else if (q.resident != 0 || q.breakseg != driversegment || q.breakoff != 0)
        why = std::to_string(q.resident) + " bytes resident: the break address is " + farhex(q.breakseg, q.breakoff) +
              ", not the driver's start";
    if (!why.empty())
        stop(s, ending::crashed, "broke the driver contract: " + why);
}

// The board as DOS has it before it loads a program or a driver: the CPU, the chipset and
// memory, and DOS's own code in low memory, where a driver's far calls return and its ^C
// handler is. False, with the message in s.r, if the CPU emulator cannot start.
bool start(session &s)
{
    if (!startcpu(s)) {
        s.r.message = "cannot start the CPU emulator";
        return false;
    }
    startchipset(s);
    const std::uint8_t hlt = 0xf4;
    uc_mem_write(s.uc, std::uint32_t{stubsegment} << 4, &hlt, 1);
    uc_mem_write(s.uc, (std::uint32_t{stubsegment} << 4) + ctrlcoffset, &hlt, 1);
    uc_mem_write(s.uc, 0x23 * 4, &dosctrlc, 4);
    return true;
}

} // namespace

void dosinterrupt(session &s, std::uint32_t number)
{
    if (number == 0x21)
        dosfunction(s);
    else if (s.driver)
        stop(s, ending::crashed, "broke the driver contract: int 20h at " + where(s) + " ends a program, and INIT has none");
    else
        stop(s, ending::exited, "", 0);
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

std::string configline(const std::string &name, const std::vector<std::string> &args)
{
    std::string line = "C:\\" + name;
    for (const std::string &a : args)
        line += " " + a;
    return line + "\r\n";
}

run execute(machine &m, const bytes &program, const std::vector<std::string> &args)
{
    run r;
    const bytes tail = commandtail(args);
    if (program.empty() || program.size() > maxcom || tail.empty()) {
        r.message = tail.empty() ? "DOS passes a program at most 126 characters, and no CR, after its name"
                                 : "a .COM is 1 to " + std::to_string(maxcom) + " bytes";
        return r;
    }
    session s{m, r};
    if (!start(s))
        return r;
    uc_engine *uc = s.uc;
    const bytes header = psp(args);
    uc_mem_write(uc, pspbase, header.data(), header.size());
    uc_mem_write(uc, pspbase + 0x100, program.data(), program.size());
    const std::uint16_t returnaddress = 0; // RET from the program lands on INT 20h
    uc_mem_write(uc, pspbase + 0xfffe, &returnaddress, 2);
    dosregisters(uc, m.entryflags);

    const uc_err err = runfrom(s, pspsegment, 0x100);
    if (!s.stopped) {
        std::string message = "crash: ";
        message += err != UC_ERR_OK ? uc_strerror(err) : "the program ran off without exiting";
        stop(s, ending::crashed, message + " after the instruction at " + where(s));
    }
    uc_close(uc);
    return r;
}

run calldriver(machine &m, const bytes &driver, const std::string &line, std::uint8_t command)
{
    run r;
    if (driver.size() < 18 || driver.size() > maxdriver) {
        r.message = "a driver is a device header of 18 bytes and its code, within 64 KiB";
        return r;
    }
    if (line.size() > linemax) {
        r.message = "a CONFIG.SYS line of " + std::to_string(line.size()) + " bytes; the board takes " +
                    std::to_string(linemax);
        return r;
    }
    if (word(driver, 0) != 0xffff || word(driver, 2) != 0xffff) {
        r.message = "broke the driver contract: the next-driver pointer is not FFFFh:FFFFh";
        return r;
    }
    if (word(driver, 4) & 0x8000) {
        r.message = "broke the driver contract: a character device header (attribute " + hex(word(driver, 4), 4) +
                    "); DOS 2.x and 3.0 link one whatever its break address";
        return r;
    }
    session s{m, r};
    if (!start(s))
        return r;
    s.driver = true;
    uc_engine *uc = s.uc;
    uc_hook stackhook;
    const std::uint32_t stackbase = std::uint32_t{stacksegment} << 4;
    uc_hook_add(uc, &stackhook, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onstackwrite), &s, stackbase,
                stackbase + 0xffff);
    uc_mem_write(uc, driverbase, driver.data(), driver.size());
    const std::uint32_t linebase = std::uint32_t{linesegment} << 4;
    uc_mem_write(uc, linebase, line.data(), line.size());
    // The request: length, unit, command, status, 8 reserved bytes, units, break address, line.
    bytes q(0x17, 0);
    q[0] = static_cast<std::uint8_t>(q.size());
    q[2] = command;
    q[0x12] = 0x00;
    q[0x14] = linesegment & 0xff;
    q[0x15] = linesegment >> 8;
    const std::uint32_t requestbase = std::uint32_t{requestsegment} << 4;
    uc_mem_write(uc, requestbase, q.data(), q.size());

    farcall(s, word(driver, 6), "strategy", 0x0202);
    if (!s.stopped)
        farcall(s, word(driver, 8), "interrupt", 0x0602);
    uc_mem_read(uc, requestbase, q.data(), q.size());
    r.init.status = word(q, 3);
    r.init.units = q[0x0d];
    r.init.breakoff = word(q, 0x0e);
    r.init.breakseg = word(q, 0x10);
    const std::uint32_t end = (std::uint32_t{r.init.breakseg} << 4) + r.init.breakoff;
    r.init.resident = end > driverbase ? end - driverbase : 0;
    if (!s.stopped) {
        if (command == 0)
            checkinit(s, r.init);
        if (!s.stopped)
            r.how = ending::exited;
    }
    uc_close(uc);
    return r;
}

} // namespace board
