// The end of the program on SIGINT and SIGTERM while the main thread is
// busy: the handler that was there still runs, and the process ends soon
// after unless the main loop answers first. Each case runs in a child
// process, which the watchdog may end.

#include "base/process_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

namespace fs = std::filesystem;

// Paths the child's handlers mark; set before the fork.
std::string g_previous_ran;
std::string g_last_words_ran;

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// Stands for SDL's handler, which only notes the quit for the main loop.
void previous_handler(int) { touch(g_previous_ran); }
void last_words() { touch(g_last_words_ran); }

struct Ending {
    int status = -1;  // the child's exit status; -1 when it did not exit
    bool previous_ran = false;
    bool last_words_ran = false;
};

// Forks a child that installs the watchdog over `previous_handler`, sends
// itself `signal_number` and then runs `main_thread`; the child exits 7 when
// that returns. A child still there after 20 s is killed.
template <class MainThread>
Ending end_of(int signal_number, MainThread main_thread) {
    const fs::path folder = fs::temp_directory_path() / ("tv-signals-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    g_previous_ran = (folder / "previous").string();
    g_last_words_ran = (folder / "last_words").string();
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(signal_number, previous_handler);
        end_within_bound_on_ending_signals(std::chrono::milliseconds(100), last_words);
        ::kill(::getpid(), signal_number);
        main_thread();
        ::_exit(7);
    }
    Ending ending;
    int status = 0;
    for (int waited = 0; waited < 2000; ++waited) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ending.status == -1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ending.previous_ran = fs::exists(g_previous_ran);
    ending.last_words_ran = fs::exists(g_last_words_ran);
    fs::remove_all(folder);
    return ending;
}

// A main thread that does not return to its loop for a minute (a frame the
// rasteriser spends minutes on) still ends, after its last words, with the
// status a quit gives; the handler before still saw the signal.
TEST(EndingSignals, AMainThreadThatDoesNotAnswerIsEnded) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        const Ending ending = end_of(signal_number, [] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
        EXPECT_EQ(ending.status, 0);
        EXPECT_TRUE(ending.previous_ran);
        EXPECT_TRUE(ending.last_words_ran);
    }
}

// A main loop that ends in time keeps its own way out (and its status).
TEST(EndingSignals, AnAnsweredSignalLeavesTheEndToTheProgram) {
    const Ending ending = end_of(SIGTERM, [] {
        ending_signal_answered();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    EXPECT_EQ(ending.status, 7);
    EXPECT_TRUE(ending.previous_ran);
    EXPECT_FALSE(ending.last_words_ran);
}

}  // namespace
}  // namespace tv::base
