// The GPU packer driven the way the program drives it: created on the
// thread that asks for the pack and stepped on the task service's worker.

#include <gtest/gtest.h>

#include <latch>
#include <semaphore>
#include <thread>

#include "document/history_test_support.h"
#include "uv/pack_tasks/pack_task.h"
#include "uv/pack_tasks/pack_tasks_test_support.h"

namespace tv::uv::pack_tasks {
namespace {

// Gives the tests an undo history and a snapshot store in a temporary folder. `dir` is declared
// before `store` because the store is made from it.
class PackTaskGpuTest : public ::testing::Test {
protected:
    tv::test_support::TempFolder dir;
    std::shared_ptr<document::SnapshotStore> store = document::test_support::make_store(dir);
    document::History history;

    // The callback writes to this fixture's `history`, so a task holding the sink must not outlive
    // the fixture.
    HistorySink sink() {
        return {.store = store, .push = [this](std::unique_ptr<document::Recorder> r) { history.push(std::move(r)); }};
    }

    // Returns a copy, so UVs saved before a pack stay as they were when `finish` writes to the
    // model.
    static std::vector<base::Vec2> uvs_of(const document::Model& model) {
        return model.objects[0].editmesh.source_mesh.hdata.uvs;
    }
};

TEST_F(PackTaskGpuTest, TheTaskServiceWorkerPacksWithAPackerCreatedOnAnotherThread) {
    document::Model model = test::model_with({4}, {0});
    model.texture_sets[0].pack_settings.effort = document::SearchEffort::Fast;
    const auto before = uvs_of(model);
    document::TaskService tasks;
    base::Notifications notifications;
    PackContext context{.tasks = tasks,
                        .notifications = notifications,
                        .history = sink(),
                        .backend = settings::UvPackerBackend::PreferGpu};
    const std::vector<std::size_t> objects = {0};
    ASSERT_TRUE(pack_texture_set_islands(model, objects, context));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The worker only computes the layout. `collect` applies it on this thread and pushes the undo
    // step, so the loop has to keep calling it. The deadline turns a hang into a failure of the
    // step count below.
    while (history.undo_steps().empty() && std::chrono::steady_clock::now() < deadline) {
        tasks.collect(model, notifications);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(history.undo_steps().size(), 1u);
    EXPECT_NE(uvs_of(model), before);
    std::vector<std::string> shown;
    for (const auto& n : notifications.snapshot()) shown.push_back(n.text);
    // With `PreferGpu` a fallback to the CPU packer would leave a notice, so an empty list shows
    // that the GPU packer did the whole pack.
    EXPECT_TRUE(shown.empty()) << "the GPU packer ran to the end: " << ::testing::PrintToString(shown);
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(uvs_of(model), before);
}

TEST_F(PackTaskGpuTest, AContextHeldElsewhereHandsThePackToTheCpuPacker) {
    document::Model model = test::model_with({3}, {0});
    const auto before = uvs_of(model);
    auto requests = build_pack_requests(model, std::vector<std::size_t>{0}, false, std::nullopt);
    ASSERT_EQ(requests.size(), 1u);
    requests[0].request.time_budget = std::chrono::seconds(2);
    std::optional<gpu::Device> device;
    // The wrapper keeps a copy of the device handle before the backend takes the device over.
    // Through it another thread can take the very context the packer needs.
    auto backend = create_packer_backend(requests[0].request, true, [&] {
        auto created = pack::create_gpu_packer_device();
        if (created) device = created->device;
        return created;
    });
    ASSERT_TRUE(backend) << backend.error().text();
    ASSERT_TRUE(backend->gpu);
    ASSERT_TRUE(device);

    // Another thread takes the packer's context and keeps it while the
    // task runs here.
    std::latch taken(1);
    std::binary_semaphore done(0);
    bool held = false;
    std::jthread holder([&] {
        held = device->take_context();
        taken.count_down();
        done.acquire();
        if (held) device->release_context();
    });
    taken.wait();
    ASSERT_TRUE(held);

    PackTask task(std::move(requests[0]), std::move(*backend), sink());
    std::atomic<bool> cancel{false};
    while (task.step(cancel)) {
    }
    std::vector<document::TaskNotice> notices;
    task.notifications(notices);
    task.finish(model, notices);
    done.release();
    EXPECT_FALSE(task.uses_gpu());
    ASSERT_TRUE(task.preview());
    // The preview is reset when the GPU packer is given up. The CPU packer's layout reaches the
    // document through `finish` and is not shown here.
    for (const pack::Transform& t : task.preview()->transforms) {
        EXPECT_FALSE(t.placed()) << "the viewport no longer shows the abandoned GPU layout";
    }
    EXPECT_EQ(notices, (std::vector<document::TaskNotice>{
                           {"The GPU packer failed; the CPU packer goes on with the packing.", 0}}));
    // The notice is worded for the user, while the message keeps the packer's own reason,
    // `GpuFailure`.
    EXPECT_EQ(task.message(),
              (document::TaskNotice{"GPU packer failed during execution: GpuFailure; using CPU packer instead", 0}));
    EXPECT_NE(uvs_of(model), before);
    EXPECT_EQ(history.undo_steps().size(), 1u);
}

// A pack into UDIM tile (1, 1) runs on islands moved into the first tile;
// the viewport draws the document's own UVs through the preview, so the
// preview must put them into the target tile, where the result lands.
TEST_F(PackTaskGpuTest, ATilePackPreviewsTheIslandsInTheTargetTile) {
    document::Model model = test::model_with({3}, {0});
    // Islands 0 and 1 are selected and move; island 2 stays as an obstacle.
    model.objects[0].editmesh.source_mesh.fdata.islands = {1, 1, 0};
    auto requests =
        build_target_pack_requests(model, std::vector<std::size_t>{0}, {PackTarget::Kind::Tile, 1012, 0}, std::nullopt);
    ASSERT_EQ(requests.size(), 1u);
    requests[0].request.time_budget = std::chrono::seconds(2);
    const base::Vec2 offset = requests[0].uv_offset;
    ASSERT_EQ(offset, (base::Vec2{1.0f, 1.0f}));
    // Copied here because the request is moved into the task below, and the check needs the
    // islands as the packer got them.
    const std::vector<pack::PackInputIsland> islands = requests[0].request.islands;
    auto backend = create_packer_backend(requests[0].request, true, pack::create_gpu_packer_device);
    ASSERT_TRUE(backend) << backend.error().text();
    ASSERT_TRUE(backend->gpu);
    PackTask task(std::move(requests[0]), std::move(*backend), sink());
    std::atomic<bool> cancel{false};
    while (task.step(cancel)) {
    }
    ASSERT_TRUE(task.uses_gpu());
    std::vector<document::TaskNotice> notices;
    task.finish(model, notices);
    ASSERT_EQ(history.undo_steps().size(), 1u);
    const std::vector<base::Vec2> applied = uvs_of(model);
    // The preview's transforms are shared state guarded by this lock, so it is held for the whole
    // check.
    std::lock_guard lock(task.preview()->lock);
    ASSERT_EQ(task.preview()->transforms.size(), islands.size());
    std::size_t moved = 0;
    for (std::size_t i = 0; i < islands.size(); ++i) {
        const pack::Transform& t = task.preview()->transforms[i];
        ASSERT_TRUE(t.placed()) << "island " << i;
        if (islands[i].rotation_mode == pack::RotationMode::Fixed) {
            // The request holds the obstacle shifted by minus the offset, but the preview works on
            // the document's own UVs, where staying put means the identity.
            EXPECT_EQ(t, pack::Transform::affine(1, 0, 0, 1, 0, 0)) << "an obstacle stays where it is";
            continue;
        }
        ++moved;
        const editmesh::PackIsland& island = islands[i].island;
        for (std::size_t c = 0; c < island.corner_halfedges.size(); ++c) {
            const base::Vec2 uv = island.vertex_uvs[island.corner_uv_vertices[c]];
            // Adding the offset restores the document's UV: a corner at (0.3, 0.2) is (-0.7, -0.8)
            // in the request and (0.3, 0.2) again here. The transform must take it into the square
            // from 1 to 2, to the point where `finish` put that corner. The shift and back can
            // round, hence the tolerance below.
            const base::Vec2 shown = t.apply({uv.x + offset.x, uv.y + offset.y});
            EXPECT_GE(shown.x, 1.0f);
            EXPECT_LE(shown.x, 2.0f);
            EXPECT_GE(shown.y, 1.0f);
            EXPECT_LE(shown.y, 2.0f);
            const base::Vec2 result = applied[island.corner_halfedges[c]];
            EXPECT_NEAR(shown.x, result.x, 1e-5f) << "island " << i << " corner " << c;
            EXPECT_NEAR(shown.y, result.y, 1e-5f) << "island " << i << " corner " << c;
        }
    }
    // Guards against a loop that passes because it met only obstacles.
    EXPECT_EQ(moved, 2u);
}

// On a software rasteriser the automatic choice packs on the CPU, without a
// notice (nobody asked for the GPU); asking for the GPU still gets it.
TEST_F(PackTaskGpuTest, TheAutomaticChoiceTakesTheCpuPackerOnASoftwareRasteriser) {
    auto device = pack::create_gpu_packer_device();
    ASSERT_TRUE(device) << device.error().message;
    // The automatic choice differs only on a software rasteriser, so on a hardware GPU there is
    // nothing to check.
    if (!is_software_rasteriser(*device)) GTEST_SKIP() << "a hardware GPU: " << device->adapter.info().name;
    struct Row {
        settings::UvPackerBackend choice;
        bool gpu;
    } rows[] = {{settings::UvPackerBackend::Automatic, false}, {settings::UvPackerBackend::PreferGpu, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.choice));
        document::Model model = test::model_with({3}, {0});
        document::TaskService tasks;
        base::Notifications notifications;
        PackContext context{.tasks = tasks, .notifications = notifications, .history = sink(), .backend = row.choice};
        bool gpu_device_made = false;
        context.gpu_device = [&] {
            gpu_device_made = true;
            return pack::create_gpu_packer_device();
        };
        auto requests = build_pack_requests(model, std::vector<std::size_t>{0}, false, std::nullopt);
        ASSERT_EQ(requests.size(), 1u);
        const bool automatic = row.choice == settings::UvPackerBackend::Automatic;
        auto backend = create_packer_backend(requests[0].request, true, context.gpu_device, automatic);
        ASSERT_TRUE(backend) << backend.error().text();
        // A device is made even when the CPU packer is then chosen, since the choice depends on
        // what kind of adapter it has. The flag is read before the entry point below could set it
        // too.
        EXPECT_TRUE(gpu_device_made);
        EXPECT_EQ(backend->gpu, row.gpu);
        ASSERT_TRUE(pack_texture_set_islands(model, std::vector<std::size_t>{0}, context));
        // The automatic row took the CPU packer and the other got the GPU it asked for, so neither
        // has a fallback to report.
        EXPECT_TRUE(notifications.snapshot().empty());
    }
}

}  // namespace
}  // namespace tv::uv::pack_tasks
