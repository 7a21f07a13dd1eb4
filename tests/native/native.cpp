// This machine's own CPU as a real-mode 386 for the random programs: each .COM image runs in a
// 16-bit code segment of the process's own LDT, over a 64 KiB buffer that a 16-bit data segment
// (limit FFFFh) covers too, at CPL 3. INT, IN, OUT and HLT fault there; the SIGSEGV handler
// acts as DOS for INT 21h functions 02h, 09h, 40h and 4Ch, and INT 20h. No real I/O is made.
// An INT 21h pushes its frame below SP as in real mode, with the program's segment under DOS,
// 1000h, for CS, and FLAGS as the CPU named pushes them.
// Reads records from standard input: a 32-bit length, the CPU (0 the 8086, 1 the 286, 2 the
// 386), then the image (length 0 ends); writes
// for each: how it ended (0 exited, 1 a fault, 2 a DOS call it does not serve, 3 too long),
// the errorlevel or the signal, the output's length, the output.
// Exits 77 where the LDT cannot be set, so that the test is skipped.
#include <asm/ldt.h>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

extern "C" void enter16(std::uint32_t codesel, std::uint32_t datasel);
// Loads DS, ES and SS with the data segment, puts 0000:0100 in the code segment on its stack,
// and returns there: SP is 0088h as the program starts.
asm(R"(
    .text
    .globl enter16
    .type enter16, @function
enter16:
    movl 4(%esp), %eax
    movl 8(%esp), %edx
    movw %dx, %ds
    movw %dx, %es
    movw %dx, %ss
    movl $0x80, %esp
    movl $0x100, (%esp)
    movl %eax, 4(%esp)
    lret
)");

namespace {

constexpr std::uint32_t codesel = 0 << 3 | 4 | 3, datasel = 1 << 3 | 4 | 3; // LDT entries 0 and 1, RPL 3
constexpr std::size_t outputcap = 1 << 20;

std::uint8_t *memory = nullptr; // the program's segment
std::uint32_t cpu = 2;
constexpr std::uint16_t dossegment = 0x1000; // where DOS loads the program on the board
sigjmp_buf back;
int how = 0;
std::uint32_t code = 0;
std::string out;

bool ldt(int entry, std::uint32_t base, bool executable)
{
    user_desc d{};
    d.entry_number = static_cast<unsigned>(entry);
    d.base_addr = base;
    d.limit = 0xffff;
    d.seg_32bit = 0;
    d.contents = executable ? 2 : 0;
    d.read_exec_only = 0;
    d.limit_in_pages = 0;
    d.seg_not_present = 0;
    d.useable = 1;
    return syscall(SYS_modify_ldt, 1, &d, sizeof d) == 0;
}

void emit(const std::uint8_t *from, std::size_t n)
{
    if (out.size() + n <= outputcap)
        out.append(reinterpret_cast<const char *>(from), n);
}

void ondos(int sig, siginfo_t *, void *context)
{
    auto *uc = static_cast<ucontext_t *>(context);
    greg_t *g = uc->uc_mcontext.gregs;
    const std::uint32_t ip = static_cast<std::uint32_t>(g[REG_EIP]) & 0xffff;
    if (sig == SIGALRM) {
        how = 3;
        siglongjmp(back, 1);
    }
    if ((g[REG_CS] & 0xffff) != codesel) { // a fault of this program's own
        std::signal(sig, SIG_DFL);
        return;
    }
    const std::uint8_t *at = memory + ip;
    const auto eax = static_cast<std::uint32_t>(g[REG_EAX]);
    const std::uint8_t ah = static_cast<std::uint8_t>(eax >> 8);
    const auto dx = static_cast<std::uint16_t>(g[REG_EDX]);
    if (sig == SIGSEGV && at[0] == 0xcd && at[1] == 0x20) {
        how = 0, code = 0;
        siglongjmp(back, 1);
    }
    if (sig != SIGSEGV || at[0] != 0xcd || at[1] != 0x21) {
        how = 1, code = static_cast<std::uint32_t>(sig) << 16 | ip;
        siglongjmp(back, 1);
    }
    // The frame the INT pushes, which DOS takes off as it returns.
    const auto sp = static_cast<std::uint16_t>(g[REG_ESP]);
    auto flags = static_cast<std::uint16_t>(g[REG_EFL]);
    flags = static_cast<std::uint16_t>(cpu == 0 ? flags | 0xf000 : flags & 0x0fff);
    const std::uint16_t frame[3] = {static_cast<std::uint16_t>(ip + 2), dossegment, flags};
    for (int i = 0; i < 6; ++i)
        memory[static_cast<std::uint16_t>(sp - 6 + i)] = static_cast<std::uint8_t>(frame[i / 2] >> (8 * (i % 2)));
    switch (ah) {
    case 0x4c:
        how = 0, code = eax & 0xff;
        siglongjmp(back, 1);
    case 0x02: {
        const auto c = static_cast<std::uint8_t>(dx);
        emit(&c, 1);
        g[REG_EAX] = static_cast<greg_t>((eax & ~0xffu) | c);
        break;
    }
    case 0x09: {
        std::uint16_t n = 0;
        while (n < 0xffff && memory[static_cast<std::uint16_t>(dx + n)] != '$')
            ++n;
        for (std::uint16_t i = 0; i < n; ++i)
            emit(&memory[static_cast<std::uint16_t>(dx + i)], 1);
        g[REG_EAX] = static_cast<greg_t>((eax & ~0xffu) | '$');
        break;
    }
    case 0x40: {
        const auto bx = static_cast<std::uint16_t>(g[REG_EBX]);
        const auto cx = static_cast<std::uint16_t>(g[REG_ECX]);
        if (bx != 1 && bx != 2) {
            how = 2, code = eax & 0xffff;
            siglongjmp(back, 1);
        }
        for (std::uint16_t i = 0; i < cx; ++i)
            emit(&memory[static_cast<std::uint16_t>(dx + i)], 1);
        g[REG_EAX] = static_cast<greg_t>((eax & ~0xffffu) | cx);
        g[REG_EFL] &= ~1;
        break;
    }
    default:
        how = 2, code = eax & 0xffff;
        siglongjmp(back, 1);
    }
    g[REG_EIP] = static_cast<greg_t>(ip + 2);
}

bool readall(void *to, std::size_t n)
{
    auto *p = static_cast<char *>(to);
    while (n > 0) {
        const ssize_t got = read(0, p, n);
        if (got <= 0)
            return false;
        p += got, n -= static_cast<std::size_t>(got);
    }
    return true;
}

void writeall(const void *from, std::size_t n)
{
    const auto *p = static_cast<const char *>(from);
    while (n > 0) {
        const ssize_t done = write(1, p, n);
        if (done <= 0)
            _exit(1);
        p += done, n -= static_cast<std::size_t>(done);
    }
}

} // namespace

int main()
{
    static_assert(sizeof(void *) == 4, "built with -m32: the 16-bit segments run from 32-bit code");
    memory = static_cast<std::uint8_t *>(
        mmap(nullptr, 0x10000, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    const auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(memory));
    if (memory == MAP_FAILED || !ldt(0, base, true) || !ldt(1, base, false)) {
        std::perror("native: a 16-bit segment in the LDT (modify_ldt)");
        return 77;
    }
    static std::uint8_t altstack[65536];
    stack_t ss{};
    ss.ss_sp = altstack;
    ss.ss_size = sizeof altstack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = ondos;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGBUS, SIGALRM})
        sigaction(sig, &sa, nullptr);
    for (;;) {
        std::uint32_t n = 0;
        if (!readall(&n, sizeof n) || n == 0)
            return 0;
        if (!readall(&cpu, sizeof cpu))
            return 2;
        if (n > 0xff00)
            return 2;
        std::memset(memory, 0, 0x10000);
        if (!readall(memory + 0x100, n))
            return 2;
        out.clear();
        how = 1, code = 0;
        alarm(2);
        if (sigsetjmp(back, 1) == 0)
            enter16(codesel, datasel);
        alarm(0);
        const std::uint32_t header[3] = {static_cast<std::uint32_t>(how), code, static_cast<std::uint32_t>(out.size())};
        writeall(header, sizeof header);
        writeall(out.data(), out.size());
    }
}
