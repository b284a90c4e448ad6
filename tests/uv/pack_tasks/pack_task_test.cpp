/*
 * Drives a pack task through its whole life and checks what reaches the document, the undo history
 * and the user. A request and a backend are built from a model, `step` runs until it returns
 * false, and `finish` then writes the UVs and records the undo step. Tests change the model, the
 * settings or the store between these stages to bring about dropped results, failures and
 * takeovers. Later tests start from the entry points instead, where a task service runs the steps
 * and `collect` applies the results on the test's thread. A notice pairs a text with a level: 0
 * for information, 1 for a failure or a lost result.
 */
#include "uv/pack_tasks/pack_task.h"

#include <gtest/gtest.h>

#include <thread>

#include "document/history_test_support.h"
#include "shell/i18n.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack_tasks/pack_tasks_test_support.h"

namespace tv::uv::pack_tasks {
namespace {

using document::TaskNotice;

// Failing in the same way everywhere, it keeps these tests independent of the machine's GPU. Its
// message is the start of the fallback detail that later tests compare word for word.
GpuDeviceFactory no_gpu() {
    return []() -> std::expected<pack::GpuPackerDevice, pack::GpuPackerInitError> {
        return std::unexpected(pack::GpuPackerInitError{"could not acquire a high-performance adapter: none", true});
    };
}

// Holds what a task needs to record undo, and helpers that run it on the calling thread, so no
// test built on them has to wait for a worker.
class PackTaskTest : public ::testing::Test {
protected:
    // Declared before `store`, which is initialised from it, and so destroyed after it.
    tv::test_support::TempFolder dir;
    std::shared_ptr<document::SnapshotStore> store = document::test_support::make_store(dir);
    document::History history;

    // Takes `store` as it is at the time of the call. A test that wants failing snapshots must
    // clear `store` before it makes the task, as the task keeps the sink it was given.
    HistorySink sink() {
        return {.store = store, .push = [this](std::unique_ptr<document::Recorder> r) { history.push(std::move(r)); }};
    }

    // A CPU task over `objects`, with a short budget.
    std::unique_ptr<PackTask> make_task(const document::Model& model, const std::vector<std::size_t>& objects,
                                        double seconds = 2.0) {
        auto requests = build_pack_requests(model, objects, false, std::nullopt);
        EXPECT_EQ(requests.size(), 1u);
        // A fatal gtest assertion cannot be used in a function that returns a value, so the check
        // above only records the failure and this line keeps the index below in range.
        if (requests.empty()) return nullptr;
        // A fractional number of seconds does not convert implicitly to a duration counted in
        // whole ticks, hence the cast.
        requests[0].request.time_budget =
            std::chrono::duration_cast<pack::Clock::duration>(std::chrono::duration<double>(seconds));
        auto backend = create_packer_backend(requests[0].request, false, no_gpu());
        EXPECT_TRUE(backend);
        return std::make_unique<PackTask>(std::move(requests[0]), std::move(*backend), sink());
    }

    // `step` does one part of the work and returns false once the task has ended, whether it
    // succeeded or failed, so the caller has to look at the outcome.
    static void run(PackTask& task) {
        std::atomic<bool> cancel{false};
        while (task.step(cancel)) {
        }
    }

    // Runs the task and its finish; the notices of both.
    static std::vector<TaskNotice> run_and_finish(PackTask& task, document::Model& model) {
        // The order is that of a real pack: all steps first, then the notices of the run, then the
        // finish, which adds its own to the same list.
        run(task);
        std::vector<TaskNotice> notices;
        task.notifications(notices);
        task.finish(model, notices);
        return notices;
    }
};

// Returns a copy, which keeps the earlier UVs for comparison after the model changes.
std::vector<base::Vec2> uvs_of(const document::Model& model, std::size_t object) {
    return model.objects[object].editmesh.source_mesh.hdata.uvs;
}

// Both objects use texture set 0, so they share one request and one task. A single undo therefore
// has to restore both.
TEST_F(PackTaskTest, AppliesTheLayoutAsOneUndoStep) {
    document::Model model = test::model_with({3, 2}, {0, 0});
    const auto before0 = uvs_of(model, 0), before1 = uvs_of(model, 1);
    auto task = make_task(model, {0, 1});
    const auto notices = run_and_finish(*task, model);
    EXPECT_TRUE(notices.empty());
    EXPECT_NE(uvs_of(model, 0), before0);
    EXPECT_NE(uvs_of(model, 1), before1);
    EXPECT_TRUE(model.objects[0].changes.attributes_changed);
    ASSERT_EQ(history.undo_steps().size(), 1u);
    EXPECT_EQ(history.undo_steps()[0]->description(), "Pack Islands");
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(uvs_of(model, 0), before0);
    EXPECT_EQ(uvs_of(model, 1), before1);
}

// Each case changes the model after the packing and before the finish. A result finds its object
// by token and not by index, and is dropped if the mesh no longer has the topology it was computed
// from. The other object's result is applied all the same.
TEST_F(PackTaskTest, ResultsLandOnlyOnTheMeshesTheyWereComputedFrom) {
    struct Case {
        const char* name;
        void (*change)(document::Model&);
        bool object0_applied;
    };
    // With object 0 erased, object 1 sits at index 0 and must not get the removed object's UVs.
    // The seam changes how object 0 splits into islands. The swap changes only indices, so both
    // results still apply.
    const Case cases[] = {
        {"object removed and another moved into its index",
         [](document::Model& m) { m.objects.erase(m.objects.begin()); }, false},
        {"seam added while packing",
         [](document::Model& m) {
             editmesh::Mesh& mesh = m.objects[0].editmesh.source_mesh;
             mesh.edata.flags[tv::test_support::edge(mesh, 0, 1)] |= editmesh::kEdgeSeam;
         },
         false},
        {"objects reordered", [](document::Model& m) { std::swap(m.objects[0], m.objects[1]); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document::Model model = test::model_with({2, 2}, {0, 0});
        const auto token0 = model.objects[0].token;
        const auto token1 = model.objects[1].token;
        auto task = make_task(model, {0, 1});
        run(*task);
        c.change(model);
        // Read after the change and by token, since the index may now belong to the other object.
        // It stays empty when object 0 was erased.
        std::vector<base::Vec2> before0;
        for (const auto& o : model.objects) {
            if (o.token == token0) before0 = o.editmesh.source_mesh.hdata.uvs;
        }
        std::vector<TaskNotice> notices;
        // The history carries over from case to case, so the new step is counted against this
        // number.
        const std::size_t steps = history.undo_steps().size();
        task->finish(model, notices);
        EXPECT_EQ(history.undo_steps().size(), steps + 1) << "object 1 is still applied";
        for (const auto& o : model.objects) {
            if (o.token == token0) {
                EXPECT_EQ(o.editmesh.source_mesh.hdata.uvs != before0, c.object0_applied);
            }
            if (o.token == token1) {
                EXPECT_TRUE(o.changes.attributes_changed);
            }
        }
        // Dropping the result of object 0 gives one notice; applying both gives none.
        EXPECT_EQ(notices.size(), c.object0_applied ? 0u : 1u);
        if (!notices.empty()) {
            EXPECT_EQ(notices[0].second, 1);
        }
    }
}

TEST_F(PackTaskTest, NothingAppliedMeansNoUndoStep) {
    document::Model model = test::model_with({2}, {0});
    auto task = make_task(model, {0});
    run(*task);
    // With no object left, no token can be matched. An undo step that changes nothing would only
    // get in the user's way, so none is pushed.
    model.objects.clear();
    std::vector<TaskNotice> notices;
    task->finish(model, notices);
    EXPECT_TRUE(history.undo_steps().empty());
    ASSERT_EQ(notices.size(), 1u) << "the user learns that the result was dropped";
}

TEST_F(PackTaskTest, AFailedUndoRecordLeavesTheMeshAndTellsTheUser) {
    document::Model model = test::model_with({2}, {0});
    const auto before = uvs_of(model, 0);
    // Has to come before `make_task`, whose sink copies this pointer.
    store = nullptr;  // every snapshot write fails
    auto task = make_task(model, {0});
    const auto notices = run_and_finish(*task, model);
    // A change that could not be undone is not made: without its undo record the mesh keeps its
    // old UVs.
    EXPECT_EQ(uvs_of(model, 0), before);
    EXPECT_TRUE(history.undo_steps().empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].second, 1);
    EXPECT_NE(notices[0].first.find("undo could not be recorded"), std::string::npos);
}

// The English text of the failure, shared by the tests that bring about a zero-area island, so a
// new wording is changed in one place here. It must match the translated message exactly.
constexpr const char* kDegenerateText =
    "Pack Islands: an island has no UV area (its UVs lie on a line or a point), so nothing was packed and the UVs "
    "were left unchanged. Unwrap the islands first.";

TEST_F(PackTaskTest, OutcomeMessages) {
    // A zero-area island fails the run while islands are prepared.
    document::Model degenerate = test::model_with({1}, {0});
    // Giving every corner the same v puts the whole island on a line, so its area is 0.
    for (base::Vec2& uv : degenerate.objects[0].editmesh.source_mesh.hdata.uvs) uv.y = 0.5f;
    auto failing = make_task(degenerate, {0});
    auto notices = run_and_finish(*failing, degenerate);
    // The user reads what went wrong in their words; the packer's reason
    // stays in the log and the task message.
    EXPECT_EQ(notices, (std::vector<TaskNotice>{{kDegenerateText, 1}}));
    // The model has a single island, hence index 0 of 1. The stage and the error name appear here
    // and not in the notice.
    EXPECT_EQ(failing->message(),
              (TaskNotice{"CPU packer failed during Preprocessing at island 0 of 1: DegenerateIsland", 1}));
    EXPECT_TRUE(history.undo_steps().empty());

    // Islands that cannot all fit at their kept scale: a notice, no change.
    document::Model crowded = test::model_with({2}, {0});
    crowded.texture_sets[0].pack_settings.keep_scale = true;
    // Scaling both axes by 3.5 makes each area 3.5 * 3.5 = 12.25 times as large, and `keep_scale`
    // forbids shrinking the islands to fit the tile.
    for (base::Vec2& uv : crowded.objects[0].editmesh.source_mesh.hdata.uvs) uv = {uv.x * 3.5f, uv.y * 3.5f};
    const auto before = uvs_of(crowded, 0);
    auto incomplete = make_task(crowded, {0});
    notices = run_and_finish(*incomplete, crowded);
    EXPECT_EQ(notices, (std::vector<TaskNotice>{{"Could not find a complete packing; UVs were left unchanged", 0}}));
    EXPECT_EQ(uvs_of(crowded, 0), before);

    // Cancelling: no message and no change.
    document::Model model = test::model_with({3}, {0});
    auto cancelled = make_task(model, {0});
    // Already set before the first step, so that step returns false at once and leaves no result.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(cancelled->step(cancel));
    EXPECT_FALSE(cancelled->has_result());
    // The list still holds the notice of the crowded pack, which would fail the check for an empty
    // one.
    notices.clear();
    cancelled->notifications(notices);
    EXPECT_TRUE(notices.empty());
}

TEST_F(PackTaskTest, AGpuBackendFailingMidRunHandsOverToTheCpuPacker) {
    // The running backend is marked as the GPU one and fails while it
    // prepares a zero-area island; the islands kept for a takeover are whole.
    document::Model model = test::model_with({3}, {0});
    // The request stays whole while a copy of it is flattened. The copy goes to the packer that
    // fails, the whole islands go to `kept_islands`, and the CPU packer that takes over works from
    // those.
    auto requests = build_pack_requests(model, std::vector<std::size_t>{0}, false, std::nullopt);
    ASSERT_EQ(requests.size(), 1u);
    pack::PackRequest failing = requests[0].request;
    for (base::Vec2& uv : failing.islands[0].island.vertex_uvs) uv.y = 0.0f;
    failing.time_budget = std::chrono::milliseconds(300);
    requests[0].request.time_budget = std::chrono::milliseconds(300);
    // Creating a packer accepts the flat island; the failure comes only once the steps prepare it.
    // This is what makes it a failure in the middle of a run and not one at the start. With `gpu`
    // set, the task treats this CPU packer as the GPU one.
    PackerBackend backend{.packer = std::make_unique<pack::CpuPacker>(*pack::CpuPacker::create(failing)),
                          .gpu = true,
                          .kept_islands = requests[0].request.islands,
                          .fallback_note = std::nullopt};
    const auto before = uvs_of(model, 0);
    // `kept_islands` was copied from the request above, so moving the request into the task here
    // leaves the backend's islands intact.
    PackTask task(std::move(requests[0]), std::move(backend), sink());
    const auto notices = run_and_finish(task, model);
    EXPECT_FALSE(task.uses_gpu());
    EXPECT_EQ(notices,
              (std::vector<TaskNotice>{{"The GPU packer failed; the CPU packer goes on with the packing.", 0}}));
    EXPECT_EQ(task.message(),
              (TaskNotice{"GPU packer failed during execution: DegenerateIsland; using CPU packer instead", 0}));
    // The UVs changed, so the takeover packed the whole islands and applied them as one ordinary
    // undo step.
    EXPECT_NE(uvs_of(model, 0), before);
    EXPECT_EQ(history.undo_steps().size(), 1u);

    // Without kept islands the run ends with the failure.
    document::Model other = test::model_with({1}, {0});
    // The island is flat only in the packer's copy, as above, but with no kept islands there is
    // nothing to start a second packer from. The user gets the usual text for a zero-area island,
    // and the message lacks the part about the CPU packer.
    auto lone = build_pack_requests(other, std::vector<std::size_t>{0}, false, std::nullopt);
    pack::PackRequest flat = lone[0].request;
    for (base::Vec2& uv : flat.islands[0].island.vertex_uvs) uv.y = 0.0f;
    PackTask bare(std::move(lone[0]),
                  PackerBackend{.packer = std::make_unique<pack::CpuPacker>(*pack::CpuPacker::create(flat)),
                                .gpu = true,
                                .kept_islands = std::nullopt,
                                .fallback_note = std::nullopt},
                  sink());
    EXPECT_EQ(run_and_finish(bare, other), (std::vector<TaskNotice>{{kDegenerateText, 1}}));
    EXPECT_EQ(bare.message(), (TaskNotice{"GPU packer failed during execution: DegenerateIsland", 1}));
}

TEST_F(PackTaskTest, ProgressNamesTheStage) {
    document::Model model = test::model_with({3}, {0});
    auto task = make_task(model, {0});
    EXPECT_EQ(task->progress().title, "Packing Islands");
    // This is the status before any step has run.
    EXPECT_EQ(task->progress().status, "Preparing islands");
    run(*task);
    // `rfind` with position 0 matches only at the start of the text, so this tests a prefix. The
    // coverage behind it depends on how far the search came within its budget and is left open.
    EXPECT_EQ(task->progress().status.rfind("Packing complete · Best coverage ", 0), 0u) << task->progress().status;
    EXPECT_EQ(task->progress().fraction, 1.0f);
}

// The control panel shows the progress as the task gives it: in the UI
// language.
TEST_F(PackTaskTest, ProgressIsShownInTheUiLanguage) {
    const struct {
        const char* locale;
        const char* title;
        const char* first;
        const char* done;  // how the status reads once a layout is complete
    } cases[] = {
        {"en", "Packing Islands", "Preparing islands", "Packing complete \u00b7 Best coverage "},
        {"ja", "アイランドをパック中", "アイランドを準備中", "パック完了 \u00b7 最良の充填率 "},
        {"zh", "正在排布UV岛", "正在准备UV岛", "排布完成 \u00b7 最佳覆盖率 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        document::Model model = test::model_with({3}, {0});
        auto task = make_task(model, {0});
        // The task calls the translator long after this statement, so the lambda owns its copy of
        // the locale. A key without a translation comes back as it is, and since the keys are the
        // English texts the user still gets something readable.
        task->set_translate([locale = std::string(c.locale)](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        });
        EXPECT_EQ(task->progress().title, c.title);
        EXPECT_EQ(task->progress().status, c.first);
        run(*task);
        const std::string status = task->progress().status;
        EXPECT_EQ(status.rfind(c.done, 0), 0u) << status;
        // Together with the prefix this checks both ends of the text and leaves only the figure
        // between them free.
        EXPECT_TRUE(status.ends_with("%")) << status;
    }
}

// What a finish tells of a result it could not apply reads in the UI
// language, its values filled in.
TEST_F(PackTaskTest, EndNoticesAreShownInTheUiLanguage) {
    const struct {
        const char* name;
        bool store_fails;  // every undo snapshot write fails
        void (*change)(document::Model&);
        const char* en;
        const char* ja;
    } cases[] = {
        {"objects removed", false, [](document::Model& m) { m.objects.clear(); },
         "2 packed islands were discarded: their objects were removed or their topology changed while packing ran.",
         "パックされた 2 個のアイランドは破棄されました: パック中にオブジェクトが削除されたか、トポロジーが変更されま"
         "した。"},
        {"undo not recorded", true, [](document::Model&) {},
         "The packed UVs of 'Plate' were not applied: undo could not be recorded.",
         "'Plate' のパックされた UV は適用されませんでした: 元に戻す操作を記録できませんでした。"},
    };
    for (const auto& c : cases) {
        for (const auto& [locale, expected] : {std::pair{"en", c.en}, std::pair{"ja", c.ja}}) {
            SCOPED_TRACE(std::string(c.name) + " in " + locale);
            document::Model model = test::model_with({2}, {0});
            // The notice about a failed undo record quotes this name, so it is set to a known
            // value.
            model.objects[0].name = "Plate";
            // Nothing sets `store` again later in the loop, so rows with `store_fails` have to
            // come after those that need a working store.
            if (c.store_fails) store = nullptr;
            auto task = make_task(model, {0});
            task->set_translate([locale = std::string(locale)](std::string_view key) {
                return std::string(shell::I18n::translate(locale, key).value_or(key));
            });
            run(*task);
            c.change(model);
            std::vector<TaskNotice> notices;
            task->finish(model, notices);
            // The 2 in the text about removed objects is the number of islands in the model, and
            // 'Plate' is the object's name. Comparing the whole text shows that the values were
            // filled in for both languages.
            EXPECT_EQ(notices, (std::vector<TaskNotice>{{expected, 1}}));
        }
    }
}

// The entry points, through a task service.
class PackActionTest : public PackTaskTest {
protected:
    // As members of the derived fixture these are destroyed before the store, the history and the
    // folder of the base, which tasks still held by the service refer to through their sink.
    document::TaskService tasks;
    base::Notifications notifications;

    // The GPU factory fails, so each pack started with this context ends up on the CPU packer
    // whatever `backend` asks for. An empty `backend` stands for a program without tool settings.
    PackContext context(std::optional<settings::UvPackerBackend> backend) {
        return PackContext{.tasks = tasks,
                           .notifications = notifications,
                           .history = sink(),
                           .backend = backend,
                           .gpu_device = no_gpu()};
    }

    // Results are applied only inside `collect`, so sleeping alone would not bring the undo step.
    // On a timeout it returns without a failure, which is why callers check the number of steps or
    // the UVs afterwards.
    void wait_for_history(document::Model& model, std::size_t steps) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (history.undo_steps().size() < steps && std::chrono::steady_clock::now() < deadline) {
            tasks.collect(model, notifications);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

// Unlike two objects in one texture set, these give two requests and two tasks, and so two undo
// steps.
TEST_F(PackActionTest, SeveralTextureSetsAreAllPacked) {
    document::Model model = test::model_with({2, 2}, {0, 1});
    const auto before0 = uvs_of(model, 0), before1 = uvs_of(model, 1);
    PackContext ctx = context(settings::UvPackerBackend::PreferCpu);
    const std::vector<std::size_t> objects = {0, 1};
    ASSERT_TRUE(pack_texture_set_islands(model, objects, ctx));
    wait_for_history(model, 2);
    EXPECT_EQ(history.undo_steps().size(), 2u);
    EXPECT_NE(uvs_of(model, 0), before0);
    EXPECT_NE(uvs_of(model, 1), before1);
}

TEST_F(PackActionTest, TargetedPacksMoveOnlyTheirIslandsAndLandInTheTile) {
    document::Model model = test::model_with({3}, {0});
    const std::vector<std::size_t> objects = {0};
    const editmesh::Mesh& mesh = model.objects[0].editmesh.source_mesh;
    // The ids are computed once and kept, because the packs move the UVs and the test follows the
    // same faces through all of them.
    const auto ids = mesh.compute_uv_island_ids().first;
    // Reads through `mesh`, a reference into the model, so each call returns the UVs as they are
    // at that moment.
    auto uvs_of_island = [&](std::uint64_t island) {
        std::vector<base::Vec2> out;
        for (std::size_t h = 0; h < mesh.hdata.uvs.size(); ++h) {
            // Half-edges whose face index lies outside `ids` belong to no island and are skipped.
            const auto f = mesh.topology.hcon[h].face;
            if (f < ids.size() && ids[f] == island) out.push_back(mesh.hdata.uvs[h]);
        }
        return out;
    };
    PackContext ctx = context(settings::UvPackerBackend::PreferCpu);

    // One island: only island 2 moves.
    const auto before0 = uvs_of_island(0), before1 = uvs_of_island(1), before2 = uvs_of_island(2);
    // The target is island 2 of object 0. The other two take part as obstacles and must keep their
    // UVs exactly.
    ASSERT_TRUE(pack_islands_to_target(model, objects, {PackTarget::Kind::Island, 2, 0}, std::nullopt, ctx));
    wait_for_history(model, 1);
    ASSERT_EQ(history.undo_steps().size(), 1u);
    EXPECT_EQ(uvs_of_island(0), before0);
    EXPECT_EQ(uvs_of_island(1), before1);
    EXPECT_NE(uvs_of_island(2), before2);

    // One tile: the selected islands land inside tile 1012 = (1, 1).
    model.objects[0].editmesh.source_mesh.fdata.islands = {1, 1, 0};
    // Read again here, because the first pack has moved island 2 since `before2` was taken.
    const auto kept = uvs_of_island(2);
    ASSERT_TRUE(pack_islands_to_target(model, objects, {PackTarget::Kind::Tile, 1012, 0}, std::nullopt, ctx));
    wait_for_history(model, 2);
    ASSERT_EQ(history.undo_steps().size(), 2u);
    // Tile 1012 is 11 past 1001, which is column 1 and row 1, so both coordinates have to lie
    // between 1 and 2.
    for (std::uint64_t island : {0u, 1u}) {
        for (base::Vec2 uv : uvs_of_island(island)) {
            EXPECT_GE(uv.x, 1.0f);
            EXPECT_LE(uv.x, 2.0f);
            EXPECT_GE(uv.y, 1.0f);
            EXPECT_LE(uv.y, 2.0f);
        }
    }
    EXPECT_EQ(uvs_of_island(2), kept);
    // Takes back only the tile pack; the step of the first pack stays in the history.
    ASSERT_TRUE(history.undo(model));
    EXPECT_LT(uvs_of_island(0).front().x, 1.0f) << "undo takes the islands back out of the tile";
}

TEST_F(PackActionTest, AMissingGpuNeverCancelsThePackSilently) {
    // The pack starts in every case. A missing GPU is reported only where the GPU was preferred,
    // and having no tool settings counts as preferring it.
    struct Case {
        const char* name;
        std::optional<settings::UvPackerBackend> backend;
        std::size_t notices;  // which packer ran is told only to whom asked for the GPU
    };
    const Case cases[] = {
        {"CPU preferred", settings::UvPackerBackend::PreferCpu, 0},
        {"GPU preferred", settings::UvPackerBackend::PreferGpu, 1},
        {"no tool settings: GPU preferred", std::nullopt, 1},
        {"automatic: the user did not ask for the GPU", settings::UvPackerBackend::Automatic, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh history the step of the case before would satisfy `wait_for_history` at
        // once, as 1 < 1 is false, and the new pack would go unchecked. The notices are cleared
        // for the same reason.
        history = document::History();
        notifications = base::Notifications();
        document::Model model = test::model_with({2}, {0});
        PackContext ctx = context(c.backend);
        const std::vector<std::size_t> objects = {0};
        ASSERT_TRUE(pack_texture_set_islands(model, objects, ctx));
        // Taken before anything is collected: the fallback is reported when the pack starts, not
        // when it ends.
        const auto shown = notifications.snapshot();
        ASSERT_EQ(shown.size(), c.notices);
        if (!shown.empty()) {
            EXPECT_EQ(shown[0].text, "The GPU packer could not start; the CPU packer packs the islands instead.");
            EXPECT_EQ(shown[0].detail, "could not acquire a high-performance adapter: none; using CPU packer instead");
            EXPECT_EQ(shown[0].kind, base::NotificationKind::Info);
        }
        wait_for_history(model, 1);
        EXPECT_EQ(history.undo_steps().size(), 1u) << "the CPU packer packed";
    }
}

// Which packer ran reads in the UI language; the packer's own reason, the
// detail line, stays as the packer gave it.
TEST_F(PackActionTest, TheFallbackNoticeReadsInTheUiLanguage) {
    document::Model model = test::model_with({2}, {0});
    PackContext ctx = context(settings::UvPackerBackend::PreferGpu);
    // The translator goes in through the context, since the task does not exist yet when the
    // notice about the fallback is written.
    ctx.translate = [](std::string_view key) { return std::string(shell::I18n::translate("ja", key).value_or(key)); };
    const std::vector<std::size_t> objects = {0};
    ASSERT_TRUE(pack_texture_set_islands(model, objects, ctx));
    const auto shown = notifications.snapshot();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "GPU パッカーを開始できませんでした。代わりに CPU パッカーでアイランドをパックします。");
    EXPECT_EQ(shown[0].detail, "could not acquire a high-performance adapter: none; using CPU packer instead");
    // Lets the pack finish and its result be applied before the model goes out of scope.
    wait_for_history(model, 1);
}

TEST_F(PackActionTest, InitialisationFailuresAreShown) {
    document::Model model = test::model_with({2}, {0});
    // The rectangle begins at -0.5, outside the tile, so the packer refuses the request when it is
    // created. No task starts, the call returns false, and one notice tells the user why nothing
    // happened.
    model.texture_sets[0].pack_rect = {{-0.5f, 0.0f}, {1.0f, 1.0f}};
    PackContext ctx = context(settings::UvPackerBackend::PreferCpu);
    const std::vector<std::size_t> objects = {0};
    EXPECT_FALSE(pack_texture_set_islands(model, objects, ctx));
    const auto shown = notifications.snapshot();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Pack Islands could not pack these islands; the UVs were left unchanged.");
    // The model was built without a selection, so there is no island to move.
    EXPECT_FALSE(pack_selected_islands(model, objects, std::nullopt, ctx)) << "nothing selected";
}

// A zero-area island once showed "CPU packer failed during Preprocessing at
// island 0 of 1: DegenerateIsland" to the user, in English whatever the UI
// language.
TEST_F(PackTaskTest, APackerFailureIsShownInTheUiLanguage) {
    const std::pair<std::string, std::string> languages[] = {
        {"en", kDegenerateText},
        {"ja", "アイランドをパック: UV 面積のないアイランドがあります（UV が線上または1点に集まっています）。そのため何もパック"
               "せず、UV は変更しませんでした。先にアイランドを展開してください。"},
        {"zh", "打包岛：有一个岛没有 UV 面积（其 UV 位于一条线或一个点上），因此未进行打包，UV 保持不变。请先展开这些岛。"},
    };
    for (const auto& [locale, expected] : languages) {
        SCOPED_TRACE(locale);
        document::Model degenerate = test::model_with({1}, {0});
        for (base::Vec2& uv : degenerate.objects[0].editmesh.source_mesh.hdata.uvs) uv.y = 0.5f;
        auto task = make_task(degenerate, {0});
        // The copy gives the translator a string of its own that does not depend on the loop's
        // binding.
        task->set_translate([locale = locale](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        });
        // Comparing the full list also shows that the failure is told once, with the finish adding
        // no second notice.
        EXPECT_EQ(run_and_finish(*task, degenerate), (std::vector<TaskNotice>{{expected, 1}}));
    }
}

}  // namespace
}  // namespace tv::uv::pack_tasks
