/*
 * Replaces the global allocation operators with versions that go to the C heap and raise a shared
 * count while counting is switched on. The throwing and nothrow forms of new meet in one function
 * that does the counting, and the counter object only resets the count and flips the switches.
 * Frees are not counted.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/assert.h"

namespace tv::test_support {
namespace {

std::atomic<bool> g_counting{false};
std::atomic<bool> g_calling_thread_only{false};
std::atomic<std::size_t> g_count{0};
// Set only on the thread that made the counter; it decides whose allocations count in Calling
// mode.
thread_local bool t_counting_thread = false;

void* allocate(std::size_t size, std::size_t alignment) {
    // Relaxed order is enough, as the count guards no other data. The count rises before the
    // memory is requested, so a failed request counts too.
    if (g_counting.load(std::memory_order_relaxed) &&
        (t_counting_thread || !g_calling_thread_only.load(std::memory_order_relaxed))) {
        g_count.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which the throwing forms would take for a lack of memory.
    if (size == 0) size = 1;
    // The forms without an alignment pass 0 and so end up here. Otherwise the size is rounded up:
    // 33 bytes at alignment 32 become (33 + 31) / 32 * 32 = 64.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // aligned_alloc wants a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

AllocationCounter::AllocationCounter(Threads threads) {
    // One counter at a time: nested counters would share the one count.
    TV_ASSERT(!g_counting.load());
    // Reset the count and choose the mode before g_counting goes on, so no allocation is counted
    // under old settings.
    g_count.store(0);
    t_counting_thread = true;
    g_calling_thread_only.store(threads == Threads::Calling);
    g_counting.store(true);
}

AllocationCounter::~AllocationCounter() {
    g_counting.store(false);
    g_calling_thread_only.store(false);
    t_counting_thread = false;
}

std::size_t AllocationCounter::count() const { return g_count.load(); }

}  // namespace tv::test_support

using tv::test_support::allocate;
using tv::test_support::allocate_or_throw;

void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate_or_throw(size, static_cast<std::size_t>(a));
}
// The nothrow forms skip the throwing wrapper: a null from the heap goes straight to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
// Memory from malloc and from aligned_alloc is released alike with free, so all the forms below
// ignore the size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
