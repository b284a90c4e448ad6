#pragma once

// Locks that own the data they guard and remember when a holder failed.
//
// A lock is "poisoned" when an exception escaped while a writer held it: the
// data may be half-updated, so every later lock attempt reports
// LockError::Poisoned (the lock stays poisoned). Callers that report such a
// failure name the lock and their operation with poisoned_message(), as in
// "Region RwLock poisoned in RegionRecorder::store".

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tv::base {

enum class LockError {
    Poisoned,    // a holder failed; the lock was released again
    WouldBlock,  // try-lock only: someone else holds it
};

std::string_view message(LockError error);

// "<lock_name> poisoned in <operation>"
std::string poisoned_message(std::string_view lock_name, std::string_view operation);

namespace internal {

// Marks `poisoned` when the guard is destroyed by stack unwinding.
class PoisonOnUnwind {
public:
    explicit PoisonOnUnwind(std::atomic<bool>* poisoned)
        : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
    PoisonOnUnwind(PoisonOnUnwind&& other) noexcept
        : poisoned_(std::exchange(other.poisoned_, nullptr)), exceptions_(other.exceptions_) {}
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(PoisonOnUnwind&&) = delete;
    ~PoisonOnUnwind() {
        if (poisoned_ != nullptr && std::uncaught_exceptions() > exceptions_) {
            poisoned_->store(true, std::memory_order_release);
        }
    }

private:
    std::atomic<bool>* poisoned_;
    int exceptions_;
};

}  // namespace internal

template <class T>
class Mutex {
public:
    class Guard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class Mutex;
        Guard(std::unique_lock<std::mutex> lock, T* value, std::atomic<bool>* poisoned)
            : lock_(std::move(lock)), value_(value), poison_(poisoned) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
        // Declared after lock_ so that it is destroyed first: the poison mark
        // is set while the lock is still held.
        internal::PoisonOnUnwind poison_;
    };

    Mutex() = default;
    explicit Mutex(T value) : value_(std::move(value)) {}

    // Waits for the lock. A poisoned lock is released again and reported.
    std::expected<Guard, LockError> lock() {
        std::unique_lock lock(mutex_);
        return finish(std::move(lock));
    }

    // Takes the lock only when it is free.
    std::expected<Guard, LockError> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::unexpected(LockError::WouldBlock);
        return finish(std::move(lock));
    }

    // Waits for the lock and hands out the data even when a holder failed,
    // for clean-up that must run regardless (joining threads at shutdown).
    Guard lock_ignoring_poison() { return Guard(std::unique_lock(mutex_), &value_, &poisoned_); }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

    // Marks the lock as failed without an exception (a holder that detected
    // a failure it cannot undo).
    void poison() { poisoned_.store(true, std::memory_order_release); }

private:
    std::expected<Guard, LockError> finish(std::unique_lock<std::mutex> lock) {
        if (is_poisoned()) return std::unexpected(LockError::Poisoned);
        return Guard(std::move(lock), &value_, &poisoned_);
    }

    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

template <class T>
class RwLock {
public:
    class ReadGuard {
    public:
        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

    private:
        friend class RwLock;
        ReadGuard(std::shared_lock<std::shared_mutex> lock, const T* value) : lock_(std::move(lock)), value_(value) {}
        std::shared_lock<std::shared_mutex> lock_;
        const T* value_;
    };

    class WriteGuard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class RwLock;
        WriteGuard(std::unique_lock<std::shared_mutex> lock, T* value, std::atomic<bool>* poisoned)
            : lock_(std::move(lock)), value_(value), poison_(poisoned) {}
        std::unique_lock<std::shared_mutex> lock_;
        T* value_;
        internal::PoisonOnUnwind poison_;
    };

    RwLock() = default;
    explicit RwLock(T value) : value_(std::move(value)) {}

    std::expected<ReadGuard, LockError> read() {
        std::shared_lock lock(mutex_);
        if (is_poisoned()) return std::unexpected(LockError::Poisoned);
        return ReadGuard(std::move(lock), &value_);
    }

    std::expected<ReadGuard, LockError> try_read() {
        std::shared_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::unexpected(LockError::WouldBlock);
        if (is_poisoned()) return std::unexpected(LockError::Poisoned);
        return ReadGuard(std::move(lock), &value_);
    }

    std::expected<WriteGuard, LockError> write() {
        std::unique_lock lock(mutex_);
        if (is_poisoned()) return std::unexpected(LockError::Poisoned);
        return WriteGuard(std::move(lock), &value_, &poisoned_);
    }

    std::expected<WriteGuard, LockError> try_write() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::unexpected(LockError::WouldBlock);
        if (is_poisoned()) return std::unexpected(LockError::Poisoned);
        return WriteGuard(std::move(lock), &value_, &poisoned_);
    }

    // Waits for the write lock and hands out the data even when a holder
    // failed, for a holder that repairs the data and then clears the mark.
    WriteGuard write_ignoring_poison() { return WriteGuard(std::unique_lock(mutex_), &value_, &poisoned_); }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    void poison() { poisoned_.store(true, std::memory_order_release); }
    // Call only while holding the write lock, after repairing the data.
    void clear_poison() { poisoned_.store(false, std::memory_order_release); }

private:
    std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace tv::base
