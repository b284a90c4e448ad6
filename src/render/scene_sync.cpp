// The per-frame viewport GPU sync (see scene_sync.h for what is uploaded
// when).

#include "render/scene_sync.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "document/update/target_build.h"
#include "target/target_lod.h"

namespace tv::render {

namespace {

using gpu::BufferUsage;
using gpu::ShaderStage;

// The span views the value itself and copies nothing, so pass an object that lives until the bytes
// have been consumed, never the result of a call that is gone by then.
template <class T>
std::span<const std::byte> bytes_of(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

// Channel 0 is the lowest byte and 3 the highest: for 0x11223344, channel 0 is 0x44 and channel 3
// is 0x11.
std::uint8_t channel(std::uint32_t rgba, int i) { return static_cast<std::uint8_t>(rgba >> (8 * i)); }

// Maps 0..1 to 0..255, rounding halves up: 0.5 gives 127.5 and so 128. Both ends are clamped
// before the cast, because converting a float outside the range of the integer type is undefined.
std::uint8_t quantize(float x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::uint8_t>(std::fmin(std::round(std::fmax(x, 0.0f) * 255.0f), 255.0f));
}

// Null when the object names no set and also when its index lies past the end, so callers need a
// single test. The pointer reaches into the model's vector and dies when that vector reallocates.
const document::TextureSet* texture_set_of(const document::Model& model, const document::Object& object) {
    if (!object.texture_set_index || *object.texture_set_index >= model.texture_sets.size()) return nullptr;
    return &model.texture_sets[*object.texture_set_index];
}

// The map is chosen by pointer to member, so one loop serves colour, normal and occlusion. A
// single tile holding the map is enough; a set without tiles answers false.
bool any_tile_has(const document::TextureSet& set, std::optional<document::Texture> document::CpuUdim::*map) {
    for (const document::CpuUdim& udim : set.baked_udims) {
        if ((udim.*map).has_value()) return true;
    }
    return false;
}

// A flag covers the whole object, so it survives only if every piece qualifies: one piece without
// regions clears the region flag for all of them. No target, or one that is not a mesh, gives 0.
std::uint32_t target_flags(const document::Object& object) {
    if (!object.target) return 0;
    const target::TargetMeshPieces* pieces = object.target->pieces();
    if (pieces == nullptr) return 0;
    bool colors = true, regions = true;
    for (const target::TargetGeometry& piece : *pieces) {
        // A colour count that differs from the vertex count cannot be drawn:
        // the part binds no colours, so the flag must not promise them.
        colors = colors && has_drawable_colors(piece) && !piece.colors->empty();
        regions = regions && piece.has_regions();
    }
    return (colors ? view::kObjectTargetColors : 0u) | (regions ? view::kObjectTargetRegions : 0u);
}

gpu::BindGroupLayout uniform_layout(const gpu::Device& device, const char* label) {
    return device.create_bind_group_layout({.label = label,
                                            .entries = {{.binding = 0,
                                                         .visibility = ShaderStage::Vertex | ShaderStage::Fragment,
                                                         .type = gpu::BufferBindingLayout{}}}});
}

// --- Scene ground ---------------------------------------------------------------

SceneGroundUniforms ground_uniforms(const document::Model& model, const SceneSyncInputs& inputs) {
    // The sizes of 1 stand when there is no active object or it has no texture set;
    // compute_object_data falls back to the same values.
    SceneGroundUniforms u{{1.0f, 1.0f}, {1.0f, 1.0f}, inputs.ground_color_value, inputs.ground_effect, {0, 0}};
    if (const document::Object* active = document::active_object(model)) {
        if (const document::TextureSet* set = texture_set_of(model, *active)) {
            u.uv_pattern_size = uv_pattern_size(set->uv_pattern_divisions);
            u.texture_size_inv = texture_size_inv(set->resolution);
        }
    }
    return u;
}

const document::TextureSet* active_texture_set(const document::Model& model) {
    const document::Object* active = document::active_object(model);
    return active ? texture_set_of(model, *active) : nullptr;
}

gpu::BindGroup ground_group(const gpu::Device& device, const SceneGround& ground) {
    return device.create_bind_group({.label = "state::scene_ground::bind_group",
                                     .layout = ground.layout,
                                     .entries = {{.binding = 0, .resource = gpu::BufferBinding{ground.uniforms}},
                                                 {.binding = 1, .resource = gpu::BufferBinding{ground.used_udims}}}});
}

// Brings the ground up to date in three rhythms: the uniforms are written on every call, the tile
// table and the bind group are made anew on every call, and the quad is uploaded only when its
// corners change. The layout is made once, on the first call.
void sync_ground(SceneGpu& scene, const document::Model& model, const SceneSyncInputs& inputs,
                 const GpuUpload& upload) {
    const gpu::Device& device = upload.device;
    const SceneGroundUniforms uniforms = ground_uniforms(model, inputs);
    if (!scene.ground) {
        SceneGround ground;
        SceneGroundUniforms initial = uniforms;
        // The buffer starts with sizes of 1, but the write after this block runs on the first call
        // too and puts in the real ones.
        initial.uv_pattern_size = initial.texture_size_inv = {1.0f, 1.0f};
        ground.uniforms =
            device.create_buffer_init("state::scene_ground::uniforms",
                                      BufferUsage::Uniform | BufferUsage::CopyDst | kReadBack, bytes_of(initial));
        // Holds room for the six vertices until the end of this function replaces it with a filled
        // buffer.
        ground.vertices = device.create_buffer({.label = "state::scene_ground::vertex_buffer",
                                                .size = sizeof(GroundVertex) * 6,
                                                .usage = BufferUsage::Vertex | BufferUsage::CopyDst | kReadBack});
        ground.layout = device.create_bind_group_layout(
            {.label = "state::scene_ground::bind_group_layout",
             .entries = {{.binding = 0,
                          .visibility = ShaderStage::Vertex | ShaderStage::Fragment,
                          .type = gpu::BufferBindingLayout{}},
                         {.binding = 1,
                          .visibility = ShaderStage::Fragment,
                          .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage}}}});
        scene.ground = std::move(ground);
    }
    SceneGround& ground = *scene.ground;
    gpu_buffer_write(upload.belt, device, upload.encoder, ground.uniforms, 0, bytes_of(uniforms));

    const document::TextureSet* set = active_texture_set(model);
    // Without an active set a default table is uploaded, since the bind group needs a buffer at
    // binding 1 either way.
    const UdimMap table = set != nullptr ? used_udim_table(set->used_udims) : UdimMap{};
    ground.used_udims = device.create_buffer_init("state::scene_ground::used_udims",
                                                  BufferUsage::Storage | BufferUsage::CopyDst | kReadBack,
                                                  std::as_bytes(std::span(table.entries)));
    // A bind group refers to the buffer it was made with, so it has to follow each replacement of
    // used_udims.
    ground.bind_group = ground_group(device, ground);

    const view::BoundingBox square = view::ground_square(view::ground_source_bounds(model));
    // The square reduced to its two corners, which is all that decides the vertices. The height is
    // min.y in both, as the ground is flat.
    std::array<float, 6> quad = {square.min.x, square.min.y, square.min.z, square.max.x, square.min.y, square.max.z};
    // Entries 1 and 4 are the two heights. The comparison below looks at bits, where −0 and +0
    // differ, so without this a mere change of sign would upload the quad again.
    for (const std::size_t y : {std::size_t{1}, std::size_t{4}}) {
        if (quad[y] == 0.0f) quad[y] = 0.0f;  // −0 is stored as +0
    }
    // The upload count makes the first call go through even if the square happens to equal the
    // stored initial corners.
    if (std::memcmp(quad.data(), ground.quad.data(), sizeof(quad)) == 0 && ground.quad_uploads > 0) return;
    ground.quad = quad;
    const std::array<GroundVertex, 6> vertices = ground_quad(square);
    // This buffer has no CopyDst usage, so a changed square gets a new buffer instead of a write
    // into the old one.
    ground.vertices = device.create_buffer_init("state::scene_ground::vertex_buffer", BufferUsage::Vertex | kReadBack,
                                                std::as_bytes(std::span(vertices)));
    ++ground.quad_uploads;
}

// --- Objects --------------------------------------------------------------------

void sync_object_data(SceneGpu& scene, ObjectGpu& gpu, const document::Model& model, std::size_t index,
                      const ObjectDisplay& display, const GpuUpload& upload) {
    // The first call for an object makes its buffer and bind group; later calls write into that
    // same buffer, which keeps the bind group valid. The data is also kept in `written` on both
    // paths.
    const view::ObjectData data = compute_object_data(model, index, display);
    gpu.written = data;
    if (gpu.object_data) {
        gpu_buffer_write(upload.belt, upload.device, upload.encoder, gpu.object_data, 0, bytes_of(data));
        return;
    }
    // One layout serves all objects of the scene, so it is made with the first of them.
    if (!scene.object_layout) scene.object_layout = uniform_layout(upload.device, "model::object::bind_group_layout");
    gpu.object_data =
        upload.device.create_buffer_init("model::object::render_data",
                                         BufferUsage::Uniform | BufferUsage::CopyDst | kReadBack, bytes_of(data));
    // for_each_shown_object skips objects without this group, so setting it is what makes the
    // object eligible for drawing.
    gpu.object_bind_group =
        upload.device.create_bind_group({.label = "model::object::bind_group",
                                         .layout = scene.object_layout,
                                         .entries = {{.binding = 0, .resource = gpu::BufferBinding{gpu.object_data}}}});
}

// A refused size drops the points (none stale is drawn) and is tried again
// once the points change.
void sync_build_points(ObjectGpu& gpu, document::Object& object, const GpuUpload& upload) {
    // A reference into the document's change flags: clearing it below tells later calls that the
    // points have been dealt with.
    bool& stale = object.changes.build_points_stale;
    // Current, or refused and unchanged since.
    if ((gpu.build_points || gpu.build_points_refused) && !stale) return;
    std::vector<std::array<float, 4>> points;
    points.reserve(object.editmesh.build_points.size());
    // Each point takes four floats, 16 bytes, with the last one zero; this has to agree with the
    // 16 given to with_data below.
    for (const base::Vec3 p : object.editmesh.build_points) points.push_back({p.x, p.y, p.z, 0.0f});
    const std::span<const std::byte> bytes = std::as_bytes(std::span(points));
    std::optional<BufferTooLarge> refused;
    if (gpu.build_points) {
        auto written = gpu.build_points->write(upload.device, upload.belt, upload.encoder, bytes);
        if (!written) refused = written.error();
    } else if (auto created = GpuByteArray::with_data(upload.device, "BuildPointsRenderResources_PointBuffer",
                                                      BufferUsage::Vertex | kReadBack, 16, bytes)) {
        gpu.build_points = std::move(*created);
    } else {
        refused = created.error();
    }
    // Cleared after a refusal as well: with the refusal remembered, the test at the top then
    // returns early on later frames instead of trying the same points again.
    stale = false;
    if (!refused) {
        gpu.build_points_refused.reset();
        return;
    }
    // Reached only on a refusal. An existing buffer goes too, because it holds the points from
    // before the change.
    gpu.build_points.reset();
    if (remember_refusal(gpu.build_points_refused, *refused)) upload.report(*refused);
}

// Syncs one object: its uniforms first, then its target pieces, the retopology overlays, the seam
// prediction and last the edit mesh. The edit mesh comes last because its guard returns from the
// function. `gpu` must be the state that belongs to model.objects[index], which the caller has
// matched by token.
void sync_object(SceneGpu& scene, ObjectGpu& gpu, document::Model& model, std::size_t index,
                 const SceneSyncInputs& inputs, const GpuUpload& upload, TargetUploadBudget& budget) {
    document::Object& object = model.objects[index];
    // The list of displays may be shorter than the list of objects; those beyond its end are shown
    // with default settings.
    const ObjectDisplay display = index < inputs.displays.size() ? inputs.displays[index] : ObjectDisplay{};
    sync_object_data(scene, gpu, model, index, display, upload);
    target::TargetMeshPieces* pieces = object.target ? object.target->pieces() : nullptr;
    if (pieces == nullptr) {
        gpu.target_pieces.clear();  // the target went, or is not a mesh
    } else {
        // States are matched to pieces by position, so resizing keeps those of the leading pieces
        // and drops the ones past the new end.
        gpu.target_pieces.resize(pieces->size());
        if (!scene.culling_layout) scene.culling_layout = create_culling_layout(upload.device);
        for (std::size_t p = 0; p < pieces->size(); ++p) {
            const target::TargetGeometry& piece = (*pieces)[p];
            // Levels on their way from the object's target build are not
            // built here again, in the frame: the piece keeps what it drew
            // until they arrive.
            if (document::target_build_running(object) && !(piece.draw_levels && piece.draw_levels->describes(piece)))
                continue;
            sync_target_gpu(gpu.target_pieces[p], (*pieces)[p], scene.culling_layout, upload, budget);
        }
    }
    // While retopology is hidden the build points' stale flag is left set, so a change made in the
    // meantime is uploaded once it is shown again.
    if (inputs.retopology_shown) {
        sync_build_points(gpu, object, upload);
        sync_inference_overlay(gpu.inference, object, upload);
    }
    sync_seam_prediction_of(gpu.seam_prediction, object, upload);
    // If the cache is already marked in use, the edit mesh keeps the buffers it has for this call.
    // Everything above has been synced by then.
    if (object.render_cache_in_use) return;
    object.render_cache_in_use = true;
    // The update pass's corner normals counted the entering half-edges of
    // both meshes; the refresh takes them where their revision still holds.
    const document::DerivedDataBasis& basis = object.derived_basis;
    // Counts travel together with the revision they were taken at, source mesh first and preview
    // second, in the order of the meshes passed below.
    const KnownMeshCounts known{{basis.edit.revision, basis.edit.corner_counts},
                                {basis.preview.revision, basis.preview.corner_counts}};
    sync_editmesh_gpu(gpu.editmesh, object.editmesh.source_mesh, object.preview_mesh, inputs.bake_shown,
                      object.changes.render_data_stale, upload, known, &object.preview_rewrites,
                      &object.derived_basis.preview_viewport_moves, &object.cage_edits);
    // Any return added between setting and clearing this flag must clear it too, or later calls
    // would skip the edit mesh for good.
    object.render_cache_in_use = false;
}

// The sets' GPU states follow the sets by id (a removal shifts the indices
// of the sets after it) and are rebuilt when a set's maps changed; the
// states of sets that went are dropped.
void sync_texture_sets(SceneGpu& scene, const document::Model& model, const GpuUpload& upload) {
    // The old states are moved aside so that the new vector can be filled in the model's order.
    // Whatever is not claimed from `previous` is destroyed when the function ends.
    std::vector<std::optional<TextureSetGpu>> previous = std::move(scene.texture_sets);
    scene.texture_sets.clear();
    scene.texture_sets.resize(model.texture_sets.size());
    for (std::size_t t = 0; t < model.texture_sets.size(); ++t) {
        const document::TextureSet& set = model.texture_sets[t];
        // Both id and revision must agree. With sets A, B, C and A removed, B is found at old
        // index 1 and moves to index 0 without a rebuild, while a set whose maps changed finds no
        // match. The leading test skips entries already claimed.
        const auto same_maps = [&](const std::optional<TextureSetGpu>& gpu) {
            return gpu && gpu->set_id == set.id.value() && gpu->maps_revision == set.maps_revision;
        };
        if (const auto kept = std::find_if(previous.begin(), previous.end(), same_maps); kept != previous.end()) {
            scene.texture_sets[t] = std::move(*kept);
            // Moving out of an optional leaves it engaged, so without the reset the emptied state
            // could still be matched.
            kept->reset();
        } else {
            scene.texture_sets[t] = build_texture_set_gpu(set, upload);
        }
    }
}

}  // namespace

// Gives 2 to the power of minus d per axis: 0 gives 1, 3 gives 0.125. From 32 on the result is
// infinity instead of a tiny fraction.
std::array<float, 2> uv_pattern_size(const std::array<std::uint8_t, 2>& divisions) {
    const auto one = [](std::uint8_t d) {
        return d >= 32 ? std::numeric_limits<float>::infinity() : std::ldexp(1.0f, -static_cast<int>(d));
    };
    return {one(divisions[0]), one(divisions[1])};
}

// Size of one texel in UV units: 2048 gives 1/2048. The division is done in float, so a resolution
// of 0 yields infinity and does not trap.
std::array<float, 2> texture_size_inv(const std::array<std::int32_t, 2>& resolution) {
    return {1.0f / static_cast<float>(resolution[0]), 1.0f / static_cast<float>(resolution[1])};
}

// Two triangles that share the diagonal from (x0, z0) to (x1, z1) and wind the same way, with UV 0
// at the minimum corner and 1 at the maximum. The box is squared here, so a caller may pass any
// bounds.
std::array<GroundVertex, 6> ground_quad(const view::BoundingBox& box) {
    const view::BoundingBox s = view::ground_square(box);
    const float x0 = s.min.x, x1 = s.max.x, z0 = s.min.z, z1 = s.max.z, y = s.min.y;
    return {{{{x0, y, z0}, {0, 0}},
             {{x1, y, z1}, {1, 1}},
             {{x1, y, z0}, {1, 0}},
             {{x0, y, z0}, {0, 0}},
             {{x0, y, z1}, {0, 1}},
             {{x1, y, z1}, {1, 1}}}};
}

// Lays the highlight over the base as a premultiplied colour, byte by byte, with a strength of
// amount / 0.6. For a highlight of 0xFFFFFFFF and an amount of 0.3 the strength is 0.5 and each
// highlight byte becomes 128; a base byte of 0 then gives 128, 100 gives 178 and 255 stays 255.
std::uint32_t modulate_color(std::uint32_t base, std::uint32_t highlight, float amount) {
    // Written as a negation so that NaN returns the base unchanged, as zero and negative amounts
    // do.
    if (!(amount > 0.0f)) return base;
    // At 0.6 the highlight counts in full; larger amounts push its channels on towards 1, where
    // the loop caps them.
    const float s = amount / 0.6f;
    std::array<float, 4> h;
    for (int i = 0; i < 4; ++i) {
        // The scaled highlight is rounded to a byte before blending, so the blend starts from one
        // of 256 levels and a channel can round twice.
        h[i] = static_cast<float>(quantize(std::fmin(static_cast<float>(channel(highlight, i)) / 255.0f * s, 1.0f))) /
               255.0f;
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // h[3] is the highlight's alpha. It weakens only the base, and the alpha channel goes
        // through the same formula as the colours.
        const float value = h[i] + static_cast<float>(channel(base, i)) / 255.0f * (1.0f - h[3]);
        out |= std::uint32_t{quantize(std::isnan(value) ? 0.0f : std::fmin(value, 1.0f))} << (8 * i);
    }
    return out;
}

// The object index is tested first, so an index past the end answers false and never reaches the
// vector. The island is looked up in the source mesh, not the preview.
bool has_uv_island(const document::Model& model, std::uint64_t object, std::uint16_t island) {
    return object < model.objects.size() && island < model.objects[object].editmesh.source_mesh.fdata.islands.size();
}

// Builds the uniforms from the model and the display settings alone and touches no GPU state.
// `index` must be a valid object index; it is not tested here.
view::ObjectData compute_object_data(const document::Model& model, std::size_t index, const ObjectDisplay& display) {
    const document::Object& object = model.objects[index];
    view::ObjectData data{};
    data.symm_matrix = object.working_symmetry.local_space_inv;
    data.texture_pattern_size = {1.0f, 1.0f};
    data.texture_size_inv = {1.0f, 1.0f};
    std::uint32_t flags = 0;
    if (const document::TextureSet* set = texture_set_of(model, object)) {
        data.texture_pattern_size = uv_pattern_size(set->uv_pattern_divisions);
        data.texture_size_inv = texture_size_inv(set->resolution);
        const document::BakeSettings& bake = set->bake_settings;
        // A domain flag needs both the bake setting and at least one tile that holds the map, so a
        // setting switched on before anything was baked raises no flag.
        if (bake.bake_color.value && any_tile_has(*set, &document::CpuUdim::color)) flags |= view::kObjectColorDomain;
        if (bake.bake_normal.value && any_tile_has(*set, &document::CpuUdim::tangent_normal)) {
            flags |= view::kObjectNormalDomain;
        }
        if (bake.bake_occlusion.value && any_tile_has(*set, &document::CpuUdim::occlusion)) {
            flags |= view::kObjectOcclusionDomain;
        }
    }
    const auto& axes = object.working_symmetry.axis_enabled;
    // The first three bytes are the symmetry axes; the fourth tells whether this is the active
    // object.
    data.symm_axis_enabled = {static_cast<std::uint8_t>(axes[0]), static_cast<std::uint8_t>(axes[1]),
                              static_cast<std::uint8_t>(axes[2]),
                              static_cast<std::uint8_t>(model.active_object == index ? 1 : 0)};
    data.scene_occlusion_tolerance = display.scene_occlusion_tolerance;
    data.modulate_color = modulate_color(display.modulate, display.highlight, display.highlight_amount);
    if (display.is_uv_hover_target) flags |= view::kObjectUvHoverTarget;
    if (display.is_uv_selected_target) flags |= view::kObjectUvSelectedTarget;
    data.object_flags = flags | target_flags(object);
    return data;
}

// Index ranges outside the index buffer are dropped; a geometry beyond the
// device limits is reported and not drawn.
void upload_preview_geometry(PackingPreviewGpu& gpu, const PackingPreviewView& preview, const GpuUpload& upload) {
    // Without vertices or indices the preview keeps its transforms and bind group but gets no
    // geometry and no ranges.
    if (preview.vertices.empty() || preview.indices.empty()) return;
    // Both sizes are checked before either buffer is made, so a refusal never leaves vertices
    // without indices.
    for (const auto& [label, bytes] : {std::pair{"packer_preview::vertices", preview.vertices.size_bytes()},
                                       std::pair{"packer_preview::indices", preview.indices.size_bytes()}}) {
        if (auto fits = check_buffer_allocation(upload.device, label, bytes); !fits) {
            upload.report(fits.error());
            return;
        }
    }
    gpu.vertices = upload.device.create_buffer_init("packer_preview::vertices", BufferUsage::Vertex | kReadBack,
                                                    std::as_bytes(preview.vertices));
    gpu.indices = upload.device.create_buffer_init("packer_preview::indices", BufferUsage::Index | kReadBack,
                                                   std::as_bytes(preview.indices));
    for (const PackIndexRange& range : preview.ranges) {
        // Compares by subtraction, so no sum of first and count can wrap. With 12 indices, first 6
        // and count 6 is kept, while first 8 and count 6 is dropped because only 4 remain.
        if (range.count > 0 && range.first <= preview.indices.size() &&
            range.count <= preview.indices.size() - range.first) {
            gpu.ranges.push_back(range);
        }
    }
}

void sync_packing_preview(std::optional<PackingPreviewGpu>& state, std::optional<PackingPreviewRefusal>& refused,
                          const PackingPreviewView& preview, const gpu::BindGroupLayout& layout,
                          const GpuUpload& upload) {
    const std::size_t slots = preview.transforms.size();
    // For the same run and slot count only the transforms are written. Vertices, indices, ranges
    // and slot sources are taken once per run, so a change to them shows only under a new run or
    // another number of slots.
    if (state && state->slot_count == slots && state->run == preview.run) {
        upload.device.queue().write_buffer(state->transforms, 0, std::as_bytes(preview.transforms));
        return;
    }
    const PackingPreviewRefusal attempt{.run = preview.run, .slot_count = slots};
    // This very attempt was refused before: it is neither tried nor reported again until the run
    // or the slot count changes.
    if (refused == attempt) return;
    // Sized for at least one transform so the buffer is never empty; the padding of `sources` and
    // `transforms` below matches it.
    const std::uint64_t transform_bytes = std::max<std::uint64_t>(slots, 1) * sizeof(PackTransform);
    if (auto fits = check_buffer_allocation(upload.device, "packer_preview::transform_buffer", transform_bytes);
        !fits) {
        upload.report(fits.error());
        // The old preview belongs to another run or slot count, so it is dropped instead of being
        // drawn on.
        state.reset();
        refused = attempt;
        return;
    }
    refused.reset();
    // One source per slot: a shorter table reads as source 0.
    std::vector<std::uint32_t> sources(std::max<std::size_t>(slots, 1), 0);
    // A table longer than the slots is cut off; one that is shorter leaves the zeros behind its
    // end.
    std::copy_n(preview.slot_sources.begin(), std::min(preview.slot_sources.size(), slots), sources.begin());
    std::vector<PackTransform> transforms(preview.transforms.begin(), preview.transforms.end());
    if (transforms.empty()) transforms.push_back({});
    PackingPreviewGpu gpu;
    // CopyDst is what allows the transform writes of later frames. The slot sources below go
    // without it, as they change only when the whole state is made again.
    gpu.transforms = upload.device.create_buffer_init("packer_preview::transform_buffer",
                                                      BufferUsage::Storage | BufferUsage::CopyDst | kReadBack,
                                                      std::as_bytes(std::span(transforms)));
    gpu.slot_sources =
        upload.device.create_buffer_init("packer_preview::slot_source_buffer", BufferUsage::Storage | kReadBack,
                                         std::as_bytes(std::span(sources)));
    gpu.bind_group = upload.device.create_bind_group(
        {.label = "packer_preview::bind_group",
         .layout = layout,
         .entries = {{.binding = 0, .resource = gpu::BufferBinding{gpu.transforms}},
                     {.binding = 1, .resource = gpu::BufferBinding{gpu.slot_sources}}}});
    // The true slot count is kept, 0 included, not the padded size, because the test at the top
    // compares it with the preview's.
    gpu.slot_count = slots;
    gpu.run = preview.run;
    upload_preview_geometry(gpu, preview, upload);
    state = std::move(gpu);
}

// The entry point of the sync, which runs ground, packing preview, objects and texture sets in
// turn. The model is not const because syncing clears change flags in it.
void scene_ground_state_update(SceneGpu& scene, document::Model& model, const SceneSyncInputs& inputs,
                               const GpuUpload& upload) {
    ++scene.frame_counter;
    sync_ground(scene, model, inputs, upload);
    if (inputs.packing_preview) {
        if (!scene.packing_layout) {
            const auto storage = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage};
            scene.packing_layout = upload.device.create_bind_group_layout(
                {.label = "render::renderer::packer_preview::transform_bind_group_layout",
                 .entries = {{.binding = 0, .visibility = ShaderStage::Vertex, .type = storage},
                             {.binding = 1, .visibility = ShaderStage::Vertex, .type = storage}}});
        }
        sync_packing_preview(scene.packing_preview, scene.packing_preview_refused, *inputs.packing_preview,
                             scene.packing_layout, upload);
    } else {
        // Closing the preview also forgets a refusal, so opening it again makes a fresh attempt.
        scene.packing_preview.reset();
        scene.packing_preview_refused.reset();
    }
    // Objects keep their GPU state across reorderings through their token.
    TargetUploadBudget budget{.bytes_left = std::max<std::uint64_t>(scene.target_upload_bytes_per_frame, 4)};
    // Old states are taken aside and claimed one by one; those of objects that left the model are
    // released with this vector at the end of the call.
    std::vector<ObjectGpu> previous = std::move(scene.objects);
    scene.objects.clear();
    scene.objects.resize(model.objects.size());
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        for (ObjectGpu& old : previous) {
            // An empty token must not match, or two objects without one would pass for the same
            // object.
            if (old.token && old.token == model.objects[i].token) {
                scene.objects[i] = std::move(old);
                break;
            }
        }
        // A new object starts from a default state, and storing its token here is what lets the
        // next call find that state.
        scene.objects[i].token = model.objects[i].token;
        sync_object(scene, scene.objects[i], model, i, inputs, upload, budget);
    }
    // Read after the loop, since all objects share the one budget and any of them can mark it
    // pending.
    scene.target_uploads_pending = budget.pending;
    sync_texture_sets(scene, model, upload);
}

}  // namespace tv::render
