#pragma once

// The shared list of short user-facing messages that the toolbar shows as
// cards. Any thread may add to it; readers only ever see a copy.

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/locks.h"

namespace tv::base {

enum class NotificationKind : std::uint8_t {
    Info = 0,     // a confirmation ("Document saved successfully")
    Warning = 1,  // an operation went on with a fallback
    Failure = 2,  // an operation failed
};

struct NotificationAction {
    std::string label;  // already translated
    // The toolkit's effects record applied when the button is pressed. Held
    // type-erased so that producers below the toolkit can carry one through.
    std::any effects;
};

using NotificationClock = std::chrono::steady_clock;

struct Notification {
    std::string text;
    std::vector<NotificationAction> actions;
    std::optional<std::string> title;
    std::optional<std::chrono::nanoseconds> requested_duration;
    NotificationKind kind = NotificationKind::Info;
    // A second line under the text that says why, for example which byte of
    // a refused file was wrong; empty when the text says it all. Takes no
    // part in the id.
    std::string detail;
    // Set by Notifications::add:
    NotificationClock::time_point created{};
    std::chrono::nanoseconds duration{0};  // requested_duration or 8 s
    std::uint64_t id = 0;
};

inline constexpr std::chrono::nanoseconds kDefaultNotificationDuration = std::chrono::seconds(8);

// SipHash-1-3 (zero keys) over: text, 0xFF, title presence as u64 LE,
// [title, 0xFF], kind as u64 LE. Actions and durations take no part.
std::uint64_t notification_id(const std::string& text, const std::optional<std::string>& title, NotificationKind kind);

// A shared handle: copies refer to the same list.
class Notifications {
public:
    Notifications();

    // Completes `notification` (id, duration, created) and appends it unless
    // a notification with the same id is listed. Waits for the list's lock:
    // a failure message must not be lost because the frame was reading.
    void add(Notification notification);
    void add_failure(std::string text);
    // A failure with its detail line; an empty detail adds none.
    void add_failure(std::string text, std::string detail);
    void add_info(std::string text);

    // A deep copy of the list, in order. Never waits: when a writer holds
    // the lock (or it is poisoned) the copy is empty for this call.
    std::vector<Notification> snapshot() const;

    // Takes the first notification with `id` out of the list, keeping the
    // order of the rest. Waits for the lock (a dismissal is user input);
    // nothing when no notification has that id or the list is poisoned.
    // Takes out, in list order, every notification whose age (now minus
    // its creation; 0 for a creation in the future) has reached its
    // duration. Never waits: nothing while another thread holds the list or
    // it is poisoned.
    std::vector<Notification> take_expired(NotificationClock::time_point now);

    // Starts every listed notification's display time again at `now`: the
    // user could not read them until then. Waits for the lock; nothing
    // when the list is poisoned.
    void restart_clocks(NotificationClock::time_point now);

    std::optional<Notification> remove(std::uint64_t id);

private:
    std::shared_ptr<RwLock<std::vector<Notification>>> list_;
};

}  // namespace tv::base
