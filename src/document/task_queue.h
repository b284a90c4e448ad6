#pragma once

// Runs background tasks one after another, apart from the TaskService: a
// task queued here never cancels the service's running task, nor one queued
// before it. Used for imports, which the user may start while a bake runs.
//
// Every call is made on the main thread. Cancelling does not wait for the
// worker: a step that cannot stop at once runs on to its next cancel check
// (reading a file and building a target check per batch and per phase),
// its thread retires and its result is dropped, so the window stays live.
// Its end is logged as "[Task] Ended after its cancel: <title>".
// A running step's progress reports (Task::set_progress_sink) show at once.

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "base/notifications.h"
#include "document/task.h"

namespace tv::document {

class TaskRun;

class TaskQueue {
public:
    TaskQueue();
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Starts `task` now when nothing runs, otherwise after the queued ones.
    void submit(std::unique_ptr<Task> task);

    // Stops the running task and drops the waiting ones; none of them is
    // finished. Answers whether there was anything to cancel.
    bool cancel_all();

    // Applies finished tasks to `model` (notifications, then finish), adds
    // their notices and failures to `notifications` and starts the next
    // waiting task. Answers how many tasks ended.
    std::size_t collect(document::Model& model, base::Notifications& notifications);

    // The running task's latest progress; nothing when the queue is idle.
    std::optional<TaskProgress> current_progress() const;
    bool busy() const { return running_ != nullptr || !waiting_.empty(); }

private:
    void start_next();
    void drop_ended_retired();

    std::unique_ptr<TaskRun> running_;
    std::deque<std::unique_ptr<Task>> waiting_;
    // Cancelled runs whose steps run on; each is dropped once it ends.
    std::vector<std::unique_ptr<TaskRun>> retired_;
};

}  // namespace tv::document
