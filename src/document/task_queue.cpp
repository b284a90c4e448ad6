/*
 * Keeps one run active and the other tasks in a first-in, first-out line. A task moves from
 * waiting_ into running_, and an ended run stays there until collect() takes its result or
 * cancel_all() moves it to retired_. Retired runs are only kept alive until their worker ends;
 * their results are not read.
 */
#include "document/task_queue.h"

#include <algorithm>

#include "base/log.h"
#include "document/internal/task_run.h"

namespace tv::document {

TaskQueue::TaskQueue() = default;

TaskQueue::~TaskQueue() {
    cancel_all();
    // Each retired run waits for its worker as it is destroyed.
    retired_.clear();
}

void TaskQueue::submit(std::unique_ptr<Task> task) {
    if (!task) return;
    waiting_.push_back(std::move(task));
    if (!running_) start_next();
}

bool TaskQueue::cancel_all() {
    // Read before the members are emptied, since busy() looks at both of them.
    const bool any = busy();
    waiting_.clear();
    if (running_) {
        running_->cancel();
        // The move leaves running_ null, so a task submitted next starts at once, even while the
        // retired worker is still on its last step.
        retired_.push_back(std::move(running_));
    }
    drop_ended_retired();
    return any;
}

void TaskQueue::start_next() {
    if (waiting_.empty()) return;
    std::unique_ptr<Task> task = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = std::make_unique<TaskRun>(std::move(task));
}

void TaskQueue::drop_ended_retired() {
    std::erase_if(retired_, [](const std::unique_ptr<TaskRun>& run) {
        if (!run->ended()) return false;
        // From here on nothing of it can reach the document.
        base::log_info("[Task] Ended after its cancel: {}", run->progress().title);
        return true;
    });
}

std::size_t TaskQueue::collect(document::Model& model, base::Notifications& notifications) {
    drop_ended_retired();
    if (!running_ || !running_->ended()) return 0;
    running_->join();
    TaskRun::Result result = running_->take();
    running_.reset();

    std::vector<std::unique_ptr<Task>> finished;
    if (result.finished) finished.push_back(std::move(result.finished));
    std::vector<TaskFailure> failures;
    if (result.failure) failures.push_back(std::move(*result.failure));
    deliver_task_results(std::move(finished), failures, model, notifications);
    start_next();
    // A failed run counts as well as a finished one. At most one run ends per call, because the
    // next starts only here.
    return 1;
}

std::optional<TaskProgress> TaskQueue::current_progress() const {
    if (!running_) return std::nullopt;
    return running_->progress();
}

}  // namespace tv::document
