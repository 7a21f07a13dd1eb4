// The CPU: a 386 on Unicorn, or an 8086 or 286 as far as a program can tell them apart, with
// the real-mode rules of each: 64 KiB segments, and the exceptions a program can raise.
#include <algorithm>
#include <cstdio>

#include "cpu/decode.h"
#include "emulator.h"

namespace board {

void stop(session &s, ending how, const std::string &message, int errorlevel)
{
    if (s.stopped)
        return;
    s.stopped = true;
    s.result.how = how;
    s.result.message = message;
    s.result.errorlevel = errorlevel;
    uc_emu_stop(s.uc);
}

void jump(session &s, std::uint16_t seg, std::uint16_t off)
{
    s.cpu.restart = true;
    s.cpu.restartseg = seg;
    s.cpu.restartoff = off;
    uc_emu_stop(s.uc);
}

std::uint16_t reg16(uc_engine *uc, uc_x86_reg reg)
{
    std::uint16_t value = 0;
    uc_reg_read(uc, reg, &value);
    return value;
}

std::uint32_t reg32(uc_engine *uc, uc_x86_reg reg)
{
    std::uint32_t value = 0;
    uc_reg_read(uc, reg, &value);
    return value;
}

const uc_x86_reg wordregs[8] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                                UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};
const uc_x86_reg doubleregs[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                  UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};

void setreg16(uc_engine *uc, uc_x86_reg reg, std::uint16_t value)
{
    uc_reg_write(uc, reg, &value);
}

std::uint32_t linear(uc_engine *uc, uc_x86_reg seg, std::uint16_t off)
{
    return (std::uint32_t{reg16(uc, seg)} << 4) + off;
}

std::string where(const session &s)
{
    return farhex(s.cpu.cs, s.cpu.ip);
}

namespace {

const char *exception(std::uint32_t number)
{
    switch (number) {
    case 0: return "#DE, divide error";
    case 1: return "#DB, debug";
    case 3: return "#BP, breakpoint";
    case 4: return "#OF, overflow";
    case 5: return "#BR, bound range";
    case 6: return "#UD, invalid opcode";
    case 7: return "#NM, no coprocessor";
    case 8: return "#DF, double fault";
    case 12: return "#SS, stack fault";
    case 13: return "#GP, general protection";
    default: return "an exception";
    }
}

} // namespace

void cannotrun(session &s, const std::string &why)
{
    stop(s, ending::crashed,
         std::string("crash: the ") + cpuname(s.hardware.type) + " cannot run the instruction at " + where(s) + " (" + why + ")");
}

void cpuexception(session &s, std::uint32_t number)
{
    stop(s, ending::crashed,
         "crash: CPU exception " + std::to_string(number) + " (" + exception(number) + ") at " + where(s));
}

namespace {

// The segment registers, in the order of the bits of cpustate::segments.
const uc_x86_reg segregs[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES,
                              UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS};

// The 8086 shifts by CL without masking it to 5 bits: by 32 or more, SHL and SHR leave 0 and
// SAR the sign, where the 286 and 386 shift by CL mod 32. Register operands only.
void shift8086(session &s, const insn &d)
{
    if ((d.op != 0xd2 && d.op != 0xd3) || (d.b1 & 0xc0) != 0xc0)
        return;
    const int op = regfield(d); // 4 SHL, 5 SHR, 6 SAL, 7 SAR
    const std::uint8_t count = reg16(s.uc, UC_X86_REG_CX) & 0xff;
    if (op < 4 || count < 32)
        return;
    const bool word = d.op == 0xd3;
    const int r = d.b1 & 7;
    static const uc_x86_reg bytes[] = {UC_X86_REG_AL, UC_X86_REG_CL, UC_X86_REG_DL, UC_X86_REG_BL,
                                       UC_X86_REG_AH, UC_X86_REG_CH, UC_X86_REG_DH, UC_X86_REG_BH};
    const uc_x86_reg reg = word ? wordregs[r] : bytes[r];
    std::uint32_t value = 0;
    uc_reg_read(s.uc, reg, &value);
    const std::uint32_t sign = word ? 0x8000 : 0x80;
    s.cpu.after.reg = reg;
    s.cpu.after.value = op == 7 && (value & sign) ? (word ? 0xffff : 0xff) : 0;
}

// Puts right what the last instruction did differently from the chosen CPU, and the bytes of
// ROM it may have written.
void putright(session &s)
{
    fixup &f = s.cpu.after;
    mendunicorn(s);
    if (!f.due())
        return;
    uc_engine *uc = s.uc;
    const std::uint32_t top = f.pushedflags || f.pushedsp ? linear(uc, UC_X86_REG_SS, reg16(uc, UC_X86_REG_SP)) : 0;
    if (f.pushedflags) {
        std::uint16_t flags = 0;
        uc_mem_read(uc, top, &flags, 2);
        flags = s.hardware.type == cpu::i8086 ? flags | 0xf000 : flags & 0x0fff;
        memwrite(s, top, &flags, 2);
    }
    if (f.pushedsp) {
        const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
        memwrite(s, top, &sp, 2);
    }
    if (f.reg != UC_X86_REG_INVALID)
        uc_reg_write(uc, f.reg, &f.value);
    if (f.table) {
        const std::uint8_t ff = 0xff;
        memwrite(s, f.tablestore + 5, &ff, 1);
    }
    for (const auto &[from, to] : f.moves) {
        std::uint8_t b = 0;
        uc_mem_read(uc, from, &b, 1);
        memwrite(s, to, &b, 1);
    }
    for (const auto &[address, value] : f.restores)
        memwrite(s, address, &value, 1);
    if (f.rom)
        ++s.result.romwrites;
    if (f.unanswered)
        ++s.result.freewrites;
    f.clear();
}

// Whether an instruction may load CS: a far JMP, CALL or return, IRET, INT, or MOV to CS.
bool loadscs(const insn &d)
{
    const std::uint8_t op = d.op;
    return op == 0x9a || op == 0xea || op == 0xca || op == 0xcb || op == 0xcf || op == 0xcc || op == 0xcd ||
           op == 0xce || (op == 0x8e && regfield(d) == 1) || (op == 0xff && (regfield(d) == 3 || regfield(d) == 5));
}

// The instruction of size bytes at address, decoded, from before where it can be.
const decoded &decodeat(session &s, std::uint32_t address, std::uint32_t size)
{
    decoded &e = s.cpu.cache[address % decodedsize];
    const std::uint32_t n = std::min<std::uint32_t>(size, sizeof e.code);
    const std::uint32_t generation = codegeneration(s);
    if (e.address == address && e.generation == generation && e.size == n)
        return e;
    e.address = address;
    e.generation = generation;
    e.size = n;
    std::fill(std::begin(e.code), std::end(e.code), 0);
    uc_mem_read(s.uc, address, e.code, e.size);
    e.in = decode(e.code, e.size);
    e.segments = addressed(e.in, e.code, e.size);
    e.lacks = !lacking(s.hardware.type, e.in).empty();
    e.far = loadscs(e.in);
    e.special = mayrunitself(e.in);
    return e;
}

void oncode(uc_engine *uc, std::uint64_t address, std::uint32_t size, void *user)
{
    auto &s = *static_cast<session *>(user);
    // address is linear: CS's base and the offset, which Unicorn lets run on past FFFFh.
    if (!s.cpu.csknown) {
        s.cpu.knowncs = reg16(uc, UC_X86_REG_CS);
        s.cpu.csknown = true;
    }
    const std::uint16_t cs = s.cpu.knowncs;
    const std::uint32_t off = static_cast<std::uint32_t>(address) - (std::uint32_t{cs} << 4);
    if (isrerun(s, cs, off)) {
        // Run again from its start: a far one loads CS only now.
        if (s.cpu.now->far)
            s.cpu.csknown = false;
        return;
    }
    putright(s);
    if (mustrestart(s, cs, off)) {
        jump(s, cs, static_cast<std::uint16_t>(off));
        return;
    }
    if (off >= segsize) { // IP ran past FFFFh
        if (s.hardware.type == cpu::i8086)
            jump(s, cs, static_cast<std::uint16_t>(off));
        else
            stop(s, ending::crashed, "crash: #GP: the code ran past " + farhex(cs, 0xffff) + ", the end of its segment");
        return;
    }
    const bool program = !boardcode(address);
    if (!program && dosentry(s, static_cast<std::uint32_t>(address)))
        return;
    if (program && s.options.ticks != 0 && s.cpu.sincetick >= s.options.ticks && !s.cpu.shadow) {
        std::uint32_t flags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
        if (flags & flagif) {
            tick(s, cs, static_cast<std::uint16_t>(off));
            return;
        }
    }
    if (program && s.result.instructions == s.options.limit) {
        stop(s, ending::limit, "stopped after " + counted(s.options.limit, "instruction"));
        return;
    }
    s.cpu.cs = cs;
    s.cpu.ip = static_cast<std::uint16_t>(off);
    if (address == resetvector) {
        stop(s, ending::crashed, std::string("the ") + (s.driver ? "driver" : "program") +
                                     " restarted the machine: its code reached FFFF:0000, where a reset starts the CPU");
        return;
    }
    if (!modelled(physical(s.hardware, static_cast<std::uint32_t>(address)))) {
        stop(s, ending::crashed, "crash: the code at " + where(s) + " runs where the board models no memory");
        return;
    }
    if (program) {
        ++s.result.instructions;
        ++s.cpu.sincetick;
    }
    keepwatch(s);
    if (undecodable(size)) {
        static const decoded none;
        s.cpu.now = &none;
        cannotrun(s, "#UD or #GP: bytes that make no instruction");
        return;
    }
    const decoded &e = decodeat(s, static_cast<std::uint32_t>(address), size);
    s.cpu.now = &e;
    if (e.far)
        s.cpu.csknown = false; // for the next instruction
    if (off + size > segsize) {
        stop(s, ending::crashed,
             s.hardware.type == cpu::i8086 ? "crash: the instruction at " + where(s) + " wraps round its segment, which the board does not model"
                                    : "crash: #GP: the instruction at " + where(s) + " runs past the end of its segment");
        return;
    }
    const insn &d = e.in;
    if (e.lacks) {
        cannotrun(s, lacking(s.hardware.type, d));
        return;
    }
    if (d.op == 0xf4) { // the next timer tick wakes the CPU, and the program goes on behind the HLT
        std::uint32_t flags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
        if ((flags & flagif) && s.options.ticks != 0 && program)
            tick(s, cs, static_cast<std::uint16_t>(off + size));
        else
            stop(s, ending::crashed, "crash: HLT at " + where(s) + (s.options.ticks == 0 ? ", with no timer ticks" : !(flags & flagif) ? ", with IF clear" : "") +
                                         ": nothing wakes the CPU");
        return;
    }
    if (e.special && takeover(s, d, address, program))
        return;
    // A driver's own stack: SP before each instruction, but for the one right after SS was
    // loaded, which still sees the old SP.
    if (s.driver && program && !s.cpu.shadow && reg16(uc, UC_X86_REG_SS) != s.driver->call.ss) {
        const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
        s.driver->owntop = std::max(s.driver->owntop, sp);
        s.driver->ownlow = std::min(s.driver->ownlow, sp);
    }
    s.cpu.shadow = d.op == 0x17 || (d.op == 0x8e && regfield(d) == 2); // POP SS, MOV SS
    s.cpu.segments = e.segments;
    if (s.hardware.type != cpu::i386 && d.op == 0x9c)
        s.cpu.after.pushedflags = true;
    if (s.hardware.type == cpu::i8086) {
        s.cpu.after.pushedsp = d.op == 0x54;
        shift8086(s, d);
    }
}

// A fault of the stack, or of a memory operand addressed through SS alone, is #SS.
const char *faultname(const session &s, bool write)
{
    return s.cpu.segments == bitss || stackaccess(s.cpu.now->in, write) ? "#SS" : "#GP";
}

// Every access must lie in the 64 KiB of the segment the instruction addressed. A 386 or a 286
// raises #GP or #SS where it does not; an 8086 wraps it round the segment's start, and round
// 1 MiB, which the board models for writes.
void onmemory(uc_engine *uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value, void *user)
{
    auto &s = *static_cast<session *>(user);
    if (s.stopped)
        return;
    const auto a = static_cast<std::uint32_t>(address);
    const auto n = static_cast<std::uint32_t>(size);
    const bool write = type == UC_MEM_WRITE;
    const auto access = [&] {
        return "the " + std::to_string(n) + "-byte " + (write ? "write" : "read") + " at " + hex(a, 5) +
               " by the instruction at " + where(s);
    };
    bool fits = false;
    bool starts = false;
    std::uint32_t start = 0; // of a segment the access starts in, past whose end it runs
    for (int i = 0; i < 6; ++i) {
        if (!(s.cpu.segments & (1 << i)))
            continue;
        const std::uint32_t base = std::uint32_t{reg16(uc, segregs[i])} << 4;
        const std::uint32_t off = a - base;
        if (off < segsize && off + n <= segsize) {
            fits = true;
            start = base;
            break;
        }
        if (off < segsize && !starts) {
            starts = true;
            start = base;
        }
    }
    const bool i8086 = s.hardware.type == cpu::i8086;
    if (!fits && (!i8086 || !starts)) {
        stop(s, ending::crashed, std::string("crash: ") + faultname(s, write) + ": " + access() +
                                     " runs past the end of its segment");
        return;
    }
    bool rom = false, unanswered = false;
    for (std::uint32_t b = a; b < a + n; ++b) {
        // Where the byte lands: an 8086 wraps the offset within the segment, and the address
        // round 1 MiB.
        const std::uint32_t t = i8086 ? (start + ((b - start) & 0xffff)) & 0xfffff : b;
        const std::uint32_t lands = physical(s.hardware, b); // where the emulator's access goes
        if (t != lands && !write) {
            stop(s, ending::crashed, "crash: " + access() + " wraps round, which the board models for writes only");
            return;
        }
        if (!modelled(t)) {
            stop(s, ending::crashed, "crash: " + access() + ": the board models no memory at " + hex(t, 5));
            return;
        }
        if (!write)
            continue;
        if (const std::string why = breaks(s, t); !why.empty()) {
            stop(s, ending::crashed, "broke the driver contract: " + access() + " reaches " + hex(t, 5) + ", " + why);
            return;
        }
        // The ROM and its mirror keep their bytes: a write there goes nowhere. Where the
        // emulator's write landed elsewhere than the CPU's, it is put back and moved.
        const bool intorom = t >= mirrorbase;
        if (intorom)
            (unansweredat(s.hardware, t) ? unanswered : rom) = true;
        if (lands >= mirrorbase) {
            s.cpu.after.restores.emplace_back(b, rombyte(s.hardware, lands));
        } else if (t != lands) {
            std::uint8_t past = 0;
            uc_mem_read(uc, b, &past, 1);
            s.cpu.after.restores.emplace_back(b, past);
        }
        if (!intorom && t != lands)
            s.cpu.after.moves.emplace_back(b, t);
        stored(s, b);
    }
    s.cpu.after.rom = s.cpu.after.rom || rom;
    s.cpu.after.unanswered = s.cpu.after.unanswered || unanswered;
    if (write)
        shiftstore(s, a, size, static_cast<std::uint64_t>(value));
    const insn &d = s.cpu.now->in;
    const bool table = write && d.op == 0x0f && d.b1 == 0x01 && regfield(d) <= 1;
    if (s.hardware.type == cpu::i286 && table && (!s.cpu.after.table || a < s.cpu.after.tablestore)) {
        s.cpu.after.table = true; // the 286 stores FFh as the sixth byte of SGDT and SIDT
        s.cpu.after.tablestore = a;
    }
}

// A software interrupt is INT n (CD nn), INT3 (CC) or INTO (CE), behind any prefixes: the CPU
// takes it through its vector, as real mode does. Anything else raised here is an exception of
// the instruction that ran.
void onint(uc_engine *, std::uint32_t number, void *user)
{
    auto &s = *static_cast<session *>(user);
    const insn &d = s.cpu.now->in;
    const bool software = (d.op == 0xcd && d.b1 == number) || (d.op == 0xcc && number == 3) ||
                          (d.op == 0xce && number == 4);
    if (!software) {
        cpuexception(s, number);
        return;
    }
    s.os.lastint = static_cast<std::uint8_t>(number);
    s.os.intcs = s.cpu.cs;
    s.os.intip = s.cpu.ip;
    const auto next = static_cast<std::uint16_t>(s.cpu.ip + s.cpu.now->size);
    enterinterrupt(s, vectorof(s, static_cast<std::uint8_t>(number)), s.cpu.cs, next,
                   "the INT " + hex(number, 2) + " at " + where(s), true);
}

} // namespace

void push16(session &s, std::uint16_t value, const std::string &who, bool own)
{
    uc_engine *uc = s.uc;
    const std::uint16_t ss = reg16(uc, UC_X86_REG_SS);
    const auto sp = static_cast<std::uint16_t>(reg16(uc, UC_X86_REG_SP) - 2);
    setreg16(uc, UC_X86_REG_SP, sp);
    if (own && s.driver && ss == s.driver->call.ss && sp < s.driver->call.sp) // a driver's INT on DOS's stack
        s.driver->call.depth = std::max<std::uint32_t>(s.driver->call.depth, s.driver->call.sp - sp);
    bool rom = false, unanswered = false;
    for (std::uint16_t i = 0; i < 2 && !s.stopped; ++i) {
        const auto off = static_cast<std::uint16_t>(sp + i); // SP wraps within its segment
        std::uint32_t t = (std::uint32_t{ss} << 4) + off;
        if (s.hardware.type == cpu::i8086)
            t &= 0xfffff;
        const std::string at = who + " pushed a word at " + farhex(ss, sp);
        const std::string why = modelled(t) ? breaks(s, t) : "";
        if (!modelled(t))
            stop(s, ending::crashed, "crash: " + at + ", where the board models no memory");
        else if (!why.empty())
            stop(s, ending::crashed, "broke the driver contract: " + at + ", " + why);
        else if (s.driver && t >= s.os.imagebase && t < s.os.imageend)
            stop(s, ending::crashed, "crash: " + at + ", into the code and data loaded from its file");
        else if (t >= mirrorbase) // goes nowhere
            (unansweredat(s.hardware, t) ? unanswered : rom) = true;
        else {
            const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
            memwrite(s, t, &byte, 1);
        }
    }
    if (rom)
        ++s.result.romwrites;
    if (unanswered)
        ++s.result.freewrites;
}

void startcpu(session &s)
{
    uc_hook code, interrupt, memory;
    uc_hook_add(s.uc, &code, UC_HOOK_CODE, reinterpret_cast<void *>(oncode), &s, 1, 0);
    watchtranslation(s);
    uc_hook_add(s.uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void *>(onint), &s, 1, 0);
    // Reads are seen after they happened: a hook before them breaks far returns in Unicorn.
    uc_hook_add(s.uc, &memory, UC_HOOK_MEM_READ_AFTER | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onmemory), &s, 1, 0);
}

uc_err runfrom(session &s, std::uint16_t seg, std::uint16_t off, std::uint64_t until)
{
    uc_err err = UC_ERR_OK;
    for (;;) {
        beforerun(s);
        s.cpu.csknown = false;
        setreg16(s.uc, UC_X86_REG_CS, seg);
        s.cpu.restart = false;
        err = uc_emu_start(s.uc, (std::uint32_t{seg} << 4) + off, until != 0 ? until : 0x100000000ULL, 0, 0);
        if (s.stopped || !s.cpu.restart)
            break;
        restarting(s); // the run goes on elsewhere, translated anew from there
        seg = s.cpu.restartseg;
        off = s.cpu.restartoff;
    }
    putright(s);
    endrun(s);
    if (err == UC_ERR_INSN_INVALID) // an opcode the emulator raised #UD for, at the last instruction hooked
        cannotrun(s, "#UD: no such instruction");
    return err;
}

} // namespace board
