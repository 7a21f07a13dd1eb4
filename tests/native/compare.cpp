// The board against this machine's own CPU on random real-mode programs (generate.h): each runs
// on the board with the CPU it was made for and on the host through NATIVE, and what each
// prints, and how it ends, must be the same byte for byte.
// usage: nativecompare NATIVE                 the fixed seeds, for make test
//        nativecompare NATIVE SECONDS DIR     fresh seeds for SECONDS; each differing program,
//                                             made as small as it still differs, kept in DIR
//        nativecompare NATIVE --rerun FILE.COM 8086|286|386
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "board.h"
#include "generate.h"

namespace {

using native::bytes;
using native::level;

// How one run of an image ended and what it printed, in the same form from the board and from the
// native runner, so that difference() can compare the two field by field. why is filled on the
// board's side only and is used in messages, not in the comparison.
struct outcome {
    std::uint32_t how = 0;  // 0 exited, else how it stopped
    std::uint32_t code = 0; // the errorlevel
    std::string out;
    std::string why; // the board's message
};

// The native runner, as a child that answers one image at a time.
struct runner {
    // The child's process id and this side's ends of two pipes: requests go out through to,
    // answers come back through from.
    pid_t pid = -1;
    int to = -1, from = -1;
    bool start(const char *path)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must not keep the write end of its own input: while any copy is open,
            // finish() closing the parent's end would give no end of file and the child would wait
            // for ever.
            close(in[1]);
            close(out[0]);
            execl(path, path, static_cast<char *>(nullptr));
            // Reached only if execl fails. start() still returns true in the parent then, and the
            // failure shows at the first run() or as status 127 from finish(). _exit leaves the
            // stdio buffers copied from the parent unflushed.
            _exit(127);
        }
        // With the parent's copy of the answer pipe's write end closed, a read from a runner that
        // has died returns 0 instead of blocking.
        close(in[0]);
        close(out[1]);
        to = in[1], from = out[0];
        return pid > 0;
    }
    // A pipe may hand over fewer bytes than asked for, so this reads on until n have come. End of
    // file or an error before that is a failure; n of 0 succeeds at once, as for a program that
    // prints nothing.
    bool readall(void *p, std::size_t n) const
    {
        auto *c = static_cast<char *>(p);
        while (n > 0) {
            const ssize_t got = read(from, c, n);
            if (got <= 0)
                return false;
            c += got, n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    // One exchange: the image's length and the CPU level as 32-bit words, then the image; back
    // come three words (how, code, output length), then the output. The words go in the machine's
    // own byte order, both ends being on one host. After a false return the two sides may be out
    // of step, so the runner can't be used for another image.
    bool run(const bytes &image, level l, outcome &o) const
    {
        const auto n = static_cast<std::uint32_t>(image.size());
        const auto cpu = static_cast<std::uint32_t>(l);
        if (write(to, &n, sizeof n) != sizeof n || write(to, &cpu, sizeof cpu) != sizeof cpu ||
            write(to, image.data(), image.size()) != static_cast<ssize_t>(image.size()))
            return false;
        std::uint32_t header[3];
        if (!readall(header, sizeof header))
            return false;
        o.how = header[0], o.code = header[1];
        o.out.resize(header[2]);
        return readall(o.out.data(), o.out.size());
    }
    // The runner's exit status once its input is closed: 77 where it cannot set the LDT.
    int finish()
    {
        if (to >= 0)
            close(to);
        // The input has to be closed before this wait, since the runner takes the end of its input
        // as the sign to exit. A runner ended by a signal has no exit status and gives -1.
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

board::cpu boardcpu(level l)
{
    return l == level::i8086 ? board::cpu::i8086 : l == level::i286 ? board::cpu::i286 : board::cpu::i386;
}

outcome onboard(const bytes &image, level l)
{
    board::machine m;
    m.type = boardcpu(l);
    board::setup d;
    d.ticks = 0; // no timer frames below SP: the host has none
    const board::run r = board::execute(m, image, {}, d);
    outcome o;
    // Every ending but a normal exit becomes 1, the number the native side uses for a fault; the
    // board's message keeps the detail.
    o.how = r.how == board::ending::exited ? 0 : 1;
    o.code = static_cast<std::uint32_t>(r.errorlevel);
    o.out = r.out;
    o.why = r.message;
    return o;
}

// Empty where both agree; else the first difference.
std::string difference(const outcome &b, const outcome &n)
{
    char text[256];
    if (b.how != n.how || b.code != n.code) {
        std::snprintf(text, sizeof text, "the board %s (%s), the CPU %s %u", b.how == 0 ? "exited" : "stopped",
                      b.how == 0 ? std::to_string(b.code).c_str() : b.why.c_str(),
                      n.how == 0 ? "exited with" : n.how == 1 ? "faulted, signal<<16|IP" : "stopped", n.code);
        return text;
    }
    // Only the common length is compared byte by byte. If no byte differs there and the lengths
    // do, one output is the start of the other and the lengths are reported.
    const std::size_t size = std::min(b.out.size(), n.out.size());
    std::size_t i = 0;
    while (i < size && b.out[i] == n.out[i])
        ++i;
    if (i == size && b.out.size() == n.out.size())
        return "";
    if (i >= size)
        return "the output's length: the board " + std::to_string(b.out.size()) + ", the CPU " + std::to_string(n.out.size());
    // The difference is shown as the whole doubleword around it: a first differing byte at 6 gives
    // word 4, bytes 4 to 7. If the output ends at 7 bytes, only three are copied and the top byte
    // stays 0.
    const std::size_t word = i & ~std::size_t{3};
    std::uint32_t bv = 0, nv = 0;
    std::memcpy(&bv, b.out.data() + word, std::min<std::size_t>(4, b.out.size() - word));
    std::memcpy(&nv, n.out.data() + word, std::min<std::size_t>(4, n.out.size() - word));
    std::snprintf(text, sizeof text, "%s: the board %08X, the CPU %08X", native::whereindump(i).c_str(), bv, nv);
    return text;
}

// A dead runner also gives a text that isn't empty, so ok tells it from a real difference. ok is
// only ever cleared here: the caller sets it to true first and checks it afterwards.
std::string differs(const runner &host, const bytes &image, level l, bool &ok)
{
    outcome n;
    if (!host.run(image, l, n)) {
        ok = false;
        return "the native runner died";
    }
    return difference(onboard(image, l), n);
}

// The pieces left out one by one, each where the program still differs without it.
native::program smallest(const runner &host, native::program p)
{
    bool ok = true;
    // Passes repeat until one removes nothing, since a piece needed earlier may be spare once
    // others are gone. Any difference counts, not just the one first found. Each piece carries its
    // capture slot's address in its own bytes, so leaving one out doesn't move the others' slots.
    for (bool smaller = true; smaller && ok;) {
        smaller = false;
        // From the last piece to the first, so that an erased piece doesn't shift those still to
        // be tried.
        for (std::size_t i = p.pieces.size(); i-- > 0;) {
            native::program q = p;
            q.pieces.erase(q.pieces.begin() + static_cast<std::ptrdiff_t>(i));
            if (!differs(host, native::image(q), q.cpu, ok).empty()) {
                p = q;
                smaller = true;
            }
        }
    }
    return p;
}

int rerun(const runner &host, const char *path, const char *cpu)
{
    std::ifstream in(path, std::ios::binary);
    const bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Any name other than 8086 or 286 is taken as the 386.
    const level l = std::string(cpu) == "8086" ? level::i8086 : std::string(cpu) == "286" ? level::i286 : level::i386;
    bool ok = true;
    const std::string d = differs(host, image, l, ok);
    std::printf("%s\n", d.empty() ? "the same" : d.c_str());
    return d.empty() && ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
#if !defined(__x86_64__) && !defined(__i386__)
    std::printf("skipped: the host is no x86, whose CPU the board is compared with\n");
    return 77;
#endif
    if (argc != 2 && argc != 4 && !(argc == 5 && std::string(argv[2]) == "--rerun")) {
        std::fprintf(stderr, "usage: nativecompare NATIVE [SECONDS DIR | --rerun FILE.COM CPU]\n");
        return 2;
    }
    runner host;
    if (!host.start(argv[1]))
        return 2;
    if (argc == 5) {
        const int status = rerun(host, argv[3], argv[4]);
        host.finish();
        return status;
    }
    const bool search = argc == 4;
    const double seconds = search ? std::atof(argv[2]) : 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The fixed set: so many programs for each CPU, of 20 to 200 pieces.
    const struct {
        level l;
        int programs;
    } set[] = {{level::i386, 400}, {level::i286, 100}, {level::i8086, 100}};
    // A search starts from the clock, so each starts at other seeds; the fixed set starts at 1 and
    // is the same every time.
    const std::uint64_t base = search ? static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) : 1;
    int compared = 0, differing = 0;
    bool ok = true;
    for (std::uint64_t round = 0; ok; ++round) {
        for (const auto &[l, programs] : set) {
            for (int i = 0; i < programs && ok; ++i) {
                // Rounds lie 1000 seeds apart and no CPU has more than 400 programs, so rounds
                // don't share seeds. The CPUs do share them, but generate() mixes the level into
                // its starting state.
                const std::uint64_t seed = base + round * 1000 + static_cast<std::uint64_t>(i);
                // The count follows from the seed alone, so seed and CPU are enough to make the
                // program again. Seed 1 leaves 171 after the remainder by 181, which gives 191
                // pieces.
                const int count = 20 + static_cast<int>(seed * 2654435761u % 181);
                const native::program p = native::generate(seed, l, count);
                const std::string d = differs(host, native::image(p), l, ok);
                ++compared;
                if (d.empty())
                    continue;
                ++differing;
                std::printf("differs: seed %llu, --cpu %s, %d pieces: %s\n", static_cast<unsigned long long>(seed),
                            native::levelname(l), count, d.c_str());
                if (search) {
                    const native::program q = smallest(host, p);
                    const std::string file = std::string(argv[3]) + "/native-" + native::levelname(l) + "-" +
                                             std::to_string(seed) + ".com";
                    const bytes image = native::image(q);
                    // The stream is a temporary, closed at the end of this statement, so the file
                    // is written out before the rerun command is printed.
                    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                                static_cast<std::streamsize>(image.size()));
                    std::string names;
                    for (const native::piece &c : q.pieces)
                        names += " " + c.name;
                    std::printf("  kept as %s, %zu pieces:%s\n  rerun: %s %s --rerun %s %s\n", file.c_str(),
                                q.pieces.size(), names.c_str(), argv[0], argv[1], file.c_str(), native::levelname(l));
                }
            }
            // The time is looked at only after a CPU's whole batch, so a search runs at least the
            // 400 programs for the 386 and may go past SECONDS.
            if (search && elapsed() >= seconds)
                break;
        }
        if (!search || elapsed() >= seconds)
            break;
    }
    const int status = host.finish();
    // Tested before ok: a runner that exits with 77 answers no image, so ok is false as well, yet
    // this counts as skipped and not as failed.
    if (status == 77) {
        std::printf("skipped: this kernel gives no 16-bit segment in the process's LDT (modify_ldt)\n");
        return 77;
    }
    if (!ok) {
        std::printf("the native runner failed (status %d)\n", status);
        return 1;
    }
    std::printf("compared %d programs with this machine's CPU in %.1f s: %d differ\n", compared, elapsed(), differing);
    return differing == 0 ? 0 : 1;
}
