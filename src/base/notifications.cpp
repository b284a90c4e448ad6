/*
 * Keeps one locked vector of messages, each identified by a hash of its text, title and kind.
 * Adding, removing and restarting wait for the write lock, while snapshot and take_expired only
 * try for theirs and return nothing when it is taken, so a caller that polls them gets the entries
 * on a later call. Expiry is measured from the creation time that add stamps and restart_clocks
 * resets.
 */
#include "base/notifications.h"

#include <algorithm>

#include "base/log.h"
#include "base/siphash.h"

namespace tv::base {

std::uint64_t notification_id(const std::string& text, const std::optional<std::string>& title, NotificationKind kind) {
    SipHasher13 hasher;
    hasher.write(text);
    // UTF-8 text never contains this byte, so it marks where the text ends: "ab" titled "c" and
    // "a" titled "bc" feed the hasher different bytes.
    hasher.write_u8(0xFF);
    // Keeps a missing title apart from an empty one.
    hasher.write_u64(title.has_value() ? 1 : 0);
    if (title.has_value()) {
        hasher.write(*title);
        hasher.write_u8(0xFF);
    }
    hasher.write_u64(static_cast<std::uint64_t>(kind));
    return hasher.finish();
}

Notifications::Notifications() : list_(std::make_shared<RwLock<std::vector<Notification>>>()) {}

void Notifications::add(Notification notification) {
    notification.id = notification_id(notification.text, notification.title, notification.kind);
    notification.duration = notification.requested_duration.value_or(kDefaultNotificationDuration);
    notification.created = NotificationClock::now();

    auto list = list_->write();
    if (!list) {
        // Only a poisoned list gets here; keep the message visible somewhere.
        log_error("Notification list unavailable, dropping: {}", notification.text);
        return;
    }
    // The check and the append share one write lock, so two threads adding the same message cannot
    // both append it. A duplicate leaves the listed entry's clock and detail unchanged.
    const bool is_listed = std::any_of((*list)->begin(), (*list)->end(),
                                       [&](const Notification& listed) { return listed.id == notification.id; });
    if (is_listed) return;
    if (notification.detail.empty()) log_info("Adding notification: {}", notification.text);
    else log_info("Adding notification: {} ({})", notification.text, notification.detail);
    (*list)->push_back(std::move(notification));
}

void Notifications::add_failure(std::string text) {
    add(Notification{.text = std::move(text), .kind = NotificationKind::Failure});
}

void Notifications::add_failure(std::string text, std::string detail) {
    add(Notification{.text = std::move(text), .kind = NotificationKind::Failure, .detail = std::move(detail)});
}

void Notifications::add_info(std::string text) {
    add(Notification{.text = std::move(text), .kind = NotificationKind::Info});
}

std::vector<Notification> Notifications::snapshot() const {
    auto list = list_->try_read();
    if (!list) return {};
    return **list;
}

std::vector<Notification> Notifications::take_expired(NotificationClock::time_point now) {
    std::vector<Notification> expired;
    auto list = list_->try_write();
    if (!list) return expired;
    auto& entries = **list;
    const auto is_expired = [&](const Notification& n) {
        const auto age = now > n.created ? now - n.created : NotificationClock::duration::zero();
        return age >= n.duration;
    };
    auto kept = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (is_expired(*it)) {
            expired.push_back(std::move(*it));
        } else {
            // Compacts in place: with A, B, C and B expired, C moves into B's slot and the erase
            // drops the leftover last slot. The test avoids moving an entry onto itself.
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    entries.erase(kept, entries.end());
    return expired;
}

std::optional<Notification> Notifications::remove(std::uint64_t id) {
    auto list = list_->write();
    if (!list) return std::nullopt;
    auto& entries = **list;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Notification& n) { return n.id == id; });
    if (found == entries.end()) return std::nullopt;
    // Moved out first, because erase shifts the later entries down over this slot.
    Notification taken = std::move(*found);
    entries.erase(found);
    return taken;
}

void Notifications::restart_clocks(NotificationClock::time_point now) {
    auto list = list_->write();
    if (!list) return;
    for (Notification& n : **list) n.created = now;
}

}  // namespace tv::base
