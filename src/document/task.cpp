#include "document/task.h"

namespace tv::document {

bool TaskGroup::step(const std::atomic<bool>& cancel) {
    if (current_ >= children_.size()) return false;
    if (children_[current_]->step(cancel)) return true;
    // The next child starts with the next call, so its progress is reported
    // before its first step.
    ++current_;
    return current_ < children_.size();
}

void TaskGroup::set_progress_sink(ProgressSink sink) {
    for (auto& child : children_) child->set_progress_sink(sink);
}

TaskProgress TaskGroup::progress() const {
    if (current_ >= children_.size()) return {"Task Group", "Completed", 1.0f};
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
