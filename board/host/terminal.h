// A booted run as a session at the terminal: the keys as they are typed there, the machine's text
// screen drawn there as it shows it, and one key that ends the session.
#pragma once

#include <string>

#include "board.h"

namespace board {

constexpr char quitkey = 0x1d;              // Ctrl-]
constexpr const char *quitname = "Ctrl-]";

// Whether a booted run is a session: standard input and output both a terminal.
bool sessionterminal();

// The terminal in raw mode for a session (the keys one at a time, unechoed, Ctrl-C a key), on a
// screen of its own; put back as it was by leaveraw, on every way out: the end, a signal (it is
// safe in a handler), the emulator's death. False where the terminal cannot be set.
bool enterraw();
void leaveraw();

// The terminal's size, and what a terminal smaller than the machine's 80x25 screen shows of it
// (empty where it is large enough).
struct terminalsize {
    int rows = 25, columns = 80;
};
terminalsize sizeofterminal();
std::string smallnote(const terminalsize &t);

// In the run's child: the session's screen and keys. look draws the machine's screen where it
// changed (at the most every 30 ms while the machine runs, at once where it waits for a key) and
// takes the keys typed so far, and follows the terminal's size; type hands them to the
// machine's typist, waiting for one where none has come. Both say false once the quit key came.
class terminal {
public:
    explicit terminal(const std::string &title);
    bool look(const screenview &view, bool waiting);
    bool type(std::string &keys, bool soon);

private:
    void frame(const terminalsize &now); // the first line, at the terminal's size
    void draw(const screenview &view);
    bool take(int timeout); // the bytes typed within timeout ms; false at the quit key
    terminalsize size;
    bool utf8;
    int top;
    std::string title, pending;
    screenview shown;
    bool drawn = false, quit = false;
    double last = 0;
};

} // namespace board
