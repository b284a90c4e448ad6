#include "document/task_service.h"

#include <optional>
#include <string>

#include "base/log.h"
#include "document/internal/task_run.h"

namespace tv::document {

using namespace base;

TaskService::TaskService() = default;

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
    log_cancel(s);
    cancel_current(s, FinishedResults::Keep);
    log_info("[Task] Started: {}", task->progress().title);
    s.running = std::make_unique<TaskRun>(std::move(task));
}

bool TaskService::try_cancel_current() {
    auto state = state_.try_lock();
    if (!state) return false;
    log_cancel(**state);
    cancel_current(**state, FinishedResults::Drop);
    return true;
}

void TaskService::log_cancel(const State& state) {
    if (!state.running) return;
    // A run that ended before it was replaced keeps its result.
    log_info("[Task] {}: {}", state.running->ended() ? "Ended" : "Cancelled", state.running->progress().title);
}

void TaskService::cancel_current(State& state, FinishedResults results) {
    if (state.running) {
        state.running->cancel();
        state.running->join();
        // The worker may have finished its last step before it saw the
        // cancel flag; that result is complete and must not be thrown away.
        if (results == FinishedResults::Keep) take_result(state);
        state.running.reset();
    }
    if (results == FinishedResults::Drop) state.finished.clear();
}

void TaskService::take_result(State& state) {
    TaskRun::Result result = state.running->take();
    if (result.finished) state.finished.push_back(std::move(result.finished));
    if (result.failure) state.failures.push_back(std::move(*result.failure));
}

std::size_t TaskService::collect(document::Model& model, Notifications& notifications) {
    // Results are applied under the service lock: a finish that throws
    // poisons the service, which then refuses new tasks.
    auto state = state_.lock();
    if (!state) return 0;
    State& s = **state;
    std::optional<std::string> ended_title;
    if (s.running && s.running->ended()) {
        s.running->join();
        ended_title = s.running->progress().title;
        take_result(s);
        s.running.reset();
    }
    std::vector<std::unique_ptr<Task>> finished = std::move(s.finished);
    s.finished.clear();
    std::vector<TaskFailure> failures = std::move(s.failures);
    s.failures.clear();
    const std::size_t ended = finished.size() + failures.size();
    deliver_task_results(std::move(finished), failures, model, notifications);
    // Once its result is in the model and its notices are listed.
    if (ended_title) log_info("[Task] Ended: {}", *ended_title);
    return ended;
}

std::optional<TaskProgress> TaskService::current_progress() {
    auto state = state_.lock();
    if (!state) return std::nullopt;
    const State& s = **state;
    if (!s.running) return std::nullopt;
    return s.running->progress();
}

}  // namespace tv::document
