#pragma once

// End-to-end harness of the document actions: the real application state
// without a window. A test posts a message through the dispatcher, runs a
// frame, and checks the document, the undo list and the user's
// notifications; `saved_bytes` is the document as a save would write it, so
// undo and redo can be checked byte for byte.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "actions/dispatcher.h"
#include "appstate/app_state.h"
#include "codec/sink.h"
#include "codec/writer.h"
#include "document/files/records_codec.h"
#include "document/task_service.h"

namespace tv::actions::test {

class ActionFixture : public ::testing::Test {
protected:
    ActionFixture() { state->tasks = &tasks; }

    // Sends `message` through the dispatcher; answers what it wrote to
    // standard error (a message without a handler logs "No handler").
    std::string send(const DocumentMessage& message) {
        ::testing::internal::CaptureStderr();
        handle_document_message(*state, message, &context);
        return ::testing::internal::GetCapturedStderr();
    }

    // One frame of the application's update (16 ms).
    bool run_frame() { return state->update(std::chrono::milliseconds(16)); }

    // Waits for a running background task and applies it; false when none
    // ends within ten seconds.
    bool collect_task() {
        for (int i = 0; i < 2000; ++i) {
            if (tasks.collect(state->model, state->notifications) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The document as its file would hold it (named fields, uncompressed).
    std::vector<std::uint8_t> saved_bytes() const {
        codec::VectorSink sink;
        codec::Writer writer(sink, {.named_fields = true});
        EXPECT_TRUE(document::records::write_document_record(writer, state->model).has_value());
        EXPECT_TRUE(writer.finish().has_value());
        return sink.take();
    }

    bool undo() { return state->history.undo(state->model).has_value(); }
    bool redo() { return state->history.redo(state->model).has_value(); }

    std::size_t undo_count() const { return state->history.undo_steps().size(); }
    std::string last_step() const {
        const auto& steps = state->history.undo_steps();
        return steps.empty() ? std::string() : steps.back()->description();
    }

    // The texts of the notifications shown now, oldest first.
    std::vector<std::string> notices() const {
        std::vector<std::string> texts;
        for (const auto& n : state->notifications.snapshot()) texts.push_back(n.text);
        return texts;
    }

    // Sends `message`, expects one new undo step named `step`, then checks
    // that undo gives back the saved bytes from before and redo the ones
    // from after.
    void expect_undoable(const DocumentMessage& message, const std::string& step) {
        const auto before = saved_bytes();
        const std::size_t steps = undo_count();
        const std::string log = send(message);
        EXPECT_EQ(log.find("No handler"), std::string::npos) << log;
        ASSERT_EQ(undo_count(), steps + 1) << step;
        EXPECT_EQ(last_step(), step);
        const auto after = saved_bytes();
        EXPECT_NE(after, before) << step << " changed nothing that is saved";
        ASSERT_TRUE(undo());
        EXPECT_EQ(saved_bytes(), before) << step << ": undo";
        ASSERT_TRUE(redo());
        EXPECT_EQ(saved_bytes(), after) << step << ": redo";
    }

    std::unique_ptr<appstate::AppState> state = appstate::AppState::create({});
    document::TaskService tasks;
    TaskContext context{tasks};
};

}  // namespace tv::actions::test
