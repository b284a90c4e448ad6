/*
 * Checks how bake requests turn model state into bake jobs: which objects and texture sets may
 * start one, what happens to a result whose set has gone, and how a refusal is told to the user. A
 * request checks its indices and limits at once and then starts a task. The outcome reaches the
 * model and the notifications only when the tasks are collected, which the fixture does in a
 * polling loop. The last two tests look at the mesh and targets copied for a bake.
 */
#include "appstate/bake_requests.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "editmesh/subdivision_cache.h"
#include "support/mesh_builders.h"

namespace tv::appstate {
namespace {

// The index is stored unchecked, so a test can name a set that does not exist. The 2 by 2 grid
// gives four faces.
document::Object object_named(const std::string& name, std::optional<std::uint64_t> texture_set = std::nullopt) {
    document::Object object;
    object.name = name;
    object.editmesh.source_mesh = test_support::grid(2, 2);
    object.texture_set_index = texture_set;
    return object;
}

// The services are built from the task service and the notifications, so they are declared after
// both. The empty last value means no translation, which gives English texts.
struct BakeFixture {
    document::Model model;
    document::TaskService tasks;
    base::Notifications notifications;
    BakeServices services{tasks, notifications, {}};

    // Collects until a finished task has told the user something (bounded).
    std::vector<std::string> finish_with_notices() {
        // At most 2000 rounds of 5ms, about ten seconds. If nothing arrives the list is empty, so
        // callers check its size first.
        for (int i = 0; i < 2000 && notifications.snapshot().empty(); ++i) {
            tasks.collect(model, notifications);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<std::string> texts;
        for (const auto& n : notifications.snapshot()) texts.push_back(n.text);
        return texts;
    }
};

// The first request makes a set named after the object, stores index 0 in the object and marks its
// render data stale. The second finds that index and reuses the set, so there is still only one.
TEST(BakeRequests, BakeObjectGivesTheObjectATextureSetOnce) {
    BakeFixture f;
    f.model.objects.push_back(object_named("Head"));
    ASSERT_TRUE(bake_object(f.model, 0, f.services));
    ASSERT_EQ(f.model.texture_sets.size(), 1u);
    EXPECT_EQ(f.model.texture_sets[0].name, "Head Texture Set");
    EXPECT_EQ(f.model.texture_sets[0].resolution, (std::array<std::int32_t, 2>{1024, 1024}));
    EXPECT_EQ(f.model.objects[0].texture_set_index, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(f.model.objects[0].changes.render_data_stale);

    EXPECT_TRUE(bake_object(f.model, 0, f.services));
    EXPECT_EQ(f.model.texture_sets.size(), 1u);
}

// Object 0 names set 3 while there are no sets, and object 1 does not exist. Later set 0 exists
// but no object uses it, and set 5 is past the end. None of these may start a task.
TEST(BakeRequests, IndicesPastTheEndStartNothing) {
    BakeFixture f;
    f.model.objects.push_back(object_named("A", 3));
    EXPECT_FALSE(bake_object(f.model, 0, f.services));
    EXPECT_FALSE(bake_object(f.model, 1, f.services));
    EXPECT_TRUE(f.model.texture_sets.empty());
    EXPECT_FALSE(bake_all_texture_sets(f.model, f.services));

    f.model.texture_sets.push_back(new_texture_set("unused"));
    bake_texture_set_objects(f.model, 0, f.services);
    bake_texture_set_objects(f.model, 5, f.services);
    EXPECT_FALSE(f.tasks.current_progress());
}

// Set 0 is used by two objects and set 1 by one. Unlike a request for a single object, baking
// everything makes no set for an object without one, so the last object stays as it was.
TEST(BakeRequests, BakeAllStartsOneJobForTheUsedSets) {
    BakeFixture f;
    f.model.texture_sets.push_back(new_texture_set("zero"));
    f.model.texture_sets.push_back(new_texture_set("one"));
    f.model.objects.push_back(object_named("a", 0));
    f.model.objects.push_back(object_named("b", 1));
    f.model.objects.push_back(object_named("c", 0));
    f.model.objects.push_back(object_named("none"));
    EXPECT_TRUE(bake_all_texture_sets(f.model, f.services));
    EXPECT_EQ(f.model.texture_sets.size(), 2u);
    EXPECT_FALSE(f.model.objects[3].texture_set_index);
}

TEST(BakeRequests, AResultWhoseTextureSetWasRemovedIsDiscardedAndReported) {
    BakeFixture f;
    f.model.objects.push_back(object_named("Head"));
    ASSERT_TRUE(bake_object(f.model, 0, f.services));
    // Removed while the bake runs; another set now sits at the same index.
    f.model.texture_sets.clear();
    // Index 0 is valid again but names a different set, so a result matched by index alone would
    // land in the wrong one.
    f.model.texture_sets.push_back(new_texture_set("Other"));
    const auto texts = f.finish_with_notices();
    ASSERT_EQ(texts.size(), 1u);
    // The notice names the set as it was when the bake started, since the model no longer holds
    // it.
    EXPECT_EQ(texts[0], "The bake of 'Head Texture Set' was discarded: its texture set no longer exists.");
    EXPECT_TRUE(f.model.texture_sets[0].baked_udims.empty());
}

// A bake the limits refuse tells the user why, in the UI language, before
// any task starts.
TEST(BakeRequests, ARefusedBakeSaysWhyInTheUiLanguage) {
    // With no translate function the built-in English is used. In the second case the reason is
    // filled in first, "tiles > 65536", and then placed in the title, which gives "Set / tiles >
    // 65536".
    const struct {
        const char* name;
        base::TranslateKey translate;
        const char* notice;
    } cases[] = {
        {"English", nullptr, "Could not bake 'Set': Cannot bake: the UVs spread over more than 65536 UDIM tiles."},
        {"translated",
         [](std::string_view key) {
             if (key == "bake.refused.title") return std::string("%{name} / %{reason}");
             if (key == "bake.refused.tiles") return std::string("tiles > %{max}");
             return std::string(key);
         },
         "Set / tiles > 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BakeFixture f;
        f.services.translate = c.translate;
        f.model.texture_sets.push_back(new_texture_set("Set"));
        // Two objects whose UVs lie 70000 tiles apart.
        f.model.objects.push_back(object_named("Near", 0));
        f.model.objects.push_back(object_named("Far", 0));
        // Only the second object moves. The first stays near tile zero, so the set spans about
        // 70000 tiles, over the limit of 65536.
        for (auto& uv : f.model.objects[1].editmesh.source_mesh.hdata.uvs) uv.x += 70000.0f;
        bake_texture_set_objects(f.model, 0, f.services);
        // The refusal comes from the request itself, so the notice can be read without collecting
        // tasks.
        EXPECT_FALSE(f.tasks.current_progress().has_value());
        const auto shown = f.notifications.snapshot();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.notice);
    }
}

// Each side is clamped by itself to the range 1 to 8192: 0 and -5 both become 1, while 8193 and 1
// << 30 become 8192.
TEST(BakeRequests, ResolutionsStayWithinOneAnd8K) {
    const std::pair<std::array<std::int32_t, 2>, std::array<std::int32_t, 2>> rows[] = {{{1024, 512}, {1024, 512}},
                                                                                        {{0, -5}, {1, 1}},
                                                                                        {{8192, 8193}, {8192, 8192}},
                                                                                        {{1 << 30, 1}, {8192, 1}}};
    for (const auto& [asked, kept] : rows) {
        EXPECT_EQ(clamp_texture_resolution(asked), kept);
        EXPECT_EQ(new_texture_set("t", asked).resolution, kept);
    }

    // A set that came with an impossible resolution is repaired before it is
    // baked, so the bake starts instead of being refused.
    BakeFixture f;
    f.model.texture_sets.push_back(new_texture_set("t"));
    // Written straight into the set, because new_texture_set would already have clamped it.
    f.model.texture_sets[0].resolution = {0, 9000};
    f.model.objects.push_back(object_named("a", 0));
    bake_texture_set_objects(f.model, 0, f.services);
    EXPECT_EQ(f.model.texture_sets[0].resolution, (std::array<std::int32_t, 2>{1, 8192}));
    EXPECT_TRUE(f.notifications.snapshot().empty());
}

// A splat target adds nothing to the bake targets, yet the input is still made, with the four
// faces of the grid. An index past the end gives no input.
TEST(BakeRequests, InputsCopyTargetsAndMesh) {
    document::Model model;
    model.objects.push_back(object_named("a"));
    model.objects[0].target = target::Target{target::GaussSplat{}};
    const auto input = bake_object_input(model, 0);
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->targets.empty());
    EXPECT_EQ(input->mesh.face_count(), 4u);
    EXPECT_FALSE(bake_object_input(model, 1));
}

// The preview after a topology edit is laid out in blocks with dead slots;
// the bake reads it in the order a plain build gives, dead slots left out.
TEST(BakeRequests, InputOfAnEditedPreviewIsInThePlainOrder) {
    document::Model model;
    model.objects.push_back(object_named("a"));
    document::Object& o = model.objects[0];
    o.editmesh.source_mesh = test_support::grid(6, 4);
    o.editmesh.symmetry.axis_enabled = {true, false, false};
    o.editmesh.symmetry.snap_threshold = 0.01f;
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = 2u;
    // The first build is a full one. It has to come before the split, so that the second call
    // updates an existing preview.
    model.update_object_meshes(false);
    const editmesh::Topology& t = o.editmesh.source_mesh.topology;
    // Corners 0 and 2 of a quad lie opposite each other, so the split cuts face 9 along its
    // diagonal.
    const auto corners = t.face_halfedges(t.fcon[9]);
    ASSERT_TRUE(o.editmesh.source_mesh.split_face(9, t.hcon[corners[0]].vertex, t.hcon[corners[2]].vertex));
    // Tells the next update that the faces changed and not just their positions.
    o.changes.topology_changed = true;
    model.update_object_meshes(false);

    editmesh::Mesh plain;
    // The same symmetry, scheme and two levels as the object, so the plain build differs from the
    // preview in layout only.
    const editmesh::PreviewBuildSettings settings{o.editmesh.symmetry, true, o.editmesh.settings.rt_subdiv_scheme.value,
                                                  2u};
    ASSERT_TRUE(editmesh::SubdivisionCache::build_preview(o.editmesh.source_mesh, settings, plain, nullptr));
    const auto input = bake_object_input(model, 0);
    ASSERT_TRUE(input);
    // Guards the test itself: without dead slots the comparisons below would hold even if the
    // input were a straight copy of the preview.
    EXPECT_GT(o.preview_mesh.face_count(), plain.face_count()) << "the edit left dead slots";
    EXPECT_TRUE(input->mesh.topology == plain.topology);
    EXPECT_EQ(input->mesh.vdata.positions, plain.vdata.positions);
    EXPECT_EQ(input->mesh.hdata.uvs, plain.hdata.uvs);
}

}  // namespace
}  // namespace tv::appstate
