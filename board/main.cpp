// build/board: runs a DOS .COM program, or loads a device driver as CONFIG.SYS does, on the
// emulated PS/2 25 with the 386SLC board.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "board.h"
#include "contain.h"
#include "files.h"

namespace {

// Exit statuses of the board's own; 0 and 1 are left to the program.
constexpr int badargument = 2;
// A program's own errorlevel is returned as it is, so it can equal one of these statuses. The line
// on standard error that names the ending tells the two apart.
constexpr int crashed = 3;
constexpr int unprovided = 4;
constexpr int limit = 5;
constexpr int emulatorfailed = 6;

const char usage[] = "usage: board [--rom FILE] [--reg11 HEX] [--cpu 386|286|8086] [--trace] [--runs N]\n"
                     "             [--dos freedos|edrdos|msdos2|msdos4|msdos5] [--ctrlc [N]] [--break]\n"
                     "             [--ticks N] [--limit N] [--endmem SEG:OFF] [--line TEXT]\n"
                     "             PROGRAM.COM|DRIVER.SYS [ARG...]\n";

// One line, and the usage where the command line itself is wrong.
[[noreturn]] void refuse(const std::string &message, bool showusage = false)
{
    // The usage goes through %s as an empty string when it is not wanted, so one call serves both
    // forms. Standard output is left to what the program writes.
    std::fprintf(stderr, "board: %s\n%s", message.c_str(), showusage ? usage : "");
    std::exit(badargument);
}

// Digits only (hex ones may end in h), at most max.
bool number(const std::string &text, int base, unsigned long max, unsigned long &value)
{
    // A copy, so that the h can be dropped: with base 16, "40h" becomes "40" and gives 64. A lone
    // "h" keeps its letter and fails the digit check below.
    std::string digits = text;
    if (base == 16 && digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H'))
        digits.pop_back();
    // Eight digits at most, hex or decimal, fit in 32 bits, so strtoul cannot overflow whatever
    // the width of unsigned long.
    if (digits.empty() || digits.size() > 8)
        return false;
    // strtoul would also take leading blanks, a sign or 0x, and would stop quietly at the first
    // bad character. Checking each character first rules all of that out.
    for (const char c : digits)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    // value is set even when it turns out to be above max, so callers may use it only after a true
    // return.
    value = std::strtoul(digits.c_str(), nullptr, base);
    return value <= max;
}

// --line's escapes: \r \n \t \0 \\; any other backslash stands for itself.
std::string unescape(const std::string &text)
{
    std::string bytes;
    // A backslash and the character after it are looked up as a pair: for \n, find gives 1 and
    // to[1] is the LF. At the end of the text next is a NUL, which is not among the escapes (the 0
    // there is the digit), so a final backslash is kept.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const char *const from = "rnt0\\";
        const char *const to = "\r\n\t\0\\";
        // The length is given here, and to is only ever indexed, because to holds a NUL in its
        // middle that would end it as a C string.
        const std::string_view escapes(from, 5);
        const std::size_t e = text[i] == '\\' ? escapes.find(next) : std::string_view::npos;
        if (e != std::string_view::npos) {
            bytes += to[e];
            ++i;
        } else {
            // After an unknown escape only the backslash is copied, and the next character takes
            // its own turn. C:\DOS comes through unchanged, but C:\temp would get a TAB unless it
            // is written C:\\temp.
            bytes += text[i];
        }
    }
    return bytes;
}

// A driver is a file whose name ends in .SYS, in any case.
bool isdriver(const std::string &path)
{
    // Without this check size() - 4 would wrap round for a short path, and substr would throw.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char &c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".SYS";
}

std::string basename(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the command line asks for.
struct command {
    board::machine m;
    board::dos d;
    bool trace = false;
    unsigned long runs = 1;
    bool driver = false;
    std::string line; // a driver's CONFIG.SYS line
    // The file's bytes, never empty once parse() has returned.
    board::bytes program;
    // Passed to execute() for a program. For a driver they only serve to build line.
    std::vector<std::string> args;
};

// Returns only a command that can be run: each error ends the process in refuse(), and --help
// exits with 0.
command parse(int argc, char **argv)
{
    command c;
    c.m.rom = board::samplerom();
    // Kept apart from line, because an empty --line still counts as given and must stop
    // configline() from building one.
    bool hasline = false;
    int i = 1;
    // Options end at the first argument without a leading dash, which is the program. Whatever
    // follows it belongs to the program, dashes or not.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but stands last fails its own test below and falls through
        // to the branch that asks for one.
        const bool hasvalue = i + 1 < argc;
        unsigned long value = 0;
        if (option == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (option == "--trace") {
            c.trace = true;
        } else if (option == "--break") {
            c.d.breakon = true;
        } else if (option == "--ctrlc") {
            c.d.ctrlc = 1;
            // The count is optional, so the next argument is consumed only if number() accepts it.
            // In --ctrlc 5 X.COM the 5 is taken; in --ctrlc X.COM the count stays 1 and X.COM is
            // left to be the program.
            if (hasvalue && number(argv[i + 1], 10, 1'000'000, value)) {
                if (value == 0)
                    refuse("--ctrlc counts int 21h calls from 1, not 0");
                c.d.ctrlc = static_cast<std::uint32_t>(value);
                ++i;
            }
        } else if (option == "--rom" && hasvalue) {
            std::string error;
            if (!board::loadrom(argv[++i], c.m.rom, error))
                refuse(error);
        } else if (option == "--reg11" && hasvalue) {
            if (!number(argv[++i], 16, 0xff, value))
                refuse(std::string("--reg11 takes a byte in hex, such as 40, not ") + argv[i]);
            // The register's value before the run. 40 sets bit 6, so the run starts with the
            // mirror off.
            c.m.registers[board::mirrorreg] = static_cast<std::uint8_t>(value);
        } else if (option == "--cpu" && hasvalue) {
            const std::string name = argv[++i];
            if (name == "386")
                c.m.type = board::cpu::i386;
            else if (name == "286")
                c.m.type = board::cpu::i286;
            else if (name == "8086")
                c.m.type = board::cpu::i8086;
            else
                refuse("--cpu takes 386, 286 or 8086, not " + name);
        } else if (option == "--dos" && hasvalue) {
            const std::string name = argv[++i];
            const std::optional<board::kernel> k = board::kernelnamed(name);
            if (!k)
                refuse("--dos takes " + board::kernelnames() + ", not " + name);
            c.d.k = *k;
        } else if (option == "--runs" && hasvalue) {
            if (!number(argv[++i], 10, 100, value) || value == 0)
                refuse(std::string("--runs takes a count from 1 to 100, not ") + argv[i]);
            c.runs = value;
        } else if (option == "--ticks" && hasvalue) {
            if (!number(argv[++i], 10, 1'000'000, value))
                refuse(std::string("--ticks takes a count of instructions (0: no ticks), not ") + argv[i]);
            c.d.ticks = static_cast<std::uint32_t>(value);
        } else if (option == "--limit" && hasvalue) {
            if (!number(argv[++i], 10, board::instructionlimit, value) || value == 0)
                refuse(std::string("--limit takes a count of instructions from 1 to ") +
                       std::to_string(board::instructionlimit) + ", not " + argv[i]);
            c.d.limit = value;
        } else if (option == "--endmem" && hasvalue) {
            const std::string text = argv[++i];
            // Splits at the first colon. A second one lands in the offset and fails there as a
            // non-digit. The limit of FFFFh on each half keeps the casts below from losing bits.
            const std::size_t colon = text.find(':');
            unsigned long seg = 0, off = 0;
            if (colon == std::string::npos || !number(text.substr(0, colon), 16, 0xffff, seg) ||
                !number(text.substr(colon + 1), 16, 0xffff, off))
                refuse("--endmem takes SEG:OFF in hex, such as 9FC0:0000, not " + text);
            c.d.endmem = board::address{static_cast<std::uint16_t>(seg), static_cast<std::uint16_t>(off)};
        } else if (option == "--line" && hasvalue) {
            c.line = unescape(argv[++i]);
            hasline = true;
            // Measured after unescaping, so \r\n counts as two bytes, not four.
            if (c.line.size() > board::linemax)
                refuse("--line takes at most " + std::to_string(board::linemax) + " bytes");
        } else if (option == "--rom" || option == "--reg11" || option == "--cpu" || option == "--runs" ||
                   option == "--line" || option == "--ticks" || option == "--endmem" || option == "--dos" ||
                   option == "--limit") {
            // An option that takes a value must be listed in this condition too, or it would be
            // reported as unknown when its value is left out.
            refuse(option + " needs a value", true);
        } else {
            refuse("unknown option " + option, true);
        }
    }
    if (i >= argc)
        refuse("no program to run", true);
    const std::string path = argv[i++];
    c.args.assign(argv + i, argv + argc);
    c.driver = isdriver(path);
    std::string error;
    if (!board::readfile(path, c.driver ? board::maxdriver : board::maxcom, c.program, error))
        refuse(error);
    if (c.program.empty())
        refuse(path + " is empty");
    if (hasline && !c.driver)
        refuse("--line is for a driver (a .SYS file)");
    if (hasline && !c.args.empty())
        refuse("--line is the whole CONFIG.SYS line: no arguments after the driver");
    // An empty tail is the sign that the arguments cannot be passed.
    if (!c.driver && board::commandtail(c.args).empty())
        refuse("DOS passes a program at most 126 characters, and no CR, after its name");
    if (c.driver && !hasline) {
        // Only arguments are checked for line ends: --line may hold them through its escapes.
        for (const std::string &a : c.args)
            if (a.find_first_of("\r\n") != std::string::npos)
                refuse("a CR or an LF in an argument would end the CONFIG.SYS line there");
        // Needs the kernel, so it waits until the options have all been read. The directories of
        // the path are dropped, since they are the host's.
        c.line = board::configline(basename(path), c.args, c.d.k);
        if (c.line.size() > board::linemax)
            refuse("a CONFIG.SYS line of at most " + std::to_string(board::linemax) + " bytes");
    }
    return c;
}

void printtrace(const board::run &r)
{
    // The value is padded to two digits per byte of the access: a byte write of 11h to port 22h
    // prints as out 22h 11h, and a word would show four digits.
    for (const board::portaccess &a : r.trace)
        std::fprintf(stderr, "%s %02Xh %0*Xh\n", a.out ? "out" : "in", a.port, 2 * a.size, a.value);
}

// How the run ended, for the summary line: a program's errorlevel, or what DOS made of a driver.
std::string outcome(const board::run &r, bool driver)
{
    char text[192];
    if (driver) {
        const board::request &q = r.init;
        std::snprintf(text, sizeof text,
                      "driver status %04Xh, %u %s, break %04X:%04X, %u bytes resident, stack %u bytes of DOS's, %u of its own",
                      q.status, q.units, q.units == 1 ? "unit" : "units", q.breakseg, q.breakoff,
                      static_cast<unsigned>(q.resident), static_cast<unsigned>(r.dosstack),
                      static_cast<unsigned>(r.ownstack));
        return text;
    }
    return r.how == board::ending::exited ? "errorlevel " + std::to_string(r.errorlevel) : "no errorlevel";
}

// Standard output and standard error are one terminal, pipe or file.
bool sharedoutput()
{
    struct stat out{}, err{};
    // Device and inode together identify a file. If either fstat fails the answer is false, and
    // only the extra newline is lost.
    return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// Writes what the run wrote, the trace and the summary. Returns the run's exit status.
int report(const command &c, const board::run &r, unsigned long n)
{
    // The flush must come before anything goes to standard error, or buffered program output could
    // appear after the board's lines. It also brings out write errors that fwrite alone would not
    // show.
    if (std::fwrite(r.out.data(), 1, r.out.size(), stdout) != r.out.size() || std::fflush(stdout) != 0)
        refuse(std::string("cannot write the program's output: ") + std::strerror(errno));
    std::fwrite(r.err.data(), 1, r.err.size(), stderr);
    // The board's lines start on a line of their own: after the program's handle 2, and after
    // its standard output too where both go to the same place.
    const bool openerr = !r.err.empty() && r.err.back() != '\n';
    const bool openout = !r.out.empty() && r.out.back() != '\n' && sharedoutput();
    // Handle 2's text was written last, so it alone decides when there is any. Standard output's
    // open line matters only when handle 2 wrote nothing.
    if (openerr || (r.err.empty() && openout))
        std::fputc('\n', stderr);
    if (c.trace)
        printtrace(r);
    const std::string run = c.runs > 1 ? "run " + std::to_string(n) + ": " : "";
    if (r.how != board::ending::exited)
        std::fprintf(stderr, "board: %s%s\n", run.c_str(), r.message.c_str());
    if (r.how == board::ending::refused)
        return badargument;
    const std::string ignored =
        r.romwrites == 0 ? std::string()
                         : ", " + std::to_string(r.romwrites) + (r.romwrites == 1 ? " write" : " writes") + " to ROM ignored";
    // The register and the mirror are read from c.m once the run is over, not from r.
    std::fprintf(stderr, "board: %s%s, E000-EFFF %s, register 11h %02Xh, %llu instructions%s\n", run.c_str(),
                 outcome(r, c.driver).c_str(), board::mirrored(c.m) ? "mirrored" : "free",
                 c.m.registers[board::mirrorreg], static_cast<unsigned long long>(r.instructions), ignored.c_str());
    switch (r.how) {
    case board::ending::exited:
        // A driver has no errorlevel, so its status says whether E000-EFFF was freed: 0 if so, 1
        // if not. The chipset updates freed at each byte written to register 11h, so the last
        // write counts.
        return c.driver ? (r.freed ? 0 : 1) : r.errorlevel;
    case board::ending::crashed:
        return crashed;
    case board::ending::unprovided:
        return unprovided;
    case board::ending::limit:
        return limit;
    case board::ending::refused:
        return badargument;
    case board::ending::failed:
        return emulatorfailed;
    }
    return emulatorfailed;
}

} // namespace

int main(int argc, char **argv)
{
    // A closed pipe on standard output is a write error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    command c = parse(argc, argv);
    int status = 0;
    // parse() guarantees at least one run, so status comes from a report. The first run that does
    // not exit normally ends the loop: with --runs 3 and a crash in the second, the third never
    // starts and the status is 3.
    for (unsigned long n = 1; n <= c.runs; ++n) {
        // The run works on the machine handed to the lambda, not on c.m directly. The program,
        // line and settings are the same for each run.
        const board::run r = board::contained(c.m, [&c](board::machine &m) {
            return c.driver ? board::calldriver(m, c.program, c.line, c.d) : board::execute(m, c.program, c.args, c.d);
        });
        status = report(c, r, n);
        if (r.how != board::ending::exited)
            return status;
    }
    return status;
}
