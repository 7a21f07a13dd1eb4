// The CPU: a 386 on Unicorn, or an 8086 or 286 as far as a program can tell them apart, with
// the real-mode rules of each: 64 KiB segments, and the exceptions a program can raise.
#include "cpu/cpu.h"

#include <algorithm>

#include "cpu/older.h"
#include "format.h"

namespace board {

void stop(processor &p, ending how, const std::string &message, int errorlevel)
{
    if (p.stopped)
        return;
    p.stopped = true;
    p.result.how = how;
    p.result.message = message;
    p.result.errorlevel = errorlevel;
    uc_emu_stop(p.uc);
}

void jump(processor &p, std::uint16_t seg, std::uint16_t off)
{
    p.cpu.stop = {why::jump, seg, off};
    uc_emu_stop(p.uc);
}

void interruptto(processor &p, std::uint16_t seg, std::uint16_t off)
{
    if (betweenstretches(p)) {
        jump(p, seg, off);
        return;
    }
    setreg16(p.uc, UC_X86_REG_CS, seg);
    const std::uint32_t eip = off;
    uc_reg_write(p.uc, UC_X86_REG_EIP, &eip);
    p.cpu.csknown = false;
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
const uc_x86_reg byteregs[8] = {UC_X86_REG_AL, UC_X86_REG_CL, UC_X86_REG_DL, UC_X86_REG_BL,
                                UC_X86_REG_AH, UC_X86_REG_CH, UC_X86_REG_DH, UC_X86_REG_BH};
const uc_x86_reg segregs[6] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES,
                               UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS};

void setreg16(uc_engine *uc, uc_x86_reg reg, std::uint16_t value)
{
    uc_reg_write(uc, reg, &value);
}

std::uint32_t linear(uc_engine *uc, uc_x86_reg seg, std::uint16_t off)
{
    return (std::uint32_t{reg16(uc, seg)} << 4) + off;
}

std::string where(const processor &p)
{
    return farhex(p.cpu.cs, p.cpu.ip);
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

void throughvector(processor &p, std::uint8_t number, std::uint16_t cs, std::uint16_t ip, const lazyname &who, bool own,
                   bool inhook)
{
    p.cpu.lastint = number;
    p.cpu.intcs = p.cpu.cs;
    p.cpu.intip = p.cpu.ip;
    const std::uint32_t vector = vectorof(p, number);
    if (!enterinterrupt(p, cs, ip, who, own))
        return;
    (inhook ? interruptto : jump)(p, static_cast<std::uint16_t>(vector >> 16), static_cast<std::uint16_t>(vector));
}

void takeexception(processor &p, std::uint8_t number, const std::string &message)
{
    p.cpu.after.negated = UC_X86_REG_INVALID; // a divide that faulted left no quotient
    const bool behind = p.type == cpu::i8086 && number == 0 && p.cpu.now != nullptr;
    const auto ip = static_cast<std::uint16_t>(p.cpu.ip + (behind ? p.cpu.now->size : 0));
    p.cpu.exception = message;
    throughvector(p, number, p.cpu.cs, ip, [&] { return "CPU exception " + std::to_string(number) + " at " + where(p); },
                  false, false);
}

void cannotrun(processor &p, const std::string &why)
{
    const std::string message =
        std::string("crash: the ") + cpuname(p.type) + " cannot run the instruction at " + where(p) + " (" + why + ")";
    if (p.type == cpu::i8086)
        stop(p, ending::crashed, message);
    else
        takeexception(p, 6, message);
}

void cpuexception(processor &p, std::uint32_t number)
{
    takeexception(p, static_cast<std::uint8_t>(number),
                  "crash: CPU exception " + std::to_string(number) + " (" + exception(number) + ") at " + where(p));
}

std::uint8_t stackbyte(processor &p, std::uint16_t ss, std::uint16_t off, std::uint32_t &at)
{
    at = p.memory->physical((std::uint32_t{ss} << 4) + off);
    std::uint8_t b = 0xff;
    p.memory->peek(at, &b, 1);
    if (!p.memory->answers(at))
        p.memory->openread();
    return b;
}

void countnowhere(processor &p, bool rom, bool unanswered, bool open)
{
    if (rom)
        ++p.result.romwrites;
    if (unanswered)
        ++p.result.freewrites;
    if (open)
        ++p.result.openwrites;
}

std::uint16_t pushedflags(const processor &p, std::uint32_t flags)
{
    const std::uint32_t pushed = p.type == cpu::i8086 ? flags | 0xf000 : p.type == cpu::i286 ? flags & 0x0fff : flags;
    return static_cast<std::uint16_t>(pushed);
}

namespace {


// Puts right what the last instruction did differently from the chosen CPU, and the bytes of
// ROM it may have written.
[[gnu::noinline]] void putrightnow(processor &p)
{
    fixup &f = p.cpu.after;
    uc_engine *uc = p.uc;
    const std::uint32_t top = f.pushedflags || f.pushedsp ? linear(uc, UC_X86_REG_SS, reg16(uc, UC_X86_REG_SP)) : 0;
    if (f.pushedflags) {
        std::uint16_t flags = 0;
        uc_mem_read(uc, top, &flags, 2);
        flags = pushedflags(p, flags);
        p.memory->write(top, &flags, 2);
    }
    if (f.pushedsp) {
        const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
        p.memory->write(top, &sp, 2);
    }
    if (f.reg != UC_X86_REG_INVALID)
        uc_reg_write(uc, f.reg, &f.value);
    if (f.negated != UC_X86_REG_INVALID) {
        const auto quotient = static_cast<std::uint16_t>(-reg16(uc, f.negated));
        uc_reg_write(uc, f.negated, &quotient);
    }
    if (f.sgdt) {
        const std::uint8_t ff = 0xff;
        p.memory->write(f.sgdtat + 5, &ff, 1);
    }
    for (const auto &[from, to] : f.moves) {
        std::uint8_t b = 0;
        uc_mem_read(uc, from, &b, 1);
        p.memory->write(to, &b, 1);
    }
    for (const auto &[address, value] : f.restores)
        p.memory->write(address, &value, 1);
    countnowhere(p, f.rom, f.unanswered, f.open);
    f.clear();
}

[[gnu::always_inline]] inline void putright(processor &p)
{
    if (unicornmends(p.unicorn))
        mendunicorn(p);
    if (p.cpu.after.due())
        putrightnow(p);
}

// An access of the running instruction raised exception number: the registers as it found
// them are kept, and every byte it writes from here on is put back, to undo it before the next.
void accessfault(processor &p, std::uint8_t number, const std::string &message)
{
    auto &f = p.cpu.fault;
    if (f.due)
        return;
    f.due = true;
    f.vector = number;
    f.message = message;
    for (int i = 0; i < 8; ++i)
        f.regs[static_cast<std::size_t>(i)] = reg32(p.uc, doubleregs[i]);
    for (int i = 1; i < 6; ++i) // the segment registers but CS, which the exception's frame keeps
        f.segs[static_cast<std::size_t>(i)] = reg16(p.uc, segregs[i]);
    f.flags = reg32(p.uc, UC_X86_REG_EFLAGS);
}

// The bytes a write of the faulted instruction changes, to put back.
void undowrite(processor &p, std::uint32_t a, std::uint32_t n)
{
    for (std::uint32_t b = a; b < a + n; ++b) {
        std::uint8_t was = 0;
        uc_mem_read(p.uc, p.memory->physical(b), &was, 1);
        p.cpu.after.restores.emplace_back(p.memory->physical(b), was);
    }
}

// The faulted instruction undone, its exception taken.
void deliverfault(processor &p)
{
    auto &f = p.cpu.fault;
    f.due = false;
    putright(p);
    dropflagsafter(p);
    for (int i = 0; i < 8; ++i)
        uc_reg_write(p.uc, doubleregs[i], &f.regs[static_cast<std::size_t>(i)]);
    for (int i = 1; i < 6; ++i)
        setreg16(p.uc, segregs[i], f.segs[static_cast<std::size_t>(i)]);
    uc_reg_write(p.uc, UC_X86_REG_EFLAGS, &f.flags);
    if (p.cpu.now != nullptr)
        stringfault286(p, p.cpu.now->form);
    takeexception(p, f.vector, f.message);
}

// Whether an instruction may load CS: a far JMP, CALL or return, IRET, INT, or MOV to CS.
bool loadscs(const insn &d)
{
    const std::uint8_t op = d.op;
    return op == 0x9a || op == 0xea || op == 0xca || op == 0xcb || op == 0xcf || op == 0xcc || op == 0xcd ||
           op == 0xce || (op == 0x8e && regfield(d) == 1) || (op == 0xff && (regfield(d) == 3 || regfield(d) == 5));
}

// Whether the instruction loads a segment register but CS: MOV, POP, LDS, LES and the 386's
// LSS, LFS, LGS.
bool loadssegment(const insn &d)
{
    const std::uint8_t op = d.op;
    if (op == 0x0f)
        return d.second == 0xa1 || d.second == 0xa9 || d.second == 0xb2 || d.second == 0xb4 || d.second == 0xb5;
    return op == 0x8e || op == 0x07 || op == 0x17 || op == 0x1f || op == 0xc4 || op == 0xc5;
}

// Whether the chosen CPU has the decoded instruction otherwise than Unicorn runs it, or the
// code hook must see to it: a HLT, a load of SS, an instruction longer than the 286 takes,
// PUSHF below the 386, and the 8086's forms of its own (aschosen and older.h).
bool asother(cpu type, const decoded &e)
{
    const insn &d = e.form;
    const std::uint8_t op = d.op;
    if (op == 0xf4 || op == 0x17 || (op == 0x8e && regfield(d) == 2) || (type == cpu::i286 && e.size > 10))
        return true;
    if (type != cpu::i386 && op == 0x9c)
        return true;
    if (loadssegment(d))
        return true;
    return type == cpu::i8086 && ((op >= 0xd0 && op <= 0xd3) || op == 0x27 || op == 0x2f || op == 0x37 ||
                                  op == 0x3f || op == 0x54 || op == 0xff || op == 0xf6 || op == 0xf7);
}

// The instruction of size bytes at address, decoded, from before where it can be.
[[gnu::always_inline]] inline const decoded &decodeat(processor &p, std::uint32_t address, std::uint32_t size)
{
    decoded &e = p.cpu.cache[address % decodedsize];
    const std::uint32_t n = std::min<std::uint32_t>(size, sizeof e.code);
    const std::uint32_t generation = codegeneration(p);
    if (e.address == address && e.generation == generation && e.size == n)
        return e;
    e.address = address;
    e.generation = generation;
    e.size = n;
    std::fill(std::begin(e.code), std::end(e.code), 0);
    uc_mem_read(p.uc, address, e.code, e.size);
    e.form = decode(e.code, e.size);
    e.segments = addressed(e.form, e.code, e.size);
    e.lacks = !lacking(p.type, e.form).empty();
    e.far = loadscs(e.form);
    e.fixable = mayrunitself(e.form);
    e.shifts = shiftsintomemory(e.form);
    e.plain = !e.lacks && !e.far && !e.fixable && address != resetvector && !asother(p.type, e);
    return e;
}

// ESC with no coprocessor: the 8086 and the 286 make its operand's bus cycles, where nothing
// answers, and go on. So does the 386 with CR0 as a BIOS that finds no 387 leaves it in real
// mode, as RESET does: EM clear (set, every ESC would raise #NM, exception 7, which nothing in
// real-mode DOS handles; Intel's 386 manual, 11.1.2), MP and TS clear. Nothing is stored. True
// where the CPU goes on behind it.
bool escapes(processor &p, const decoded &e, std::uint32_t off)
{
    if (e.form.op < 0xd8 || e.form.op > 0xdf)
        return false;
    // The 286 reads the operand's first word: at offset FFFFh that is #GP (the chip's states).
    if (p.type == cpu::i286 && (e.form.second >> 6) != 3 && operandoffset(p, e) == 0xffff) {
        takeexception(p, 13, "crash: #GP: the operand of the ESC at " + where(p) + " runs past the end of its segment");
        return true;
    }
    jump(p, p.cpu.cs, static_cast<std::uint16_t>(off + e.size));
    return true;
}

// An instruction run again, counted then.
void uncount(processor &p, bool program)
{
    if (program)
        --p.result.instructions;
}

// Stops the engine for the machine: a reason, and where the run stands.
void stopfor(processor &p, why reason, std::uint16_t seg, std::uint16_t off, std::uint32_t address = 0)
{
    p.cpu.stop = {reason, seg, off, address};
    uc_emu_stop(p.uc);
}

// Before the program's instruction at cs:off: a stop for the machine or an end of the run
// that comes first, as the CPU meets them. True where the engine is stopped.
bool stopsbefore(processor &p, std::uint64_t address, std::uint16_t cs, std::uint32_t off, bool program)
{
    if (!program && p.memory->serves(static_cast<std::uint32_t>(address))) {
        // What the board says of the call names the INT that made it.
        p.cpu.cs = p.cpu.intcs;
        p.cpu.ip = p.cpu.intip;
        if (!p.memory->serve(static_cast<std::uint32_t>(address)))
            return true;
    }
    if (program && p.result.instructions >= p.nexttick && !p.cpu.shadow && (reg32(p.uc, UC_X86_REG_EFLAGS) & flagif)) {
        stopfor(p, why::tick, cs, static_cast<std::uint16_t>(off));
        return true;
    }
    if (program && p.result.instructions == p.limit) {
        stopfor(p, why::limit, cs, static_cast<std::uint16_t>(off));
        return true;
    }
    p.cpu.cs = cs;
    p.cpu.ip = static_cast<std::uint16_t>(off);
    if (address == resetvector) {
        stopfor(p, why::reset, cs, static_cast<std::uint16_t>(off));
        return true;
    }
    return false;
}

// What the decoded instruction e at cs:off cannot do on the chosen CPU, or a HLT: true where
// the engine is stopped.
bool stopsat(processor &p, const decoded &e, std::uint32_t off, std::uint32_t size, bool program)
{
    const insn &d = e.form;
    if (off + 16 > segsize) [[unlikely]] {
        // Near the segment's end the bytes Unicorn read past it are not the 8086's.
        if (p.type == cpu::i8086 && wrapcode8086(p, e.address)) {
            uncount(p, program);
            return true;
        }
        if (p.type != cpu::i8086 && off + size > segsize) {
            takeexception(p, 13, "crash: #GP: the instruction at " + where(p) + " runs past the end of its segment");
            return true;
        }
    }
    if (size > 10 && p.type == cpu::i286) [[unlikely]] {
        takeexception(p, 13, "crash: #GP: the instruction at " + where(p) + " is longer than 10 bytes, the 286's most");
        return true;
    }
    if (e.lacks) {
        if (const fixed f = runsas(p, d, e.address); f == fixed::uncounted)
            uncount(p, program);
        else if (f == fixed::no && ((d.prefix386 && p.type != cpu::i386) || !escapes(p, e, off)))
            cannotrun(p, lacking(p.type, d));
        return true;
    }
    if (d.op == 0xf4) { // the next timer tick wakes the CPU, and the program goes on behind the HLT
        const std::uint32_t flags = reg32(p.uc, UC_X86_REG_EFLAGS);
        if ((flags & flagif) && p.nexttick != notick && program) {
            stopfor(p, why::halt, p.cpu.cs, static_cast<std::uint16_t>(off + size));
        } else {
            stop(p, ending::crashed, "crash: HLT at " + where(p) + (p.nexttick == notick ? ", with no timer ticks" : !(flags & flagif) ? ", with IF clear" : "") +
                                         ": nothing wakes the CPU");
        }
        return true;
    }
    return false;
}

// Bytes Unicorn's 386 has no instruction for: a form the chosen CPU may run as another, an ESC,
// or what it cannot run.
[[gnu::noinline, gnu::cold]] void nodecode(processor &p, std::uint64_t address, std::uint32_t off, bool program)
{
    std::uint8_t code[16] = {};
    uc_mem_read(p.uc, address, code, sizeof code);
    if (const std::uint32_t own = length(code, sizeof code); own != 0) {
        const decoded &e = decodeat(p, static_cast<std::uint32_t>(address), own);
        p.cpu.now = &e;
        fixed f = runsas(p, e.form, address);
        if (f == fixed::no && e.fixable) // a LOCK the chosen CPU ignores, say
            f = takeover(p, e.form, address);
        if (f != fixed::no) {
            if (f == fixed::uncounted)
                uncount(p, program);
            return;
        }
        if ((!e.form.prefix386 || p.type == cpu::i386) && escapes(p, e, off))
            return;
    }
    static const decoded none;
    p.cpu.now = &none;
    cannotrun(p, "#UD or #GP: bytes that make no instruction");
}

// Between the last instruction and this one at cs:off: the last one's fault taken, or what it
// left put right; a run again of it, a restart, or IP past FFFFh. True where this one does not
// run now.
[[gnu::noinline]] bool betweennow(processor &p, std::uint16_t cs, std::uint32_t off)
{
    if (p.cpu.fault.due) [[unlikely]] {
        deliverfault(p);
        return true;
    }
    if (mayrerun(p.unicorn) && isrerun(p, cs, off)) {
        // Run again from its start: a far one loads CS only now.
        if (p.cpu.now->far)
            p.cpu.csknown = false;
        return true;
    }
    putright(p);
    if (mayrestart(p.unicorn) && mustrestart(p, cs, off)) {
        jump(p, cs, static_cast<std::uint16_t>(off));
        return true;
    }
    if (off < segsize)
        return false;
    // IP ran past FFFFh: the 8086 wraps it, the others raise #GP.
    if (p.type == cpu::i8086) {
        jump(p, cs, static_cast<std::uint16_t>(off));
    } else {
        p.cpu.cs = cs;
        p.cpu.ip = static_cast<std::uint16_t>(off);
        p.cpu.now = nullptr;
        takeexception(p, 13, "crash: #GP: the code ran past " + farhex(cs, 0xffff) + ", the end of its segment");
    }
    return true;
}

// Whether anything waits to be done before the next instruction: most find nothing.
[[gnu::always_inline]] inline bool waits(const processor &p)
{
    return p.cpu.fault.due || mayrerun(p.unicorn) || unicornmends(p.unicorn) || p.cpu.after.due() ||
           mayrestart(p.unicorn);
}

[[gnu::always_inline]] inline bool between(processor &p, std::uint16_t cs, std::uint32_t off)
{
    if (!waits(p) && off < segsize)
        return false;
    return betweennow(p, cs, off);
}

// What watches the run from outside sees it at the instruction running now.
void showprogress(processor &p)
{
    p.counters->instructions = p.result.instructions;
    p.counters->cs = p.cpu.cs;
    p.counters->ip = p.cpu.ip;
}

// What the chosen CPU does otherwise than Unicorn's 386 about the instruction e, set up before
// it runs: true where the board ran it itself.
bool aschosen(processor &p, const decoded &e)
{
    const insn &d = e.form;
    p.cpu.shadowed = p.cpu.shadow;
    p.cpu.shadow = d.op == 0x17 || (d.op == 0x8e && regfield(d) == 2); // POP SS, MOV SS
    p.cpu.segments = e.segments;
    p.cpu.basesread = 0;
    p.cpu.rebase = true; // it may load a segment register: the next reads the bases again
    p.cpu.stackread = false;
    if (p.type != cpu::i386 && d.op == 0x9c)
        p.cpu.after.pushedflags = true;
    if (p.type != cpu::i8086)
        return false;
    if (setmo8086(p, e) || decimal8086(p, d))
        return true;
    p.cpu.after.pushedsp = d.op == 0x54 || (d.op == 0xff && d.second == 0xf4); // PUSH SP, also as FF /6
    if (shift8086(p, d))
        return true;
    adjust8086(p, d);
    if ((d.op == 0xf6 || d.op == 0xf7) && regfield(d) == 7 && d.rep != 0)
        p.cpu.after.negated = d.op == 0xf6 ? UC_X86_REG_AL : UC_X86_REG_AX;
    return false;
}

// CS, read only where the last instruction may have loaded it.
std::uint16_t codesegment(processor &p)
{
    if (!p.cpu.csknown) {
        p.cpu.knowncs = reg16(p.uc, UC_X86_REG_CS);
        p.cpu.csknown = true;
    }
    return p.cpu.knowncs;
}

[[gnu::noinline]] void oncodenow(processor &p, std::uint64_t address, std::uint32_t size, std::uint16_t cs,
                                  std::uint32_t off)
{
    p.cpu.running = false;
    if (between(p, cs, off))
        return;
    const bool program = address < p.boardfrom || address >= p.boardto;
    if (stopsbefore(p, address, cs, off, program))
        return;
    if (program)
        ++p.result.instructions;
    showprogress(p);
    if (undecodable(size)) [[unlikely]] {
        nodecode(p, address, off, program);
        return;
    }
    const decoded &e = decodeat(p, static_cast<std::uint32_t>(address), size);
    p.cpu.now = &e;
    if (e.far)
        p.cpu.csknown = false; // for the next instruction
    if (stopsat(p, e, off, size, program))
        return;
    if (e.fixable) {
        const fixed f = takeover(p, e.form, address);
        if (f == fixed::uncounted)
            uncount(p, program);
        if (f != fixed::no)
            return;
    }
    if (aschosen(p, e))
        return;
    p.cpu.running = true;
}

// Before each instruction. The one decoded before as plain, the program's, away from its
// segment's end, with nothing waiting before it and neither a tick nor the limit due, takes
// only its count and what the memory hook reads of it; any other what oncodenow does.
void oncode(uc_engine *, std::uint64_t address, std::uint32_t size, void *user)
{
    auto &p = *static_cast<processor *>(user);
    if (address - p.cpu.quietfrom < p.cpu.quietto - p.cpu.quietfrom) // counted with its block
        return;
    p.cpu.quietfrom = p.cpu.quietto = 0; // something runs between it and its next start
    // address is linear: CS's base and the offset, which Unicorn lets run on past FFFFh.
    const std::uint16_t cs = codesegment(p);
    const std::uint32_t off = static_cast<std::uint32_t>(address) - (std::uint32_t{cs} << 4);
    const decoded &e = p.cpu.cache[address % decodedsize];
    const bool plain = e.address == address && e.generation == codegeneration(p) && e.size == size && e.plain;
    if (!plain || off + 16 > segsize || (address >= p.boardfrom && address < p.boardto) || waits(p) ||
        p.result.instructions >= p.nexttick || p.result.instructions == p.limit) {
        oncodenow(p, address, size, cs, off);
        return;
    }
    p.cpu.cs = cs;
    p.cpu.ip = static_cast<std::uint16_t>(off);
    ++p.result.instructions;
    showprogress(p);
    p.cpu.now = &e;
    p.cpu.shadowed = p.cpu.shadow;
    p.cpu.shadow = false;
    p.cpu.segments = e.segments;
    if (p.cpu.rebase) {
        p.cpu.basesread = 0;
        p.cpu.rebase = false;
    }
    p.cpu.stackread = false;
    p.cpu.running = true;
}

// A hash of the block's bytes, read as the engine's memory holds them.
std::uint64_t hashbytes(processor &p, std::uint32_t address, std::uint32_t size)
{
    std::uint8_t code[quietbytes] = {};
    uc_mem_read(p.uc, address, code, size);
    std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
    for (std::uint32_t i = 0; i < size; ++i)
        hash = (hash ^ code[i]) * 0x100000001b3ULL;
    return hash;
}

// The entry of the block at address: two ways, a miss replacing the one that is not quiet, or
// the second.
translatedblock &entryof(processor &p, std::uint32_t address)
{
    translatedblock *way = &p.cpu.blocks[((address ^ address >> 11) * 2) % blockssize];
    if (way->address != address && (way[1].address == address || way->quiet))
        ++way;
    return *way;
}

// The block of size bytes at address in code segment cs, read at its first sight: whether it
// is quiet, and how many instructions it holds then.
translatedblock &blockat(processor &p, std::uint32_t address, std::uint32_t size, std::uint16_t cs)
{
    translatedblock &b = entryof(p, address);
    const std::uint32_t generation = codegeneration(p);
    // A quiet block keeps what the board did with it while its bytes stand. One that is not
    // stays so: new bytes that would make it quiet are run instruction by instruction, as
    // every block may be.
    const bool same = b.address == address && b.size == size && b.cs == cs;
    if (same && (b.generation == generation || !b.quiet))
        return b;
    if (same && b.bytes == hashbytes(p, address, size)) {
        b.generation = generation;
        return b;
    }
    b = {address, static_cast<std::uint16_t>(size), cs, generation};
    if (size == 0 || size > quietbytes)
        return b;
    std::uint32_t at = 0;
    for (std::uint32_t n = 0; at < size; at += n) {
        std::uint8_t code[16] = {};
        uc_mem_read(p.uc, address + at, code, std::min<std::uint32_t>(size - at, sizeof code));
        n = length(code, std::min<std::uint32_t>(size - at, sizeof code));
        const insn d = decode(code, n);
        const std::uint32_t a = address + at, off = a - (std::uint32_t{cs} << 4);
        if (n == 0 || !registersonly(p.type, d) || !lacking(p.type, d).empty() || mayrunitself(d) ||
            (p.type == cpu::i286 && n > 10) || off + 16 > segsize || (a >= p.boardfrom && a < p.boardto) ||
            a == resetvector || p.memory->serves(a))
            return b;
        b.last = static_cast<std::uint16_t>(at);
        b.lastsize = static_cast<std::uint8_t>(n);
        ++b.count;
    }
    b.quiet = at == size;
    b.bytes = hashbytes(p, address, size);
    return b;
}

// The block at linear address translated again where the run restarts there, bare or with the
// code hook: the engine stops before it.
void translateagain(processor &p, const translatedblock &b, std::uint16_t cs, std::uint32_t off, bool bare)
{
    auto &again = p.cpu.again;
    again.state = again.due;
    again.bare = bare;
    again.from = b.address;
    again.to = b.address + b.size;
    jump(p, cs, static_cast<std::uint16_t>(off));
}

// The code hook shown again, once the block translated without it has started (or none did).
void showcode(processor &p)
{
    hidecode(p, false);
    p.cpu.again.state = p.cpu.again.none;
}

// A quiet block, or one read for the first time, or the block translated without the code
// hook starting: what onblock does for it.
[[gnu::noinline]] void startblock(processor &p, std::uint32_t a, std::uint32_t size, std::uint16_t cs)
{
    const bool rehook = p.cpu.again.state == p.cpu.again.translating;
    if (rehook)
        showcode(p);
    translatedblock &b = blockat(p, a, size, cs);
    const std::uint32_t off = a - (std::uint32_t{cs} << 4);
    if (rehook && (a != p.cpu.again.from || !b.quiet)) { // not the block it was for: run it hooked
        translateagain(p, b, cs, off, false);
        return;
    }
    if (!b.quiet)
        return;
    if (p.cpu.stepping == a) {
        p.cpu.stepping = ~0U;
        b.bare = false;
        return;
    }
    if (between(p, cs, off))
        return;
    const std::uint64_t c = p.result.instructions;
    const bool ticks = c + b.count > p.nexttick && (reg32(p.uc, UC_X86_REG_EFLAGS) & flagif);
    if (ticks && c >= p.nexttick && !p.cpu.shadow) {
        stopfor(p, why::tick, cs, static_cast<std::uint16_t>(off));
        return;
    }
    if (c == p.limit) {
        stopfor(p, why::limit, cs, static_cast<std::uint16_t>(off));
        return;
    }
    if (ticks || c + b.count > p.limit || p.cpu.shadow) { // the first is shadowed by a load of SS
        p.cpu.stepping = a;
        translateagain(p, b, cs, off, false);
        return;
    }
    if (!b.bare && !rehook && p.cpu.hideable && ++b.runs >= hotruns) {
        b.bare = true; // once: where the engine makes another block of it, that one is counted
        translateagain(p, b, cs, off, true);
        return;
    }
    b.bare = b.bare || rehook;
    p.result.instructions = c + b.count;
    p.cpu.cs = cs;
    p.cpu.ip = static_cast<std::uint16_t>(off + b.last);
    showprogress(p);
    p.cpu.now = &decodeat(p, a + b.last, b.lastsize);
    p.cpu.segments = p.cpu.now->segments;
    p.cpu.basesread = 0;
    p.cpu.shadow = p.cpu.shadowed = false;
    p.cpu.running = true;
    p.cpu.quietfrom = a;
    p.cpu.quietto = a + size;
    p.cpu.quietcount = b.count;
    p.cpu.quietbare = b.bare || !p.cpu.hideable;
}

// At the start of each block the engine runs. A quiet one is counted whole here, with what the
// code hook does before an instruction done for its first (the last instruction's fix-ups, a
// tick, the limit), and translated again without the code hook once it is hot; where a tick
// or the limit falls inside it, it runs again with the code hook, instruction by instruction.
// A block known not to be quiet is left to the code hook.
void onblock(uc_engine *, std::uint64_t address, std::uint32_t size, void *user)
{
    auto &p = *static_cast<processor *>(user);
    marktranslated(p, address, size);
    if (address == p.cpu.quietfrom && p.cpu.quietbare) {
        // The quiet block again, translated without the code hook, with nothing run since:
        // counted unless a tick or the limit comes inside it or at its start.
        const std::uint64_t end = p.result.instructions + p.cpu.quietcount;
        if (end <= p.nexttick && end <= p.limit) {
            p.result.instructions = end;
            p.counters->instructions = end;
            return;
        }
    }
    p.cpu.quietfrom = p.cpu.quietto = 0;
    const std::uint16_t cs = codesegment(p);
    const auto a = static_cast<std::uint32_t>(address);
    const translatedblock &b = entryof(p, a);
    if (b.address == a && b.size == size && b.cs == cs && !b.quiet && p.cpu.again.state == p.cpu.again.none)
        return;
    startblock(p, a, size, cs);
}

// On the 386 a fault of the stack, or of a memory operand addressed through SS alone, is #SS;
// the 286's real mode raises #GP for every segment's (the chip's recorded states).
const char *faultname(const processor &p, bool write)
{
    const bool stack = p.cpu.segments == bitss || stackaccess(p.cpu.now->form, write);
    return stack && p.type == cpu::i386 ? "#SS" : "#GP";
}

// The base of segment register i (segregs' order), read once while it stands.
std::uint32_t segmentbase(processor &p, int i)
{
    if (!(p.cpu.basesread & (1 << i))) {
        p.cpu.bases[static_cast<std::size_t>(i)] = std::uint32_t{reg16(p.uc, segregs[i])} << 4;
        p.cpu.basesread = static_cast<std::uint8_t>(p.cpu.basesread | 1 << i);
    }
    return p.cpu.bases[static_cast<std::size_t>(i)];
}

// The segment an access of n bytes at a lies in, of those the instruction addresses: the base
// of one it fits in, else of one it starts in and runs past the end of, else none.
struct insegment {
    bool fits = false;
    bool starts = false;
    std::uint32_t base = 0;
};
insegment segmentof(processor &p, std::uint32_t a, std::uint32_t n)
{
    insegment in;
    for (int i = 0; i < 6; ++i) {
        if (!(p.cpu.segments & (1 << i)))
            continue;
        const std::uint32_t base = segmentbase(p, i);
        const std::uint32_t off = a - base;
        if (off < segsize && off + n <= segsize)
            return {true, false, base};
        if (off < segsize && !in.starts)
            in = {false, true, base};
    }
    return in;
}

} // namespace

std::uint32_t instructionstack(processor &p)
{
    if (!p.cpu.stackread) {
        p.cpu.stack = segmentbase(p, 3) + reg16(p.uc, UC_X86_REG_SP); // SS
        p.cpu.stackread = true;
    }
    return p.cpu.stack;
}

namespace {

// The byte at b of a store by the instruction running now, which the CPU puts at t (an 8086
// wraps it round its segment and 1 MiB) and the emulator put at lands: the machine's verdict,
// and what is to be put back or moved after the instruction where the byte lands.
landing storebyte(processor &p, std::uint32_t b, std::uint32_t t, std::uint32_t lands, fixup &to)
{
    const landing l = p.memory->store(t, storer{});
    if (l.what == landing::memory && t == lands) { // RAM, where the emulator's write went too
        instructionwrites(p, b);
        return l;
    }
    if (l.what == landing::refused)
        return l;
    // The ROM and its mirror keep their bytes, and where nothing answers nothing keeps any: a
    // write there goes nowhere. Where the emulator's write landed elsewhere than the CPU's, it
    // is put back and moved.
    to.rom = to.rom || l.what == landing::rom;
    to.unanswered = to.unanswered || l.what == landing::unanswered;
    to.open = to.open || l.what == landing::open;
    const bool nowhere = l.what == landing::rom || l.what == landing::unanswered || l.what == landing::open;
    if (const std::optional<std::uint8_t> kept = p.memory->keeps(lands)) {
        p.cpu.after.restores.emplace_back(b, *kept);
    } else if (t != lands) {
        std::uint8_t past = 0;
        uc_mem_read(p.uc, b, &past, 1);
        p.cpu.after.restores.emplace_back(b, past);
    }
    if (!nowhere && t != lands)
        p.cpu.after.moves.emplace_back(b, t);
    instructionwrites(p, b);
    return l;
}

// Where each byte of an access of n bytes at a, within the segment in, lands: read, a read where
// nothing answers is counted once for the access; written, the machine's verdict on each byte.
// False where the run ends there.
bool land(processor &p, std::uint32_t a, std::uint32_t n, bool write, const insegment &in, const lazyname &access)
{
    bool open = false;
    for (std::uint32_t b = a; b < a + n; ++b) {
        // Where the byte lands: an 8086 wraps the offset within the segment; the bus takes the
        // address round 1 MiB.
        const std::uint32_t lands = p.memory->physical(b); // where the emulator's access goes
        const std::uint32_t t = p.type == cpu::i8086 ? p.memory->physical(in.base + ((b - in.base) & 0xffff)) : lands;
        if (t != lands && !write) {
            stop(p, ending::crashed, "crash: " + access() + " wraps round, which the board models for writes only");
            return false;
        }
        if (!write) {
            open = open || !p.memory->answers(t);
            continue;
        }
        if (const landing l = storebyte(p, b, t, lands, p.cpu.after); l.what == landing::refused) {
            stop(p, ending::crashed, "broke the driver contract: " + access() + " reaches " + hex(t, 5) + ", " + l.why);
            return false;
        }
    }
    if (open)
        p.memory->openread();
    if (!write)
        p.memory->reading(p.memory->physical(a), n);
    return true;
}

// Every access must lie in the 64 KiB of the segment the instruction addressed. A 386 or a 286
// raises #GP or #SS where it does not; an 8086 wraps it round the segment's start, and round
// 1 MiB, which the board models for writes.
void onmemory(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t value, void *user)
{
    auto &p = *static_cast<processor *>(user);
    if (p.stopped)
        return;
    const auto a = static_cast<std::uint32_t>(address);
    const auto n = static_cast<std::uint32_t>(size);
    const bool write = type == UC_MEM_WRITE;
    const auto access = [&] {
        return "the " + std::to_string(n) + "-byte " + (write ? "write" : "read") + " at " + hex(a, 5) +
               " by the instruction at " + where(p);
    };
    const insegment in = segmentof(p, a, n);
    const bool i8086 = p.type == cpu::i8086;
    if (p.cpu.fault.due) { // the instruction faulted: what it writes now is put back
        if (write)
            undowrite(p, a, n);
        return;
    }
    if (!in.fits && (!i8086 || !in.starts)) {
        const char *name = faultname(p, write);
        accessfault(p, name[1] == 'S' ? 12 : 13, std::string("crash: ") + name + ": " + access() + " runs past the end of its segment");
        if (write)
            undowrite(p, a, n);
        return;
    }
    if (!land(p, a, n, write, in, access))
        return;
    if (write)
        if (p.cpu.now->shifts || rotating(p.unicorn))
            shiftflags(p, a, size, static_cast<std::uint64_t>(value));
    const insn &d = p.cpu.now->form;
    const bool sgdt = write && d.op == 0x0f && d.second == 0x01 && regfield(d) <= 1;
    if (p.type == cpu::i286 && sgdt && (!p.cpu.after.sgdt || a < p.cpu.after.sgdtat)) {
        p.cpu.after.sgdt = true; // the 286 stores FFh as the sixth byte of SGDT and SIDT
        p.cpu.after.sgdtat = a;
    }
}

// The trap flag's #DB comes after the instruction, which has run: the frame returns to the next
// one, where the registers now stand (a jump's target too), as on every x86.
void singlestep(processor &p)
{
    p.cpu.exception = "crash: CPU exception 1 (#DB, debug) after the instruction at " + where(p);
    throughvector(p, 1, reg16(p.uc, UC_X86_REG_CS), reg16(p.uc, UC_X86_REG_IP), [&] { return "the trap after " + where(p); },
                  false, false);
}

// A software interrupt is INT n (CD nn), INT3 (CC) or INTO (CE), behind any prefixes: the CPU
// takes it through its vector, as real mode does. Anything else raised here is an exception of
// the instruction that ran.
void onint(uc_engine *, std::uint32_t number, void *user)
{
    auto &p = *static_cast<processor *>(user);
    const insn &d = p.cpu.now->form;
    const bool software = (d.op == 0xcd && d.second == number) || (d.op == 0xcc && number == 3) ||
                          (d.op == 0xce && number == 4);
    if (number == 1 && !software) {
        singlestep(p);
        return;
    }
    if (!software) {
        cpuexception(p, number);
        return;
    }
    softwareint(p, number);
}

} // namespace

void softwareint(processor &p, std::uint32_t number, bool inhook)
{
    p.cpu.exception.clear();
    const auto next = static_cast<std::uint16_t>(p.cpu.ip + p.cpu.now->size);
    throughvector(p, static_cast<std::uint8_t>(number), p.cpu.cs, next,
                  [&] { return "the INT " + hex(number, 2) + " at " + where(p); }, true, inhook);
}

void push16(processor &p, std::uint16_t value, const lazyname &who, bool own)
{
    uc_engine *uc = p.uc;
    const std::uint16_t ss = reg16(uc, UC_X86_REG_SS);
    const auto sp = static_cast<std::uint16_t>(reg16(uc, UC_X86_REG_SP) - 2);
    setreg16(uc, UC_X86_REG_SP, sp);
    p.memory->pushing(storer{true, own, ss, sp});
    fixup nowhere;
    for (std::uint16_t i = 0; i < 2 && !p.stopped; ++i) {
        const auto off = static_cast<std::uint16_t>(sp + i); // SP wraps within its segment
        const std::uint32_t t = p.memory->physical((std::uint32_t{ss} << 4) + off);
        const landing l = p.memory->store(t, storer{true, own, ss, sp});
        const auto at = [&] { return who() + " pushed a word at " + farhex(ss, sp); };
        if (l.what == landing::refused)
            stop(p, ending::crashed, "broke the driver contract: " + at() + ", " + l.why);
        else if (l.what == landing::image)
            stop(p, ending::crashed, "crash: " + at() + ", into the code and data loaded from its file");
        else if (l.what != landing::memory) // goes nowhere
            (l.what == landing::unanswered ? nowhere.unanswered : l.what == landing::rom ? nowhere.rom : nowhere.open) = true;
        else {
            const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
            p.memory->write(t, &byte, 1);
        }
    }
    countnowhere(p, nowhere.rom, nowhere.unanswered, nowhere.open);
}

std::uint32_t vectorof(processor &p, std::uint8_t n)
{
    std::uint32_t v = 0;
    p.memory->peek(std::uint32_t{n} * 4, &v, 4);
    return v;
}

bool enterinterrupt(processor &p, std::uint16_t cs, std::uint16_t ip, const lazyname &who, bool own)
{
    std::uint32_t flags = reg32(p.uc, UC_X86_REG_EFLAGS);
    push16(p, pushedflags(p, flags), who, own);
    push16(p, cs, who, own);
    push16(p, ip, who, own);
    if (p.stopped)
        return false;
    flags &= ~(flagif | flagtf);
    uc_reg_write(p.uc, UC_X86_REG_EFLAGS, &flags);
    return true;
}

interruptframe popframe(processor &p)
{
    uc_engine *uc = p.uc;
    const std::uint16_t ss = reg16(uc, UC_X86_REG_SS);
    const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
    std::uint16_t words[3] = {};
    for (std::uint16_t i = 0; i < 6; ++i) {
        std::uint32_t at = 0;
        const std::uint8_t b = stackbyte(p, ss, static_cast<std::uint16_t>(sp + i), at);
        words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | b << (8 * (i % 2)));
    }
    setreg16(uc, UC_X86_REG_SP, static_cast<std::uint16_t>(sp + 6));
    return {words[0], words[1], words[2]};
}

namespace {

// Where the run restarts at the block to translate again: its translation dropped, and the code
// hook taken away while a bare one is translated.
void retranslate(processor &p, std::uint32_t address)
{
    auto &again = p.cpu.again;
    if (again.state != again.due)
        return;
    again.state = again.none;
    if (address != again.from)
        return;
    if (again.bare) {
        hidecode(p, true);
        again.state = again.translating;
    }
    uc_ctl_remove_cache(p.uc, again.from, again.to);
    retranslating(p, again.to - again.from);
}

} // namespace

void startcpu(processor &p)
{
    uc_hook code, block, interrupt, memory;
    uc_hook_add(p.uc, &code, UC_HOOK_CODE, reinterpret_cast<void *>(oncode), &p, 1, 0);
    p.cpu.hideable = canhide(p, code, reinterpret_cast<void *>(oncode), &p);
    uc_hook_add(p.uc, &block, UC_HOOK_BLOCK, reinterpret_cast<void *>(onblock), &p, 1, 0);
    maptranslations(p);
    uc_hook_add(p.uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void *>(onint), &p, 1, 0);
    // Reads are seen after they happened: a hook before them breaks far returns in Unicorn.
    uc_hook_add(p.uc, &memory, UC_HOOK_MEM_READ_AFTER | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onmemory), &p, 1, 0);
}

void watchinstructions(processor &p, void (*hook)(uc_engine *, std::uint64_t, std::uint32_t, void *), void *user)
{
    uc_hook watch;
    uc_hook_add(p.uc, &watch, UC_HOOK_CODE, reinterpret_cast<void *>(hook), user, 1, 0);
    p.cpu.hideable = false;
}

stopreason runcpu(processor &p, std::uint16_t seg, std::uint16_t off, std::uint64_t until)
{
    beforerun(p);
    p.cpu.csknown = false;
    setreg16(p.uc, UC_X86_REG_CS, seg);
    p.cpu.stop = {};
    retranslate(p, (std::uint32_t{seg} << 4) + off);
    p.cpu.basesread = 0; // the board may have loaded segment registers between two stretches
    p.cpu.stop.err = uc_emu_start(p.uc, (std::uint32_t{seg} << 4) + off, until != 0 ? until : 0x100000000ULL, 0, 0);
    p.cpu.quietfrom = p.cpu.quietto = 0;
    if (p.cpu.again.state == p.cpu.again.translating) // no block started
        showcode(p);
    if (p.stopped)
        return p.cpu.stop;
    if (p.cpu.fault.due) { // the engine ended before the next instruction: an access where nothing is mapped, say
        p.cpu.stop.err = UC_ERR_OK;
        deliverfault(p);
    } else if (p.cpu.stop.err == UC_ERR_INSN_INVALID) { // an opcode the emulator raised #UD for, at the last instruction hooked
        p.cpu.stop.err = UC_ERR_OK;
        const insn *d = p.cpu.now != nullptr ? &p.cpu.now->form : nullptr;
        if (d != nullptr && d->op == 0xcd && d->second == 6) // INT 6 itself, which Unicorn reports so
            softwareint(p, 6, false);
        else
            cannotrun(p, "#UD: no such instruction");
    }
    return p.cpu.stop;
}

void endcpu(processor &p, const stopreason &)
{
    putright(p);
    endrun(p);
}

} // namespace board
