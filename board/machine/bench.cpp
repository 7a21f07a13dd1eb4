// A CPU's test bench: the chosen CPU alone on RAM, set to a state, run, and read back.
#include "machine/machine.h"

namespace board {

namespace {

struct regslot {
    uc_x86_reg reg;
    std::uint16_t registers::*field;
};
const regslot fields[] = {
    {UC_X86_REG_AX, &registers::ax}, {UC_X86_REG_BX, &registers::bx}, {UC_X86_REG_CX, &registers::cx},
    {UC_X86_REG_DX, &registers::dx}, {UC_X86_REG_SP, &registers::sp}, {UC_X86_REG_BP, &registers::bp},
    {UC_X86_REG_SI, &registers::si}, {UC_X86_REG_DI, &registers::di}, {UC_X86_REG_DS, &registers::ds},
    {UC_X86_REG_ES, &registers::es}, {UC_X86_REG_SS, &registers::ss},
};

} // namespace

void wirebench(session &s)
{
    // An 8086's 20 address lines take what lies past 1 MiB round to its start.
    const std::uint32_t size = s.type == cpu::i8086 ? megabyte : benchsize;
    s.map.bytes.assign(size, 0);
    s.map.pages.assign(size / pagesize, part::ram);
    s.map.lines = s.type == cpu::i8086 ? 0xfffff : 0xffffffff;
    mapbus(s);
}

run runstate(cpu type, teststate &state, std::uint64_t instructions)
{
    run r;
    machine m;
    m.type = type;
    setup config;
    config.ticks = 0;
    config.limit = instructions;
    session s{m, r, config};
    s.boardfrom = s.boardto = 0;
    const poweredon power(s, {}, wirebench);
    if (!power.on())
        return r;
    for (const auto &[address, byte] : state.ram)
        s.write(address, &byte, 1);
    for (const regslot &f : fields)
        setreg16(s.uc, f.reg, state.regs.*f.field);
    // FLAGS bits 12-15 are the 386's IOPL and NT, which real mode leaves clear.
    const std::uint32_t flags = (state.regs.flags & 0x0fff) | 0x0002;
    uc_reg_write(s.uc, UC_X86_REG_EFLAGS, &flags);
    std::uint16_t cs = state.regs.cs, ip = state.regs.ip;
    for (;;) {
        runfrom(s, cs, ip);
        // The limit counts a REP's iterations one by one: the instruction goes on to its end.
        const stopreason &at = s.cpu.stop;
        const bool repeats = at.reason == why::limit && s.cpu.now != nullptr && s.cpu.now->form.rep != 0 &&
                             at.seg == s.cpu.cs && at.off == s.cpu.ip && s.limit < instructions + segsize;
        if (!repeats)
            break;
        s.stopped = false;
        ++s.limit;
        cs = at.seg;
        ip = at.off;
    }
    // A HLT ends the bench's run where the CPU halts, behind it.
    const bool halted = r.how == ending::crashed && s.cpu.now != nullptr && s.cpu.now->form.op == 0xf4;
    if (halted) {
        r.how = ending::exited;
        r.message.clear();
        s.cpu.ip = static_cast<std::uint16_t>(s.cpu.ip + s.cpu.now->size);
    }
    for (const regslot &f : fields)
        state.regs.*f.field = reg16(s.uc, f.reg);
    // Where the next instruction would run, as the CPU model stopped before it; after an end
    // of its own, the instruction that ended the run.
    const bool next = s.cpu.stop.reason == why::limit;
    state.regs.cs = next ? s.cpu.stop.seg : s.cpu.cs;
    state.regs.ip = next ? s.cpu.stop.off : s.cpu.ip;
    state.regs.flags = static_cast<std::uint16_t>(reg32(s.uc, UC_X86_REG_EFLAGS));
    for (auto &[address, byte] : state.ram)
        uc_mem_read(s.uc, address, &byte, 1);
    return r;
}

} // namespace board
