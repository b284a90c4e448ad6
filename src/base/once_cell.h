#pragma once

// A value written at most once and read from any thread afterwards, for the
// process-wide records that start-up fills ("Product already initialized").

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/assert.h"

namespace tv::base {

template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // Stores `value` when the cell is empty and answers true; answers false
    // and drops `value` when it was already set.
    bool try_set(T value) {
        std::lock_guard lock(init_mutex_);
        if (is_set_.load(std::memory_order_relaxed)) return false;
        value_.emplace(std::move(value));
        is_set_.store(true, std::memory_order_release);
        return true;
    }

    // Stores `value`; a second set stops the program with `refusal`.
    void set(T value, std::string_view refusal) {
        if (!try_set(std::move(value))) panic(refusal);
    }

    // The value, or null while the cell is empty.
    const T* try_get() const { return is_set_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

    // The value; reading an empty cell stops the program with `missing`.
    const T& get(std::string_view missing) const {
        const T* value = try_get();
        if (value == nullptr) panic(missing);
        return *value;
    }

    // The value, first filling the cell with `make()` when it is empty.
    // Concurrent first callers wait for the one that builds it.
    template <class Make>
    const T& get_or_init(Make&& make) {
        if (const T* value = try_get()) return *value;
        std::lock_guard lock(init_mutex_);
        if (!is_set_.load(std::memory_order_relaxed)) {
            value_.emplace(std::forward<Make>(make)());
            is_set_.store(true, std::memory_order_release);
        }
        return *value_;
    }

    bool is_set() const { return is_set_.load(std::memory_order_acquire); }

private:
    std::mutex init_mutex_;
    std::atomic<bool> is_set_{false};
    std::optional<T> value_;
};

}  // namespace tv::base
