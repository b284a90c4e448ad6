#include "base/process_signals.h"

#include <csignal>
#include <initializer_list>

#include <signal.h>
#include <unistd.h>

namespace tv::base {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

void terminate_instead(int) { (void)::kill(::getpid(), SIGTERM); }

}  // namespace

void end_on_hangup_and_quit_as_on_terminate() {
    for (const int signal_number : {SIGHUP, SIGQUIT}) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = terminate_instead;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace tv::base
