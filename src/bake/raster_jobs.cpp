// The colour and tangent-space normal domains: every covered texel takes a
// value from the target surface its cage normal line meets.
//
// A step rasterises one bounded batch of the current tile, computes the
// texel values on the TBB pool into a list in texel order, and then writes
// them on the step's thread in that order. Where two triangles claim a texel
// (a shared edge) the later one's value remains, whatever the thread count.

#include <array>
#include <cmath>

#include "bake/internal/bake_job.h"
#include "base/assert.h"
#include "base/normalize.h"

namespace tv::bake {

namespace {

using base::Vec3;

// Bakes colour and tangent-space normal textures through one job template, for which a domain type
// supplies the texture, the fill colour, the label and the value of a texel. Each call of run does
// one bounded step: it settles on a tile, gathers texel sites, computes their values, writes the
// hits and moves the cursor that the walk keeps between calls. After a tile's last triangle the
// step also pads the texture and ends the pass. Continue asks for another call, both when work is
// left and when the step was cancelled.
std::uint8_t unit_to_byte(float c) {
    return static_cast<std::uint8_t>(std::min(std::max((c * 0.5f + 0.5f) * 255.0f, 0.0f), 255.0f));
}

// What a domain writes at one texel: nothing when the texel sees no target.
struct NormalDomain {
    static constexpr std::array<std::uint8_t, 4> kFill = {128, 128, 255, 255};
    static constexpr base::TranslatableText kLabel{"bake.progress.normals", "Baking Normals (%{object}/%{count})"};

    static std::optional<document::Texture>& texture(document::CpuUdim& udim) { return udim.tangent_normal; }

    static std::optional<std::array<std::uint8_t, 4>> texel(const SurfaceFrame& f,
                                                            std::span<const BakeTarget> targets) {
        const auto hit = project_to_targets(targets, f.position, f.normal);
        if (!hit) return std::nullopt;
        const Vec3 n = hit->normal;
        const Vec3 t = base::normalize_or_self(f.tangent);
        const Vec3 c = base::cross(f.normal, t);
        // The bitangent is rebuilt from the normal and tangent, so it is perpendicular to both;
        // the frame's own bitangent only decides the sign, which keeps mirrored UVs mirrored.
        const float s = base::dot(f.bitangent, c) >= 0.0f ? 1.0f : -1.0f;
        const Vec3 b = base::normalize_or_self(c) * s;
        // The target normal is expressed in the cage frame. Where it equals the cage normal and is
        // perpendicular to t and b, the dots are 0, 0 and 1, and truncation gives 127, 127, 255,
        // one below the fill in the first two channels.
        return std::array<std::uint8_t, 4>{unit_to_byte(base::dot(n, t)), unit_to_byte(base::dot(n, b)),
                                           unit_to_byte(base::dot(n, f.normal)), 255};
    }
};

struct ColorDomain {
    static constexpr std::array<std::uint8_t, 4> kFill = {128, 128, 128, 255};
    static constexpr base::TranslatableText kLabel{"bake.progress.color", "Baking Color (%{object}/%{count})"};

    static std::optional<document::Texture>& texture(document::CpuUdim& udim) { return udim.color; }

    static std::optional<std::array<std::uint8_t, 4>> texel(const SurfaceFrame& f,
                                                            std::span<const BakeTarget> targets) {
        const auto hit = project_to_targets(targets, f.position, f.normal);
        if (!hit) return std::nullopt;
        const BakeTarget& target = targets[hit->target];
        // A target without vertex colours bakes as white, which differs from the grey fill left
        // where no target is seen.
        if (!target.colors) return std::array<std::uint8_t, 4>{255, 255, 255, 255};
        const auto& indices = *target.indices;
        const auto& colors = *target.colors;
        const target::Rgb8 c0 = colors[indices[3 * hit->triangle]];
        const target::Rgb8 c1 = colors[indices[3 * hit->triangle + 1]];
        const target::Rgb8 c2 = colors[indices[3 * hit->triangle + 2]];
        const auto mix = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            // Weights 0.5, 0.25 and 0.25 on 200, 100 and 0 give 125. The clamp catches sums that
            // rounding pushes just outside the byte range, and the cast truncates.
            const float v =
                hit->w0 * static_cast<float>(a) + hit->w1 * static_cast<float>(b) + hit->w2 * static_cast<float>(c);
            return static_cast<std::uint8_t>(std::min(std::max(v, 0.0f), 255.0f));
        };
        return std::array<std::uint8_t, 4>{mix(c0.r, c1.r, c2.r), mix(c0.g, c1.g, c2.g), mix(c0.b, c1.b, c2.b), 255};
    }
};

template <class Domain>
class RasterJob final : public BakeJob {
public:
    BakeJobStatus run(std::span<const BakeObject> objects, BakeContext& context,
                      const std::atomic<bool>& cancel) override {
        if (cancel.load()) return BakeJobStatus::Continue;
        if (!walk_.settle(objects)) return BakeJobStatus::Skip;
        const auto slot = walk_.slot(objects, context);
        if (!slot) return BakeJobStatus::Skip;
        const std::uint32_t r = context.resolution;
        auto& texture = Domain::texture(context.udims[*slot]);
        // Only a missing texture is created and filled. Later steps write into the same one, so
        // texels that see no target keep what they had.
        if (!texture) texture = filled_texture(r, Domain::kFill);
        walk_.begin_pass(r);

        const BakeObject& object = objects[walk_.object];
        const TileTriangles& tile = walk_.current(objects);
        const std::vector<EditMeshVertex>& records = *object.vertices;
        // The batch advances a copy. walk_.cursor moves only after the values are written, so a
        // step cancelled before that leaves the cursor at the start of the batch, to be collected
        // again.
        RasterCursor next = walk_.cursor;
        if (!collect_texels(tile, records, r, next, BatchLimits{}, cancel, sites_)) return BakeJobStatus::Continue;

        // Every entry starts empty, so no value of the previous batch can be written at a site of
        // this one.
        values_.assign(sites_.size(), std::nullopt);
        const std::span<const BakeTarget> targets = *object.targets;
        for_each_site_frame(sites_, tile, records, cancel, [&](std::size_t i, const SurfaceFrame& frame) {
            // Each site writes its own entry, so the order in which the pool runs them does not
            // matter.
            values_[i] = Domain::texel(frame, targets);
        });
        // A cancelled loop may have left sites without a value, which would look like misses, so
        // the whole batch is dropped before anything is written.
        if (cancel.load()) return BakeJobStatus::Continue;
        std::uint8_t* data = texture->data.data();
        for (std::size_t i = 0; i < sites_.size(); ++i) {
            if (!values_[i]) continue;
            const std::size_t texel = std::size_t{sites_[i].y} * r + sites_[i].x;
            std::copy(values_[i]->begin(), values_[i]->end(), data + 4 * texel);
            // Only texels that received a value are marked. Padding takes its colours from marked
            // texels, so the fill colour does not bleed into the border.
            walk_.coverage[texel] = kTexelCovered;
        }
        walk_.cursor = next;
        if (next.triangle < tile.triangle_count()) return BakeJobStatus::Continue;

        walk_.lock_earlier(*slot);
        // Padding works on its own copy of the coverage and derives new texels from covered ones,
        // so running it again after a cancel yields the same bytes.
        if (!pad_rgba_texture(*texture, walk_.coverage, context.padding, cancel)) return BakeJobStatus::Continue;
        return walk_.end_pass(objects, *slot) ? BakeJobStatus::Finished : BakeJobStatus::Continue;
    }

    std::optional<JobProgress> progress(std::span<const BakeObject> objects) const override {
        if (objects.empty()) return std::nullopt;
        // The walk's object index can equal the object count once all are done. The label is held
        // at the last object, so three objects end at 3/3 and not 4/3, while the fraction below
        // still reaches 1.
        const std::size_t shown = std::min(walk_.object, objects.size() - 1);
        return JobProgress{Domain::kLabel,
                           {{"object", std::to_string(shown + 1)}, {"count", std::to_string(objects.size())}},
                           static_cast<float>(walk_.object) / static_cast<float>(objects.size())};
    }

private:
    TileWalk walk_;
    // sites_ and values_ are parallel lists, refilled by each step and kept as members so that
    // their storage is reused.
    std::vector<TexelSite> sites_;
    std::vector<std::optional<std::array<std::uint8_t, 4>>> values_;
};

}  // namespace

std::unique_ptr<BakeJob> make_color_job() { return std::make_unique<RasterJob<ColorDomain>>(); }
std::unique_ptr<BakeJob> make_normal_job() { return std::make_unique<RasterJob<NormalDomain>>(); }

}  // namespace tv::bake
