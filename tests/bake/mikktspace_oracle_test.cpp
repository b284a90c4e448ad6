// Our MikkTSpace against the reference implementation (the npm package's
// WebAssembly build of it), run under node on meshes with welded and
// unwelded corners, seams, mirrored islands, degenerate UVs and degenerate
// triangles.

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "bake/bake_geometry.h"
#include "bake/bake_scenes.h"
#include "editmesh/octahedral.h"
#include "editmesh/tangents.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"

extern char** environ;

namespace tv::bake {
namespace {

struct Soup {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
};

// The triangle soup the bake hands to MikkTSpace for `mesh`.
Soup soup_of(editmesh::Mesh mesh) {
    mesh.compute_corner_normals();
    const auto records = corner_records(mesh);
    Soup soup;
    for (const std::uint32_t id : triangle_corners(mesh)) {
        soup.positions.push_back(records[id].position);
        soup.normals.push_back(editmesh::decode_octahedral_normal(records[id].normal));
        soup.uvs.push_back(records[id].uv);
    }
    return soup;
}

std::vector<float> run_oracle(const Soup& soup, const std::string& folder) {
    const std::string input = folder + "/in.bin", output = folder + "/out.bin";
    {
        std::ofstream out(input, std::ios::binary);
        const auto n = static_cast<std::uint32_t>(soup.positions.size());
        out.write(reinterpret_cast<const char*>(&n), 4);
        out.write(reinterpret_cast<const char*>(soup.positions.data()), n * 12);
        out.write(reinterpret_cast<const char*>(soup.normals.data()), n * 12);
        out.write(reinterpret_cast<const char*>(soup.uvs.data()), n * 8);
    }
    const std::string script = std::string(TV_ORACLES_DIR) + "/mikktspace_oracle.cjs";
    std::vector<std::string> args{"node", script, input, output};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "node could not be started; scripts/setup installs it";
        return {};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the oracle failed; has scripts/setup run npm ci?";
    std::ifstream in(output, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> tangents(bytes.size() / 4);
    std::memcpy(tangents.data(), bytes.data(), tangents.size() * 4);
    return tangents;
}

TEST(MikkTSpaceOracle, AgreesWithTheReference) {
    struct Row {
        const char* name;
        Soup soup;
    };
    std::vector<Row> rows;
    {
        editmesh::Mesh torus = test_support::torus(12, 8);
        torus.hdata.uvs.resize(torus.halfedge_count());
        for (std::uint32_t h = 0; h < torus.halfedge_count(); ++h) {
            // A seam where u wraps, and a mirrored half in v.
            const base::Vec3 p = torus.vdata.positions[torus.topology.hcon[h].vertex];
            torus.hdata.uvs[h] = {std::atan2(p.y, p.x) * 0.3f, std::fabs(p.z) * 0.8f + 0.1f * p.x};
        }
        rows.push_back({"torus with seam and mirrored half", soup_of(std::move(torus))});
    }
    {
        editmesh::Mesh plane = test::uv_square(4, {0, 0, 0}, 1.0f, {0, 0}, 1.0f);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
        for (auto& p : plane.vdata.positions) p.z = jitter(rng);
        // One face with all UVs in one point (no usable gradient).
        for (const auto h : plane.topology.face_halfedges(plane.topology.fcon[5])) plane.hdata.uvs[h] = {0.3f, 0.3f};
        rows.push_back({"bumpy plane with a collapsed UV face", soup_of(std::move(plane))});
    }
    {
        Soup soup = soup_of(test_support::cube());
        // A degenerate triangle sharing a welded corner with the cube.
        for (int k : {0, 0, 1}) {
            soup.positions.push_back(soup.positions[k]);
            soup.normals.push_back(soup.normals[k]);
            soup.uvs.push_back(soup.uvs[k]);
        }
        rows.push_back({"cube without UVs plus a degenerate triangle", soup});
    }
    const test_support::TempFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto expected = run_oracle(row.soup, folder.path().string());
        const auto ours = editmesh::mikktspace_tangents({row.soup.positions, row.soup.normals, row.soup.uvs});
        ASSERT_EQ(expected.size(), 4 * ours.size());
        for (std::size_t c = 0; c < ours.size(); ++c) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[c][k], expected[4 * c + k], 2e-6f) << "corner " << c;
            EXPECT_EQ(ours[c][3], expected[4 * c + 3]) << "corner " << c;
        }
    }
}

}  // namespace
}  // namespace tv::bake
