#include "document/task_queue.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "base/assert.h"
#include "base/log.h"

namespace tv::document {

TaskQueue::~TaskQueue() {
    cancel_all();
    join_retired(true);
}

void TaskQueue::submit(std::unique_ptr<Task> task) {
    if (!task) return;
    waiting_.push_back(std::move(task));
    if (!running_) start_next();
}

bool TaskQueue::cancel_all() {
    const bool any = busy();
    waiting_.clear();
    if (running_) {
        running_->cancel.store(true);
        retired_.push_back(std::move(running_));
    }
    join_retired(false);
    return any;
}

void TaskQueue::start_next() {
    if (waiting_.empty()) return;
    std::unique_ptr<Task> task = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = std::make_unique<Run>();
    TaskProgress initial = task->progress();
    running_->title = initial.title;
    (*running_->outcome.lock_ignoring_poison()).progress = std::move(initial);
    try {
        running_->worker = std::thread(work, std::ref(*running_), std::move(task));
    } catch (const std::system_error&) {
        base::panic("failed to spawn thread");
    }
}

void TaskQueue::work(Run& run, std::unique_ptr<Task> task) {
    task->set_progress_sink(
        [&run](TaskProgress progress) { (*run.outcome.lock_ignoring_poison()).progress = std::move(progress); });
    try {
        while (!run.cancel.load()) {
            if (task->step(run.cancel)) {
                TaskProgress progress = task->progress();
                (*run.outcome.lock_ignoring_poison()).progress = std::move(progress);
                continue;
            }
            if (run.cancel.load()) break;
            (*run.outcome.lock_ignoring_poison()).finished = std::move(task);
            break;
        }
    } catch (const std::exception& error) {
        base::log_error("Background task failed: {}", error.what());
        (*run.outcome.lock_ignoring_poison()).failure = error.what();
    }
    // A cancelled task is released here, on its own thread, not by the
    // main thread's join.
    task.reset();
    (*run.outcome.lock_ignoring_poison()).ended = true;
}

void TaskQueue::join_retired(bool wait) {
    std::erase_if(retired_, [wait](std::unique_ptr<Run>& run) {
        if (!wait && !(*run->outcome.lock_ignoring_poison()).ended) return false;
        if (run->worker.joinable()) run->worker.join();
        return true;
    });
}

std::size_t TaskQueue::collect(document::Model& model, base::Notifications& notifications) {
    join_retired(false);
    if (!running_) return 0;
    std::unique_ptr<Task> finished;
    std::optional<std::string> failure;
    {
        auto outcome = running_->outcome.lock_ignoring_poison();
        if (!(*outcome).ended) return 0;
        finished = std::move((*outcome).finished);
        failure = std::move((*outcome).failure);
    }
    if (running_->worker.joinable()) running_->worker.join();
    const std::string title = std::move(running_->title);
    running_.reset();

    std::vector<TaskNotice> notices;
    if (finished) {
        finished->notifications(notices);
        finished->finish(model, notices);
    }
    for (auto& [text, kind] : notices) {
        const int shown = std::min<int>(kind + 1, static_cast<int>(base::NotificationKind::Failure));
        notifications.add(
            base::Notification{.text = std::move(text), .kind = static_cast<base::NotificationKind>(shown)});
    }
    if (failure) notifications.add_failure(fmt::format("{} failed: {}", title, *failure));
    start_next();
    return 1;
}

std::optional<TaskProgress> TaskQueue::current_progress() const {
    if (!running_) return std::nullopt;
    return (*running_->outcome.lock_ignoring_poison()).progress;
}

}  // namespace tv::document
