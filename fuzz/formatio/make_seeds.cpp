// Writes seed inputs for the mesh reader fuzz targets: small valid files of
// every format, into <output dir>/<reader>/.
//
// Usage: <program> <output dir>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fbx_fixture.h"

namespace {

namespace fx = tv::test_support::fbx;

// Creates the reader's subfolder on demand, so callers can pass a nested path without preparing
// it.
void save(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters alone, with no terminating zero, so a text seed holds just what the
// literal shows.
void save(const std::filesystem::path& path, std::string_view text) {
    save(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Binary STL is an 80-byte header, a 32-bit triangle count and 50 bytes per triangle. Setting byte
// 80 to 2 writes the count low byte first, and two triangles bring the file to 84 + 2 * 50 = 184
// bytes.
std::vector<std::uint8_t> binary_stl() {
    std::vector<std::uint8_t> out(84, 0);
    out[80] = 2;
    for (int t = 0; t < 2; ++t) {
        // One normal and three corners, 48 bytes in all; the last 2 of the 50 stay zero as the
        // attribute field. The final z is t, so the second triangle is tilted and differs from the
        // first.
        const float values[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(t)};
        const std::size_t at = out.size();
        out.resize(at + 50, 0);
        std::memcpy(out.data() + at, values, sizeof values);
    }
    return out;
}

// Both nodes draw the same mesh. The child sits under a translated parent and mirrors x with a
// scale of -1, so a reader has to combine transforms and meet a negative determinant. The buffer
// is 36 bytes of positions followed by 6 of indices, 42 in total.
std::string triangle_gltf() {
    // Positions (0,0,0) (1,0,0) (0,1,0) and indices 0 1 2, as base64.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
 "nodes":[{"mesh":0,"translation":[1,2,3],"children":[1]},{"mesh":0,"scale":[-1,1,1]}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
              {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
 "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
 "buffers":[{"byteLength":42,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIA"}]})";
}

std::vector<std::uint8_t> glb_of(std::string_view json) {
    std::vector<std::uint8_t> out;
    // Writes the low byte first whatever the host's byte order: 2 becomes 02 00 00 00.
    auto put = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put(0x46546C67);
    put(2);
    put(0);
    put(static_cast<std::uint32_t>(json.size()));
    put(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

fx::MeshSpec quad() {
    fx::MeshSpec mesh;
    mesh.model_name = "Quad";
    mesh.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // FBX ends a polygon by storing its last corner's index complemented: ~3 is -4, which closes a
    // four-corner face on vertex 3.
    mesh.polygons = {0, 1, 2, ~3};
    // One UV per polygon corner, reached through its own index list, so the indirect lookup is
    // exercised.
    mesh.layers = {fx::layer("LayerElementUV", "UV", {0, 0, 1, 0, 1, 1, 0, 1}, "ByPolygonVertex", "IndexToDirect",
                             "UVIndex", {0, 1, 2, 3})};
    mesh.properties = {fx::p_vec3("Lcl Translation", 1, 0, 0)};
    mesh.material_names = {"M"};
    return mesh;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    save(dir / "stl" / "binary.stl", binary_stl());
    save(dir / "stl" / "ascii.stl",
         "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
         "endsolid t\n");
    // The fourth vertex carries a colour after its position. The second face uses relative
    // indices, where -1 is the newest vertex, so it joins vertices 4, 3 and 2, and a backslash
    // continues it on the next line.
    save(dir / "obj" / "quad.obj",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0 0.5 0.5 0.5\nvt 0 0\nvt 1 1\nvn 0 0 1\no a\nf 1/1/1 2/2/1 3/1/1 "
         "4/2/1\ng b\nf -1 -2 \\\n -3\n");
    save(dir / "gltf" / "triangle.gltf", triangle_gltf());
    save(dir / "gltf" / "triangle.glb", glb_of(triangle_gltf()));
    fx::MeshSpec child = quad();
    // Parent 0 matches the first quad's place in the list passed to scene below. Each quad keeps
    // its own translation of 1 along x.
    child.parent = 0;
    const auto tree = fx::scene({quad(), child});
    save(dir / "fbx" / "binary.fbx", fx::write_binary(tree));
    // From version 7500 on, binary FBX uses 64-bit fields in its node headers; this seed combines
    // that layout with compressed arrays.
    save(dir / "fbx" / "zlib64.fbx", fx::write_binary(tree, {.version = 7500, .compress_arrays = true}));
    save(dir / "fbx" / "ascii.fbx", fx::write_ascii(tree));
    return 0;
}
