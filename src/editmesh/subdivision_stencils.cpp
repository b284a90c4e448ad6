// Positions and vertex data of the new vertices of one subdivision level.
//
// Catmull-Clark goes through stencils: per new vertex a list of (old vertex,
// weight) entries, following the rules of Catmull and Clark, "Recursively
// generated B-spline surfaces on arbitrary topological meshes" (1978), with
// the crease rules of DeRose, Kass and Truong, "Subdivision Surfaces in
// Character Animation" (1998) for infinitely sharp edges: a crease edge point
// is the midpoint, a vertex on two creases uses the 1-6-1 curve rule, a
// vertex on three or more is a corner. Boundary edges are creases.
//
// The same stencil that gives the position blends the cage offset and the
// selection bit, so vertex attributes follow the surface. Entries are never
// merged: the smooth vertex rule lists v once per incident edge, which is
// how it reaches its (n - 2) / n share.
//
// Stencil sizes and the fill run in parallel; each new vertex's position is
// summed in its own entry order, so serial and parallel runs agree to the
// bit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "base/assert.h"
#include "base/index_loop.h"
#include "editmesh/internal/fresh_arrays.h"
#include "editmesh/subdivision.h"

namespace tv::editmesh {
namespace {

constexpr std::uint32_t kParallelNewVertices = 4096;  // stencils above 4095 new vertices
constexpr std::uint32_t kParallelHalfedges = 8192;    // linear edge points from 8192 half-edges on
constexpr std::uint32_t kParallelFaces = 4096;        // linear face points above 4095 faces
constexpr std::uint32_t kGrain = 1024;
constexpr float kWeightEpsilon = 1e-6f;

// The blend behind VertexDataContainer::combine. The stencil path skips the
// position (kWithPosition false), which it has already summed with the raw
// weights.
template <bool kWithPosition>
void blend(VertexDataContainer& target_data, VertexId target, const VertexDataContainer& source,
           std::span<const VertexId> ids, std::span<const float> weights) {
    TV_ASSERT_MSG(weights.empty() || weights.size() == ids.size(),
                  "pass no weights (an even blend) or one weight per id");
    float total = 0.0f;
    for (const float w : weights) total += w;
    const bool degenerate = !weights.empty() && std::fabs(total) <= kWeightEpsilon;
    const float equal = ids.empty() ? 0.0f : 1.0f / static_cast<float>(ids.size());

    Vec3 position{};
    float cage_offset = 0.0f;
    bool selected = false;
    const auto count = static_cast<VertexId>(source.positions.size());
    const auto add = [&](VertexId s, float w) {
        if constexpr (kWithPosition) position = position + source.positions[s] * w;
        cage_offset = cage_offset + source.cage_offsets[s] * w;
        selected = selected || (source.flags[s] & kVertexSelected) != 0;
    };
    if (!weights.empty() && total == 1.0f) {
        // Weights that sum to one exactly, as the Catmull-Clark ones of
        // valence-4 vertices, quads and their edges do: w / 1 is w to the
        // bit, so the division per entry is left out.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] < count) add(ids[i], weights[i]);
        }
    } else {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] >= count) continue;
            add(ids[i], weights.empty() ? equal : (degenerate ? 0.0f : weights[i] / total));
        }
    }
    if constexpr (kWithPosition) target_data.positions[target] = position;
    target_data.cage_offsets[target] = cage_offset;
    std::uint8_t& flags = target_data.flags[target];
    flags = static_cast<std::uint8_t>(selected ? (flags | kVertexSelected) : (flags & ~kVertexSelected));
}

void copy_vertex(VertexDataContainer& target_data, VertexId target, const VertexDataContainer& source, VertexId s) {
    target_data.positions[target] = source.positions[s];
    target_data.cage_offsets[target] = source.cage_offsets[s];
    target_data.flags[target] = source.flags[s];
}

// All data of new vertex `target` from its stencil, whose position sum is
// `position`: a lone whole-weight source is copied as it is.
void set_vertex_data(VertexDataContainer& target_data, VertexId target, const VertexDataContainer& source,
                     std::span<const VertexId> ids, std::span<const float> weights, Vec3 position) {
    if (ids.size() == 1 && weights[0] == 1.0f) {
        copy_vertex(target_data, target, source, ids[0]);
    } else {
        blend<false>(target_data, target, source, ids, weights);
    }
    target_data.positions[target] = position;
}

}  // namespace

void VertexDataContainer::combine(VertexId target, const VertexDataContainer& source, std::span<const VertexId> ids,
                                  std::span<const float> weights) {
    blend<true>(*this, target, source, ids, weights);
}

std::vector<float> edge_sharpness(const Mesh& mesh, RtEditmeshSubdivScheme scheme) {
    std::vector<float> sharpness(mesh.edge_count(), 0.0f);
    if (scheme != RtEditmeshSubdivScheme::CatmullClark) return sharpness;
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        if ((mesh.edata.flags[e] & kEdgeSharp) != 0) sharpness[e] = 1.0f;
    }
    return sharpness;
}

// --- Stencils ------------------------------------------------------------------

StencilBuilder::StencilBuilder(const Mesh& mesh, const RefinementTables& tables, std::span<const float> sharpness)
    : mesh_(&mesh), tables_(&tables), sharpness_(sharpness) {
    const std::uint32_t V = mesh.vertex_count();
    const std::uint32_t E = mesh.edge_count();
    TV_ASSERT_MSG(sharpness.size() == E, "pass one sharpness per edge of the mesh (edge_count() entries)");

    edge_offsets_.assign(std::size_t{V} + 1, 0);
    for (const EdgeRecord& r : tables.edge_records) {
        ++edge_offsets_[r.odd_vertex + 1];
        ++edge_offsets_[r.even_vertex + 1];
    }
    for (VertexId v = 0; v < V; ++v) edge_offsets_[v + 1] += edge_offsets_[v];
    incident_edges_.resize(std::size_t{E} * 2);
    std::vector<std::uint32_t> fill(edge_offsets_.begin(), edge_offsets_.end() - 1);
    for (EdgeId e = 0; e < E; ++e) {
        const EdgeRecord& r = tables.edge_records[e];
        incident_edges_[fill[r.odd_vertex]++] = e;
        incident_edges_[fill[r.even_vertex]++] = e;
        has_creases_ = has_creases_ || r.is_boundary || sharpness[e] > 0.0f;
    }

    corner_offsets_.assign(std::size_t{V} + 1, 0);
    for (VertexId v = 0; v < V; ++v) corner_offsets_[v + 1] = corner_offsets_[v] + tables.vertex_corner_counts[v];
    incident_faces_.resize(tables.corner_count());
    fill.assign(corner_offsets_.begin(), corner_offsets_.end() - 1);
    for (const FaceSpan& span : tables.face_spans) {
        for (std::uint32_t c = span.first_corner; c < span.first_corner + span.corner_count; ++c) {
            incident_faces_[fill[tables.corner_vertices[c]]++] = span.face;
        }
    }
}

bool StencilBuilder::is_crease(EdgeId e) const { return tables_->edge_records[e].is_boundary || sharpness_[e] > 0.0f; }

std::uint32_t StencilBuilder::crease_count(VertexId v) const {
    if (!has_creases_) return 0;
    std::uint32_t k = 0;
    for (std::uint32_t i = edge_offsets_[v]; i < edge_offsets_[v + 1]; ++i) k += is_crease(incident_edges_[i]) ? 1 : 0;
    return k;
}

std::uint32_t StencilBuilder::stencil_size(VertexId x) const {
    const std::uint32_t V = mesh_->vertex_count();
    const std::uint32_t E = mesh_->edge_count();
    const auto face_size = [this](FaceId f) { return tables_->face_spans[f].corner_count; };
    if (x >= V + E) return face_size(x - V - E);
    if (x >= V) {
        const EdgeId e = x - V;
        const EdgeRecord& r = tables_->edge_records[e];
        if (r.is_boundary || sharpness_[e] == 1.0f) return 2;
        std::uint32_t size = 2;
        if (r.even_face != kNone) size += face_size(r.even_face);
        if (r.odd_face != kNone) size += face_size(r.odd_face);
        return size;
    }
    const std::uint32_t k = crease_count(x);
    if (k >= 3) return 1;
    if (k == 2) return 3;
    std::uint32_t size = 1 + 2 * (edge_offsets_[x + 1] - edge_offsets_[x]);
    for (std::uint32_t i = corner_offsets_[x]; i < corner_offsets_[x + 1]; ++i) size += face_size(incident_faces_[i]);
    return size;
}

template <class Put>
void StencilBuilder::visit_stencil(VertexId x, const Put& put) const {
    const std::uint32_t V = mesh_->vertex_count();
    const std::uint32_t E = mesh_->edge_count();
    const auto put_face = [&](FaceId f, float w) {
        const FaceSpan& span = tables_->face_spans[f];
        for (std::uint32_t c = span.first_corner; c < span.first_corner + span.corner_count; ++c) {
            put(tables_->corner_vertices[c], w);
        }
    };
    const auto face_size = [this](FaceId f) { return static_cast<float>(tables_->face_spans[f].corner_count); };

    if (x >= V + E) {
        const FaceId f = x - V - E;
        put_face(f, 1.0f / face_size(f));
    } else if (x >= V) {
        const EdgeId e = x - V;
        const EdgeRecord& r = tables_->edge_records[e];
        if (r.is_boundary || sharpness_[e] == 1.0f) {
            put(r.odd_vertex, 0.5f);
            put(r.even_vertex, 0.5f);
        } else {
            put(r.odd_vertex, 0.25f);
            put(r.even_vertex, 0.25f);
            if (r.even_face != kNone) put_face(r.even_face, 0.25f / face_size(r.even_face));
            if (r.odd_face != kNone) put_face(r.odd_face, 0.25f / face_size(r.odd_face));
        }
    } else {
        const std::uint32_t k = crease_count(x);
        if (k >= 3) {
            put(x, 1.0f);
        } else if (k == 2) {
            put(x, 0.75f);
            for (std::uint32_t i = edge_offsets_[x]; i < edge_offsets_[x + 1]; ++i) {
                const EdgeId e = incident_edges_[i];
                if (!is_crease(e)) continue;
                const EdgeRecord& r = tables_->edge_records[e];
                put(r.odd_vertex == x ? r.even_vertex : r.odd_vertex, 0.125f);
            }
        } else {
            const float n = static_cast<float>(edge_offsets_[x + 1] - edge_offsets_[x]);
            const float m = static_cast<float>(corner_offsets_[x + 1] - corner_offsets_[x]);
            put(x, (n - 3.0f) / n);
            const float neighbour = 1.0f / (n * n);
            for (std::uint32_t i = edge_offsets_[x]; i < edge_offsets_[x + 1]; ++i) {
                const EdgeRecord& r = tables_->edge_records[incident_edges_[i]];
                put(r.odd_vertex, neighbour);
                put(r.even_vertex, neighbour);
            }
            for (std::uint32_t i = corner_offsets_[x]; i < corner_offsets_[x + 1]; ++i) {
                const FaceId f = incident_faces_[i];
                put_face(f, 1.0f / (n * m * face_size(f)));
            }
        }
    }
}

Vec3 StencilBuilder::build_stencil(VertexId x, std::span<VertexId> sources, std::span<float> weights) const {
    const std::vector<Vec3>& positions = mesh_->vdata.positions;
    std::size_t next = 0;
    Vec3 position{};
    visit_stencil(x, [&](VertexId s, float w) {
        sources[next] = s;
        weights[next] = w;
        ++next;
        position = position + positions[s] * w;
    });
    TV_ASSERT(next == sources.size());
    return position;
}

// --- Evaluation ----------------------------------------------------------------

namespace {

void evaluate_catmull_clark(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                            std::span<const float> sharpness, base::Execution execution, StencilTable& table) {
    const StencilBuilder builder(mesh, tables, sharpness);
    const std::uint32_t count = refined.vertex_count();
    const base::Execution pass = base::resolve(execution, count >= kParallelNewVertices);

    table.offsets.assign(std::size_t{count} + 1, 0);
    base::for_each_index(pass, count, kGrain, [&](VertexId x) { table.offsets[x + 1] = builder.stencil_size(x); });
    for (VertexId x = 0; x < count; ++x) table.offsets[x + 1] += table.offsets[x];
    internal::resize_side_by_side(pass, table.offsets[count], table.sources, table.weights);

    std::vector<Vec3>& positions = refined.vdata.positions;
    base::for_each_index(pass, count, kGrain, [&](VertexId x) {
        const std::size_t begin = table.offsets[x];
        const std::size_t size = table.offsets[x + 1] - begin;
        positions[x] = builder.build_stencil(x, std::span(table.sources).subspan(begin, size),
                                             std::span(table.weights).subspan(begin, size));
    });

    // The other vertex data: each new vertex writes only its own entries.
    base::for_each_index(pass, count, kGrain, [&](VertexId x) {
        const std::size_t begin = table.offsets[x];
        const std::size_t size = table.offsets[x + 1] - begin;
        set_vertex_data(refined.vdata, x, mesh.vdata, std::span(table.sources).subspan(begin, size),
                        std::span(table.weights).subspan(begin, size), positions[x]);
    });
}

// Without a caller for the stencils, each new vertex walks its stencil once
// and sums everything in that walk: the position, the weights, the cage
// offset as if the weights summed to one, and the selection. The sums are
// separate chains of additions, which the processor overlaps, where the
// table path adds them up one after the other. When the weights do sum to
// one exactly (dividing each by their sum would change none) that is the
// blend's answer to the bit; otherwise, and for a lone source, the stencil
// is built into a scratch buffer and blended as the table path does.
void evaluate_catmull_clark_streamed(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                                     std::span<const float> sharpness, base::Execution execution) {
    const StencilBuilder builder(mesh, tables, sharpness);
    const std::uint32_t count = refined.vertex_count();
    const base::Execution pass = base::resolve(execution, count >= kParallelNewVertices);
    const std::uint32_t blocks = (count + kGrain - 1) / kGrain;
    const VertexDataContainer& source = mesh.vdata;
    VertexDataContainer& target = refined.vdata;
    const auto sources_count = static_cast<VertexId>(source.positions.size());
    base::for_each_index(pass, blocks, 1u, [&](std::uint32_t block) {
        std::vector<VertexId> sources;
        std::vector<float> weights;
        const VertexId end = std::min(count, (block + 1) * kGrain);
        for (VertexId x = block * kGrain; x < end; ++x) {
            Vec3 position{};
            float total = 0.0f;
            float cage_offset = 0.0f;
            bool selected = false;
            std::uint32_t entries = 0;
            builder.visit_stencil(x, [&](VertexId s, float w) {
                position = position + source.positions[s] * w;
                total += w;
                ++entries;
                if (s >= sources_count) return;
                cage_offset = cage_offset + source.cage_offsets[s] * w;
                selected = selected || (source.flags[s] & kVertexSelected) != 0;
            });
            if (total == 1.0f && entries > 1) {
                target.positions[x] = position;
                target.cage_offsets[x] = cage_offset;
                std::uint8_t& flags = target.flags[x];
                flags = static_cast<std::uint8_t>(selected ? (flags | kVertexSelected) : (flags & ~kVertexSelected));
                continue;
            }
            if (sources.size() < entries) {
                sources.resize(entries);
                weights.resize(entries);
            }
            const std::span<VertexId> ids(sources.data(), entries);
            const std::span<float> w(weights.data(), entries);
            set_vertex_data(target, x, source, ids, w, builder.build_stencil(x, ids, w));
        }
    });
}

void evaluate_linear(const Mesh& mesh, const RefinementTables& tables, Mesh& refined, base::Execution execution) {
    const std::uint32_t V = mesh.vertex_count();
    const std::uint32_t E = mesh.edge_count();
    const auto F = static_cast<std::uint32_t>(tables.face_spans.size());
    const std::vector<Vec3>& old_positions = mesh.vdata.positions;
    std::vector<Vec3>& positions = refined.vdata.positions;

    for (VertexId v = 0; v < V; ++v) copy_vertex(refined.vdata, v, mesh.vdata, v);

    const base::Execution edge_pass = base::resolve(execution, mesh.halfedge_count() >= kParallelHalfedges);
    base::for_each_index(edge_pass, E, kGrain, [&](EdgeId e) {
        const EdgeRecord& r = tables.edge_records[e];
        positions[V + e] = old_positions[r.odd_vertex] * 0.5f + old_positions[r.even_vertex] * 0.5f;
    });
    const auto face_centroid = [&](FaceId f) {
        const FaceSpan& span = tables.face_spans[f];
        const float w = 1.0f / static_cast<float>(span.corner_count);
        Vec3 sum{};
        for (std::uint32_t c = span.first_corner; c < span.first_corner + span.corner_count; ++c) {
            sum = sum + old_positions[tables.corner_vertices[c]] * w;
        }
        return sum;
    };
    base::for_each_index(base::resolve(execution, F >= kParallelFaces), F, kGrain,
                         [&](FaceId f) { positions[V + E + f] = face_centroid(f); });

    static constexpr float kHalves[2] = {0.5f, 0.5f};
    for (EdgeId e = 0; e < E; ++e) {
        const EdgeRecord& r = tables.edge_records[e];
        const VertexId ends[2] = {r.odd_vertex, r.even_vertex};
        blend<false>(refined.vdata, V + e, mesh.vdata, ends, kHalves);
    }
    std::vector<float> equal;
    for (FaceId f = 0; f < F; ++f) {
        const FaceSpan& span = tables.face_spans[f];
        equal.assign(span.corner_count, 1.0f / static_cast<float>(span.corner_count));
        blend<false>(refined.vdata, V + E + f, mesh.vdata,
              std::span(tables.corner_vertices).subspan(span.first_corner, span.corner_count), equal);
    }
}

}  // namespace

void evaluate_subdivided_vertices(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                                  std::span<const float> sharpness, bool smooth, base::Execution execution,
                                  StencilTable* stencils) {
    TV_ASSERT(refined.vdata.positions.size() == refined.vertex_count());
    if (smooth && stencils != nullptr) {
        evaluate_catmull_clark(mesh, tables, refined, sharpness, execution, *stencils);
    } else if (smooth) {
        evaluate_catmull_clark_streamed(mesh, tables, refined, sharpness, execution);
    } else {
        evaluate_linear(mesh, tables, refined, execution);
    }
}

}  // namespace tv::editmesh
