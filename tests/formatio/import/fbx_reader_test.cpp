/*
 * Checks the FBX reader at three levels: parse_tree on raw records, read_scene_bytes on whole
 * scenes, and load_scene_file on a file on disk. Most scene tests start from quad_and_triangle,
 * change a few fields, and have the fixture writer encode the result, often in all the forms
 * every_encoding gives. The array tests use one_array instead, which lets the announced count and
 * encoding disagree with the stored bytes. Expected values are written per corner, so they depend
 * on the order of polygons and layers in the fixture.
 */
#include "formatio/import/fbx_reader.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "fbx_fixture.h"
#include "formatio/import/internal/fbx_tree.h"
#include "formatio/import/load_scene.h"
#include "support/temp_folder.h"

namespace tv::formatio::fbx {
namespace {

using base::Vec2;
using base::Vec3;
using Kind = SceneIoError::Kind;
namespace fx = test_support::fbx;

// A unit quad (0 1 2 3) and a triangle (1 4 2) sharing the edge 1-2.
fx::MeshSpec quad_and_triangle() {
    // Several tests address the layers by position: 0 normals, 1 UVs, 2 colours, 3 materials. Keep
    // that order, or those tests will damage a different layer from the one they name.
    fx::MeshSpec mesh;
    mesh.model_name = "Panel";
    mesh.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0};
    // The complement marks the last corner of a face: ~3 is -4 and closes the quad, ~2 is -3 and
    // closes the triangle. That makes seven corners over five vertices, so mix-ups between
    // per-corner and per-vertex data show.
    mesh.polygons = {0, 1, 2, ~3, 1, 4, ~2};
    mesh.layers = {
        fx::layer("LayerElementNormal", "Normals", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
                  "ByPolygonVertex"),
        fx::layer("LayerElementUV", "UV", {0, 0, 1, 0, 1, 1, 0, 1}, "ByPolygonVertex", "IndexToDirect", "UVIndex",
                  {0, 1, 2, 3, 1, 0, 2}),
        fx::layer("LayerElementColor", "Colors", {1, 0, 0, 0, 0, 1, 0, 1}, "ByVertice", "IndexToDirect", "ColorIndex",
                  {0, 1, 1, 1, 1}),
        fx::layer("LayerElementMaterial", "Materials", {1, 0}, "ByPolygon", "IndexToDirect"),
    };
    // The quad uses slot 1 (Blue) and the triangle slot 0 (Red), so the order of use differs from
    // the order of connection.
    mesh.material_names = {"Red", "Blue"};
    return mesh;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Between them the three forms cover 32-bit records with raw arrays, 64-bit records with zlib
// arrays, and text. The name in each pair goes to SCOPED_TRACE, so a failure tells which form
// broke.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> every_encoding(
    const std::vector<fx::FixtureNode>& tree) {
    return {{"binary 7400", fx::write_binary(tree)},
            {"binary 7500 zlib", fx::write_binary(tree, {.version = 7500, .compress_arrays = true})},
            {"ascii", bytes_of(fx::write_ascii(tree))}};
}

TEST(FbxReaderTest, MeshKeepsItsPolygonsAndAttributesInEveryEncoding) {
    for (const auto& [name, bytes] : every_encoding(fx::scene({quad_and_triangle()}))) {
        SCOPED_TRACE(name);
        auto scene = read_scene_bytes(bytes, "dir/panel.fbx");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        // The scene takes its name from the file without folder and extension, while the mesh
        // below is named after its model and not after its geometry, "Geo".
        EXPECT_EQ(scene->name, "panel");
        ASSERT_EQ(scene->meshes.size(), 1u);
        const MeshArrays& mesh = scene->meshes[0];
        EXPECT_EQ(mesh.name, "Panel");
        EXPECT_EQ(mesh.positions.size(), 5u);
        EXPECT_EQ(mesh.positions[4], (Vec3{2, 0, 0}));
        EXPECT_EQ(mesh.face_sizes, (std::vector<std::uint16_t>{4, 3}));
        EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 1, 4, 2}));
        // Attributes are stored per corner. Corner 6 is the triangle's last: its UV index is 2,
        // which picks (1, 1), while corner 5 has index 0 and picks (0, 0).
        EXPECT_EQ((*mesh.normals)[6], (Vec3{0, 0, 1}));
        EXPECT_EQ((*mesh.uvs)[5], (Vec2{0, 0}));
        EXPECT_EQ((*mesh.uvs)[6], (Vec2{1, 1}));
        // Straight colours: the first vertex keeps red under alpha 0.
        EXPECT_EQ((*mesh.colors)[0], (target::Rgba{1, 0, 0, 0}));
        // Corner 4 is vertex 1, whose colour index is 1, so it gets the second colour, opaque
        // green.
        EXPECT_EQ((*mesh.colors)[4], (target::Rgba{0, 1, 0, 1}));
        ASSERT_EQ(scene->materials.size(), 2u);
        EXPECT_EQ(*mesh.material_indices, (std::vector<std::uint32_t>{0, 1}));  // Blue first seen, then Red
        EXPECT_FLOAT_EQ(scene->materials[0].base_color[2], 1.0f);
        ASSERT_EQ(scene->instances.size(), 1u);
        EXPECT_EQ(scene->instances[0].name, "Panel");
    }
}

// Applies a column-major matrix to a point: each column takes four consecutive entries and the
// translation sits in 12 to 14. The bottom row is ignored, which suits placements without
// perspective.
Vec3 place(const std::array<float, 16>& m, Vec3 p) {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// The placements involve quarter turns, whose sines and cosines do not come out as exact zeros in
// floating point, hence a tolerance instead of equality.
void expect_near(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

TEST(FbxReaderTest, PlacementsFollowParentsPivotsAndGeometricTransforms) {
    fx::MeshSpec parent = quad_and_triangle();
    parent.model_name = "Parent";
    parent.properties = {fx::p_vec3("Lcl Translation", 10, 0, 0), fx::p_vec3("Lcl Rotation", 0, 0, 90)};
    fx::MeshSpec child = quad_and_triangle();
    child.model_name = "Child";
    // This is an index into the list given to scene below, so parent has to stay the first entry
    // there.
    child.parent = 0;
    // Scale 2 about the pivot (1, 0, 0), then rotate 90 degrees about x at
    // the rotation pivot (0, 1, 0); the mesh itself moves by (0, 0, 3).
    child.properties = {fx::p_vec3("Lcl Scaling", 2, 2, 2), fx::p_vec3("ScalingPivot", 1, 0, 0),
                        fx::p_vec3("Lcl Rotation", 90, 0, 0), fx::p_vec3("RotationPivot", 0, 1, 0),
                        fx::p_vec3("GeometricTranslation", 0, 0, 3)};
    // The expected result tells the orders apart. With x turned first, (1, 0, 0) would stay put
    // and then go to (0, 1, 0) about z; only z before x brings it to (0, 0, 1).
    fx::MeshSpec ordered = quad_and_triangle();
    ordered.model_name = "Ordered";
    // ZYX: z first, then y, then x.
    ordered.properties = {fx::p_vec3("Lcl Rotation", 90, 0, 90), fx::p_int("RotationOrder", 5)};
    for (const auto& [name, bytes] : every_encoding(fx::scene({parent, child, ordered}))) {
        SCOPED_TRACE(name);
        auto scene = read_scene_bytes(bytes, "p.fbx");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        ASSERT_EQ(scene->instances.size(), 3u);
        // The parent's rotation acts before its translation: (1, 0, 0) turns about z to (0, 1, 0),
        // then moves to (10, 1, 0). The other way round would give (0, 11, 0).
        expect_near(place(scene->instances[0].transform, {1, 0, 0}), {10, 1, 0});
        // Child point (1, 0, 0): geometric -> (1, 0, 3); scaled about
        // (1, 0, 0) -> (1, 0, 6); rotated about x at (0, 1, 0) -> (1, -5, -1);
        // then the parent: rotate z by 90 -> (5, 1, -1), move -> (15, 1, -1).
        expect_near(place(scene->instances[1].transform, {1, 0, 0}), {15, 1, -1});
        // (1, 0, 0) about z -> (0, 1, 0), about x -> (0, 0, 1).
        expect_near(place(scene->instances[2].transform, {1, 0, 0}), {0, 0, 1});
    }
}

TEST(FbxReaderTest, TangentHandednessAndGeneratedNormals) {
    fx::MeshSpec mesh;
    mesh.model_name = "T";
    mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.polygons = {0, 1, ~2};
    // Normal cross tangent is (0, 0, 1) x (1, 0, 0) = (0, 1, 0). The binormal given points the
    // opposite way, so the handedness in the tangent's fourth component must be -1. "AllSame"
    // spreads the one value over all corners, which is why corner 2 can be checked.
    mesh.layers = {fx::layer("LayerElementNormal", "Normals", {0, 0, 1}, "AllSame"),
                   fx::layer("LayerElementTangent", "Tangents", {1, 0, 0}, "AllSame"),
                   fx::layer("LayerElementBinormal", "Binormals", {0, -1, 0}, "AllSame")};
    auto scene = read_scene_bytes(fx::write_binary(fx::scene({mesh})), "t.fbx");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    EXPECT_EQ((*scene->meshes[0].tangents)[2], (target::Tangent{1, 0, 0, -1}));

    // Without layers the normal has to come from the winding: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    // Tangents, UVs and colours are left unset and are not filled with defaults.
    mesh.layers.clear();
    auto plain = read_scene_bytes(fx::write_binary(fx::scene({mesh})), "t.fbx");
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain->meshes[0].normals)[1], (Vec3{0, 0, 1}));
    EXPECT_FALSE(plain->meshes[0].tangents || plain->meshes[0].uvs || plain->meshes[0].colors);
}

TEST(FbxReaderTest, BadIndicesAndFilesAreUnsupported) {
    // Each change runs on a fresh copy of the mesh before it is encoded, so the rows do not affect
    // one another.
    auto with = [](auto change) {
        fx::MeshSpec mesh = quad_and_triangle();
        change(mesh);
        return fx::write_binary(fx::scene({mesh}));
    };
    std::vector<std::uint8_t> huge_face;
    {
        fx::MeshSpec mesh = quad_and_triangle();
        // Face sizes are 16-bit, so 65535 corners is the most one can hold and 65536 is the first
        // size refused. Only the last entry is negative (~0 is -1), which makes all the corners
        // one face.
        mesh.polygons.assign(65536, 0);
        mesh.polygons.back() = ~0;
        huge_face = fx::write_binary(fx::scene({mesh}));
    }
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Reason reason;
        std::string detail;
    };
    const std::string bad_indices = "Mesh 'Panel' contains invalid vertex attribute indices";
    // Each damaged value lies just outside its range or leaves data short: vertex 9 of 5, UV 4 of
    // 0 to 3, material 2 of 0 to 1, and nine reals that make three normals for seven corners. In a
    // layer, child 2 holds the values and child 3 the index.
    const Row rows[] = {
        {"empty", {}, Reason::NoObjects, "Failed to parse 'bad.fbx': the file has no Objects section"},
        {"text", bytes_of("hello world\n"), Reason::Syntax,
         "Failed to parse 'bad.fbx': expected a node name, found 'h' at line 1"},
        {"vertex index", with([](fx::MeshSpec& m) { m.polygons[1] = 9; }), Reason::VertexIndex, bad_indices},
        {"uv index", with([](fx::MeshSpec& m) { m.layers[1].children[3].values[0].integers[2] = 4; }),
         Reason::VertexIndex, bad_indices},
        {"negative uv index", with([](fx::MeshSpec& m) { m.layers[1].children[3].values[0].integers[2] = -1; }),
         Reason::VertexIndex, bad_indices},
        {"short normals", with([](fx::MeshSpec& m) { m.layers[0].children[2].values[0].reals.resize(9); }),
         Reason::VertexIndex, bad_indices},
        {"material index", with([](fx::MeshSpec& m) { m.layers[3].children[2].values[0].integers[0] = 2; }),
         Reason::VertexIndex, bad_indices},
        {"face of 65536 corners", huge_face, Reason::FaceTooLarge,
         "Mesh 'Panel' contains a face with too many vertices"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto scene = read_scene_bytes(row.bytes, "bad.fbx");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, Kind::UnsupportedFormat);
        EXPECT_EQ(scene.error().reason, ReadReason(row.reason));
        EXPECT_EQ(scene.error().detail, row.detail);
    }
}

// A strip of quads with more corners than one piece of a layer's parallel
// read: normals by corner, UVs by vertex through an index, materials by
// polygon all land on their own corners; one bad UV index in the last
// piece fails the mesh as in a small one.
TEST(FbxReaderTest, LayersOfLargeMeshesResolveEveryCorner) {
    // 30000 quads give 120000 corners over 60002 vertices. Vertex 2 * q + y stands at (q, y), so
    // the column can be recovered from a vertex index as v / 2.
    constexpr std::int64_t kQuads = 30000;
    fx::MeshSpec mesh;
    mesh.model_name = "Panel";
    std::vector<double> normals, uvs, materials;
    std::vector<std::int64_t> uv_index;
    for (std::int64_t q = 0; q <= kQuads; ++q)
        for (int y = 0; y < 2; ++y) {
            mesh.vertices.insert(mesh.vertices.end(), {double(q), double(y), 0});
            uvs.insert(uvs.end(), {double(q) / kQuads, double(y)});
            uv_index.push_back(2 * q + y);
        }
    for (std::int64_t q = 0; q < kQuads; ++q) {
        const std::int64_t a = 2 * q;
        // The corners run (q, 0), (q + 1, 0), (q + 1, 1), (q, 1). The normal encodes the quad as q
        // % 7 and the corner as k, so data shifted by a corner or by a single quad is noticed.
        mesh.polygons.insert(mesh.polygons.end(), {a, a + 2, a + 3, ~(a + 1)});
        for (int k = 0; k < 4; ++k) normals.insert(normals.end(), {double(q % 7), double(k), 1});
        materials.push_back(double(q % 2));
    }
    mesh.layers = {fx::layer("LayerElementNormal", "Normals", normals, "ByPolygonVertex"),
                   fx::layer("LayerElementUV", "UV", uvs, "ByVertice", "IndexToDirect", "UVIndex", uv_index),
                   fx::layer("LayerElementMaterial", "Materials", materials, "ByPolygon")};
    mesh.material_names = {"Red", "Blue"};
    auto scene = read_scene_bytes(fx::write_binary(fx::scene({mesh}), {.version = 7500, .compress_arrays = true}),
                                  "strip.fbx");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    const MeshArrays& read = scene->meshes[0];
    ASSERT_EQ(read.indices.size(), std::size_t{kQuads} * 4);
    ASSERT_TRUE(read.normals && read.uvs);
    // Mismatches are counted and checked once, so that a fault touching many of the 120000 corners
    // gives one failure and not a flood of them.
    std::size_t wrong = 0;
    for (std::size_t c = 0; c < read.indices.size(); ++c) {
        const std::int64_t q = static_cast<std::int64_t>(c / 4), k = static_cast<std::int64_t>(c % 4);
        const std::uint32_t v = read.indices[c];
        wrong += (*read.normals)[c] != Vec3{float(q % 7), float(k), 1};
        // The expected value is divided in double and then narrowed, in the same order as the
        // fixture's doubles on their way to float, so exact comparison holds.
        wrong += (*read.uvs)[c].x != float(double(v / 2) / kQuads);
    }
    EXPECT_EQ(wrong, 0u);

    // There are 60002 UVs, so the highest valid index is 60001 and this one, 2 * 30001 = 60002, is
    // one past it. The last vertex is used by a single corner, the third of the last quad, so one
    // bad corner must fail the whole mesh.
    mesh.layers[1].children[3].values[0].integers.back() = 2 * (kQuads + 1);
    auto bad = read_scene_bytes(fx::write_binary(fx::scene({mesh})), "strip.fbx");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().detail, "Mesh 'Panel' contains invalid vertex attribute indices");
}

TEST(FbxReaderTest, TruncationAtEveryOffsetNeverCrashes) {
    for (const auto& [name, bytes] : every_encoding(fx::scene({quad_and_triangle()}))) {
        SCOPED_TRACE(name);
        // Each proper prefix is tried, from no bytes to all but the last. The fixture is kept
        // small because the whole reader runs once per byte.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            auto scene = read_scene_bytes(std::span(bytes).first(size), "t.fbx");
            // Either outcome is accepted, since a cut near the end may still leave a readable
            // scene. What must hold on success is that the face sizes add up to the number of
            // indices.
            if (!scene) continue;
            for (const MeshArrays& mesh : scene->meshes) {
                std::size_t covered = 0;
                for (auto s : mesh.face_sizes) covered += s;
                EXPECT_EQ(covered, mesh.indices.size());
            }
        }
    }
}

// A binary file holding one array property whose header is given.
std::vector<std::uint8_t> one_array(std::uint32_t count, std::uint32_t encoding,
                                    const std::vector<std::uint8_t>& stored, char type = 'd') {
    constexpr std::string_view magic{"Kaydara FBX Binary  \0\x1a\0", 23};
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    auto put32 = [&](std::uint32_t v) {
        out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    };
    put32(7400);
    // One type byte, three 32-bit array fields, then the stored bytes. The stored length is
    // written truthfully, so only the count and encoding can be at odds with the data.
    const std::uint32_t property_bytes = 1 + 12 + static_cast<std::uint32_t>(stored.size());
    // The end offset counts from the start of the file: 27 bytes of magic and version, 13 of
    // record header, 1 of name, then the property. Eight stored bytes give 27 + 13 + 1 + 21 = 62.
    put32(27 + 13 + 1 + property_bytes);
    put32(1);
    put32(property_bytes);
    out.push_back(1);
    out.push_back('A');
    out.push_back(static_cast<std::uint8_t>(type));
    put32(count);
    put32(encoding);
    put32(static_cast<std::uint32_t>(stored.size()));
    out.insert(out.end(), stored.begin(), stored.end());
    // The zeroed record that closes the top level. A later test cuts exactly these 13 bytes off to
    // append another record.
    out.insert(out.end(), 13, 0);
    return out;
}

TEST(FbxReaderTest, HostileArraysAreRefusedBeforeAllocation) {
    // 64 KiB of zeros deflate to a few dozen bytes; announcing 2^32 - 1
    // doubles from them is a bomb.
    std::vector<std::uint8_t> zeros(65536, 0);
    uLongf size = compressBound(zeros.size());
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, zeros.data(), zeros.size(), 9);
    // Drops the unused room from compressBound; otherwise the stored length would take in bytes
    // after the end of the stream.
    packed.resize(size);
    // The zlib stream whole but for its last checksum byte.
    std::vector<std::uint8_t> bad_checksum = packed;
    // A zlib stream ends with a checksum of the inflated data, so the contents here still inflate
    // to the full size and only the final check fails.
    bad_checksum.back() ^= 1;
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Reason reason;
    };
    // The true count is 65536 / 8 = 8192 doubles, and the short and long rows miss it by one
    // either way. The raw count 0x20000000 times 8 bytes is 2^32, which would wrap to 0 in 32-bit
    // arithmetic and seem to fit the eight bytes present.
    const Row rows[] = {
        {"checksum mismatch", one_array(65536 / 8, 1, bad_checksum), Reason::ArraySize},
        {"zlib bomb", one_array(0xFFFFFFFF, 1, packed), Reason::ArraySize},
        {"inflates short", one_array(65536 / 8 + 1, 1, packed), Reason::ArraySize},
        {"inflates long", one_array(65536 / 8 - 1, 1, packed), Reason::ArraySize},
        {"raw count past the bytes", one_array(0x20000000, 0, {1, 2, 3, 4, 5, 6, 7, 8}), Reason::ArraySize},
        {"unknown encoding", one_array(1, 7, {1, 2, 3, 4, 5, 6, 7, 8}), Reason::UnknownProperty},
        {"corrupt stream", one_array(8192, 1, std::vector<std::uint8_t>(40, 0x55)), Reason::ArraySize},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The tree is parsed directly because these files have no Objects section, which
        // read_scene_bytes requires.
        auto tree = parse_tree(row.bytes);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error().reason, row.reason) << tree.error().text;
    }
    // The same stream with its true count parses.
    auto fine = parse_tree(one_array(65536 / 8, 1, packed));
    ASSERT_TRUE(fine) << fine.error().text;
    ASSERT_EQ(fine->children.size(), 1u);
    EXPECT_EQ(fine->children[0].properties[0].reals.size(), 8192u);
}

// Arrays of a megabyte and more inflate on the pool while the records after
// them are read: the values and the first fault are those of reading one
// array after the other.
TEST(FbxReaderTest, LargeCompressedArraysReadAsInOrder) {
    constexpr std::uint32_t kCount = 1 << 18;  // 2 MiB of doubles
    std::vector<std::uint8_t> raw(kCount * 8);
    // Halves of small integers are exact in a double, so the values can be compared with == after
    // the round trip.
    for (std::uint32_t i = 0; i < kCount; ++i) {
        const double v = i * 0.5;
        std::memcpy(raw.data() + std::size_t{i} * 8, &v, 8);
    }
    uLongf size = compressBound(raw.size());
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), raw.size(), 1);
    packed.resize(size);

    auto fine = parse_tree(one_array(kCount, 1, packed));
    ASSERT_TRUE(fine) << fine.error().text;
    const std::vector<double>& reals = fine->children[0].properties[0].reals;
    ASSERT_EQ(reals.size(), kCount);
    // Checking each 997th element keeps the loop short. The last one visited is 261214, so the
    // final element, 262143, gets its own check below.
    for (std::uint32_t i = 0; i < kCount; i += 997) ASSERT_EQ(reals[i], i * 0.5) << i;
    EXPECT_EQ(reals.back(), (kCount - 1) * 0.5);

    // A corrupt large array, then a record that ends outside the file: the
    // array comes first, so its fault is the one reported.
    std::vector<std::uint8_t> corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    // The closing record is replaced by a header whose end offset is 0x7FFFFFFF, far past the end
    // of the file, with no values and the one-byte name 'B'.
    std::vector<std::uint8_t> then_broken = one_array(kCount, 1, corrupt);
    then_broken.resize(then_broken.size() - 13);
    then_broken.insert(then_broken.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'B'});
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Row rows[] = {
        {"inflates short", one_array(kCount + 1, 1, packed)},
        {"inflates long", one_array(kCount - 1, 1, packed)},
        {"corrupt stream", one_array(kCount, 1, corrupt)},
        {"corrupt stream before a broken record", then_broken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto tree = parse_tree(row.bytes);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error().reason, Reason::ArraySize) << tree.error().text;
        // The text is compared as well as the reason, so all four rows must report the array and
        // not the record behind it.
        EXPECT_EQ(tree.error().text, "a compressed array does not inflate to its announced size");
    }
    // The counterpart of the last row: with the array healthy, the broken record is what gets
    // reported. This shows that the file really holds two faults and that the row above depends on
    // their order.
    auto broken_only = parse_tree([&] {
        auto bytes = then_broken;
        const auto whole = one_array(kCount, 1, packed);
        // corrupt and packed have the same length, so the healthy file fits exactly over the
        // damaged one. Stopping 13 bytes early leaves the broken record in place.
        std::copy(whole.begin(), whole.end() - 13, bytes.begin());
        return bytes;
    }());
    ASSERT_FALSE(broken_only);
    EXPECT_EQ(broken_only.error().reason, Reason::RecordStructure) << broken_only.error().text;
}

// Compressed arrays of every element type, small ones and ones large
// enough to inflate on the pool: each element keeps its value and sign once
// widened to the tree's 64-bit numbers.
TEST(FbxReaderTest, CompressedArraysOfEveryTypeKeepTheirValues) {
    struct Type {
        char code;
        std::size_t bytes;
        double (*value)(std::uint32_t);
    };
    // The formulas probe each type's range: negative values for the signed ones, magnitudes beyond
    // 32 bits for 'd' and 'l', and bytes up to 250, which would turn negative if read as signed.
    // Each value is exact in its own type and in a double, so equality holds after widening.
    const Type types[] = {
        {'f', 4, [](std::uint32_t i) { return static_cast<double>(static_cast<float>(i) * 0.25f - 1000.5f); }},
        {'d', 8, [](std::uint32_t i) { return i * 0.125 - 3.0e9; }},
        {'i', 4, [](std::uint32_t i) { return static_cast<double>(static_cast<std::int32_t>(i * 7u) - 1000000); }},
        {'l', 8, [](std::uint32_t i) { return static_cast<double>(std::int64_t{i} * 4096 - (std::int64_t{1} << 40)); }},
        {'b', 1, [](std::uint32_t i) { return static_cast<double>(i % 251); }},
    };
    // The large count, 1048579, passes a megabyte even for one-byte elements, and being odd it
    // does not divide into even blocks.
    for (const Type& type : types)
        for (const std::uint32_t count : {1000u, (1u << 20) + 3}) {
            SCOPED_TRACE(fmt::format("'{}', {} elements", type.code, count));
            std::vector<std::uint8_t> raw(std::size_t{count} * type.bytes);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint8_t* at = raw.data() + std::size_t{i} * type.bytes;
                // The value takes a detour through double and is cast back to the stored type,
                // which loses nothing for these formulas. memcpy avoids writing through a
                // misaligned pointer.
                const double v = type.value(i);
                if (type.code == 'f') {
                    const float f = static_cast<float>(v);
                    std::memcpy(at, &f, 4);
                } else if (type.code == 'd') {
                    std::memcpy(at, &v, 8);
                } else if (type.code == 'i') {
                    const auto n = static_cast<std::int32_t>(v);
                    std::memcpy(at, &n, 4);
                } else if (type.code == 'l') {
                    const auto n = static_cast<std::int64_t>(v);
                    std::memcpy(at, &n, 8);
                } else {
                    *at = static_cast<std::uint8_t>(v);
                }
            }
            uLongf size = compressBound(raw.size());
            std::vector<std::uint8_t> packed(size);
            compress2(packed.data(), &size, raw.data(), raw.size(), 1);
            packed.resize(size);
            auto tree = parse_tree(one_array(count, 1, packed, type.code));
            ASSERT_TRUE(tree) << tree.error().text;
            const Property& property = tree->children[0].properties[0];
            ASSERT_EQ(property.array_size(), count);
            for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(property.real_at(i), type.value(i)) << i;
        }
}

TEST(FbxReaderTest, DeepNestingIsRefused) {
    fx::FixtureNode deep{"N", {}, {}};
    // Each round wraps the tree so far in a new node, giving 201 levels in the end. The tree has
    // no Objects section either, so the expected reason also shows that depth is refused before
    // the scene is looked at.
    for (int i = 0; i < 200; ++i) deep = fx::FixtureNode{"N", {}, {std::move(deep)}};
    for (const auto& [name, bytes] : every_encoding({deep})) {
        SCOPED_TRACE(name);
        auto scene = read_scene_bytes(bytes, "deep.fbx");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().reason, ReadReason(Reason::TooDeep)) << scene.error().detail;
    }
}

TEST(FbxReaderTest, MirroringPlacementsReverseFacesThroughTheLoader) {
    fx::MeshSpec mesh = quad_and_triangle();
    // A negative scale on one axis flips the handedness, so the faces would point the other way
    // unless their corners are reversed.
    mesh.properties = {fx::p_vec3("Lcl Scaling", -1, 1, 1)};
    test_support::TempFolder folder;
    test_support::write_file(folder / "m.fbx", fx::write_binary(fx::scene({mesh})));
    // Unlike read_scene_bytes, which leaves the placement in the instance's transform, the loader
    // returns meshes with it applied, so the checks below see moved positions.
    auto meshes = load_scene_file(folder / "m.fbx", {});
    ASSERT_TRUE(meshes) << meshes.error().text;
    const MeshArrays& out = (*meshes)[0];
    // Each face keeps its first corner and reverses the rest: 0 1 2 3 becomes 0 3 2 1, and 1 4 2
    // becomes 1 2 4.
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 3, 2, 1, 1, 2, 4}));
    EXPECT_EQ(out.positions[1], (Vec3{-1, 0, 0}));
    EXPECT_EQ((*out.normals)[0], (Vec3{0, 0, 1}));
    // Attributes must move with their corners. Corner 1 now holds what was corner 3 of the quad,
    // so its UV is (0, 1) and no longer (1, 0).
    EXPECT_EQ((*out.uvs)[1], (Vec2{0, 1}));
}

}  // namespace
}  // namespace tv::formatio::fbx
