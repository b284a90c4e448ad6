#pragma once

// What a long job (reading a file, building a target) learns from the task
// that runs it and tells it back: whether to stop, and how far it got. The
// job checks and reports at coarse points only (per batch of megabytes, per
// phase), on the thread that called it.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace tv::base {

class WorkProgress {
public:
    using Report = std::function<void(float fraction)>;

    // Never cancelled; reports nowhere.
    WorkProgress() = default;
    WorkProgress(const std::atomic<bool>* cancel, Report report)
        : cancel_(cancel), report_(report ? std::make_shared<const Report>(std::move(report)) : nullptr) {}

    bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

    // `fraction` (clamped to 0..1) of this part of the work is done.
    void report(float fraction) const {
        if (report_) (*report_)(begin_ + (end_ - begin_) * std::clamp(fraction, 0.0f, 1.0f));
    }

    // The span [begin, end] of this part, as a part of its own from 0 to 1.
    WorkProgress part(float begin, float end) const {
        WorkProgress sub = *this;
        sub.begin_ = begin_ + (end_ - begin_) * begin;
        sub.end_ = begin_ + (end_ - begin_) * end;
        return sub;
    }

private:
    const std::atomic<bool>* cancel_ = nullptr;
    std::shared_ptr<const Report> report_;
    float begin_ = 0.0f;
    float end_ = 1.0f;
};

}  // namespace tv::base
