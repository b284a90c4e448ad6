/*
 * Checks that a CancelTask message, passed straight to the document-side handler, stops a running
 * task, drops its result and ends one particular tool override. The outcome is read from the
 * fixture's task runner, the tool selection and the model.
 */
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
    // Without a cancel this loop never ends, so the first test cannot pass by the task finishing
    // on its own. The flag is read about once a millisecond, so the task stops soon after it is
    // set.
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
    // Nothing collected means finish() was not run on the model, which the empty object list below
    // confirms.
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

// Cancel also ends a UV Distribute tool override; any other override stays.
TEST_F(TaskCancelTest, CancelEndsTheUvDistributeOverrideOnly) {
    const struct {
        document::Stage stage;
        std::uint8_t tool;
        bool ends;
    } rows[] = {{document::Stage::Pack, 6, true},
                {document::Stage::Pack, 7, false},
                {document::Stage::Unwrap, 6, false}};
    // Stage and tool must both match: the second row differs from the first in the tool alone, the
    // third in the stage alone.
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.tool));
        auto& selection = state->tool_selection;
        selection.override_stage = static_cast<std::uint8_t>(row.stage);
        selection.override_tool = row.tool;
        ASSERT_TRUE(handle_document_side_message(*state, CancelTask{}, &context));
        EXPECT_EQ(selection.override_stage == tools::kNoOverride, row.ends);
    }
}

}  // namespace task_cancel_test
}  // namespace tv::actions
