/*
 * Sends PackIslandTarget messages to a scene of one object and one texture set, then checks which
 * islands moved and how many undo steps came of it. An accepted message starts a task, and the
 * result is read only after collect_task() has taken it in. The guard compares the message with
 * the active object, its texture set and the viewport's stage, so the fixture sets all three
 * before a test sends anything.
 */
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"

namespace tv::actions {
namespace {

// Three unit quads cut apart by seams: three islands, UVs shrunk into the
// first tile.
editmesh::Mesh three_islands() {
    editmesh::Mesh mesh = test_support::grid(3, 1);
    // The grid has four vertices per row, so x and x + 4 are the ends of an upright edge. Only 1-5
    // and 2-6 lie between two quads.
    for (std::uint32_t x = 1; x < 3; ++x) mesh.edata.flags[test_support::edge(mesh, x, x + 4)] |= editmesh::kEdgeSeam;
    test_support::project_uvs_xy(mesh);
    // Three units of width shrink to 0.6, so a u above 1 can only come from packing.
    for (editmesh::Vec2& uv : mesh.hdata.uvs) uv = {uv.x * 0.2f, uv.y * 0.2f};
    mesh.fdata.islands = {0, 0, 0};
    return mesh;
}

class PackTargetTest : public test::ActionFixture {
protected:
    PackTargetTest() {
        document::TextureSet set;
        set.resolution = {256, 256};
        set.padding = 2;
        set.pack_settings.effort = document::SearchEffort::Fast;
        state->model.texture_sets.push_back(std::move(set));
        document::Object object;
        object.name = "Object";
        object.editmesh.source_mesh = three_islands();
        object.texture_set_index = 0;
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
        state->viewports[state->active_viewport].stage = 1;  // the Pack stage
        auto borrowed = state->settings.settings().try_borrow_mut();
        EXPECT_TRUE(borrowed);
        (**borrowed).tool.uv_packer_backend.value = settings::UvPackerBackend::PreferCpu;
    }

    // The UVs of island `island` (faces are one quad each, island i = face i).
    std::vector<editmesh::Vec2> island_uvs(std::uint32_t island) const {
        // UVs are stored per half-edge. Collecting them in half-edge order lets two calls be
        // compared with ==, corner by corner.
        const editmesh::Mesh& mesh = state->model.objects[0].editmesh.source_mesh;
        std::vector<editmesh::Vec2> out;
        for (std::size_t h = 0; h < mesh.hdata.uvs.size(); ++h) {
            if (mesh.topology.hcon[h].face == island) out.push_back(mesh.hdata.uvs[h]);
        }
        return out;
    }
};

TEST_F(PackTargetTest, OneIslandMovesAloneAsOneUndoStep) {
    const auto before0 = island_uvs(0), before1 = island_uvs(1), before2 = island_uvs(2);
    // No island is selected here: with target_kind 0, value alone picks island 1.
    const std::string log = send(PackIslandTarget{.object = 0, .texture_set = 0, .value = 1, .target_kind = 0});
    EXPECT_EQ(log.find("No handler"), std::string::npos) << log;
    ASSERT_TRUE(collect_task());
    ASSERT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Pack Islands");
    EXPECT_EQ(island_uvs(0), before0);
    EXPECT_NE(island_uvs(1), before1);
    EXPECT_EQ(island_uvs(2), before2);
    ASSERT_TRUE(undo());
    EXPECT_EQ(island_uvs(1), before1);
}

TEST_F(PackTargetTest, SelectedIslandsGoIntoTheTargetTile) {
    state->model.objects[0].editmesh.source_mesh.fdata.islands = {1, 0, 1};
    // With target_kind 1 the value names a tile: 1002 is the one with u from 1 to 2 and v from 0
    // to 1.
    send(PackIslandTarget{.object = 0, .texture_set = 0, .value = 1002, .target_kind = 1});
    ASSERT_TRUE(collect_task());
    for (std::uint32_t island : {0u, 2u}) {
        for (editmesh::Vec2 uv : island_uvs(island)) {
            EXPECT_GE(uv.x, 1.0f);
            EXPECT_LE(uv.x, 2.0f);
            EXPECT_GE(uv.y, 0.0f);
            EXPECT_LE(uv.y, 1.0f);
        }
    }
}

TEST_F(PackTargetTest, TheGuardRefusesOtherStagesObjectsAndTextureSets) {
    struct Case {
        const char* name;
        PackIslandTarget message;
        std::uint8_t stage;
    };
    // The first case repeats the message that packs island 1 above, so only the stage can be the
    // reason for its refusal.
    for (const Case& c : {Case{"not the Pack stage", {0, 0, 1, 0}, 0}, Case{"not the active object", {1, 0, 1, 0}, 1},
                          Case{"another texture set", {0, 1, 1, 0}, 1}}) {
        SCOPED_TRACE(c.name);
        // The cases share one scene, so each sets its own stage.
        state->viewports[state->active_viewport].stage = c.stage;
        const auto before = state->model.objects[0].editmesh.source_mesh.hdata.uvs;
        send(c.message);
        EXPECT_FALSE(tasks.current_progress().has_value()) << "no task started";
        EXPECT_EQ(tasks.collect(state->model, state->notifications), 0u);
        EXPECT_EQ(state->model.objects[0].editmesh.source_mesh.hdata.uvs, before);
        EXPECT_EQ(undo_count(), 0u);
    }
}

}  // namespace
}  // namespace tv::actions
