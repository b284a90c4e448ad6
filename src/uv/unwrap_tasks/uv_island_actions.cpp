// UV island and packing-area actions. The island work (grid detection and
// layout, topology matching) is in src/uv; this file decides which islands
// are processed, writes the results back and makes the undo step.

#include "uv/unwrap_tasks/uv_island_actions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/saturate.h"
#include "document/history/recorders.h"
#include "editmesh/geometry.h"
#include "uv/island_grid.h"
#include "uv/island_topology.h"
#include "uv/unwrap_tasks/internal/island_write_back.h"

namespace tv::uv {

using document::EditMeshRecorder;
using editmesh::PackIsland;
using editmesh::Vec2;

namespace {

// The "before" snapshot of every editing object, or null (and the user
// told) when one cannot be stored.
std::unique_ptr<EditMeshRecorder> store_editing(UvActionContext& ctx, const char* name,
                                                std::span<const std::uint64_t> editing) {
    // Taken before any reshape runs, because the recorder has to hold the UVs from before the
    // action. The caller keeps it aside and pushes it only when something changed; otherwise it is
    // dropped with no step made.
    auto recorder = std::make_unique<EditMeshRecorder>(ctx.entry(name));
    for (const std::uint64_t index : editing) {
        if (!recorder->store_edit_mesh(ctx.model.objects, index)) {
            // One object that cannot be stored ends the whole action. Nothing has been written at
            // this point, so returning null leaves every object as it was.
            ctx.notifications.add_failure(document::undo_not_recorded_text(name, ctx.translate));
            return nullptr;
        }
    }
    return recorder;
}

// How many selected islands a reshape had to leave as they were.
void tell_failures(UvActionContext& ctx, base::TranslatableText text, std::uint64_t failures) {
    const std::pair<std::string_view, std::string> count[] = {{"count", std::to_string(failures)}};
    ctx.notifications.add_failure(base::translated_or_english(ctx.translate, text, count));
}

// Runs `reshape` over the selected islands of every editing object and
// writes back the islands it answers true for. Counts the failures: ids
// beyond the islands and islands it answers false for; when an object's
// islands cannot be built, `count_unbuilt` decides whether its selection
// counts too. Marks the objects whose UVs changed and answers whether any
// did.
template <class Reshape>
bool reshape_selected(UvActionContext& ctx, std::span<const std::uint64_t> editing, bool count_unbuilt,
                      std::uint64_t& failures, Reshape&& reshape) {
    // The callable gets all islands of one object plus the selected ids, and has to loop over
    // them, add to the failure count and write its results into the mesh itself. This function
    // only prepares the islands and detects the change afterwards, so a callable that alters an
    // island without calling write_island_uvs has no effect on the document.
    bool changed = false;
    for (const std::uint64_t index : editing) {
        if (index >= ctx.model.objects.size()) continue;
        document::Object& object = ctx.model.objects[index];
        editmesh::Mesh& mesh = object.editmesh.source_mesh;
        const std::vector<std::uint32_t> selected = internal::selected_island_ids(mesh);
        if (selected.empty()) continue;
        auto islands = editmesh::UvIslands::build(mesh, nullptr);
        if (!islands) {
            // With three selected islands in an object whose islands cannot be built,
            // align_uv_islands (true) reports 3 more failures, while make_grid and
            // overlap_uv_islands (false) pass over the object silently.
            if (count_unbuilt) failures += selected.size();
            continue;
        }
        // A full copy, so that a change is judged by the values and not by whether something was
        // written. Reshaping islands into the layout they already have neither marks the object
        // nor leads to an undo step.
        const std::vector<Vec2> before = mesh.hdata.uvs;
        reshape(*islands, selected, failures, mesh);
        if (mesh.hdata.uvs != before) {
            internal::mark_uvs_changed(object, false);
            changed = true;
        }
    }
    return changed;
}

// Rotates the island by the angle found for its convex hull, then moves it so that the centre of
// its bounding box stays where it was. An empty island and one with a zero angle are left alone
// and still count as aligned, so the answer is true on every path.
bool align_island(PackIsland& island, bool horizontal) {
    auto& points = island.vertex_uvs;
    // The centre computation below starts from points[0], so an empty island has to leave here.
    if (points.empty()) return true;
    const float a = editmesh::convex_hull_orientation(points, horizontal);
    if (a == 0.0f) return true;
    // Captures the points by reference: each call measures them as they are at that moment, which
    // lets the same lambda serve before and after the rotation.
    const auto centre = [&] {
        Vec2 lo = points[0], hi = points[0];
        for (const Vec2 p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        return Vec2{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f};
    };
    const Vec2 c = centre();
    const float cs = std::cos(a), sn = std::sin(a);
    for (Vec2& p : points) {
        // The offset is copied first, because both new coordinates need the old x and the old y.
        const Vec2 d = p - c;
        p = {cs * d.x - sn * d.y, sn * d.x + cs * d.y};
    }
    // Rotating about the box centre can still move the box centre. Example: the triangle (0,0),
    // (2,0), (0,2) has centre (1,1); turned by 45 degrees its box centre lies at about (1, 0.29),
    // so the shift is about (0, 0.71).
    const Vec2 shift = c - centre();
    for (Vec2& p : points) p = p + shift;
    return true;
}

// Edge e owns the half-edges 2e and 2e+1; it is on the boundary when at least one of them has no
// face. The result is in rising edge order, which fixes the order in which overlap_onto tries its
// starting edges.
std::vector<editmesh::EdgeId> boundary_edges(const editmesh::Topology& t) {
    std::vector<editmesh::EdgeId> out;
    for (editmesh::EdgeId e = 0; e < t.edge_count(); ++e) {
        if (t.hcon[2 * e].face == editmesh::kNone || t.hcon[2 * e + 1].face == editmesh::kNone) out.push_back(e);
    }
    return out;
}

// The half-edge of a boundary edge that borders a face, from which a flood can enter the island.
// For edge 3 that is half-edge 6 if it has a face, otherwise 7.
editmesh::HalfEdgeId face_side(const editmesh::Topology& t, editmesh::EdgeId e) {
    return t.hcon[2 * e].face != editmesh::kNone ? 2 * e : 2 * e + 1;
}

// The vertex map from r's topology onto c's along two matching floods, or
// nothing when a vertex would map twice or one stays unmapped.
std::optional<std::vector<std::uint32_t>> map_vertices(const editmesh::Topology& r, const editmesh::Topology& c,
                                                       std::span<const editmesh::HalfEdgeId> walk_r,
                                                       std::span<const editmesh::HalfEdgeId> walk_c, bool mirrored) {
    // One entry per vertex of r, with kNone meaning not reached yet.
    std::vector<std::uint32_t> map(r.vertex_count(), editmesh::kNone);
    // The two walks are paired by position: step k in r corresponds to step k in c. walk_c must
    // therefore be at least as long as walk_r, which is why the callers test
    // islands_topology_match first.
    for (std::size_t k = 0; k < walk_r.size(); ++k) {
        const std::uint32_t vr = r.hcon[editmesh::twin(walk_r[k])].vertex;
        // In a mirrored flood the matching half-edge runs the other way round its face, so its
        // partner vertex is at the opposite end from the one used in the plain case.
        const std::uint32_t vc = mirrored ? c.hcon[walk_c[k]].vertex : c.hcon[editmesh::twin(walk_c[k])].vertex;
        if (vr >= map.size()) return std::nullopt;
        // A vertex is normally met several times, once for each half-edge at it. Meeting it again
        // with the same partner is fine; a different partner means that the walks do not describe
        // one consistent mapping.
        if (map[vr] != editmesh::kNone && map[vr] != vc) return std::nullopt;
        map[vr] = vc;
    }
    if (std::find(map.begin(), map.end(), editmesh::kNone) != map.end()) return std::nullopt;
    return map;
}

// Copies the reference layout onto `copy` when their topologies match.
bool overlap_onto(const PackIsland& reference, const IslandMesh& ref_mesh, PackIsland& copy) {
    // Different counts rule out a match, so these cheap comparisons come before building a
    // topology and running the floods.
    if (copy.vertex_uvs.size() != reference.vertex_uvs.size() ||
        copy.face_sizes.size() != reference.face_sizes.size() ||
        copy.corner_halfedges.size() != reference.corner_halfedges.size()) {
        return false;
    }
    auto copy_mesh = extract_island_topology(copy);
    if (!copy_mesh) return false;
    const editmesh::Topology& r = ref_mesh.topology();
    const editmesh::Topology& c = copy_mesh->topology();
    const auto r_edges = boundary_edges(r);
    const auto c_edges = boundary_edges(c);
    // Tries each boundary edge of the reference against each boundary edge of the copy and takes
    // the first pair that yields a map. A symmetric island can match in several ways, and the edge
    // order decides which one is used. An island without boundary edges gives no starting point
    // and is answered with false.
    for (const editmesh::EdgeId er : r_edges) {
        const auto walk_r = collect_connected_halfedges(r.hcon, face_side(r, er), false);
        for (const editmesh::EdgeId ec : c_edges) {
            const editmesh::HalfEdgeId hc = face_side(c, ec);
            std::optional<std::vector<std::uint32_t>> map;
            auto walk_c = collect_connected_halfedges(c.hcon, hc, false);
            if (islands_topology_match(r, c, walk_r, walk_c, false)) {
                map = map_vertices(r, c, walk_r, walk_c, false);
            } else {
                // The mirrored flood is tried only when the plain one does not match, so a copy
                // that fits both ways from the same edge pair keeps the unmirrored mapping.
                walk_c = collect_connected_halfedges(c.hcon, hc, true);
                if (islands_topology_match(r, c, walk_r, walk_c, true)) map = map_vertices(r, c, walk_r, walk_c, true);
            }
            if (!map) continue;
            for (std::uint32_t v = 0; v < map->size(); ++v) {
                // The map leads from reference vertex to copy vertex, so the copy takes over the
                // reference's positions unchanged and ends up lying exactly on top of it.
                if ((*map)[v] < copy.vertex_uvs.size()) copy.vertex_uvs[(*map)[v]] = reference.vertex_uvs[v];
            }
            return true;
        }
    }
    return false;
}

// Opens a scene step for the packing area of `t`, applies `change` to it
// and pushes the step when the rectangle changed.
template <class Change>
bool change_packing_area(UvActionContext& ctx, std::uint64_t t, const std::string& name, Change&& change) {
    if (t >= ctx.model.texture_sets.size()) return false;
    // A working copy: the document keeps the old rectangle until the undo snapshot has been
    // stored.
    document::Rect rect = ctx.model.texture_sets[t].pack_rect;
    change(rect);
    // Resetting an area that is already the unit square, for example, ends here without an undo
    // step.
    if (rect == ctx.model.texture_sets[t].pack_rect) return false;
    // Has to come before the new rectangle is assigned, since the recorder reads the model as it
    // is now. If it fails, the area stays unchanged.
    auto recorder = document::SceneRecorder::store_or_discard(ctx.entry(name), ctx.model);
    if (!recorder) {
        ctx.notifications.add_failure(document::undo_not_recorded_text(name, ctx.translate));
        return false;
    }
    ctx.model.texture_sets[t].pack_rect = rect;
    ctx.history.push(std::move(recorder));
    return true;
}

// Edits a clone of the object's mesh and swaps it in only after the original has been stored for
// undo. `change` must answer whether it altered anything; on false, or when the snapshot fails,
// the clone is thrown away and the document is untouched.
template <class Change>
bool change_object_mesh(UvActionContext& ctx, std::uint64_t object_index, const char* name, Change&& change) {
    if (object_index >= ctx.model.objects.size()) return false;
    document::Object& object = ctx.model.objects[object_index];
    editmesh::Mesh probe = object.editmesh.source_mesh.clone();
    if (!change(probe)) return false;
    auto recorder = std::make_unique<EditMeshRecorder>(ctx.entry(name));
    if (!recorder->store_edit_mesh(ctx.model.objects, object_index)) {
        ctx.notifications.add_failure(document::undo_not_recorded_text(name, ctx.translate));
        return false;
    }
    object.editmesh.source_mesh = std::move(probe);
    internal::mark_uvs_changed(object, true);
    ctx.history.push(std::move(recorder));
    return true;
}

}  // namespace

// Sets every UV of the object to the origin, whatever is selected. When all of them are there
// already, no step is made.
bool clear_uv_mapping(UvActionContext& ctx, std::uint64_t object_index) {
    return change_object_mesh(ctx, object_index, "Clear UV Mapping", [](editmesh::Mesh& mesh) {
        bool changed = false;
        for (Vec2& uv : mesh.hdata.uvs) {
            // Compared before the overwrite on the next line; afterwards the old value would be
            // gone.
            changed = changed || uv != Vec2{0.0f, 0.0f};
            uv = {0.0f, 0.0f};
        }
        return changed;
    });
}

bool clear_uv_seams(UvActionContext& ctx, std::uint64_t object_index) {
    return change_object_mesh(ctx, object_index, "Clear UV Seams", [](editmesh::Mesh& mesh) {
        bool changed = false;
        for (std::uint8_t& flags : mesh.edata.flags) {
            changed = changed || (flags & editmesh::kEdgeSeam) != 0;
            // Clears the seam bit alone; the other flags of the edge are kept.
            flags &= static_cast<std::uint8_t>(~editmesh::kEdgeSeam);
        }
        return changed;
    });
}

// Each selected island is turned separately about its own centre, so islands keep their places
// relative to each other.
bool align_uv_islands(UvActionContext& ctx, std::span<const std::uint64_t> editing, bool horizontal) {
    auto recorder = store_editing(ctx, "Align UV Islands", editing);
    if (!recorder) return false;
    std::uint64_t failures = 0;
    const bool changed =
        reshape_selected(ctx, editing, true, failures,
                         [&](std::vector<PackIsland>& islands, const std::vector<std::uint32_t>& selected,
                             std::uint64_t& failed, editmesh::Mesh& mesh) {
                             for (const std::uint32_t id : selected) {
                                 if (id >= islands.size()) {
                                     ++failed;
                                     continue;
                                 }
                                 align_island(islands[id], horizontal);
                                 internal::write_island_uvs(mesh, islands[id]);
                             }
                         });
    // Reporting and recording are independent: if one of four islands fails, the user is told of 1
    // and the other three still go into the undo step. If none could be changed, the message
    // appears and no step is made.
    if (failures > 0) {
        constexpr base::TranslatableText kNotAligned{
            "uv.islands.not_aligned", "%{count} selected UV island(s) could not be aligned due to invalid topology"};
        tell_failures(ctx, kNotAligned, failures);
    }
    if (!changed) return false;
    ctx.history.push(std::move(recorder));
    return true;
}

// Lays out each selected island as a grid when one can be detected in it; the remaining islands
// keep their UVs.
bool make_grid(UvActionContext& ctx, std::span<const std::uint64_t> editing) {
    auto recorder = store_editing(ctx, "Make Grid", editing);
    if (!recorder) return false;
    std::uint64_t failures = 0;
    const bool changed =
        reshape_selected(ctx, editing, false, failures,
                         [](std::vector<PackIsland>& islands, const std::vector<std::uint32_t>& selected,
                            std::uint64_t& failed, editmesh::Mesh& mesh) {
                             for (const std::uint32_t id : selected) {
                                 if (id >= islands.size()) continue;
                                 const auto grid = detect_island_grid(islands[id]);
                                 // A failure in either detection or layout skips the write below,
                                 // so the mesh keeps its old UVs even if the layout had already
                                 // altered the island's working copy.
                                 if (!grid || !layout_island_grid(*grid, islands[id])) {
                                     ++failed;
                                     continue;
                                 }
                                 internal::write_island_uvs(mesh, islands[id]);
                             }
                         });
    if (failures > 0) {
        constexpr base::TranslatableText kNotReshaped{
            "uv.islands.not_reshaped",
            "%{count} selected UV island(s) could not be reshaped (invalid grid topology or degenerate geometry)"};
        tell_failures(ctx, kNotReshaped, failures);
    }
    if (!changed) return false;
    ctx.history.push(std::move(recorder));
    return true;
}

// Stacks islands within each object separately: the first selected id of an object is the
// reference, and the others take its layout. With ids 2, 5 and 7 selected, 5 and 7 are laid onto
// 2, which does not move. Islands are not matched across objects.
bool overlap_uv_islands(UvActionContext& ctx, std::span<const std::uint64_t> editing) {
    auto recorder = store_editing(ctx, "Overlap UV Islands", editing);
    if (!recorder) return false;
    std::uint64_t failures = 0;
    const bool changed =
        reshape_selected(ctx, editing, false, failures,
                         [](std::vector<PackIsland>& islands, const std::vector<std::uint32_t>& selected,
                            std::uint64_t& failed, editmesh::Mesh& mesh) {
                             // A single selected island has nothing to be laid onto; this is not
                             // counted as a failure.
                             if (selected.size() < 2 || selected[0] >= islands.size()) return;
                             const PackIsland reference = islands[selected[0]];
                             const auto ref_mesh = extract_island_topology(reference);
                             for (std::size_t k = 1; k < selected.size(); ++k) {
                                 const std::uint32_t id = selected[k];
                                 // The test of ref_mesh must stand before the call that
                                 // dereferences it. When the reference yields no topology, all the
                                 // other selected islands count as failed: 2 for a selection of
                                 // three.
                                 if (id >= islands.size() || !ref_mesh ||
                                     !overlap_onto(reference, *ref_mesh, islands[id])) {
                                     ++failed;
                                     continue;
                                 }
                                 internal::write_island_uvs(mesh, islands[id]);
                             }
                         });
    if (failures > 0) {
        constexpr base::TranslatableText kNotOverlapped{
            "uv.islands.not_overlapped",
            "%{count} selected UV island(s) could not be overlapped onto the reference island (topology did not match)"};
        tell_failures(ctx, kNotOverlapped, failures);
    }
    if (!changed) return false;
    ctx.history.push(std::move(recorder));
    return true;
}

bool reset_packing_area(UvActionContext& ctx, std::uint64_t t) {
    return change_packing_area(ctx, t, "Reset Packing Area", [](document::Rect& r) {
        r.position = {0.0f, 0.0f};
        r.size = {1.0f, 1.0f};
    });
}

bool move_packing_area_to_next_udim(UvActionContext& ctx, std::uint64_t t) {
    return change_packing_area(ctx, t, "Move Packing Area to Next UDIM", [](document::Rect& r) {
        const std::int32_t u = base::saturating_cast<std::int32_t>(r.position.x);
        const std::int32_t v = base::saturating_cast<std::int32_t>(r.position.y);
        // Ten tiles form a row, with columns 0 to 9. From (8, 0) the area moves to (9, 0), and
        // from (9, 0) it wraps to (0, 1). The position is rebuilt from whole numbers, so an offset
        // inside the tile is lost; the size is kept.
        if (u > 8) {
            r.position = {0.0f, static_cast<float>(v) + 1.0f};
        } else {
            r.position = {static_cast<float>(u) + 1.0f, static_cast<float>(v)};
        }
    });
}

// Direction 0 halves the width and any other value the height. The position stays, so the area
// shrinks towards its origin corner; repeated use takes a side of 1 to 0.5 and then 0.25, with one
// undo step each time.
bool half_packing_area(UvActionContext& ctx, std::uint64_t t, std::uint8_t direction) {
    const char* name = direction == 0 ? "Half Packing Area Vertically" : "Half Packing Area Horizontally";
    return change_packing_area(ctx, t, name, [direction](document::Rect& r) {
        if (direction == 0) {
            r.size.x *= 0.5f;
        } else {
            r.size.y *= 0.5f;
        }
    });
}

}  // namespace tv::uv
