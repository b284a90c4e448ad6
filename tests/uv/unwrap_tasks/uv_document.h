#pragma once

// A document for the UV action and task tests: a model with one texture
// set, an undo history whose snapshots go to a scratch folder, the
// notification list, and meshes cut into islands by seams.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document/history/history.h"
#include "document/history/snapshot_store.h"
#include "document/model.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"
#include "support/uv_island_shapes.h"
#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::uv::test {

using editmesh::Mesh;
using editmesh::Vec2;

// nx × 1 unit quads with a seam across every inner vertical edge: nx
// islands of one quad each, island i holding face i; UVs are the xy
// positions.
inline Mesh quad_row(std::uint32_t nx) {
    Mesh mesh = test_support::grid(nx, 1);
    for (std::uint32_t x = 1; x < nx; ++x) {
        mesh.edata.flags[test_support::edge(mesh, x, x + nx + 1)] |= editmesh::kEdgeSeam;
    }
    test_support::project_uvs_xy(mesh);
    return mesh;
}

inline std::vector<std::string> notification_texts(const base::Notifications& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes.snapshot()) out.push_back(n.text);
    return out;
}

class UvDocument : public ::testing::Test {
protected:
    test_support::TempFolder dir;
    std::shared_ptr<document::SnapshotStore> store = document::SnapshotStore::create(dir.path()).value_or(nullptr);
    document::Model model;
    document::History history;
    base::Notifications notes;
    UvActionContext ctx{model, history, notes, store};

    UvDocument() { model.texture_sets.emplace_back(); }

    // Appends an object with `mesh`, assigned to texture set 0, and makes it
    // active when none is.
    std::uint64_t add_object(Mesh mesh, std::string name = "Object") {
        document::Object object;
        object.name = std::move(name);
        object.editmesh.source_mesh = std::move(mesh);
        object.texture_set_index = 0;
        model.objects.push_back(std::move(object));
        if (!model.active_object) model.active_object = 0;
        return model.objects.size() - 1;
    }

    Mesh& mesh_of(std::uint64_t i) { return model.objects[i].editmesh.source_mesh; }
    std::vector<Vec2>& uvs_of(std::uint64_t i) { return mesh_of(i).hdata.uvs; }

    // Selects the islands whose bytes are set (one byte per island).
    void select_islands(std::uint64_t i, std::vector<std::uint8_t> bytes) {
        mesh_of(i).fdata.islands = std::move(bytes);
    }

    std::vector<std::string> texts() const { return notification_texts(notes); }
};

}  // namespace tv::uv::test
