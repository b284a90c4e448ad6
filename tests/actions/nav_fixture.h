#pragma once

// The scene of the navigation, selection and per-object action tests: one
// active object over a 2 x 2 grid with mixed flags and cage offsets, above a
// two-triangle target with one hidden triangle.

#include "action_fixture.h"
#include "actions/internal/nav_actions.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "target/visibility.h"

namespace tv::actions::test {

class NavFixture : public ActionFixture {
protected:
    NavFixture() {
        state->model.texture_sets.emplace_back();
        document::Object object;
        object.name = "Object";
        object.editmesh.source_mesh = test_support::grid(2, 2);
        auto& mesh = object.editmesh.source_mesh;
        for (std::size_t i = 0; i < mesh.vdata.cage_offsets.size(); ++i) {
            mesh.vdata.cage_offsets[i] = 0.1f * static_cast<float>(i);
        }
        mesh.vdata.flags[0] = 0b1000'0001;
        mesh.edata.flags[0] = 0b0100'1111;
        mesh.edata.flags[1] = 0b0000'0010;
        mesh.fdata.flags[0] = 0b0000'0101;
        mesh.fdata.flags[1] = 0b1000'0000;
        mesh.fdata.islands = {1, 0};
        mesh.hdata.flags[3] = 1;
        auto piece = test_support::square_piece(-1.0f, 2.0f);
        piece.triangle_hidden.set(1, true);
        target::refresh_visibility(piece);
        object.target = test_support::mesh_target({std::move(piece)});
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
        // The derived data the first message would build, so that the saved
        // bytes change only by the actions under test.
        state->update_object_meshes();
    }

    document::Object& object() { return state->model.objects[0]; }
    editmesh::Mesh& mesh() { return object().editmesh.source_mesh; }

    // Runs a handler with a snapshot store that fails every write, as when
    // the temporary folder is gone.
    template <class M>
    void send_without_store(const M& message) {
        internal::ActionContext ctx{*state, &context, nullptr};
        internal::handle_action(ctx, message);
    }

    // The refusal of an action whose undo could not be recorded: no step,
    // the saved document unchanged, one notice naming the step.
    template <class M>
    void expect_refused(const M& message, const std::string& step) {
        const auto before = saved_bytes();
        const auto steps = undo_count();
        send_without_store(message);
        EXPECT_EQ(undo_count(), steps) << step;
        EXPECT_EQ(saved_bytes(), before) << step;
        ASSERT_FALSE(notices().empty()) << step;
        EXPECT_EQ(notices().back(), step + " was not done because undo could not be recorded.");
    }
};

}  // namespace tv::actions::test
