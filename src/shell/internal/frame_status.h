#pragma once

// A status line for end-to-end tests, off unless the environment variable
// TAVRILO_FRAME_STATUS is set to something other than empty or "0": after
// each turn of the main loop that took input or drew a frame, one line with
// how many frames were drawn and how many input events were taken so far.
// A test that sent an input waits for a line whose input count has grown:
// the input was then handled and the frame it asked for drawn.

#include <cstdint>
#include <optional>
#include <string>

namespace tv::shell {

class FrameStatus {
public:
    explicit FrameStatus(bool is_on = false) : is_on_(is_on) {}
    static FrameStatus from_environment();

    void input_taken() { ++inputs_, is_changed_ = true; }
    void frame_drawn() { ++frames_, is_changed_ = true; }

    // The line for the turn that ends now; none when off or when nothing
    // was taken or drawn since the last line.
    std::optional<std::string> end_turn();

private:
    bool is_on_;
    bool is_changed_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t inputs_ = 0;
};

}  // namespace tv::shell
