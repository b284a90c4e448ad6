#pragma once

// One background task on a thread of its own: what TaskService and TaskQueue
// both run. The worker steps the task until it is done, cancelled or throws;
// the main thread polls ended(), then takes the result and applies it with
// deliver_task_results().

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/locks.h"
#include "base/notifications.h"
#include "document/task.h"

namespace tv::document {

// A task that threw: its latest title and the exception's text.
struct TaskFailure {
    std::string title;
    std::string reason;
};

class TaskRun {
public:
    // Starts the worker at once.
    explicit TaskRun(std::unique_ptr<Task> task);
    // Cancels and waits for the worker.
    ~TaskRun();
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

    // Asks the worker to stop at its next cancel check; does not wait.
    void cancel() { cancel_.store(true); }
    bool ended() const { return (*outcome_.lock_ignoring_poison()).ended; }
    // Waits for the worker's end.
    void join();

    // The latest progress the task reported, inside a step or after one.
    TaskProgress progress() const { return (*outcome_.lock_ignoring_poison()).progress; }

    // What the worker left: the task when it finished its last step, the
    // failure when it threw, neither when it was cancelled. Call once the
    // run has ended.
    struct Result {
        std::unique_ptr<Task> finished;
        std::optional<TaskFailure> failure;
    };
    Result take();

private:
    struct Outcome {
        TaskProgress progress;
        std::unique_ptr<Task> finished;
        std::optional<TaskFailure> failure;
        bool ended = false;
    };

    void work(std::unique_ptr<Task> task);

    std::atomic<bool> cancel_{false};
    mutable base::Mutex<Outcome> outcome_;
    std::thread worker_;
};

// Applies finished tasks to `model` (notifications, then finish) and adds
// their notices and the failures, in the text set_task_failure_text()
// chose, to `notifications`.
void deliver_task_results(std::vector<std::unique_ptr<Task>> finished, const std::vector<TaskFailure>& failures,
                          Model& model, base::Notifications& notifications);

}  // namespace tv::document
