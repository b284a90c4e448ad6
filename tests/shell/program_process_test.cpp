// The real program as a process under a display (Xvfb is enough): SIGTERM,
// SIGINT, SIGHUP, SIGQUIT and a window close request each end it with status
// 0, in time, leaving no temporary folder behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/private_folder.h"
#include "support/temp_folder.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace tv::shell {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::TempFolder;

constexpr auto kStartBound = std::chrono::seconds(60);
constexpr auto kEndBound = std::chrono::seconds(10);

// The program creates and destroys windows while it starts, so a window can
// vanish between listing it and asking for its name. Xlib's default handler
// ends the process on that BadWindow; while searching, such errors only mean
// "not this one".
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The first window below `root` whose WM_NAME is `title`.
std::optional<Window> find_window(Display* display, Window root, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, root, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) return root;
    }
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_return, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

// What a window manager sends when the user closes the window.
void send_close_request(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The program's own temporary folder (its TMPDIR) in the test's folder.
std::filesystem::path temporary_folder(const TempFolder& folder) { return folder / "tmp"; }

// The names in `folder` that start with `prefix`.
std::set<std::string> names_starting(const std::filesystem::path& folder, const std::string& prefix) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.insert(name);
    }
    return names;
}

// The id of a process that has ended and been reaped.
std::int64_t ended_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// The program started with a private configuration and temporary folder;
// killed at the end of the test if it is still running.
class RunningProgram {
public:
    explicit RunningProgram(const TempFolder& folder) {
        const std::string home = "HOME=" + folder.path().string();
        const std::string config = "XDG_CONFIG_HOME=" + (folder / "config").string();
        const std::string tmpdir = "TMPDIR=" + temporary_folder(folder).string();
        std::vector<std::string> env_texts;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("TMPDIR="))
                continue;
            env_texts.push_back(entry);
        }
        env_texts.push_back(home);
        env_texts.push_back(config);
        env_texts.push_back(tmpdir);
        std::vector<char*> env;
        for (std::string& text : env_texts) env.push_back(text.data());
        env.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (folder / "out.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::string program = TV_PROGRAM_PATH;
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the process ended within `bound`; none when it
    // was still running (or died by a signal).
    std::optional<int> wait_for_exit(Clock::duration bound) {
        const auto end = Clock::now() + bound;
        while (Clock::now() < end) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                if (!WIFEXITED(status)) return std::nullopt;
                return WEXITSTATUS(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

enum class Ending { Terminate, Interrupt, Hangup, Quit, CloseWindow };

class ProgramProcess : public ::testing::TestWithParam<Ending> {};

// Ended in any of these ways, the program also removes its undo history's
// private folder; starting, it removes the temporary folders that ended
// runs left (killed ones cannot clean up) and keeps those of live ones.
TEST_P(ProgramProcess, EndsWithSuccessInTime) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no display";
    TempFolder folder;
    const std::filesystem::path tmp = temporary_folder(folder);
    std::filesystem::create_directory(tmp);
    base::ProcessStamp ended = base::this_process_stamp();
    ended.pid = ended_pid();
    const std::string live_history =
        base::private_folder_stem("tavrilo-history", base::this_process_stamp()) + "live00";
    for (const std::string& name : {base::private_folder_stem("tavrilo-history", ended) + "ended0",
                                    base::private_folder_stem("tavrilo-export", ended) + "ended0", live_history}) {
        std::filesystem::create_directories(tmp / name / "entry");
        test_support::write_file(tmp / name / "entry" / "model", {1, 2, 3});
    }
    RunningProgram program(folder);
    ASSERT_GT(program.pid(), 0);

    // The window appears once the GPU is set up and the first frame drawn;
    // by then SDL's signal handlers are in place.
    XSetErrorHandler(ignore_x_error);
    std::optional<Window> window;
    const auto start_end = Clock::now() + kStartBound;
    while (!window && Clock::now() < start_end) {
        window = find_window(display, DefaultRootWindow(display), "Tavrilo Pro");
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(window) << "the window never appeared";
    // Its own history folder is made on first use, in the first frames.
    const std::string own_history = "tavrilo-history-" + std::to_string(program.pid()) + "-";
    std::set<std::string> own;
    const auto made_end = Clock::now() + kStartBound;
    while (own.empty() && Clock::now() < made_end) {
        own = names_starting(tmp, own_history);
        if (own.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(names_starting(tmp, "tavrilo-"), (std::set<std::string>{live_history, *own.begin()}));

    const auto asked = Clock::now();
    switch (GetParam()) {
        case Ending::Terminate: kill(program.pid(), SIGTERM); break;
        case Ending::Interrupt: kill(program.pid(), SIGINT); break;
        case Ending::Hangup: kill(program.pid(), SIGHUP); break;
        case Ending::Quit: kill(program.pid(), SIGQUIT); break;
        case Ending::CloseWindow: send_close_request(display, *window); break;
    }
    const std::optional<int> status = program.wait_for_exit(kEndBound);
    XCloseDisplay(display);
    ASSERT_TRUE(status) << "the program did not end on its own within " << kEndBound.count() << " s";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(Clock::now() - asked, kEndBound);
    EXPECT_EQ(names_starting(tmp, "tavrilo-"), std::set<std::string>{live_history});
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramProcess,
                         ::testing::Values(Ending::Terminate, Ending::Interrupt, Ending::Hangup, Ending::Quit,
                                           Ending::CloseWindow),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             switch (info.param) {
                                 case Ending::Terminate: return std::string("Sigterm");
                                 case Ending::Interrupt: return std::string("Sigint");
                                 case Ending::Hangup: return std::string("Sighup");
                                 case Ending::Quit: return std::string("Sigquit");
                                 case Ending::CloseWindow: return std::string("WindowClose");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
}  // namespace tv::shell
