// "Merge Objects": the source object's mesh and target are merged into the
// destination object, which keeps its identity, name and settings.
//
// The merged mesh is rebuilt from plain arrays (welding identical vertices
// and repairing faces), which hold only positions, faces and UVs. The marks
// the user made (sharp edges, seams, cage offsets, hidden faces) are carried
// over afterwards by position: a vertex, edge or face of the merged mesh
// that sits exactly where one of the input meshes had one takes its marks.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actions/internal/object_actions.h"
#include "formatio/import/mesh_arrays_ops.h"
#include "formatio/import/mesh_build.h"

namespace tv::actions::internal {

namespace {

using document::Object;
using editmesh::Mesh;

// Exact position as a hashable key; -0 and +0 are told apart, as the weld
// does not join them either way.
std::string position_key(base::Vec3 p) {
    const std::uint32_t bits[3] = {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
                                   std::bit_cast<std::uint32_t>(p.z)};
    return std::string(reinterpret_cast<const char*>(bits), sizeof(bits));
}

std::string edge_key(const Mesh& mesh, editmesh::EdgeId e) {
    const auto& hcon = mesh.topology.hcon;
    std::string a = position_key(mesh.vdata.positions[hcon[2 * e].vertex]);
    std::string b = position_key(mesh.vdata.positions[hcon[2 * e + 1].vertex]);
    if (b < a) std::swap(a, b);
    return a + b;
}

// The face's corner positions in sorted order, so that the key does not
// depend on the corner the loop starts at.
std::optional<std::string> face_key(const Mesh& mesh, editmesh::FaceId f) {
    const auto loop = mesh.topology.face_halfedges_vec(mesh.topology.fcon[f]);
    if (loop.empty()) return std::nullopt;
    std::vector<std::string> corners;
    for (const auto h : loop) {
        const auto v = mesh.topology.hcon[h].vertex;
        if (v >= mesh.vdata.positions.size()) return std::nullopt;
        corners.push_back(position_key(mesh.vdata.positions[v]));
    }
    std::sort(corners.begin(), corners.end());
    std::string key;
    for (const auto& c : corners) key += c;
    return key;
}

bool edge_in_range(const Mesh& mesh, editmesh::EdgeId e) {
    const auto& hcon = mesh.topology.hcon;
    const auto n = mesh.vdata.positions.size();
    return hcon[2 * e].vertex < n && hcon[2 * e + 1].vertex < n;
}

struct MeshMarks {
    std::unordered_map<std::string, float> cage_offsets;
    std::unordered_map<std::string, std::uint8_t> edge_flags;
    std::unordered_map<std::string, std::uint8_t> face_flags;
};

constexpr std::uint8_t kCarriedEdgeFlags = editmesh::kEdgeSharp | editmesh::kEdgeSeam;
constexpr std::uint8_t kCarriedFaceFlags = editmesh::kFaceHidden;

// Earlier meshes win where two put marks on the same place.
void collect_marks(const Mesh& mesh, MeshMarks& marks) {
    const auto& vdata = mesh.vdata;
    for (std::size_t v = 0; v < vdata.positions.size() && v < vdata.cage_offsets.size(); ++v)
        marks.cage_offsets.emplace(position_key(vdata.positions[v]), vdata.cage_offsets[v]);
    for (editmesh::EdgeId e = 0; e < mesh.edge_count() && e < mesh.edata.flags.size(); ++e) {
        const std::uint8_t flags = mesh.edata.flags[e] & kCarriedEdgeFlags;
        if (flags && edge_in_range(mesh, e)) marks.edge_flags[edge_key(mesh, e)] |= flags;
    }
    for (editmesh::FaceId f = 0; f < mesh.face_count() && f < mesh.fdata.flags.size(); ++f) {
        const std::uint8_t flags = mesh.fdata.flags[f] & kCarriedFaceFlags;
        if (!flags) continue;
        if (auto key = face_key(mesh, f)) marks.face_flags[*key] |= flags;
    }
}

void apply_marks(const MeshMarks& marks, Mesh& mesh) {
    auto& vdata = mesh.vdata;
    for (std::size_t v = 0; v < vdata.positions.size() && v < vdata.cage_offsets.size(); ++v) {
        if (auto it = marks.cage_offsets.find(position_key(vdata.positions[v])); it != marks.cage_offsets.end())
            vdata.cage_offsets[v] = it->second;
    }
    for (editmesh::EdgeId e = 0; e < mesh.edge_count() && e < mesh.edata.flags.size(); ++e) {
        if (!edge_in_range(mesh, e)) continue;
        if (auto it = marks.edge_flags.find(edge_key(mesh, e)); it != marks.edge_flags.end())
            mesh.edata.flags[e] |= it->second;
    }
    for (editmesh::FaceId f = 0; f < mesh.face_count() && f < mesh.fdata.flags.size(); ++f) {
        auto key = face_key(mesh, f);
        if (!key) continue;
        if (auto it = marks.face_flags.find(*key); it != marks.face_flags.end()) mesh.fdata.flags[f] |= it->second;
    }
}

std::expected<Mesh, std::string> merged_mesh(const Mesh& source, const Mesh& destination) {
    std::vector<target::MeshArrays> arrays;
    arrays.push_back(formatio::from_edit_mesh(source));
    arrays.push_back(formatio::from_edit_mesh(destination));
    auto mesh = formatio::mesh_from_mesh_arrays(std::move(arrays));
    if (!mesh) return std::unexpected(formatio::display_text(mesh.error()));
    MeshMarks marks;
    collect_marks(source, marks);
    collect_marks(destination, marks);
    apply_marks(marks, *mesh);
    return std::move(*mesh);
}

const target::TargetMeshPieces* mesh_pieces(const Object& object) {
    return object.target ? object.target->pieces() : nullptr;
}

bool has_splat(const Object& object) { return object.target && !object.target->pieces(); }

// The merged target: both targets' triangles in one new target, the
// destination's first; none when either is a splat or neither has one.
std::expected<std::optional<target::Target>, std::string> merged_target(const Object& source,
                                                                        const Object& destination) {
    if (has_splat(source) || has_splat(destination)) return std::nullopt;
    const auto* from = mesh_pieces(source);
    const auto* into = mesh_pieces(destination);
    if (!from && !into) return std::nullopt;
    target::MeshArrays arrays = formatio::from_targets(into ? *into : *from);
    if (into && from) {
        if (auto ok = formatio::append_owned(arrays, formatio::from_targets(*from)); !ok)
            return std::unexpected(formatio::display_text(ok.error()));
    }
    auto made = target::Target::from_mesh_arrays(std::move(arrays));
    if (!made) return std::unexpected(made.error().message());
    if (into) carry_hidden_triangles(*into, *made);
    if (from) carry_hidden_triangles(*from, *made);
    return std::optional<target::Target>(std::move(*made));
}

}  // namespace

void handle_action(ActionContext& ctx, const MergeObjects& m) {
    auto& model = ctx.state.model;
    if (m.merged == m.kept || m.merged >= model.objects.size() || m.kept >= model.objects.size()) return;
    auto step = open_model_step(ctx, "Merge Objects");
    if (!step) return;
    const Object& source = model.objects[m.merged];
    Object& destination = model.objects[m.kept];
    auto mesh = merged_mesh(source.editmesh.source_mesh, destination.editmesh.source_mesh);
    auto target = mesh ? merged_target(source, destination) : std::unexpected(mesh.error());
    if (!mesh || !target) {
        constexpr base::TranslatableText kMergeFailed{"actions.objects.merge_failed", "Could not merge meshes: %{reason}"};
        const std::pair<std::string_view, std::string> reason[] = {{"reason", target.error()}};
        notify_failure(ctx.state, kMergeFailed, reason);
        return;
    }
    document::EditMesh edit_mesh = destination.editmesh.clone();
    edit_mesh.source_mesh = std::move(*mesh);
    destination.editmesh = std::move(edit_mesh);
    destination.target = std::move(*target);
    destination.target_bvhs.clear();
    destination.update_flags = document::ObjectUpdateFlags{};
    mark_changed(destination, MeshChange::Topology);

    model.objects.erase(model.objects.begin() + static_cast<std::ptrdiff_t>(m.merged));
    const std::uint64_t kept = m.merged < m.kept ? m.kept - 1 : m.kept;
    model.active_object = kept;
    highlight_object(ctx.state, model.objects[kept]);
    ctx.push(std::move(step));
}

}  // namespace tv::actions::internal
