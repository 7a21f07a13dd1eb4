/*
 * Builds a table of instruction forms and, from a fixed seed, the operand cases for each, then
 * gives a case's machine code and the parts of its result that are defined. A case stores its
 * form's position in the table; encode and definedby look the form up again by it, so a position
 * must mean the same form throughout. One generator feeds all the cases in turn, so a new form or
 * an extra draw changes the operands of the cases after it. Divisions that would fault are
 * filtered out before they reach the list.
 */
#include "arith.h"

#include <climits>

namespace arith {

namespace {

// splitmix64: the same numbers on every machine and in both builds.
struct numbers {
    std::uint64_t state = 0x5eed386;
    std::uint32_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
    }
    // Random, or one of the values where arithmetic turns over.
    std::uint32_t value()
    {
        static const std::uint32_t edges[] = {0,          1,          2,          0x7f,       0x80,      0xff,
                                              0x100,      0x7fff,     0x8000,     0x8001,     0xffff,    0x10000,
                                              0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff};
        // One draw settles three things: the low two bits whether an edge is used (one time in
        // four), the bits from 8 up which edge, and the top bit whether random bits are added to
        // the high half.
        const std::uint32_t pick = next();
        if (pick % 4 != 0)
            return next();
        const std::uint32_t edge = edges[(pick >> 8) % (sizeof edges / sizeof edges[0])];
        // Edge 8000h with a next draw of 12345678h gives 12348000h: a 16-bit form still meets the
        // edge, with a high half it must ignore.
        return pick >> 31 ? edge | (next() & 0xffff0000) : edge; // at times in a 16-bit operand's low half only
    }
    std::uint16_t flags() { return static_cast<std::uint16_t>(next() & flaginputs); }
};

constexpr int each = 300; // operand values for most forms

// DIV or IDIV of EDX:EAX (DX:AX) by EBX (BX) without #DE: a divisor, and a quotient that fits.
bool quotientfits(const testcase &c, bool wide, bool sign)
{
    // Only the low halves take part here; whatever stands above them in the registers is ignored.
    if (!wide) {
        const std::uint32_t dividend = (c.edx & 0xffff) << 16 | (c.eax & 0xffff), divisor = c.ebx & 0xffff;
        if (divisor == 0)
            return false;
        if (!sign)
            return dividend / divisor <= 0xffff;
        // Divided in 64 bits because 80000000h / -1 is 2^31, which an int32_t cannot hold; here it
        // is merely out of range.
        const std::int64_t q = std::int64_t{static_cast<std::int32_t>(dividend)} / static_cast<std::int16_t>(divisor);
        return q >= -0x8000 && q <= 0x7fff;
    }
    const std::uint64_t dividend = std::uint64_t{c.edx} << 32 | c.eax;
    if (c.ebx == 0)
        return false;
    if (!sign)
        return dividend / c.ebx <= 0xffffffffULL;
    const auto signeddividend = static_cast<std::int64_t>(dividend);
    const std::int64_t divisor = static_cast<std::int32_t>(c.ebx);
    // This quotient, 2^63, does not fit even 64 bits, and the division below would be undefined
    // behaviour, so it is refused first.
    if (divisor == -1 && signeddividend == INT64_MIN)
        return false;
    const std::int64_t q = signeddividend / divisor;
    return q >= -0x80000000LL && q <= 0x7fffffffLL;
}

} // namespace

const std::vector<form> &forms()
{
    // Built at the first call and kept, so the references handed out stay valid.
    static const std::vector<form> all = [] {
        std::vector<form> f;
        // The index is the ModRM reg field that picks the operation under opcode D3h: SAR, at 7,
        // gives C0h | 7 << 3 = F8h. The null entry is skipped.
        const char *shifts[] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", nullptr, "SAR"};
        for (int bits : {16, 32}) {
            for (int sub = 0; sub < 8; ++sub) {
                if (!shifts[sub])
                    continue;
                const rule r = sub < 2 ? rule::rotate : sub < 4 ? rule::rotatecarry : rule::shift;
                f.push_back({shifts[sub], r, {0xd3, static_cast<std::uint8_t>(0xc0 | sub << 3)}, 2, bits, false});
            }
            f.push_back({"SHLD", rule::shiftdouble, {0x0f, 0xa5, 0xd8}, 3, bits, false});
            f.push_back({"SHRD", rule::shiftdouble, {0x0f, 0xad, 0xd8}, 3, bits, false});
            f.push_back({"MUL", rule::multiply, {0xf7, 0xe3}, 2, bits, false});
            f.push_back({"IMUL", rule::multiply, {0xf7, 0xeb}, 2, bits, false});
            f.push_back({"IMUL2", rule::multiply, {0x0f, 0xaf, 0xc3}, 3, bits, false});
            f.push_back({"DIV", rule::divide, {0xf7, 0xf3}, 2, bits, false});
            f.push_back({"IDIV", rule::divide, {0xf7, 0xfb}, 2, bits, false});
            f.push_back({"BT", rule::bittest, {0x0f, 0xa3, 0xd8}, 3, bits, false});
            f.push_back({"BTS", rule::bittest, {0x0f, 0xab, 0xd8}, 3, bits, false});
            f.push_back({"BTR", rule::bittest, {0x0f, 0xb3, 0xd8}, 3, bits, false});
            f.push_back({"BTC", rule::bittest, {0x0f, 0xbb, 0xd8}, 3, bits, false});
            // Length 4 counts an immediate byte that op does not hold. encode tells these forms
            // from the register ones, of length 3, by that length.
            f.push_back({"BTimm", rule::bittest, {0x0f, 0xba, 0xe0}, 4, bits, false});
            f.push_back({"BTSimm", rule::bittest, {0x0f, 0xba, 0xe8}, 4, bits, false});
            f.push_back({"BTRimm", rule::bittest, {0x0f, 0xba, 0xf0}, 4, bits, false});
            f.push_back({"BTCimm", rule::bittest, {0x0f, 0xba, 0xf8}, 4, bits, false});
            f.push_back({"BSF", rule::bitscan, {0x0f, 0xbc, 0xc3}, 3, bits, false});
            f.push_back({"BSR", rule::bitscan, {0x0f, 0xbd, 0xc3}, 3, bits, false});
            f.push_back({"REP BSF", rule::bitscan, {0x0f, 0xbc, 0xc3}, 3, bits, true});
            f.push_back({"REP BSR", rule::bitscan, {0x0f, 0xbd, 0xc3}, 3, bits, true});
            f.push_back({"ENTER", rule::enter, {0xc8}, 4, bits, false});
        }
        f.push_back({"DAA", rule::bcd, {0x27}, 1, 8, false});
        f.push_back({"DAS", rule::bcd, {0x2f}, 1, 8, false});
        f.push_back({"AAA", rule::asciiadjust, {0x37}, 1, 8, false});
        f.push_back({"AAS", rule::asciiadjust, {0x3f}, 1, 8, false});
        f.push_back({"AAM", rule::aam, {0xd4}, 2, 8, false});
        f.push_back({"AAD", rule::aad, {0xd5}, 2, 8, false});
        return f;
    }();
    return all;
}

std::vector<testcase> cases()
{
    numbers n;
    std::vector<testcase> all;
    const std::vector<form> &f = forms();
    for (int i = 0; i < static_cast<int>(f.size()); ++i) {
        const form &x = f[i];
        // Braces fix the order of the draws, left to right, so every compiler puts the same
        // numbers in the same fields.
        const auto plain = [&] {
            return testcase{i, n.value(), n.value(), n.value(), n.value(), n.flags(), 0, 0, false};
        };
        switch (x.r) {
        case rule::shift: case rule::rotate: case rule::rotatecarry: case rule::shiftdouble:
            // Counts go past 31 to exercise the CPU's masking: CL = 32 acts as 0, and 33 as 1.
            for (std::uint32_t count = 0; count <= 33; ++count)
                for (int k = 0; k < 10; ++k) {
                    testcase c = plain();
                    c.ecx = (c.ecx & 0xffffff00) | count;
                    all.push_back(c);
                }
            break;
        case rule::bcd: case rule::asciiadjust:
            // Every AL with each setting of CF and AF, 1024 cases a form, since the adjustment
            // depends on all three.
            for (std::uint32_t al = 0; al < 256; ++al)
                for (const std::uint32_t carries : {0U, cf, af, cf | af}) {
                    testcase c = plain();
                    c.eax = (c.eax & 0xffffff00) | al;
                    c.flags = static_cast<std::uint16_t>((c.flags & ~(cf | af)) | carries);
                    all.push_back(c);
                }
            break;
        case rule::aam: case rule::aad:
            for (std::uint8_t base : {10, 16, 7, 255, 1, 2})
                for (std::uint32_t al = 0; al < 256; ++al) {
                    testcase c = plain();
                    c.eax = (c.eax & 0xffffff00) | al;
                    c.imm = base; // never 0: AAM 0 is #DE
                    all.push_back(c);
                }
            break;
        case rule::divide:
            // k advances only when a case is kept, so a rejected draw is replaced and the form
            // still gets its full number.
            for (int k = 0; k < each;) {
                testcase c = plain();
                const bool wide = x.bits == 32, sign = x.op[1] == 0xfb;
                // Unsigned, the high half is reduced modulo the divisor, which makes the quotient
                // fit: DX:AX = 1234h:5678h over BX = 100h becomes 34h:5678h, quotient 3456h.
                // Signed, the high half becomes the sign extension of the low one.
                if (!quotientfits(c, wide, sign)) { // a small high half, as a real divisor would see it
                    if (wide)
                        c.edx = sign ? (c.eax >> 31 ? ~0U : 0) : (c.ebx ? c.edx % c.ebx : 0);
                    else
                        c.edx = (c.edx & 0xffff0000) |
                                (sign ? ((c.eax >> 15) & 1 ? 0xffff : 0) : (c.ebx & 0xffff ? (c.edx & 0xffff) % (c.ebx & 0xffff) : 0));
                }
                // Two kinds still fail: a zero divisor, and the most negative low half over -1.
                if (!quotientfits(c, wide, sign))
                    continue;
                all.push_back(c);
                ++k;
            }
            break;
        case rule::bittest:
            for (int k = 0; k < each; ++k) {
                testcase c = plain();
                // Left unmasked, as the CPU takes the bit number modulo the operand size: 35 means
                // bit 3 in either size. The register forms draw it too but do not encode it.
                c.imm = static_cast<std::uint8_t>(n.next());
                all.push_back(c);
            }
            break;
        case rule::enter:
            // The CPU takes the level modulo 32, so 32 and 33 repeat 0 and 1.
            for (std::uint8_t level = 0; level <= 33; ++level)
                for (int k = 0; k < 3; ++k) {
                    testcase c = plain();
                    c.imm = level;
                    c.size = static_cast<std::uint16_t>(n.next() % 41);
                    c.overlap = x.bits == 16 && k == 0;
                    all.push_back(c);
                }
            break;
        default:
            for (int k = 0; k < each; ++k)
                all.push_back(plain());
            break;
        }
    }
    return all;
}

std::vector<std::uint8_t> encode(const testcase &c, bool realmode)
{
    const form &f = forms()[c.form];
    std::vector<std::uint8_t> code;
    // REP before BSF and BSR: the 386 ignores it; today's CPUs run TZCNT and LZCNT there
    // (BMI1), so the host runs what the 386 runs, the plain instruction.
    if (f.rep && realmode)
        code.push_back(0xf3);
    // A form of 8 bits matches neither size, so the adjustments get no prefix.
    if (f.bits == (realmode ? 32 : 16))
        code.push_back(0x66);
    const bool immediate = f.r == rule::aam || f.r == rule::aad || (f.r == rule::bittest && f.length == 4);
    // How many bytes of op to copy: the length also counts what is appended below. AAD has length
    // 2, so D5h alone is copied and the base follows.
    const int opcode = f.r == rule::enter ? 1 : immediate ? f.length - 1 : f.length;
    code.insert(code.end(), f.op, f.op + opcode);
    if (immediate)
        code.push_back(c.imm);
    if (f.r == rule::enter) {
        // The frame size goes low byte first, then the level: size 28h at level 3 gives C8 28 00
        // 03.
        code.push_back(static_cast<std::uint8_t>(c.size));
        code.push_back(static_cast<std::uint8_t>(c.size >> 8));
        code.push_back(c.imm);
    }
    return code;
}

defined definedby(const testcase &c)
{
    const form &f = forms()[c.form];
    // Starts with no flag and every register defined; the switch sets the flags and withdraws EAX
    // where the result is undefined.
    defined d{0, {true, true, true, true}};
    const std::uint32_t all = cf | pf | af | zf | sf | of;
    const std::uint32_t count = c.ecx & 31;
    switch (f.r) {
    case rule::shift:
        // A count of 0 leaves the flags; SHL and SHR leave CF undefined from the operand's size on.
        d.flags = count == 0 ? all : cf | pf | zf | sf | (count == 1 ? of : 0);
        // F8h is SAR, which goes on shifting in copies of the sign, so its CF stays defined. The
        // masked count stops at 31, so this affects 16-bit forms only.
        if (count >= static_cast<std::uint32_t>(f.bits) && f.op[1] != 0xf8)
            d.flags &= ~cf;
        break;
    case rule::rotate: case rule::rotatecarry:
        d.flags = count == 0 ? all : all & ~(count == 1 ? 0 : of);
        break;
    case rule::shiftdouble:
        d.flags = count == 0 ? all : cf | pf | zf | sf | (count == 1 ? of : 0);
        // Again 16-bit only, for counts 17 to 31; a count of exactly 16 keeps its result.
        if (count > static_cast<std::uint32_t>(f.bits)) { // result and flags undefined
            d.flags = 0;
            d.reg[0] = false;
        }
        break;
    case rule::bcd: d.flags = cf | af | sf | zf | pf; break;
    case rule::asciiadjust: d.flags = af | cf; break;
    case rule::aam: case rule::aad: d.flags = sf | zf | pf; break;
    case rule::multiply: d.flags = cf | of; break;
    // No flag is defined after a division, so only the registers count.
    case rule::divide: d.flags = 0; break;
    case rule::bittest: d.flags = cf | zf; break; // ZF as it was
    case rule::bitscan:
        d.flags = zf;
        // The 16-bit form sees BX alone: EBX = 10000h is a zero source for it, but not for the
        // 32-bit form.
        d.reg[0] = (f.bits == 32 ? c.ebx : c.ebx & 0xffff) != 0; // a zero source leaves it undefined
        break;
    case rule::enter: d.flags = 0; break;
    }
    return d;
}

} // namespace arith
