/*
 * Takes mesh files through both stages of an import, using a whole application state and small OBJ
 * files. start_import_read has a file read in the background and queued for the dialog, and
 * start_import_build turns the front entry of that queue into an object with one history step. The
 * tests call update repeatedly until the import tasks are idle, which is how finished work reaches
 * the queue and the model. A held document task shows that imports and other tasks leave each
 * other alone.
 */
#include "appstate/import_outcomes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appstate/app_state.h"
#include "document/task_service.h"
#include "support/temp_folder.h"

namespace tv::appstate {
namespace {

using namespace std::chrono_literals;
using test_support::TempFolder;

// A running document task (a bake stands in) that holds its one step until
// the test opens its gate, and adds an object named "baked" when applied.
class HeldTask final : public document::Task {
public:
    // Shared by the test and the task, so the test can still read the flags when the task is gone.
    // The flags are atomic because both sides may use them from different threads.
    struct Gate {
        std::atomic<bool> open{false};
        std::atomic<bool> cancelled{false};
    };
    explicit HeldTask(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    // Both ways out return false, as there is no further step, so only the cancelled flag tells a
    // cancelled task from a completed one. The short sleep keeps the wait from using a full core.
    bool step(const std::atomic<bool>& cancel) override {
        while (!gate_->open.load()) {
            if (cancel.load()) {
                gate_->cancelled = true;
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    document::TaskProgress progress() const override { return {"Bake", "", 0.0f}; }
    void finish(document::Model& model) override {
        model.objects.emplace_back();
        model.objects.back().name = "baked";
    }

private:
    std::shared_ptr<Gate> gate_;
};

class ImportOutcomesTest : public ::testing::Test {
protected:
    // Lets the state work with the fixture's task service, so a test can start a task there
    // directly and have update apply its result.
    ImportOutcomesTest() { state->tasks = &tasks; }

    // The smallest mesh that can be built: three vertices and one face. The name is used both for
    // the object inside and for the file, so "first" is queued as "first.obj" and becomes the
    // object "first".
    std::filesystem::path write_triangle(const std::string& name) {
        const std::string obj = "o " + name + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        const auto path = folder / (name + ".obj");
        test_support::write_file(path, std::vector<std::uint8_t>(obj.begin(), obj.end()));
        return path;
    }
    // Runs frame updates until the import queue is idle.
    void finish_imports() {
        // The limit turns an import that never ends into a failed assertion instead of a hanging
        // test. With 1 ms of sleep per round it allows at least five seconds.
        for (int i = 0; i < 5000 && state->import_tasks.busy(); ++i) {
            state->update(0ns);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(state->import_tasks.busy());
    }
    std::size_t queued() { return (*state->pending_imports->read())->size(); }

    TempFolder folder;
    std::unique_ptr<AppState> state = AppState::create({});
    document::TaskService tasks;
};

TEST_F(ImportOutcomesTest, ReadingQueuesForTheDialogAndTheBuildIsOneImportStep) {
    const auto objects_before = state->model.objects.size();
    start_import_read(*state, write_triangle("first"), std::nullopt);
    start_import_read(*state, write_triangle("second"), std::nullopt);
    // Nothing is read on the calling thread.
    EXPECT_EQ(queued(), 0u);
    finish_imports();
    // The second read waited for the first instead of cancelling it.
    ASSERT_EQ(queued(), 2u);
    EXPECT_EQ((*state->pending_imports->read())->front().name, "first.obj");

    ASSERT_TRUE(start_import_build(*state));
    // A second confirmation waits while the first builds.
    EXPECT_FALSE(start_import_build(*state));
    // Starting the build leaves the model alone. The object arrives during the updates that
    // follow.
    EXPECT_EQ(state->model.objects.size(), objects_before);
    finish_imports();
    ASSERT_EQ(state->model.objects.size(), objects_before + 1);
    EXPECT_EQ(state->model.objects.back().name, "first");
    EXPECT_TRUE(state->model.objects.back().target.has_value());
    EXPECT_EQ(state->history.undo_steps().back()->description(), "Import Mesh");
    // The build took the first of the two entries, so "second" is now at the front.
    EXPECT_EQ(queued(), 1u);

    // A confirmation does not wait for a file still being read.
    start_import_read(*state, write_triangle("third"), std::nullopt);
    EXPECT_TRUE(start_import_build(*state));
    finish_imports();
    EXPECT_EQ(state->model.objects.back().name, "second");
    // Building "second" removed one entry and the finished read of "third" added one, so the count
    // is 1 again.
    EXPECT_EQ(queued(), 1u);
}

TEST_F(ImportOutcomesTest, AFileThatCannotBeReadIsNotifiedAndQueuesNothing) {
    // The path points to a file that was never written. The notice is expected to give only its
    // file name, not the temporary folder.
    start_import_read(*state, folder / "missing.obj", std::nullopt);
    finish_imports();
    EXPECT_EQ(queued(), 0u);
    const auto shown = state->notifications.snapshot();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().text.find("Could not import 'missing.obj'"), std::string::npos) << shown.back().text;
}

TEST_F(ImportOutcomesTest, ACancelledImportLeavesTheDocumentAndTheQueueAsTheyWere) {
    const auto objects_before = state->model.objects.size();
    const auto steps_before = state->history.undo_steps().size();
    // Cancelled while reading: no dialog comes up.
    start_import_read(*state, write_triangle("read"), std::nullopt);
    // Returns true because there was something to cancel. The last check of this test expects
    // false once nothing is left.
    EXPECT_TRUE(state->import_tasks.cancel_all());
    finish_imports();
    EXPECT_EQ(queued(), 0u);

    // Cancelled while building, however far the build got: no object.
    start_import_read(*state, write_triangle("built"), std::nullopt);
    finish_imports();
    ASSERT_TRUE(start_import_build(*state));
    // Gives the build time to get some way or even to finish. In either case its result has not
    // been applied, since no update has run since it began.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(state->import_tasks.cancel_all());
    // Several updates give a late result every chance to be applied, which would show as an
    // additional object or step below.
    for (int i = 0; i < 20; ++i) state->update(0ns);
    EXPECT_FALSE(state->import_tasks.busy());
    EXPECT_EQ(state->model.objects.size(), objects_before);
    EXPECT_EQ(state->history.undo_steps().size(), steps_before);
    // The entry was taken when the build was confirmed, and cancelling does not put it back.
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(state->import_tasks.cancel_all());
}

TEST_F(ImportOutcomesTest, AnImportNeitherCancelsNorWaitsForARunningTask) {
    auto gate = std::make_shared<HeldTask::Gate>();
    // The gate is closed, so this task is still running during the whole import. An import that
    // waited for it would run into the limit in finish_imports.
    tasks.run_task(std::make_unique<HeldTask>(gate));
    start_import_read(*state, write_triangle("scan"), std::nullopt);
    finish_imports();
    ASSERT_TRUE(start_import_build(*state));
    finish_imports();
    EXPECT_EQ(state->model.objects.back().name, "scan");
    // The bake still runs, and cancelling the import leaves it running.
    state->import_tasks.cancel_all();
    EXPECT_TRUE(tasks.current_progress().has_value());
    // The flag is set only when the held step sees a cancel request, so it would reveal a cancel
    // that progress alone might not show yet.
    EXPECT_FALSE(gate->cancelled.load());

    // Now the step can return and a later update applies the task. Its object is added after
    // "scan", so the last object is "baked".
    gate->open = true;
    for (int i = 0; i < 5000 && tasks.current_progress(); ++i) {
        state->update(0ns);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(gate->cancelled.load());
    EXPECT_EQ(state->model.objects.back().name, "baked");
}

}  // namespace
}  // namespace tv::appstate
