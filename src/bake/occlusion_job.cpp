// The occlusion domain: for every covered texel, the fraction of
// cosine-distributed rays from the target point it sees that escape within
// one unit, as a byte (255 = open).
//
// A step either projects a bounded batch of texels onto the targets, or
// traces at most 8 rays per texel of the current batch, or finishes the
// batch (values), or finishes the tile (smoothing, padding). Random numbers
// are the PCG hash (Jarzynski and Olano, "Hash Functions for GPU
// Rendering", JCGT 2020) seeded from the texel and the first ray's number,
// so every value depends only on the texel, never on threads or batching.

#include <array>
#include <cmath>

#include "bake/internal/bake_job.h"
#include "bake/occlusion_tracing.h"

namespace tv::bake {

namespace {

constexpr base::TranslatableText kLabel{"bake.progress.occlusion",
                                        "Baking Occlusion (%{object}/%{count}) - %{samples} samples"};

using base::Vec3;

// A state machine advanced by one run() call at a time. An empty samples_list_ means that no batch
// is in flight, so the next step projects one; a filled list means that rays are still to be
// traced. Whatever must outlast a step is kept in the members.
class OcclusionJob final : public BakeJob {
public:
    OcclusionJob(std::uint32_t samples, document::OcclusionDenoise denoise) : samples_(samples), denoise_(denoise) {}

    BakeJobStatus run(std::span<const BakeObject> objects, BakeContext& context,
                      const std::atomic<bool>& cancel) override {
        if (cancel.load()) return BakeJobStatus::Continue;
        if (!walk_.settle(objects)) return BakeJobStatus::Skip;
        const auto slot = walk_.slot(objects, context);
        if (!slot) return BakeJobStatus::Skip;
        const std::uint32_t r = context.resolution;
        auto& texture = context.udims[*slot].occlusion;
        // A new texture starts at 255, so texels that no sample reaches read as open. An existing
        // one is kept, with the values already written to it.
        if (!texture) texture = filled_texture(r, std::array<std::uint8_t, 1>{255});
        // Empty coverage marks a pass not yet begun. begin_pass must come first, since the guides
        // take their size from the coverage.
        if (walk_.coverage.empty()) {
            walk_.begin_pass(r);
            // The guides are only read by the smoothing.
            if (denoise_ != document::OcclusionDenoise::Off) {
                hit_normals_.assign(walk_.coverage.size(), Vec3{});
                hit_positions_.assign(walk_.coverage.size(), Vec3{});
            }
        }
        const BakeObject& object = objects[walk_.object];
        const std::span<const BakeTarget> targets = *object.targets;
        if (samples_list_.empty()) {
            if (!project_batch(object, context, cancel)) return BakeJobStatus::Continue;
            // A batch with work waits for the tracing steps. With no samples, or zero rays
            // requested, control falls through to finish_batch, which moves the cursor on;
            // otherwise the next step would project the same triangles again.
            if (!samples_list_.empty() && sample_cursor_ < samples_) return BakeJobStatus::Continue;
        } else {
            // With 20 samples the steps trace 8, 8 and 4 rays. A cancelled trace leaves
            // sample_cursor_ where it was, so the next step asks for the same ray numbers.
            const std::uint32_t count = std::min<std::uint32_t>(samples_ - sample_cursor_, 8);
            if (!trace_occlusion_rays(samples_list_, hits_, targets, sample_cursor_, count, cancel)) {
                return BakeJobStatus::Continue;
            }
            sample_cursor_ += count;
            if (sample_cursor_ < samples_) return BakeJobStatus::Continue;
        }
        finish_batch(*texture, r);
        if (walk_.cursor.triangle < walk_.current(objects).triangle_count()) return BakeJobStatus::Continue;
        return finish_tile(objects, context, *slot, cancel);
    }

    std::optional<JobProgress> progress(std::span<const BakeObject> objects) const override {
        if (objects.empty()) return std::nullopt;
        // The object index may equal the count once the walk is over. Then b is 0 and the tiles
        // must not be read.
        const std::size_t o = std::min(walk_.object, objects.size());
        const std::size_t b = o < objects.size() ? objects[o].tiles->size() : 0;
        const float d = 1.0f / static_cast<float>(std::max<std::size_t>(b, 1));
        float a = d * static_cast<float>(walk_.tile);
        if (walk_.tile < b) {
            const std::size_t t = (*objects[o].tiles)[walk_.tile].triangle_count();
            // A tile's share is divided into blocks of 128 triangles, rounded up: 300 triangles
            // make (300 + 127) / 128 = 3 blocks, and a cursor at triangle 130 counts one of them
            // as done.
            const float d2 = d / static_cast<float>((std::max<std::size_t>(t, 1) + 127) / 128);
            a += d2 * static_cast<float>(walk_.cursor.triangle / 128);
            // The rays already traced for the current batch fill part of one block. The test for
            // zero samples avoids a division by zero.
            if (!samples_list_.empty() && samples_ > 0) {
                a += d2 * static_cast<float>(sample_cursor_) / static_cast<float>(samples_);
            }
        }
        const float fraction = (std::min(a, 1.0f) + static_cast<float>(o)) / static_cast<float>(objects.size());
        return JobProgress{kLabel,
                           {{"object", std::to_string(std::min(o + 1, objects.size()))},
                            {"count", std::to_string(objects.size())},
                            {"samples", std::to_string(samples_)}},
                           std::min(fraction, 1.0f)};
    }

private:
    // Rasterises and projects the next batch; false when cancelled (nothing
    // committed).
    bool project_batch(const BakeObject& object, const BakeContext& context, const std::atomic<bool>& cancel) {
        const TileTriangles& tile = (*object.tiles)[walk_.tile];
        const std::vector<EditMeshVertex>& records = *object.vertices;
        // Collection advances a copy of the cursor. walk_.cursor follows in finish_batch, so a
        // cancelled projection starts again from the same place.
        batch_end_ = walk_.cursor;
        if (!collect_texels(tile, records, context.resolution, batch_end_, BatchLimits{}, cancel, sites_)) {
            return false;
        }
        // One slot per site lets the callback write by index, whatever order the sites are visited
        // in. The compaction below then keeps site order.
        std::vector<std::optional<OcclusionSample>> projected(sites_.size());
        const std::span<const BakeTarget> targets = *object.targets;
        for_each_site_frame(sites_, tile, records, cancel, [&](std::size_t i, const SurfaceFrame& f) {
            projected[i] = make_occlusion_sample(targets, sites_[i].x, sites_[i].y, f.position, f.normal);
        });
        // Tested before samples_list_ changes: a cancelled pass may have left slots empty, and
        // these would look like texels that see no target.
        if (cancel.load()) return false;
        samples_list_.clear();
        // Sites without a sample are dropped. Their texels get neither a value nor coverage from
        // this batch.
        for (const auto& sample : projected) {
            if (sample) samples_list_.push_back(*sample);
        }
        // The guides are empty when smoothing is off, which makes this test stand for the mode.
        if (!hit_normals_.empty()) {
            for (const OcclusionSample& s : samples_list_) {
                const std::size_t texel = std::size_t{s.y} * context.resolution + s.x;
                hit_normals_[texel] = s.normal;
                hit_positions_[texel] = s.hit;
            }
        }
        // hits_ runs parallel to samples_list_: entry i counts for sample i, so both are filled
        // and cleared together.
        hits_.assign(samples_list_.size(), 0);
        sample_cursor_ = 0;
        return true;
    }

    // Turns the hit counts into bytes and commits the batch. Clearing the list returns the job to
    // its projecting state, and moving the cursor to batch_end_ keeps these triangles from being
    // projected again. If a texel occurs twice in the list, the later sample stands.
    void finish_batch(document::Texture& texture, std::uint32_t r) {
        for (std::size_t i = 0; i < samples_list_.size(); ++i) {
            const OcclusionSample& s = samples_list_[i];
            const std::size_t texel = std::size_t{s.y} * r + s.x;
            texture.data[texel] = occlusion_byte(samples_, hits_[i]);
            walk_.coverage[texel] = kTexelCovered;
        }
        samples_list_.clear();
        hits_.clear();
        sample_cursor_ = 0;
        walk_.cursor = batch_end_;
    }

    BakeJobStatus finish_tile(std::span<const BakeObject> objects, BakeContext& context, std::size_t slot,
                              const std::atomic<bool>& cancel) {
        document::Texture& texture = *context.udims[slot].occlusion;
        // Stays true when smoothing is off, so the tile goes straight on to padding.
        bool done = true;
        if (denoise_ == document::OcclusionDenoise::Fast) {
            done = denoise_occlusion_fast(texture, walk_.coverage, hit_normals_, hit_positions_, cancel);
        } else if (denoise_ == document::OcclusionDenoise::Quality) {
            done = denoise_occlusion_quality(texture, walk_.coverage, hit_normals_, hit_positions_, cancel);
        }
        if (!done) return BakeJobStatus::Continue;
        walk_.lock_earlier(slot);
        if (!pad_gray_texture(texture, walk_.coverage, context.padding, cancel)) return BakeJobStatus::Continue;
        // The guides belong to one tile; the next pass assigns them afresh from its own coverage.
        hit_normals_ = {};
        hit_positions_ = {};
        return walk_.end_pass(objects, slot) ? BakeJobStatus::Finished : BakeJobStatus::Continue;
    }

    std::uint32_t samples_;
    document::OcclusionDenoise denoise_;
    TileWalk walk_;
    // Where the current batch stops in the tile; becomes walk_.cursor when the batch is finished.
    RasterCursor batch_end_;
    std::vector<TexelSite> sites_;
    std::vector<OcclusionSample> samples_list_;
    std::vector<std::uint32_t> hits_;
    // Number of rays already traced for each sample of the batch, and so the number of the next
    // ray.
    std::uint32_t sample_cursor_ = 0;
    std::vector<Vec3> hit_normals_;
    std::vector<Vec3> hit_positions_;
};

}  // namespace

std::unique_ptr<BakeJob> make_occlusion_job(std::uint32_t samples, document::OcclusionDenoise denoise) {
    return std::make_unique<OcclusionJob>(samples, denoise);
}

}  // namespace tv::bake
