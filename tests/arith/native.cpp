// This machine's own CPU on the cases of arith.h, in 32-bit mode: each instruction is written
// into executable memory between code that loads EAX-EDX and FLAGS and code that stores them
// (for ENTER and LEAVE: SP, BP and the stack, on a stack placed so that its low 16 bits of
// address are those the board's run has). Writes the results, in order, to standard output.
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "arith.h"

namespace {

struct state {
    std::uint32_t in[4];
    std::uint32_t flags;
    std::uint32_t out[4];
    std::uint32_t outflags;
    std::uint32_t savedesp;
    std::uint32_t sp, bp, leavesp, leavebp;
};

struct emitter {
    std::uint8_t *at;
    void bytes(std::initializer_list<std::uint8_t> b)
    {
        for (std::uint8_t x : b)
            *at++ = x;
    }
    void bytes(const std::vector<std::uint8_t> &b)
    {
        for (std::uint8_t x : b)
            *at++ = x;
    }
    void word(const void *p) { dword(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))); }
    void dword(std::uint32_t v)
    {
        std::memcpy(at, &v, 4);
        at += 4;
    }
};

} // namespace

int main()
{
    static_assert(sizeof(void *) == 4, "built with -m32: the BCD instructions exist only outside 64-bit mode");
    auto *code = static_cast<std::uint8_t *>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // 128 KiB, of which a 64 KiB-aligned segment's worth is the stack for ENTER.
    auto *stackarea = static_cast<std::uint8_t *>(
        mmap(nullptr, 0x30000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (code == MAP_FAILED || stackarea == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const std::uint32_t base = (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stackarea)) + 0xffff) & ~0xffffU;
    auto *segment = reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(base));
    state s{};
    for (const arith::testcase &c : arith::cases()) {
        const arith::form &f = arith::forms()[c.form];
        emitter e{code};
        if (f.r != arith::rule::enter) {
            s.in[0] = c.eax, s.in[1] = c.ebx, s.in[2] = c.ecx, s.in[3] = c.edx;
            s.flags = c.flags | 0x2;
            e.bytes({0x60, 0x9c, 0xff, 0x35}); // PUSHAD; PUSHFD; PUSH [flags]
            e.word(&s.flags);
            e.bytes({0x9d}); // POPFD
            // MOV EAX,[in]; MOV EBX,[in+4] ..., the instruction, MOV [out],EAX ...: ModRM 05h
            // (a 32-bit address) with EAX, EBX, ECX, EDX in its reg field.
            const std::uint8_t modrm[] = {0x05, 0x1d, 0x0d, 0x15};
            for (int i = 0; i < 4; ++i) {
                e.bytes({0x8b, modrm[i]});
                e.word(&s.in[i]);
            }
            e.bytes(arith::encode(c, false));
            for (int i = 0; i < 4; ++i) {
                e.bytes({0x89, modrm[i]});
                e.word(&s.out[i]);
            }
            e.bytes({0x9c, 0x8f, 0x05}); // PUSHFD; POP [outflags]
            e.word(&s.outflags);
            e.bytes({0x9d, 0x61, 0xc3}); // POPFD; POPAD; RET
            reinterpret_cast<void (*)()>(code)();
            const arith::result r{{s.out[0], s.out[1], s.out[2], s.out[3]}, s.outflags};
            std::fwrite(&r, sizeof r, 1, stdout);
            continue;
        }
        std::uint8_t *stack = segment + arith::stacktop - arith::below;
        for (std::uint32_t i = 0; i < arith::stackbytes; ++i)
            stack[i] = arith::pattern(i);
        const std::uint32_t sp = base + arith::stacktop;
        const std::uint32_t bp = c.overlap ? sp : sp + arith::above;
        e.bytes({0x60, 0x89, 0x25}); // PUSHAD; MOV [savedesp],ESP
        e.word(&s.savedesp);
        e.bytes({0xbc}); // MOV ESP,sp
        e.dword(sp);
        e.bytes({0xbd}); // MOV EBP,bp
        e.dword(bp);
        e.bytes(arith::encode(c, false));
        e.bytes({0x89, 0x25});
        e.word(&s.sp);
        e.bytes({0x89, 0x2d});
        e.word(&s.bp);
        if (f.bits == 16)
            e.bytes({0x66});
        e.bytes({0xc9}); // LEAVE
        e.bytes({0x89, 0x25});
        e.word(&s.leavesp);
        e.bytes({0x89, 0x2d});
        e.word(&s.leavebp);
        e.bytes({0x8b, 0x25}); // MOV ESP,[savedesp]
        e.word(&s.savedesp);
        e.bytes({0x61, 0xc3}); // POPAD; RET
        reinterpret_cast<void (*)()>(code)();
        arith::frame r{};
        r.sp = static_cast<std::uint16_t>(s.sp), r.bp = static_cast<std::uint16_t>(s.bp);
        r.leavesp = static_cast<std::uint16_t>(s.leavesp), r.leavebp = static_cast<std::uint16_t>(s.leavebp);
        std::memcpy(r.stack, stack, sizeof r.stack);
        std::fwrite(&r, sizeof r, 1, stdout);
    }
    return 0;
}
