// The update pass's record of what edits wrote into the edit mesh: one
// entry per pass after which something was written, listing a logged edit's
// elements and whole for edits that write the arrays directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "document/model.h"
#include "document/update/derived_refresh.h"
#include "document/update_test_support.h"
#include "editmesh/mesh.h"

namespace tv::document {
namespace update_cage_edits_test {

using editmesh::MeshEdits;

Model model_over_grid() {
    Model model;
    model.objects.push_back(test_support::object_with(test_support::grid(6, 6)));
    model.update_object_meshes(false);
    return model;
}

TEST(CageEdits, APassListsWhatALoggedEditWroteAndNothingAfterwards) {
    Model model = model_over_grid();
    Object& o = model.objects[0];
    // The first pass saw a fresh mesh: everything.
    ASSERT_EQ(o.cage_edits.passes.size(), 1u);
    EXPECT_TRUE(o.cage_edits.passes.back().whole);
    const std::uint64_t caught_up = o.cage_edits.end_serial();

    std::mt19937 random(3);
    ASSERT_TRUE(test_support::split_random_quad(o, random));
    model.update_object_meshes(false);
    const MeshEdits edits = o.cage_edits.edits_since(caught_up);
    ASSERT_FALSE(edits.whole);
    // The split appended a face and an edge; the pass's own derived writes
    // (islands, loop tags, normals) are not edits.
    const editmesh::FaceId added = o.editmesh.source_mesh.face_count() - 1;
    EXPECT_TRUE(std::binary_search(edits.faces.begin(), edits.faces.end(), added));
    EXPECT_TRUE(std::binary_search(edits.edges.begin(), edits.edges.end(), o.editmesh.source_mesh.edge_count() - 1));
    EXPECT_LT(edits.faces.size(), 4u);

    // Nothing written: nothing appended.
    const std::uint64_t after_split = o.cage_edits.end_serial();
    model.update_object_meshes(false);
    EXPECT_EQ(o.cage_edits.end_serial(), after_split);
    EXPECT_TRUE(o.cage_edits.edits_since(after_split).empty());
}

TEST(CageEdits, DirectWritesAndAttributeMarksGiveAWholeRecord) {
    Model model = model_over_grid();
    Object& o = model.objects[0];
    editmesh::Mesh& mesh = o.editmesh.source_mesh;

    // A selection written directly, raising its mark only.
    std::uint64_t serial = o.cage_edits.end_serial();
    mesh.vdata.flags[4] |= editmesh::kVertexSelected;
    o.changes.attributes_changed = true;
    model.update_object_meshes(false);
    EXPECT_TRUE(o.cage_edits.edits_since(serial).whole);

    // A direct write that notes the change, with a topology mark.
    serial = o.cage_edits.end_serial();
    mesh.fdata.flags[2] |= editmesh::kFaceHidden;
    mesh.note_change();
    o.changes.topology_changed = true;
    model.update_object_meshes(false);
    EXPECT_TRUE(o.cage_edits.edits_since(serial).whole);
}

TEST(CageEdits, AReaderTooFarBehindGetsAWholeRecord) {
    Model model = model_over_grid();
    Object& o = model.objects[0];
    const std::uint64_t start = o.cage_edits.end_serial();
    std::mt19937 random(11);
    for (std::size_t i = 0; i <= CageEditLog::kKeptPasses; ++i) {
        ASSERT_TRUE(test_support::split_random_quad(o, random));
        model.update_object_meshes(false);
    }
    EXPECT_LT(start, o.cage_edits.first_serial);
    EXPECT_TRUE(o.cage_edits.edits_since(start).whole);
    EXPECT_FALSE(o.cage_edits.edits_since(o.cage_edits.end_serial() - 2).whole);
}

// A reader keeps the serial it caught up at and asks the object it shows
// next. The object may be another one (the viewport switched objects) or
// the same one replaced (an undo or a load makes its object afresh) after
// as many passes: neither log may answer with its own entries as if they
// were the reader's.
TEST(PassLogs, AReaderOfAnotherLogGetsAWholeRecord) {
    const auto edited_model = [](std::uint32_t seed) {
        Model model;
        model.objects.push_back(test_support::object_with(test_support::grid(6, 6)));
        model.objects[0].editmesh.settings.rt_subdiv_enabled = true;
        model.objects[0].editmesh.settings.rt_subdiv_count = 1;
        model.update_object_meshes(false);
        std::mt19937 random(seed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(test_support::split_random_quad(model.objects[0], random));
            model.update_object_meshes(false);
        }
        return model;
    };
    Model shown = edited_model(3);
    const Object& first = shown.objects[0];
    ASSERT_TRUE(first.preview_rewrites.in_blocks);
    const std::uint64_t preview_serial = first.preview_rewrites.end_serial() - 1;
    const std::uint64_t cage_serial = first.cage_edits.end_serial() - 1;
    // The reader's own log answers with the last pass alone.
    EXPECT_FALSE(rewrites_since(first.preview_rewrites, preview_serial).whole);
    EXPECT_FALSE(first.cage_edits.edits_since(cage_serial).whole);

    Model other = edited_model(5);  // another object after as many passes
    Model replaced = edited_model(3);
    replaced.objects[0] = shown.objects[0].clone();  // as an undo puts an object back
    for (int i = 0; i < 4; ++i) {
        std::mt19937 random(7 + static_cast<std::uint32_t>(i));
        EXPECT_TRUE(test_support::split_random_quad(replaced.objects[0], random));
        replaced.update_object_meshes(false);
    }
    struct Next {
        const char* name;
        const Object& object;
    };
    for (const Next next : {Next{"another object", other.objects[0]}, Next{"the object put back", replaced.objects[0]}}) {
        SCOPED_TRACE(next.name);
        EXPECT_TRUE(rewrites_since(next.object.preview_rewrites, preview_serial).whole);
        EXPECT_TRUE(next.object.cage_edits.edits_since(cage_serial).whole);
    }
}

}  // namespace update_cage_edits_test
}  // namespace tv::document
