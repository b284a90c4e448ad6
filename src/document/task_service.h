#pragma once

// Runs one background task at a time on a thread of its own and hands the
// finished task back to the main thread.
//
// Call flow: a document action calls run_task() (main thread), which cancels
// the running task and starts a worker thread (a TaskRun). Once per frame
// the main thread calls collect(), which applies finished tasks to the model
// and turns their notices and failures into notifications.
//
// Each task's life is logged by its title, "[Task] Started: <title>", then
// "[Task] Ended: <title>" once collected (finished or failed) or
// "[Task] Cancelled: <title>": whoever watches the log (the end-to-end
// scenarios) knows when its form comes and goes.

#include <memory>
#include <optional>
#include <vector>

#include "base/locks.h"
#include "base/notifications.h"
#include "document/task.h"

namespace tv::document {

class TaskRun;
struct TaskFailure;

class TaskService {
public:
    TaskService();
    ~TaskService();
    TaskService(const TaskService&) = delete;
    TaskService& operator=(const TaskService&) = delete;

    // The process-wide service, created on first use.
    static TaskService& instance();

    // Cancels the running task and starts `task`. A result that the previous
    // task finished but nobody collected yet is kept for the next collect().
    void run_task(std::unique_ptr<Task> task);

    // Cancels the running task if the service lock is free right now;
    // otherwise (busy or poisoned) does nothing. Answers whether it ran.
    bool try_cancel_current();

    // Once per frame on the main thread: applies finished tasks to `model`
    // (notifications, then finish) and adds their notices to
    // `notifications`. Does nothing while the service lock is poisoned.
    // Answers how many tasks ended (finished or failed) since the last call.
    std::size_t collect(document::Model& model, base::Notifications& notifications);

    // The running task's latest collected progress; nothing when no task
    // runs or the lock is poisoned.
    std::optional<TaskProgress> current_progress();

private:
    struct State {
        std::unique_ptr<TaskRun> running;
        // Results that a run left when the next task replaced it.
        std::vector<std::unique_ptr<Task>> finished;
        std::vector<TaskFailure> failures;
    };

    enum class FinishedResults { Keep, Drop };
    static void cancel_current(State& state, FinishedResults results);
    static void log_cancel(const State& state);
    static void take_result(State& state);

    base::Mutex<State> state_;
};

}  // namespace tv::document
