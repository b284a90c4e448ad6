#pragma once

// Work stacks for the tree walks, kept per thread and per nesting level so
// that a walk reuses the storage the previous frame grew: a frame over an
// unchanged tree allocates nothing. A walk started from inside another walk
// (a widget's callback) takes the next level and leaves the outer one alone.

#include <cstddef>
#include <deque>
#include <vector>

namespace tv::toolkit::internal {

template <class T>
class ScratchStack {
public:
    ScratchStack() : pool_(pool()), level_(pool_.depth++) {
        if (pool_.stacks.size() <= level_) pool_.stacks.emplace_back();
        get().clear();
    }
    ~ScratchStack() {
        get().clear();
        --pool_.depth;
    }
    ScratchStack(const ScratchStack&) = delete;
    ScratchStack& operator=(const ScratchStack&) = delete;

    std::vector<T>& get() { return pool_.stacks[level_]; }

private:
    struct Pool {
        // A deque keeps the outer levels in place while inner ones are added.
        std::deque<std::vector<T>> stacks;
        std::size_t depth = 0;
    };
    static Pool& pool() {
        thread_local Pool p;
        return p;
    }

    Pool& pool_;
    std::size_t level_;
};

}  // namespace tv::toolkit::internal
