#pragma once

// Counts the allocations made through the global operator new. A program
// that uses it compiles allocation_counter.cpp as one of its own sources (not
// through the support library), which replaces the global operator new and
// delete for the whole program; only the allocations made while a counter is
// alive are counted, on any thread.

#include <cstddef>

namespace tv::test_support {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since this counter was made.
    std::size_t count() const;
};

}  // namespace tv::test_support
