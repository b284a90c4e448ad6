// Far coordinates and where imported meshes land: points the float
// arithmetic cannot hold are refused with their line, a few stray points
// are counted for the notice, and Normalize Scale records its frame.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatio/import/import_queue.h"
#include "formatio/import/mesh_placement.h"
#include "support/temp_folder.h"

namespace tv::formatio {
namespace {

using base::Vec3;
using target::MeshArrays;

std::filesystem::path write_text(const test_support::TempFolder& folder, const std::string& name,
                                 const std::string& text) {
    const auto path = folder.path() / name;
    test_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    return path;
}

ImportOptions normalizing(bool on) {
    ImportOptions o = ImportOptions::defaults();
    o.normalize_scale.value = on;
    return o;
}

// A quad grid of (n + 1)² vertices over [0, 1]² at z = 0.
MeshArrays grid(std::uint32_t n) {
    MeshArrays mesh;
    mesh.name = "grid";
    for (std::uint32_t j = 0; j <= n; ++j)
        for (std::uint32_t i = 0; i <= n; ++i)
            mesh.positions.push_back(
                {static_cast<float>(i) / static_cast<float>(n), static_cast<float>(j) / static_cast<float>(n), 0.0f});
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = j * (n + 1) + i;
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + n + 2, a + n + 1});
            mesh.face_sizes.push_back(4);
        }
    return mesh;
}

// One vertex at 1e36 and one at 1e38: whatever Normalize Scale says, the
// file is refused at the first of them, naming its line, in the UI language.
TEST(FarCoordinatesTest, TheFileIsRefusedAtTheFirstFarLine) {
    test_support::TempFolder folder;
    const auto path =
        write_text(folder, "far.obj", "v 0 0 0\nv 1 0 0\nv 1e36 1 0\nv 0 1e38 0\nv 0 1 0\nf 1 2 3\nf 1 4 5\n");
    for (const bool normalize : {true, false}) {
        SCOPED_TRACE(normalize);
        auto entry = load_pending_import(path, normalizing(normalize), {});
        ASSERT_FALSE(entry);
        EXPECT_EQ(entry.error().text,
                  "Could not import 'far.obj': line 3: a coordinate lies beyond 1e18 in size, too far out to compute with");
    }
    const TextLookup lookup = [](std::string_view key) -> std::optional<std::string> {
        if (key == "scene_io.far_coordinate") return std::string("行 %{line}");
        return std::nullopt;
    };
    auto translated = load_pending_import(path, normalizing(true), lookup);
    ASSERT_FALSE(translated);
    EXPECT_EQ(translated.error().text, "Could not import 'far.obj': 行 3");

    // Formats without lines name the mesh and the vertex.
    const auto stl = write_text(folder, "far.stl",
                                "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                "vertex 0 1e38 0\nendloop\nendfacet\nendsolid part\n");
    auto refused_stl = load_pending_import(stl, normalizing(true), {});
    ASSERT_FALSE(refused_stl);
    EXPECT_EQ(refused_stl.error().text,
              "Could not import 'far.stl': mesh 'far', vertex 3: a coordinate lies beyond "
              "1e18 in size, too far out to compute with");

    // Within the bound, a far point is read as it is.
    const auto near = write_text(folder, "near.obj", "v 0 0 0\nv 1 0 0\nv 1e18 1 0\nf 1 2 3\n");
    auto kept = load_pending_import(near, normalizing(false), {});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->meshes[0].positions[2].x, 1e18f);
}

// A few strays set the bounds alone: counted, and normalised without
// overflow; a mesh without strays counts none.
TEST(FarOutVerticesTest, AFewStraysAreCountedAndStayFinite) {
    std::vector<MeshArrays> plain = {grid(10)};
    EXPECT_EQ(far_out_vertex_count(plain), 0u);

    std::vector<MeshArrays> strays = {grid(10), grid(1)};
    strays[1].positions[0] = {1e15f, 0.0f, 0.0f};
    strays[1].positions[3] = {0.0f, -1e18f, 1e18f};
    EXPECT_EQ(far_out_vertex_count(strays), 2u);
    EXPECT_EQ(far_out_notice(2, {}),
              "Vertices far out from the rest of the mesh: 2. They alone set its bounds, so the rest looks tiny.");

    PendingImport entry{"strays", strays, normalizing(true)};
    auto built = build_import(std::move(entry));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->far_out_vertices, 2u);
    for (const auto& object : built->objects) {
        for (const auto& piece : *object.target->pieces())
            for (const Vec3& p : piece.positions.span())
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

// The objects of a normalising import keep the frame they were moved by;
// without Normalize Scale they keep none.
TEST(ImportFrameTest, NormalizeScaleRecordsItsFrameOnEveryObject) {
    std::vector<MeshArrays> meshes = {grid(2), grid(2)};
    for (Vec3& p : meshes[1].positions) p = {p.x * 10.0f + 20.0f, p.y * 4.0f, p.z};
    for (const bool normalize : {true, false}) {
        SCOPED_TRACE(normalize);
        auto built = build_import(PendingImport{"pair", meshes, normalizing(normalize)});
        ASSERT_TRUE(built);
        ASSERT_EQ(built->objects.size(), 2u);
        for (const auto& object : built->objects) {
            if (!normalize) {
                EXPECT_FALSE(object.import_frame);
                continue;
            }
            ASSERT_TRUE(object.import_frame);
            EXPECT_EQ(object.import_frame->centre, (Vec3{15.0f, 2.0f, 0.0f}));
            EXPECT_EQ(object.import_frame->extent, 30.0f);
        }
    }
}

}  // namespace
}  // namespace tv::formatio
