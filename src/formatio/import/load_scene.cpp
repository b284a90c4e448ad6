// The scene loader. After a reader succeeds, the scene is checked (mesh
// arrays, instance references and transforms), shared meshes are copied so
// that each has at most one placement, the placements are baked in, and
// meshes without a polygon are dropped.

#include "formatio/import/load_scene.h"

#include <cmath>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "base/log.h"
#include "base/placeholders.h"
#include "codec/texts.h"
#include "formatio/import/fbx_reader.h"
#include "formatio/import/gltf_reader.h"
#include "formatio/import/internal/bake.h"
#include "formatio/import/internal/source.h"
#include "formatio/import/obj_reader.h"
#include "formatio/import/stl_reader.h"
#include "target/mesh_validation.h"

namespace tv::formatio {
namespace {

// Share of a load that the reader takes; checking and baking take the rest.
constexpr float kReadShare = 0.9f;

// The last initializer sets `cancelled`, by which a caller tells this failure from a refused file.
// Detail and reason stay empty, and the text does not go through `lookup`.
LoadFailure cancelled_failure() { return LoadFailure{"the import was cancelled", {}, {}, true}; }

// Positions per piece of the finiteness check.
constexpr std::size_t kFiniteGrain = 1 << 16;

std::string invalid_mesh_text(std::string_view name) {
    return fmt::format("mesh '{}': invalid mesh arrays or positions", name);
}

// Checked in pieces on the pool: a baked scan has millions of positions.
bool all_finite(const std::vector<base::Vec3>& positions) {
    // The starting value true is neutral for `&&`, so TBB may begin any number of subranges with
    // it, and a mesh without positions counts as finite.
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, positions.size(), kFiniteGrain), true,
        [&](const tbb::blocked_range<std::size_t>& r, bool finite) {
            // Testing `finite` in the loop condition ends a subrange at its first bad position and
            // skips a subrange that is handed false from an earlier one.
            for (std::size_t i = r.begin(); finite && i < r.end(); ++i) {
                const base::Vec3& p = positions[i];
                finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            }
            return finite;
        },
        [](bool a, bool b) { return a && b; });
}

// Faces of two corners or fewer do not count: sizes {2, 2} give false, {2, 3} give true, and a
// mesh without faces gives false.
bool has_polygon(const MeshArrays& mesh) {
    for (std::uint16_t size : mesh.face_sizes)
        if (size > 2) return true;
    return false;
}

std::expected<Scene, SceneIoError> read_with(SceneFormat format, const std::filesystem::path& path,
                                             const base::WorkProgress& progress) {
    switch (format) {
        case SceneFormat::Gltf: return gltf::read_scene(path, progress);
        case SceneFormat::Fbx: return fbx::read_scene(path, progress);
        case SceneFormat::Obj: return obj::read_scene(path, progress);
        case SceneFormat::Stl: return stl::read_scene(path, progress);
    }
    // Reached only by a value outside the four enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point at a format added without its
    // case.
    return std::unexpected(scene_error(SceneIoError::Kind::UnsupportedFormat));
}

// Gives every mesh placed k > 1 times k - 1 copies, appended together after
// the meshes, so that each placement owns its mesh; the first placement keeps
// the original.
void unshare(Scene& scene) {
    // The counts are indexed by `instance.mesh` without a test, so every reference must be in
    // range before this runs; bake_scene checks that first.
    std::vector<std::uint32_t> uses(scene.meshes.size(), 0);
    for (const SceneInstance& instance : scene.instances) ++uses[instance.mesh];
    std::vector<std::uint32_t> first_copy(scene.meshes.size(), 0);
    const std::size_t original_count = scene.meshes.size();
    // The bound is the count from before the loop, because `meshes` grows inside it and the copies
    // must not be visited. With two meshes used 3 and 1 times, the copies of mesh 0 land at 2 and
    // 3, first_copy[0] is 2, and mesh 1 gets none.
    for (std::size_t m = 0; m < original_count; ++m) {
        if (uses[m] < 2) continue;
        first_copy[m] = static_cast<std::uint32_t>(scene.meshes.size());
        // Pushing an element of the same vector is allowed: push_back copies its argument
        // correctly even when the storage has to move.
        for (std::uint32_t k = 1; k < uses[m]; ++k) scene.meshes.push_back(scene.meshes[m]);
    }
    std::vector<std::uint32_t> seen(original_count, 0);
    for (SceneInstance& instance : scene.instances) {
        const std::uint32_t m = instance.mesh;
        // `k` counts the earlier placements of the same mesh. In the example above, the three
        // placements of mesh 0 see k = 0, 1 and 2 and end up with meshes 0, 2 (2 + 1 - 1) and 3 (2
        // + 2 - 1).
        const std::uint32_t k = seen[m]++;
        if (k > 0) instance.mesh = first_copy[m] + k - 1;
    }
}

// The text of a coordinate refused as too far out, in the UI language: the
// OBJ reader names its line, the other formats the mesh and vertex.
std::string far_coordinate_text(const TextLookup& lookup, std::string_view key, std::string_view english,
                                std::span<const std::pair<std::string_view, std::string>> values) {
    // An empty `lookup`, or one that has no text for the key, falls back to the English text; the
    // values are filled into whichever was chosen.
    std::optional<std::string> found = lookup ? lookup(key) : std::nullopt;
    return base::fill_placeholders(found ? *found : std::string(english), values);
}

// Reports the first such vertex in mesh order and nothing when there is none. It is meant for
// baked positions: a vertex at 1e17 placed with a scale of 100 lands at 1e19 and is refused,
// although the number in the file was within the limit.
std::optional<std::string> far_vertex_text(const std::vector<MeshArrays>& meshes, const TextLookup& lookup) {
    for (const MeshArrays& mesh : meshes)
        for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
            if (!beyond_farthest(mesh.positions[v])) continue;
            // Vertices are counted from 1 in the message, so index 0 reads as vertex 1.
            const std::pair<std::string_view, std::string> values[] = {{"mesh", mesh.name},
                                                                       {"vertex", std::to_string(v + 1)}};
            return far_coordinate_text(lookup, "scene_io.far_vertex",
                                       "mesh '%{mesh}', vertex %{vertex}: a coordinate lies beyond 1e18 in size, too far "
                                       "out to compute with",
                                       values);
        }
    return std::nullopt;
}

SceneIoError no_reader(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    SceneIoError error = scene_error(SceneIoError::Kind::UnsupportedFormat);
    // The extension includes its dot, so "model." yields just "." and is reported as having none,
    // while "a.xyz" is quoted as ".xyz". The file name may hold any bytes, hence valid_utf8 before
    // it enters a message.
    error.detail = extension.size() > 1 ? fmt::format("there is no reader for \"{}\" files", valid_utf8(extension))
                                        : std::string("the file name has no extension");
    return error;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
    return codec::utf8_lossy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Only the part after the last dot counts: "scan.v2.OBJ" gives Obj. A name whose only dot comes
// first, such as ".obj", has no extension, and "model." has an empty one that matches no reader.
std::optional<SceneFormat> scene_format_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    if (!internal::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(extension.data()), extension.size()}))
        return std::nullopt;
    // Lowers ASCII letters only, so the result does not depend on the process locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == "glb" || extension == "vrm" || extension == "gltf") return SceneFormat::Gltf;
    if (extension == "fbx") return SceneFormat::Fbx;
    if (extension == "obj") return SceneFormat::Obj;
    if (extension == "stl") return SceneFormat::Stl;
    return std::nullopt;
}

// Takes the scene by value because it rewrites meshes and instances in place. All references are
// checked before unshare uses them as indices. The result keeps the order of the meshes, with the
// copies made for further placements after the originals.
std::expected<std::vector<MeshArrays>, std::string> bake_scene(Scene scene) {
    for (const MeshArrays& mesh : scene.meshes)
        if (auto valid = target::validate(mesh); !valid) return std::unexpected(valid.error().message());
    for (const SceneInstance& instance : scene.instances) {
        // Starts as the range test of the mesh reference, so one flag covers both a bad reference
        // and a transform holding NaN or infinity.
        bool finite = instance.mesh < scene.meshes.size();
        for (float value : instance.transform) finite = finite && std::isfinite(value);
        if (!finite) return std::unexpected(invalid_mesh_text(instance.name));
    }
    // unshare adds fewer copies than there are instances, so this sum bounds the final mesh count
    // and keeps the 32-bit mesh numbers it assigns from wrapping.
    if (scene.meshes.size() + scene.instances.size() > std::size_t{UINT32_MAX})
        return std::unexpected(std::string("scene index overflow"));
    unshare(scene);
    // Each mesh now has at most one placement, so baking in place cannot move it twice. A mesh
    // that no instance places is not touched here and is still handed back if it has a polygon.
    for (SceneInstance& instance : scene.instances) {
        MeshArrays& mesh = scene.meshes[instance.mesh];
        internal::bake_transform(mesh, instance.transform);
        // The placement now lives in the positions; leaving the old transform would describe it a
        // second time.
        instance.transform = internal::kIdentity;
        // Finite input can still overflow in the product: a position of 1e30 scaled by 1e10
        // exceeds the float range and becomes infinity.
        if (!all_finite(mesh.positions)) return std::unexpected(invalid_mesh_text(mesh.name));
    }
    std::vector<MeshArrays> out;
    out.reserve(scene.meshes.size());
    for (MeshArrays& mesh : scene.meshes) {
        if (!has_polygon(mesh)) continue;
        internal::drop_non_finite_tangents(mesh);
        mesh.name = valid_utf8(mesh.name);
        out.push_back(std::move(mesh));
    }
    // Covers a scene that held no meshes as well as one whose meshes were all dropped.
    if (out.empty()) return std::unexpected(std::string("no meshes found"));
    return out;
}

std::expected<std::vector<MeshArrays>, LoadFailure> load_scene_file(const std::filesystem::path& path,
                                                                    const TextLookup& lookup,
                                                                    const base::WorkProgress& progress) {
    const std::string file_name = path.filename() == ".." ? std::string() : path.filename().string();
    const auto format = scene_format_of(path);
    // A path without a reader takes the same failure route as a reader's refusal, so it is logged
    // and worded for the user in the same way.
    auto scene = format ? read_with(*format, path, progress.part(0.0f, kReadShare))
                        : std::expected<Scene, SceneIoError>(std::unexpected(no_reader(path)));
    // Whatever the reader answered after a cancel is dropped with it.
    if (progress.cancelled()) return std::unexpected(cancelled_failure());
    // Must follow the cancel check: a cancelled read also comes back as an error and would
    // otherwise be logged and shown as a failed import.
    if (!scene) {
        const SceneIoError& error = scene.error();
        base::log_error("Failed to import '{}': {}", file_name, debug_text(error));
        // This refusal gets its own text because it names the line; the detail and reason are
        // passed on as for any other reader error.
        if (error.reason == ReadReason{obj::Reason::FarCoordinate}) {
            const std::pair<std::string_view, std::string> values[] = {{"line", std::to_string(error.line)}};
            return std::unexpected(LoadFailure{
                far_coordinate_text(lookup, "scene_io.far_coordinate",
                                    "line %{line}: a coordinate lies beyond 1e18 in size, too far out to compute with",
                                    values),
                error.detail, error.reason});
        }
        return std::unexpected(LoadFailure{user_message(error, lookup), error.detail, error.reason});
    }
    auto meshes = bake_scene(std::move(*scene));
    if (progress.cancelled()) return std::unexpected(cancelled_failure());
    // Texts from bake_scene go to the user as they are, without `lookup`, and carry no detail or
    // reason.
    if (!meshes) return std::unexpected(LoadFailure{std::move(meshes.error()), {}, {}});
    // After baking: a placement may carry a mesh out of reach.
    if (auto far = far_vertex_text(*meshes, lookup)) return std::unexpected(LoadFailure{std::move(*far), {}, {}});
    // The reader's part ends at kReadShare, so the step from 0.9 to 1 comes only once every check
    // has passed.
    progress.report(1.0f);
    // `*meshes` is a part of a local object, which a plain return would copy; the explicit move
    // hands over the arrays.
    return std::move(*meshes);
}

}  // namespace tv::formatio
