// UV Distribute on the document: snapshot, preview runs, tool drags and the
// document actions. The layouts themselves are uv/island_distribute.h.

#include "uv/unwrap_tasks/uv_distribute.h"

#include <algorithm>
#include <cmath>

#include "document/history/recorders.h"
#include "editmesh/topology_fingerprint.h"
#include "uv/unwrap_tasks/internal/island_write_back.h"
#include "uv/unwrap_tasks/uv_island_actions.h"

namespace tv::uv {

namespace {

// Slack for comparing sizes in this file, so that rounding alone does not make a region or a line
// count as too small. It is also the limit below which a fraction or a squared length is not
// divided by.
constexpr float kEps = kDistributeEpsilon;
// The size asked for when no minimum can be worked out, for instance because the texture set is
// gone.
constexpr float kMin = kDistributeMinimumSize;

// Why Distribute does not start.
constexpr base::TranslatableText kNeedsTextureSet{
    "uv.distribute.needs_texture_set", "Assign the active object to a texture set before using Distribute."};
constexpr base::TranslatableText kTextureSetGone{"uv.distribute.texture_set_gone",
                                                 "The active texture set is no longer available."};
constexpr base::TranslatableText kExtractFailed{"uv.distribute.extract_failed",
                                                "Failed to extract the selected UV islands"};
constexpr base::TranslatableText kReadFailed{"uv.distribute.read_failed", "Failed to read the selected UV islands"};
constexpr base::TranslatableText kNoSelection{"uv.distribute.no_selection",
                                              "Select at least one UV island before using Distribute."};

// Only reports; the caller still has to return its own failure.
void refuse(UvActionContext& ctx, base::TranslatableText text) {
    ctx.notifications.add_failure(base::translated_or_english(ctx.translate, text));
}

// Per group: the object to write into, or nothing when it is gone or its
// topology changed since the snapshot was taken.
std::vector<std::optional<std::uint64_t>> resolve_targets(const document::Model& model,
                                                          std::span<const DistributeSource> sources) {
    // Each source gets exactly one entry, in order. start_uv_distribute() adds groups and sources
    // in pairs, so entry g here also belongs to group g, and a missing object must leave an empty
    // entry instead of being dropped.
    std::vector<std::optional<std::uint64_t>> out;
    out.reserve(sources.size());
    for (const DistributeSource& source : sources) {
        std::optional<std::uint64_t> index = internal::find_object(model, source.token);
        // The stored islands refer to vertices and corners of the topology they were taken from.
        // After an edit those references could hit other elements, so the object is treated as if
        // it were gone.
        if (index && editmesh::topology_fingerprint(model.objects[*index].editmesh.source_mesh) != source.fingerprint) {
            index.reset();
        }
        out.push_back(index);
    }
    return out;
}

// Used to put the original UVs back: the snapshot's groups are not altered by a layout, so writing
// them undoes whatever preview the document shows.
bool write_groups(document::Model& model, std::span<const DistributeGroup> groups,
                  std::span<const std::optional<std::uint64_t>> targets) {
    bool changed = false;
    for (std::size_t g = 0; g < groups.size() && g < targets.size(); ++g) {
        if (!targets[g]) continue;
        document::Object& object = model.objects[*targets[g]];
        bool object_changed = false;
        for (const auto& [island, id] : groups[g].islands) {
            // The write comes first in the || so that it runs for each island, even after an
            // earlier one has already reported a change.
            object_changed = internal::write_island_uvs(object.editmesh.source_mesh, island) || object_changed;
        }
        if (object_changed) internal::mark_uvs_changed(object, false);
        changed = changed || object_changed;
    }
    return changed;
}

// The result is one flat list over all objects, so it is searched once per group for the islands
// that belong there.
bool write_result(document::Model& model, const DistributeSnapshot& snapshot, std::span<const DistributedIsland> result,
                  std::span<const std::optional<std::uint64_t>> targets) {
    bool changed = false;
    for (std::size_t g = 0; g < snapshot.objects.size() && g < targets.size(); ++g) {
        if (!targets[g]) continue;
        document::Object& object = model.objects[*targets[g]];
        bool object_changed = false;
        for (const DistributedIsland& placed : result) {
            // The match uses the index from the time of the snapshot, while the write goes to the
            // resolved target. If an object was number 4 then and is number 3 now, its islands
            // still carry 4 and are written to object 3.
            if (placed.object_index != snapshot.objects[g].object_index) continue;
            object_changed = internal::write_island_uvs(object.editmesh.source_mesh, placed.island) || object_changed;
        }
        if (object_changed) internal::mark_uvs_changed(object, false);
        changed = changed || object_changed;
    }
    return changed;
}

// The snapshot remembers the set by index only, so the range is tested on each use; nullptr means
// the index no longer exists.
const document::TextureSet* texture_set_of(const document::Model& model, const DistributeSnapshot& snapshot) {
    return snapshot.texture_set_index < model.texture_sets.size() ? &model.texture_sets[snapshot.texture_set_index]
                                                                  : nullptr;
}

// Padding and resolution are read from the document on each call, not from the snapshot, so a
// change to the set counts from the next layout on.
Vec2 pad_of(const document::TextureSet& set) { return distribute_pad(set.padding, set.resolution); }

// The starting region around the islands: their box with a margin of twice
// the padding plus a tenth of the box (at least 0.05) on every side.
std::array<float, 4> starting_region(std::span<const DistributeGroup> groups, Vec2 pad,
                                     const document::TextureSet& set) {
    // Infinite start values let the first point set both corners. With no points at all the size
    // below comes out as minus infinity, which the test further down catches.
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (const DistributeGroup& group : groups) {
        for (const auto& [island, id] : group.islands) {
            for (const Vec2 p : island.vertex_uvs) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            }
        }
    }
    const Vec2 size = hi - lo;
    // A box 0.4 wide with a pad of 0.01 gets a margin of 0.02 + 0.04 = 0.06 per side and a region
    // 0.52 wide. The lower limit of 0.05 gives even a box of zero width some room: 0.025 per side
    // with the same pad.
    const Vec2 margin{2.0f * pad.x + 0.1f * std::max(size.x, 0.05f), 2.0f * pad.y + 0.1f * std::max(size.y, 0.05f)};
    std::array<float, 4> region{lo.x - margin.x, lo.y - margin.y, size.x + 2.0f * margin.x, size.y + 2.0f * margin.y};
    // The negated comparison rejects NaN as well as empty sizes; the texture set's own pack
    // rectangle then serves as the region.
    if (!(region[2] > 0.0f) || !(region[3] > 0.0f)) {
        region = normalised_region(
            {set.pack_rect.position.x, set.pack_rect.position.y, set.pack_rect.size.x, set.pack_rect.size.y});
    }
    return region;
}

}  // namespace

std::expected<std::vector<DistributedIsland>, std::string> compute_island_distribution(
    std::span<const document::TextureSet> texture_sets, const DistributeSnapshot& snapshot) {
    if (snapshot.texture_set_index >= texture_sets.size()) {
        // The error travels as the English text. apply_uv_distribute() passes it through
        // distribute_error_text() before the user sees it, and the preview keeps it in last_error
        // as it is.
        return std::unexpected(std::string(kDistributeTextureSetGone.english));
    }
    return compute_island_distribution(snapshot.objects, pad_of(texture_sets[snapshot.texture_set_index]),
                                       snapshot.options);
}

bool apply_island_uv_updates(document::Model& model, std::span<const DistributeGroup> groups,
                             std::span<const DistributeSource> sources) {
    // Targets are looked up at the moment of writing, so objects that were moved, removed or
    // edited since the snapshot are handled here without any work by the caller.
    return write_groups(model, groups, resolve_targets(model, sources));
}

bool apply_distributed_island_uvs(document::Model& model, const DistributeSnapshot& snapshot,
                                  std::span<const DistributedIsland> result) {
    return write_result(model, snapshot, result, resolve_targets(model, snapshot.sources));
}

// Recomputes the preview from the snapshot and shows it in the document. Without an open snapshot
// it does nothing and reports success, so callers need not test for one.
std::expected<void, std::string> run_uv_distribute(document::Model& model, DistributeState& state) {
    if (!state.snapshot) return {};
    DistributeSnapshot& snapshot = *state.snapshot;
    // The layout is computed from the islands in the snapshot, not from the document, so repeated
    // runs do not build on each other's output.
    auto layout = compute_island_distribution(model.texture_sets, snapshot);
    // Resolved once and used for both writes, so the restore and the new layout reach the same
    // objects.
    const auto targets = resolve_targets(model, snapshot.sources);
    // Every run starts from the original UVs, and a failed one ends there:
    // a stale preview must never stay in the document.
    write_groups(model, snapshot.objects, targets);
    if (!layout) {
        // The snapshot stays open after a failure, so the next change of an option or a drag can
        // try again from the same originals.
        snapshot.last_error = layout.error();
        snapshot.last_succeeded = false;
        snapshot.shown = false;
        return std::unexpected(layout.error());
    }
    write_result(model, snapshot, *layout, targets);
    snapshot.last_error.reset();
    snapshot.last_succeeded = true;
    snapshot.shown = true;
    return {};
}

std::optional<Vec2> choose_distribute_grid_shape(const document::Model& model, const DistributeSnapshot& snapshot,
                                                 float width, float height) {
    const document::TextureSet* set = texture_set_of(model, snapshot);
    // An empty answer means that no minimum is known, which is different from a minimum of zero;
    // the callers in this file each choose their own fallback.
    if (set == nullptr) return std::nullopt;
    return choose_distribute_grid_shape(snapshot.objects, pad_of(*set), snapshot.options, width, height);
}

std::optional<float> minimum_array_span(const document::Model& model, const DistributeSnapshot& snapshot,
                                        Vec2 direction) {
    const document::TextureSet* set = texture_set_of(model, snapshot);
    if (set == nullptr) return std::nullopt;
    return minimum_array_span(snapshot.objects, pad_of(*set), snapshot.options, direction);
}

Vec2 constrain_array_endpoint(const document::Model& model, const DistributeState& state, bool snap, Vec2 moving,
                              Vec2 fixed, Vec2 fallback_direction) {
    const DistributeSnapshot* snapshot = state.snapshot ? &*state.snapshot : nullptr;
    const document::TextureSet* set = snapshot != nullptr ? texture_set_of(model, *snapshot) : nullptr;
    // Without a snapshot or its texture set there are no islands to derive a minimum from, but the
    // endpoint still goes through the same constraint with an empty input.
    if (set == nullptr) return constrain_array_endpoint(nullptr, {}, {}, snap, moving, fixed, fallback_direction);
    return constrain_array_endpoint(&snapshot->objects, pad_of(*set), snapshot->options, snap, moving, fixed,
                                    fallback_direction);
}

std::expected<void, std::string> drag_distribute_region(document::Model& model, DistributeState& state,
                                                        std::array<float, 4> dragged, std::array<float, 4> at_start) {
    if (!state.snapshot) return {};
    // Both rectangles are normalised first, so that the low edge and the size mean the same in
    // each and the edges can be compared even when the drag has turned the region inside out.
    const std::array<float, 4> r = normalised_region(dragged);
    const std::array<float, 4> s = normalised_region(at_start);
    const std::optional<Vec2> need = choose_distribute_grid_shape(model, *state.snapshot, r[2], r[3]);
    std::array<float, 4> region = r;
    if (need) {
        const float needed[2] = {need->x, need->y};
        for (int axis = 0; axis < 2; ++axis) {
            const float size = r[2 + axis];
            if (size >= needed[axis]) continue;
            // The edge that moved further since the start of the drag is taken as the one being
            // dragged. If the low edge of a region from 0 to 1 is pulled to 0.9 and 0.3 is needed,
            // the low edge moved by 0.9 and the high edge by 0; the region becomes 0.7 to 1.0.
            const float low_moved = std::abs(r[axis] - s[axis]);
            const float high_moved = std::abs((r[axis] + size) - (s[axis] + s[2 + axis]));
            // The edge under the pointer moves out; the other stays put.
            if (low_moved > high_moved) region[axis] = r[axis] + size - needed[axis];
            region[2 + axis] = needed[axis];
        }
    }
    state.snapshot->options.region = region;
    return run_uv_distribute(model, state);
}

std::expected<void, std::string> drag_distribute_endpoint(document::Model& model, DistributeState& state, bool end,
                                                          Vec2 pointer, float grab_t, bool snap) {
    if (!state.snapshot) return {};
    std::array<float, 4>& line = state.snapshot->options.array_line;
    // Copied out before anything is written, because `line` refers straight into the snapshot's
    // options and both old endpoints are needed below.
    const Vec2 start{line[0], line[1]}, finish{line[2], line[3]};
    const Vec2 fixed = end ? start : finish;
    const Vec2 previous = end ? finish : start;
    // grab_t is the fraction of the way from the fixed end at which the line was grabbed, so
    // dividing by it extends the pointer to the endpoint. With the fixed end at 0, a grab at 0.5
    // and the pointer at 0.3, the endpoint lands at 0.6. Close to 0 the division would explode,
    // and the pointer itself is used.
    const Vec2 moving = grab_t > kEps ? fixed + (pointer - fixed) * (1.0f / grab_t) : pointer;
    // The line's direction from before the drag is passed as the fallback direction.
    const Vec2 placed = constrain_array_endpoint(model, state, snap, moving, fixed, previous - fixed);
    if (end) {
        line[2] = placed.x;
        line[3] = placed.y;
    } else {
        line[0] = placed.x;
        line[1] = placed.y;
    }
    return run_uv_distribute(model, state);
}

// Refusals over the active object or its texture set come before the old preview is closed, so
// they leave that preview open. Later refusals find it already cancelled, with the originals back
// in the document.
bool start_uv_distribute(UvActionContext& ctx, DistributeState& state, std::span<const std::uint64_t> editing) {
    document::Model& model = ctx.model;
    const document::Object* active_object = document::active_object(model);
    if (!active_object) return false;
    const document::Object& active = *active_object;
    if (!active.texture_set_index) {
        refuse(ctx, kNeedsTextureSet);
        return false;
    }
    const std::uint64_t t = *active.texture_set_index;
    if (t >= model.texture_sets.size()) {
        refuse(ctx, kTextureSetGone);
        return false;
    }
    // A preview still open holds UVs that are not the originals: put those
    // back before copying the islands again.
    cancel_uv_distribute(model, state);

    DistributeSnapshot snapshot;
    snapshot.texture_set_index = t;
    for (const std::uint64_t index : editing) {
        // Distribute works within one texture set, so edited objects assigned to another set, or
        // to none, are passed over without a message.
        if (index >= model.objects.size() || model.objects[index].texture_set_index != t) continue;
        const document::Object& object = model.objects[index];
        const editmesh::Mesh& mesh = object.editmesh.source_mesh;
        const std::vector<std::uint32_t> selected = internal::selected_island_ids(mesh);
        if (selected.empty()) continue;
        auto islands = editmesh::UvIslands::build(mesh, nullptr);
        if (!islands) {
            refuse(ctx, kExtractFailed);
            return false;
        }
        DistributeGroup group{index, {}};
        for (const std::uint32_t id : selected) {
            // The selection and the island build are two separate calls, so an id is checked
            // against the build before it is used as an index. Nothing has been stored in `state`
            // yet, and leaving here simply drops the half-filled snapshot.
            if (id >= islands->size()) {
                refuse(ctx, kReadFailed);
                return false;
            }
            group.islands.emplace_back(std::move((*islands)[id]), id);
        }
        // The group and its source must be added together, since the functions above pair them by
        // position.
        snapshot.objects.push_back(std::move(group));
        snapshot.sources.push_back({object.token, editmesh::topology_fingerprint(mesh)});
    }
    if (snapshot.objects.empty()) {
        refuse(ctx, kNoSelection);
        return false;
    }
    const document::TextureSet& set = model.texture_sets[t];
    const std::array<float, 4> region = starting_region(snapshot.objects, pad_of(set), set);
    // The array line starts out horizontal, through the middle of the region: a region at (0.1,
    // 0.2) of size 0.6 by 0.4 gives a line from (0.1, 0.4) to (0.7, 0.4).
    const float centre_v = region[1] + region[3] * 0.5f;
    snapshot.options = {.region = region,
                        .array_line = {region[0], centre_v, region[0] + region[2], centre_v},
                        .array_mode = false,
                        .keep_scale = false,
                        .keep_rotation = false};
    // The first layout fills the starting region at once, so that the
    // preview shows from the start; a failure keeps the originals.
    state.snapshot = std::move(snapshot);
    (void)run_uv_distribute(model, state);
    // Distribute counts as started even if the first layout failed; the reason is then in the
    // snapshot's last_error.
    return true;
}

bool apply_uv_distribute(UvActionContext& ctx, DistributeState& state) {
    if (!state.snapshot) return false;
    DistributeSnapshot& snapshot = *state.snapshot;
    document::Model& model = ctx.model;
    // Computed anew instead of taking over the preview, so the result follows the texture set as
    // it is now.
    auto layout = compute_island_distribution(model.texture_sets, snapshot);
    const auto targets = resolve_targets(model, snapshot.sources);
    // The undo snapshot below must hold the UVs from before Distribute.
    write_groups(model, snapshot.objects, targets);
    if (!layout) {
        snapshot.last_succeeded = false;
        snapshot.last_error = layout.error();
        refuse(ctx, distribute_error_text(layout.error()));
        return false;
    }
    auto recorder = std::make_unique<document::EditMeshRecorder>(ctx.entry("UV Distribute"));
    // Each object is recorded before the first result is written. If one cannot be recorded, the
    // function leaves with the original UVs in the document and the snapshot still open.
    for (const auto& target : targets) {
        if (target && !recorder->store_edit_mesh(model.objects, *target)) {
            ctx.notifications.add_failure(document::undo_not_recorded_text("UV Distribute", ctx.translate));
            return false;
        }
    }
    const bool changed = write_result(model, snapshot, *layout, targets);
    // `snapshot` is a reference into this optional, so the reset has to wait until the last use of
    // it.
    state.snapshot.reset();
    // A layout that changes no UV leaves no undo step, yet the session is closed and reported as
    // applied all the same.
    if (changed) ctx.history.push(std::move(recorder));
    return true;
}

void cancel_uv_distribute(document::Model& model, DistributeState& state) {
    if (!state.snapshot) return;
    // Restores before the reset, since the originals live only in the snapshot. Objects that are
    // gone or were edited in the meantime are left alone.
    apply_island_uv_updates(model, state.snapshot->objects, state.snapshot->sources);
    state.snapshot.reset();
}

void set_distribute_layout(document::Model& model, DistributeState& state, std::uint8_t layout) {
    // Only the lowest bit counts: 0 and 2 select the region layout, 1 and 3 the array along the
    // line.
    if (state.snapshot) state.snapshot->options.array_mode = (layout & 1u) != 0;
    // The space needed depends on the options, so after a change the region or line is widened
    // first and the layout run second; the other way round, the run could still fail for lack of
    // room.
    fit_distribute_region(model, state);
    (void)run_uv_distribute(model, state);
}

void set_distribute_keep_scale(document::Model& model, DistributeState& state, std::uint8_t keep_scale) {
    if (state.snapshot) state.snapshot->options.keep_scale = keep_scale != 0;
    fit_distribute_region(model, state);
    (void)run_uv_distribute(model, state);
}

void set_distribute_keep_rotation(document::Model& model, DistributeState& state, std::uint8_t keep_rotation) {
    if (state.snapshot) state.snapshot->options.keep_rotation = keep_rotation != 0;
    fit_distribute_region(model, state);
    (void)run_uv_distribute(model, state);
}

// Only ever enlarges: a region or line that already has enough room keeps its exact values. Which
// of the two is fitted depends on the current mode, and the other is not touched.
void fit_distribute_region(const document::Model& model, DistributeState& state) {
    if (!state.snapshot) return;
    DistributeOptions& o = state.snapshot->options;
    if (o.array_mode) {
        const Vec2 start{o.array_line[0], o.array_line[1]}, end{o.array_line[2], o.array_line[3]};
        const Vec2 v = end - start;
        const float length = std::sqrt(v.x * v.x + v.y * v.y);
        const float need = minimum_array_span(model, *state.snapshot, v).value_or(kMin);
        if (length + kEps >= need) return;
        // The line grows evenly from its midpoint. One from 0.4 to 0.6 that needs 0.5 becomes 0.25
        // to 0.75 at the same height.
        const Vec2 mid = (start + end) * 0.5f;
        // A line of almost no length has no usable direction and would divide by nearly zero, so
        // it is laid out horizontally.
        const Vec2 u = v.x * v.x + v.y * v.y > kEps ? v * (1.0f / length) : Vec2{1.0f, 0.0f};
        const Vec2 a = mid - u * (need * 0.5f), b = mid + u * (need * 0.5f);
        o.array_line = {a.x, a.y, b.x, b.y};
        return;
    }
    const std::array<float, 4> r = normalised_region(o.region);
    const Vec2 need = choose_distribute_grid_shape(model, *state.snapshot, r[2], r[3]).value_or(Vec2{kMin, kMin});
    // Both sides have to be large enough for the region to stay; one short side is sufficient to
    // rebuild it.
    if (r[2] + kEps >= need.x && r[3] + kEps >= need.y) return;
    const Vec2 size{std::max(need.x, r[2]), std::max(need.y, r[3])};
    // The centre is kept and each side takes the larger of its present and its needed size. A
    // region at the origin of 0.2 by 0.4 that needs 0.5 by 0.3 becomes 0.5 by 0.4, starting at
    // (-0.15, 0).
    o.region = {r[0] + r[2] * 0.5f - size.x * 0.5f, r[1] + r[3] * 0.5f - size.y * 0.5f, size.x, size.y};
}

}  // namespace tv::uv
