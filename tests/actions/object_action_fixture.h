#pragma once

// A document of two objects and three texture sets for the object,
// symmetry, import and texture-set action tests: "Body" (a 2 x 1 grid over a
// target of two separate squares, set 0, active) and "Head" (a unit quad
// away from it, without target, set 1).

#include <string>
#include <vector>

#include "action_fixture.h"
#include "actions/internal/object_actions.h"
#include "support/mesh_builders.h"
#include "target/target.h"

namespace tv::actions::test {

// Two unit squares, `gap` apart along x, as one target: two components.
inline target::Target two_square_target(float gap) {
    target::MeshArrays arrays;
    for (float x0 : {0.0f, 1.0f + gap}) {
        const auto base = static_cast<std::uint32_t>(arrays.positions.size());
        arrays.positions.insert(arrays.positions.end(), {{x0, 0, 0}, {x0 + 1, 0, 0}, {x0 + 1, 1, 0}, {x0, 1, 0}});
        arrays.indices.insert(arrays.indices.end(), {base, base + 1, base + 2, base + 3});
        arrays.face_sizes.push_back(4);
    }
    return *target::Target::from_mesh_arrays(std::move(arrays));
}

class ObjectActionFixture : public ActionFixture {
protected:
    ObjectActionFixture() {
        for (const char* name : {"A", "B", "C"}) {
            document::TextureSet set;
            set.name = name;
            state->model.texture_sets.push_back(std::move(set));
        }
        document::Object body;
        body.name = "Body";
        body.editmesh.source_mesh = test_support::grid(2, 1);
        body.target = two_square_target(2.0f);
        body.texture_set_index = 0;
        document::Object head;
        head.name = "Head";
        head.editmesh.source_mesh = test_support::grid(1, 1);
        for (auto& p : head.editmesh.source_mesh.vdata.positions) p.x += 5.0f;
        head.texture_set_index = 1;
        state->model.objects.push_back(std::move(body));
        state->model.objects.push_back(std::move(head));
        state->model.active_object = 0;
        state->model.update_object_meshes(false);
    }

    document::Object& object(std::size_t i) { return state->model.objects[i]; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& o : state->model.objects) out.push_back(o.name);
        return out;
    }

    std::vector<std::string> undo_names() const {
        std::vector<std::string> out;
        for (const auto& step : state->history.undo_steps()) out.push_back(step->description());
        return out;
    }

    // Runs `message` with a snapshot store that fails every write, and
    // checks the refusal: the document is untouched, no step is recorded
    // and the user is told.
    template <class M>
    void expect_refused(const M& message, const std::string& step) {
        const auto before = saved_bytes();
        const std::size_t steps = undo_count();
        internal::ActionContext ctx{*state, nullptr, nullptr};
        internal::handle_action(ctx, message);
        EXPECT_EQ(saved_bytes(), before) << step;
        EXPECT_EQ(undo_count(), steps) << step;
        const auto texts = notices();
        ASSERT_FALSE(texts.empty()) << step;
        EXPECT_EQ(texts.back(), step + " was not done because undo could not be recorded.");
    }

    // Sends `message` and checks that it changed nothing and recorded nothing.
    void expect_no_change(const DocumentMessage& message, const std::string& what) {
        const auto before = saved_bytes();
        const std::size_t steps = undo_count();
        send(message);
        EXPECT_EQ(saved_bytes(), before) << what;
        EXPECT_EQ(undo_count(), steps) << what;
    }
};

}  // namespace tv::actions::test
