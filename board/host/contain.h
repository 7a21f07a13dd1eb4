// One run of the board in a child process, so that whatever the CPU emulator does (a signal, an
// abort, a hang inside it) ends that run only.
#pragma once

#include <functional>
#include <string>

#include "board.h"

namespace board {

// Only for what the CPU emulator itself could do wrong (a hang inside it): a run within the
// instruction limit took at most 90 seconds here, where its instructions keep writing into code
// the emulator must translate anew.
constexpr int wallclock = 600; // seconds

// Runs body(m, counters) in a child (with the wall clock's limit where timed; a session has
// none) and returns its run, with m's chipset as the child left it;
// the run keeps its progress in *counters (setup::counters), which the parent reads when the child
// dies. When the emulator dies, the run has ending::failed (or crashed, when the board can name
// the instruction) and says how; when it outlasts the wall clock, ending::limit.
run contained(machine &m, const std::function<run(machine &, progress *)> &body, bool timed = true);
// What a signal that ends the board does first: put the terminal back (signal-safe).
void onending(void (*first)());

// A run and the chipset it left, field for field, as the child hands them over: equal texts
// are equal runs.
std::string serialize(const run &r, const machine &m);
// The other way: false, with r and m in no defined state, where in is not such a text.
bool deserialize(const std::string &in, run &r, machine &m);

} // namespace board
