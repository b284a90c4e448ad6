#pragma once

// Signal dispositions the program sets once at start-up.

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

}  // namespace tv::base
