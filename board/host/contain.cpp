#include "host/contain.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <csignal>
#include <cstring>
#include <ctime>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cpu/cpu.h"
#include "format.h"

namespace board {

// Where the child's run stands, in memory the parent shares: the CPU keeps the progress.
struct sharedpage {
    progress at;
    // The emulator died translating an instruction the board knows: how the run ends, and why.
    bool untranslated;
    ending how;
    // Held in place, because a std::string could keep its text on the child's heap, out of the
    // parent's reach. Text beyond 159 characters is cut.
    char message[160];
};

namespace {

sharedpage *shared = nullptr;

// The run's child, while one runs: a signal that ends the board ends it first.
volatile pid_t runningchild = 0;

void (*beforeend)() = nullptr;

// SIGTERM, SIGHUP or SIGINT to the board: its child killed, the terminal put back, one line, the
// status of the signal.
void onend(int sig)
{
    if (runningchild > 0)
        kill(runningchild, SIGKILL);
    if (beforeend != nullptr)
        beforeend();
    const char *name = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT";
    char line[80];
    const int n = std::snprintf(line, sizeof line, "\nboard: ended by %s, the run cut short\n", name);
    if (n > 0 && write(2, line, static_cast<std::size_t>(n)) < 0) {
        // nothing more to say
    }
    _exit(128 + sig);
}

// Seconds on the monotonic clock.
double monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Every field of a run, and of the chipset it left, that crosses the pipe: one list, in one
// order, for both directions.
template <typename Run, typename Machine, typename Visit>
void fields(Run &r, Machine &m, Visit &&visit)
{
    visit(r.how);
    visit(r.errorlevel);
    visit(r.instructions);
    visit(r.freed);
    visit(r.init.status);
    visit(r.init.units);
    visit(r.init.breakoff);
    visit(r.init.breakseg);
    visit(r.init.resident);
    visit(r.init.returned);
    visit(r.romwrites);
    visit(r.freewrites);
    visit(r.openreads);
    visit(r.openwrites);
    visit(r.dosstack);
    visit(r.ownstack);
    visit(r.ctrlcleft);
    visit(r.calls);
    visit(r.ctrlcended);
    visit(r.ctrlcat);
    visit(r.ctrlcby);
    visit(r.otherports);
    visit(r.untraced);
    visit(r.waited);
    visit(r.quit);
    visit(r.skippedkeys);
    visit(r.screenshot.width);
    visit(r.screenshot.height);
    visit(r.screenshot.rgb);
    visit(m.index);
    visit(m.registers);
    visit(r.message);
    visit(r.out);
    visit(r.err);
    visit(r.trace);
    visit(r.portuse);
    visit(r.screen);
    visit(r.disk);
    visit(r.diskb);
    visit(r.streamerror);
    visit(r.services);
}

template <typename Access, typename Visit>
void fields(Access &a, Visit &&visit)
{
    visit(a.out);
    visit(a.port);
    visit(a.value);
    visit(a.size);
}

// Numbers cross as 64 bits, texts and lists as a count and their contents.
struct writer {
    std::string out;
    void number(std::uint64_t v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    template <typename T>
    void operator()(const T &v)
    {
        if constexpr (std::is_enum_v<T> || std::is_same_v<T, bool>)
            number(static_cast<std::uint64_t>(v));
        else if constexpr (std::is_integral_v<T>)
            number(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v)));
        else if constexpr (std::is_same_v<T, std::string>) {
            number(v.size());
            out += v;
        } else if constexpr (std::is_same_v<T, std::vector<portaccess>>) {
            number(v.size());
            for (const portaccess &a : v)
                fields(a, *this);
        } else if constexpr (std::is_same_v<T, std::map<std::uint16_t, std::array<std::uint32_t, 2>>>) {
            number(v.size()); // each port, its reads and its writes
            for (const auto &[port, use] : v) {
                number(port);
                number(use[0]);
                number(use[1]);
            }
        } else {
            number(v.size()); // the register file
            out.append(v.begin(), v.end());
        }
    }
};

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
    // A count of bytes or entries that the rest of the input can hold.
    std::uint64_t count(std::uint64_t each)
    {
        const std::uint64_t n = number();
        if (!ok || n > (in.size() - at) / each)
            ok = false;
        return ok ? n : 0;
    }
    template <typename T>
    void operator()(T &v)
    {
        if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
            v = static_cast<T>(number());
        else if constexpr (std::is_same_v<T, std::string>) {
            const std::uint64_t n = count(1);
            v = in.substr(at, n);
            at += n;
        } else if constexpr (std::is_same_v<T, std::vector<portaccess>>) {
            v.resize(count(4 * sizeof(std::uint64_t)));
            for (portaccess &a : v)
                fields(a, *this);
        } else if constexpr (std::is_same_v<T, std::map<std::uint16_t, std::array<std::uint32_t, 2>>>) {
            v.clear();
            for (std::uint64_t n = count(3 * sizeof(std::uint64_t)); n > 0 && ok; --n) {
                const auto port = static_cast<std::uint16_t>(number());
                v[port] = {static_cast<std::uint32_t>(number()), static_cast<std::uint32_t>(number())};
            }
        } else {
            if (count(1) != v.size()) {
                ok = false;
                return;
            }
            const auto from = in.begin() + static_cast<std::ptrdiff_t>(at);
            std::copy(from, from + static_cast<std::ptrdiff_t>(v.size()), v.begin());
            at += v.size();
        }
    }
};

// In the child, when Unicorn aborted: the instruction it could not translate, if the board knows it.
void onabort(int)
{
    if (shared != nullptr && shared->at.engine != nullptr) {
        uc_engine *uc = shared->at.engine;
        std::uint32_t eip = 0;
        const std::uint16_t cs = reg16(uc, UC_X86_REG_CS);
        uc_reg_read(uc, UC_X86_REG_EIP, &eip);
        if (const std::optional<untranslatable> u = abortedat(uc, shared->at.type, cs, eip)) {
            shared->untranslated = true;
            shared->how = u->how;
            std::snprintf(shared->message, sizeof shared->message, "%s", u->message.c_str());
        }
    }
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

run failure(ending how, const std::string &message, const sharedpage &w)
{
    run r;
    r.how = how;
    r.message = message;
    r.instructions = w.at.instructions;
    return r;
}

} // namespace

std::string serialize(const run &r, const machine &m)
{
    writer w;
    fields(r, m, w);
    return w.out;
}

bool deserialize(const std::string &in, run &r, machine &m)
{
    reader get{in};
    fields(r, m, get);
    // Bytes left over fail as well as bytes missing.
    return get.ok && get.at == in.size();
}

namespace {

// In the child: the run, its result written whole to fd; never returns.
[[noreturn]] void child(machine &m, const std::function<run(machine &, progress *)> &body, sharedpage *page, int fd)
{
    // Unicorn's own last words ("tcg fatal error") are not the program's output.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
        dup2(null, 2);
    shared = page;
    // No child outlives the board, whatever ends it; the board's own handlers are not the child's.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        _exit(1);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        std::signal(sig, SIG_DFL);
    std::signal(SIGABRT, onabort);
    const run r = body(m, &page->at);
    const std::string out = serialize(r, m);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n <= 0 && errno != EINTR)
            _exit(1);
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    _exit(0);
}

// In the parent: all the child writes to fd, until it closes it or the wall clock runs out
// (late).
std::string collect(int fd, bool timed, bool &late)
{
    std::string data;
    const double deadline = timed ? monotonic() + wallclock : 1e300;
    late = false;
    for (;;) {
        const double left = deadline - monotonic();
        if (left <= 0) {
            late = true;
            return data;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, timed ? static_cast<int>(left * 1000) + 1 : -1);
        if (ready <= 0) // EINTR, or not yet
            continue;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

// How the child ended, with what it sent and where its run stood: its run, or why there is none.
run childsresult(machine &m, int status, bool late, const std::string &data, const sharedpage &seen)
{
    const std::string at = " after " + counted(seen.at.instructions, "instruction") + ", at " + farhex(seen.at.cs, seen.at.ip);
    if (late)
        return failure(ending::limit, "stopped after " + std::to_string(wallclock) + " s, the board's time limit," + at, seen);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGABRT && seen.untranslated)
            return failure(seen.how, seen.message, seen);
        const char *name = sigabbrev_np(sig);
        return failure(ending::failed, std::string("the CPU emulator failed: SIG") + (name ? name : "?") + at, seen);
    }
    run r;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !deserialize(data, r, m))
        return failure(ending::failed, "the CPU emulator failed: its run ended without a result" + at, seen);
    return r;
}

} // namespace

void onending(void (*first)())
{
    beforeend = first;
}

run contained(machine &m, const std::function<run(machine &, progress *)> &body, bool timed)
{
    void *page = mmap(nullptr, sizeof(sharedpage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int fds[2];
    if (page == MAP_FAILED || pipe(fds) != 0)
        return failure(ending::failed, std::string("cannot start a run: ") + std::strerror(errno), sharedpage{});
    auto *w = new (page) sharedpage{};
    std::fflush(nullptr);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        std::signal(sig, onend);
    const pid_t pid = fork();
    runningchild = pid;
    if (pid == 0) {
        close(fds[0]);
        child(m, body, w, fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        munmap(page, sizeof(sharedpage));
        return failure(ending::failed, std::string("cannot start a run: ") + std::strerror(errno), sharedpage{});
    }
    bool late = false;
    const std::string data = collect(fds[0], timed, late);
    close(fds[0]);
    if (late)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    runningchild = 0;
    const sharedpage seen = *w;
    munmap(page, sizeof(sharedpage));
    return childsresult(m, status, late, data, seen);
}

} // namespace board
