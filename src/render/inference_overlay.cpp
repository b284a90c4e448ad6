// Inference overlay arrays and their upload.
//
// Waves: every seed (kind 0) starts at wave 0; a breadth-first pass over the
// faces' edges gives each vertex one more than its nearest seed's distance,
// saturating at 65535; vertices no seed reaches get 0.
// Wires: each face edge is keyed by its vertex pair; an edge used by one
// face, or by faces of two patches, is a boundary wire, any other an
// internal wire. Wire vertices are shared per (vertex, wave, patch pair), so
// the two sides of a patch border do not share vertices with the outer
// edges at the same position.

#include "render/inference_overlay.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "render/gpu_buffers.h"

namespace tv::render {

namespace {

using base::Vec3;
using gpu::BufferUsage;
using gpu::ShaderStage;

constexpr float kDistinctSquared = 1.1920929e-7f;

// The corners of each face, cut at the first out-of-range vertex; faces
// left with fewer than three corners are empty.
std::vector<std::span<const std::uint32_t>> face_corners(const FillPreviewInput& fill) {
    std::vector<std::span<const std::uint32_t>> faces;
    faces.reserve(fill.faces.size());
    std::size_t offset = 0;
    for (const FillFace& face : fill.faces) {
        const std::size_t available = offset < fill.corners.size() ? fill.corners.size() - offset : 0;
        std::span<const std::uint32_t> corners =
            fill.corners.subspan(offset, std::min<std::size_t>(face.corner_count, available));
        offset += face.corner_count;
        std::size_t valid = 0;
        while (valid < corners.size() && corners[valid] < fill.positions.size()) ++valid;
        faces.push_back(valid >= 3 ? corners.first(valid) : std::span<const std::uint32_t>{});
    }
    return faces;
}

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

struct WireEdge {
    std::uint32_t a, b;
    std::array<std::uint32_t, 2> patches;
    std::uint32_t uses;
    bool border;
};

void build_fill(const FillPreviewInput& fill, InferenceOverlayArrays& out) {
    const std::vector<std::uint16_t> waves = fill_waves(fill);
    for (const std::uint16_t wave : waves) out.max_wave = std::max<std::uint32_t>(out.max_wave, wave);
    const auto faces = face_corners(fill);
    std::vector<WireEdge> edges;
    std::unordered_map<std::uint64_t, std::uint32_t> edge_index;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const std::span<const std::uint32_t> corners = faces[f];
        if (corners.empty()) continue;
        const FillFace& face = fill.faces[f];
        const auto record = [&](std::uint32_t v) {
            const Vec3 p = fill.positions[v];
            return InferenceFillVertex{p.x, p.y, p.z, std::uint32_t{waves[v]} | (std::uint32_t{face.patch} << 16),
                                       std::uint32_t{face.loop_tags[0]} | (std::uint32_t{face.loop_tags[1]} << 16)};
        };
        for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
            out.fill_vertices.insert(out.fill_vertices.end(),
                                     {record(corners[0]), record(corners[i]), record(corners[i + 1])});
        }
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const std::uint32_t a = corners[i], b = corners[(i + 1) % corners.size()];
            auto [it, inserted] = edge_index.try_emplace(edge_key(a, b), static_cast<std::uint32_t>(edges.size()));
            if (inserted) {
                edges.push_back({std::min(a, b), std::max(a, b), {face.patch, face.patch}, 1, false});
                continue;
            }
            WireEdge& edge = edges[it->second];
            ++edge.uses;
            if (face.patch != edge.patches[0]) {
                edge.patches = {std::min<std::uint32_t>(face.patch, edge.patches[0]),
                                std::max<std::uint32_t>(face.patch, edge.patches[0])};
                edge.border = true;
            }
        }
    }
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>, std::uint32_t> wire_index;
    const auto wire_vertex = [&](std::uint32_t v, const std::array<std::uint32_t, 2>& patches) {
        auto [it, inserted] = wire_index.try_emplace({v, waves[v], patches[0], patches[1]},
                                                     static_cast<std::uint32_t>(out.wire_vertices.size()));
        if (inserted) out.wire_vertices.push_back({fill.positions[v], waves[v], patches, {0, 0}});
        return it->second;
    };
    for (const WireEdge& edge : edges) {
        std::vector<std::uint32_t>& list = edge.uses == 1 || edge.border ? out.boundary_wires : out.internal_wires;
        list.push_back(wire_vertex(edge.a, edge.patches));
        list.push_back(wire_vertex(edge.b, edge.patches));
    }
}

bool distinct(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return base::dot(d, d) > kDistinctSquared;
}

void build_guides(std::span<const GuidePolyline> guides, InferenceOverlayArrays& out) {
    for (const GuidePolyline& guide : guides) {
        const std::uint32_t base = static_cast<std::uint32_t>(out.guide_vertices.size());
        for (std::size_t i = 0; i < guide.size(); ++i) {
            GuideVertex vertex{guide[i], 0, guide[i], 0.0f, guide[i], 0.0f};
            for (std::size_t j = i; j-- > 0;) {
                if (distinct(guide[j], guide[i])) {
                    vertex.prev_position = guide[j];
                    vertex.flags |= 1;
                    break;
                }
            }
            for (std::size_t j = i + 1; j < guide.size(); ++j) {
                if (distinct(guide[j], guide[i])) {
                    vertex.next_position = guide[j];
                    vertex.flags |= 2;
                    break;
                }
            }
            out.guide_vertices.push_back(vertex);
        }
        for (std::size_t i = 0; i + 1 < guide.size(); ++i) {
            if (!distinct(guide[i], guide[i + 1])) continue;
            out.guide_indices.insert(out.guide_indices.end(),
                                     {base + static_cast<std::uint32_t>(i), base + static_cast<std::uint32_t>(i + 1)});
        }
    }
}

template <class T>
gpu::Buffer storage_buffer(const gpu::Device& device, const char* label, gpu::Flags<BufferUsage> usage,
                           std::span<const T> values) {
    if (values.empty()) return {};
    return device.create_buffer_init(label, usage | kReadBack, std::as_bytes(values));
}

gpu::BindGroupLayoutEntry storage_entry(std::uint32_t binding, std::uint64_t min_size = 0) {
    return {.binding = binding,
            .visibility = ShaderStage::Vertex,
            .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage,
                                             .min_binding_size = min_size}};
}

gpu::BindGroupLayoutEntry uniform_entry() {
    return {.binding = 0,
            .visibility = ShaderStage::Vertex | ShaderStage::Fragment,
            .type = gpu::BufferBindingLayout{}};
}

gpu::BindGroup group(const gpu::Device& device, const char* label, const gpu::BindGroupLayout& layout,
                     std::initializer_list<gpu::Buffer> buffers) {
    gpu::BindGroupDescriptor descriptor{.label = label, .layout = layout};
    std::uint32_t binding = 0;
    for (const gpu::Buffer& buffer : buffers) {
        if (!buffer) return {};
        descriptor.entries.push_back({.binding = binding++, .resource = gpu::BufferBinding{buffer}});
    }
    return device.create_bind_group(descriptor);
}

}  // namespace

std::vector<std::uint16_t> fill_waves(const FillPreviewInput& fill) {
    const std::size_t n = fill.positions.size();
    std::vector<std::uint16_t> waves(n, 0xFFFF);
    std::vector<std::vector<std::uint32_t>> neighbours(n);
    for (const std::span<const std::uint32_t> corners : face_corners(fill)) {
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const std::uint32_t a = corners[i], b = corners[(i + 1) % corners.size()];
            neighbours[a].push_back(b);
            neighbours[b].push_back(a);
        }
    }
    std::deque<std::uint32_t> queue;
    for (std::uint32_t v = 0; v < n; ++v) {
        if (v < fill.kinds.size() && fill.kinds[v] == 0) {
            waves[v] = 0;
            queue.push_back(v);
        }
    }
    while (!queue.empty()) {
        const std::uint32_t v = queue.front();
        queue.pop_front();
        const std::uint16_t next = waves[v] == 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(waves[v] + 1);
        for (const std::uint32_t w : neighbours[v]) {
            if (waves[w] > next) {
                waves[w] = next;
                queue.push_back(w);
            }
        }
    }
    for (std::uint16_t& wave : waves) {
        if (wave == 0xFFFF) wave = 0;
    }
    return waves;
}

InferenceOverlayArrays build_inference_overlay(const FillPreviewInput* fill, std::span<const GuidePolyline> guides) {
    InferenceOverlayArrays out;
    if (fill != nullptr) build_fill(*fill, out);
    build_guides(guides, out);
    return out;
}

std::vector<SeamVertex> build_seam_vertices(const editmesh::Mesh& mesh, std::span<const SeamPrediction> prediction) {
    std::vector<SeamVertex> out;
    const editmesh::Topology& t = mesh.topology;
    const auto shown_face = [&](editmesh::HalfEdgeId h) {
        const editmesh::FaceId f = t.hcon[h].face;
        return f < t.face_count() &&
               (f >= mesh.fdata.flags.size() || (mesh.fdata.flags[f] & editmesh::kFaceHidden) == 0);
    };
    const auto position = [&](editmesh::HalfEdgeId h) -> std::optional<Vec3> {
        const editmesh::VertexId v = t.hcon[h].vertex;
        if (v >= mesh.vdata.positions.size()) return std::nullopt;
        return mesh.vdata.positions[v];
    };
    for (std::uint32_t e = 0; e < prediction.size() && e < t.edge_count(); ++e) {
        if ((prediction[e].flags & 1) == 0) continue;
        if (e < mesh.edata.flags.size() && (mesh.edata.flags[e] & editmesh::kEdgeSeam)) continue;
        if (!shown_face(2 * e) && !shown_face(2 * e + 1)) continue;
        const auto a = position(2 * e), b = position(2 * e + 1);
        if (!a || !b) continue;
        out.push_back({*a, prediction[e].loop_id});
        out.push_back({*b, prediction[e].loop_id});
    }
    return out;
}

InferenceLayouts create_inference_layouts(const gpu::Device& device) {
    const auto layout = [&](const char* label, std::vector<gpu::BindGroupLayoutEntry> entries) {
        return device.create_bind_group_layout({.label = label, .entries = std::move(entries)});
    };
    return {.fill = layout("model::object::inference::bind_group_layout", {uniform_entry(), storage_entry(1, 20)}),
            .wire = layout("model::object::inference::wire_bind_group_layout",
                           {uniform_entry(), storage_entry(1), storage_entry(2)}),
            .guide = layout("model::object::inference::guide_bind_group_layout", {storage_entry(0), storage_entry(1)}),
            .seams = layout("inference::seams::vertices", {storage_entry(0)})};
}

std::optional<InferenceOverlayGpu> create_inference_overlay_gpu(const InferenceOverlayArrays& arrays,
                                                                const GpuUpload& upload) {
    if (arrays.fill_vertices.empty() && arrays.guide_vertices.empty()) return std::nullopt;
    const gpu::Device& device = upload.device;
    std::span<const InferenceFillVertex> fill = arrays.fill_vertices;
    const std::uint64_t limit = device.limits().max_storage_buffer_binding_size;
    if (fill.size_bytes() > limit) {
        const std::size_t fits = limit / (3 * sizeof(InferenceFillVertex)) * 3;
        constexpr base::TranslatableText kFillTooLarge{
            "render.fill_too_large", "The predicted fill is too large for the GPU (%{count} of %{total} triangles are shown)"};
        const std::pair<std::string_view, std::string> counts[] = {{"count", std::to_string(fits / 3)},
                                                                   {"total", std::to_string(fill.size() / 3)}};
        upload.report(kFillTooLarge, counts);
        fill = fill.first(fits);
    }
    InferenceOverlayGpu gpu;
    const auto storage = BufferUsage::Storage | BufferUsage::CopyDst;
    gpu.fill_vertices = storage_buffer(device, "Inference_FillVertices", storage, fill);
    gpu.wire_vertices = storage_buffer(device, "Inference_WireVertices", storage | BufferUsage::Vertex,
                                       std::span<const InferenceWireVertex>(arrays.wire_vertices));
    gpu.internal_wires = storage_buffer(device, "Inference_InternalWireIndices", storage | BufferUsage::Index,
                                        std::span<const std::uint32_t>(arrays.internal_wires));
    gpu.boundary_wires = storage_buffer(device, "Inference_BoundaryWireIndices", storage | BufferUsage::Index,
                                        std::span<const std::uint32_t>(arrays.boundary_wires));
    gpu.guide_vertices =
        storage_buffer(device, "Inference_GuideVertices", storage, std::span<const GuideVertex>(arrays.guide_vertices));
    gpu.guide_indices =
        storage_buffer(device, "Inference_GuideIndices", storage, std::span<const std::uint32_t>(arrays.guide_indices));
    const std::array<std::uint32_t, 4> render_data = {arrays.max_wave, 0, 0, 0};
    gpu.render_data = device.create_buffer_init("model::object::inference::render_data",
                                                BufferUsage::Uniform | BufferUsage::CopyDst | kReadBack,
                                                std::as_bytes(std::span(render_data)));
    InferenceLayouts layouts = create_inference_layouts(device);
    gpu.layout = std::move(layouts.fill);
    gpu.wire_layout = std::move(layouts.wire);
    gpu.guide_layout = std::move(layouts.guide);
    gpu.render_bind_group =
        group(device, "model::object::inference::render_bind_group", gpu.layout, {gpu.render_data, gpu.fill_vertices});
    gpu.internal_wire_bind_group = group(device, "model::object::inference::internal_wire_bind_group", gpu.wire_layout,
                                         {gpu.render_data, gpu.wire_vertices, gpu.internal_wires});
    gpu.boundary_wire_bind_group = group(device, "model::object::inference::boundary_wire_bind_group", gpu.wire_layout,
                                         {gpu.render_data, gpu.wire_vertices, gpu.boundary_wires});
    gpu.guide_bind_group = group(device, "model::object::inference::guide_bind_group", gpu.guide_layout,
                                 {gpu.guide_vertices, gpu.guide_indices});
    gpu.fill_vertex_count = static_cast<std::uint32_t>(fill.size());
    gpu.guide_index_count = static_cast<std::uint32_t>(arrays.guide_indices.size());
    gpu.internal_segments = static_cast<std::uint32_t>(arrays.internal_wires.size() / 2);
    gpu.boundary_segments = static_cast<std::uint32_t>(arrays.boundary_wires.size() / 2);
    return gpu;
}

void sync_seam_prediction(SeamPredictionGpu& state, SeamPredictionRevision revision, const editmesh::Mesh& mesh,
                          const std::vector<SeamPrediction>* prediction, const GpuUpload& upload) {
    if (state.revision == revision) return;
    state.revision = revision;
    state.vertices = {};
    state.bind_group = {};
    state.segments = 0;
    if (prediction == nullptr) return;
    const std::vector<SeamVertex> vertices = build_seam_vertices(mesh, *prediction);
    if (vertices.empty()) return;
    const std::uint64_t bytes = vertices.size() * sizeof(SeamVertex);
    if (auto fits = check_buffer_allocation(upload.device, "seam prediction vertices", bytes); !fits) {
        upload.report(fits.error());
        return;
    }
    state.vertices = upload.device.create_buffer_init("seam prediction vertices",
                                                      BufferUsage::Storage | BufferUsage::CopyDst | kReadBack,
                                                      std::as_bytes(std::span(vertices)));
    if (!state.layout) {
        state.layout = create_inference_layouts(upload.device).seams;
    }
    state.bind_group = group(upload.device, "seam prediction bind group", state.layout, {state.vertices});
    state.segments = static_cast<std::uint32_t>(vertices.size() / 2);
}

}  // namespace tv::render
