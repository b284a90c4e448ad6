#include "document/internal/task_run.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "base/assert.h"
#include "base/log.h"

namespace tv::document {

TaskRun::TaskRun(std::unique_ptr<Task> task) {
    (*outcome_.lock_ignoring_poison()).progress = task->progress();
    try {
        worker_ = std::thread(&TaskRun::work, this, std::move(task));
    } catch (const std::system_error&) {
        base::panic("failed to spawn thread");
    }
}

TaskRun::~TaskRun() {
    cancel();
    join();
}

void TaskRun::join() {
    if (worker_.joinable()) worker_.join();
}

void TaskRun::work(std::unique_ptr<Task> task) {
    task->set_progress_sink([this](TaskProgress progress) {
        (*outcome_.lock_ignoring_poison()).progress = std::move(progress);
    });
    try {
        while (!cancel_.load()) {
            if (task->step(cancel_)) {
                TaskProgress progress = task->progress();
                (*outcome_.lock_ignoring_poison()).progress = std::move(progress);
                continue;
            }
            if (cancel_.load()) break;
            (*outcome_.lock_ignoring_poison()).finished = std::move(task);
            break;
        }
    } catch (const std::exception& error) {
        // A failing task ends its own thread; its runner carries on and the
        // user is told when the result is delivered.
        base::log_error("Background task failed: {}", error.what());
        auto outcome = outcome_.lock_ignoring_poison();
        (*outcome).failure = TaskFailure{(*outcome).progress.title, error.what()};
    }
    // A cancelled task is released here, on its own thread, not by the
    // main thread's join.
    task.reset();
    (*outcome_.lock_ignoring_poison()).ended = true;
}

TaskRun::Result TaskRun::take() {
    auto outcome = outcome_.lock_ignoring_poison();
    return Result{std::move((*outcome).finished), std::move((*outcome).failure)};
}

void deliver_task_results(std::vector<std::unique_ptr<Task>> finished, const std::vector<TaskFailure>& failures,
                          Model& model, base::Notifications& notifications) {
    std::vector<TaskNotice> notices;
    for (auto& task : finished) {
        task->notifications(notices);
        task->finish(model, notices);
        task.reset();
    }
    for (const TaskFailure& failure : failures) {
        notices.emplace_back(task_failure_text(failure.title, failure.reason),
                             static_cast<std::uint8_t>(base::NotificationKind::Failure) - 1);
    }
    for (auto& [text, kind] : notices) {
        // Tasks speak in kinds 0 and 1 (info, warning); anything above is
        // shown as the most severe kind rather than as an invalid one.
        const int shown = std::min<int>(kind + 1, static_cast<int>(base::NotificationKind::Failure));
        notifications.add(
            base::Notification{.text = std::move(text), .kind = static_cast<base::NotificationKind>(shown)});
    }
}

}  // namespace tv::document
