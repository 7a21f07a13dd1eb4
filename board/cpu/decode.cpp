// The x86 encodings the board reads: prefixes, ModRM, and the opcodes of each CPU.
#include "cpu/decode.h"

#include <cstdio>

namespace board {

namespace {

std::uint8_t modrm(const insn &d)
{
    return d.op == 0x0f ? d.third : d.second;
}

bool hasmodrm(const insn &d)
{
    const std::uint8_t op = d.op;
    if (op == 0x0f) {
        const std::uint8_t o = d.second;
        return o <= 0x03 || (o >= 0x20 && o <= 0x26) || (o >= 0x90 && o <= 0x9f) ||
               (o >= 0xa3 && o <= 0xa5) || (o >= 0xab && o <= 0xad) || o == 0xaf || (o >= 0xb2 && o <= 0xb7) ||
               o >= 0xba;
    }
    if (op < 0x40)
        return (op & 7) < 4;
    return op == 0x62 || op == 0x63 || op == 0x69 || op == 0x6b || (op >= 0x80 && op <= 0x8f) || op == 0xc0 ||
           op == 0xc1 || (op >= 0xc4 && op <= 0xc7) || (op >= 0xd0 && op <= 0xd3) || (op >= 0xd8 && op <= 0xdf) ||
           op == 0xf6 || op == 0xf7 || op == 0xfe || op == 0xff;
}

bool stackop(const insn &d)
{
    const std::uint8_t op = d.op;
    if (op == 0x0f)
        return d.second == 0xa0 || d.second == 0xa1 || d.second == 0xa8 || d.second == 0xa9;
    if (op == 0xff)
        return regfield(d) == 2 || regfield(d) == 3 || regfield(d) == 6;
    return op == 0x06 || op == 0x07 || op == 0x0e || op == 0x16 || op == 0x17 || op == 0x1e || op == 0x1f ||
           (op >= 0x50 && op <= 0x61) || op == 0x68 || op == 0x6a || op == 0x8f || op == 0x9a || op == 0x9c ||
           op == 0x9d || op == 0xc2 || op == 0xc3 || (op >= 0xc8 && op <= 0xcf) || op == 0xe8;
}

// The 0Fh opcodes of the 386. Everything else there came with the 486 or later.
bool on386(const insn &d)
{
    const std::uint8_t o = d.second;
    if (o == 0x01) // SGDT, SIDT, LGDT, LIDT, SMSW, LMSW; not INVLPG, nor the register forms of the first four
        return regfield(d) != 7 && regfield(d) != 5 && ((d.third >> 6) != 3 || regfield(d) == 4 || regfield(d) == 6);
    return o == 0x00 || o == 0x02 || o == 0x03 || o == 0x06 || (o >= 0x20 && o <= 0x24) || o == 0x26 ||
           (o >= 0x80 && o <= 0x9f) || o == 0xa0 || o == 0xa1 || (o >= 0xa3 && o <= 0xa5) || o == 0xa8 ||
           o == 0xa9 || (o >= 0xab && o <= 0xad) || o == 0xaf || (o >= 0xb2 && o <= 0xb7) || (o >= 0xba && o <= 0xbf);
}

// A name for a 486-or-later instruction a program may try, or nullptr.
const char *later(std::uint8_t o)
{
    // lacking asks only after on386 has refused the instruction, so 01h here means just the forms
    // refused there. For nullptr it prints the opcode's number instead.
    switch (o) {
    case 0x01: return "INVLPG or a later system instruction";
    case 0x08: return "INVD";
    case 0x09: return "WBINVD";
    case 0x31: return "RDTSC";
    case 0xa2: return "CPUID";
    case 0xb0: case 0xb1: return "CMPXCHG";
    case 0xc0: case 0xc1: return "XADD";
    case 0xc7: return "CMPXCHG8B";
    default: break;
    }
    if (o >= 0x40 && o <= 0x4f)
        return "CMOVcc";
    if (o >= 0xc8 && o <= 0xcf)
        return "BSWAP";
    return nullptr;
}

} // namespace

insn decode(const std::uint8_t *code, std::uint32_t size)
{
    insn d;
    for (; d.at < size; ++d.at) {
        switch (code[d.at]) {
        case 0x26: d.segment = 2; continue;
        case 0x2e: d.segment = 0; continue;
        case 0x36: d.segment = 3; continue;
        case 0x3e: d.segment = 1; continue;
        case 0x64: d.segment = 4; d.prefix386 = true; continue;
        case 0x65: d.segment = 5; d.prefix386 = true; continue;
        case 0x66: d.prefix386 = d.data32 = true; continue;
        case 0x67: d.prefix386 = d.addr32 = true; continue;
        case 0xf0: d.lock = static_cast<int>(d.at); continue;
        case 0xf2: case 0xf3: d.rep = code[d.at]; continue; // REPNE, REP
        default: break;
        }
        break;
    }
    const auto byte = [&](std::uint32_t i) { return i < size ? code[i] : std::uint8_t{0}; };
    d.op = byte(d.at);
    d.second = byte(d.at + 1);
    d.third = byte(d.at + 2);
    return d;
}

int regfield(const insn &d)
{
    return (modrm(d) >> 3) & 7;
}

bool farregister(std::uint8_t op, std::uint8_t modrm)
{
    const int reg = (modrm >> 3) & 7;
    return op == 0xff && (modrm >> 6) == 3 && (reg == 3 || reg == 5);
}

namespace {

// The bytes of the immediate operands after the ModRM byte and its displacement.
std::uint32_t immediates(const insn &d)
{
    const std::uint32_t v = d.data32 ? 4 : 2; // a word or a doubleword
    const std::uint8_t op = d.op;
    if (op == 0x0f) {
        const std::uint8_t o = d.second;
        if (o >= 0x80 && o <= 0x8f)
            return v;
        return o == 0xa4 || o == 0xac || o == 0xba ? 1 : 0;
    }
    if (op < 0x40)
        return (op & 7) == 4 ? 1 : (op & 7) == 5 ? v : 0;
    if ((op >= 0x70 && op <= 0x7f) || op == 0x6a || op == 0x6b || op == 0x80 || op == 0x82 || op == 0x83 ||
        op == 0xa8 || (op >= 0xb0 && op <= 0xb7) || op == 0xc0 || op == 0xc1 || op == 0xc6 || op == 0xcd ||
        op == 0xd4 || op == 0xd5 || (op >= 0xe0 && op <= 0xe7) || op == 0xeb)
        return 1;
    if (op == 0x68 || op == 0x69 || op == 0x81 || op == 0xa9 || (op >= 0xb8 && op <= 0xbf) || op == 0xc7 ||
        op == 0xe8 || op == 0xe9)
        return v;
    if (op >= 0xa0 && op <= 0xa3) // a memory offset of the address size
        return d.addr32 ? 4 : 2;
    if (op == 0x9a || op == 0xea)
        return v + 2;
    if (op == 0xc2 || op == 0xca)
        return 2;
    if (op == 0xc8)
        return 3;
    if (op == 0xf6 || op == 0xf7) // TEST's immediate
        return regfield(d) <= 1 ? (op == 0xf6 ? 1 : v) : 0;
    return 0;
}

} // namespace

std::uint32_t length(const std::uint8_t *code, std::uint32_t size)
{
    // Adds up prefixes, opcode, ModRM, SIB, displacement and immediates. For 66 C7 06 with a
    // two-byte address and a doubleword, at is 1, the opcode makes 2, ModRM 3, the displacement 5
    // and the immediate 9.
    const insn d = decode(code, size);
    std::uint32_t n = d.at + (d.op == 0x0f ? 2 : 1);
    if (hasmodrm(d)) {
        const std::uint8_t m = modrm(d);
        const int mod = m >> 6, rm = m & 7;
        ++n;
        if (mod != 3 && d.addr32) {
            // With 32-bit addressing, rm 4 means a SIB byte follows, and n already points at it.
            // Its low three bits are the base; base 5 with mod 0 means no base but a four-byte
            // displacement. So 67 8B 04 25 takes four more bytes, 8 in all.
            const bool sib = rm == 4;
            const int base = sib && n < size ? code[n] & 7 : rm;
            n += sib ? 1 : 0;
            n += mod == 1 ? 1 : mod == 2 || (mod == 0 && base == 5) ? 4 : 0;
        } else if (mod != 3) {
            // In 16-bit addressing, rm 6 with mod 0 is a bare two-byte address, not BP.
            n += mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 6) ? 2 : 0;
        }
    }
    n += immediates(d);
    return n <= size && n <= 15 ? n : 0;
}

namespace {

// The segment of the memory operand without a prefix: SS for one based on BP, EBP or ESP, DS
// otherwise, and where there is none.
std::uint8_t defaultdata(const insn &d, const std::uint8_t *code, std::uint32_t size)
{
    std::uint8_t data = bitds;
    if (hasmodrm(d)) {
        const std::uint8_t m = modrm(d);
        const int mod = m >> 6, rm = m & 7;
        if (mod != 3) {
            if (!d.addr32) {
                // rm 2 and 3 are BP+SI and BP+DI. rm 6 is BP only with a displacement; with mod 0
                // it is a plain address and stays with DS.
                if (rm == 2 || rm == 3 || (rm == 6 && mod != 0))
                    data = bitss;
            } else if (rm == 4) {
                // The SIB byte comes right after ModRM, so two bytes past a one-byte opcode and
                // three past 0Fh.
                const std::uint32_t sib = d.at + (d.op == 0x0f ? 3 : 2);
                const int base = sib < size ? code[sib] & 7 : 0;
                if (base == 4 || (base == 5 && mod != 0))
                    data = bitss;
            } else if (rm == 5 && mod != 0) {
                data = bitss;
            }
        }
    }
    return data;
}

} // namespace

std::uint8_t addressed(const insn &d, const std::uint8_t *code, std::uint32_t size)
{
    std::uint8_t data = defaultdata(d, code, size);
    if (d.segment >= 0)
        data = static_cast<std::uint8_t>(1 << d.segment);
    std::uint8_t used = data;
    if (stackop(d))
        used |= bitss;
    const std::uint8_t op = d.op;
    // ES:DI, the destination of MOVS, STOS and INS, and what CMPS and SCAS compare; not LODS's
    if ((op >= 0xa4 && op <= 0xa7) || op == 0xaa || op == 0xab || op == 0xae || op == 0xaf || op == 0x6c || op == 0x6d)
        used |= bites;
    return used;
}

bool stackaccess(const insn &d, bool write)
{
    if (!stackop(d))
        return false;
    // The operand and the stack are accessed in opposite directions, so the direction alone tells
    // them apart. For FF 37, PUSH [BX], the read is the operand's and the write is the stack's.
    const bool memoperand = hasmodrm(d) && (modrm(d) >> 6) != 3;
    if (memoperand && d.op == 0xff) // CALL, CALL FAR, PUSH from memory: read the operand
        return write;
    if (memoperand && d.op == 0x8f) // POP to memory: write the operand
        return !write;
    return true;
}

bool lockable(const insn &d)
{
    if (!hasmodrm(d) || (modrm(d) >> 6) == 3)
        return false;
    const std::uint8_t op = d.op;
    const int reg = regfield(d);
    if (op == 0x0f)
        return d.second == 0xab || d.second == 0xb3 || d.second == 0xbb || (d.second == 0xba && reg >= 5);
    if (op < 0x40)
        return (op & 7) < 2 && (op >> 3) != 7; // the r/m forms of the eight; not CMP
    return ((op >= 0x80 && op <= 0x83) && reg != 7) || op == 0x86 || op == 0x87 ||
           ((op == 0xf6 || op == 0xf7) && (reg == 2 || reg == 3)) || ((op == 0xfe || op == 0xff) && reg <= 1);
}

std::uint8_t sameprefix(const insn &d, const std::uint8_t *code, std::uint32_t size)
{
    // In the order of insn::segment. unlock writes the byte over a LOCK, so the instruction keeps
    // its length and its meaning: F0 39 46 02 compares at BP+2, which defaults to SS, and gets
    // 36h.
    static const std::uint8_t prefixes[] = {0x2e, 0x3e, 0x26, 0x36, 0x64, 0x65};
    if (d.segment >= 0)
        return prefixes[d.segment];
    return defaultdata(d, code, size) == bitss ? 0x36 : 0x3e;
}

bool registersonly(cpu type, const insn &d)
{
    if (d.lock >= 0 || d.rep != 0 || d.segment >= 0 || (d.prefix386 && type != cpu::i386))
        return false;
    const std::uint8_t op = d.op, m = modrm(d);
    const int reg = regfield(d), rm = m & 7;
    const bool registers = !hasmodrm(d) || (m >> 6) == 3;
    // SP as an operand of a word or doubleword form: the stack's own register. In a group the
    // reg field picks the operation; MOV from a segment register names it there.
    const bool setcc = op == 0x0f && d.second >= 0x90 && d.second <= 0x9f;
    const bool bytesource = op == 0x0f && (d.second == 0xb6 || d.second == 0xbe);
    const bool wide = op == 0x0f ? !setcc : (op & 1) != 0 || op == 0x8c || op == 0x8d;
    const bool group = (op >= 0x80 && op <= 0x83) || op == 0x8c || op == 0xc0 || op == 0xc1 ||
                       (op >= 0xd0 && op <= 0xd3) || op >= 0xf6;
    if (hasmodrm(d) && wide && ((reg == 4 && !group) || (registers && rm == 4 && !bytesource)))
        return false;
    if (!registers && op != 0x8d) // LEA reads no memory
        return false;
    if (op == 0x0f) {
        const std::uint8_t o = d.second;
        return type == cpu::i386 && ((o >= 0x80 && o <= 0x9f) || o == 0xa3 || o == 0xab || o == 0xaf || o == 0xb3 ||
                                     (o >= 0xb6 && o <= 0xb7) || o == 0xbb || (o >= 0xbe && o <= 0xbf));
    }
    if (op < 0x40) // the eight ALU operations; not DAA, DAS, AAA, AAS, the segments' PUSH and POP
        return (op & 7) < 6;
    if (op < 0x50) // INC and DEC, but of SP
        return (op & 7) != 4;
    if (op == 0x69 || op == 0x6b)
        return type != cpu::i8086;
    if (op >= 0x70 && op <= 0x7f)
        return true;
    switch (op) {
    case 0x80: case 0x81: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
    case 0x88: case 0x89: case 0x8a: case 0x8b: case 0x8d:
    case 0x90: case 0x91: case 0x92: case 0x93: case 0x95: case 0x96: case 0x97: // XCHG, but with SP
    case 0x98: case 0x99: case 0x9e: case 0x9f: case 0xa8: case 0xa9:
    case 0xe2: case 0xe3: case 0xe9: case 0xeb: // LOOP, JCXZ, JMP; not LOOPNE, LOOPE (decode.h)
    case 0xf5: case 0xf8: case 0xf9: case 0xfc: case 0xfd:
        return true;
    case 0x8c: // MOV from ES, CS, SS or DS
        return reg < 4;
    case 0xc0: case 0xc1:
        return type != cpu::i8086 && reg != 6;
    case 0xd0: case 0xd1: // the 8086's SETMO is /6
        return reg != 6;
    case 0xd2: case 0xd3: // the 8086 takes CL whole
        return type != cpu::i8086 && reg != 6;
    case 0xf6: case 0xf7: // TEST, NOT, NEG, MUL, IMUL; not DIV and IDIV, which fault
        return reg != 1 && reg < 6;
    case 0xfe: case 0xff:
        return reg <= 1;
    default:
        return op >= 0xb0 && op <= 0xbf && op != 0xbc; // MOV of an immediate, but to SP
    }
}

std::string lacking(cpu type, const insn &d)
{
    const std::uint8_t op = d.op;
    if (type != cpu::i386 && d.prefix386)
        return "a 386 prefix";
    if (op >= 0xd8 && op <= 0xdf)
        return "an x87 instruction, and there is no FPU";
    if (farregister(op, d.second))
        return "#UD: a far CALL or JMP with a register operand";
    if (type == cpu::i386) {
        if (op != 0x0f || on386(d))
            return "";
        const char *name = later(d.second);
        char opcode[16];
        std::snprintf(opcode, sizeof opcode, "0F %02Xh", d.second);
        return std::string(name ? name : opcode) + ", an instruction of the 486 or later";
    }
    if ((op == 0x8c || op == 0x8e) && (regfield(d) == 4 || regfield(d) == 5))
        return "FS or GS, the 386's";
    if (op == 0x0f) {
        const bool system286 = d.second == 0x00 || (d.second == 0x01 && regfield(d) != 5 && regfield(d) != 7) ||
                               d.second == 0x02 || d.second == 0x03 || d.second == 0x06;
        return type == cpu::i286 && system286 ? "" : "a 0Fh opcode";
    }
    if (type == cpu::i8086 && ((op >= 0x60 && op <= 0x6f) || op == 0xc0 || op == 0xc1 || op == 0xc8 || op == 0xc9))
        return "an opcode the 8086 lacks";
    if (type == cpu::i286 && (op == 0x8f || op == 0xc6 || op == 0xc7) && regfield(d) != 0)
        return "#UD: POP or MOV with a reg field other than 0";
    return "";
}

} // namespace board
