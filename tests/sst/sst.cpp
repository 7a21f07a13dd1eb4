// The board's 8086 and 286 against states recorded from the real chips (the SingleStepTests
// suites): each test's registers and memory set on the board's test bench, its one instruction
// run as the board runs any, and the registers, FLAGS under the suite's mask, and the bytes it
// lists compared with what the chip left.
// usage: sst 8086|286 DIR [--sample N] [--file NAME] [--shard K/N]
//   --sample N: the first N tests of each file (default: all); --file NAME: that file alone;
//   --shard K/N: of the files in name order, the K-th of every N (from 1), so that N runs
//   share the files between them.
// Prints what it compared, passed and left out (the revoked tests and the table of departures
// below, each with its reason), and a line for each difference (the first 20 of each file);
// exits 1 on any difference, 2 on bad input, 77 where DIR is not there.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "json.h"

namespace {

namespace fs = std::filesystem;

// The tests left out, each kind with its reason: where the board does not run an instruction as
// the chip did, named, never counted as passed. A test is one of them where its file is the
// row's (on the row's CPU) and it is of the row's kind.
enum class kind { locked, registeroperand };
struct departure {
    const char *cpu;
    std::vector<std::string> files;
    kind what;
    const char *why;
};
const departure departures[] = {
    {"286", {"38", "39", "3A", "3B", "80.7", "81.7", "82.7", "83.7", "A6", "A7"}, kind::locked,
     "LOCK CMP and LOCK CMPS: Unicorn 2.0.1 aborts as it translates them (a board run survives that in its "
     "child and names the instruction, status 123)"},
    {"286", {"FF.3", "FF.5"}, kind::registeroperand,
     "FF /3 and /5 with a register operand: Unicorn aborts as it translates them (a board run names them as #UD "
     "in its child)"},
};

// The instruction's bytes past its prefixes.
std::size_t opcodeat(const json::value &bytes)
{
    std::size_t i = 0;
    while (i < bytes.items.size()) {
        const auto b = bytes.items[i].integer();
        if (b != 0x26 && b != 0x2e && b != 0x36 && b != 0x3e && b != 0xf0 && b != 0xf2 && b != 0xf3)
            break;
        ++i;
    }
    return i;
}

const departure *departed(const std::string &cpu, const std::string &file, const json::value &test)
{
    for (const departure &d : departures) {
        if (cpu != d.cpu || std::find(d.files.begin(), d.files.end(), file) == d.files.end())
            continue;
        const json::value &bytes = test["bytes"];
        const std::size_t op = opcodeat(bytes);
        bool applies = false;
        switch (d.what) {
        case kind::locked:
            for (std::size_t i = 0; i < op; ++i)
                applies = applies || bytes.items[i].integer() == 0xf0;
            break;
        case kind::registeroperand:
            applies = op + 1 < bytes.items.size() && (bytes.items[op + 1].integer() >> 6) == 3;
            break;
        }
        if (applies)
            return &d;
    }
    return nullptr;
}

std::string gunzip(const fs::path &path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr)
        throw std::runtime_error("cannot open " + path.string());
    std::string out;
    char buffer[1 << 16];
    for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    gzclose(f);
    return out;
}

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct named {
    const char *name;
    std::uint16_t board::registers::*field;
};
const named regs[] = {
    {"ax", &board::registers::ax}, {"bx", &board::registers::bx}, {"cx", &board::registers::cx},
    {"dx", &board::registers::dx}, {"cs", &board::registers::cs}, {"ss", &board::registers::ss},
    {"ds", &board::registers::ds}, {"es", &board::registers::es}, {"sp", &board::registers::sp},
    {"bp", &board::registers::bp}, {"si", &board::registers::si}, {"di", &board::registers::di},
    {"ip", &board::registers::ip}, {"flags", &board::registers::flags},
};

void setregs(board::registers &r, const json::value &from)
{
    for (const named &n : regs)
        if (const json::value *v = from.find(n.name))
            r.*n.field = static_cast<std::uint16_t>(v->integer());
}

// The FLAGS bits a test compares: those the suite's metadata defines for the form, but bits
// 12-15, which real mode leaves to each chip (the 8086 sets them, the 286 clears them).
std::uint16_t flagsmask(const json::value &opcodes, const std::string &file)
{
    const std::size_t dot = file.find('.');
    const json::value *op = opcodes.find(file.substr(0, dot));
    if (op != nullptr && dot != std::string::npos)
        if (const json::value *reg = op->find("reg"))
            op = reg->find(file.substr(dot + 1));
    const json::value *mask = op != nullptr ? op->find("flags-mask") : nullptr;
    return static_cast<std::uint16_t>((mask != nullptr ? mask->integer() : 0xffff) & 0x0fff);
}

std::string hex(std::uint32_t v, int digits)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

struct tally {
    std::uint64_t compared = 0, passed = 0, revoked = 0, departed = 0;
    std::map<std::string, std::uint64_t> departedby; // reason: tests
    std::map<std::string, std::uint64_t> failedby; // file: differences
};

// The first difference between what the board left and what the chip did, or "".
// flagsat: where an exception's frame holds FLAGS (0: no frame), which is compared under the
// same mask as the register.
std::string difference(const board::registers &got, const board::registers &want, std::uint16_t mask,
                       const std::vector<std::pair<std::uint32_t, std::uint8_t>> &gotram,
                       const std::vector<std::pair<std::uint32_t, std::uint8_t>> &wantram, std::uint32_t flagsat)
{
    for (const named &n : regs) {
        std::uint16_t g = got.*n.field, w = want.*n.field;
        if (n.field == &board::registers::flags) {
            g &= mask;
            w &= mask;
        }
        if (g != w)
            return std::string(n.name) + " " + hex(g, 4) + "h, the chip's " + hex(w, 4) + "h" +
                   (n.field == &board::registers::flags ? " (under mask " + hex(mask, 4) + "h)" : "");
    }
    std::map<std::uint32_t, std::uint8_t> board(gotram.begin(), gotram.end());
    for (const auto &[address, byte] : wantram) {
        const std::uint8_t under = flagsat == 0 ? 0xff
                                   : address == flagsat ? static_cast<std::uint8_t>(mask)
                                   : address == flagsat + 1 ? static_cast<std::uint8_t>(mask >> 8) : 0xff;
        if ((board[address] & under) != (byte & under))
            return "byte at " + hex(address, 5) + "h " + hex(board[address], 2) + "h, the chip's " + hex(byte, 2) + "h" +
                   (under != 0xff ? " (FLAGS pushed, under mask " + hex(under, 2) + "h)" : "");
    }
    return "";
}

// Where the CPU pushed FLAGS taking an exception, or 0: in the frame at the final SS:SP. The
// 286 suite marks its exceptions (its flag_address is a byte below FLAGS); the 8086's divide
// error, the 8086 suite's one exception, shows as a run that ends at vector 0's handler.
std::uint32_t pushedflagsat(board::cpu type, const json::value &test, const board::teststate &start,
                            const board::registers &want)
{
    const std::uint32_t frame = (std::uint32_t{want.ss} << 4) + static_cast<std::uint16_t>(want.sp + 4);
    if (test.find("exception") != nullptr)
        return frame;
    std::uint8_t vector[4] = {};
    bool listed = false;
    for (const auto &[address, byte] : start.ram)
        if (address < 4) {
            vector[address] = byte;
            listed = true;
        }
    const auto ip = static_cast<std::uint16_t>(vector[0] | vector[1] << 8), cs = static_cast<std::uint16_t>(vector[2] | vector[3] << 8);
    if (type != board::cpu::i8086 || !listed || want.cs != cs || want.ip != ip)
        return 0;
    return frame & 0xfffff;
}

// One test: its state set on the bench, its instruction run, and the first difference, or "".
std::string runtest(board::cpu type, const std::string &file, const json::value &test, std::uint16_t mask)
{
    board::teststate state;
    setregs(state.regs, test["initial"]["regs"]);
    board::registers want = state.regs;
    setregs(want, test["final"]["regs"]);
    // The 286 suite ends each test with a HLT behind the instruction, or at the handler it
    // faults to; a HLT under test halts the chip before that one.
    if (type == board::cpu::i286 && file != "F4")
        --want.ip;
    std::set<std::uint32_t> listed;
    for (const json::value &pair : test["initial"]["ram"].items) {
        const auto address = static_cast<std::uint32_t>(pair.items.at(0).integer());
        state.ram.emplace_back(address, static_cast<std::uint8_t>(pair.items.at(1).integer()));
        listed.insert(address);
    }
    std::vector<std::pair<std::uint32_t, std::uint8_t>> wantram;
    for (const json::value &pair : test["final"]["ram"].items) {
        const auto address = static_cast<std::uint32_t>(pair.items.at(0).integer());
        wantram.emplace_back(address, static_cast<std::uint8_t>(pair.items.at(1).integer()));
        if (listed.insert(address).second)
            state.ram.emplace_back(address, 0); // written, not read: RAM starts clear
    }
    const std::uint32_t flagsat = pushedflagsat(type, test, state, want);
    const board::run r = board::runstate(type, state);
    const std::string diff = difference(state.regs, want, mask, state.ram, wantram, flagsat);
    return diff.empty() || r.how == board::ending::limit ? diff : diff + "; the board: " + r.message;
}

// A file's tests from the first to the last, in a child process that writes a line for each
// ("P", or "F" and the difference), so that the CPU emulator's abort ends one test only.
void runfile(const std::string &cpu, const fs::path &path, const json::value &opcodes,
             const std::set<std::string> &revoked, std::size_t sample, tally &t)
{
    std::string file = path.filename().string();
    file.resize(file.size() - std::strlen(".json.gz"));
    const json::value tests = json::parse(gunzip(path));
    const std::size_t n = std::min(sample, tests.items.size());
    const board::cpu type = cpu == "8086" ? board::cpu::i8086 : board::cpu::i286;
    const std::uint16_t mask = flagsmask(opcodes, file);
    int shown = 0;
    const auto report = [&](std::size_t i, const std::string &diff) {
        ++t.compared;
        if (diff.empty()) {
            ++t.passed;
            return;
        }
        ++t.failedby[file];
        const json::value &test = tests.items[i];
        const json::value *hash = test.find("hash");
        if (shown++ < 20)
            std::printf("%s %s #%zu %s (%s): %s\n", cpu.c_str(), file.c_str(), i,
                        hash != nullptr ? hash->text.substr(0, 16).c_str() : "no hash", test["name"].text.c_str(),
                        diff.c_str());
    };
    for (std::size_t from = 0; from < n;) {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("no pipe");
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            FILE *out = fdopen(fds[1], "w");
            for (std::size_t i = from; i < n; ++i) {
                const json::value &test = tests.items[i];
                const json::value *hash = test.find("hash");
                if (hash != nullptr && revoked.count(hash->text) != 0)
                    std::fprintf(out, "R\n");
                else if (const departure *d = departed(cpu, file, test))
                    std::fprintf(out, "D%td\n", d - departures);
                else
                    std::fprintf(out, "F%s\n", runtest(type, file, test, mask).c_str());
                std::fflush(out);
            }
            _exit(0);
        }
        close(fds[1]);
        FILE *in = fdopen(fds[0], "r");
        char line[4096];
        std::size_t i = from;
        while (i < n && std::fgets(line, sizeof line, in) != nullptr) {
            line[std::strcspn(line, "\n")] = 0;
            if (line[0] == 'R') {
                ++t.revoked;
            } else if (line[0] == 'D') {
                ++t.departed;
                ++t.departedby[departures[std::stoul(line + 1)].why];
            } else {
                report(i, line + 1);
            }
            ++i;
        }
        std::fclose(in);
        int status = 0;
        waitpid(child, &status, 0);
        if (i < n) // the child died in this test
            report(i++, "the CPU emulator died (" + std::string(WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit") + ")");
        from = i;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "8086") != 0 && std::strcmp(argv[1], "286") != 0)) {
        std::fprintf(stderr, "usage: sst 8086|286 DIR [--sample N] [--file NAME] [--shard K/N]\n");
        return 2;
    }
    const std::string cpu = argv[1];
    const fs::path dir = argv[2];
    if (!fs::is_directory(dir)) {
        std::printf("skipped: no %s (the CPU states recorded from real chips are not here)\n",
                    fs::weakly_canonical(fs::absolute(dir)).c_str());
        return 77;
    }
    std::size_t sample = SIZE_MAX;
    std::string only;
    unsigned shard = 1, shards = 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sample") == 0)
            sample = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--file") == 0)
            only = argv[i + 1];
        else if (std::strcmp(argv[i], "--shard") == 0 &&
                 (std::sscanf(argv[i + 1], "%u/%u", &shard, &shards) != 2 || shard == 0 || shard > shards)) {
            std::fprintf(stderr, "sst: --shard takes K/N, 1 <= K <= N\n");
            return 2;
        }
    }
    // Each test opens and closes an engine: keep the memory freed for the next, unmapped never.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    try {
        const json::value metadata = json::parse(slurp(dir / "metadata.json"));
        std::set<std::string> revoked;
        if (fs::exists(dir / "revocation_list.txt")) {
            std::istringstream lines(slurp(dir / "revocation_list.txt"));
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line[0] != '#')
                    revoked.insert(line.substr(0, line.find_first_of(" \t\r")));
        }
        std::vector<fs::path> files;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().string().ends_with(".json.gz") &&
                (only.empty() || e.path().filename().string() == only + ".json.gz"))
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<fs::path> mine;
        for (std::size_t i = shard - 1; i < files.size(); i += shards)
            mine.push_back(files[i]);
        files = mine;
        if (files.empty())
            throw std::runtime_error("no test files in " + dir.string());
        tally t;
        for (const fs::path &f : files)
            runfile(cpu, f, metadata["opcodes"], revoked, sample, t);
        std::uint64_t failed = 0;
        for (const auto &[file, n] : t.failedby)
            failed += n;
        for (const auto &[why, n] : t.departedby)
            std::printf("%s: left out, %llu: %s\n", cpu.c_str(), static_cast<unsigned long long>(n), why.c_str());
        std::printf("%s: %zu files, %llu compared, %llu passed, %llu differ; left out: %llu revoked, %llu departures\n",
                    cpu.c_str(), files.size(), static_cast<unsigned long long>(t.compared),
                    static_cast<unsigned long long>(t.passed), static_cast<unsigned long long>(failed),
                    static_cast<unsigned long long>(t.revoked), static_cast<unsigned long long>(t.departed));
        if (failed != 0) {
            std::printf("%s: differences by file:", cpu.c_str());
            for (const auto &[file, n] : t.failedby)
                std::printf(" %s %llu", file.c_str(), static_cast<unsigned long long>(n));
            std::printf("\n");
        }
        return failed == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sst: %s\n", e.what());
        return 2;
    }
}
