// Selection steps: what they keep of a mesh (its flag bytes, not the mesh),
// undo and redo to the exact flags, and a snapshot that does not fit the
// mesh it is restored into.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "document/history/history.h"
#include "document/history/recorders.h"
#include "document/model.h"
#include "document/object.h"
#include "editmesh/mesh.h"
#include "history_test_support.h"
#include "support/mesh_builders.h"

namespace tv::document {
namespace {

class SelectionStepTest : public test_support::StoreTest {};

// Two objects on grids, each with some seams, sharp edges and hidden faces
// beside its selection, and four UV islands of which one is selected.
Model two_grids(std::uint32_t n) {
    Model model;
    std::mt19937 random(7);
    for (int k = 0; k < 2; ++k) {
        Object object;
        object.editmesh.source_mesh = test_support::grid(n, n + static_cast<std::uint32_t>(k));
        editmesh::Mesh& mesh = object.editmesh.source_mesh;
        for (std::uint8_t& f : mesh.edata.flags) f = static_cast<std::uint8_t>(random() & 0x0F);
        for (std::uint8_t& f : mesh.fdata.flags) f = static_cast<std::uint8_t>(random() & 0x05);
        for (std::uint8_t& f : mesh.vdata.flags) f = static_cast<std::uint8_t>(random() & 0x01);
        mesh.fdata.islands = {0, 1, 0, 0};
        model.objects.push_back(std::move(object));
    }
    model.active_object = 0;
    return model;
}

// A selection change of every kind: random selection bits, the other bits
// left alone, and another island selected.
void change_selection(Object& object, std::mt19937& random) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const auto flip = [&](std::vector<std::uint8_t>& flags, std::uint8_t bit) {
        for (std::uint8_t& f : flags) {
            if (random() & 1u) f ^= bit;
        }
    };
    flip(mesh.vdata.flags, editmesh::kVertexSelected);
    flip(mesh.edata.flags, editmesh::kEdgeSelected);
    flip(mesh.fdata.flags, editmesh::kFaceSelected);
    flip(mesh.hdata.flags, editmesh::kCornerSelected);
    mesh.fdata.islands = {1, 0, 0, 1, 1};
}

// The marks lowered, as after an update pass.
void settle_marks(Object& object) {
    object.changes = {false, false, false, false, false, false};
    object.update_flags = {};
}

std::vector<editmesh::Mesh> meshes_of(const Model& model) {
    std::vector<editmesh::Mesh> meshes;
    for (const Object& object : model.objects) meshes.push_back(object.editmesh.source_mesh.clone());
    return meshes;
}

TEST_F(SelectionStepTest, UndoAndRedoRestoreTheFlagsExactly) {
    Model model = two_grids(12);
    std::mt19937 random(11);
    History history;
    std::vector<std::vector<editmesh::Mesh>> states;
    states.push_back(meshes_of(model));
    for (int step = 0; step < 5; ++step) {
        auto recorder = std::make_unique<SelectionRecorder>(HistoryEntry("Selection Change", store));
        for (std::uint64_t i = 0; i < model.objects.size(); ++i) {
            ASSERT_TRUE(recorder->store_selection(model.objects, i));
            change_selection(model.objects[i], random);
        }
        history.push(std::move(recorder));
        states.push_back(meshes_of(model));
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t s = states.size() - 1; s-- > 0;) {
            for (Object& object : model.objects) settle_marks(object);
            ASSERT_TRUE(history.undo(model));
            EXPECT_EQ(meshes_of(model), states[s]) << "undone to state " << s;
            // What a selection change marks, and no more: the mesh's shape
            // is as it was.
            EXPECT_TRUE(model.objects[0].changes.attributes_changed);
            EXPECT_FALSE(model.objects[0].changes.topology_changed);
            EXPECT_FALSE(model.objects[0].changes.positions_changed);
            EXPECT_TRUE(model.objects[0].update_flags.stats_dirty);
        }
        for (std::size_t s = 1; s < states.size(); ++s) {
            ASSERT_TRUE(history.redo(model));
            EXPECT_EQ(meshes_of(model), states[s]) << "redone to state " << s;
        }
    }
}

// A selection step costs about a byte per flag, far less than a copy of the
// mesh that it used to keep.
TEST_F(SelectionStepTest, AStepKeepsTheFlagsAndNotTheMesh) {
    Model model = two_grids(100);
    const editmesh::Mesh& mesh = model.objects[0].editmesh.source_mesh;
    const std::uint64_t flag_bytes = mesh.vdata.flags.size() + mesh.edata.flags.size() + mesh.fdata.flags.size() +
                                     mesh.hdata.flags.size() + mesh.fdata.islands.size();

    SelectionRecorder selection(HistoryEntry("Selection Change", store));
    ASSERT_TRUE(selection.store_selection(model.objects, 0));
    ASSERT_TRUE(selection.update_size_on_disk());
    EditMeshRecorder whole(HistoryEntry("Edit", store));
    ASSERT_TRUE(whole.store_edit_mesh(model.objects, 0));
    ASSERT_TRUE(whole.update_size_on_disk());

    const std::uint64_t step = selection.history_entry()->size_bytes();
    EXPECT_GT(step, 0u);
    EXPECT_LE(step, flag_bytes + 1024) << "flag bytes " << flag_bytes;
    EXPECT_LT(step * 4, whole.history_entry()->size_bytes());
}

// The mesh took another shape since the step was made (a damaged history):
// the step fails, the model stays as it is and the step stays for the user.
TEST_F(SelectionStepTest, FlagsThatDoNotFitTheMeshFailTheStep) {
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        Model model = two_grids(4);
        History history;
        auto recorder = std::make_unique<SelectionRecorder>(HistoryEntry("Selection Change", store));
        ASSERT_TRUE(recorder->store_selection(model.objects, 0));
        ASSERT_TRUE(recorder->store_selection(model.objects, 1));
        history.push(std::move(recorder));
        editmesh::Mesh& mesh = model.objects[1].editmesh.source_mesh;
        std::vector<std::uint8_t>* arrays[] = {&mesh.vdata.flags, &mesh.edata.flags, &mesh.fdata.flags,
                                               &mesh.hdata.flags};
        arrays[kind]->push_back(0);
        const auto before = meshes_of(model);

        ::testing::internal::CaptureStderr();
        auto undone = history.undo(model);
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(undone);
        EXPECT_EQ(meshes_of(model), before);
        EXPECT_EQ(history.undo_steps().size(), 1u);
        EXPECT_TRUE(history.redo_steps().empty());
    }
    // Islands are sized by the update pass: fewer or more of them restore.
    Model model = two_grids(4);
    History history;
    auto recorder = std::make_unique<SelectionRecorder>(HistoryEntry("Selection Change", store));
    ASSERT_TRUE(recorder->store_selection(model.objects, 0));
    history.push(std::move(recorder));
    model.objects[0].editmesh.source_mesh.fdata.islands = {1};
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(model.objects[0].editmesh.source_mesh.fdata.islands, (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

}  // namespace
}  // namespace tv::document
