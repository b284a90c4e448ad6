#include "base/locks.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(Mutex, GuardGivesAccessAndTryLockSeesItHeld) {
    Mutex<int> mutex(1);
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard.has_value());
        **guard = 2;
        std::thread other([&] {
            auto attempt = mutex.try_lock();
            ASSERT_FALSE(attempt.has_value());
            EXPECT_EQ(attempt.error(), LockError::WouldBlock);
        });
        other.join();
    }
    EXPECT_EQ(**mutex.lock(), 2);
}

TEST(Mutex, ExceptionWhileHeldPoisonsForGood) {
    Mutex<int> mutex(0);
    EXPECT_THROW(
        {
            auto guard = mutex.lock();
            throw std::runtime_error("failed while holding");
        },
        std::runtime_error);
    EXPECT_TRUE(mutex.is_poisoned());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto guard = mutex.lock();
        ASSERT_FALSE(guard.has_value());
        EXPECT_EQ(guard.error(), LockError::Poisoned);
    }
    // A poisoned lock was released again: try_lock reports the poison, not
    // a holder.
    EXPECT_EQ(mutex.try_lock().error(), LockError::Poisoned);
}

TEST(Mutex, ExceptionCaughtInsideTheScopeDoesNotPoison) {
    Mutex<int> mutex(0);
    {
        auto guard = mutex.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_FALSE(mutex.is_poisoned());
}

TEST(RwLock, ReadersShareWritersExclude) {
    RwLock<int> lock(5);
    {
        auto first = lock.read();
        auto second = lock.try_read();
        ASSERT_TRUE(first.has_value());
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(lock.try_write().error(), LockError::WouldBlock);
    }
    {
        auto writer = lock.write();
        ASSERT_TRUE(writer.has_value());
        **writer = 6;
        std::thread other([&] { EXPECT_EQ(lock.try_read().error(), LockError::WouldBlock); });
        other.join();
    }
    EXPECT_EQ(**lock.read(), 6);
}

TEST(RwLock, FailedWriterPoisonsReadersToo) {
    RwLock<int> lock(0);
    EXPECT_THROW(
        {
            auto writer = lock.write();
            throw std::runtime_error("x");
        },
        std::runtime_error);
    EXPECT_EQ(lock.read().error(), LockError::Poisoned);
    EXPECT_EQ(lock.try_write().error(), LockError::Poisoned);
}

TEST(Locks, PoisonedMessageNamesLockAndOperation) {
    EXPECT_EQ(poisoned_message("Region RwLock", "RegionRecorder::store"),
              "Region RwLock poisoned in RegionRecorder::store");
}

}  // namespace
}  // namespace tv::base
