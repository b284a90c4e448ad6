/*
 * Turns calls on an application handler into lines of text in a log that the test owns, so that a
 * test can compare what arrived and in what order. The test steers the handler through the same
 * shared struct, which holds the answers to the quit and dark mode questions and an optional hook
 * run in each frame. The handler keeps a reference to that struct, so the struct must outlive it.
 */
#pragma once

// An application handler that records every call, for the callback tests.

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/app_handler.h"
#include "shell/platform_event_builders.h"

namespace tv::shell::test_support {

class RecordingApp : public AppHandler {
public:
    struct Shared {
        std::vector<std::string> log;
        bool is_quit_confirmed = false;  // what should_quit answers
        bool prefers_dark = false;
        bool confirms_quit_requests = false;  // request_quit and request_termination confirm at once
        // Runs inside update_frame, with the frame's number (1 = the frame of
        // the platform start).
        std::function<void(int frame, PlatformServices&)> on_frame;
    };

    explicit RecordingApp(Shared& shared) : shared_(shared) {}

    bool prefers_dark() override { return shared_.prefers_dark; }
    void set_display_scale(std::int32_t width, std::int32_t height, float scale) override {
        shared_.log.push_back(fmt::format("display {}x{} scale {}", width, height, scale));
    }
    void update_frame(PlatformServices& services) override {
        ++frames_;
        shared_.log.push_back("frame");
        // The "frame" line is logged before the hook runs, so whatever the hook logs follows it.
        // The check is needed because calling an empty `std::function` throws.
        if (shared_.on_frame) shared_.on_frame(frames_, services);
    }
    void handle_input(const PlatformEvent& event, PlatformServices&) override {
        shared_.log.push_back("input " + describe(event));
    }
    void request_quit() override {
        shared_.log.push_back("request quit");
        // Nothing in this class clears the flag again, so `should_quit` keeps answering true until
        // the test resets it.
        if (shared_.confirms_quit_requests) shared_.is_quit_confirmed = true;
    }
    void request_termination() override {
        shared_.log.push_back("terminate");
        if (shared_.confirms_quit_requests) shared_.is_quit_confirmed = true;
    }
    bool should_quit() override { return shared_.is_quit_confirmed; }
    void handle_platform_result(const PlatformResult& result) override { shared_.log.push_back("open " + *result); }
    void refuse_file(const RefusedFile& refused) override {
        // The reason is logged as its integer value, so renumbering the enum changes the lines
        // that tests compare.
        shared_.log.push_back(fmt::format("refuse {} {}", refused.path, static_cast<int>(refused.why)));
    }

private:
    Shared& shared_;
    int frames_ = 0;
};

}  // namespace tv::shell::test_support
