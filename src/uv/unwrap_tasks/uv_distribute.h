#pragma once

// UV Distribute on the document: the preview snapshot, the runs that write
// a layout into the objects' UVs as a preview, and the document actions
// that start, reshape, apply and cancel it.
//
// Life of a preview: start_uv_distribute copies the selected islands of the
// editing objects into the snapshot and lays them out in a region around
// them; every option change or tool drag runs the layout again from the
// snapshot (never from the previous preview) and writes it into the UVs
// without an undo step; apply_uv_distribute makes the one "UV Distribute" step and ends the
// preview; cancel_uv_distribute puts the original UVs back and ends it.
// The tool must call cancel_uv_distribute whenever it is left without
// applying, so a preview never stays in the document unrecorded.
//
// Every write goes only into the object that still holds the identity token
// it was copied from and whose topology fingerprint is unchanged; islands
// of other objects are skipped.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/model.h"
#include "uv/island_distribute.h"
#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::uv {

// Where a group of islands came from.
struct DistributeSource {
    std::shared_ptr<const document::ObjectToken> token;
    std::uint64_t fingerprint = 0;  // editmesh::topology_fingerprint of the mesh at the start
};

struct DistributeSnapshot {
    std::vector<DistributeGroup> objects;   // the selected islands as they were at the start
    std::vector<DistributeSource> sources;  // one per group
    std::optional<std::string> last_error;  // of the last failed layout
    std::uint64_t texture_set_index = 0;    // whose resolution and padding apply
    DistributeOptions options;
    bool last_succeeded = true;
    bool shown = false;  // the UVs hold a layout: not before the first run, nor after a failed one
};

// The tool state's Distribute slot; no snapshot while Distribute is off.
struct DistributeState {
    std::optional<DistributeSnapshot> snapshot;
};

// The layout of the snapshot's islands with its texture set's padding, or
// the reason there is none ("The active texture set is no longer
// available" and the layout messages of compute_island_distribution).
std::expected<std::vector<DistributedIsland>, std::string> compute_island_distribution(
    std::span<const document::TextureSet> texture_sets, const DistributeSnapshot& snapshot);

// Writes the groups' island UVs into their objects (see the file comment)
// and marks the objects whose UVs changed. Answers whether any UV changed.
bool apply_island_uv_updates(document::Model& model, std::span<const DistributeGroup> groups,
                             std::span<const DistributeSource> sources);
// The same for a layout result of the snapshot.
bool apply_distributed_island_uvs(document::Model& model, const DistributeSnapshot& snapshot,
                                  std::span<const DistributedIsland> result);

// Recomputes the layout and writes it as the preview. On failure the
// original UVs are written back, the message is kept in last_error and
// returned. Succeeds doing nothing without a snapshot.
std::expected<void, std::string> run_uv_distribute(document::Model& model, DistributeState& state);

// --- Tool helpers (nothing when the snapshot's texture set is gone) ---------

std::optional<Vec2> choose_distribute_grid_shape(const document::Model& model, const DistributeSnapshot& snapshot,
                                                 float width, float height);
std::optional<float> minimum_array_span(const document::Model& model, const DistributeSnapshot& snapshot,
                                        Vec2 direction);
Vec2 constrain_array_endpoint(const document::Model& model, const DistributeState& state, bool snap, Vec2 moving,
                              Vec2 fixed, Vec2 fallback_direction);

// A grid-region drag of the tool: `dragged` (origin, signed size) is grown
// where it is smaller than the islands need for its proportions, from the
// edge that moved farther since the drag began (`at_start`), becomes the
// region, and the layout runs. Nothing happens without a snapshot.
std::expected<void, std::string> drag_distribute_region(document::Model& model, DistributeState& state,
                                                        std::array<float, 4> dragged, std::array<float, 4> at_start);

// An endpoint drag of the tool: endpoint `end` (false: the start) moves so
// that the point grabbed at parameter `grab_t` of the line (measured from
// the other endpoint; 1 for the endpoint itself) lies under `pointer`,
// then is constrained (constrain_array_endpoint) and the layout runs.
std::expected<void, std::string> drag_distribute_endpoint(document::Model& model, DistributeState& state, bool end,
                                                          Vec2 pointer, float grab_t, bool snap);

// --- Document actions -----------------------------------------------------

// Starts a preview of the selected islands of the `editing` objects that
// use the active object's texture set: a grid layout inside their box
// grown by a margin. Answers whether it started (the caller then switches to the Distribute
// tool); failures are notified.
bool start_uv_distribute(UvActionContext& ctx, DistributeState& state, std::span<const std::uint64_t> editing);

// Makes the "UV Distribute" step from the preview and ends it. A layout
// error or a snapshot that cannot be stored leaves the original UVs in the
// document, notifies, and keeps the preview open. Answers whether the
// preview ended (the caller then leaves the tool).
bool apply_uv_distribute(UvActionContext& ctx, DistributeState& state);

// Writes the original UVs back and ends the preview (nothing without one).
void cancel_uv_distribute(document::Model& model, DistributeState& state);

// Option changes: set the option, grow the region or line to fit, re-run.
void set_distribute_layout(document::Model& model, DistributeState& state, std::uint8_t layout);
void set_distribute_keep_scale(document::Model& model, DistributeState& state, std::uint8_t keep_scale);
void set_distribute_keep_rotation(document::Model& model, DistributeState& state, std::uint8_t keep_rotation);

// Grows the grid region about its centre, or stretches the array line
// about its midpoint, to the size the islands need.
void fit_distribute_region(const document::Model& model, DistributeState& state);

}  // namespace tv::uv
