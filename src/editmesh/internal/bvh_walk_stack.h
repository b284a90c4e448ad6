#pragma once

// The stack of pending subtrees of a ray walk. A walk pushes and pops once
// or more per node, so these are a pointer bump each: no bounds assertion,
// no inline-or-heap choice per access. The first 64 entries live inline,
// which covers any tree the build makes for meshes of realistic size;
// deeper trees spill to the heap rather than fail.

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace tv::editmesh::internal {

template <class T>
class WalkStack {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    WalkStack() = default;
    // Its pointers point into itself.
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;

    bool empty() const { return top_ == base_; }
    std::size_t size() const { return static_cast<std::size_t>(top_ - base_); }

    void push_back(const T& value) {
        if (top_ == end_) [[unlikely]]
            grow();
        *top_++ = value;
    }

    // The top entry, removed; the stack must not be empty.
    T pop() { return *--top_; }

private:
    static constexpr std::size_t kInline = 64;

    [[gnu::noinline]] void grow() {
        const std::size_t count = size();
        auto grown = std::make_unique_for_overwrite<T[]>(2 * count);
        std::memcpy(grown.get(), base_, count * sizeof(T));
        heap_ = std::move(grown);
        base_ = heap_.get();
        top_ = base_ + count;
        end_ = base_ + 2 * count;
    }

    T inline_[kInline];
    std::unique_ptr<T[]> heap_;
    T* base_ = inline_;
    T* top_ = inline_;
    T* end_ = inline_ + kInline;
};

}  // namespace tv::editmesh::internal
