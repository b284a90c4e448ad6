#pragma once

// What a preview build (symmetry, then subdivision) decided from the
// topology, kept so that a build after vertex moves alone only has to place
// the vertices again.
//
// A cache is made from the traces of a full build and checks itself
// against that build's result: when replaying the recorded steps does not
// give the same position bits, no cache is made. A replay refuses (and the
// caller rebuilds in full) when the moved vertices would change which
// border edges weld or which edges lie on a symmetry plane, since either
// changes the topology or the seams of the preview.
//
// Replayed positions are bit-identical to a full build: every new vertex is
// summed over the same sources with the same weights in the same order.
// Levels run on the TBB pool for large meshes, one vertex per task slot.
//
// A drag moves a few vertices at a time, so a replay only sums again the
// new vertices whose sources changed: the cache keeps each level's last
// result and, per level, which new vertices read each old one. A vertex
// whose sources kept their bits would be summed to the same bits, so the
// result equals a full replay. The mirror in front of the levels works the
// same way (editmesh/internal/mirror_replay.h): only the cage vertices
// whose bits changed since the last replay are mirrored again.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "editmesh/mesh.h"
#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"

namespace tv::editmesh {

// The settings a preview build depends on besides the mesh.
struct PreviewBuildSettings {
    Symmetry symmetry;
    bool subdivide = false;
    RtEditmeshSubdivScheme scheme = RtEditmeshSubdivScheme::CatmullClark;
    std::uint32_t levels = 0;

    friend bool operator==(const PreviewBuildSettings&, const PreviewBuildSettings&) = default;
};

namespace internal {
class MirrorReplay;  // editmesh/internal/mirror_replay.h
}

class SubdivisionCache {
public:
    SubdivisionCache();
    ~SubdivisionCache();

    // Builds `preview` from a clone of `source` as Mesh::apply_symmetry
    // (welding when subdividing) followed by Mesh::subdivide would, and
    // returns the subdivision's outcome. When `cache` is not null it
    // receives a cache of this build, or null when none could be made (a
    // failed subdivision, a weld that depended on edge lengths, a replay
    // that disagrees).
    static std::expected<void, MeshError> build_preview(const Mesh& source, const PreviewBuildSettings& settings,
                                                        Mesh& preview, std::unique_ptr<SubdivisionCache>* cache);

    // Whether `source` and `settings` differ from the cached build's in
    // nothing but vertex positions and corner normals: the same settings and
    // the same mesh revision (editmesh/mesh.h). Constant time.
    bool matches(const Mesh& source, const PreviewBuildSettings& settings) const;

    // The preview positions for the cage positions `positions` (one per
    // cached source vertex), written to `out`; false when the weld or the
    // plane seams would come out differently (then `out` is unspecified).
    // `out`'s storage is reused when it is large enough.
    bool reevaluate_positions(std::span<const Vec3> positions, std::vector<Vec3>& out);
    // The same, for an `out` that only this cache writes: when it still
    // holds what the previous call of this function wrote there (the same
    // storage, untouched since), only the preview vertices that change are
    // written; otherwise all of them. The caller promises that nothing else
    // wrote to `out` between two calls; reevaluate_positions ends the
    // promise.
    bool reevaluate_positions_in_place(std::span<const Vec3> positions, std::vector<Vec3>& out);

    // The preview vertices that the last call of
    // reevaluate_positions_in_place wrote, when it wrote a list of them
    // (each once, unsorted); none when it wrote them all or the last call
    // was another. Every vertex whose bits changed is listed. Valid until
    // the next call.
    std::optional<std::span<const std::uint32_t>> written_in_place() const;

    std::uint32_t preview_vertex_count() const { return preview_vertices_; }

    // The mirrored (and welded) positions that the last replay subdivided:
    // the base of the preview it gave. Empty when the last replay did not
    // finish.
    std::span<const Vec3> base_positions() const {
        return has_replay_ ? std::span<const Vec3>(mirrored_) : std::span<const Vec3>();
    }

private:
    // Sums the levels again for `positions`; the result is the last level's
    // kept positions (or mirrored_ without levels).
    bool replay(std::span<const Vec3> positions);
    bool mirror_and_list_moved(std::span<const Vec3> positions);
    bool mirror_whole(std::span<const Vec3> positions, bool had_replay, bool& whole);
    std::span<const Vec3> replayed() const;
    void build_readers();

    // Per level: for each old vertex, the new vertices whose stencils read
    // it (each listed once per reading entry), and the level's last result.
    struct LevelReplay {
        std::vector<std::uint64_t> reader_offsets;
        std::vector<std::uint32_t> readers;
        std::vector<Vec3> positions;
    };

    PreviewBuildSettings settings_;
    std::uint64_t source_revision_ = 0;  // Mesh::revision of the source
    std::uint32_t source_vertices_ = 0;
    SymmetryTrace trace_;
    std::vector<LevelStencils> levels_;
    std::uint32_t preview_vertices_ = 0;
    // What the last replay started from and produced; valid when
    // has_replay_.
    std::vector<Vec3> mirrored_;
    std::vector<LevelReplay> replays_;
    bool has_replay_ = false;
    // The mirror, replayed for moved cage vertices only, and the cage
    // positions the last replay started from.
    std::unique_ptr<internal::MirrorReplay> mirror_;
    std::vector<Vec3> cage_;
    std::vector<std::uint32_t> moved_;
    // Scratch of reevaluate_positions, kept so a drag does not allocate.
    std::vector<Vec3> mirror_scratch_;
    std::vector<std::uint32_t> dirty_, next_dirty_;
    std::vector<std::uint32_t> seen_;  // per new vertex, the pass that listed it
    std::uint32_t pass_ = 0;
    // Whether the last replay summed the last level whole (else dirty_
    // lists the preview vertices it summed again), and the storage that
    // reevaluate_positions_in_place last filled, while it holds that result.
    bool last_level_whole_ = true;
    const Vec3* in_place_output_ = nullptr;
    bool wrote_listed_ = false;  // the last in-place call wrote dirty_ alone
};

}  // namespace tv::editmesh
