#pragma once

// Runs background tasks one after another, apart from the TaskService: a
// task queued here never cancels the service's running task, nor one queued
// before it. Used for imports, which the user may start while a bake runs.
//
// Every call is made on the main thread. Cancelling does not wait for the
// worker: a step that cannot stop at once runs on to its next cancel check
// (reading a file and building a target check per batch and per phase),
// its thread retires and its result is dropped, so the window stays live.
// A running step's progress reports (Task::set_progress_sink) show at once.

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/locks.h"
#include "base/notifications.h"
#include "document/task.h"

namespace tv::document {

class TaskQueue {
public:
    TaskQueue() = default;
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
    // What the worker shares with the main thread.
    struct Outcome {
        std::optional<TaskProgress> progress;
        std::unique_ptr<Task> finished;
        std::optional<std::string> failure;  // the exception's text
        bool ended = false;
    };
    struct Run {
        std::atomic<bool> cancel{false};
        mutable base::Mutex<Outcome> outcome;
        std::thread worker;
        std::string title;
    };

    void start_next();
    static void work(Run& run, std::unique_ptr<Task> task);
    void join_retired(bool wait);

    std::unique_ptr<Run> running_;
    std::deque<std::unique_ptr<Task>> waiting_;
    std::vector<std::unique_ptr<Run>> retired_;
};

}  // namespace tv::document
