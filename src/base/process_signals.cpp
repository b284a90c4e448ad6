/*
 * Turns ending signals into a shutdown with a time limit. SIGHUP and SIGQUIT are sent on as
 * SIGTERM; the handler for SIGINT and SIGTERM counts the signal, wakes a watchdog thread and then
 * runs the handler that was there before. Unless ending_signal_answered acknowledges that count
 * within the bound, the thread ends the process. Handlers that should still run must be installed
 * before end_within_bound_on_ending_signals, which saves them.
 */
#include "base/process_signals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

namespace tv::base {

// A write past the file size limit then fails with EFBIG instead of killing the process.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

void terminate_instead(int) { (void)::kill(::getpid(), SIGTERM); }

}  // namespace

void end_on_hangup_and_quit_as_on_terminate() {
    for (const int signal_number : {SIGHUP, SIGQUIT}) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
        // A signal ignored from the start, as SIGHUP is under nohup, stays ignored.
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = terminate_instead;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(signal_number, &action, nullptr);
    }
}

namespace {

constexpr std::array<int, 2> kEndingSignals = {SIGINT, SIGTERM};

struct Watchdog {
    sem_t arrived{};
    std::atomic<std::uint64_t> signals{0};
    std::mutex mutex;
    std::condition_variable answered_changed;
    std::uint64_t answered = 0;  // the signal count the main loop had seen end
    std::chrono::milliseconds bound{};
    void (*last_words)() = nullptr;
    std::array<struct sigaction, kEndingSignals.size()> previous{};
};

// The first call allocates, so it must come from normal code; end_within_bound_on_ending_signals
// makes it before installing the handler.
Watchdog& watchdog() {
    static Watchdog* const dog = [] {
        auto* made = new Watchdog;  // lives to the end: the thread and handler use it
        sem_init(&made->arrived, 0, 0);
        return made;
    }();
    return *dog;
}

// Only async-signal-safe calls: the count, sem_post, then the previous
// handler.
void count_then_pass_on(int signal_number, siginfo_t* info, void* context) {
    Watchdog& dog = watchdog();
    // sem_post may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    // Counted before the post, so the woken thread sees this signal in its count.
    dog.signals.fetch_add(1, std::memory_order_relaxed);
    sem_post(&dog.arrived);
    errno = saved;
    pass_on_signal(dog.previous[signal_number == SIGINT ? 0 : 1], signal_number, info, context);
}

void watch(Watchdog& dog) {
    for (;;) {
        while (sem_wait(&dog.arrived) != 0) {
        }
        const std::uint64_t seen = dog.signals.load(std::memory_order_relaxed);
        std::unique_lock lock(dog.mutex);
        // An answer given before the wait counts too. If two signals arrive before the thread
        // wakes, seen is 2 and one answer of 2 satisfies both passes.
        if (dog.answered_changed.wait_for(lock, dog.bound, [&] { return dog.answered >= seen; })) continue;
        // Runs with the mutex held, so it must not call ending_signal_answered, which locks it
        // too.
        if (dog.last_words != nullptr) dog.last_words();
        ::_exit(0);
    }
}

}  // namespace

void pass_on_signal(const struct sigaction& previous, int signal_number, siginfo_t* info, void* context) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal_number, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        // Inside this signal's own handler the signal is normally blocked, so the raised one takes
        // its default action once the handler returns.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal_number);
    }
}

void end_within_bound_on_ending_signals(std::chrono::milliseconds bound, void (*last_words)()) {
    Watchdog& dog = watchdog();
    {
        std::lock_guard lock(dog.mutex);
        dog.bound = bound;
        dog.last_words = last_words;
    }
    static std::once_flag started;
    std::call_once(started, [&] { std::thread([&dog] { watch(dog); }).detach(); });
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
        // Saving our own handler as the previous one would make it call itself without end.
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == count_then_pass_on) continue;
        // An ignored signal ends nothing.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_sigaction = count_then_pass_on;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        // Saved before the handler goes in, since a signal may arrive right after.
        dog.previous[i] = current;
        (void)::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

void ending_signal_answered() {
    Watchdog& dog = watchdog();
    {
        std::lock_guard lock(dog.mutex);
        // Acknowledges all signals counted so far; a later one needs a new answer.
        dog.answered = dog.signals.load(std::memory_order_relaxed);
    }
    dog.answered_changed.notify_all();
}

}  // namespace tv::base
