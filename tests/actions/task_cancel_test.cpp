#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "action_fixture.h"
#include "actions/app_hooks.h"
#include "actions/task_cancel.h"

namespace tv::actions {
namespace task_cancel_test {

// Runs until it is cancelled; a finish would add an object.
class UntilCancelled final : public document::Task {
public:
    bool step(const std::atomic<bool>& cancel) override {
        while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    document::TaskProgress progress() const override { return {"Bake", "Baking", 0.5f}; }
    void finish(document::Model& model) override { model.objects.emplace_back(); }
    void notifications(std::vector<document::TaskNotice>&) override {}
};

using TaskCancelTest = test::ActionFixture;

TEST_F(TaskCancelTest, CancelStopsTheRunningTaskAndDropsItsResult) {
    tasks.run_task(std::make_unique<UntilCancelled>());
    ASSERT_TRUE(tasks.current_progress().has_value());
    ASSERT_TRUE(handle_document_side_message(*state, CancelTask{}, &context));
    EXPECT_FALSE(tasks.current_progress().has_value());
    EXPECT_EQ(tasks.collect(state->model, state->notifications), 0u);
    EXPECT_TRUE(state->model.objects.empty());
}

TEST_F(TaskCancelTest, CancelWithoutATaskChangesNothing) {
    const auto selection = state->tool_selection.chosen;
    ASSERT_TRUE(handle_document_side_message(*state, CancelTask{}, &context));
    EXPECT_FALSE(tasks.current_progress().has_value());
    EXPECT_EQ(state->tool_selection.chosen, selection);
    EXPECT_TRUE(notices().empty());
}

}  // namespace task_cancel_test
}  // namespace tv::actions
