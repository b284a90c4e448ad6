// Runs the program's own island unwrap on a mesh read from standard input,
// for the seam model's evaluation scripts (tools/ml/eval). Not part of the
// application; built only with -DTV_BUILD_UNWRAP_CLI=ON.
//
// Input (whitespace-separated text):
//   V n      then n lines "x y z"
//   F m      then m lines "k v0 ... v(k-1)"
//   S s      then s lines "a b" (edges to mark as seams)
// Output, one block per UV island:
//   I <vertex count> <face count>      then per vertex "x y z u v",
//                                      then per face "k c0 ... c(k-1)"
//   E <island> <error name>            instead, when the unwrap fails
// Exit status 1 with a message on stderr when the mesh cannot be built.

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/uv_islands.h"
#include "uv/island_solver.h"

namespace {

using tv::editmesh::Mesh;

// Same count as the program's unwrap task, so figures match what users get.
constexpr std::uint64_t kIterations = 4;

bool read_header(std::istream& in, char expected, std::size_t& count) {
    char tag = 0;
    return static_cast<bool>(in >> tag >> count) && tag == expected;
}

bool read_mesh(std::istream& in, Mesh& mesh) {
    std::size_t count = 0;
    if (!read_header(in, 'V', count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        float x = 0, y = 0, z = 0;
        if (!(in >> x >> y >> z)) return false;
        mesh.add_vertex({x, y, z});
    }
    if (!read_header(in, 'F', count)) return false;
    std::vector<tv::editmesh::VertexId> corners;
    for (std::size_t f = 0; f < count; ++f) {
        std::size_t k = 0;
        if (!(in >> k) || k < 3) return false;
        corners.resize(k);
        for (auto& v : corners) {
            std::uint32_t id = 0;
            if (!(in >> id)) return false;
            v = id;
        }
        if (!mesh.add_face(corners)) return false;
    }
    return true;
}

bool read_seams(std::istream& in, Mesh& mesh) {
    std::size_t count = 0;
    if (!read_header(in, 'S', count)) return false;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> edges_at(mesh.vertex_count());
    for (std::uint32_t e = 0; e < mesh.edge_count(); ++e) {
        const std::uint32_t b = mesh.topology.hcon[2 * e].vertex;
        const std::uint32_t a = mesh.topology.hcon[2 * e + 1].vertex;
        edges_at[a].push_back({b, e});
        edges_at[b].push_back({a, e});
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t a = 0, b = 0;
        if (!(in >> a >> b) || a >= edges_at.size()) return false;
        bool found = false;
        for (const auto& [other, e] : edges_at[a]) {
            if (other != b) continue;
            mesh.edata.flags[e] |= tv::editmesh::kEdgeSeam;
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

void write_island(std::ostream& out, const tv::editmesh::PackIsland& island) {
    out << "I " << island.vertex_positions.size() << ' ' << island.face_sizes.size() << '\n';
    for (std::size_t v = 0; v < island.vertex_positions.size(); ++v) {
        const auto& p = island.vertex_positions[v];
        const auto& uv = island.vertex_uvs[v];
        out << p.x << ' ' << p.y << ' ' << p.z << ' ' << uv.x << ' ' << uv.y << '\n';
    }
    std::size_t corner = 0;
    for (const std::uint16_t size : island.face_sizes) {
        out << size;
        for (std::uint16_t c = 0; c < size; ++c) out << ' ' << island.corner_uv_vertices[corner++];
        out << '\n';
    }
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::cout.precision(9);
    Mesh mesh;
    if (!read_mesh(std::cin, mesh) || !read_seams(std::cin, mesh)) {
        std::cerr << "unwrap_cli: malformed input or a face the mesh refuses\n";
        return 1;
    }
    auto islands = tv::editmesh::UvIslands::build(mesh, nullptr);
    if (!islands) {
        std::cerr << "unwrap_cli: island build failed: " << tv::editmesh::message(islands.error()) << '\n';
        return 1;
    }
    for (std::size_t i = 0; i < islands->size(); ++i) {
        auto& island = (*islands)[i];
        if (auto solved = tv::uv::unwrap_island(island, kIterations, false, nullptr); !solved) {
            std::cout << "E " << i << ' ' << tv::editmesh::message(solved.error()) << '\n';
            continue;
        }
        write_island(std::cout, island);
    }
    return 0;
}
