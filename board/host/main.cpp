// build/board: runs a DOS .COM program, or loads a device driver as CONFIG.SYS does, on the
// emulated PS/2 25 with the 386SLC board.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board.h"
#include "host/contain.h"
#include "host/png.h"
#include "host/terminal.h"
#include "host/cp437.h"
#include "host/files.h"

namespace {

// Exit statuses of the board's own, where no common errorlevel is, as timeout's and env's; every
// other status is the program's errorlevel. The summary line tells the two apart for a program
// that exits with one of these.
constexpr int emulatorfailed = 123;
constexpr int limit = 124;
constexpr int badargument = 125;
constexpr int crashed = 126;
constexpr int unprovided = 127;

constexpr unsigned long maxlimit = 0xffffffff; // --limit's largest count of instructions

struct oddline {
    const char *summary;
    const char *warning;
};
constexpr oddline withdevice{"--line with DEVICE=", "--line starts with DEVICE=, which DOS does not hand a driver: taken as given"};
constexpr oddline withoutend{"--line without a line end",
                             "--line has no line end (\\r or \\n), which DOS always hands a driver: taken as given"};

// What the command line asks for.
struct command {
    board::machine m;
    board::setup config;
    bool trace = false;
    unsigned long runs = 1;
    bool driver = false;
    std::string line; // a driver's CONFIG.SYS line
    std::optional<oddline> lineasgiven; // --line's text is none that DOS hands a driver
    board::bytes program;
    std::vector<std::string> args;
    bool boot = false; // a booted run: no program, the BIOS and the floppies
    board::bootsetup floppies;
    std::string apath, bpath; // the images' files
    bool screen = false;     // the screen after the run's text
    bool screenonly = false; // the screen alone
    std::string save;  // where drive A:'s disk goes as it ended
    std::string saveb; // and drive B:'s
    std::string screenshot; // where the screen's picture goes
    bool hasline = false; // --line was given
    bool session = false; // a booted run at the terminal: its keys typed there, its screen drawn there
};

[[noreturn]] void refuse(const std::string &message, bool showusage = false);
bool number(const std::string &text, int base, unsigned long max, unsigned long &value);
std::string unescape(const std::string &text);
std::string shown(const std::string &value);
void romoption(command &c, const std::string &value);

// The board's options: each one's name, the value it takes ("" for none, "[N]" for an optional
// count), what it does, with its default, and what it sets (none: it acts as it is read).
enum class runs { both, program, booted }; // the runs an option is for
struct option {
    const char *name;
    const char *value;
    const char *help;
    void (*set)(command &c, const std::string &value);
    runs kind = runs::both;
};

// A count in decimal from 1 (from 0 where zero) to most, or the refusal that names the option.
unsigned long count(const std::string &value, unsigned long most, bool zero, const std::string &refusal)
{
    unsigned long n = 0;
    if (!number(value, 10, most, n) || (n == 0 && !zero))
        refuse(refusal + ", not " + shown(value));
    return n;
}

void floppyoption(command &c, const std::string &name, const std::string &value)
{
    if (value.empty())
        refuse(name + " needs a floppy image");
    std::string error;
    board::bytes &image = name == "--boot" ? c.floppies.a : c.floppies.b;
    if (!board::readfile(value, board::floppy144, image, error))
        refuse(error);
    (name == "--boot" ? c.apath : c.bpath) = value;
    c.boot = c.boot || name == "--boot";
}

// Where drive A:'s disk (--save) or B:'s (--save-floppy) is kept, or the screen's picture
// (--screenshot).
void saveoption(command &c, const std::string &name, const std::string &value)
{
    if (value.empty())
        refuse(name + " needs a file name");
    (name == "--save" ? c.save : name == "--save-floppy" ? c.saveb : c.screenshot) = value;
}

void cpuoption(command &c, const std::string &value)
{
    if (value == "386")
        c.m.type = board::cpu::i386;
    else if (value == "286")
        c.m.type = board::cpu::i286;
    else if (value == "8086")
        c.m.type = board::cpu::i8086;
    else
        refuse("--cpu takes 386, 286 or 8086, not " + shown(value));
}

void clockoption(command &c, const std::string &value)
{
    board::datetime t;
    if (value == "now") {
        const std::time_t seconds = std::time(nullptr);
        std::tm local{};
        localtime_r(&seconds, &local);
        t = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)};
        if (t.year < 1980 || t.year > 2099)
            refuse("--clock now: this machine's date is outside 1980 to 2099");
    } else if (const std::string why = board::clockrefusal(value, t); !why.empty()) {
        refuse("--clock takes " + why + ", or now, not " + shown(value));
    }
    c.floppies.clock = t;
}

void endmemoption(command &c, const std::string &value)
{
    const std::size_t colon = value.find(':');
    unsigned long seg = 0, off = 0;
    if (colon == std::string::npos || !number(value.substr(0, colon), 16, 0xffff, seg) ||
        !number(value.substr(colon + 1), 16, 0xffff, off))
        refuse("--endmem takes SEG:OFF in hex, such as 9FC0:0000, not " + shown(value));
    c.config.endmem = board::address{static_cast<std::uint16_t>(seg), static_cast<std::uint16_t>(off)};
}

const std::string doshelp = "what DOS hands the program or driver: " + board::kernelnames() + " (default " +
                            board::facts(board::setup{}.dos).name + ")";

const option options[] = {
    {"--rom", "FILE", "the system ROM: 64 KiB, or a dump whose last 64 KiB it is (default: a built-in ROM naming Quadtel)",
     [](command &c, const std::string &v) { romoption(c, v); }},
    {"--reg11", "HEX", "register 11h as the run starts (default 00)",
     [](command &c, const std::string &v) {
         unsigned long n = 0;
         if (!number(v, 16, 0xff, n))
             refuse("--reg11 takes a byte in hex, such as 40, not " + shown(v));
         c.m.registers[board::mirrorreg] = static_cast<std::uint8_t>(n);
     }},
    {"--cpu", "386|286|8086", "the processor (default 386)",
     cpuoption},
    {"--dos", "KERNEL", doshelp.c_str(),
     [](command &c, const std::string &v) {
         const std::optional<board::kernel> k = board::kernelnamed(v);
         if (!k)
             refuse("--dos takes " + board::kernelnames() + ", not " + shown(v));
         c.config.dos = *k;
     }, runs::program},
    {"--trace", "", "on stderr, each access to the chipset's ports 22h and 24h, every other port's reads and writes, and with --boot the BIOS functions called",
     [](command &c, const std::string &) { c.trace = true; }},
    {"--runs", "N", "runs on the same machine, 1 to 100, the chipset kept between them; the exit status is the last run's, or the first that did not exit's, which ends them (default 1)",
     [](command &c, const std::string &v) { c.runs = count(v, 100, false, "--runs takes a count from 1 to 100"); }, runs::program},
    {"--ctrlc", "[=N]", "a ^C before the program's N-th int 21h call, N given as --ctrlc=N (alone: the first; default none)",
     [](command &c, const std::string &v) {
         c.config.ctrlc = v.empty() ? 1 : static_cast<std::uint32_t>(count(v, 1'000'000, false, "--ctrlc takes a count of int 21h calls from 1, or none"));
     }, runs::program},
    {"--break", "", "BREAK=ON: DOS looks for a ^C at every int 21h call (default off)",
     [](command &c, const std::string &) { c.config.breakon = true; }, runs::program},
    {"--ticks", "N", "a timer tick every N instructions while IF is set, up to 1000000; 0: none (default 256; with --boot, 18.2 a second at the CPU's own pace)",
     [](command &c, const std::string &v) {
         c.config.ticks = static_cast<std::uint32_t>(count(v, 1'000'000, true, "--ticks takes a count of instructions from 0 (no ticks) to 1000000"));
     }},
    {"--limit", "N", "the instructions a run may take, 1 to 4294967295 (default 1000000; with --boot, 4000000000)",
     [](command &c, const std::string &v) {
         c.config.limit = count(v, maxlimit, false, "--limit takes a count of instructions from 1 to " + std::to_string(maxlimit));
     }},
    {"--endmem", "SEG:OFF", "INIT's +0Eh for a driver, such as 9FC0:0000 (default: the kernel's)",
     endmemoption, runs::program},
    {"--line", "TEXT", "the CONFIG.SYS line as DOS hands it to a driver: what follows DEVICE=, its line end included, such as C:\\UNMIRROR.SYS\\r\\n; escapes \\r \\n \\t \\0 \\\\ (default: the kernel's form of the driver's name and the words after it)",
     [](command &c, const std::string &v) {
         c.line = unescape(v);
         c.hasline = true;
         if (const std::string why = board::linerefusal(c.line); !why.empty())
             refuse("--line: " + why);
     }, runs::program},
    {"--boot", "IMAGE", "power the machine on with its BIOS and boot the floppy IMAGE in drive A: (360 KB, 720 KB, 1.2 MB or 1.44 MB); at a terminal a session (Ctrl-] ends it), else the keys typed are standard input's bytes; no program is named",
     [](command &c, const std::string &v) { floppyoption(c, "--boot", v); }, runs::booted},
    {"--floppy", "IMAGE", "with --boot: the floppy in drive B:",
     [](command &c, const std::string &v) { floppyoption(c, "--floppy", v); }, runs::booted},
    {"--screen", "", "with --boot: the text screen as it ended, its 25 lines, on standard output after the run's text and a line that says so; code page 437 as UTF-8 where the locale is UTF-8, else its bytes",
     [](command &c, const std::string &) { c.screen = true; }, runs::booted},
    {"--screen-only", "", "with --boot: the text screen alone, not the run's text",
     [](command &c, const std::string &) { c.screen = c.screenonly = true; }, runs::booted},
    {"--save", "FILE", "with --boot: drive A:'s disk as it ended into FILE, never one of the images",
     [](command &c, const std::string &v) { saveoption(c, "--save", v); }, runs::booted},
    {"--clock", "DATE", "with --boot: a real-time clock, set at power-on to DATE (YYYY-MM-DDTHH:MM:SS from 1980 to 2099, or now: this machine's local time), and the tick count at its time of day (default: none, as the Model 25 has none)",
     clockoption, runs::booted},
    {"--save-floppy", "FILE", "with --boot and --floppy: drive B:'s disk as it ended into FILE, never one of the images",
     [](command &c, const std::string &v) { saveoption(c, "--save-floppy", v); }, runs::booted},
    {"--screenshot", "FILE", "with --boot: the screen as the MCGA showed it at the end into FILE, a PNG picture as the MCGA shows it: 640x400 (a text mode in the 8x16 font, a 200-line mode's lines twice, a 320-pixel line's pixels twice), 640x480 in mode 11h",
     [](command &c, const std::string &v) { saveoption(c, "--screenshot", v); }, runs::booted},
    {"--help", "", "this text, also -h",
     nullptr},
    {"--version", "", "the board's version",
     nullptr},
};

const option *optionnamed(const std::string &name)
{
    for (const option &o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

// An option as it is written: "--rom FILE", "--ctrlc[=N]" (a value it may have, given after =).
std::string spelled(const option &o)
{
    const std::string value = o.value;
    return o.name + (value.empty() || value[0] == '[' ? value : " " + value);
}

// The usage: a program's run and a booted one, each with its options in brackets, wrapped as a
// terminal shows them.
std::string usage()
{
    std::string text;
    for (const runs form : {runs::program, runs::booted}) {
        const std::string start = form == runs::program ? "usage: board" : "       board";
        text += start;
        std::size_t column = start.size();
        const auto add = [&](const std::string &word) {
            if (column + 1 + word.size() > 80) {
                text += "\n            ";
                column = 12;
            }
            text += " " + word;
            column += 1 + word.size();
        };
        for (const option &o : options)
            if (o.set != nullptr && (o.kind == runs::both || o.kind == form) && std::string(o.name) != "--boot")
                add("[" + spelled(o) + "]");
        if (form == runs::program) {
            add("PROGRAM.COM|DRIVER.SYS");
            add("[ARG...]");
        } else {
            add("--boot IMAGE");
        }
        text += "\n";
    }
    return text;
}

// --help: the usage, each option, the exit statuses.
void help()
{
    std::string text = usage() + "\nRuns a DOS .COM program, or loads a DOS driver (a .SYS file) as CONFIG.SYS does,\n"
                                 "on the emulated PS/2 Model 25 with the 386SLC board. Everything after the\n"
                                 "program's name is its own: its arguments, or the driver's CONFIG.SYS line.\n"
                                 "With --boot, powers the same machine on with its BIOS instead, and boots a DOS\n"
                                 "from a floppy image: at a terminal, a session there (Ctrl-] ends it); else the keys\n"
                                 "typed are standard input's bytes.\n\n";
    for (const option &o : options) {
        // The name in 25 columns, what it does wrapped within 80.
        std::string line = "  " + spelled(o);
        line.resize(std::max<std::size_t>(line.size() + 1, 25), ' ');
        std::string word;
        for (const char *h = o.help;; ++h) {
            if (*h != ' ' && *h != '\0') {
                word += *h;
                continue;
            }
            if (line.size() + word.size() > 80) {
                line.pop_back();
                text += line + "\n";
                line = std::string(25, ' ');
            }
            line += word + " ";
            word.clear();
            if (*h == '\0')
                break;
        }
        line.pop_back();
        text += line + "\n";
    }
    char statuses[1200];
    std::snprintf(statuses, sizeof statuses,
                  "\nexit status:\n"
                  "  0-255      the program's errorlevel; a driver's: 0 when it freed E000-EFFF,\n"
                  "             1 when it changed nothing; but for the board's own:\n"
                  "  %d        the CPU emulator failed\n"
                  "  %d        the instruction limit\n"
                  "  %d        a refused input: an option, a file or an argument\n"
                  "  %d        a crash, or a broken driver contract\n"
                  "  %d        a DOS function or interrupt the board does not provide\n"
                  "  A program may exit with these too: the summary line on stderr tells which.\n"
                  "  A booted run: 0 where it ended waiting for a key after the input, or of its\n"
                  "  own; %d-%d as above.\n"
                  "  129, 130, 143  SIGHUP, SIGINT or SIGTERM ended the board, and its run.\n"
                  "\nREADME.md, \"The emulated board\", says more.\n",
                  emulatorfailed, limit, badargument, crashed, unprovided, emulatorfailed, unprovided);
    text += statuses;
    std::fputs(text.c_str(), stdout);
    std::exit(0);
}

// Letters to change, add or drop to make one name the other.
std::size_t distance(const std::string &a, const std::string &b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// "unknown option --trac; did you mean --trace?", or the list to see.
std::string unknown(const std::string &name)
{
    const option *nearest = nullptr;
    std::size_t best = 3; // more letters apart than 2 is no slip of the finger
    for (const option &o : options)
        if (const std::size_t d = distance(name, o.name); d < best) {
            best = d;
            nearest = &o;
        }
    return "unknown option " + name +
           (nearest ? std::string("; did you mean ") + nearest->name + "?" : std::string("; board --help lists them"));
}

// One line, and the usage where the command line itself is wrong.
[[noreturn]] void refuse(const std::string &message, bool showusage)
{
    std::fprintf(stderr, "board: %s\n%s", message.c_str(), showusage ? usage().c_str() : "");
    std::exit(badargument);
}

// Digits only (hex ones may end in h), at most max, which is at most 32 bits.
bool number(const std::string &text, int base, unsigned long max, unsigned long &value)
{
    std::string digits = text;
    if (base == 16 && digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H'))
        digits.pop_back();
    if (digits.empty() || digits.size() > 10)
        return false;
    for (const char c : digits)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    value = std::strtoul(digits.c_str(), nullptr, base);
    return value <= max;
}

// --line's escapes: \r \n \t \0 \\; any other backslash stands for itself.
std::string unescape(const std::string &text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const char *const from = "rnt0\\";
        const char *const to = "\r\n\t\0\\";
        const std::string_view escapes(from, 5);
        const std::size_t e = text[i] == '\\' ? escapes.find(next) : std::string_view::npos;
        if (e != std::string_view::npos) {
            bytes += to[e];
            ++i;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// A driver is a file whose name ends in .SYS, in any case.
bool isdriver(const std::string &path)
{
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

// A --line's text that no kernel hands a driver, taken as given all the same: the words its
// summary starts with, and the warning before the run.
// A name that looks like the program's: a .COM or a .SYS.
bool programlike(const std::string &word)
{
    std::string ext = word.size() >= 4 ? word.substr(word.size() - 4) : "";
    for (char &c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".COM" || ext == ".SYS";
}

// DOS hands a driver what follows DEVICE=, up to and with its line end.
std::optional<oddline> unusualline(const std::string &text)
{
    std::string first = text.substr(0, 7);
    for (char &ch : first)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (first == "DEVICE=")
        return withdevice;
    if (text.find_first_of("\r\n") == std::string::npos)
        return withoutend;
    return std::nullopt;
}

// A value as a message shows it: an empty one is named.
std::string shown(const std::string &value)
{
    return value.empty() ? "an empty value" : value;
}

// --rom FILE: the ROM, and where the name lies in it and what the tool makes of it by its own
// rule.
void romoption(command &c, const std::string &value)
{
    if (value.empty())
        refuse("--rom needs a file name");
    std::string error, note;
    if (!board::loadrom(value, c.m.rom, error, note))
        refuse(error);
    if (!note.empty())
        std::fprintf(stderr, "board: %s\n", note.c_str());
    // Where the name lies, and what the tool makes of it by its own rule.
    const std::optional<std::uint16_t> at = board::vendorat(c.m.rom), found = board::toolfinds(c.m.rom);
    if (found)
        std::fprintf(stderr, "board: ROM: \"QUADTEL\" at F000:%04X: the tool finds it\n", *found);
    else if (at && *at + 6 > 0x1000)
        std::fprintf(stderr, "board: ROM: \"QUADTEL\" at F000:%04X: the tool misses it: it reaches past F000:1000, the last byte the tool reads\n", *at);
    else if (const std::optional<std::uint16_t> begun = at ? board::matchbefore(c.m.rom, *at) : std::nullopt)
        std::fprintf(stderr,
                     "board: ROM: \"QUADTEL\" at F000:%04X: the tool misses it: its \"%c\" breaks off the match the tool began at F000:%04X, and the tool goes on after that byte\n",
                     *at, c.m.rom[*at], *begun);
    else
        std::fprintf(stderr, "board: ROM: no \"QUADTEL\", in any letter case, in F000:0000-1000\n");
}

// Sets what option name asks for, with its value.

// The program or driver at path, with its arguments or its CONFIG.SYS line, as DOS could hand
// them; refused where it could not.
void takeprogram(command &c, const std::string &path)
{
    // A board option after the program is the program's argument, as documented; say so.
    for (const std::string &a : c.args) {
        const std::string name = a.substr(0, a.find('='));
        if (name == "-h" || (name.rfind("--", 0) == 0 && optionnamed(name)))
            std::fprintf(stderr, "board: %s after the program is its argument; put the board's options before %s\n",
                         name.c_str(), basename(path).c_str());
    }
    c.driver = isdriver(path);
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && board::formatof(static_cast<std::size_t>(st.st_size)))
        refuse(path + " is a floppy image: boot it with --boot " + path);
    std::string error;
    if (!board::readfile(path, c.driver ? board::maxdriver : board::maxcom, c.program, error))
        refuse(error);
    if (const std::string why = board::refusal(c.program, c.driver, path); !why.empty())
        refuse(why);
    if (c.hasline && !c.driver)
        refuse("--line is for a driver (a .SYS file)");
    if (c.config.endmem && !c.driver)
        refuse("--endmem is for a driver (a .SYS file)");
    if (c.hasline && !c.args.empty())
        refuse("--line is the whole CONFIG.SYS line: no arguments after the driver");
    if (const std::string why = c.driver ? "" : board::tailrefusal(c.args); !why.empty())
        refuse(why);
    if (c.hasline && c.driver)
        c.lineasgiven = unusualline(c.line);
    if (c.driver && !c.hasline) {
        for (const std::string &a : c.args)
            if (a.find_first_of("\r\n") != std::string::npos)
                refuse("a CR or an LF in an argument would end the CONFIG.SYS line there");
        c.line = board::configline(basename(path), c.args, c.config.dos);
        if (const std::string why = board::linerefusal(c.line); !why.empty())
            refuse(why);
    }
}

// The same file: one of the images, which --save must never write.
bool samefile(const std::string &a, const std::string &b)
{
    struct stat x{}, y{};
    return !a.empty() && !b.empty() && stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// A booted run: the floppies as the BIOS takes them, the keys from standard input (none from a
// terminal), and the options that make sense without a program.
void takefloppies(command &c, int words, const std::vector<std::string> &seen)
{
    if (!c.boot)
        for (const std::string &name : seen)
            if (optionnamed(name)->kind == runs::booted)
                refuse(name + " is for a booted run: give --boot IMAGE");
    if (words != 0)
        refuse("--boot runs the floppy's system, no program: nothing may follow the options");
    for (const std::string &name : seen)
        if (optionnamed(name)->kind == runs::program)
            refuse(name + " is for a program or a driver, not a booted run");
    if (const std::string why = board::floppyrefusal(c.floppies.a, c.apath); !why.empty())
        refuse(why);
    if (!c.floppies.b.empty())
        if (const std::string why = board::floppyrefusal(c.floppies.b, c.bpath, false); !why.empty())
            refuse(why);
    // The files a booted run writes: neither of its images, and each one that can be written.
    const std::pair<const char *, std::string> outputs[] = {{"--save", c.save}, {"--save-floppy", c.saveb}, {"--screenshot", c.screenshot}};
    for (const auto &[option, path] : outputs)
        if (samefile(path, c.apath) || samefile(path, c.bpath))
            refuse(std::string(option) + " " + path + " is an image the run reads: the board never writes its input");
    if (!c.saveb.empty() && c.floppies.b.empty())
        refuse("--save-floppy keeps drive B:'s disk: give --floppy IMAGE");
    // Where a disk is to be kept must take it, checked before the run rather than after it.
    for (const auto &[option, path] : outputs) {
        if (path.empty())
            continue;
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (access(path.c_str(), F_OK) == 0 ? access(path.c_str(), W_OK) != 0 : access(folder.c_str(), W_OK | X_OK) != 0)
            refuse(std::string(option) + " " + path + ": cannot be written: " + std::strerror(errno));
    }
    if (std::find(seen.begin(), seen.end(), "--ticks") != seen.end())
        c.floppies.ticks = c.config.ticks;
    if (std::find(seen.begin(), seen.end(), "--limit") != seen.end())
        c.floppies.limit = c.config.limit;
    c.floppies.keepdisk = !c.save.empty();
    c.floppies.keepdiskb = !c.saveb.empty();
    c.floppies.keepscreenshot = !c.screenshot.empty();
    // The keys are read as the machine waits for them (board::boot's typist): here, only whether
    // they can be.
    struct stat in{};
    if (fstat(0, &in) == 0 && S_ISDIR(in.st_mode))
        refuse(std::string("cannot read the keys from standard input: ") + std::strerror(EISDIR));
}

// An option given twice is refused before any is acted on (--rom's analysis among them).
void refusetwice(int argc, char **argv)
{
    std::vector<std::string> seen;
    for (int i = 1; i < argc && argv[i][0] == '-' && std::strcmp(argv[i], "--") != 0; ++i) {
        std::string name = argv[i];
        const bool inlined = name.find('=') != std::string::npos;
        name = name.substr(0, name.find('='));
        if (name == "-h")
            name = "--help";
        const option *o = optionnamed(name);
        if (o == nullptr)
            return; // refused as it is read
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            refuse(name + " is given twice");
        seen.push_back(name);
        if (o->value[0] != '\0' && o->value[0] != '[' && !inlined)
            ++i; // its value
    }
}

// The board's options, GNU's way (--opt VALUE or --opt=VALUE, each once), up to the program;
// everything after the program is the program's.
command parse(int argc, char **argv)
{
    refusetwice(argc, argv);
    command c;
    c.m.rom = board::samplerom();
    std::vector<std::string> seen;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string name = argv[i], value;
        if (name == "--") { // the end of the board's options
            ++i;
            break;
        }
        bool inlined = false;
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlined = true;
        }
        if (name == "-h")
            name = "--help";
        const option *o = optionnamed(name);
        if (!o)
            refuse(unknown(name), true);
        if (name == "--help")
            help();
        if (name == "--version") {
            std::printf("board %s, the emulated PS/2 Model 25 with the 386SLC board, of unmirror\n", UNMIRROR_VERSION);
            std::exit(0);
        }
        seen.push_back(name);
        const std::string wants = o->value;
        if (wants.empty() && inlined)
            refuse(name + " takes no value");
        if (wants[0] == '[' && inlined && value.empty())
            refuse(name + "= needs a count after the =, or give " + name + " alone");
        if (!wants.empty() && wants[0] != '[' && !inlined) {
            if (i + 1 >= argc)
                refuse(name + " needs a value: " + wants, true);
            value = argv[++i];
            if (i + 1 >= argc && programlike(value))
                refuse(name + " needs a value (" + wants + ") before the program " + shown(value));
        }
        if (o->set != nullptr)
            o->set(c, value);
    }
    if (std::any_of(seen.begin(), seen.end(), [](const std::string &name) { return optionnamed(name)->kind == runs::booted; })) {
        takefloppies(c, argc - i, seen);
        return c;
    }
    if (i >= argc)
        refuse("no program to run", true);
    const std::string path = argv[i++];
    c.args.assign(argv + i, argv + argc);
    takeprogram(c, path);
    return c;
}

// The chipset's accesses a line each, then every other port's reads and writes.
void printtrace(const board::run &r)
{
    for (const board::portaccess &a : r.trace)
        std::fprintf(stderr, "%s %02Xh %0*Xh\n", a.out ? "out" : "in", a.port, 2 * a.size, a.value);
    for (const auto &[port, use] : r.portuse) {
        std::string counts;
        for (int w = 0; w < 2; ++w)
            if (use[w] != 0)
                counts += (counts.empty() ? "" : ", ") + board::counted(use[w], w == 0 ? "read" : "write");
        std::fprintf(stderr, "port %02Xh: %s\n", port, counts.c_str());
    }
}

// "1 access", "2 accesses".
std::string accesses(std::uint32_t n)
{
    return std::to_string(n) + (n == 1 ? " access" : " accesses");
}

// The exit status of a run that ended as r did: exited, the one given.
int status(const board::run &r, int exited)
{
    switch (r.how) {
    case board::ending::exited:
        return exited;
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

// How the run ended, for the summary line: a program's errorlevel, or what DOS made of a driver.
std::string outcome(const board::run &r, bool driver)
{
    char text[192];
    if (driver && !r.init.returned)
        return "driver did not return from INIT, stack " + board::counted(r.dosstack, "byte") + " of DOS's, " +
               std::to_string(r.ownstack) + " of its own";
    if (driver) {
        const board::request &q = r.init;
        std::snprintf(text, sizeof text,
                      "driver status %04Xh, %s, break %04X:%04X, %s resident, stack %s of DOS's, %u of its own",
                      q.status, board::counted(q.units, "unit").c_str(), q.breakseg, q.breakoff,
                      board::counted(q.resident, "byte").c_str(), board::counted(r.dosstack, "byte").c_str(),
                      static_cast<unsigned>(r.ownstack));
        return text;
    }
    return r.how == board::ending::exited ? "errorlevel " + std::to_string(r.errorlevel) : "no errorlevel";
}

// What came of a ^C asked for: what took it, or why it never came.
std::string ctrlcclause(const command &c, const board::run &r)
{
    const std::string who = c.driver ? "driver" : "program";
    const std::string at = std::to_string(r.ctrlcat);
    switch (r.ctrlcby) {
    case board::ctrlchandler::dos:
        return ", ended by ^C at call " + std::to_string(r.ctrlcended) + " through DOS's INT 23h handler";
    case board::ctrlchandler::configsys:
        return ", ^C at call " + at + " ignored by the IRET at INT 23h during CONFIG.SYS";
    case board::ctrlchandler::own:
        return ", ^C at call " + at + " taken by the " + who + "'s own INT 23h handler";
    case board::ctrlchandler::none:
        break;
    }
    if (!r.ctrlcleft)
        return "";
    if (r.calls < c.config.ctrlc)
        return ", no ^C: the " + who + " ended after " + board::counted(r.calls, "call") + ", before call " +
               std::to_string(c.config.ctrlc);
    if (!c.config.breakon)
        return ", no ^C: BREAK is off, so DOS looks for one only at console calls, and the " + who +
               " made none from call " + std::to_string(c.config.ctrlc) + " on";
    return ", no ^C: it was still waiting at the end";
}

// Standard output and standard error are one terminal, pipe or file.
bool sharedoutput()
{
    struct stat out{}, err{};
    return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// The summary's clauses for what nothing answered, and what the trace left out.
std::string unanswered(const board::run &r, bool trace)
{
    std::string also;
    if (r.romwrites != 0)
        also += ", " + board::counted(r.romwrites, "write") + " to ROM ignored";
    if (r.freewrites != 0)
        also += ", " + board::counted(r.freewrites, "write") + " to E000-EFFF, where nothing answers";
    if (r.openreads != 0 || r.openwrites != 0)
        also += ", " + board::counted(r.openreads, "read") + " and " + board::counted(r.openwrites, "write") +
                " where no memory answers";
    if (r.otherports != 0)
        also += ", " + accesses(r.otherports) + " to ports the board does not model";
    if (trace && r.untraced != 0)
        also += ", " + accesses(r.untraced) + " to the chipset past the trace's cap";
    return also;
}

// Whether the locale's characters are UTF-8's, as a terminal shows them.
bool utf8terminal()
{
    std::setlocale(LC_CTYPE, "");
    const char *set = nl_langinfo(CODESET);
    return set != nullptr && std::strcmp(set, "UTF-8") == 0;
}

// Writes what the run wrote, the trace and the summary. Returns the run's exit status.
int report(const command &c, const board::run &r, unsigned long n)
{
    // The run's text: a program's standard output and handle 2; a booted machine's, which went
    // out as it was shown, then, on lines of their own, its screen.
    if (!r.streamerror.empty())
        refuse("cannot write the run's output: " + r.streamerror);
    std::string out = c.boot ? "" : r.out;
    if (c.boot && c.screen)
        out += (c.screenonly        ? ""
                : r.out.empty() || r.out.back() == '\n' ? "-- the screen as it ended --\n"
                                                          : "\n-- the screen as it ended --\n") +
               (utf8terminal() ? board::cp437utf8(r.screen) : r.screen);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        refuse(std::string("cannot write the ") + (c.boot ? "run's" : "program's") + " output: " + std::strerror(errno));
    std::fwrite(r.err.data(), 1, r.err.size(), stderr);
    // The board's lines start on a line of their own: after the program's handle 2, and after
    // its standard output too where both go to the same place.
    const bool openerr = !r.err.empty() && r.err.back() != '\n';
    const bool openout = !(c.boot && c.screen) && !r.out.empty() && r.out.back() != '\n' && sharedoutput();
    if (openerr || (r.err.empty() && openout))
        std::fputc('\n', stderr);
    if (c.trace) {
        printtrace(r);
        std::fputs(r.services.c_str(), stderr);
    }
    const std::string run = c.runs > 1 ? "run " + std::to_string(n) + ": " : "";
    if (r.how != board::ending::exited)
        std::fprintf(stderr, "board: %s%s\n", run.c_str(), r.message.c_str());
    if (r.how == board::ending::refused)
        return badargument;
    for (const auto &[path, disk] : {std::pair{&c.save, &r.disk}, std::pair{&c.saveb, &r.diskb}}) {
        if (!c.boot || path->empty() || disk->empty())
            continue;
        FILE *f = std::fopen(path->c_str(), "wb");
        if (f == nullptr || std::fwrite(disk->data(), 1, disk->size(), f) != disk->size() || std::fclose(f) != 0)
            refuse("cannot write " + *path + ": " + std::strerror(errno));
    }
    if (c.boot && !c.screenshot.empty())
        if (const std::string why = board::writepng(c.screenshot, r.screenshot); !why.empty())
            refuse("cannot write " + c.screenshot + ": " + why);
    // How it ended, then the machine as it ended and what nothing answered.
    std::string how;
    if (c.boot && c.session)
        how = "booted " + basename(c.apath) + (r.quit || r.waited ? std::string(", the session ended at ") + board::quitname : "");
    else if (c.boot)
        how = "booted " + basename(c.apath) +
              (r.waited ? ", waiting for a key after the input ended" : r.how == board::ending::exited ? ", ended" : "");
    else
        how = run + (c.lineasgiven ? std::string(c.lineasgiven->summary) + ": " : "") + outcome(r, c.driver) + ctrlcclause(c, r);
    std::fprintf(stderr, "board: %s, E000-EFFF %s, register 11h %02Xh, %s%s\n", how.c_str(),
                 board::mirrored(c.m) ? "mirrored" : "free", c.m.registers[board::mirrorreg],
                 board::counted(r.instructions, "instruction").c_str(), unanswered(r, c.trace).c_str());
    return status(r, c.boot ? 0 : c.driver ? (r.freed ? 0 : 1) : r.errorlevel);
}


} // namespace

int main(int argc, char **argv)
{
    // A closed pipe on standard output is a write error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    command c = parse(argc, argv);
    if (c.lineasgiven)
        std::fprintf(stderr, "board: %s\n", c.lineasgiven->warning);
    if (c.boot) {
        // At a terminal, a session: the terminal raw until the run ends, however it ends.
        c.session = board::sessionterminal();
        if (c.session) {
            if (!board::enterraw())
                refuse(std::string("cannot set the terminal for a session: ") + std::strerror(errno));
            board::onending(board::leaveraw);
        }
        // In the run's child: the text goes to standard output as the machine shows it, or, in a
        // session, the screen is drawn in the terminal.
        const board::run r = board::contained(c.m, [&c](board::machine &m, board::progress *counters) {
            board::bootsetup b = c.floppies;
            b.counters = counters;
            if (c.session) {
                board::terminal term("booted " + basename(c.apath));
                b.looks = [&term](const board::screenview &view, bool waiting) { return term.look(view, waiting); };
                b.typist = [&term](std::string &keys, bool soon) { return term.type(keys, soon); };
                b.skipunknown = true;
                b.shows = [](const std::string &) {}; // the screen shows it; the text is not kept
                return board::boot(m, b);
            }
            std::string failed;
            if (!isatty(0)) // with a terminal, nothing is typed
                b.typist = [](std::string &keys, bool) {
                    char buffer[4096];
                    for (;;) {
                        const ssize_t n = read(0, buffer, sizeof buffer);
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n > 0)
                            keys.append(buffer, static_cast<std::size_t>(n));
                        return n > 0;
                    }
                };
            if (c.screenonly)
                return board::boot(m, b); // the screen alone: the text shown goes nowhere
            b.shows = [&failed](const std::string &text) {
                if (failed.empty() && (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0))
                    failed = std::strerror(errno);
            };
            board::run run = board::boot(m, b);
            run.streamerror = failed;
            return run;
        }, !c.session);
        if (c.session) {
            board::leaveraw();
            if (const std::string note = board::smallnote(board::sizeofterminal()); !note.empty())
                std::fprintf(stderr, "board: %s\n", note.c_str());
            if (r.skippedkeys != 0)
                std::fprintf(stderr, "board: %s the board does not know ignored, each a key typed\n",
                             board::counted(r.skippedkeys, "escape sequence").c_str());
        }
        return report(c, r, 1);
    }
    int status = 0;
    for (unsigned long n = 1; n <= c.runs; ++n) {
        const board::run r = board::contained(c.m, [&c](board::machine &m, board::progress *counters) {
            board::setup config = c.config;
            config.counters = counters;
            return c.driver ? board::calldriver(m, c.program, c.line, config) : board::execute(m, c.program, c.args, config);
        });
        status = report(c, r, n);
        if (r.how != board::ending::exited)
            return status;
    }
    return status;
}
