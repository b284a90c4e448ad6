/*
 * Checks the way from a scene file to plain meshes: the extension picks a reader, the reader fills
 * a Scene, and bake_scene applies the placements and refuses broken arrays. Some tests build a
 * Scene by hand to check baking alone; others write files and go through load_scene_file, where
 * the text, detail and reason of a refusal count too. Inputs that are not regular files have to be
 * refused without blocking, so those tests run a helper thread that frees a reader stuck on a
 * FIFO. Message texts come from a small English catalog defined here.
 */
#include "formatio/import/load_scene.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tv::formatio {
namespace {

using base::Vec3;
using test_support::TempFolder;

// The normal and tangent are slanted on purpose and are not those of the flat triangle. With equal
// x and y parts, an uneven scale turns them in different directions, so a bake that treats both
// alike is noticed. The UVs are per corner.
MeshArrays triangle(std::string name) {
    MeshArrays mesh;
    mesh.name = std::move(name);
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2};
    mesh.face_sizes = {3};
    const float h = 1.0f / std::sqrt(2.0f);
    mesh.normals = std::vector<Vec3>(3, Vec3{h, h, 0});
    mesh.tangents = std::vector<target::Tangent>(3, target::Tangent{h, h, 0, -1});
    mesh.uvs = std::vector<base::Vec2>{{0, 0}, {1, 0}, {0, 1}};
    return mesh;
}

SceneInstance placed(std::uint32_t mesh, std::string name, std::array<float, 16> m) {
    return {m, std::move(name), mesh};
}

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Columns are stored one after another, so the translation sits in elements 12 to 14 and the
// bottom row in 3, 7, 11 and 15.
std::array<float, 16> scale_translate(float sx, float sy, float sz, Vec3 t) {
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, t.x, t.y, t.z, 1};
}

TEST(LoadSceneTest, ExtensionsChooseTheReader) {
    const std::pair<const char*, std::optional<SceneFormat>> rows[] = {
        {"a/Model.OBJ", SceneFormat::Obj}, {"model.obj", SceneFormat::Obj}, {"scene.vrm", SceneFormat::Gltf},
        {"x.GlB", SceneFormat::Gltf},      {"x.gltf", SceneFormat::Gltf},   {"x.fbx", SceneFormat::Fbx},
        {"x.tar.stl", SceneFormat::Stl},   {".stl", std::nullopt},          {"model.", std::nullopt},
        {"model", std::nullopt},           {"a/..", std::nullopt},          {"x.ply", std::nullopt},
    };
    // Letter case does not matter and the last extension decides, so "x.tar.stl" is an STL. A
    // leading dot alone makes no extension, and neither does a trailing one.
    for (const auto& [path, format] : rows) EXPECT_EQ(scene_format_of(path), format) << path;
}

TEST(LoadSceneTest, SharedMeshesAreCopiedPerPlacementAndBaked) {
    Scene scene;
    scene.meshes = {triangle("shared"), triangle("unused"), triangle("single")};
    // Mesh 0 is placed three times, mesh 1 never and mesh 2 once. The first placement bakes into
    // the mesh itself and the other two each add a copy: 3 + 2 = 5 results, with "c" at index 3
    // and "d" at index 4.
    scene.instances = {placed(0, "a", scale_translate(2, 1, 1, {0, 0, 0})), placed(2, "b", kIdentity),
                       placed(0, "c", scale_translate(1, 1, 1, {0, 0, 7})),
                       placed(0, "d", scale_translate(-1, 1, 1, {0, 0, 0}))};
    auto meshes = bake_scene(std::move(scene));
    ASSERT_TRUE(meshes) << meshes.error();
    ASSERT_EQ(meshes->size(), 5u);
    // Order: the meshes, then the shared mesh's copies in placement order.
    const MeshArrays& first = (*meshes)[0];
    EXPECT_EQ(first.positions[1], (Vec3{2, 0, 0}));
    // Under the scale (2, 1, 1) a normal along (1, 1, 0) becomes (1/2, 1, 0), or (1, 2, 0) / √5 at
    // unit length. The tangent follows the surface instead and becomes (2, 1, 0) / √5.
    EXPECT_NEAR((*first.normals)[0].x, 1 / std::sqrt(5.0f), 1e-6);  // inverse transpose
    EXPECT_NEAR((*first.normals)[0].y, 2 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR((*first.tangents)[0][0], 2 / std::sqrt(5.0f), 1e-6);  // linear part
    EXPECT_EQ((*first.tangents)[0][3], -1.0f);
    EXPECT_EQ((*meshes)[1].positions[1], (Vec3{1, 0, 0}));  // unused: as read
    EXPECT_EQ((*meshes)[3].positions[0], (Vec3{0, 0, 7}));
    const MeshArrays& mirrored = (*meshes)[4];
    // A mirror turns the winding round, so corners 1 and 2 trade places to keep the face's front
    // side. Per-corner data has to move along, which is why the second UV is now (0, 1).
    EXPECT_EQ(mirrored.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ((*mirrored.uvs)[1], (base::Vec2{0, 1}));
    EXPECT_EQ(mirrored.positions[1], (Vec3{-1, 0, 0}));
}

TEST(LoadSceneTest, CollapsingTransformsGiveZeroNormals) {
    Scene scene;
    scene.meshes = {triangle("flat")};
    // A zero scale has no inverse and leaves no direction to normalize. The result must be plain
    // zeros, not NaN, while the positions all fall on the translation.
    scene.instances = {placed(0, "z", scale_translate(0, 0, 0, {1, 2, 3}))};
    auto meshes = bake_scene(std::move(scene));
    ASSERT_TRUE(meshes);
    EXPECT_EQ((*meshes)[0].positions[2], (Vec3{1, 2, 3}));
    EXPECT_EQ((*meshes)[0].normals->at(0), (Vec3{0, 0, 0}));
    EXPECT_EQ((*meshes)[0].tangents->at(0), (target::Tangent{0, 0, 0, -1}));
}

TEST(LoadSceneTest, CheckFailures) {
    struct Row {
        const char* name;
        Scene scene;
        std::string text;
    };
    // Starts each row from a scene that bakes without error and changes one thing, so the expected
    // text belongs to that change alone. Faults in the placement are reported under the instance's
    // name "i", faults in the arrays under the mesh's name "m".
    auto with = [](auto change) {
        Scene scene;
        scene.meshes = {triangle("m")};
        scene.instances = {placed(0, "i", kIdentity)};
        change(scene);
        return scene;
    };
    const float nan = std::nanf("");
    Row rows[] = {
        {"index past positions", with([](Scene& s) { s.meshes[0].indices[2] = 3; }),
         "mesh 'm': invalid mesh arrays or positions"},
        {"sizes miss corners", with([](Scene& s) { s.meshes[0].face_sizes = {4}; }),
         "mesh 'm': invalid mesh arrays or positions"},
        {"short uvs", with([](Scene& s) { s.meshes[0].uvs->pop_back(); }),
         "mesh 'm': invalid mesh arrays or positions"},
        {"nan position", with([&](Scene& s) { s.meshes[0].positions[0].y = nan; }),
         "mesh 'm': invalid mesh arrays or positions"},
        {"missing mesh", with([](Scene& s) { s.instances[0].mesh = 1; }), "mesh 'i': invalid mesh arrays or positions"},
        {"nan bottom row", with([&](Scene& s) { s.instances[0].transform[3] = nan; }),
         "mesh 'i': invalid mesh arrays or positions"},
        {"overflowing bake", with([](Scene& s) {
             // Both numbers are finite on their own, but 3e38 * 10 is beyond the float range of
             // about 3.4e38. The check must therefore look at the baked positions, not just at the
             // input.
             s.instances[0].transform[0] = 3e38f;
             s.meshes[0].positions[1].x = 10;
         }),
         "mesh 'm': invalid mesh arrays or positions"},
        {"only lines", with([](Scene& s) {
             // The sizes still add up to the three corners, so the arrays agree with each other.
             // What is missing is a face of three or more corners, which gives a different error.
             s.meshes[0].face_sizes = {2, 1};
             s.meshes[0].normals.reset();
             s.meshes[0].uvs.reset();
             s.meshes[0].tangents.reset();
         }),
         "no meshes found"},
    };
    // Not const, because each scene is moved into the bake.
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto meshes = bake_scene(std::move(row.scene));
        ASSERT_FALSE(meshes);
        EXPECT_EQ(meshes.error(), row.text);
    }
}

TEST(LoadSceneTest, NonFiniteTangentsAreDropped) {
    Scene scene;
    scene.meshes = {triangle("t")};
    (*scene.meshes[0].tangents)[1][3] = std::nanf("");
    // One bad component, here in the second tangent, drops the whole tangent array but not the
    // mesh. Positions are stricter: a NaN there fails the bake, as the table of failures above
    // shows.
    auto meshes = bake_scene(std::move(scene));
    ASSERT_TRUE(meshes);
    EXPECT_FALSE((*meshes)[0].tangents);
    EXPECT_TRUE((*meshes)[0].normals);
}

// Texts with "%{details}" take the reason into the sentence; those without it leave the reason to
// the detail line. An unknown key gives nullopt.
std::optional<std::string> english_catalog(std::string_view key) {
    if (key == "scene_io.invalid_obj") return "Invalid OBJ file: %{details}";
    if (key == "scene_io.io_error") return "File read/write error: %{details}";
    if (key == "scene_io.unsupported_format") return "Unsupported file format";
    if (key == "scene_io.invalid_directory") return "Invalid directory";
    return std::nullopt;
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    test_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(LoadSceneTest, FilesFromDisk) {
    TempFolder folder;
    const auto write = [&](const char* name, std::string_view text) { write_text(folder / name, text); };
    // Object "b" mixes a face and a line and still counts as one mesh; the line alone does not
    // make the file fail.
    write("ok.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\no a\nf 1 2 3\no b\nf 1 2 4\nl 1 2\n");
    write("bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n");
    write("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
    write("cube.ply", "ply\n");
    auto ok = load_scene_file(folder / "ok.obj", english_catalog);
    ASSERT_TRUE(ok) << ok.error().text;
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[1].name, "b");
    EXPECT_EQ(load_scene_file(folder / "bad.obj", english_catalog).error().text,
              "Invalid OBJ file: line 3: face has only 2 vertices; at least 3 are required");
    // The file reads without a syntax error; it is refused later, for having no faces.
    EXPECT_EQ(load_scene_file(folder / "lines.obj", english_catalog).error().text, "no meshes found");
    EXPECT_EQ(load_scene_file(folder / "cube.ply", english_catalog).error().text, "Unsupported file format");
    // A file that cannot be read is an I/O error, in every reader.
    for (const char* name : {"gone.obj", "gone.stl", "gone.gltf", "gone.glb"}) {
        auto missing = load_scene_file(folder / name, english_catalog);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().text.starts_with("File read/write error: cannot open ")) << missing.error().text;
        EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos);
    }
}

// Refused files keep their texts; what was wrong, and where, comes with
// them as the detail line, with the reader's reason.
TEST(LoadSceneTest, RefusalsCarryTheirReasonAndDetail) {
    // "cube.ply" and "cube" are never written to this folder: their names alone refuse them,
    // before anything is opened. Their rows therefore carry an empty reason, as no reader ran.
    TempFolder folder;
    const auto write = [&](const char* name, std::string_view text) { write_text(folder / name, text); };
    // Begins with the letters "solid", but the word goes on, so a plain prefix test would wrongly
    // take it for a text STL.
    write("part.stl", "solidworks export\nfacet normal 0 0 1\n");
    write("scene.fbx", "Objects: {\n  Model: 1, \"Model::a\" {\n");
    // The file has no accessors at all, so index 4 points at nothing.
    write("asset.gltf", R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":4}}]}]})");
    struct Row {
        const char* file;
        std::string text;
        ReadReason reason;
        std::string detail;
    };
    const Row rows[] = {
        {"part.stl", "Unsupported file format", stl::Reason::NoSolidHeader,
         "the first line does not begin with the word \"solid\""},
        {"scene.fbx", "Unsupported file format", fbx::Reason::Syntax,
         "Failed to parse 'scene.fbx': the text ends inside a node at line 3"},
        {"asset.gltf", "Invalid directory", gltf::Reason::BrokenReference, "accessor 4 does not exist"},
        {"cube.ply", "Unsupported file format", {}, "there is no reader for \".ply\" files"},
        {"cube", "Unsupported file format", {}, "the file name has no extension"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        auto loaded = load_scene_file(folder / row.file, english_catalog);
        ASSERT_FALSE(loaded);
        // Compares text, detail and reason at once, so a right message with the wrong reason still
        // fails.
        EXPECT_EQ(loaded.error(), (LoadFailure{row.text, row.detail, row.reason}));
    }
}

TEST(LoadSceneTest, MeshNamesComeOutAsValidUtf8) {
    Scene scene;
    // One stray byte, one complete three-byte character, and the first two bytes of such a
    // character. The valid name stays as it is; the cut sequence turns into a single replacement
    // character, not one for each byte.
    for (const char* name : {"caf\xE9", "ok \xE6\x97\xA5", "cut \xE6\x97"}) {
        scene.meshes.push_back(triangle(name));
    }
    auto meshes = bake_scene(std::move(scene));
    ASSERT_TRUE(meshes) << meshes.error();
    ASSERT_EQ(meshes->size(), 3u);
    EXPECT_EQ((*meshes)[0].name, "caf\xEF\xBF\xBD");
    EXPECT_EQ((*meshes)[1].name, "ok \xE6\x97\xA5");
    EXPECT_EQ((*meshes)[2].name, "cut \xEF\xBF\xBD");
}

// Files that are not regular files, chosen or named by a file, are refused
// at once: a FIFO without writer would hold the open for good and a device
// such as /dev/zero would be read without end.
// While a load runs, gives a reader blocked in the open of `fifo` an empty
// input now and then, so that a reader that does block ends (and the test
// fails on what it read) instead of hanging the test.
class FifoRescue {
public:
    // Starting the thread in the initializer list works because thread_ is declared last: the
    // path, mutex, condition and flag are all ready before run() can touch them.
    explicit FifoRescue(std::filesystem::path fifo) : fifo_(std::move(fifo)), thread_([this] { run(); }) {}
    ~FifoRescue() {
        {
            // The flag is set under the lock so that the waiting thread cannot miss the change
            // between testing it and going to sleep. The join then ensures that the thread is gone
            // before the members are destroyed.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        // Returns true once done_ is set, which ends the loop, and false after two seconds without
        // it, which leads to one more rescue. A load that does not block usually ends before the
        // first rescue.
        while (!wake_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; })) {
            // Read-write never blocks and counts as the writer the reader
            // waits for; closing it is the end of the input.
            const int fd = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }

    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    // Must stay the last member: members are initialized in the order of declaration, and the
    // thread uses those above.
    std::thread thread_;
};

TEST(LoadSceneTest, ChosenAndNamedFilesMustBeRegular) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe.obj").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.bin").c_str(), 0600), 0);
    // The links have valid scene extensions and point at a device, so the check has to look at
    // what a link leads to, not at the link.
    std::filesystem::create_symlink("/dev/zero", folder / "zero.obj");
    std::filesystem::create_symlink("/dev/zero", folder / "zero.gltf");
    std::filesystem::create_directory(folder / "folder.stl");
    // The chosen file is regular, but its buffer is a FIFO. The 36 bytes match three positions of
    // three 4-byte floats, so the sizes are consistent and the buffer's file type is the one
    // reason to refuse it.
    write_text(folder / "asset.gltf",
               R"({"asset":{"version":"2.0"},"buffers":[{"uri":"pipe.bin","byteLength":36}],)"
               R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
               R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
               R"("min":[0,0,0],"max":[1,1,0]}],)"
               R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],)"
               R"("scenes":[{"nodes":[0]}]})");
    struct Row {
        const char* file;
        const char* refused;  // the file the message names
    };
    const Row rows[] = {
        {"pipe.obj", "pipe.obj"},
        {"zero.obj", "zero.obj"},
        {"zero.gltf", "zero.gltf"},
        {"folder.stl", "folder.stl"},
        {"asset.gltf", "pipe.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Starts out holding an empty list, which counts as success, so the check below passes
        // only if the load really returned a failure.
        std::expected<std::vector<MeshArrays>, LoadFailure> loaded;
        {
            // Both helpers run for every row, whichever file it loads. The inner scope stops and
            // joins them before the result is checked.
            FifoRescue rescue_chosen(folder / "pipe.obj");
            FifoRescue rescue_buffer(folder / "pipe.bin");
            loaded = load_scene_file(folder / row.file, english_catalog);
        }
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text,
                  "File read/write error: cannot open " + (folder / row.refused).string() + ": not a regular file");
    }
}

// The OBJ reader takes no materials from "mtllib": a FIFO there is never
// opened, and the geometry loads.
TEST(LoadSceneTest, AnObjNamingAFifoMaterialLibraryLoads) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe.mtl").c_str(), 0600), 0);
    // The material "skin" is defined nowhere, since the library is not read; naming it neither
    // fails the load nor adds a mesh.
    write_text(folder / "model.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl skin\nf 1 2 3\n");
    // Nothing ever writes to this FIFO, so a reader that did open it would wait; the helper lets
    // such a run end instead of hanging.
    FifoRescue rescue(folder / "pipe.mtl");
    auto loaded = load_scene_file(folder / "model.obj", english_catalog);
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_EQ(loaded->size(), 1u);
}

}  // namespace
}  // namespace tv::formatio
