/*
 * Posts PackIslandsWithSettings requests straight to the document-side handler and checks both
 * outcomes: a pack recorded as "Pack Islands", or a refusal with a notice. The request is fixed to
 * object 0 and texture set 0, while the scene is changed around it to make it stale.
 * set_up_scene() gives each stale row the same start, since rows share one application state.
 */
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "actions/app_hooks.h"
#include "actions/pack_with_settings.h"
#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"

namespace tv::actions {
namespace pack_with_settings_test {

// Two unit quads cut apart by a seam, both islands selected.
editmesh::Mesh two_selected_islands() {
    editmesh::Mesh mesh = test_support::grid(2, 1);
    // With three vertices per row, 1-4 is the one edge between the two quads.
    mesh.edata.flags[test_support::edge(mesh, 1, 4)] |= editmesh::kEdgeSeam;
    test_support::project_uvs_xy(mesh);
    for (editmesh::Vec2& uv : mesh.hdata.uvs) uv = {uv.x * 0.2f, uv.y * 0.2f};
    mesh.fdata.islands = {1, 1};
    return mesh;
}

class PackWithSettingsTest : public test::ActionFixture {
protected:
    PackWithSettingsTest() {
        auto borrowed = state->settings.settings().try_borrow_mut();
        EXPECT_TRUE(borrowed);
        (**borrowed).tool.uv_packer_backend.value = settings::UvPackerBackend::PreferCpu;
        // Ends the mutable borrow of the settings here, before the scene is built, not at the end
        // of the constructor.
        borrowed.reset();
        set_up_scene();
    }

    // Two objects, each with its own texture set; the first active, in the
    // pack stage; no notification.
    void set_up_scene() {
        // Runs once from the constructor and again for each stale row, so it first removes what
        // the previous run built.
        state->model.objects.clear();
        state->model.texture_sets.clear();
        // A refused request leaves a notice; without this the next row would count two.
        for (const auto& n : state->notifications.snapshot()) state->notifications.remove(n.id);
        for (int i = 0; i < 2; ++i) {
            document::TextureSet set;
            set.resolution = {256, 256};
            state->model.texture_sets.push_back(std::move(set));
            document::Object object;
            object.editmesh.source_mesh = two_selected_islands();
            // Object 1 and texture set 1 both exist, so a row that switches to either is refused
            // for differing from the request, not for an index past the end.
            object.texture_set_index = static_cast<std::uint64_t>(i);
            state->model.objects.push_back(std::move(object));
        }
        state->model.active_object = 0;
        show(document::Stage::Pack);
    }

    void show(document::Stage stage) { state->viewports[state->active_viewport].stage = document::stage_byte(stage); }

    // True means the message was handled, not that islands were packed: a refused request returns
    // true as well.
    bool post(const PackIslandsWithSettings& request) {
        return handle_document_side_message(*state, request, &context);
    }

    PackIslandsWithSettings request() const {
        return PackIslandsWithSettings(0, 0, {.keep_scale = true, .effort = document::SearchEffort::Fast});
    }
};

TEST_F(PackWithSettingsTest, PacksTheSelectedIslandsAsOneStep) {
    ASSERT_TRUE(post(request()));
    ASSERT_TRUE(collect_task());
    EXPECT_EQ(last_step(), "Pack Islands");
    EXPECT_TRUE(notices().empty());
}

// Whatever changed between opening the panel and pressing "Pack", nothing
// is packed and the user reads why.
TEST_F(PackWithSettingsTest, AStaleRequestPacksNothingAndSaysWhy) {
    // Each row breaks one condition of the request. `text` is only a part of the notice, looked up
    // with find().
    const struct {
        const char* name;
        std::function<void(appstate::AppState&)> change;
        PackRefusal refusal;
        const char* text;
    } rows[] = {
        {"active object changed", [](appstate::AppState& s) { s.model.active_object = 1; }, PackRefusal::ObjectChanged,
         "the active object changed"},
        {"no active object", [](appstate::AppState& s) { s.model.active_object.reset(); }, PackRefusal::ObjectChanged,
         "the active object changed"},
        {"texture set changed", [](appstate::AppState& s) { s.model.objects[0].texture_set_index = 1; },
         PackRefusal::TextureSetChanged, "texture set changed"},
        {"unwrap stage",
         [](appstate::AppState& s) {
             // Writes the stage directly, as a lambda without captures cannot call show().
             s.viewports[s.active_viewport].stage = document::stage_byte(document::Stage::Unwrap);
         },
         PackRefusal::NotPackStage, "pack stage only"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set_up_scene();
        row.change(*state);
        // Asked before posting, so the reason itself is checked apart from the wording the user
        // sees.
        EXPECT_EQ(pack_refusal(*state, request()), row.refusal);
        ASSERT_TRUE(post(request()));
        EXPECT_FALSE(tasks.current_progress().has_value());
        const std::vector<std::string> shown = notices();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("Nothing was packed"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(row.text), std::string::npos) << shown[0];
        // The undo list is not reset between rows, so a step made by an earlier row would show up
        // here too.
        EXPECT_EQ(undo_count(), 0u);
    }
}

}  // namespace pack_with_settings_test
}  // namespace tv::actions
