#pragma once

// Runs one background task at a time on a thread of its own and hands the
// finished task back to the main thread.
//
// Call flow: a document action calls run_task() (main thread), which cancels
// the running task and starts a worker thread. The worker steps the task and
// sends progress reports and, at the end, the task itself through a channel.
// Once per frame the main thread calls collect(), which applies finished
// tasks to the model and turns their notices into notifications.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/locks.h"
#include "base/notifications.h"
#include "document/task.h"

namespace tv::document {

class TaskService {
public:
    TaskService() = default;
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

    // The text of the failure notification of a task that threw, from the
    // task's title and the exception's text. The default is English; the
    // shell sets the translated one.
    using FailureText = std::function<std::string(std::string_view title, std::string_view reason)>;
    void set_failure_text(FailureText text);

private:
    // A task that threw: its title, and the exception's text.
    struct Failure {
        std::string title;
        std::string reason;
    };
    using Message = std::variant<TaskProgress, std::unique_ptr<Task>, Failure>;

    struct State {
        std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
        std::optional<TaskProgress> progress;
        std::optional<base::Receiver<Message>> receiver;  // only touched under the service lock
        std::thread worker;
        std::vector<std::unique_ptr<Task>> finished;
        std::vector<TaskNotice> notices;
        std::vector<Failure> failures;
        FailureText failure_text;
    };

    enum class FinishedResults { Keep, Drop };
    static void cancel_current(State& state, FinishedResults results);
    static std::vector<Message> take_messages(State& state);
    static void worker_loop(base::Sender<Message> sender, TaskProgress initial,
                            std::shared_ptr<std::atomic<bool>> cancel, std::unique_ptr<Task> task);

    base::Mutex<State> state_;
};

}  // namespace tv::document
