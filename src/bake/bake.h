#pragma once

// Texture baking: colour, tangent-space normal and occlusion maps of a
// texture set's objects, transferred from their targets into the set's UDIM
// tiles.
//
// Call flow: a document action copies each object's edit mesh and target
// pieces into BakeObjectInputs and calls bake_texture_set (main thread),
// which prepares all geometry and both spatial indices of every target and
// returns a BakeTask. The task service steps it on a worker thread (short
// steps, polling the cancel flag); when it ran to the end, finish() stores
// the tiles on the main thread, but only into the texture set it was
// started for (same id) while its resolution is still the one baked.
// Nothing in the document changes before that; a cancelled task is dropped
// and leaves the tiles as they were.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/translatable_text.h"
#include "document/task.h"
#include "document/texture_set.h"
#include "editmesh/mesh.h"
#include "target/target.h"

namespace tv::bake {

struct BakeObjectInput {
    std::vector<target::TargetGeometry> targets;  // the object's target pieces (shared copies)
    editmesh::Mesh mesh;                          // a private copy of the object's edit mesh
};

// Largest tile edge a bake accepts, and the most tile cells the UDIM grid
// of one bake may span.
inline constexpr std::int32_t kMaxBakeResolution = 8192;
inline constexpr std::int64_t kMaxUdimGridCells = 1 << 16;

enum class BakeError : std::uint8_t {
    ResolutionOutOfRange,  // the tile edge is below 1 or above kMaxBakeResolution
    TooManyTiles,          // the UVs spread over more tile cells than kMaxUdimGridCells
};

// Why the bake was refused, in the language `translate` gives (English
// without it).
std::string message(BakeError error, const base::TranslateKey& translate = nullptr);

class BakeTask;

// Prepares the bake of `texture_set` (its name, bake settings, resolution,
// padding and id are read) over `objects`, in their order: later objects
// bake over earlier ones where their UVs overlap. Builds the targets'
// indices on the TBB pool. Prints "Output UDIMS used: {}".
std::expected<std::unique_ptr<BakeTask>, BakeError> bake_texture_set(std::vector<BakeObjectInput> objects,
                                                                     const document::TextureSet& texture_set,
                                                                     std::size_t texture_set_index);

class BakeTask final : public document::Task {
public:
    struct State;
    explicit BakeTask(std::unique_ptr<State> state);
    ~BakeTask() override;

    // One step of the current domain; false when all are done or `cancel`
    // is set.
    bool step(const std::atomic<bool>& cancel) override;
    document::TaskProgress progress() const override;
    // The progress and the notices read in the language this gives (English
    // without it).
    void set_translate(base::TranslateKey translate);
    // Stores the tiles (see the file comment); otherwise leaves the model
    // alone, prints why to standard error and tells the user.
    void finish(document::Model& model, std::vector<document::TaskNotice>& notices) override;
    void finish(document::Model& model) override;

    // The tiles as baked so far, in tile order; empty after a finish that
    // stored them.
    std::span<const document::CpuUdim> udims() const;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tv::bake
