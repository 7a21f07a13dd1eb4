/*
 * Runs a function that returns a run in a forked child, so that an abort or an endless loop in the
 * CPU emulator costs the child and not the caller. The child sends its run and the chipset
 * registers back through a pipe as serialize lays them out, and deserialize puts them into the
 * parent's objects. A page shared by both holds the last position keepwatch noted, which the
 * parent uses for its message when no result arrives. contained empties the pipe first, then
 * collects the child's exit status, and only then reads that page.
 */
#include "contain.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator.h"

namespace board {

// Where the child's emulator stands, in memory the parent shares: the code hook keeps it.
struct watch {
    std::uint64_t instructions;
    std::uint16_t cs, ip;
    bool farreg; // the emulator died translating FF /3 or /5 with a register operand, at cs:ip
};

namespace {

// Null in the parent; contained sets it in the child only, and while it is null keepwatch and
// onabort's search do nothing.
watch *shared = nullptr;

// The result crosses the pipe as plain fields.
void put(std::string &out, std::uint64_t v)
{
    // Eight bytes in the host's own byte order, which is enough as both ends are the same program
    // on the same machine.
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void put(std::string &out, const std::string &text)
{
    put(out, text.size());
    out += text;
}

// Reads back what the two put functions wrote. A read past the end clears ok, which is never set
// again, so a caller can take many fields and test ok once at the end. in is a reference and must
// outlive the reader.
struct reader {
    const std::string &in;
    std::size_t at = 0;
    bool ok = true;
    std::uint64_t number()
    {
        std::uint64_t v = 0;
        if (at + sizeof v > in.size()) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, in.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text()
    {
        const std::uint64_t n = number();
        if (!ok || n > in.size() - at) {
            ok = false;
            return "";
        }
        std::string t = in.substr(at, n);
        at += n;
        return t;
    }
};


// The fields come without names, so the order here must match serialize exactly; a field added on
// one side must be added on the other at the same place.
bool deserialize(const std::string &in, run &r, machine &m)
{
    reader get{in};
    r.how = static_cast<ending>(get.number());
    r.errorlevel = static_cast<int>(get.number());
    r.instructions = get.number();
    r.freed = get.number() != 0;
    r.init.status = static_cast<std::uint16_t>(get.number());
    r.init.units = static_cast<std::uint8_t>(get.number());
    r.init.breakoff = static_cast<std::uint16_t>(get.number());
    r.init.breakseg = static_cast<std::uint16_t>(get.number());
    r.init.resident = static_cast<std::uint32_t>(get.number());
    r.romwrites = static_cast<std::uint32_t>(get.number());
    r.dosstack = static_cast<std::uint32_t>(get.number());
    r.ownstack = static_cast<std::uint32_t>(get.number());
    r.ctrlcleft = get.number() != 0;
    m.index = static_cast<std::uint8_t>(get.number());
    r.message = get.text();
    r.out = get.text();
    r.err = get.text();
    const std::string registers = get.text();
    if (registers.size() == m.registers.size())
        std::copy(registers.begin(), registers.end(), m.registers.begin());
    const std::uint64_t n = get.number();
    for (std::uint64_t i = 0; get.ok && i < n; ++i) {
        portaccess a{};
        a.out = get.number() != 0;
        a.port = static_cast<std::uint16_t>(get.number());
        a.value = static_cast<std::uint32_t>(get.number());
        a.size = static_cast<int>(get.number());
        r.trace.push_back(a);
    }
    return get.ok && registers.size() == m.registers.size();
}

// In the child: Unicorn aborts while it translates FF /3 or /5 with a register operand (it
// needs a memory operand there). The block being translated starts at CS:EIP; such an
// instruction in its first bytes is the one a real CPU refuses with #UD.
void onabort(int)
{
    if (current != nullptr && shared != nullptr) {
        std::uint32_t eip = 0;
        const std::uint16_t cs = reg16(current->uc, UC_X86_REG_CS);
        uc_reg_read(current->uc, UC_X86_REG_EIP, &eip);
        std::uint8_t code[64] = {};
        if (uc_mem_read(current->uc, (std::uint32_t{cs} << 4) + eip, code, sizeof code) == UC_ERR_OK) {
            for (std::uint32_t i = 0; i + 1 < sizeof code; ++i) {
                if (farregister(code[i], code[i + 1])) {
                    shared->cs = cs;
                    // The pair found at index i lies at IP + i: a block at 0100h with the pair at
                    // i = 5 gives 0105h.
                    shared->ip = static_cast<std::uint16_t>(eip + i);
                    shared->farreg = true;
                    break;
                }
            }
        }
    }
    // With the default action back, the process dies of SIGABRT, which is what contained looks for
    // together with farreg.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

run failure(ending how, const std::string &message, const watch &w)
{
    run r;
    r.how = how;
    r.message = message;
    r.instructions = w.instructions;
    return r;
}

} // namespace

std::string serialize(const run &r, const machine &m)
{
    std::string out;
    // errorlevel goes through 32 bits: -1 travels as FFFFFFFFh and deserialize's cast makes it -1
    // again.
    for (const std::uint64_t v : {std::uint64_t(r.how), std::uint64_t(std::uint32_t(r.errorlevel)), r.instructions,
                                  std::uint64_t{r.freed}, std::uint64_t{r.init.status}, std::uint64_t{r.init.units},
                                  std::uint64_t{r.init.breakoff}, std::uint64_t{r.init.breakseg},
                                  std::uint64_t{r.init.resident}, std::uint64_t{r.romwrites}, std::uint64_t{r.dosstack},
                                  std::uint64_t{r.ownstack}, std::uint64_t{r.ctrlcleft}, std::uint64_t{m.index}})
        put(out, v);
    put(out, r.message);
    put(out, r.out);
    put(out, r.err);
    put(out, std::string(m.registers.begin(), m.registers.end()));
    put(out, r.trace.size());
    for (const portaccess &a : r.trace)
        for (const std::uint64_t v : {std::uint64_t{a.out}, std::uint64_t{a.port}, std::uint64_t{a.value}, std::uint64_t(a.size)})
            put(out, v);
    return out;
}

session *current = nullptr;

// No lock is needed: the parent reads the page only after waitpid has reported the child's end.
void keepwatch(const session &s)
{
    if (shared != nullptr) {
        shared->instructions = s.r.instructions;
        shared->cs = s.cs;
        shared->ip = s.ip;
    }
}

// body works on the child's copy of m, so the parent's m changes only through deserialize.
run contained(machine &m, const std::function<run(machine &)> &body)
{
    void *page = mmap(nullptr, sizeof(watch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int fds[2];
    if (page == MAP_FAILED || pipe(fds) != 0)
        return failure(ending::failed, std::string("cannot start a run: ") + std::strerror(errno), watch{});
    auto *w = new (page) watch{};
    // Output still in stdio buffers would be copied into the child by fork, and a flush there
    // would write it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Unicorn's own last words ("tcg fatal error") are not the program's output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        shared = w;
        std::signal(SIGABRT, onabort);
        const run r = body(m);
        const std::string out = serialize(r, m);
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0 && errno != EINTR)
                _exit(1);
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
        // _exit skips the exit handlers and the stdio flush the child inherited.
        _exit(0);
    }
    // The parent must drop its own write end, or read would never report the end of the data when
    // the child exits.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        munmap(page, sizeof(watch));
        return failure(ending::failed, std::string("cannot start a run: ") + std::strerror(errno), watch{});
    }
    // The pipe is drained before waitpid: a child with more output than the pipe holds would block
    // in write, and both would wait.
    std::string data;
    const double deadline = monotonic() + wallclock;
    bool late = false;
    for (;;) {
        const double left = deadline - monotonic();
        if (left <= 0) {
            late = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // The added millisecond rounds up: 0.4 ms left would otherwise become a timeout of 0 and
        // spin.
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (late)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const watch seen = *w;
    munmap(page, sizeof(watch));
    const std::string at =  " after " + counted(seen.instructions, "instruction") + ", at " + farhex(seen.cs, seen.ip);
    // Tested before the signal, because the SIGKILL sent above would otherwise be reported as a
    // failed emulator.
    if (late)
        return failure(ending::limit, "stopped after " + std::to_string(wallclock) + " s, the board's time limit," + at, seen);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGABRT && seen.farreg)
            return failure(ending::crashed, "crash: the CPU cannot run the instruction at " + farhex(seen.cs, seen.ip) +
                                                " (#UD: a far CALL or JMP with a register operand)", seen);
        const char *name = sigabbrev_np(sig);
        return failure(ending::failed, std::string("the CPU emulator failed: SIG") + (name ? name : "?") + at, seen);
    }
    run r;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !deserialize(data, r, m))
        return failure(ending::failed, "the CPU emulator failed: its run ended without a result" + at, seen);
    return r;
}

} // namespace board
