#include "generate.h"

#include <cstdio>

namespace native {

namespace {

// FLAGS' arithmetic bits.
constexpr std::uint16_t cf = 0x001, pf = 0x004, af = 0x010, zf = 0x040, sf = 0x080, of = 0x800;
constexpr std::uint16_t arithmetic = cf | pf | af | zf | sf | of;

// What the 386 leaves undefined, by instruction (Intel's 386 manual, each instruction's "Flags
// Affected"). Where the count decides, the piece works it out from its count.
struct undefined {
    const char *what;
    std::uint16_t flags;
};
constexpr undefined table[] = {
    {"AND OR XOR TEST", af},                   // CF and OF cleared, SF ZF PF by the result
    {"MUL IMUL", sf | zf | af | pf},           // CF and OF tell whether the high half is needed
    {"DIV IDIV", arithmetic},                  // all six
    {"shift by 1", af},                        // OF defined for a count of 1 only
    {"shift by more", af | of},                // and CF where the count reaches the operand's size
    {"rotate by more", of},                    // CF is the last bit rotated; OF for a count of 1
    {"SHLD SHRD", af},                         // OF for a count of 1 only, as for the shifts
    {"BT BTS BTR BTC", of | sf | af | pf},     // CF the bit; ZF unchanged
    {"BSF BSR", cf | of | sf | af | pf},       // ZF tells whether the source was 0
    {"DAA DAS", of},                           // CF and AF the adjustments, SF ZF PF by the result
    {"AAA AAS", of | sf | zf | pf},            // CF and AF the adjustment
    {"AAM AAD", of | af | cf},                 // SF ZF PF by the result
};
std::uint16_t undefinedby(const char *what)
{
    for (const undefined &u : table)
        if (std::string(u.what) == what)
            return u.flags;
    return 0;
}

// A generator of its own, so that a seed gives the same program everywhere.
struct random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    std::uint32_t range(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }
    std::uint32_t word() { return static_cast<std::uint32_t>(next()); }
};

// The registers by ModRM number: 0 AX, 1 CX, 2 DX, 3 BX, 4 SP, 5 BP, 6 SI, 7 DI; for bytes
// 0 AL ... 4 AH ... 7 BH.
constexpr int sp = 4;

struct builder {
    random &r;
    level cpu;
    std::uint16_t capture = captures;
    bytes code;

    void put(std::initializer_list<std::uint8_t> b) { code.insert(code.end(), b); }
    void put8(std::uint32_t v) { code.push_back(static_cast<std::uint8_t>(v)); }
    void put16(std::uint32_t v)
    {
        put8(v);
        put8(v >> 8);
    }
    void put32(std::uint32_t v)
    {
        put16(v);
        put16(v >> 16);
    }
    bool has386() const { return cpu == level::i386; }
    bool has286() const { return cpu != level::i8086; }

    // An operand size in bytes: 1, 2, or 4 on the 386 (with its 66h prefix put).
    int size(bool bytes = true)
    {
        const int n = has386() ? (bytes ? r.range(0, 2) : r.range(1, 2)) : (bytes ? r.range(0, 1) : 1);
        if (n == 2)
            put({0x66});
        return n == 0 ? 1 : n == 1 ? 2 : 4;
    }
    void imm(int n, std::uint32_t v)
    {
        if (n == 1)
            put8(v);
        else if (n == 2)
            put16(v);
        else
            put32(v);
    }
    int reg(int n) // any but SP for words
    {
        if (n == 1)
            return static_cast<int>(r.below(8));
        int x;
        do
            x = static_cast<int>(r.below(8));
        while (x == sp);
        return x;
    }
    std::uint16_t memory() { return static_cast<std::uint16_t>(dataarea + r.range(0x10, datasize - 0x20)); }
    // A ModRM for reg and a register (when rm >= 0) or [disp16] operand.
    void modrm(int regfield, int rm, std::uint16_t at)
    {
        if (rm >= 0) {
            put8(0xc0 | regfield << 3 | rm);
        } else {
            put8(regfield << 3 | 6);
            put16(at);
        }
    }
    // rm: a register of size n (not SP), or -1 for memory.
    int operand(int n) { return r.chance(40) ? -1 : reg(n); }

    // MOV reg,value of size n.
    void load(int n, int rg, std::uint32_t v)
    {
        if (n == 4)
            put({0x66});
        put8((n == 1 ? 0xb0 : 0xb8) + rg);
        imm(n, v);
    }
    // MOV [at],value of size n.
    void store(int n, std::uint16_t at, std::uint32_t v)
    {
        if (n == 4)
            put({0x66});
        put8(n == 1 ? 0xc6 : 0xc7);
        modrm(0, -1, at);
        imm(n, v);
    }
    // A source operand of size n holding value: the register rg (returned), or memory, set
    // first, at an address put in at (returns -1).
    int source(int n, int rg, std::uint32_t value, std::uint16_t &at)
    {
        const bool inmemory = r.chance(40);
        at = memory();
        if (inmemory)
            store(n, at, value);
        else
            load(n, rg, value);
        return inmemory ? -1 : rg;
    }
    // The flags the piece left undefined: what they are defined as, masked, into a capture slot;
    // then CMP defines all six again.
    void captureflags(std::uint16_t undefinedflags)
    {
        const std::uint16_t mask = arithmetic & ~undefinedflags;
        put({0x9c, 0x8f, 0x06}); // PUSHF; POP [slot]
        put16(capture);
        put({0x81, 0x26}); // AND WORD [slot],mask
        put16(capture);
        put16(mask);
        put({0xff, 0x36}); // PUSH [slot]; POP [slot]: the stack keeps the masked word (an 8086's
        put16(capture);    // FLAGS have bits 12-15 set, this CPU's clear)
        put({0x8f, 0x06});
        put16(capture);
        put({0x3c}); // CMP AL,imm8
        put8(r.word());
        capture = static_cast<std::uint16_t>(capture + 2);
    }
};

using maker = std::uint16_t (*)(builder &b); // returns the flags it leaves undefined
struct kind {
    const char *name;
    level from;
    maker make;
    int weight;
};

std::uint16_t alu(builder &b)
{
    const int op = static_cast<int>(b.r.below(8)); // ADD OR ADC SBB AND SUB XOR CMP
    const int form = static_cast<int>(b.r.below(3));
    const int n = b.size();
    const int w = n == 1 ? 0 : 1;
    if (form == 0) { // r/m, reg
        b.put8(op << 3 | w);
        b.modrm(b.reg(n), b.operand(n), b.memory());
    } else if (form == 1) { // reg, r/m
        b.put8(op << 3 | 2 | w);
        const int rm = b.r.chance(40) ? -1 : static_cast<int>(b.r.below(8)); // SP as a source is fine
        b.modrm(b.reg(n), rm, b.memory());
    } else { // r/m, imm
        const bool sx = n != 1 && b.r.chance(50);
        b.put8(n == 1 ? 0x80 : sx ? 0x83 : 0x81);
        b.modrm(op, b.operand(n), b.memory());
        b.imm(sx ? 1 : n, b.r.word());
    }
    return op == 1 || op == 4 || op == 6 ? undefinedby("AND OR XOR TEST") : 0;
}

std::uint16_t incdec(builder &b)
{
    const int n = b.size();
    if (n != 1 && b.r.chance(50)) {
        b.put8((b.r.chance(50) ? 0x40 : 0x48) + b.reg(n));
        return 0;
    }
    b.put8(n == 1 ? 0xfe : 0xff);
    b.modrm(static_cast<int>(b.r.below(2)), b.operand(n), b.memory());
    return 0;
}

std::uint16_t unary(builder &b) // TEST imm, NOT, NEG
{
    const int n = b.size();
    const int op = static_cast<int>(b.r.range(2, 4)); // 2 NOT, 3 NEG, 4: TEST (/0)
    b.put8(n == 1 ? 0xf6 : 0xf7);
    b.modrm(op == 4 ? 0 : op, b.operand(n), b.memory());
    if (op == 4) {
        b.imm(n, b.r.word());
        return undefinedby("AND OR XOR TEST");
    }
    return 0;
}

std::uint16_t multiply(builder &b)
{
    const int form = b.has386() ? static_cast<int>(b.r.below(3)) : b.has286() ? static_cast<int>(b.r.below(2)) * 2 : 0;
    if (form == 0) { // MUL, IMUL: one operand
        const int n = b.size();
        b.put8(n == 1 ? 0xf6 : 0xf7);
        b.modrm(static_cast<int>(b.r.range(4, 5)), b.operand(n), b.memory());
    } else if (form == 1) { // IMUL reg,r/m
        const int n = b.size(false);
        b.put({0x0f, 0xaf});
        b.modrm(b.reg(n), b.operand(n), b.memory());
    } else { // IMUL reg,r/m,imm
        const int n = b.size(false);
        const bool sx = b.r.chance(50);
        b.put8(sx ? 0x6b : 0x69);
        b.modrm(b.reg(n), b.operand(n), b.memory());
        b.imm(sx ? 1 : n, b.r.word());
    }
    return undefinedby("MUL IMUL");
}

// The dividend's high half below the divisor, so that the quotient fits: DIV; or the dividend
// sign-extended and a divisor of 2 or more either way: IDIV.
std::uint16_t divide(builder &b)
{
    const bool sign = b.r.chance(50);
    const int n = b.has386() ? (b.r.chance(30) ? 4 : b.r.chance(50) ? 2 : 1) : (b.r.chance(50) ? 2 : 1);
    const std::uint32_t top = n == 1 ? 0xff : n == 2 ? 0xffff : 0xffffffff;
    const int high = n == 1 ? 4 : 2; // AH, DX, EDX
    int source;
    do
        source = static_cast<int>(b.r.range(1, 7));
    while (source == high || source == sp || (n == 1 && source == 0));
    std::uint32_t divisor;
    if (sign) {
        b.put8(n == 1 ? 0x98 : n == 2 ? 0x99 : 0x66); // CBW, CWD, CDQ
        if (n == 4)
            b.put({0x99});
        const std::uint32_t magnitude = b.r.range(2, top >> 1);
        divisor = b.r.chance(50) ? magnitude : (~magnitude + 1) & top;
    } else {
        const std::uint32_t h = b.r.below(top >> 1);
        b.load(n, high, h);
        divisor = h + 1 + b.r.below(top - h);
    }
    std::uint16_t at = 0;
    const int rm = b.source(n, source, divisor, at);
    if (n == 4)
        b.put({0x66});
    b.put8(n == 1 ? 0xf6 : 0xf7);
    b.modrm(sign ? 7 : 6, rm, at);
    return undefinedby("DIV IDIV");
}

// Shifts and rotates by 1, by CL or by an immediate, into a register or memory.
std::uint16_t shift(builder &b)
{
    int op;
    do
        op = static_cast<int>(b.r.below(8)); // ROL ROR RCL RCR SHL SHR - SAR
    while (op == 6);
    const int form = static_cast<int>(b.r.below(b.has286() ? 3 : 2)); // by 1, by CL, by imm8
    std::uint32_t count = 1;
    bool cl = false;
    if (form == 1) {
        cl = true;
        count = b.r.below(32);
    } else if (form == 2) {
        count = b.r.below(32);
    }
    const int width = b.has386() ? static_cast<int>(b.r.below(3)) : static_cast<int>(b.r.below(2));
    const int n = width == 0 ? 1 : width == 1 ? 2 : 4;
    const std::uint32_t bitsize = 8u * static_cast<std::uint32_t>(n);
    if (op < 4 && count >= bitsize) // rotates within the operand's width
        count %= bitsize;
    if (cl)
        b.load(1, 1, count); // MOV CL,count
    if (n == 4)
        b.put({0x66});
    const std::uint8_t base = form == 0 ? 0xd0 : form == 1 ? 0xd2 : 0xc0;
    b.put8(base + (n == 1 ? 0 : 1));
    int rm = b.operand(n);
    if (cl && n == 1 && rm == 1)
        rm = -1; // not CL itself
    b.modrm(op, rm, b.memory());
    if (form == 2)
        b.put8(count);
    if (count == 0)
        return 0;
    if (op < 4)
        return count == 1 ? 0 : undefinedby("rotate by more");
    std::uint16_t u = count == 1 ? undefinedby("shift by 1") : undefinedby("shift by more");
    if (count >= bitsize)
        u |= cf;
    return u;
}

std::uint16_t shiftdouble(builder &b)
{
    const bool right = b.r.chance(50);
    const bool cl = b.r.chance(50);
    const int n = b.r.chance(50) ? 2 : 4;
    const std::uint32_t count = n == 2 ? b.r.below(16) : b.r.below(32);
    if (cl)
        b.load(1, 1, count);
    if (n == 4)
        b.put({0x66});
    b.put({0x0f, static_cast<std::uint8_t>((right ? 0xac : 0xa4) + (cl ? 1 : 0))});
    b.modrm(b.reg(n), b.operand(n), b.memory());
    if (!cl)
        b.put8(count);
    if (count == 0)
        return 0;
    return count == 1 ? undefinedby("SHLD SHRD") : undefinedby("SHLD SHRD") | of;
}

std::uint16_t bittest(builder &b)
{
    const int n = b.size(false);
    const int op = static_cast<int>(b.r.range(4, 7)); // BT BTS BTR BTC
    if (b.r.chance(50)) { // by an immediate, into a register or memory
        b.put({0x0f, 0xba});
        b.modrm(op, b.operand(n), b.memory());
        b.put8(b.r.word());
    } else { // by a register, into a register
        b.put({0x0f, static_cast<std::uint8_t>(0xa3 + (op - 4) * 8)});
        b.modrm(b.reg(n), b.reg(n), 0);
    }
    return undefinedby("BT BTS BTR BTC");
}

std::uint16_t bitscan(builder &b) // of a source that is not 0, set first
{
    const int n = b.r.chance(50) ? 2 : 4;
    const int rg = b.reg(n);
    const std::uint32_t value = b.r.word() | (1u << b.r.below(n == 2 ? 16 : 32));
    std::uint16_t at = 0;
    const int rm = b.source(n, rg, value, at);
    if (n == 4)
        b.put({0x66});
    b.put({0x0f, static_cast<std::uint8_t>(b.r.chance(50) ? 0xbc : 0xbd)});
    b.modrm(b.reg(n), rm, at);
    return undefinedby("BSF BSR");
}

std::uint16_t extend(builder &b) // MOVZX MOVSX
{
    const bool word = b.r.chance(50);
    const int n = word ? 4 : b.size(false);
    if (word)
        b.put({0x66});
    b.put({0x0f, static_cast<std::uint8_t>((b.r.chance(50) ? 0xb6 : 0xbe) + (word ? 1 : 0))});
    b.modrm(b.reg(n), b.r.chance(40) ? -1 : static_cast<int>(b.r.below(8)), b.memory());
    return 0;
}

std::uint16_t setcc(builder &b)
{
    b.put({0x0f, static_cast<std::uint8_t>(0x90 + b.r.below(16))});
    b.modrm(0, b.operand(1), b.memory());
    return 0;
}

std::uint16_t move(builder &b) // MOV, XCHG, LEA
{
    const int n = b.size();
    const int form = static_cast<int>(b.r.below(5));
    const int w = n == 1 ? 0 : 1;
    if (form == 0) { // MOV reg,imm
        b.put8((n == 1 ? 0xb0 : 0xb8) + b.reg(n));
        b.imm(n, b.r.word());
    } else if (form == 1) { // MOV r/m,reg
        b.put8(0x88 | w);
        b.modrm(static_cast<int>(b.r.below(8)), b.operand(n), b.memory());
    } else if (form == 2) { // MOV reg,r/m
        b.put8(0x8a | w);
        b.modrm(b.reg(n), b.r.chance(40) ? -1 : static_cast<int>(b.r.below(8)), b.memory());
    } else if (form == 3) { // XCHG reg,r/m
        b.put8(0x86 | w);
        b.modrm(b.reg(n), b.operand(n), b.memory());
    } else { // LEA reg,[BX+SI+disp16] or [disp16]
        if (n == 1)
            b.put({0x90}); // LEA has no byte form: a NOP
        else {
            b.put8(0x8d);
            b.put8((b.reg(n) << 3) | (b.r.chance(50) ? 0x80 : 0x06));
            b.put16(b.r.word());
        }
    }
    return 0;
}

std::uint16_t convert(builder &b) // CBW CWD CWDE CDQ, LAHF SAHF, CLC STC CMC, CLD STD
{
    static const std::uint8_t ops[] = {0x98, 0x99, 0x9f, 0x9e, 0xf8, 0xf9, 0xf5, 0xfc, 0xfd};
    const std::uint8_t op = ops[b.r.below(sizeof ops)];
    if ((op == 0x98 || op == 0x99) && b.has386() && b.r.chance(50))
        b.put({0x66});
    b.put8(op);
    return 0;
}

// DAA DAS AAA AAS AAM AAD; on the 8086 AAM and AAD by 10, the only forms it shares.
std::uint16_t decimal(builder &b)
{
    const int op = static_cast<int>(b.has286() ? b.r.below(6) : b.r.range(2, 3));
    switch (op) {
    case 0: b.put({0x27}); return undefinedby("DAA DAS");
    case 1: b.put({0x2f}); return undefinedby("DAA DAS");
    case 2: b.put({0xd4}); b.put8(b.has286() ? b.r.range(1, 255) : 10); return undefinedby("AAM AAD");
    case 3: b.put({0xd5}); b.put8(b.has286() ? b.r.range(0, 255) : 10); return undefinedby("AAM AAD");
    case 4: b.put({0x37}); return undefinedby("AAA AAS");
    default: b.put({0x3f}); return undefinedby("AAA AAS");
    }
}

// MOVS STOS LODS CMPS SCAS with or without REP, over a few bytes of the data area either way.
std::uint16_t string(builder &b)
{
    const bool down = b.r.chance(50);
    b.put8(down ? 0xfd : 0xfc);
    b.load(2, 6, dataarea + 0x200 + b.r.below(0xc00)); // SI
    b.load(2, 7, dataarea + 0x200 + b.r.below(0xc00)); // DI
    b.load(2, 1, b.r.range(0, 24));                   // CX
    static const std::uint8_t ops[] = {0xa4, 0xaa, 0xac, 0xa6, 0xae};
    const std::uint8_t op = ops[b.r.below(sizeof ops)];
    const bool compares = op == 0xa6 || op == 0xae;
    const int rep = static_cast<int>(b.r.below(compares ? 3 : 2)); // none, REP/REPE, REPNE
    if (rep == 1)
        b.put({0xf3});
    else if (rep == 2)
        b.put({0xf2});
    const int width = b.has386() ? static_cast<int>(b.r.below(3)) : static_cast<int>(b.r.below(2));
    if (width == 2)
        b.put({0x66});
    b.put8(op + (width == 0 ? 0 : 1));
    return 0;
}

// Balanced stack work: a push and a pop, PUSHA and POPA, FLAGS through the stack.
std::uint16_t stack(builder &b)
{
    const int form = static_cast<int>(b.r.below(b.has286() ? 6 : 3));
    switch (form) {
    case 0: // PUSH reg; POP reg (not PUSH SP on the 8086, which pushes it decremented)
        b.put8(0x50 + (b.has286() ? b.r.below(8) : b.reg(2)));
        b.put8(0x58 + b.reg(2));
        break;
    case 1: // PUSH [m]; POP [m]
        b.put({0xff});
        b.modrm(6, -1, b.memory());
        b.put({0x8f});
        b.modrm(0, -1, b.memory());
        break;
    case 2: { // FLAGS from a word: through AX on the 8086, else PUSH imm; POPF
        const std::uint16_t flags = static_cast<std::uint16_t>((b.r.word() & (arithmetic | 0x400)) | 0x202);
        if (b.has286()) {
            b.put({0x68});
            b.put16(flags);
        } else {
            b.put({0x50, 0xb8}); // PUSH AX; MOV AX,flags; PUSH AX; POPF; POP AX below
            b.put16(flags);
            b.put({0x50, 0x9d, 0x58});
            break;
        }
        b.put({0x9d});
        break;
    }
    case 3: // PUSHA; POPA
        b.put({0x60, 0x61});
        break;
    case 4: // PUSH imm; POP reg
        if (b.r.chance(50)) {
            b.put({0x6a});
            b.put8(b.r.word());
        } else {
            b.put({0x68});
            b.put16(b.r.word());
        }
        b.put8(0x58 + b.reg(2));
        break;
    default: // PUSHF; POPF, or EFLAGS from a doubleword on the 386 (AC and ID clear)
        if (b.has386() && b.r.chance(50)) {
            b.put({0x66, 0x68});
            b.put32((b.r.word() & (arithmetic | 0x400)) | 0x202);
            b.put({0x66, 0x9d});
        } else {
            b.put({0x9c, 0x9d});
        }
        break;
    }
    return 0;
}

// ENTER and LEAVE, BP at SP first where ENTER copies frame pointers.
std::uint16_t frame(builder &b)
{
    const bool wide = b.has386() && b.r.chance(50);
    const std::uint32_t level = b.r.below(4);
    if (level > 0)
        b.put({0x89, 0xe5}); // MOV BP,SP
    if (wide)
        b.put({0x66});
    b.put({0xc8});
    b.put16(b.r.below(17) * 2);
    b.put8(level);
    if (wide && b.r.chance(50)) { // EBP as ENTER left it, then LEAVE
        b.put({0x66, 0x89, 0x2e});
        b.put16(b.memory());
    }
    if (wide)
        b.put({0x66});
    b.put({0xc9});
    return 0;
}

// Near flow: a Jcc or JMP over a few bytes, JCXZ, a CALL and RET, a LOOP of one instruction.
std::uint16_t flow(builder &b)
{
    const int form = static_cast<int>(b.r.below(4));
    const auto filler = [&b](int n) {
        for (int i = 0; i < n; ++i)
            b.put8((b.r.chance(50) ? 0x40 : 0x48) + b.reg(2)); // INC or DEC, not SP
    };
    const int n = static_cast<int>(b.r.range(1, 5));
    switch (form) {
    case 0: // Jcc or JMP short
        b.put8(b.r.chance(80) ? 0x70 + b.r.below(16) : 0xeb);
        b.put8(n);
        filler(n);
        break;
    case 1: // JCXZ
        b.put({0xe3});
        b.put8(n);
        filler(n);
        break;
    case 2: // CALL sub; JMP over it; sub: ...; RET
        b.put({0xe8, 0x02, 0x00, 0xeb});
        b.put8(n + 1);
        filler(n);
        b.put({0xc3});
        break;
    default: { // MOV CX,k; one instruction; LOOP, LOOPZ or LOOPNZ back
        b.load(2, 1, b.r.range(1, 5));
        int r;
        do
            r = b.reg(2);
        while (r == 1);
        b.put8((b.r.chance(50) ? 0x40 : 0x48) + r);
        b.put8(0xe0 + b.r.below(3)); // LOOPNZ LOOPZ LOOP
        b.put8(0xfd);
        break;
    }
    }
    return 0;
}

constexpr kind kinds[] = {
    {"alu", level::i8086, alu, 12},        {"incdec", level::i8086, incdec, 4},
    {"unary", level::i8086, unary, 4},     {"multiply", level::i8086, multiply, 4},
    {"divide", level::i8086, divide, 3},   {"shift", level::i8086, shift, 10},
    {"shiftdouble", level::i386, shiftdouble, 5}, {"bittest", level::i386, bittest, 3},
    {"bitscan", level::i386, bitscan, 2},  {"extend", level::i386, extend, 2},
    {"setcc", level::i386, setcc, 2},      {"move", level::i8086, move, 6},
    {"convert", level::i8086, convert, 3}, {"decimal", level::i8086, decimal, 3},
    {"string", level::i8086, string, 3},   {"stack", level::i8086, stack, 4},
    {"frame", level::i286, frame, 3},      {"flow", level::i8086, flow, 5},
};

} // namespace

const char *levelname(level cpu)
{
    return cpu == level::i8086 ? "8086" : cpu == level::i286 ? "286" : "386";
}

program generate(std::uint64_t seed, level cpu, int count)
{
    random r{seed * 0x100000001b3ULL + static_cast<std::uint64_t>(cpu)};
    program p;
    p.cpu = cpu;
    p.seed = seed;
    builder b{r, cpu, captures, {}};
    // FLAGS first (EFLAGS on the 386, AC and ID clear), then every register, ESP's high half
    // too, SP at the stack's top.
    const std::uint16_t flags = static_cast<std::uint16_t>((r.word() & (arithmetic | 0x400)) | 0x202);
    if (b.has386()) {
        b.put({0x66, 0x68}); // PUSH imm32; POPFD (SP is DOS's yet)
        b.put32(flags);
        b.put({0x66, 0x9d});
    } else {
        b.put({0xb8}); // MOV AX,flags; PUSH AX; POPF
        b.put16(flags);
        b.put({0x50, 0x9d});
    }
    for (int rg = 0; rg < 8; ++rg) {
        const std::uint32_t v = rg == sp ? (r.word() & 0xffff0000u) | stacktop : r.word();
        b.load(b.has386() ? 4 : 2, rg, v);
    }
    p.prologue = b.code;
    int total = 0;
    for (const kind &k : kinds)
        if (static_cast<int>(k.from) <= static_cast<int>(cpu))
            total += k.weight;
    for (int i = 0; i < count; ++i) {
        int pick = static_cast<int>(r.below(static_cast<std::uint32_t>(total)));
        const kind *k = kinds;
        for (;; ++k) {
            if (static_cast<int>(k->from) > static_cast<int>(cpu))
                continue;
            if (pick < k->weight)
                break;
            pick -= k->weight;
        }
        b.code.clear();
        const std::uint16_t u = k->make(b);
        if (u != 0)
            b.captureflags(u);
        p.pieces.push_back({k->name, b.code});
    }
    p.data.resize(stacktop - dataarea);
    for (auto &byte : p.data)
        byte = static_cast<std::uint8_t>(r.word());
    return p;
}

bytes image(const program &p)
{
    bytes code = p.prologue;
    for (const piece &c : p.pieces)
        code.insert(code.end(), c.code.begin(), c.code.end());
    // The registers into their slots, FLAGS last (through the stack, below SP); on the 8086
    // and the 286 the words. Then the dump, and the exit.
    const bool wide = p.cpu == level::i386;
    static const std::uint8_t order[] = {0, 3, 1, 2, 6, 7, 5, 4}; // EAX EBX ECX EDX ESI EDI EBP ESP
    for (int i = 0; i < 8; ++i) {
        if (wide)
            code.push_back(0x66);
        const auto at = static_cast<std::uint16_t>(registers + 4 * i);
        code.insert(code.end(), {0x89, static_cast<std::uint8_t>(order[i] << 3 | 6), static_cast<std::uint8_t>(at),
                                 static_cast<std::uint8_t>(at >> 8)});
    }
    const auto flagsat = static_cast<std::uint16_t>(registers + 32);
    if (wide)
        code.insert(code.end(), {0x66, 0x9c, 0x66, 0x8f, 0x06});
    else
        code.insert(code.end(), {0x9c, 0x8f, 0x06});
    code.insert(code.end(), {static_cast<std::uint8_t>(flagsat), static_cast<std::uint8_t>(flagsat >> 8)});
    if (p.cpu == level::i8086) // bits 12-15, which the 8086 keeps set and this CPU clear, here
        code.insert(code.end(), {0x80, 0x26, static_cast<std::uint8_t>(flagsat + 1), // and below SP
                                 static_cast<std::uint8_t>((flagsat + 1) >> 8), 0x0f, 0xff, 0x36,
                                 static_cast<std::uint8_t>(flagsat), static_cast<std::uint8_t>(flagsat >> 8), 0x8f,
                                 0x06, static_cast<std::uint8_t>(flagsat), static_cast<std::uint8_t>(flagsat >> 8)});
    code.insert(code.end(), {0xba, static_cast<std::uint8_t>(captures), static_cast<std::uint8_t>(captures >> 8), // MOV DX
                             0xb9, static_cast<std::uint8_t>(dumpsize), static_cast<std::uint8_t>(dumpsize >> 8), // MOV CX
                             0xbb, 0x01, 0x00, 0xb4, 0x40, 0xcd, 0x21,                 // MOV BX,1; MOV AH,40h; INT 21h
                             0xb8, 0x00, 0x4c, 0xcd, 0x21});                          // MOV AX,4C00h; INT 21h
    bytes file(stacktop - 0x100, 0);
    if (code.size() > captures - 0x100)
        code.resize(captures - 0x100); // never: a program of this size fits many times over
    std::copy(code.begin(), code.end(), file.begin());
    std::copy(p.data.begin(), p.data.end(), file.begin() + (dataarea - 0x100));
    return file;
}

std::string whereindump(std::size_t at)
{
    static const char *names[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "ESP", "EFLAGS"};
    const std::size_t offset = captures + at;
    char text[64];
    if (offset < registers)
        std::snprintf(text, sizeof text, "the flags captured after piece %zu", (offset - captures) / 2);
    else if (offset < registers + 36)
        std::snprintf(text, sizeof text, "%s", names[(offset - registers) / 4]);
    else if (offset < dataarea)
        std::snprintf(text, sizeof text, "byte %04zXh", offset);
    else if (offset < stackarea)
        std::snprintf(text, sizeof text, "the data at %04zXh", offset);
    else
        std::snprintf(text, sizeof text, "the stack at %04zXh", offset);
    return text;
}

} // namespace native
