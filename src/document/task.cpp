/*
 * Runs a list of child tasks in sequence behind the one Task interface, and holds the process-wide
 * wording of failure messages. step() drives the child at current_ until it has no more work, then
 * moves the index on; progress() reads the same index, while the finish and notification calls
 * ignore it and visit each child in list order. The failure text sits behind a mutex, so it may be
 * set and read on different threads.
 */
#include "document/task.h"

#include <mutex>

#include <fmt/format.h>

namespace tv::document {

namespace {

struct FailureTextRecord {
    std::mutex mutex;
    TaskFailureText text;
};

FailureTextRecord& failure_text_record() {
    static FailureTextRecord record;
    return record;
}

}  // namespace

void set_task_failure_text(TaskFailureText text) {
    FailureTextRecord& record = failure_text_record();
    std::lock_guard lock(record.mutex);
    record.text = std::move(text);
}

std::string task_failure_text(std::string_view title, std::string_view reason) {
    FailureTextRecord& record = failure_text_record();
    std::lock_guard lock(record.mutex);
    // An empty function counts as unset and gives the English text. The callback runs with the
    // mutex held, so it must not set or ask for the failure text itself.
    if (record.text) return record.text(title, reason);
    return fmt::format("{} failed: {}", title, reason);
}

bool TaskGroup::step(const std::atomic<bool>& cancel) {
    if (current_ >= children_.size()) return false;
    if (children_[current_]->step(cancel)) return true;
    // The next child starts with the next call, so its progress is reported
    // before its first step.
    ++current_;
    // With two children, the call that ends the first answers true with current_ at 1; the call
    // that ends the second answers false.
    return current_ < children_.size();
}

void TaskGroup::set_progress_sink(ProgressSink sink) {
    for (auto& child : children_) child->set_progress_sink(sink);
}

TaskProgress TaskGroup::progress() const {
    if (current_ >= children_.size()) {
        constexpr base::TranslatableText kTitle{"tasks.group.title", "Task Group"};
        constexpr base::TranslatableText kCompleted{"tasks.group.completed", "Completed"};
        return {base::translated_or_english(translate_, kTitle), base::translated_or_english(translate_, kCompleted),
                1.0f};
    }
    return children_[current_]->progress();
}

void TaskGroup::finish(document::Model& model) {
    for (auto& child : children_) child->finish(model);
}

void TaskGroup::finish(document::Model& model, std::vector<TaskNotice>& out) {
    for (auto& child : children_) child->finish(model, out);
}

void TaskGroup::notifications(std::vector<TaskNotice>& out) {
    for (auto& child : children_) child->notifications(out);
}

}  // namespace tv::document
