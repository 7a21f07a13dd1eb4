// The board's CPU against this machine's: the cases of arith.h run on the board, in .COM
// programs of a few hundred cases each that write their results to standard output, and on
// the host by the 32-bit program NATIVE; the results and the flags the 386 defines must agree.
// usage: compare NATIVE
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arith.h"
#include "board.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Where a program keeps its results, the stack's first contents and SP across ENTER.
constexpr std::uint16_t results = 0xa000, resultsend = 0xe000, patternat = 0xe000, savedsp = 0xe200;
constexpr std::uint16_t codeend = 0x9f00;

struct program {
    bytes code;
    std::uint16_t out = results;
    void put(std::initializer_list<std::uint8_t> b) { code.insert(code.end(), b); }
    void put(const bytes &b) { code.insert(code.end(), b.begin(), b.end()); }
    void word(std::uint32_t v) { put({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
    void dword(std::uint32_t v)
    {
        word(v);
        word(v >> 16);
    }
    void copy(std::uint16_t from, std::uint16_t to, std::uint16_t n) // MOV SI; MOV DI; MOV CX; REP MOVSB
    {
        put({0xbe});
        word(from);
        put({0xbf});
        word(to);
        put({0xb9});
        word(n);
        put({0xf3, 0xa4});
    }
};

std::size_t recordsize(const arith::testcase &c)
{
    return arith::forms()[c.form].r == arith::rule::enter ? sizeof(arith::frame) : sizeof(arith::result);
}

void add(program &p, const arith::testcase &c)
{
    const arith::form &f = arith::forms()[c.form];
    const std::uint16_t at = p.out;
    if (f.r != arith::rule::enter) {
        p.put({0x68}); // PUSH flags; POPF
        p.word(c.flags);
        p.put({0x9d});
        const std::uint32_t in[] = {c.eax, c.ebx, c.ecx, c.edx};
        const std::uint8_t movs[] = {0xb8, 0xbb, 0xb9, 0xba};
        for (int i = 0; i < 4; ++i) {
            p.put({0x66, movs[i]});
            p.dword(in[i]);
        }
        p.put(arith::encode(c, true));
        p.put({0x66, 0xa3}); // MOV [at],EAX, then EBX, ECX, EDX, and PUSHFD; POP DWORD [at+16]
        p.word(at);
        const std::uint8_t stores[] = {0x1e, 0x0e, 0x16};
        for (int i = 0; i < 3; ++i) {
            p.put({0x66, 0x89, stores[i]});
            p.word(at + 4 * (i + 1));
        }
        p.put({0x66, 0x9c, 0x66, 0x8f, 0x06});
        p.word(at + 16);
    } else {
        const std::uint16_t stack = arith::stacktop - arith::below;
        p.put({0x89, 0x26}); // MOV [savedsp],SP
        p.word(savedsp);
        p.copy(patternat, stack, arith::stackbytes);
        p.put({0x66, 0xbc}); // MOV ESP,stacktop; MOV EBP,...
        p.dword(arith::stacktop);
        p.put({0x66, 0xbd});
        p.dword(c.overlap ? arith::stacktop : arith::stacktop + arith::above);
        p.put(arith::encode(c, true));
        p.put({0x89, 0x26}); // MOV [at],SP; MOV [at+2],BP
        p.word(at);
        p.put({0x89, 0x2e});
        p.word(at + 2);
        if (f.bits == 32)
            p.put({0x66});
        p.put({0xc9}); // LEAVE
        p.put({0x89, 0x26});
        p.word(at + 4);
        p.put({0x89, 0x2e});
        p.word(at + 6);
        p.put({0x8b, 0x26}); // MOV SP,[savedsp]
        p.word(savedsp);
        p.copy(stack, at + 8, arith::stackbytes);
    }
    p.out = static_cast<std::uint16_t>(p.out + recordsize(c));
}

// Runs the program on the board and returns what it wrote.
std::string runboard(program &p)
{
    const std::uint16_t length = static_cast<std::uint16_t>(p.out - results);
    p.put({0xb4, 0x40, 0xbb, 0x01, 0x00, 0xb9}); // MOV AH,40h; MOV BX,1; MOV CX,length; MOV DX,results; INT 21h
    p.word(length);
    p.put({0xba});
    p.word(results);
    p.put({0xcd, 0x21, 0xcd, 0x20});
    bytes image = p.code;
    image.resize(patternat - 0x100 + arith::stackbytes, 0);
    for (std::uint32_t i = 0; i < arith::stackbytes; ++i)
        image[patternat - 0x100 + i] = arith::pattern(i);
    board::machine m;
    board::setup d;
    d.ticks = 0; // no timer frames in the stack the cases look at
    d.limit = 10'000'000;
    const board::run r = board::execute(m, image, {}, d);
    if (r.how != board::ending::exited || r.out.size() != length) {
        std::printf("the board's run did not end as it should: %s (%zu bytes written of %u)\n", r.message.c_str(),
                    r.out.size(), length);
        return {};
    }
    return r.out;
}

std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

std::string describe(const arith::testcase &c)
{
    const arith::form &f = arith::forms()[c.form];
    std::string s = std::string(f.name) + " (" + std::to_string(f.bits) + "-bit) EAX=" + hex(c.eax) + " EBX=" +
                    hex(c.ebx) + " ECX=" + hex(c.ecx) + " EDX=" + hex(c.edx) + " FLAGS=" + hex(c.flags);
    if (f.r == arith::rule::aam || f.r == arith::rule::aad || f.r == arith::rule::bittest || f.r == arith::rule::enter)
        s += " imm=" + std::to_string(c.imm);
    if (f.r == arith::rule::enter)
        s += " size=" + std::to_string(c.size) + (c.overlap ? " BP=SP" : "");
    return s;
}

// The differences, in words, or an empty text.
std::string differ(const arith::testcase &c, const std::uint8_t *board, const std::uint8_t *host)
{
    const arith::form &f = arith::forms()[c.form];
    const arith::defined d = arith::definedby(c);
    std::string why;
    if (f.r != arith::rule::enter) {
        arith::result b{}, h{};
        std::memcpy(&b, board, sizeof b);
        std::memcpy(&h, host, sizeof h);
        const char *names[] = {"EAX", "EBX", "ECX", "EDX"};
        for (int i = 0; i < 4; ++i)
            if (d.reg[i] && b.reg[i] != h.reg[i])
                why += std::string(" ") + names[i] + " " + hex(b.reg[i]) + " here " + hex(h.reg[i]);
        if ((b.flags ^ h.flags) & d.flags)
            why += " FLAGS " + hex(b.flags & d.flags) + " here " + hex(h.flags & d.flags);
        return why;
    }
    arith::frame b{}, h{};
    std::memcpy(&b, board, sizeof b);
    std::memcpy(&h, host, sizeof h);
    if (b.sp != h.sp || b.bp != h.bp || b.leavesp != h.leavesp || b.leavebp != h.leavebp)
        why += " SP, BP " + hex(b.sp) + " " + hex(b.bp) + " then " + hex(b.leavesp) + " " + hex(b.leavebp) + " here " +
               hex(h.sp) + " " + hex(h.bp) + " then " + hex(h.leavesp) + " " + hex(h.leavebp);
    // A 32-bit ENTER pushes EBP and the frame pointer whole: their high halves are the host's
    // addresses, not the board's, so only their low halves are compared.
    const std::uint32_t n = f.bits / 8, level = c.imm & 31u;
    for (std::uint32_t i = 0; i < arith::stackbytes; ++i) {
        const std::uint32_t off = arith::stacktop - arith::below + i;
        const std::uint32_t slot = (arith::stacktop - 1 - off) / n; // 0: EBP's, level: the frame pointer's
        const bool high = n == 4 && off < arith::stacktop && (slot == 0 || (level > 0 && slot == level)) &&
                          (arith::stacktop - 1 - off) % 4 < 2;
        if (!high && b.stack[i] != h.stack[i]) {
            why += " stack at " + hex(off).substr(4) + ": " + hex(b.stack[i]).substr(6) + " here " +
                   hex(h.stack[i]).substr(6);
            break;
        }
    }
    return why;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: compare NATIVE\n");
        return 2;
    }
    const std::vector<arith::testcase> all = arith::cases();
    std::string host;
    if (FILE *in = popen(argv[1], "r")) {
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            host.append(buffer, got);
        if (pclose(in) != 0) {
            std::printf("%s failed\n", argv[1]);
            return 1;
        }
    }
    std::string board;
    for (std::size_t i = 0; i < all.size();) {
        program p;
        p.put({0xfc}); // CLD
        for (; i < all.size() && p.code.size() + 0x100 < codeend - 1200 && p.out + sizeof(arith::frame) < resultsend; ++i)
            add(p, all[i]);
        const std::string out = runboard(p);
        if (out.empty())
            return 1;
        board += out;
    }
    if (board.size() != host.size()) {
        std::printf("the board wrote %zu bytes of results, the host %zu\n", board.size(), host.size());
        return 1;
    }
    std::size_t at = 0, wrong = 0;
    for (const arith::testcase &c : all) {
        const std::string why = differ(c, reinterpret_cast<const std::uint8_t *>(board.data()) + at,
                                       reinterpret_cast<const std::uint8_t *>(host.data()) + at);
        if (!why.empty() && ++wrong <= 20)
            std::printf("%s: the board gives%s\n", describe(c).c_str(), why.c_str());
        at += recordsize(c);
    }
    std::printf("%zu cases of %zu instruction forms checked against this machine's CPU: %zu differ\n", all.size(),
                arith::forms().size(), wrong);
    return wrong == 0 ? 0 : 1;
}
