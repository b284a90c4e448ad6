#pragma once

// Unwrap Islands as a background task: one island is unwrapped per step on
// the task's worker thread, each object's islands are brought to a common
// texel density when the object is done, and the new UVs reach the document
// only in finish(), on the main thread, as one undo step "Unwrap Islands".
//
// Every item carries its object's identity token and the topology
// fingerprint of the mesh copy it unwraps. finish() writes a result only
// into the object that still holds that token and whose mesh still has that
// fingerprint; otherwise the result is dropped and the user is told. A run
// that changes nothing pushes no undo step.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/history/history.h"
#include "document/history/snapshot_store.h"
#include "document/model.h"
#include "document/task.h"
#include "document/task_service.h"
#include "editmesh/mesh.h"
#include "editmesh/uv_islands.h"
#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::uv {

// Layout-improvement iterations each island's solve gets.
inline constexpr std::uint64_t kUnwrapIterations = 4;

struct UnwrapItem {
    editmesh::Mesh mesh;                                 // a copy taken at the start; the task reads only this
    std::optional<std::vector<std::uint32_t>> islands;   // island indices to unwrap; none: all
    std::uint64_t object_index = 0;                      // where the object was at the start
    bool rectangular_grids = true;                       // lay quad-grid islands out as grids
    std::shared_ptr<const document::ObjectToken> token;  // the object's identity
    std::uint64_t fingerprint = 0;                       // topology_fingerprint(mesh)
    std::string object_name;                             // for messages about it
};

// The item of object `index` (a copy of its mesh with its token,
// fingerprint, name and grid setting); nothing for an index out of range.
std::optional<UnwrapItem> make_unwrap_item(const document::Model& model, std::uint64_t index,
                                           std::optional<std::vector<std::uint32_t>> islands);

// Hands the finished step to the undo history.
using PushStep = std::function<void(std::unique_ptr<document::Recorder>)>;

// How an object's unwrapped islands lie, each island on its own: their UV
// area, its part in mirrored triangles and its part covered twice. The
// finish tells the user of a fold and of an overlap with its share of the
// area, naming the object; the UVs are written all the same.
struct UnwrapFolds {
    double area = 0.0;
    double folded_area = 0.0;
    double overlap_area = 0.0;
};

class UnwrapIslandsTask final : public document::Task {
public:
    // Counts the islands the run will process (an item without a list counts
    // the islands its mesh has; one whose islands cannot be built counts 0).
    UnwrapIslandsTask(std::vector<UnwrapItem> items, PushStep push_step,
                      std::shared_ptr<document::SnapshotStore> store = document::SnapshotStore::process_store());
    ~UnwrapIslandsTask() override;

    bool step(const std::atomic<bool>& cancel) override;
    // "Unwrap", "Processing island {done}/{total}", done / total (0 for 0).
    document::TaskProgress progress() const override;
    void finish(document::Model& model) override;
    void finish(document::Model& model, std::vector<document::TaskNotice>& notices) override;

    // For tests: the finished objects' islands, in item order.
    // Islands the solver refused are not among `islands`: they keep their UVs.
    struct Result {
        std::vector<editmesh::PackIsland> islands;
        std::size_t item = 0;
        std::size_t unusable_positions = 0;  // refused for positions that are not finite or too large
        std::size_t closed_pieces = 0;       // closed without seams: the user is told to mark some
        UnwrapFolds folds;
    };
    const std::vector<Result>& results() const;
    // Translates the texts the finish shows (English without it).
    void set_translate(TranslateKey translate);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The document actions that start the task. Each builds one item per object
// taking part and runs the task on `service`; with no item, nothing starts.
// `ctx.history` receives the step when the task finishes and must outlive
// the task's collection (the application state owns both).
//
// All islands of one object.
bool start_unwrap_object_islands(UvActionContext& ctx, document::TaskService& service, std::uint64_t object_index);
// The selected islands of the objects edited together (`editing`, in
// order); objects without a selected island take no part.
bool start_unwrap_selected_islands(UvActionContext& ctx, document::TaskService& service,
                                   std::span<const std::uint64_t> editing);
// All islands of every object, or of the active object only (nothing
// without one).
bool start_unwrap_all_islands(UvActionContext& ctx, document::TaskService& service, bool active_only);
// The island that holds `face` of one object, or all of its islands when no
// face is given (nothing for a face out of range).
bool start_unwrap_island_of_face(UvActionContext& ctx, document::TaskService& service, std::uint64_t object_index,
                                 std::optional<editmesh::FaceId> face);

}  // namespace tv::uv
