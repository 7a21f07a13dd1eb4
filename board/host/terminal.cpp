#include "host/terminal.h"

#include <cerrno>
#include <cstdio>
#include <clocale>
#include <cstring>
#include <ctime>

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/cp437.h"

namespace board {

namespace {

termios saved{};
volatile bool raw = false;

void put(const std::string &text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The colour of an attribute's nibble as SGR numbers it: the PC's order is blue, green, red.
int sgrcolour(int pc)
{
    static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[pc & 7];
}

// An attribute as SGR: its foreground (8-15 the bright ones), its background, blinking where
// bit 7 is set, as the MCGA shows it at power-on.
std::string sgr(std::uint8_t attribute)
{
    const int fg = attribute & 15, bg = (attribute >> 4) & 7;
    return "\x1b[0;" + std::to_string(fg < 8 ? 30 + sgrcolour(fg) : 90 + sgrcolour(fg)) + ";" +
           std::to_string(40 + sgrcolour(bg)) + (attribute & 0x80 ? ";5m" : "m");
}

std::string at(int row, int column)
{
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

} // namespace

bool sessionterminal()
{
    return isatty(0) && isatty(1);
}

bool enterraw()
{
    if (tcgetattr(0, &saved) != 0)
        return false;
    termios t = saved;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag |= CS8;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSAFLUSH, &t) != 0)
        return false;
    raw = true;
    put("\x1b[?1049h\x1b[2J\x1b[H"); // a screen of its own
    return true;
}

void leaveraw()
{
    if (!raw)
        return;
    raw = false;
    static const char back[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
    if (write(1, back, sizeof back - 1) < 0) {
        // the terminal's settings are put back all the same
    }
    tcsetattr(0, TCSAFLUSH, &saved);
}

terminalsize sizeofterminal()
{
    winsize w{};
    if (ioctl(1, TIOCGWINSZ, &w) != 0 || w.ws_row == 0 || w.ws_col == 0)
        return {};
    return {w.ws_row, w.ws_col};
}

std::string smallnote(const terminalsize &t)
{
    if (t.rows >= 25 && t.columns >= 80)
        return "";
    return "the terminal is " + std::to_string(t.columns) + "x" + std::to_string(t.rows) +
           ", smaller than the machine's 80x25 screen: its first " + std::to_string(std::min(t.columns, 80)) +
           " columns and " + std::to_string(std::min(t.rows, 25)) + " rows are shown";
}

terminal::terminal(const std::string &title) : title(title)
{
    std::setlocale(LC_CTYPE, "");
    const char *set = nl_langinfo(CODESET);
    utf8 = set != nullptr && std::strcmp(set, "UTF-8") == 0;
    frame(sizeofterminal());
}

void terminal::frame(const terminalsize &now)
{
    size = now;
    top = size.rows >= 26 ? 2 : 1; // the first line says how to end the session, where there is room
    std::string line = "board: " + title + "; " + quitname + " ends the session";
    if (const std::string note = smallnote(size); !note.empty())
        line += "; " + note;
    line.resize(std::min<std::size_t>(line.size(), static_cast<std::size_t>(size.columns)));
    put("\x1b[0m\x1b[2J" + at(1, 1) + line);
    drawn = false;
}

void terminal::draw(const screenview &view)
{
    if (view.mode > 3) { // a graphics mode: said, for the terminal draws text
        if (!drawn || shown.mode != view.mode) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%02Xh", view.mode);
            put("\x1b[?25l\x1b[0m" + at(top, 1) + "\x1b[J" + "the machine shows graphics mode " + mode +
                ", which a terminal cannot show; --screenshot FILE.png takes its picture at the end");
        }
        shown = view;
        drawn = true;
        return;
    }
    std::string out = "\x1b[?25l";
    const int rows = std::min(25, size.rows - top + 1), columns = std::min(view.columns, size.columns);
    int attribute = -1;
    for (int row = 0; row < rows; ++row) {
        const auto *cells = view.cells.data() + row * view.columns;
        if (drawn && shown.mode == view.mode && shown.columns == view.columns &&
            std::equal(cells, cells + view.columns, shown.cells.data() + row * view.columns))
            continue;
        out += at(top + row, 1);
        for (int column = 0; column < columns; ++column) {
            const std::uint16_t cell = cells[column];
            if ((cell >> 8) != attribute) {
                attribute = cell >> 8;
                out += sgr(static_cast<std::uint8_t>(attribute));
            }
            const auto ch = static_cast<char>(cell & 0xff);
            if (utf8)
                out += ch == 0 ? std::string(" ") : ch == '\n' ? std::string("\xe2\x97\x99") : cp437utf8(std::string(1, ch));
            else // no control byte reaches the terminal
                out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f ? ' ' : ch;
        }
    }
    out += "\x1b[0m";
    if (view.cursor && view.row < rows && view.column < columns)
        out += at(top + view.row, view.column + 1) + "\x1b[?25h";
    put(out);
    shown = view;
    drawn = true;
}

bool terminal::take(int timeout)
{
    pollfd p{0, POLLIN, 0};
    while (!quit && poll(&p, 1, timeout) > 0) {
        char buffer[256];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) { // the terminal went away
            quit = true;
            break;
        }
        const std::string bytes(buffer, static_cast<std::size_t>(n));
        const std::size_t q = bytes.find(quitkey);
        pending += bytes.substr(0, q);
        quit = q != std::string::npos;
        timeout = 0;
    }
    return !quit;
}

bool terminal::look(const screenview &view, bool waiting)
{
    const double t = now();
    if (waiting || t - last >= 0.03) {
        // A terminal resized: its frame again, and the screen drawn whole.
        if (const terminalsize now = sizeofterminal(); now.rows != size.rows || now.columns != size.columns)
            frame(now);
        if (!drawn || !(view == shown))
            draw(view);
        last = t;
        take(0);
    }
    return !quit;
}

bool terminal::type(std::string &keys, bool soon)
{
    // A key the machine waits for: wait for it. What follows an ESC or a CR as part of its key
    // comes within 30 ms, or it was the key alone.
    if (pending.empty())
        take(soon ? 30 : -1);
    keys += pending;
    pending.clear();
    return !quit;
}

} // namespace board
