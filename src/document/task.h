#pragma once

// The interface of a long computation (baking, unwrapping, packing) that
// runs on a background thread while the window keeps drawing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/translatable_text.h"

namespace tv::document {

// The document's model; tasks apply their results to it on the main thread.
struct Model;

struct TaskProgress {
    std::string title;
    std::string status;
    float fraction = 0.0f;  // 0..1

    bool operator==(const TaskProgress&) const = default;
};

// A message for the user: its text and a kind byte; the service adds it as a
// notification of kind (byte + 1).
using TaskNotice = std::pair<std::string, std::uint8_t>;

// The text of the failure notification of a task that threw, from the
// task's title and the exception's text, for every background runner. The
// default is English; the shell sets the translated one once per process.
using TaskFailureText = std::function<std::string(std::string_view title, std::string_view reason)>;
void set_task_failure_text(TaskFailureText text);
std::string task_failure_text(std::string_view title, std::string_view reason);

class Task {
public:
    virtual ~Task() = default;

    // Worker thread. Does one slice of work; true while more remains.
    // `cancel` may be checked inside long steps.
    virtual bool step(const std::atomic<bool>& cancel) = 0;

    // Worker thread, and the thread that starts the task.
    virtual TaskProgress progress() const = 0;

    // Where a step that runs long (reading a whole file) reports its
    // progress before it returns. The runner that shows progress mid-step
    // sets it before the first step; the sink is called on the worker
    // thread. Tasks whose steps are short ignore it.
    using ProgressSink = std::function<void(TaskProgress)>;
    virtual void set_progress_sink(ProgressSink sink) { (void)sink; }

    // Main thread, after notifications(). Applies the result.
    virtual void finish(document::Model& model) = 0;

    // What the service calls: finish(model), for a task that may learn only
    // while applying its result that the user must be told something (the
    // object it was computed for is gone); it appends those messages.
    virtual void finish(document::Model& model, std::vector<TaskNotice>& out) {
        (void)out;
        finish(model);
    }

    // Main thread, before finish(). Appends messages for the user.
    virtual void notifications(std::vector<TaskNotice>& out) { (void)out; }
};

// Runs its children one after another. Its own progress, once every child
// is done, reads in the language of `translate`.
class TaskGroup final : public Task {
public:
    explicit TaskGroup(std::vector<std::unique_ptr<Task>> children, base::TranslateKey translate = nullptr)
        : children_(std::move(children)), translate_(std::move(translate)) {}

    bool step(const std::atomic<bool>& cancel) override;
    TaskProgress progress() const override;
    void set_progress_sink(ProgressSink sink) override;
    void finish(document::Model& model) override;
    void finish(document::Model& model, std::vector<TaskNotice>& out) override;
    void notifications(std::vector<TaskNotice>& out) override;

private:
    std::vector<std::unique_ptr<Task>> children_;
    base::TranslateKey translate_;
    std::size_t current_ = 0;
};

}  // namespace tv::document
