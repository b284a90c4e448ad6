#include "platform/sdl/internal/input_clock.h"

#include <algorithm>
#include <utility>

namespace tv::platform::sdl {

std::int64_t InputClock::extend(std::uint32_t server_ms) {
    if (!offset_ns_) {
        server_ms_ = server_ms;
    } else {
        // Stamps arrive nearly in order; the signed difference crosses a
        // wrap of the 32-bit clock and allows a stamp slightly out of order.
        server_ms_ += static_cast<std::int32_t>(server_ms - last_server_ms_);
    }
    last_server_ms_ = server_ms;
    return server_ms_;
}

void InputClock::note(InputKind kind, std::uint32_t server_ms, std::int64_t read_ns) {
    const std::int64_t server_ns = extend(server_ms) * 1'000'000;
    const std::int64_t gap = read_ns - server_ns;
    offset_ns_ = offset_ns_ ? std::min(*offset_ns_, gap) : gap;
    pending_ = Pending{kind, server_ns + *offset_ns_};
}

std::optional<std::int64_t> InputClock::take(InputKind kind) {
    const std::optional<Pending> pending = std::exchange(pending_, std::nullopt);
    if (!pending || pending->kind != kind) return std::nullopt;
    return pending->steady_ns;
}

}  // namespace tv::platform::sdl
