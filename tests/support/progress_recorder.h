#pragma once

// Records the reports of a long job's WorkProgress and sets its cancel flag
// at the first report at or past a chosen fraction, the way the task queue
// does when the user cancels while the job runs.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "base/work_progress.h"

namespace tv::test_support {

class ProgressRecorder {
public:
    // Past 1: never cancels.
    explicit ProgressRecorder(float cancel_at = 2.0f) : cancel_at_(cancel_at) {}

    base::WorkProgress progress() {
        return base::WorkProgress(&cancel_, [this](float fraction) {
            reports_.push_back(fraction);
            if (!cancel_.load() && fraction >= cancel_at_) {
                cancel_.store(true);
                at_cancel_ = reports_.size();
            }
        });
    }

    const std::vector<float>& reports() const { return reports_; }
    bool cancelled() const { return cancel_.load(); }
    // Reports made after the one that set the flag.
    std::size_t reports_after_cancel() const { return reports_.size() - at_cancel_; }

    // Never falls, and ends at 1.
    bool rises_to_one() const {
        return !reports_.empty() && std::is_sorted(reports_.begin(), reports_.end()) && reports_.back() == 1.0f &&
               reports_.front() >= 0.0f;
    }

private:
    float cancel_at_;
    std::atomic<bool> cancel_{false};
    std::vector<float> reports_;
    std::size_t at_cancel_ = 0;
};

}  // namespace tv::test_support
