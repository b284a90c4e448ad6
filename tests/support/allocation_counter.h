#pragma once

// Counts the allocations made through the global operator new. A program
// that uses it compiles allocation_counter.cpp as one of its own sources (not
// through the support library), which replaces the global operator new and
// delete for the whole program; only the allocations made while a counter is
// alive are counted, on any thread or on the thread that made the counter.

#include <cstddef>

namespace tv::test_support {

class AllocationCounter {
public:
    enum class Threads {
        Any,
        // Only the thread that made the counter: for work run in a
        // one-thread arena, where a pool worker that starts late (a busy
        // machine schedules it long after it was asked for) would otherwise
        // count the allocations of its own start-up.
        Calling,
    };
    explicit AllocationCounter(Threads threads = Threads::Any);
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since this counter was made.
    std::size_t count() const;
};

}  // namespace tv::test_support
