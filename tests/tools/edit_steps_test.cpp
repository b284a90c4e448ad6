// Editing sets, edit-mesh steps and mirror transforms.

#include "tools/edit_steps.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "document/history/snapshot_store.h"
#include "support/catalog_translate.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"

namespace tv::tools {
namespace {

using base::Vec3;

// Pins the order of the list as well as its contents. The identity comes first, and each enabled
// axis, taken x, then y, then z, appends a mirrored copy of what is already there. With x and z
// on, {p} grows to {p, -x} and then to {p, -x, -z, -x-z}, so n enabled axes give 2^n transforms.
TEST(EditSteps, MirrorTransformsForEachAxisSet) {
    // The images of (1, 2, 3) under each transform, in list order.
    struct Case {
        std::array<bool, 3> axes;
        std::vector<Vec3> images;
    };
    const Vec3 p{1, 2, 3};
    const std::vector<Case> cases = {
        {{false, false, false}, {p}},
        {{true, false, false}, {p, {-1, 2, 3}}},
        {{false, true, false}, {p, {1, -2, 3}}},
        {{false, false, true}, {p, {1, 2, -3}}},
        {{true, true, false}, {p, {-1, 2, 3}, {1, -2, 3}, {-1, -2, 3}}},
        {{true, false, true}, {p, {-1, 2, 3}, {1, 2, -3}, {-1, 2, -3}}},
        {{false, true, true}, {p, {1, -2, 3}, {1, 2, -3}, {1, -2, -3}}},
        {{true, true, true},
         {p, {-1, 2, 3}, {1, -2, 3}, {-1, -2, 3}, {1, 2, -3}, {-1, 2, -3}, {1, -2, -3}, {-1, -2, -3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.axes[0] << c.axes[1] << c.axes[2]);
        editmesh::Symmetry symmetry;
        symmetry.axis_enabled = c.axes;
        const auto transforms = mirror_transforms(symmetry);
        // The sizes must agree before the loop, because it indexes both lists with the same i.
        ASSERT_EQ(transforms.size(), c.images.size());
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            // Exact comparison works here because the inputs are small whole numbers and a mirror
            // only flips signs.
            EXPECT_EQ(base::transform_point(transforms[i], p), c.images[i]) << "transform " << i;
        }
    }
}

TEST(EditSteps, MirrorTransformsReflectInTheSymmetryFrame) {
    // The frame is moved by 5 along x: the x plane lies at x = 5.
    editmesh::Symmetry symmetry;
    symmetry.axis_enabled = {true, false, false};
    // Element 3 holds the translation. The frame and its inverse are separate fields, so the test
    // sets both by hand and they must stay a matching pair.
    symmetry.local_space[3] = {5, 0, 0, 1};
    symmetry.local_space_inv[3] = {-5, 0, 0, 1};
    const auto transforms = mirror_transforms(symmetry);
    ASSERT_EQ(transforms.size(), 2u);
    // Traced through the frame: x = 4 becomes -1 in local space, the mirror makes it 1, and moving
    // back gives 6. The y and z values stay at 1.
    EXPECT_EQ(base::transform_point(transforms[1], {4, 1, 1}), (Vec3{6, 1, 1}));
}

// Builds four objects, of which 0, 1 and 3 use texture set 0. Object 2 is left without that index,
// so a correct group result has a gap in it and cannot be confused with a plain range of all
// objects.
document::Model edit_steps_three_objects_sharing_a_set() {
    document::Model model;
    model.texture_sets.emplace_back();
    model.texture_sets[0].multi_object_mode = document::MultiObjectMode::TextureSetGroup;
    for (int i = 0; i < 4; ++i) {
        document::Object object;
        object.editmesh.source_mesh = test_support::grid(1, 1);
        if (i != 2) object.texture_set_index = 0;
        model.objects.push_back(std::move(object));
    }
    // The active object belongs to the group but is not its first member, so the result {1} can
    // only come from the active index.
    model.active_object = 1;
    return model;
}

TEST(EditSteps, EditingSetByViewportKind) {
    const document::Model model = edit_steps_three_objects_sharing_a_set();
    const auto list = [](const base::SmallVector<std::uint64_t, 4>& v) {
        return std::vector<std::uint64_t>(v.begin(), v.end());
    };
    EXPECT_EQ(list(editing_object_indices(model, 2)), std::vector<std::uint64_t>{1}) << "retopology: the active alone";
    // Every view of the texture set's stages (the unwrap 3D view, the flat
    // UV views, the bake views) shows the group's objects as edited and
    // picks them: its tools edit them all.
    for (const std::uint8_t kind : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(list(editing_object_indices(model, kind)), (std::vector<std::uint64_t>{0, 1, 3})) << int{kind};
    }
    document::Model none;
    // A model without objects gives an empty set, even for a kind that edits a whole group.
    EXPECT_TRUE(editing_object_indices(none, 1).empty());
}

// The derived UV vertices are rebuilt after topology changes, so a copy
// taken before a rebuild differs in them alone: the same mesh, no step.
TEST(EditSteps, MeshContentsLeaveTheDerivedUvVerticesOut) {
    const editmesh::Mesh grid = test_support::grid(2, 2);
    std::vector<EditMeshContents> before;
    before.push_back({grid.clone(), {}});
    std::vector<EditMeshContents> after;
    after.push_back({grid.clone(), {}});
    after[0].mesh.vdata.uv_vertices.corner_map.assign(after[0].mesh.halfedge_count(), 1);
    EXPECT_TRUE(same_edit_mesh_contents(before, after));
    // The UV vertex difference from above is still in place and was just shown to be ignored, so
    // the cage offsets alone turn the answer to false.
    after[0].mesh.vdata.cage_offsets.assign(after[0].mesh.vertex_count(), 0.5f);
    EXPECT_FALSE(same_edit_mesh_contents(before, after));
}

TEST(EditSteps, AStepThatCannotBeStoredIsDroppedWithItsFolder) {
    test_support::TempFolder dir;
    auto store = document::SnapshotStore::create(dir.path());
    ASSERT_TRUE(store);
    const document::Model model = edit_steps_three_objects_sharing_a_set();
    // Viewport kind 1 selects the whole group, which is why the step holds objects 0, 1 and 3 and
    // not just the active one.
    auto stored = store_editing_objects(open_edit_step("Tweak", *store), model, 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->stored_edit_meshes(), (document::StoredSet{0, 1, 3}));
    EXPECT_TRUE(stored->history_entry()->has_folder());

    // The store's private folder is gone: nothing can be written.
    std::filesystem::remove_all((*store)->root());
    ToolContext context;
    context.snapshot_store = *store;
    context.viewport_kind = 1;
    // A null step tells the caller not to edit. The reason reaches the user through the context's
    // failures list.
    EXPECT_EQ(begin_edit_step(context, model, "Tweak"), nullptr);
    EXPECT_EQ(context.failures, std::vector<std::string>{"Tweak was not done because undo could not be recorded."});

    // In the UI language of the interaction.
    context.failures.clear();
    context.translate = test_support::catalog_translate("ja");
    // The sentence around it is translated, but the step name is inserted exactly as passed in.
    EXPECT_EQ(begin_edit_step(context, model, "Tweak"), nullptr);
    EXPECT_EQ(context.failures,
              std::vector<std::string>{"元に戻す操作を記録できなかったため、Tweak は実行されませんでした。"});
}

TEST(EditSteps, HistoryFoldersArePrivateToEachProgram) {
    test_support::TempFolder dir;
    auto first = document::SnapshotStore::create(dir.path());
    auto second = document::SnapshotStore::create(dir.path());
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)->root(), (*second)->root()) << "two programs never share a folder";
    for (const auto& store : {*first, *second}) {
        struct stat info{};
        // lstat does not follow symbolic links, so the directory check below would fail if the
        // root were a link to a folder.
        ASSERT_EQ(::lstat(store->root().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file type bits from st_mode. What remains must be exactly read, write
        // and search for the owner, with nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

}  // namespace
}  // namespace tv::tools
