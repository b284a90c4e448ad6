#include "document/task_service.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "base/assert.h"
#include "base/log.h"

namespace tv::document {

using namespace base;

TaskService::~TaskService() {
    // Even a poisoned service must not leave a running worker behind.
    auto state = state_.lock_ignoring_poison();
    cancel_current(*state, FinishedResults::Drop);
}

TaskService& TaskService::instance() {
    static TaskService service;
    return service;
}

void TaskService::run_task(std::unique_ptr<Task> task) {
    auto state = state_.lock();
    if (!state) {
        log_error("Failed to acquire task service lock to run a new task.");
        return;
    }
    State& s = **state;
    cancel_current(s, FinishedResults::Keep);

    s.cancel = std::make_shared<std::atomic<bool>>(false);
    TaskProgress initial = task->progress();
    s.progress = initial;
    auto [sender, receiver] = make_channel<Message>();
    s.receiver.emplace(std::move(receiver));
    try {
        s.worker = std::thread(worker_loop, std::move(sender), std::move(initial), s.cancel, std::move(task));
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

bool TaskService::try_cancel_current() {
    auto state = state_.try_lock();
    if (!state) return false;
    cancel_current(**state, FinishedResults::Drop);
    return true;
}

void TaskService::cancel_current(State& state, FinishedResults results) {
    state.cancel->store(true);
    if (state.worker.joinable()) state.worker.join();
    if (results == FinishedResults::Keep) {
        // The worker may have finished its last step before it saw the
        // cancel flag; that result is complete and must not be thrown away.
        for (Message& message : take_messages(state)) {
            if (auto* finished = std::get_if<std::unique_ptr<Task>>(&message)) {
                state.finished.push_back(std::move(*finished));
            } else if (auto* failure = std::get_if<Failure>(&message)) {
                state.failures.push_back(std::move(*failure));
            }
        }
    } else {
        state.finished.clear();
    }
    state.receiver.reset();
    state.progress.reset();
}

std::vector<TaskService::Message> TaskService::take_messages(State& state) {
    if (!state.receiver) return {};
    return state.receiver->drain();
}

void TaskService::worker_loop(Sender<Message> sender, TaskProgress initial, std::shared_ptr<std::atomic<bool>> cancel,
                              std::unique_ptr<Task> task) {
    // Kept apart from the task: a task that threw is not asked again.
    std::string title = initial.title;
    sender.send(std::move(initial));
    try {
        while (!cancel->load()) {
            if (task->step(*cancel)) {
                TaskProgress progress = task->progress();
                title = progress.title;
                if (!sender.send(std::move(progress))) return;
                continue;
            }
            if (cancel->load()) return;
            sender.send(std::move(task));
            return;
        }
    } catch (const std::exception& error) {
        // A failing task ends its own thread; the service carries on and
        // the user is told at the next collect.
        log_error("Background task failed: {}", error.what());
        sender.send(Failure{std::move(title), error.what()});
    }
}

void TaskService::set_failure_text(FailureText text) {
    auto state = state_.lock();
    if (state) (*state)->failure_text = std::move(text);
}

std::size_t TaskService::collect(document::Model& model, Notifications& notifications) {
    std::vector<TaskNotice> notices;
    std::size_t ended = 0;
    {
        auto state = state_.lock();
        if (!state) return 0;
        State& s = **state;
        for (Message& message : take_messages(s)) {
            if (auto* progress = std::get_if<TaskProgress>(&message)) {
                s.progress = std::move(*progress);
            } else if (auto* failure = std::get_if<Failure>(&message)) {
                s.failures.push_back(std::move(*failure));
                s.progress.reset();
            } else {
                s.finished.push_back(std::move(std::get<std::unique_ptr<Task>>(message)));
                s.progress.reset();
            }
        }
        std::vector<std::unique_ptr<Task>> finished = std::move(s.finished);
        s.finished.clear();
        ended = finished.size() + s.failures.size();
        for (auto& task : finished) {
            task->notifications(s.notices);
            task->finish(model, s.notices);
            task.reset();
        }
        notices = std::move(s.notices);
        s.notices.clear();
        for (const Failure& failure : s.failures) {
            std::string text = s.failure_text ? s.failure_text(failure.title, failure.reason)
                                              : fmt::format("{} failed: {}", failure.title, failure.reason);
            notices.emplace_back(std::move(text), static_cast<std::uint8_t>(NotificationKind::Failure) - 1);
        }
        s.failures.clear();
    }
    for (auto& [text, kind] : notices) {
        // Tasks speak in kinds 0 and 1 (info, warning); anything above is
        // shown as the most severe kind rather than as an invalid one.
        const int shown = std::min<int>(kind + 1, static_cast<int>(NotificationKind::Failure));
        notifications.add(Notification{.text = std::move(text), .kind = static_cast<NotificationKind>(shown)});
    }
    return ended;
}

std::optional<TaskProgress> TaskService::current_progress() {
    auto state = state_.lock();
    if (!state) return std::nullopt;
    return (*state)->progress;
}

}  // namespace tv::document
