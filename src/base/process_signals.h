#pragma once

// Signal dispositions the program sets once at start-up.

#include <chrono>

#include <signal.h>

namespace tv::base {

// Ignores SIGXFSZ: a write past the file-size limit then fails with EFBIG
// and the save reports an error, instead of the signal killing the process
// and the unsaved model with it.
void ignore_file_size_signal();

// SIGHUP (the terminal or session went away) and SIGQUIT end the program as
// SIGTERM does: their handler sends the process SIGTERM, so that whatever
// handles SIGTERM at that moment (the quit of the main loop, an open file
// dialog's cancel) runs, and the program removes its temporary folders
// instead of dying with them in place. A signal that is ignored (nohup)
// stays ignored.
void end_on_hangup_and_quit_as_on_terminate();

// SIGINT and SIGTERM (and so SIGHUP and SIGQUIT) end the program within
// `bound` whatever the main thread is doing (a frame that rasterises for
// minutes reads no quit): whoever handles them now (SDL's quit, a file
// dialog's cancel) still does, and a handler put in front of it starts a
// count on a thread of its own. When the count runs out before
// ending_signal_answered(), `last_words` runs on that thread (it may only
// remove what the run made, taking no lock the main thread may hold) and
// the process ends with status 0, as the quit on the signal would have.
// Unsaved work is not saved: a signal never saves. Call after the handlers
// it goes in front of are set; a call while it is in front changes nothing.
void end_within_bound_on_ending_signals(std::chrono::milliseconds bound, void (*last_words)());

// Runs the disposition `previous` for a signal a handler put in front of it
// has caught: its handler, or the default (the signal is raised again with
// it, ending the process), nothing when it was ignored. Async-signal-safe.
void pass_on_signal(const struct sigaction& previous, int signal_number, siginfo_t* info, void* context);

// The main loop has ended: a count started by a signal before now stops.
void ending_signal_answered();

}  // namespace tv::base
