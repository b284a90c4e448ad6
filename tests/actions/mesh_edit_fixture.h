#pragma once

// A document with one object for the mesh-edit actions, the selection
// helpers they need, and a snapshot store that cannot store anything, for
// the refusal when undo cannot be recorded.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "action_fixture.h"
// Every group's handlers: the handler calls below see all of them in every
// test file, whatever that file included first.
#include "actions/internal/handlers.h"
#include "document/history/snapshot_store.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"

namespace tv::actions::test {

class MeshEditFixture : public ActionFixture {
public:
    // Public, for the checks that tables of cases hand the fixture to.
    using ActionFixture::context;
    using ActionFixture::notices;
    using ActionFixture::send;
    using ActionFixture::state;

    MeshEditFixture() { state->model.texture_sets.emplace_back(); }

    document::Object& add_object(editmesh::Mesh mesh) {
        document::Object object;
        object.editmesh.source_mesh = std::move(mesh);
        object.texture_set_index = 0;
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
        state->update_object_meshes();
        return state->model.objects.back();
    }

    editmesh::Mesh& mesh() { return state->model.objects[0].editmesh.source_mesh; }

    void select_faces(std::initializer_list<editmesh::FaceId> faces) {
        for (const auto f : faces) mesh().fdata.flags[f] |= editmesh::kFaceSelected;
    }
    void select_vertices(std::initializer_list<editmesh::VertexId> vertices) {
        for (const auto v : vertices) mesh().vdata.flags[v] |= editmesh::kVertexSelected;
    }
    void select_edges(std::initializer_list<std::pair<editmesh::VertexId, editmesh::VertexId>> edges) {
        for (const auto& [a, b] : edges) {
            mesh().edata.flags[test_support::edge(mesh(), a, b)] |= editmesh::kEdgeSelected;
        }
    }

    // Runs `message`'s handler alone, without the update pass that the
    // dispatcher runs after it (which needs an intact mesh); answers what
    // it wrote to standard error.
    std::string handle_directly(const DocumentMessage& message) {
        internal::ActionContext ctx{*state, &context};
        ::testing::internal::CaptureStderr();
        std::visit(
            [&](const auto& m) {
                if constexpr (requires { internal::handle_action(ctx, m); }) internal::handle_action(ctx, m);
            },
            message.payload);
        return ::testing::internal::GetCapturedStderr();
    }

    // Runs `message`'s handler with a store whose folder is gone.
    template <class M>
    void send_without_undo(const M& message) {
        auto store = document::SnapshotStore::create(folder.path());
        ASSERT_TRUE(store.has_value());
        std::filesystem::remove_all((*store)->root());
        internal::ActionContext ctx{*state, &context, *store};
        internal::handle_action(ctx, message);
    }

    test_support::TempFolder folder;
};

}  // namespace tv::actions::test
