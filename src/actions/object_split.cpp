// "Split Object by Components" and "Split Object by Visibility": the
// object's target triangles are grouped, each group becomes the target of a
// new object that carries a copy of the split object's edit mesh.
//
// The split step is pushed before the "Select Object" step of the first new
// object: the selection's scene snapshot describes the objects after the
// split, so it must be undone first, while those objects still exist.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "actions/internal/object_actions.h"
#include "target/components.h"
#include "target/visibility.h"

namespace tv::actions::internal {

namespace {

using document::Object;
using target::TargetMeshPieces;

using target::TriangleRef;

// (piece, vertex) as one hashable number.
std::uint64_t vertex_ref(std::uint32_t piece, std::uint32_t vertex) {
    return (static_cast<std::uint64_t>(piece) << 32) | vertex;
}

// One triangle mesh of the listed triangles: every (piece, vertex) pair they
// use becomes one vertex, numbered by first use; colours and UVs are present
// when some contributing piece has them.
target::MeshArrays arrays_of(const TargetMeshPieces& pieces, const std::vector<TriangleRef>& triangles) {
    bool colors = false;
    bool uvs = false;
    for (const auto& t : triangles) {
        colors |= pieces[t.piece].colors.has_value();
        uvs |= pieces[t.piece].uvs.has_value();
    }
    target::MeshArrays arrays;
    if (colors) arrays.colors.emplace();
    if (uvs) arrays.uvs.emplace();
    std::unordered_map<std::uint64_t, std::uint32_t> numbers;
    for (const auto& t : triangles) {
        const auto& piece = pieces[t.piece];
        for (std::uint64_t c = 3 * std::uint64_t{t.triangle}; c < 3 * std::uint64_t{t.triangle} + 3; ++c) {
            const std::uint32_t v = piece.indices[c];
            auto [it, added] = numbers.try_emplace(vertex_ref(t.piece, v), static_cast<std::uint32_t>(numbers.size()));
            if (added) {
                arrays.positions.push_back(piece.positions[v]);
                if (colors) {
                    const auto rgb = piece.colors ? (*piece.colors)[v] : target::Rgb8{};
                    const float alpha = piece.colors ? 1.0f : 0.0f;
                    arrays.colors->push_back({rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f, alpha});
                }
            }
            arrays.indices.push_back(it->second);
            if (uvs) arrays.uvs->push_back(piece.uvs ? (*piece.uvs)[c] : base::Vec2{});
        }
        arrays.face_sizes.push_back(3);
    }
    return arrays;
}

// New objects replace object `index`: each gets a copy of its edit mesh, its
// texture set, its import frame and one of `targets`, and is named
// "<name>.<suffix>".
void replace_by_split(ActionContext& ctx, std::uint64_t index,
                      std::vector<std::pair<std::string, target::Target>> targets) {
    auto& objects = ctx.state.model.objects;
    const document::EditMesh template_mesh = objects[index].editmesh.clone();
    const std::string name = objects[index].name;
    const auto texture_set = objects[index].texture_set_index;
    const auto import_frame = objects[index].import_frame;
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(index));
    std::uint64_t at = index;
    for (auto& [suffix, target] : targets) {
        Object object;
        object.name = fmt::format("{}.{}", name, suffix);
        object.editmesh = template_mesh.clone();
        object.texture_set_index = texture_set;
        object.import_frame = import_frame;  // a later import of either half lands with the others
        object.target = std::move(target);
        objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(at++), std::move(object));
    }
    auto& active = ctx.state.model.active_object;
    if (active && *active > index) *active += targets.size() - 1;
    if (active && *active == index) active = index;
}

const TargetMeshPieces* splittable_pieces(const ActionContext& ctx, std::uint64_t index) {
    const auto& objects = ctx.state.model.objects;
    if (index >= objects.size() || !objects[index].target) return nullptr;
    const auto* pieces = objects[index].target->pieces();
    return pieces && !pieces->empty() ? pieces : nullptr;
}

// Pushes the split step, then selects the first new object.
void finish_split(ActionContext& ctx, std::unique_ptr<document::ModelRecorder> step, std::uint64_t index) {
    ctx.push(std::move(step));
    select_object(ctx, index);
}

}  // namespace

void handle_action(ActionContext& ctx, const SplitObjectByComponents& m) {
    const TargetMeshPieces* pieces = splittable_pieces(ctx, m.object);
    if (!pieces) return;
    // Groups in ascending component number give the objects a stable order.
    // A target with more components than the stored numbers tell apart is
    // refused: its last group would merge unrelated components.
    auto groups = target::component_groups(ctx.state.model.objects[m.object].target.value());
    if (!groups) {
        // The only reason there is: too many components to tell apart.
        constexpr base::TranslatableText kTooManyComponents{
            "actions.objects.split_too_many_components",
            "Cannot split by components: the target has more than 255 connected components"};
        notify_failure(ctx.state, kTooManyComponents);
        return;
    }
    std::vector<std::pair<std::string, target::Target>> targets;
    for (const std::vector<TriangleRef>& triangles : *groups) {
        if (triangles.empty()) continue;
        auto made = target::Target::from_mesh_arrays(arrays_of(*pieces, triangles));
        if (!made) continue;
        carry_hidden_triangles(*pieces, *made);
        targets.emplace_back(std::to_string(targets.size() + 1), std::move(*made));
    }
    if (targets.empty()) return;
    auto step = open_model_step(ctx, "Split Object by Components");
    if (!step) return;
    replace_by_split(ctx, m.object, std::move(targets));
    finish_split(ctx, std::move(step), m.object);
}

void handle_action(ActionContext& ctx, const SplitObjectByVisibility& m) {
    const TargetMeshPieces* pieces = splittable_pieces(ctx, m.object);
    if (!pieces) return;
    std::vector<TriangleRef> visible;
    std::vector<TriangleRef> hidden;
    for (std::uint32_t p = 0; p < pieces->size(); ++p) {
        const auto& piece = (*pieces)[p];
        for (std::uint32_t t = 0; t < piece.triangle_count(); ++t)
            (piece.triangle_hidden.get(t) ? hidden : visible).push_back({p, t});
    }
    // The parts become whole targets of their own: the hidden part is shown.
    std::vector<std::pair<std::string, target::Target>> targets;
    for (auto* part : {&visible, &hidden}) {
        if (part->empty()) continue;
        auto made = target::Target::from_mesh_arrays(arrays_of(*pieces, *part));
        if (made) targets.emplace_back(part == &visible ? "visible" : "invisible", std::move(*made));
    }
    if (targets.empty()) return;
    auto step = open_model_step(ctx, "Split Object by Visibility");
    if (!step) return;
    replace_by_split(ctx, m.object, std::move(targets));
    finish_split(ctx, std::move(step), m.object);
}

// --- Hidden triangles -------------------------------------------------------------------

namespace {

std::string triangle_key(const target::TargetGeometry& piece, std::uint64_t t) {
    std::array<std::string, 3> corners;
    for (int c = 0; c < 3; ++c) {
        const base::Vec3 p = piece.positions[piece.indices[3 * t + c]];
        const std::uint32_t bits[3] = {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
                                       std::bit_cast<std::uint32_t>(p.z)};
        corners[c].assign(reinterpret_cast<const char*>(bits), sizeof(bits));
    }
    std::sort(corners.begin(), corners.end());
    return corners[0] + corners[1] + corners[2];
}

}  // namespace

void carry_hidden_triangles(const TargetMeshPieces& from, target::Target& made) {
    std::unordered_set<std::string> hidden;
    for (const auto& piece : from) {
        if (piece.triangle_hidden_count == 0) continue;
        for (std::uint64_t t = 0; t < piece.triangle_count(); ++t)
            if (piece.triangle_hidden.get(t)) hidden.insert(triangle_key(piece, t));
    }
    auto* pieces = made.pieces();
    if (hidden.empty() || !pieces) return;
    for (auto& piece : *pieces) {
        bool changed = false;
        for (std::uint64_t t = 0; t < piece.triangle_count(); ++t) {
            if (!hidden.contains(triangle_key(piece, t))) continue;
            piece.triangle_hidden.set(t, true);
            changed = true;
        }
        if (changed) target::refresh_visibility(piece);
    }
}

}  // namespace tv::actions::internal
