#pragma once

// When an input happened, on the steady clock.
//
// SDL2 stamps an event when it takes it off the window system's queue. A
// program busy drawing a long frame takes a key's release off the queue a
// frame after its press, so a quick tap reads as a long hold. The window
// system stamps its events when they happen, in milliseconds of its own
// clock; SDL3 reports that time, and this clock gives SDL2's events the
// same, mapped onto the steady clock.
//
// The mapping is the smallest gap seen between the window system's stamp
// and the moment the program read the event: the least delayed event comes
// closest to the two clocks' true offset, and no input is ever placed after
// the moment it was read.

#include <cstdint>
#include <optional>

namespace tv::platform::sdl {

enum class InputKind : std::uint8_t { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion };

class InputClock {
public:
    // The window system reported an input of `kind` stamped `server_ms`
    // (its 32-bit millisecond clock, which wraps), read at `read_ns`
    // (nanoseconds of the steady clock).
    void note(InputKind kind, std::uint32_t server_ms, std::int64_t read_ns);

    // The steady time (ns) of the input noted last when it is of `kind`,
    // once: the note is used up either way. Nothing when none is waiting.
    std::optional<std::int64_t> take(InputKind kind);

    // Forgets a note that no event took, so that it cannot stamp an event
    // the program makes up later (keys released on a focus change).
    void forget() { pending_.reset(); }

private:
    struct Pending {
        InputKind kind;
        std::int64_t steady_ns;
    };
    std::int64_t extend(std::uint32_t server_ms);

    std::optional<Pending> pending_;
    std::optional<std::int64_t> offset_ns_;
    std::uint32_t last_server_ms_ = 0;
    std::int64_t server_ms_ = 0;  // last_server_ms_ without its wraps
};

}  // namespace tv::platform::sdl
