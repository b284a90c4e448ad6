#include "document/task_queue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "document/model.h"
#include "task_test_support.h"

namespace tv::document {
namespace {

using namespace std::chrono_literals;

// One step that waits for its gate (or, when it heeds it, the cancel
// flag); applied, it adds an object of its name. A name "throw" throws.
class GateTask final : public Task {
public:
    GateTask(std::string name, std::shared_ptr<std::atomic<bool>> gate, bool heeds_cancel = true)
        : name_(std::move(name)), gate_(std::move(gate)), heeds_cancel_(heeds_cancel) {}
    bool step(const std::atomic<bool>& cancel) override {
        while (!gate_->load()) {
            if (heeds_cancel_ && cancel.load()) return false;
            std::this_thread::sleep_for(1ms);
        }
        if (name_ == "throw") throw std::runtime_error("boom");
        return false;
    }
    TaskProgress progress() const override { return {name_, "", 0.0f}; }
    void finish(Model& model) override {
        model.objects.emplace_back();
        model.objects.back().name = name_;
    }

private:
    std::string name_;
    std::shared_ptr<std::atomic<bool>> gate_;
    bool heeds_cancel_;
};

std::shared_ptr<std::atomic<bool>> gate(bool open) { return std::make_shared<std::atomic<bool>>(open); }

void collect_until_idle(TaskQueue& queue, Model& model, base::Notifications& notifications) {
    for (int i = 0; i < 5000 && queue.busy(); ++i) {
        queue.collect(model, notifications);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(queue.busy());
}

// The failure's text is the one every runner shows: the shell's translated
// text once it is set, English before.
TEST(TaskQueue, TasksRunInTheirOrderAndAFailureNeitherStopsTheNextNorIsApplied) {
    for (const bool translated : {false, true}) {
        SCOPED_TRACE(translated);
        const ScopedFailureText text(translated);
        TaskQueue queue;
        Model model;
        base::Notifications notifications;
        auto first = gate(false);
        queue.submit(std::make_unique<GateTask>("first", first));
        queue.submit(std::make_unique<GateTask>("throw", gate(true)));
        queue.submit(std::make_unique<GateTask>("third", gate(true)));
        // The first one runs; the later ones wait instead of cancelling it.
        EXPECT_EQ(queue.current_progress()->title, "first");
        for (int i = 0; i < 20; ++i) EXPECT_EQ(queue.collect(model, notifications), 0u);
        first->store(true);
        collect_until_idle(queue, model, notifications);
        ASSERT_EQ(model.objects.size(), 2u);
        EXPECT_EQ(model.objects[0].name, "first");
        EXPECT_EQ(model.objects[1].name, "third");
        const auto shown = notifications.snapshot();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, translated ? "throw | boom" : "throw failed: boom");
        EXPECT_EQ(shown[0].kind, base::NotificationKind::Failure);
        EXPECT_FALSE(queue.current_progress());
    }
}

TEST(TaskQueue, CancelReturnsWhileAStepRunsOnAndNothingIsApplied) {
    Model model;
    base::Notifications notifications;
    auto held = gate(false);
    {
        TaskQueue queue;
        // A step that does not heed the cancel flag.
        queue.submit(std::make_unique<GateTask>("held", held, false));
        queue.submit(std::make_unique<GateTask>("waiting", gate(true)));
        std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(queue.cancel_all());
        EXPECT_FALSE(queue.busy());
        EXPECT_FALSE(queue.current_progress());
        // A later task runs although the cancelled step has not ended.
        queue.submit(std::make_unique<GateTask>("later", gate(true)));
        collect_until_idle(queue, model, notifications);
        held->store(true);
        std::this_thread::sleep_for(5ms);
        for (int i = 0; i < 5; ++i) queue.collect(model, notifications);
    }
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(model.objects[0].name, "later");
    EXPECT_TRUE(notifications.snapshot().empty());
}

// A cancelled step that runs on says in the log when it has ended: from
// then on nothing of it can be applied.
TEST(TaskQueue, ACancelledStepLogsItsEnd) {
    Model model;
    base::Notifications notifications;
    auto held = gate(false);
    TaskQueue queue;
    queue.submit(std::make_unique<GateTask>("held", held, false));
    std::this_thread::sleep_for(5ms);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(queue.cancel_all());
    for (int i = 0; i < 5; ++i) queue.collect(model, notifications);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "logged while its step still runs";
    held->store(true);
    testing::internal::CaptureStdout();
    std::string log;
    for (int i = 0; i < 5000 && log.empty(); ++i) {
        queue.collect(model, notifications);
        std::this_thread::sleep_for(1ms);
        log = testing::internal::GetCapturedStdout();
        if (log.empty()) testing::internal::CaptureStdout();
    }
    EXPECT_EQ(log, "[Task] Ended after its cancel: held\n");
    EXPECT_TRUE(model.objects.empty());
}

// One step that reports half its work through the sink, then waits for its
// gate.
class ReportingTask final : public Task {
public:
    explicit ReportingTask(std::shared_ptr<std::atomic<bool>> gate) : gate_(std::move(gate)) {}
    bool step(const std::atomic<bool>& cancel) override {
        if (sink_) sink_({"Reporting", "Half", 0.5f});
        while (!gate_->load() && !cancel.load()) std::this_thread::sleep_for(1ms);
        return false;
    }
    TaskProgress progress() const override { return {"Reporting", "Start", 0.0f}; }
    void set_progress_sink(ProgressSink sink) override { sink_ = std::move(sink); }
    void finish(Model&) override {}

private:
    std::shared_ptr<std::atomic<bool>> gate_;
    ProgressSink sink_;
};

TEST(TaskQueue, ProgressReportedInsideAStepShowsBeforeTheStepReturns) {
    TaskQueue queue;
    Model model;
    base::Notifications notifications;
    auto held = gate(false);
    queue.submit(std::make_unique<ReportingTask>(held));
    std::optional<TaskProgress> shown;
    for (int i = 0; i < 5000; ++i) {
        shown = queue.current_progress();
        if (shown && shown->fraction > 0.0f) break;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, (TaskProgress{"Reporting", "Half", 0.5f}));
    EXPECT_TRUE(queue.busy());
    held->store(true);
    collect_until_idle(queue, model, notifications);
}

}  // namespace
}  // namespace tv::document
