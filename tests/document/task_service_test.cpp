/*
 * Drives a TaskService from the test's thread while a worker steps the tasks, and checks progress,
 * applied results, notices, log text and cancellation; the TaskGroup tests step a group directly,
 * with no worker. A task given to run_task is stepped on the worker, but its finish runs inside a
 * later collect, on the thread that calls collect. The tests therefore poll collect in bounded
 * loops with 1 ms sleeps. ProbeTask is the usual subject, and the log it shares with the test
 * tells how far it got, even after the task is destroyed.
 */
#include "document/task_service.h"

#include <chrono>
#include <future>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "document/model.h"
#include "support/catalog_translate.h"
#include "task_test_support.h"

namespace tv::document {
namespace {

using namespace base;
using namespace std::chrono_literals;

// The tasks that finished on `model`, in order: each one adds an object of
// its name.
std::vector<std::string> applied(const Model& model) {
    std::vector<std::string> names;
    for (const Object& object : model.objects) names.push_back(object.name);
    return names;
}

// A task of `steps` steps that records what happens to it. With `gated`, each
// step waits until the test releases it, so the test decides how far it runs.
class ProbeTask : public Task {
public:
    // Written on the worker and read by the test, hence the atomics. It is held by shared_ptr so
    // that it outlives the task, whose destructor still writes to it.
    struct Log {
        std::atomic<int> steps_done{0};
        std::atomic<bool> destroyed{false};
        std::atomic<bool> saw_cancel{false};
        std::atomic<bool> entered_step{false};
        // One permit lets one gated step through. The permits stay below the bound of 1000: no
        // test releases more than 3.
        std::counting_semaphore<1000> gate{0};
    };

    ProbeTask(std::string name, int steps, std::shared_ptr<Log> log, bool gated = false)
        : name_(std::move(name)), steps_(steps), log_(std::move(log)), gated_(gated) {}
    ~ProbeTask() override { log_->destroyed = true; }

    // Returns whether steps remain: with 3 steps the calls give true, true, false. A step that is
    // cancelled at its gate returns false without being counted, so steps_done holds completed
    // steps only.
    bool step(const std::atomic<bool>& cancel) override {
        log_->entered_step = true;
        if (gated_) {
            // The wait is cut into 1 ms slices so that the cancel flag is looked at between them;
            // a plain acquire would block for good when no permit comes. An ungated step never
            // reads the flag, so saw_cancel stays false for it.
            while (!log_->gate.try_acquire_for(1ms)) {
                if (cancel.load()) {
                    log_->saw_cancel = true;
                    return false;
                }
            }
        }
        ++done_;
        ++log_->steps_done;
        return done_ < steps_;
    }
    // After 3 of 10 steps this gives "3/10" and 0.3; zero steps give 0 instead of a division by
    // zero.
    TaskProgress progress() const override {
        return {name_, std::to_string(done_) + "/" + std::to_string(steps_),
                steps_ == 0 ? 0.0f : static_cast<float>(done_) / static_cast<float>(steps_)};
    }
    void finish(Model& model) override { model.objects.emplace_back().name = name_; }
    void notifications(std::vector<TaskNotice>& out) override { out.emplace_back(name_ + " done", 0); }

private:
    std::string name_;
    int steps_;
    int done_ = 0;
    std::shared_ptr<Log> log_;
    bool gated_;
};

// Collects until `model` holds `count` applied tasks (the worker runs on its
// own schedule).
void collect_until_applied(TaskService& service, Model& model, Notifications& notifications, std::size_t count) {
    // Gives up after 5000 rounds, at least five seconds, without failing by itself; the caller's
    // next check on the model reports the shortfall. `count` is the total on the model, not the
    // number of newly applied tasks.
    for (int i = 0; i < 5000 && applied(model).size() < count; ++i) {
        service.collect(model, notifications);
        std::this_thread::sleep_for(1ms);
    }
}

TEST(TaskService, SingleStepTaskFinishesOnTheCollectingThread) {
    TaskService service;
    auto log = std::make_shared<ProbeTask::Log>();
    service.run_task(std::make_unique<ProbeTask>("Bake", 1, log));
    // Must hold even if the worker has already run the step: the starting progress stands until a
    // collect takes in what the worker sent.
    EXPECT_EQ(service.current_progress(), (TaskProgress{"Bake", "0/1", 0.0f}));
    Model model;
    Notifications notifications;
    collect_until_applied(service, model, notifications, 1);
    EXPECT_EQ(applied(model), (std::vector<std::string>{"Bake"}));
    EXPECT_FALSE(service.current_progress().has_value());
    // The task is gone once the collect that applied it has returned; only the log is left to ask.
    EXPECT_TRUE(log->destroyed);
    const auto listed = notifications.snapshot();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text, "Bake done");
    EXPECT_EQ(listed[0].kind, NotificationKind::Warning);  // kind byte 0 + 1
}

// The log tells each task's start and end by its title, whichever way it
// ended: what a watcher of the log waits on while the task's form shows.
TEST(TaskService, EachTaskLogsItsStartAndItsEnd) {
    TaskService service;
    Model model;
    Notifications notifications;
    testing::internal::CaptureStdout();
    service.run_task(std::make_unique<ProbeTask>("Unwrap", 1, std::make_shared<ProbeTask::Log>()));
    collect_until_applied(service, model, notifications, 1);
    auto replaced = std::make_shared<ProbeTask::Log>();
    // Gated and given no permit, this task cannot complete a step, so a cancel is the only way it
    // can end.
    service.run_task(std::make_unique<ProbeTask>("Bake", 5, replaced, /*gated=*/true));
    while (!replaced->entered_step) std::this_thread::yield();
    service.run_task(std::make_unique<ProbeTask>("Pack", 5, std::make_shared<ProbeTask::Log>(), /*gated=*/true));
    // No wait for Pack's first step is needed: its gate is shut too, so the cancel finds it
    // unfinished whether or not the worker has entered the step.
    EXPECT_TRUE(service.try_cancel_current());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "[Task] Started: Unwrap\nAdding notification: Unwrap done\n[Task] Ended: Unwrap\n"
              "[Task] Started: Bake\n[Task] Cancelled: Bake\n"
              "[Task] Started: Pack\n[Task] Cancelled: Pack\n");
}

TEST(TaskService, NewTaskCancelsTheRunningOne) {
    TaskService service;
    auto first = std::make_shared<ProbeTask::Log>();
    auto second = std::make_shared<ProbeTask::Log>();
    service.run_task(std::make_unique<ProbeTask>("First", 100, first, /*gated=*/true));
    // Two permits for 100 steps: the third step blocks at the gate, so the first task is surely
    // midway when the second arrives.
    first->gate.release(2);
    while (first->steps_done < 2) std::this_thread::yield();
    service.run_task(std::make_unique<ProbeTask>("Second", 3, second));
    // The first worker has ended (its task dropped on its thread) before the
    // second started.
    EXPECT_TRUE(first->destroyed);
    Model model;
    Notifications notifications;
    collect_until_applied(service, model, notifications, 1);
    EXPECT_EQ(applied(model), (std::vector<std::string>{"Second"}));
}

TEST(TaskService, FinishedButUncollectedResultSurvivesTheNextTask) {
    TaskService service;
    auto first = std::make_shared<ProbeTask::Log>();
    service.run_task(std::make_unique<ProbeTask>("First", 1, first));
    // Wait until the worker has sent the finished task and ended, without
    // collecting it.
    while (first->steps_done < 1) std::this_thread::yield();
    // steps_done rises inside the step, before the worker has handed the task over. The pause
    // leaves time for that; a task still in the worker's hands would be cancelled by the next
    // run_task instead of kept.
    std::this_thread::sleep_for(20ms);
    auto second = std::make_shared<ProbeTask::Log>();
    service.run_task(std::make_unique<ProbeTask>("Second", 1, second));
    Model model;
    Notifications notifications;
    // Waits for both results, since a single collect may find only the first.
    collect_until_applied(service, model, notifications, 2);
    EXPECT_EQ(applied(model), (std::vector<std::string>{"First", "Second"}));
}

TEST(TaskService, ExplicitCancelDropsTheTaskAndItsProgress) {
    TaskService service;
    auto log = std::make_shared<ProbeTask::Log>();
    service.run_task(std::make_unique<ProbeTask>("Unwrap", 10, log, /*gated=*/true));
    while (!log->entered_step) std::this_thread::yield();
    // The task is inside a step with a shut gate, so it can leave only by seeing the flag. The two
    // log checks that follow do not poll: the cancel has to return after the worker dropped the
    // task.
    EXPECT_TRUE(service.try_cancel_current());
    EXPECT_TRUE(log->saw_cancel);
    EXPECT_TRUE(log->destroyed);
    EXPECT_FALSE(service.current_progress().has_value());
    Model model;
    Notifications notifications;
    // A collect after the cancel must find nothing left over to apply.
    service.collect(model, notifications);
    EXPECT_TRUE(applied(model).empty());
}

TEST(TaskService, OnlyTheLastProgressOfAFrameRemains) {
    TaskService service;
    auto log = std::make_shared<ProbeTask::Log>();
    service.run_task(std::make_unique<ProbeTask>("Pack", 10, log, /*gated=*/true));
    // Three permits hold the task in its fourth step, so the progress settles at "3/10" and cannot
    // run past the value waited for.
    log->gate.release(3);
    while (log->steps_done < 3) std::this_thread::yield();
    Model model;
    Notifications notifications;
    // The third report reaches the channel on the worker's schedule.
    const TaskProgress third{"Pack", "3/10", 0.3f};
    // An empty optional also differs from `third`, so the loop goes on whether progress is missing
    // or merely older.
    for (int i = 0; i < 5000 && service.current_progress() != third; ++i) {
        service.collect(model, notifications);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(service.current_progress(), third);
    service.try_cancel_current();
}

TEST(TaskService, CancelWhileTheLockIsBusyDoesNothing) {
    TaskService service;
    // A task whose finish blocks, so that collect holds the service lock.
    class BlockingFinish : public Task {
    public:
        // The promise is borrowed by pointer and has to outlive finish; it lives in the test body,
        // which joins the collector before the promise goes.
        BlockingFinish(std::promise<void>* entered, std::shared_future<void> release)
            : entered_(entered), release_(std::move(release)) {}
        bool step(const std::atomic<bool>&) override { return false; }
        TaskProgress progress() const override { return {}; }
        void finish(Model&) override {
            entered_->set_value();
            release_.wait();
        }

    private:
        std::promise<void>* entered_;
        std::shared_future<void> release_;
    };
    std::promise<void> entered;
    std::promise<void> release;
    service.run_task(std::make_unique<BlockingFinish>(&entered, release.get_future().share()));
    Model model;
    Notifications notifications;
    const std::shared_future<void> in_finish = entered.get_future().share();
    // On a busy machine the worker may not have ended the task's step by the
    // first collect, which then finds nothing to finish: collect until the
    // finish runs.
    std::jthread collector([&] {
        // The collect that runs finish returns only after the release, and by then in_finish is
        // ready, so finish is never followed by another collect.
        while (in_finish.wait_for(0ms) != std::future_status::ready) {
            service.collect(model, notifications);
            std::this_thread::sleep_for(1ms);
        }
    });
    in_finish.wait();
    // An EXPECT, not an ASSERT: returning early here would skip the release, and the collector's
    // join at the end of the scope would wait forever.
    EXPECT_FALSE(service.try_cancel_current());
    release.set_value();
}

// An exception from finish leaves through collect to its caller, unlike one from step, which
// becomes a notification. From then on the service turns away new tasks and cancels.
TEST(TaskService, PoisonedServiceRefusesNewTasks) {
    TaskService service;
    class ThrowingFinish : public Task {
    public:
        bool step(const std::atomic<bool>&) override { return false; }
        TaskProgress progress() const override { return {"Throw", "", 0.0f}; }
        void finish(Model&) override { throw std::runtime_error("finish failed"); }
    };
    service.run_task(std::make_unique<ThrowingFinish>());
    Model model;
    Notifications notifications;
    // The worker finishes on its own schedule: collect until the finish runs.
    bool finish_threw = false;
    for (int i = 0; i < 5000 && !finish_threw; ++i) {
        try {
            service.collect(model, notifications);
            std::this_thread::sleep_for(1ms);
        } catch (const std::runtime_error&) {
            finish_threw = true;
        }
    }
    ASSERT_TRUE(finish_threw);

    auto log = std::make_shared<ProbeTask::Log>();
    testing::internal::CaptureStderr();
    service.run_task(std::make_unique<ProbeTask>("Later", 1, log));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to acquire task service lock to run a new task.\n");
    // The refused task is destroyed by the time run_task returns, without having been stepped.
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(log->steps_done, 0);
    EXPECT_FALSE(service.current_progress().has_value());
    EXPECT_FALSE(service.try_cancel_current());
}

// A task whose second step throws.
class ThrowingStep : public Task {
public:
    // The first call succeeds, so the failure strikes a task that is already under way.
    bool step(const std::atomic<bool>&) override {
        if (++steps_ == 2) throw std::runtime_error("disk on fire");
        return true;
    }
    TaskProgress progress() const override { return {"Bake", std::to_string(steps_), 0.5f}; }
    // Would leave a "Bake" object behind if the failed task were applied after all; the test
    // checks that none appears.
    void finish(Model& model) override { model.objects.emplace_back().name = "Bake"; }

private:
    int steps_ = 0;
};

TEST(TaskService, ThrowingTaskClearsItsProgressAndNotifiesTheFailure) {
    for (const bool translated : {false, true}) {
        SCOPED_TRACE(translated);
        TaskService service;
        // Set before the task starts, so that the text is in place whenever the failure is
        // reported. Its destructor brings the English default back before the next round.
        const ScopedFailureText text(translated);
        Model model;
        Notifications notifications;
        testing::internal::CaptureStderr();
        service.run_task(std::make_unique<ThrowingStep>());
        // The wait is for the notification, as a failed task adds no object to wait for.
        for (int i = 0; i < 5000 && notifications.snapshot().empty(); ++i) {
            service.collect(model, notifications);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Background task failed: disk on fire\n");
        const auto shown = notifications.snapshot();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, NotificationKind::Failure);
        EXPECT_EQ(shown[0].text, translated ? "Bake | disk on fire" : "Bake failed: disk on fire");
        EXPECT_FALSE(service.current_progress().has_value());
        EXPECT_TRUE(applied(model).empty());
    }
}

TEST(TaskGroup, RunsChildrenInOrderAndReportsTheCurrentOne) {
    auto log = std::make_shared<ProbeTask::Log>();
    std::vector<std::unique_ptr<Task>> children;
    // Two steps and one step, so the group needs three calls: true, true, false. The second call
    // ends A yet returns true, because B still has work.
    children.push_back(std::make_unique<ProbeTask>("A", 2, log));
    children.push_back(std::make_unique<ProbeTask>("B", 1, log));
    TaskGroup group(std::move(children));
    std::atomic<bool> cancel{false};
    EXPECT_EQ(group.progress().title, "A");
    EXPECT_TRUE(group.step(cancel));  // A 1/2
    EXPECT_TRUE(group.step(cancel));  // A done; B remains, not yet stepped
    EXPECT_EQ(group.progress(), (TaskProgress{"B", "0/1", 0.0f}));
    EXPECT_FALSE(group.step(cancel));  // B done
    EXPECT_EQ(group.progress(), (TaskProgress{"Task Group", "Completed", 1.0f}));
    Model model;
    // One finish on the group applies each child in turn; notifications likewise gathers one
    // notice from each.
    group.finish(model);
    EXPECT_EQ(applied(model), (std::vector<std::string>{"A", "B"}));
    std::vector<TaskNotice> notices;
    group.notifications(notices);
    EXPECT_EQ(notices.size(), 2u);
}

TEST(TaskGroup, EmptyGroupIsCompletedFromTheStart) {
    TaskGroup group({});
    std::atomic<bool> cancel{false};
    EXPECT_EQ(group.progress(), (TaskProgress{"Task Group", "Completed", 1.0f}));
    // Without children even the first step reports that nothing remains.
    EXPECT_FALSE(group.step(cancel));
}

// The group's own progress reads in the language its starter gave it.
TEST(TaskGroup, CompletedGroupReadsInTheUiLanguage) {
    const std::pair<const char*, TaskProgress> languages[] = {
        {"ja", {"タスクグループ", "完了", 1.0f}},
        {"zh", {"任务组", "已完成", 1.0f}},
    };
    for (const auto& [locale, shown] : languages) {
        // The translator is passed at construction; the groups above, made without one, read in
        // English. Only the texts differ, the fraction stays 1.
        TaskGroup group({}, test_support::catalog_translate(locale));
        EXPECT_EQ(group.progress(), shown) << locale;
    }
}

}  // namespace
}  // namespace tv::document
