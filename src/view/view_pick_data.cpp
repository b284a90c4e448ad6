// Building the pick data of a view: projection with occlusion, the face-id
// buffer and the screen point grid.

#include "view/view_pick_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <tbb/parallel_for.h>

#include "base/saturate.h"
#include "document/update/camera_math.h"
#include "editmesh/wide_lanes.h"
#include "view/framing.h"
#include "view/internal/target_ray.h"
#include "view/viewport_state.h"

namespace tv::view {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::kNone;

// Below this many vertices the projection runs serially: the pool's start
// costs more than it saves.
constexpr std::size_t kParallelVertices = 4096;

// Whether a world point of `object` is hidden from the camera: behind it,
// or behind the object's target by more than the tolerance. An object
// without a target hides nothing in front of the camera.
struct OcclusionTest {
    // A point's ray to the target, where its answer is not known without.
    struct Ray {
        Vec3 direction;  // unit
        float reach = 0.0f;
        float tolerance = 0.0f;
        float distance = 0.0f;
        bool occludes(float hit) const { return hit + tolerance < distance; }
    };
    // What the camera alone says of a point: hidden, shown, or a ray to cast.
    struct Verdict {
        bool hidden = false;
        std::optional<Ray> ray;
    };

    document::Camera camera;
    Vec3 forward;  // unit, or zero
    float pixel_world_size = 0.0f;
    float depth_offset = 0.0f;
    bool hidden(const document::Object& object, Vec3 point) const;
    Verdict verdict(Vec3 point) const;
};

struct Projected {
    Vec2 pixel;
    bool visible = false;
};

struct ViewSetup {
    std::int32_t width = 0;
    std::int32_t height = 0;
    base::Mat4 view_projection = base::kIdentity4;
    OcclusionTest occlusion;

    bool inside(Vec2 p) const {
        return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0.0f && p.y >= 0.0f &&
               p.x <= static_cast<float>(width) && p.y <= static_cast<float>(height);
    }
    Vec2 project(Vec3 point) const {
        const document::PixelPoint p = document::project_to_pixel(point, width, height, view_projection);
        return {p.x, p.y};
    }
};

ViewSetup make_setup(const ViewKey& key) {
    ViewSetup setup;
    constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
    setup.width = static_cast<std::int32_t>(std::min(key.width, kLargest));
    setup.height = static_cast<std::int32_t>(std::min(key.height, kLargest));
    const base::Mat4 projection = document::projection_matrix(key.camera, setup.width, setup.height);
    setup.view_projection = base::multiply(projection, document::view_matrix(key.camera));
    const float vertical_scale = std::fabs(projection[1][1]);
    setup.occlusion.camera = key.camera;
    setup.occlusion.forward = document::normalize_or_zero(key.camera.forward);
    setup.occlusion.pixel_world_size = 2.0f / (vertical_scale * static_cast<float>(std::max(key.height, 1u)));
    setup.occlusion.depth_offset = key.depth_threshold;
    return setup;
}

// Runs body(i) for i in [0, count), on the pool for large counts. Each i
// writes only its own slot, so the result does not depend on the split.
template <class Body>
void for_each_index(std::size_t count, const Body& body) {
    if (count < kParallelVertices) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1024), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) body(i);
    });
}

// Sides of the screen tile grid that orders the occlusion rays.
constexpr std::uint32_t kTileGridBits = 7;
constexpr std::uint32_t kTileGridSide = 1u << kTileGridBits;
// Occlusion rays walked as one batch: enough to share most of the target's
// upper boxes, few enough that the batch's own records stay in cache.
constexpr std::size_t kOcclusionBatch = 512;

// The bits of `value` (below kTileGridSide) spread to every other place.
std::uint32_t spread_bits(std::uint32_t value) {
    static_assert(kTileGridBits <= 8);
    value = (value | value << 4) & 0x0f0fu;
    value = (value | value << 2) & 0x3333u;
    return (value | value << 1) & 0x5555u;
}

// A screen point's tile, numbered along a Z-order curve.
struct TileNumbering {
    float to_tile = 0.0f;

    explicit TileNumbering(const ViewSetup& setup)
        : to_tile(static_cast<float>(kTileGridSide) / static_cast<float>(std::max({setup.width, setup.height, 1}))) {}

    // For a point inside the viewport (x and y at least 0).
    std::uint16_t operator()(Vec2 p) const {
        const auto cell = [&](float x) { return std::min(static_cast<std::uint32_t>(x * to_tile), kTileGridSide - 1); };
        return static_cast<std::uint16_t>(spread_bits(cell(p.x)) | spread_bits(cell(p.y)) << 1);
    }
};

// The on-screen vertices (`visible` so far means inside the viewport)
// grouped by screen tile (`tiles`), the tiles along a Z-order curve and each
// tile's vertices in id order: the rays of a batch then lie side by side and
// share most of the target's boxes. The order changes no answer.
std::vector<std::uint32_t> tile_order(std::span<const Projected> records, std::span<const std::uint16_t> tiles) {
    std::vector<std::uint32_t> starts(std::size_t{kTileGridSide} * kTileGridSide + 1, 0);
    for (std::size_t v = 0; v < records.size(); ++v) {
        if (records[v].visible) ++starts[tiles[v] + 1u];
    }
    for (std::size_t t = 1; t < starts.size(); ++t) starts[t] += starts[t - 1];
    std::vector<std::uint32_t> order(starts.back());
    for (std::uint32_t v = 0; v < records.size(); ++v) {
        if (records[v].visible) order[starts[tiles[v]]++] = v;
    }
    return order;
}

// OcclusionTest::hidden for the vertices `batch` of `positions`, their
// any-hit walks as one: clears `visible` of the hidden ones.
void hide_occluded(const OcclusionTest& occlusion, const document::Object& object, std::span<const Vec3> positions,
                   std::span<const std::uint32_t> batch, std::span<Projected> records) {
    std::vector<OcclusionTest::Ray> rays;
    std::vector<std::uint32_t> cast;
    for (const std::uint32_t v : batch) {
        const OcclusionTest::Verdict verdict = occlusion.verdict(positions[v]);
        if (verdict.ray) {
            rays.push_back(*verdict.ray);
            cast.push_back(v);
        } else if (verdict.hidden) {
            records[v].visible = false;
        }
    }
    std::vector<Vec3> directions(rays.size());
    std::vector<float> reaches(rays.size());
    std::vector<float> first_hits(rays.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < rays.size(); ++i) {
        directions[i] = rays[i].direction;
        reaches[i] = rays[i].reach;
    }
    const Vec3 eye = occlusion.camera.position;
    internal::target_any_hits(object, eye, directions, reaches, first_hits);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const OcclusionTest::Ray& ray = rays[i];
        const std::optional<float> first =
            first_hits[i] == first_hits[i] ? std::optional<float>(first_hits[i]) : std::nullopt;
        if (internal::nearest_hit_accepted_after(object, eye, ray.direction, ray.reach, first,
                                                 [&](float hit) { return ray.occludes(hit); }))
            records[cast[i]].visible = false;
    }
}

std::vector<Projected> project_vertices(const ViewSetup& setup, const document::Object& object) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const std::span<const Vec3> positions = mesh.vdata.positions;
    const std::size_t count = std::min<std::size_t>(mesh.vertex_count(), positions.size());
    std::vector<Projected> records(count);
    const bool cast = !object.target_bvhs.empty();
    std::vector<std::uint16_t> tiles(cast ? count : 0);
    const TileNumbering tile_of(setup);
    for_each_index(count, [&](std::size_t v) {
        const Vec2 pixel = setup.project(positions[v]);
        records[v] = {pixel, setup.inside(pixel)};
        if (cast && records[v].visible) tiles[v] = tile_of(pixel);
    });
    if (!cast) return records;
    const std::vector<std::uint32_t> order = tile_order(records, tiles);
    const std::size_t batches = (order.size() + kOcclusionBatch - 1) / kOcclusionBatch;
    const auto hide_batch = [&](std::size_t b) {
        const std::size_t begin = b * kOcclusionBatch;
        const std::span<const std::uint32_t> batch(order.data() + begin,
                                                   std::min(kOcclusionBatch, order.size() - begin));
        hide_occluded(setup.occlusion, object, positions, batch, records);
    };
    if (count < kParallelVertices) {
        for (std::size_t b = 0; b < batches; ++b) hide_batch(b);
    } else {
        tbb::parallel_for(std::size_t{0}, batches, hide_batch);
    }
    return records;
}

std::vector<Projected> project_uv_vertices(const ViewSetup& setup, const editmesh::Mesh& mesh) {
    const auto& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    const auto& uvs = mesh.hdata.uvs;
    std::vector<Projected> records(uv_vertices.size());
    for_each_index(uv_vertices.size(), [&](std::size_t u) {
        const editmesh::HalfEdgeId h = uv_vertices[u].first_corner;
        if (h >= uvs.size()) return;  // stays invisible
        const Vec2 pixel = setup.project({uvs[h].x, uvs[h].y, 0.0f});
        records[u] = {pixel, setup.inside(pixel)};
    });
    return records;
}

void append_vertex_points(ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records,
                          std::uint64_t object) {
    for (std::uint32_t v = 0; v < records.size(); ++v) {
        if (!records[v].visible) continue;
        const editmesh::HalfEdgeId out = v < mesh.topology.vcon.size() ? mesh.topology.vcon[v] : kNone;
        PickElement entry{.object = object};
        if (out == kNone) {
            entry.kind = PickElement::Kind::Vertex;
            entry.id = v;
        } else {
            entry.id = editmesh::twin(out);  // its head is v
        }
        data.points.push_back(records[v].pixel);
        data.entries.push_back(entry);
    }
}

void append_uv_points(ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records,
                      std::uint64_t object) {
    const auto& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    for (std::size_t u = 0; u < records.size(); ++u) {
        if (!records[u].visible) continue;
        data.points.push_back(records[u].pixel);
        data.entries.push_back({.id = uv_vertices[u].first_corner, .object = object});
    }
}

// Rows [first, last] of the pick buffer, filled by one worker.
struct RowBand {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// Writes (object, face) into every pick-buffer pixel of the band whose
// centre lies in the triangle; a degenerate triangle writes nothing.
void fill_triangle(ScreenPickData& data, Vec2 a, Vec2 b, Vec2 c, PixelRecord record, RowBand band) {
    const Vec2 e1{b.x - a.x, b.y - a.y}, e2{c.x - a.x, c.y - a.y};
    const float d11 = e1.x * e1.x + e1.y * e1.y, d22 = e2.x * e2.x + e2.y * e2.y, d12 = e1.x * e2.x + e1.y * e2.y;
    const float denominator = d11 * d22 - d12 * d12;
    if (!(denominator != 0.0f) || !std::isfinite(denominator)) return;
    const auto clamp_to = [](float value, std::uint32_t size) {
        return std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(value), 0, std::int64_t{size} - 1);
    };
    const std::int64_t x0 = clamp_to(std::floor(std::min({a.x, b.x, c.x})), data.pixel_width);
    const std::int64_t x1 = clamp_to(std::ceil(std::max({a.x, b.x, c.x})), data.pixel_width);
    const std::int64_t y0 = std::max(clamp_to(std::floor(std::min({a.y, b.y, c.y})), data.pixel_height), band.first);
    const std::int64_t y1 = std::min(clamp_to(std::ceil(std::max({a.y, b.y, c.y})), data.pixel_height), band.last);
    // Four pixels of a row at a time: each lane runs the operations of one
    // pixel's test in the same order, so the same floats decide.
    using editmesh::V4;
    using editmesh::V4i;
    const auto splat = [](float x) { return V4{x, x, x, x}; };
    const V4 zero = splat(0.0f), one = splat(1.0f), den = splat(denominator);
    const V4 e1x = splat(e1.x), e1y = splat(e1.y), e2x = splat(e2.x), e2y = splat(e2.y);
    const V4 s11 = splat(d11), s22 = splat(d22), s12 = splat(d12);
    for (std::int64_t py = y0; py <= y1; ++py) {
        const V4 qy = splat(static_cast<float>(py) + 0.5f - a.y);
        PixelRecord* row = &data.pixels[static_cast<std::size_t>(py) * data.pixel_width];
        for (std::int64_t px = x0; px <= x1; px += 4) {
            const auto column = static_cast<float>(px);
            const V4 qx = V4{column, column + 1.0f, column + 2.0f, column + 3.0f} + splat(0.5f) - splat(a.x);
            const V4 q1 = qx * e1x + qy * e1y, q2 = qx * e2x + qy * e2y;
            const V4 u = (s22 * q1 - s12 * q2) / den;
            const V4 v = (s11 * q2 - s12 * q1) / den;
            const V4i inside = (u >= zero) & (v >= zero) & (u + v <= one);
            unsigned lanes = editmesh::lane_mask(inside);
            if (x1 - px < 3) lanes &= (1u << (x1 - px + 1)) - 1;
            for (; lanes != 0; lanes &= lanes - 1) row[px + __builtin_ctz(lanes)] = record;
        }
    }
}

using FaceOutline = base::SmallVector<Vec2, 6>;

// The pick-buffer corners of a shown face with a visible corner; empty for
// a face that writes no pixel.
FaceOutline face_outline(const ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records,
                         bool uv_class, editmesh::FaceId f) {
    const editmesh::Topology& topology = mesh.topology;
    const auto& corner_map = mesh.vdata.uv_vertices.corner_map;
    FaceOutline outline;
    if (f < mesh.fdata.flags.size() && (mesh.fdata.flags[f] & editmesh::kFaceHidden) != 0) return outline;
    bool any_visible = false;
    for (const editmesh::HalfEdgeId h : topology.face_halfedges_small6(topology.fcon[f])) {
        if (!topology.is_halfedge(h)) break;
        const std::uint32_t id = uv_class ? (h < corner_map.size() ? corner_map[h] : kNone) : topology.hcon[h].vertex;
        if (id >= records.size()) continue;
        any_visible |= records[id].visible;
        outline.push_back({records[id].pixel.x * data.pixel_scale, records[id].pixel.y * data.pixel_scale});
    }
    if (!any_visible || outline.size() < 3) outline.clear();
    return outline;
}

// Faces in id order, each as a fan from its first corner. There is no
// depth test: a later face overwrites. The outlines are gathered in
// parallel; each band of rows then takes the faces that reach it, in id
// order, so the result is the serial one.
void fill_faces(ScreenPickData& data, const editmesh::Mesh& mesh, std::span<const Projected> records, bool uv_class,
                std::uint64_t object) {
    constexpr std::int64_t kBandRows = 8;
    const std::size_t face_count = mesh.topology.face_count();
    const std::int64_t height = data.pixel_height;
    const auto band_count = static_cast<std::size_t>((height + kBandRows - 1) / kBandRows);
    std::vector<FaceOutline> outlines(face_count);
    // The bands a face reaches, first and last; NaN corners reach all.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reach(face_count, {1, 0});
    for_each_index(face_count, [&](std::size_t f) {
        FaceOutline outline = face_outline(data, mesh, records, uv_class, static_cast<editmesh::FaceId>(f));
        if (outline.empty()) return;
        float low = outline[0].y, high = outline[0].y;
        for (const Vec2 p : outline) {
            low = std::min(low, p.y);
            high = std::max(high, p.y);
        }
        // The rows fill_triangle visits: from the floor of the lowest corner
        // to the ceiling of the highest.
        const auto band_of = [&](float row, std::int64_t fallback) {
            const std::int64_t clamped =
                std::isnan(row) ? fallback
                                : std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(row), 0, height - 1);
            return static_cast<std::uint32_t>(clamped / kBandRows);
        };
        reach[f] = {band_of(std::floor(low), 0), band_of(std::ceil(high), height - 1)};
        outlines[f] = std::move(outline);
    });
    std::vector<std::vector<std::uint32_t>> band_faces(band_count);
    for (std::uint32_t f = 0; f < face_count; ++f) {
        const bool nan_corner = std::any_of(outlines[f].begin(), outlines[f].end(),
                                            [](Vec2 p) { return std::isnan(p.x) || std::isnan(p.y); });
        const std::uint32_t first = nan_corner ? 0 : reach[f].first;
        const std::uint32_t last = nan_corner ? static_cast<std::uint32_t>(band_count) - 1 : reach[f].second;
        for (std::uint32_t b = first; b <= last && b < band_count; ++b) band_faces[b].push_back(f);
    }
    const auto fill_band = [&](std::size_t b) {
        const RowBand band{static_cast<std::int64_t>(b) * kBandRows,
                           std::min(static_cast<std::int64_t>(b + 1) * kBandRows, height) - 1};
        for (const std::uint32_t f : band_faces[b]) {
            const FaceOutline& outline = outlines[f];
            for (std::size_t i = 1; i + 1 < outline.size(); ++i) {
                fill_triangle(data, outline[0], outline[i], outline[i + 1], {object, f}, band);
            }
        }
    };
    if (face_count < kParallelVertices) {
        for (std::size_t b = 0; b < band_count; ++b) fill_band(b);
    } else {
        tbb::parallel_for(std::size_t{0}, band_count, fill_band);
    }
}

void append_build_points(ScreenPickData& data, const ViewSetup& setup, const document::Object& object,
                         std::uint64_t index) {
    const auto& points = object.editmesh.build_points;
    for (std::uint64_t n = 0; n < points.size(); ++n) {
        const Vec2 pixel = setup.project(points[n]);
        if (!setup.inside(pixel) || setup.occlusion.hidden(object, points[n])) continue;
        data.points.push_back(pixel);
        data.entries.push_back({.kind = PickElement::Kind::BuildPoint, .build_point = n, .object = index});
    }
}

ScreenPickData build_screen_data(const document::Model& model, std::span<const std::uint64_t> editing,
                                 const ViewSetup& setup, bool uv_class) {
    ScreenPickData data;
    const auto quarter = [](std::uint32_t side) {
        const float scaled = std::ceil(static_cast<float>(side) * ScreenPickData::kPixelScale);
        return std::max<std::uint32_t>(base::saturating_cast<std::uint32_t>(scaled), 1u);
    };
    data.pixel_width = quarter(static_cast<std::uint32_t>(setup.width));
    data.pixel_height = quarter(static_cast<std::uint32_t>(setup.height));
    data.pixels.assign(std::size_t{data.pixel_width} * data.pixel_height, PixelRecord{});
    for (const std::uint64_t index : editing) {
        const document::Object& object = model.objects[index];
        const editmesh::Mesh& mesh = object.editmesh.source_mesh;
        const std::vector<Projected> records =
            uv_class ? project_uv_vertices(setup, mesh) : project_vertices(setup, object);
        if (uv_class) {
            append_uv_points(data, mesh, records, index);
        } else {
            append_vertex_points(data, mesh, records, index);
        }
        fill_faces(data, mesh, records, uv_class, index);
        append_build_points(data, setup, object, index);
    }
    data.grid = ScreenPointGrid::build(data.points);
    return data;
}

std::uint64_t grid_cell(float value, float low, float high, std::uint64_t resolution) {
    const float quotient = (value - low) / ((high - low) / static_cast<float>(resolution));
    if (!(quotient > 0.0f)) return 0;
    return std::min(base::saturating_cast<std::uint64_t>(std::trunc(quotient)), resolution - 1);
}

// For a target to occlude: see OcclusionTest::hidden.
OcclusionTest::Verdict OcclusionTest::verdict(Vec3 point) const {
    const Vec3 offset = point - camera.position;
    const float distance = std::sqrt(base::dot(offset, offset));
    if (distance == 0.0f) return {};
    const Vec3 direction{offset.x / distance, offset.y / distance, offset.z / distance};
    const float facing = base::dot(direction, forward);
    if (facing <= 0.0f) return {.hidden = true};
    const bool orthographic = camera.projection.kind == document::ProjectionKind::Orthographic;
    const float tolerance =
        depth_offset + (orthographic ? 3.0f * pixel_world_size / facing : 3.0f * pixel_world_size * distance);
    // Only a hit nearer than distance - tolerance occludes; the bound has a
    // little slack so that rounding never drops such a hit, and the exact
    // test decides.
    const float reach = (distance - tolerance) * 1.0001f + 1e-6f;
    if (!(reach > 0.0f)) return {};
    return {.ray = Ray{direction, reach, tolerance, distance}};
}

bool OcclusionTest::hidden(const document::Object& object, Vec3 point) const {
    if (object.target_bvhs.empty()) return false;
    const Verdict verdict = this->verdict(point);
    if (!verdict.ray) return verdict.hidden;
    const Ray& ray = *verdict.ray;
    return internal::target_nearest_hit_accepted(object, camera.position, ray.direction, ray.reach,
                                                 [&](float hit) { return ray.occludes(hit); });
}

}  // namespace

PickClass pick_class_of(std::uint8_t content_kind) {
    switch (content_kind) {
        case 2: return PickClass::Screen3D;
        case 1:
        case 3: return PickClass::ScreenUv;
        default: return PickClass::Ray;
    }
}

const PixelRecord* ScreenPickData::pixel(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= pixel_width || y >= pixel_height) return nullptr;
    const std::size_t at = static_cast<std::size_t>(y) * pixel_width + static_cast<std::size_t>(x);
    return at < pixels.size() ? &pixels[at] : nullptr;
}

ScreenPointGrid ScreenPointGrid::build(std::span<const Vec2> points) {
    ScreenPointGrid grid;
    grid.cells.resize(grid.resolution * grid.resolution);
    grid.point_count = points.size();
    if (points.empty()) return grid;
    for (const Vec2 p : points) {
        grid.min_x = std::fmin(grid.min_x, p.x);
        grid.min_y = std::fmin(grid.min_y, p.y);
        grid.max_x = std::fmax(grid.max_x, p.x);
        grid.max_y = std::fmax(grid.max_y, p.y);
    }
    grid.min_x -= 1.0f;
    grid.min_y -= 1.0f;
    grid.max_x += 1.0f;
    grid.max_y += 1.0f;
    for (std::uint64_t i = 0; i < points.size(); ++i) {
        grid.cells[grid.row_of(points[i].y) * grid.resolution + grid.column_of(points[i].x)].push_back(i);
    }
    return grid;
}

std::uint64_t ScreenPointGrid::column_of(float x) const { return grid_cell(x, min_x, max_x, resolution); }
std::uint64_t ScreenPointGrid::row_of(float y) const { return grid_cell(y, min_y, max_y, resolution); }

float ScreenPointGrid::ring_clearance(std::uint64_t ring) const {
    const float n = static_cast<float>(resolution);
    // A position inside its cell (or beyond the grid's border, clamped to
    // the border cell) is at least `ring` whole cells from any cell
    // outside the ring.
    return static_cast<float>(ring) * std::fmin((max_x - min_x) / n, (max_y - min_y) / n);
}


ViewPickData build_view_pick_data(const document::Model& model, const ViewKey& key) {
    const ViewSetup setup = make_setup(key);
    ViewPickData data;
    data.view_projection = setup.view_projection;
    std::vector<std::uint64_t> editing =
        editing_object_indices(model, document::stage_of_byte(key.stage) != document::Stage::Retopology);
    std::erase_if(editing, [&](std::uint64_t i) { return i >= model.objects.size(); });
    const PickClass form = pick_class_of(key.stage);
    if (form == PickClass::Ray) {
        RayPickData rays;
        for (const std::uint64_t index : editing) rays.objects.push_back({model.objects[index].edit_triangles, index});
        data.source = std::move(rays);
        return data;
    }
    data.source = build_screen_data(model, editing, setup, form == PickClass::ScreenUv);
    return data;
}

}  // namespace tv::view
